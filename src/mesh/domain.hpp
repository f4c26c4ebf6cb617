#pragma once
// The computational domain of a single process: up to 4 meshes read from the
// files named in the setup section DOMAIN, with the depth adjustments, the
// partitioning keys, the vertical mesh of a 3D run, the geometry and the mesh
// summary in the log.
//
// Setup keys (section DOMAIN; with number_of_meshes > 1, the mesh keys stand in
// one sub-section Mesh per mesh, [[VantorHD.DOMAIN.Mesh]]):
//   number_of_dimensions  2      2 or 3 (a 3D run stacks layers on the 2D mesh)
//   number_of_meshes      1      at most 4
//   file_name             -      mesh file (reader chosen by the extension)
//   check_mesh            1      > 0: CheckMesh after reading
//   datum_depth           0      subtracted from every node's z
//   minimum_depth, thresshold_depth   highest z: nodes with a non-zero code
//                         and minimum_depth < z <= thresshold_depth get z = minimum_depth
//   number_of_domains     16     handed to the domain partitioning (2D meshes)
//   type_of_reordering    1      element order of a 2D mesh (mesh/reorder.hpp): 0 the
//                                file's, 1 Hilbert curve, 2 reverse Cuthill-McKee

#include <map>
#include <vector>

#include "core/run.hpp"
#include "mesh/mesh.hpp"
#include "mesh/partition_keys.hpp"
#include "mesh/read_mesh.hpp"

namespace vhd {

inline constexpr int kMaxMeshes = 4;

struct DomainMesh {
  Mesh mesh;              // as read (2D, or 1D/3D from a grid file)
  Mesh mesh3d;            // layered mesh over `mesh` in a 3D run (else empty)
  VerticalMesh vertical;  // 3D run only
  double datum_depth = 0.0;
  double minimum_depth = 0.0;
  double thresshold_depth = 0.0;
  int number_of_domains = 16;
  int type_of_reordering = 1;
  PartitionSettings partition;  // keys of the partitioning (2D meshes)
  // `mesh` is this process's block of the mesh file, read by blocks
  // (MeshBlockReading): checked and its depths adjusted, not ordered, no faces.
  bool by_blocks = false;
};

struct Domain {
  int number_of_dimensions = 2;
  int number_of_meshes = 1;
  std::vector<DomainMesh> meshes;  // meshes[i-1] is mesh i
};

// Reads the section DOMAIN (opened and closed here) and every mesh, applies
// the depth adjustments, builds the geometry (and the layered mesh of a 3D
// run) and writes the summary of every mesh. Sets selection.ndim. A 2D mesh
// to be partitioned gets its faces only: the sub-domain builds the geometry
// after renumbering it. read_file false (the processes other than 0 of a run
// on several processes, which receive their part of the mesh): the keys are
// read, the mesh file is not, and the mesh stays empty; only with one mesh.
// With `blocks` (several processes, one 2D mesh) every process reads its
// block of a format read by blocks instead (DomainMesh::by_blocks).
void SetupSpaceDiscretization(Domain& domain, ModuleSelection& selection, bool partitioned = false,
                              bool read_file = true, const MeshBlockReading* blocks = nullptr);

// The whole mesh of a run on several processes, gathered from its blocks:
// its element order (type_of_reordering), its faces and the mesh summary, as
// SetupSpaceDiscretization gives a mesh read whole.
void OrderWholeMesh(DomainMesh& dm);

// Minimum depth on boundary nodes: every node with a non-zero code and
// minimum_depth < z <= thresshold_depth gets z = minimum_depth.
void AdjustMeshDepths(Mesh& mesh, double minimum_depth, double thresshold_depth);

// "Mesh information" block with the boundary table (log).
void PrintMeshSummary(const Mesh& mesh, int nsections = 0, bool subdomain = false);
// Its figures: counts, extremes of the coordinates (as held: radians on a
// geographic mesh) and, per boundary code, the boundary faces and the nodes.
struct MeshSummary {
  long long nnodes = 0, nelements = 0, nfaces = 0;
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  std::map<int, std::pair<long long, long long>> table;
  bool geographic = false;
};
MeshSummary SummaryOf(const Mesh& mesh);
// The block of `s`; with `subdomain`, the block of a sub-domain with its owned counts.
void WriteMeshSummary(const MeshSummary& s, const Mesh* subdomain = nullptr, int nsections = 0);

}  // namespace vhd
