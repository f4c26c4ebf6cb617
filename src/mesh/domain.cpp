// Domain setup of a single process: meshes, depth adjustments, geometry and
// the mesh summary.

#include "mesh/domain.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "io/setup.hpp"
#include "log/log.hpp"
#include "mesh/read_mesh.hpp"
#include "mesh/reorder.hpp"

namespace vhd {

namespace {

constexpr double kRadToDeg = 57.29577951308232;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double HighestNode(const Mesh& mesh) {
  double zmax = -std::numeric_limits<double>::max();
  for (int n = 1; n <= mesh.nodes.nnodes; ++n) zmax = std::max(zmax, mesh.nodes.z[n]);
  return zmax;
}

// Keys and mesh of one mesh from the open section. read_file false: the keys
// only (the mesh stays empty). With `blocks`, a format read by blocks leaves
// this process's block of the mesh, its depths adjusted, not yet ordered.
void SetupOneMesh(DomainMesh& dm, int number, int number_of_dimensions, bool partitioned, bool read_file,
                  const MeshBlockReading* blocks) {
  // The number is set before ReadMesh and again after it, so the mesh keeps its number whatever
  // the reader leaves in the field.
  Mesh& mesh = dm.mesh;
  mesh.number = number;
  dm.by_blocks = ReadMesh(mesh, read_file, blocks);
  mesh.number = number;
  // True when this process holds nodes of the mesh: either the whole file was read or its own
  // block was.
  const bool held = read_file || dm.by_blocks;
  // Datum and depth adjustments apply only to 1D and 2D meshes. A datum_depth of 2 turns a node at
  // z = -5 into z = -7, and the depth keys below are read in these shifted z values.
  if (mesh.ndim == 1 || mesh.ndim == 2) {
    SktReadKeyword("datum_depth", dm.datum_depth, 0.0);
    for (int n = 1; n <= mesh.nodes.nnodes; ++n) mesh.nodes.z[n] -= dm.datum_depth;
    // With no nodes held, 0 stands in for the highest z. HighestNode returns the lowest double for
    // an empty table, which would make an unusable default.
    double zmax = held ? HighestNode(mesh) : 0.0;
    // When reading by blocks, the local highest z goes through blocks->max before it serves as the
    // default of both depth keys.
    if (dm.by_blocks) zmax = blocks->max(zmax);
    // Both keys default to the highest z. The adjustment then asks for zmax < z <= zmax, which no
    // node meets, so the defaults change nothing.
    SktReadKeyword("minimum_depth", dm.minimum_depth, zmax);
    SktReadKeyword("thresshold_depth", dm.thresshold_depth, zmax);
    AdjustMeshDepths(mesh, dm.minimum_depth, dm.thresshold_depth);
    if (mesh.ndim == 2) {
      SktReadKeyword("number_of_domains", dm.number_of_domains, 16);
      SktReadKeyword("type_of_reordering", dm.type_of_reordering, kReorderHilbert);
      dm.partition.number_of_domains = dm.number_of_domains;
      ReadPartitionKeys(dm.partition, number_of_dimensions);
      // A block read here leaves before reordering, faces and geometry. OrderWholeMesh does that
      // work once the whole mesh is gathered.
      if (dm.by_blocks) return;
      // Reordering needs the mesh itself. With read_file false the mesh is empty, so only the keys
      // are kept.
      if (dm.type_of_reordering != kReorderNone && read_file)
        ReorderMesh(mesh, ElementOrder(mesh, dm.type_of_reordering, 1, mesh.elements.nelements));
    }
  }
  // A 2D mesh that will be partitioned gets only its faces, and only when it was read here.
  // Without the return it would also get geometry and a summary for a numbering that changes
  // later.
  if (partitioned && number_of_dimensions == 2 && mesh.ndim == 2) {
    if (read_file) SetupMeshFaces(mesh);
    return;
  }
  // Reached by every mesh that is not partitioned in 2D, including the empty mesh of a process
  // that did not read the file.
  SetupMeshGeometry(mesh);
  // A 3D run builds its vertical mesh from the 2D mesh and minimum_depth, then stacks the layers.
  // The layered mesh takes the number of the mesh beneath it.
  if (number_of_dimensions == 3 && mesh.ndim == 2) {
    SetupVerticalMesh(mesh, dm.minimum_depth, dm.vertical);
    BuildLayeredMesh(mesh, dm.vertical, dm.mesh3d);
    dm.mesh3d.number = number;
  }
}

}  // namespace

// Interior nodes (code 0) never change. Example: with minimum -2 and threshold 0, a boundary node
// at z = -1 meets -2 < -1 <= 0 and becomes -2, while one at z = 0.5 stays.
void AdjustMeshDepths(Mesh& mesh, double minimum_depth, double thresshold_depth) {
  NodeTable& nd = mesh.nodes;
  for (int n = 1; n <= nd.nnodes; ++n) {
    if (nd.code[n] != 0 && nd.z[n] > minimum_depth && nd.z[n] <= thresshold_depth) nd.z[n] = minimum_depth;
  }
}

// Faces are set up after the reordering so that they use the final element numbering. Clearing
// by_blocks marks the mesh as whole.
void OrderWholeMesh(DomainMesh& dm) {
  Mesh& mesh = dm.mesh;
  if (dm.type_of_reordering != kReorderNone)
    ReorderMesh(mesh, ElementOrder(mesh, dm.type_of_reordering, 1, mesh.elements.nelements));
  SetupMeshFaces(mesh);
  dm.by_blocks = false;
  PrintMeshSummary(mesh);
}

void SetupSpaceDiscretization(Domain& domain, ModuleSelection& selection, bool partitioned, bool read_file,
                              const MeshBlockReading* blocks) {
  SktOpenSection("DOMAIN");
  SktReadKeyword("number_of_dimensions", domain.number_of_dimensions, 2);
  if (domain.number_of_dimensions != 2 && domain.number_of_dimensions != 3)
    FatalError("SetupSpaceDiscretization: number_of_dimensions must be 2 or 3");
  SktReadKeyword("number_of_meshes", domain.number_of_meshes, 1);
  if (domain.number_of_meshes > kMaxMeshes) FatalError("SetupSpaceDiscretization: Too many meshes");
  if (domain.number_of_meshes < 1) FatalError("SetupSpaceDiscretization: number_of_meshes must be at least 1");
  // Clearing before the resize gives every mesh default keys and empty tables, with nothing left
  // from an earlier call.
  domain.meshes.clear();
  domain.meshes.resize(static_cast<std::size_t>(domain.number_of_meshes));
  // A single mesh reads its keys straight from DOMAIN. It gets the block reader only in a
  // partitioned 2D run; every other case reads whole or not at all.
  if (domain.number_of_meshes == 1) {
    SetupOneMesh(domain.meshes[0], 1, domain.number_of_dimensions, partitioned, read_file,
                 partitioned && domain.number_of_dimensions == 2 ? blocks : nullptr);
  } else {
    // At least number_of_meshes sections named Mesh must exist. Further sections are not read.
    const int found = SktNumberOfSectionInstances("Mesh");
    if (found < domain.number_of_meshes)
      FatalError("SetupSpaceDiscretization: " + std::to_string(domain.number_of_meshes) + " meshes, but " +
                 std::to_string(found) + " Mesh sections in " + SktSectionPath());
    for (int i = 1; i <= domain.number_of_meshes; ++i) {
      // Several meshes are always read whole, from section instance i, never partitioned or by
      // blocks. read_file false does not reach them.
      SktOpenSection("Mesh", kNoIndex, nullptr, true, i);
      SetupOneMesh(domain.meshes[static_cast<std::size_t>(i - 1)], i, domain.number_of_dimensions, false, true,
                   nullptr);
      SktCloseSection();
    }
  }
  SktCloseSection();
  selection.ndim = domain.number_of_dimensions;
  // Only meshes held whole get a summary. A 3D run also prints the layered mesh.
  for (const DomainMesh& dm : domain.meshes) {
    if (dm.mesh.nodes.nnodes == 0 || dm.by_blocks) continue;  // not read here, or not whole
    PrintMeshSummary(dm.mesh);
    if (dm.mesh3d.nodes.nnodes > 0) PrintMeshSummary(dm.mesh3d);
  }
}

// Extremes start from node 1 and the loop compares from node 2. An empty mesh keeps lo and hi at
// 0.
MeshSummary SummaryOf(const Mesh& mesh) {
  const NodeTable& nd = mesh.nodes;
  const FaceTable& fc = mesh.faces;
  MeshSummary s;
  s.nnodes = nd.nnodes;
  s.nelements = mesh.elements.nelements;
  s.nfaces = fc.nfaces;
  s.geographic = IsGeographic(mesh.projection);
  if (nd.nnodes > 0) {
    s.lo[0] = s.hi[0] = nd.x[1];
    s.lo[1] = s.hi[1] = nd.y[1];
    s.lo[2] = s.hi[2] = nd.z[1];
  }
  // A value that is not a number shows in both extremes.
  for (int n = 2; n <= nd.nnodes; ++n) {
    const double v[3] = {nd.x[n], nd.y[n], nd.z[n]};
    for (int k = 0; k < 3; ++k) {
      // std::min and std::max keep their first argument when a comparison involves NaN, so a NaN
      // coordinate would be lost or kept depending on order. The explicit test makes it stick once
      // it is seen.
      s.lo[k] = std::isnan(s.lo[k]) || std::isnan(v[k]) ? kNaN : std::min(s.lo[k], v[k]);
      s.hi[k] = std::isnan(s.hi[k]) || std::isnan(v[k]) ? kNaN : std::max(s.hi[k], v[k]);
    }
  }
  // Faces and points per boundary code.
  for (int k = 1; k <= fc.nfaces; ++k)
    if (fc.element2[k] == 0 && fc.code[k] != 0) ++s.table[fc.code[k]].first;
  for (int n = 1; n <= nd.nnodes; ++n)
    if (nd.code[n] != 0) ++s.table[nd.code[n]].second;
  return s;
}

void WriteMeshSummary(const MeshSummary& s, const Mesh* subdomain, int nsections) {
  // Only a sub-domain has a 3D heading. A whole mesh gets the plain title whatever its dimension.
  const bool three_d = subdomain != nullptr && subdomain->ndim == 3;
  WriteLogLine("");
  WriteLogLine(!subdomain ? "Mesh information"
                          : (three_d ? "Mesh information - 3D (subdomain)" : "Mesh information - 2D (subdomain)"));
  WriteValueLine("Number of nodes            : %", s.nnodes);
  WriteValueLine("Number of elements         : %", s.nelements);
  WriteValueLine("Number of faces            : %", s.nfaces);
  if (subdomain) {
    WriteValueLine("Number of nodes (int.)     : %", subdomain->nodes.nnodes_int);
    WriteValueLine("Number of elements (int.)  : %", subdomain->elements.nelements_int);
    WriteValueLine("Number of faces (int.)     : %", subdomain->faces.nfaces_int);
  }
  WriteValueLine("Number of sections         : %", nsections);
  // Geographic x and y are held in radians and printed in degrees. z is printed in metres in every
  // case.
  const double f = s.geographic ? kRadToDeg : 1.0;
  const std::string unit = s.geographic ? "(degree)" : "(m)";
  WriteValueLine("Min x-coordinate " + unit + "       : %", s.lo[0] * f);
  WriteValueLine("Max x-coordinate " + unit + "       : %", s.hi[0] * f);
  WriteValueLine("Min y-coordinate " + unit + "       : %", s.lo[1] * f);
  WriteValueLine("Max y-coordinate " + unit + "       : %", s.hi[1] * f);
  WriteValueLine("Min z-coordinate (m)       : %", s.lo[2]);
  WriteValueLine("Max z-coordinate (m)       : %", s.hi[2]);
  WriteLogLine("");
  WriteLogLine(!subdomain ? "Boundary information"
                          : (three_d ? "Boundary information - 3D (subdomain)"
                                     : "Boundary information - 2D (subdomain)"));
  WriteLogLine("  Boundary code     number of faces    number of points");
  for (const auto& [code, counts] : s.table)
    WriteLogLine(fmt::format("  {:13d}{:20d}{:20d}", code, counts.first, counts.second));
}

void PrintMeshSummary(const Mesh& mesh, int nsections, bool subdomain) {
  // With subdomain set, the mesh itself is passed on, so the owned (int.) counts are printed as
  // well.
  WriteMeshSummary(SummaryOf(mesh), subdomain ? &mesh : nullptr, nsections);
}

}  // namespace vhd
