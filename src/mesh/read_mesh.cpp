// Choice of the mesh reader, completion of the projection and the mesh checks.

#include "mesh/read_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <span>
#include <tuple>
#include <vector>

#include "io/setup.hpp"
#include "io/zrn.hpp"
#include "log/log.hpp"
#include "mesh/cartography.hpp"
#include "mesh/read_text.hpp"

namespace vhd {

namespace {

// Boundary codes name setup sections one by one and size the boundary
// tables; larger codes are faults of the file.
constexpr int kMaxNodeCode = 99999;

// Any extension not listed, including none, goes to the node/topology reader.
void ReadByExtension(Mesh& mesh, const std::string& file_name, const GridMeshOptions& grid) {
  const std::string ext = FileExtension(file_name);
  if (ext == "mesh") {
    ReadMeshBasicAscii(mesh, file_name);
  } else if (ext == "zrnu") {
    ReadMeshBasicZrnu(mesh, file_name);
  } else if (ext == "zrn1" || ext == "dt1") {
    ReadMeshBasicZrn1(mesh, file_name);
  } else if (ext == "zrn2") {
    ReadMeshBasicZrn2(mesh, file_name, grid);
  } else if (ext == "zrn3") {
    ReadMeshBasicZrn3(mesh, file_name, grid);
  } else if (ext == "fem") {
    ReadMeshBasicFem(mesh, file_name);
  } else if (ext == "geo") {
    ReadMeshBasicGeo(mesh, file_name);
  } else if (ext == "2dm") {
    ReadMeshBasic2dm(mesh, file_name);
  } else if (ext == "14") {
    ReadMeshBasicADCIRC(mesh, file_name);
  } else if (ext == "bat") {
    ReadMeshBasicQUODDY(mesh, file_name);
  } else {
    ReadMeshBasicNodeTopo(mesh, file_name);
  }
}

// The [[noreturn]] mark relies on FileError ending the run.
[[noreturn]] void Refuse(const std::string& file_name, const std::string& what) {
  FileError("ReadMesh", file_name, what);
}

}  // namespace

// Returns 0 for a type ElementTypeInfo does not know, for non-2D types and for 2D shapes other
// than triangle and quadrilateral; callers skip such elements.
int CornersOf2DType(int type) {
  int dimension = 0, shape = 0, function_type = 0;
  if (!ElementTypeInfo(type, dimension, shape, function_type) || dimension != 2) return 0;
  return shape == kShapeTriangle ? 3 : (shape == kShapeQuadrilateral ? 4 : 0);
}

// Computes the shoelace sum on coordinates shifted to the first corner, which keeps large
// projected values from swamping the difference. Comparing against the squared longest edge makes
// the test independent of units. For (0,0), (1,0), (0,1): twice_area 1 > 1e-10 * 2, not zero. For
// (0,0), (1,0), (2,0): twice_area 0, zero.
bool HasZeroArea(int nc, const double* x_in, const double* y_in) {
  // Twice the area (triangles (1, 2, 3) and (1, 3, 4)) against the square of
  // the longest edge, with coordinates relative to the first corner.
  double x[4], y[4], longest = 0.0;
  for (int j = 0; j < nc; ++j) {
    x[j] = x_in[j] - x_in[0];
    y[j] = y_in[j] - y_in[0];
  }
  double twice_area = 0.0;
  for (int j = 0; j < nc; ++j) {
    const int i = (j + 1) % nc;
    twice_area += x[j] * y[i] - x[i] * y[j];
    longest = std::max(longest, (x[i] - x[j]) * (x[i] - x[j]) + (y[i] - y[j]) * (y[i] - y[j]));
  }
  return std::abs(twice_area) <= 1e-10 * longest;
}

// Only std::bad_alloc is caught, releasing the partial mesh; other errors pass through. The
// geometry check runs whatever check_mesh says.
void ReadMeshBasic(Mesh& mesh, const std::string& file_name, const GridMeshOptions& grid) {
  try {
    ReadByExtension(mesh, file_name, grid);
  } catch (const std::bad_alloc&) {
    ReleaseMesh(mesh);
    Refuse(file_name, "Out of memory");
  }
  CheckMeshGeometry(mesh, file_name);
}

void CheckMeshGeometry(const Mesh& mesh, const std::string& file_name) {
  const NodeTable& nd = mesh.nodes;
  const ElementTable& el = mesh.elements;
  for (int n = 1; n <= nd.nnodes; ++n) {
    if (!std::isfinite(nd.x[n]) || !std::isfinite(nd.y[n]) || !std::isfinite(nd.z[n]))
      Refuse(file_name, "Node " + std::to_string(n) + " has a coordinate or bed level that is not a finite number");
    if (nd.code[n] > kMaxNodeCode)
      Refuse(file_name, "Node " + std::to_string(n) + " has the boundary code " + std::to_string(nd.code[n]) +
                            ", more than " + std::to_string(kMaxNodeCode));
  }

  // Nodes of every element in ascending order: a repeated node and two
  // elements with the same nodes show as equal neighbours.
  std::vector<int> sorted(el.node_list.data(), el.node_list.data() + el.node_start[el.nelements + 1]);
  // Each element's list is sorted in a copy, so the mesh is untouched; for example, "4 9 4"
  // becomes "4 4 9" and adjacent_find reports node 4.
  for (int e = 1; e <= el.nelements; ++e) {
    const auto first = sorted.begin() + el.node_start[e], last = sorted.begin() + el.node_start[e + 1];
    std::sort(first, last);
    const auto twice = std::adjacent_find(first, last);
    if (twice != last)
      Refuse(file_name, "Element " + std::to_string(e) + " holds the node " + std::to_string(*twice) + " twice");
  }
  // Elements are ordered by their sorted node lists so identical lists become neighbours. Lists of
  // different lengths never compare equal, so a triangle and a quadrilateral sharing three nodes
  // pass.
  std::vector<int> order(static_cast<std::size_t>(el.nelements));
  for (int e = 1; e <= el.nelements; ++e) order[static_cast<std::size_t>(e - 1)] = e;
  auto nodes_of = [&](int e) {
    return std::span<const int>(sorted.data() + el.node_start[e],
                                static_cast<std::size_t>(el.node_start[e + 1] - el.node_start[e]));
  };
  auto less = [&](int a, int b) {
    const auto p = nodes_of(a), q = nodes_of(b);
    if (std::lexicographical_compare(p.begin(), p.end(), q.begin(), q.end())) return true;
    // Ties on equal lists are broken by element number, so the message names the lower number
    // first.
    return std::equal(p.begin(), p.end(), q.begin(), q.end()) && a < b;
  };
  std::sort(order.begin(), order.end(), less);
  for (std::size_t i = 1; i < order.size(); ++i) {
    const auto p = nodes_of(order[i - 1]), q = nodes_of(order[i]);
    if (std::equal(p.begin(), p.end(), q.begin(), q.end()))
      Refuse(file_name, "Elements " + std::to_string(order[i - 1]) + " and " + std::to_string(order[i]) +
                            " have the same nodes");
  }

  // The zero-area test applies only to 2D triangles and quadrilaterals.
  for (int e = 1; e <= el.nelements; ++e) {
    const int nc = CornersOf2DType(el.type[e]);
    if (nc == 0) continue;
    double x[4], y[4];
    for (int j = 0; j < nc; ++j) {
      x[j] = nd.x[ElementNode(el, e, j + 1)];
      y[j] = nd.y[ElementNode(el, e, j + 1)];
    }
    if (HasZeroArea(nc, x, y)) Refuse(file_name, "Element " + std::to_string(e) + " has zero area");
  }

  // Two nodes at one position (x, y; with z in a layered 3D mesh).
  const bool with_z = mesh.ndim == 3;
  // Node indices are sorted by position and then by number. Outside 3D meshes z is taken as 0, so
  // nodes differing only in z count as one position.
  std::vector<int> by_place(static_cast<std::size_t>(nd.nnodes));
  for (int n = 1; n <= nd.nnodes; ++n) by_place[static_cast<std::size_t>(n - 1)] = n;
  auto place = [&](int n) { return std::make_tuple(nd.x[n], nd.y[n], with_z ? nd.z[n] : 0.0); };
  std::sort(by_place.begin(), by_place.end(),
            [&](int a, int b) { return std::make_pair(place(a), a) < std::make_pair(place(b), b); });
  for (std::size_t i = 1; i < by_place.size(); ++i) {
    // Positions are compared exactly, with no tolerance; nodes 1e-9 apart pass.
    if (place(by_place[i - 1]) == place(by_place[i]))
      Refuse(file_name, "Nodes " + std::to_string(by_place[i - 1]) + " and " + std::to_string(by_place[i]) +
                            " lie at one position");
  }
}

void CompleteMeshProjection(Mesh& mesh) {
  std::string projection(TrimBlanks(mesh.projection));
  // A blank projection becomes UTM-32, and any letter case of "long/lat" is normalised before the
  // projection is established.
  if (projection.empty()) projection = "UTM-32";
  if (LowerCase(projection) == "long/lat") projection = "LONG/LAT";

  CTqCartography cart;
  int status = 0;
  // On failure, Establish is run again only to obtain the reason text for the log.
  TqCartCreate(cart, projection, 0.0, 0.0, 0.0, &status);
  if (status != kCartOk) {
    std::string reason;
    cart.projection.Establish(projection, &reason);
    WriteLogLine("  Projection of the mesh: " + reason);
    FatalError("Unable to establish projection: " + projection);
  }
  // Every geographic system is held as "LONG/LAT": the geometry and the
  // solver know geographic coordinates by that name only.
  if (cart.projection.kind() == CTqMapProjection::Kind::Geographic && projection != "LONG/LAT") {
    WriteLogLine("  Geographic projection " + projection + " is used as LONG/LAT");
    projection = "LONG/LAT";
  }
  mesh.projection = projection;
  // Coordinates are multiplied on every call, so this must follow a reader exactly once per mesh.
  if (IsGeographic(mesh.projection)) {
    for (int n = 1; n <= mesh.nodes.nnodes; ++n) {
      mesh.nodes.x[n] *= kDegToRad;
      mesh.nodes.y[n] *= kDegToRad;
    }
  }
}

// The geometry check inside ReadMeshBasic runs before the projection, so positions are compared in
// the file's units; CheckMesh follows only when check_mesh > 0.
void ReadMeshFile(Mesh& mesh, const std::string& file_name, const GridMeshOptions& grid, int check_mesh) {
  ReadMeshBasic(mesh, file_name, grid);
  CompleteMeshProjection(mesh);
  if (check_mesh > 0) CheckMesh(mesh, file_name);
}

bool ReadMesh(Mesh& mesh, bool read_file, const MeshBlockReading* blocks) {
  std::string file_name;
  SktReadFileName("file_name", file_name);
  if (file_name.empty()) FatalError("ReadMesh: No file_name given in " + SktSectionPath());
  GridMeshOptions grid;
  const std::string ext = FileExtension(file_name);
  // Grid keys are read only for grid files, with type_of_element defaulting to 25 for zrn2 and 33
  // for zrn3.
  if (ext == "zrn2" || ext == "zrn3") {
    SktReadKeyword("type_of_element", grid.type_of_element, ext == "zrn2" ? 25 : 33);
    if (ext == "zrn2") {
      SktReadKeyword("type_of_grid", grid.type_of_grid, 1);
      if (grid.type_of_grid == 2) SktReadFileName("filename_grid", grid.filename_grid);
    }
  }
  // The block reader is tried whenever it is given, even with read_file false; when it succeeds,
  // the whole-file read is skipped.
  const bool by_blocks = blocks != nullptr && blocks->read(file_name, mesh);
  if (read_file && !by_blocks) {
    ReadMeshBasic(mesh, file_name, grid);
    CompleteMeshProjection(mesh);
  }
  int check_mesh = 1;
  // Read after the mesh, with a default of 1. With read_file false and no block read, nothing is
  // checked.
  SktReadKeyword("check_mesh", check_mesh, 1);
  if (check_mesh > 0 && by_blocks) blocks->check(mesh, file_name);
  if (check_mesh > 0 && read_file && !by_blocks) CheckMesh(mesh, file_name);
  return by_blocks;
}

void CheckMesh(const Mesh& mesh, const std::string& file_name) {
  const NodeTable& nd = mesh.nodes;
  const ElementTable& el = mesh.elements;
  // The mesh file is logged only when a name is given, before the fatal error.
  auto fail = [&](const std::string& text) {
    if (!file_name.empty()) WriteLogLine("  Mesh file: " + ZrnLogName(file_name));
    FatalError(text);
  };
  for (int n = 1; n <= nd.nnodes; ++n) {
    if (nd.id[n] != n) {
      WriteLogLine("  Node " + std::to_string(n) + " has the id " + std::to_string(nd.id[n]));
      fail("The node indicices and IDs must be the same");
    }
  }
  for (int e = 1; e <= el.nelements; ++e) {
    if (el.id[e] != e) {
      WriteLogLine("  Element " + std::to_string(e) + " has the id " + std::to_string(el.id[e]));
      fail("The element indicices and IDs must be the same");
    }
  }
  // Flags are indexed by node number 1..nnodes; index 0 is unused.
  std::vector<char> used(static_cast<std::size_t>(nd.nnodes) + 1, 0);
  for (int e = 1; e <= el.nelements; ++e) {
    for (int j = 1; j <= ElementNodeCount(el, e); ++j) {
      const int n = ElementNode(el, e, j);
      if (n < 1) {
        WriteLogLine("  Element " + std::to_string(e) + " holds the node " + std::to_string(n));
        fail("Node in the element table is lower than 1");
      }
      if (n > nd.nnodes) {
        WriteLogLine("  Element " + std::to_string(e) + " holds the node " + std::to_string(n));
        fail("Node in the element table is larger than the number of nodes");
      }
      used[static_cast<std::size_t>(n)] = 1;
    }
  }
  // Every unused node is logged before a single fatal error, unlike the earlier checks, which stop
  // at the first fault.
  bool missing = false;
  for (int n = 1; n <= nd.nnodes; ++n) {
    if (!used[static_cast<std::size_t>(n)]) {
      WriteLogLine("Node not included in mesh: " + std::to_string(n));
      missing = true;
    }
  }
  if (missing) fail("Nodes not included in mesh");
}

}  // namespace vhd
