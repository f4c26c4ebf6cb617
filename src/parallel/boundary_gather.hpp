#pragma once
// The boundary lines of the whole mesh on every process of a run
// (mesh/boundary_line.hpp), from the boundary faces that each process owns.

#include <vector>

#include "mesh/boundary_line.hpp"
#include "mesh/mesh.hpp"
#include "parallel/subdomain.hpp"

namespace vhd {

// Every boundary face of the whole 2D mesh, by code and in the order of the
// boundary walk, with its positions here (0 where this process does not hold
// it). Collective on several processes (sub active): each process gives its
// owned faces, every process receives them all. sub may be null (one
// process).
void GatherBoundaryLine(const Mesh& mesh, const Subdomain* sub, std::vector<BoundaryLineFace>& faces);

}  // namespace vhd
