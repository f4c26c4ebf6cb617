/*
 * Collects every boundary face of the mesh on each process, then orders them along the boundary
 * and attaches them to the mesh. The faces are exchanged as raw bytes, which the static_assert
 * ties to the face type staying trivially copyable.
 */
#include "parallel/boundary_gather.hpp"

// Keeps mpi.h from pulling in the Open MPI C++ bindings.
#define OMPI_SKIP_MPICXX 1
#include <mpi.h>

#include <new>
#include <type_traits>
#include <utility>

#include "log/log.hpp"
#include "parallel/message_passing.hpp"

namespace vhd {

static_assert(std::is_trivially_copyable_v<BoundaryLineFace>, "boundary faces travel as bytes");

void GatherBoundaryLine(const Mesh& mesh, const Subdomain* sub, std::vector<BoundaryLineFace>& faces) {
  faces.clear();
  std::vector<BoundaryLineFace> owned;
  try {
    OwnedBoundaryFaces(mesh, owned);
    if (sub == nullptr || !sub->Active()) {
      faces = std::move(owned);
    } else {
      // Few faces: every process receives all of them, as bytes.
      const int np = sub->nprocesses;
      const int size = static_cast<int>(sizeof(BoundaryLineFace));
      const int mine = static_cast<int>(owned.size()) * size;
      std::vector<int> counts(static_cast<std::size_t>(np), 0), offsets(static_cast<std::size_t>(np), 0);
      // Byte counts go first so that each process can lay out every other process's block. Offsets
      // are running sums: counts of 48, 0 and 96 give offsets of 0, 48 and 48.
      CheckMpiCall(MPI_Allgather(&mine, 1, MPI_INT, counts.data(), 1, MPI_INT, MPI_COMM_WORLD));
      long long total = 0;
      for (int q = 0; q < np; ++q) {
        offsets[static_cast<std::size_t>(q)] = static_cast<int>(total);
        total += counts[static_cast<std::size_t>(q)];
      }
      // MPI counts and offsets are int, so the gathered byte total must fit in that range.
      if (total > (1LL << 31) - 1) FatalError("GatherBoundaryLine: too many boundary faces to gather");
      faces.resize(static_cast<std::size_t>(total / size));
      CheckMpiCall(MPI_Allgatherv(owned.data(), mine, MPI_BYTE, faces.data(), counts.data(), offsets.data(),
                                  MPI_BYTE, MPI_COMM_WORLD));
    }
  } catch (const std::bad_alloc&) {
    FatalError("GatherBoundaryLine: Out of memory");
  }
  // Ordering and attaching run on every process, on the full face list in both branches.
  OrderBoundaryLine(faces);
  AttachBoundaryLine(mesh, faces);
}

}  // namespace vhd
