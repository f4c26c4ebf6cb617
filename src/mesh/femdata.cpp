// Time-varying input data on the mesh: FemDataOpen (file checks, the spatial
// map from the file's points, line, grid or mesh onto the targets, the first
// bracketing steps) and the value at a time t.

#include "mesh/femdata.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <tuple>
#include <utility>

#include "io/units.hpp"
#include "log/log.hpp"
#include "mesh/cartography.hpp"
#include "mesh/reorder.hpp"
#include "mesh/search_tree.hpp"

namespace vhd {

namespace {

// Trailing blanks are trimmed first, because some messages end in a space. The file name follows
// after a colon and the detail follows in parentheses. FatalError ends the call.
[[noreturn]] void Refuse(std::string text, const std::string& file,
                         const std::string& detail = "") {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  text += ": " + ZrnLogName(file);
  if (!detail.empty()) text += " (" + detail + ")";
  FatalError(text);
}

// ---- targets -------------------------------------------------------------------------

int CountTargets(const FemDataRequest& r) {
  // Checks run in order: a boundary walk for faces first, then an entity list unless the targets
  // are points. Points count at least 1, so a request with no coordinates still has one target for
  // a uniform value. No mesh also gives 1.
  if (r.location == FemDataLocation::kFaces && !r.boundary.empty()) return static_cast<int>(r.boundary.size());
  if (!r.entities.empty() && r.location != FemDataLocation::kPoints)
    return static_cast<int>(r.entities.size());
  if (r.location == FemDataLocation::kPoints) return std::max<int>(1, static_cast<int>(r.x.size()));
  if (r.mesh == nullptr) return 1;
  switch (r.location) {
    case FemDataLocation::kElements:
      return LocalElements(r.mesh->elements);
    case FemDataLocation::kNodes:
      return r.mesh->nodes.nnodes;
    default:
      return r.mesh->faces.nfaces;
  }
}

int Entity(const FemDataRequest& r, int i) {
  // Target i is 1-based. Without an entity list it is the mesh index itself; otherwise it is entry
  // i - 1 of the list.
  return r.entities.empty() ? i : r.entities[static_cast<std::size_t>(i - 1)];
}

// Coordinates of target i in the mesh's coordinates, degrees on a
// geographic mesh (as data files hold them).
void TargetPoint(const FemDataRequest& r, int i, bool geographic, double& x, double& y) {
  if (r.location == FemDataLocation::kPoints) {
    x = r.x[static_cast<std::size_t>(i - 1)];
    y = r.y[static_cast<std::size_t>(i - 1)];
  } else {
    const Mesh& m = *r.mesh;
    const int e = Entity(r, i);
    switch (r.location) {
      case FemDataLocation::kElements:
        x = m.elements.xc[e];
        y = m.elements.yc[e];
        break;
      case FemDataLocation::kNodes:
        x = m.nodes.x[e];
        y = m.nodes.y[e];
        break;
      default:
        if (!r.boundary.empty()) {
          x = r.boundary[static_cast<std::size_t>(i - 1)].xf;
          y = r.boundary[static_cast<std::size_t>(i - 1)].yf;
        } else {
          x = m.faces.xf[e];
          y = m.faces.yf[e];
        }
        break;
    }
  }
  // Mesh coordinates are radians on a geographic mesh and are divided by kDegToRad to give
  // degrees. Points are divided too when the flag is set.
  if (geographic) {
    x /= kDegToRad;
    y /= kDegToRad;
  }
}

void SetMapSize(DataFileState& st, int nweights) {
  st.nweights = nweights;
  // The map is row-major: slot j of target i sits at (i - 1) * nweights + j. The sizes are
  // multiplied as size_t so a large product does not overflow int. Slots left at weight 0 are
  // skipped by MapRecord.
  const auto size = static_cast<std::size_t>(st.ntargets) * static_cast<std::size_t>(nweights);
  st.source.assign(size, 0);
  st.weight.assign(size, 0.0);
}

void SetWeight(DataFileState& st, int i, int j, long source, double weight) {
  const auto p = static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(st.nweights) +
                 static_cast<std::size_t>(j);
  st.source[p] = source;
  st.weight[p] = weight;
}

// Position between 0 and n - 1 of a fraction p of the way, as the lower
// index and the weight of the upper one.
void LinearIndex(double position, int n, long& i, double& w) {
  // Example: n = 5 and position 2.3 give i = 2, w = 0.3. Position 4 is capped to i = 3, w = 1, so
  // the last point stays inside the pair (3, 4). Position -1 clamps to i = 0, w = 0.
  if (n <= 1) {
    i = 0;
    w = 0.0;
    return;
  }
  position = std::clamp(position, 0.0, static_cast<double>(n - 1));
  i = std::min(static_cast<long>(std::floor(position)), static_cast<long>(n - 2));
  w = position - static_cast<double>(i);
}

// ---- spatial maps ------------------------------------------------------------------------

void MapUniform(DataFileState& st) {
  SetMapSize(st, 1);
  // Every target takes source 0 with weight 1: the single value of the item.
  for (int i = 1; i <= st.ntargets; ++i) SetWeight(st, i, 0, 0, 1.0);
}

// Fraction of the way along the line for every target.
std::vector<double> LineFractions(const FemDataRequest& r, int ntargets, const std::string& file) {
  // Example for faces with lengths 2 and 4: the centres lie at 1 and 4 of a total 6, giving
  // fractions 1/6 and 4/6. For points, the fraction is the cumulative distance from the first
  // point, which sits at 0. A zero total puts every target at 0.
  std::vector<double> s(static_cast<std::size_t>(ntargets), 0.0);
  double total = 0.0;
  if (r.location == FemDataLocation::kFaces) {
    // Face centres along the boundary walk: half a face in from each end.
    if (r.mesh == nullptr) Refuse("No mesh supplied", file);
    for (int i = 1; i <= ntargets; ++i) {
      const double len = r.boundary.empty() ? r.mesh->faces.length[Entity(r, i)]
                                            : r.boundary[static_cast<std::size_t>(i - 1)].length;
      s[static_cast<std::size_t>(i - 1)] = total + 0.5 * len;
      total += len;
    }
  } else if (r.location == FemDataLocation::kPoints) {
    for (int i = 2; i <= ntargets; ++i) {
      const auto k = static_cast<std::size_t>(i - 1);
      total += std::hypot(r.x[k] - r.x[k - 1], r.y[k] - r.y[k - 1]);
      s[k] = total;
    }
  } else {
    Refuse("Error in FemDataOpen", file, "values along a line go to faces or points");
  }
  for (double& v : s) v = total > 0.0 ? v / total : 0.0;
  return s;
}

void MapLine(DataFileState& st, const FemDataRequest& r, const ZrnSpatialAxis& axis) {
  const std::vector<double> s = LineFractions(r, st.ntargets, st.file.name);
  SetMapSize(st, 2);
  const int nx = axis.n[0];
  for (int i = 1; i <= st.ntargets; ++i) {
    long lo = 0;
    double w = 0.0;
    // The fraction is scaled onto the nx line values. With nx = 3 and s = 0.5, the position is 1,
    // giving lo = 1 and w = 0. With nx = 1, both slots take value 0, with weights 1 and 0.
    LinearIndex(s[static_cast<std::size_t>(i - 1)] * (nx - 1), nx, lo, w);
    SetWeight(st, i, 0, lo, 1.0 - w);
    SetWeight(st, i, 1, nx > 1 ? lo + 1 : lo, nx > 1 ? w : 0.0);
  }
}

// An empty projection string counts as a local, non-UTM system.
std::string ProjectionOrLocal(const std::string& p) { return p.empty() ? "NON-UTM" : p; }

// Target coordinates -> the grid's local coordinates.
struct GridCoordinates {
  // Set only when the mesh and the file are in different real projections, so points go mesh
  // projection, then geographic, then file projection.
  bool convert = false;  // through geographic coordinates
  // file_cart carries the file's origin and orientation and is always created. mesh_cart is
  // created only when convert is set.
  CTqCartography mesh_cart, file_cart;
};

void SetupGridCoordinates(GridCoordinates& g, const std::string& mesh_projection,
                          const ZrnFile& f) {
  std::string file_projection;
  double x0 = 0, y0 = 0, orientation = 0;
  zrnGetGeoInfoUTMProj(f, file_projection, x0, y0, orientation);
  const std::string mp = ProjectionOrLocal(mesh_projection);
  const std::string fp = ProjectionOrLocal(file_projection);
  int status = 0;
  TqCartCreate(g.file_cart, fp, x0, y0, orientation, &status);
  if (status != kCartOk) Refuse("Error in FemDataOpen", f.name, "unknown projection " + fp);
  // If either side is non-UTM, coordinates pass unconverted. A warning is given only when just one
  // side is non-UTM.
  if (IsNonUtm(mp) || IsNonUtm(fp)) {
    if (IsNonUtm(mp) != IsNonUtm(fp))
      Warning("Data file " + ZrnLogName(f.name) + " in projection " + fp + " on a mesh in " + mp +
              ": coordinates are taken as they are");
    return;
  }
  const bool identical = TqCartAreProjectionsIdentical(mp, fp, &status);
  if (status != kCartOk)
    Refuse("Error in FemDataOpen", f.name, "cannot compare projections " + mp + " and " + fp);
  if (identical) return;
  // The mesh projection is created with a zero origin and orientation, since only its projection
  // is needed to reach geographic coordinates.
  TqCartCreate(g.mesh_cart, mp, 0.0, 0.0, 0.0, &status);
  if (status != kCartOk) Refuse("Error in FemDataOpen", f.name, "unknown mesh projection " + mp);
  g.convert = true;
}

void ToGrid(const GridCoordinates& g, double x, double y, double& gx, double& gy,
            const std::string& file) {
  if (g.convert) {
    double lon = 0, lat = 0;
    int status = 0;
    TqCartProj2Geo(g.mesh_cart, x, y, lon, lat, &status);
    // The second conversion runs only if the first succeeded. A single status check then covers
    // both.
    if (status == kCartOk) TqCartGeo2Proj(g.file_cart, lon, lat, x, y, &status);
    if (status != kCartOk)
      Refuse("Error in FemDataOpen", file,
             "cannot convert point " + NumberText(x, 1) + ", " + NumberText(y, 1) +
                 " into the grid's projection");
  }
  // Proj2Xy takes projected coordinates into the grid's local axes, using the file's origin and
  // orientation.
  g.file_cart.Proj2Xy(x, y, gx, gy);
}

void MapGrid(DataFileState& st, const FemDataRequest& r, const ZrnSpatialAxis& axis) {
  // Without a mesh, points use the projection given in the request and are never treated as
  // geographic.
  const std::string& mesh_projection = r.mesh != nullptr ? r.mesh->projection : r.projection;
  const bool geographic = r.mesh != nullptr && IsGeographic(r.mesh->projection);
  if (r.location != FemDataLocation::kPoints && r.mesh == nullptr)
    Refuse("No mesh supplied", st.file.name);
  GridCoordinates g;
  SetupGridCoordinates(g, mesh_projection, st.file);
  const int nx = axis.n[0], ny = axis.n[1];
  SetMapSize(st, 4);
  int outside = 0;
  constexpr double kEdge = 1e-6;  // of a grid cell
  for (int i = 1; i <= st.ntargets; ++i) {
    double x = 0, y = 0, gx = 0, gy = 0;
    TargetPoint(r, i, geographic, x, y);
    ToGrid(g, x, y, gx, gy, st.file.name);
    // fi and fj are fractional grid indices. Example: x0 = 100, dx = 10 and gx = 125 give fi =
    // 2.5.
    const double fi = (gx - axis.x0[0]) / axis.dx[0];
    const double fj = (gy - axis.x0[1]) / axis.dx[1];
    // Points more than a millionth of a cell beyond the grid are counted. LinearIndex then clamps
    // them, so they take edge values.
    if (fi < -kEdge || fi > nx - 1 + kEdge || fj < -kEdge || fj > ny - 1 + kEdge) ++outside;
    long i0 = 0, j0 = 0;
    double wx = 0, wy = 0;
    LinearIndex(fi, nx, i0, wx);
    LinearIndex(fj, ny, j0, wy);
    const long i1 = nx > 1 ? i0 + 1 : i0, j1 = ny > 1 ? j0 + 1 : j0;
    // Sources are row-major with x fastest (j * nx + i). The four bilinear weights add up to 1. A
    // single row or column collapses the pair onto one index with weight 0 on the copy.
    SetWeight(st, i, 0, j0 * nx + i0, (1 - wx) * (1 - wy));
    SetWeight(st, i, 1, j0 * nx + i1, wx * (1 - wy));
    SetWeight(st, i, 2, j1 * nx + i0, (1 - wx) * wy);
    SetWeight(st, i, 3, j1 * nx + i1, wx * wy);
  }
  if (outside > 0)
    Warning(SubstituteValue("% points lie outside the grid of data file ", outside) +
            ZrnLogName(st.file.name) + "; they take the values at its edge");
}

// Makes a map on a mesh read only the stretches of a record that its weights
// use: a process reads about its own part of the file, and one process with
// every place used reads the whole record.
void ReadOnlyWhatIsUsed(DataFileState& st) {
  std::vector<long> used;
  // Only sources that carry weight are kept. A lone 0 keeps the record non-empty, so the zeroed
  // slots below still point at a readable value.
  for (std::size_t p = 0; p < st.source.size(); ++p)
    if (st.weight[p] != 0.0) used.push_back(st.source[p]);
  if (used.empty()) used.push_back(0);  // no target takes a value: read one
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  ZrnStretches(used, st.read_first, st.read_count);
  st.read_at.clear();
  long stored = 0;
  // read_at[r] is where stretch r starts in the compacted record.
  for (long n : st.read_count) {
    st.read_at.push_back(stored);
    stored += n;
  }
  for (std::size_t p = 0; p < st.source.size(); ++p) {
    if (st.weight[p] == 0.0) {
      st.source[p] = 0;
      continue;
    }
    // upper_bound minus one finds the last stretch starting at or before the source. Example:
    // firsts {3, 10}, counts {2, 1}, read_at {0, 2}. Source 4 becomes 1 and source 10 becomes 2.
    const auto r = static_cast<std::size_t>(
        std::upper_bound(st.read_first.begin(), st.read_first.end(), st.source[p]) - st.read_first.begin() - 1);
    st.source[p] = st.read_at[r] + st.source[p] - st.read_first[r];
  }
  // From here on the record holds only the stretches, which is why OpenFile sizes it after the map
  // is built.
  st.record_size = stored;
}

// Area coordinates of (x, y) in the triangle of nodes a, b, c, or false when
// the point lies outside it.
bool AreaCoordinates(const NodeTable& nd, int a, int b, int c, double x, double y, double w[3]) {
  const double det =
      (nd.x[b] - nd.x[a]) * (nd.y[c] - nd.y[a]) - (nd.x[c] - nd.x[a]) * (nd.y[b] - nd.y[a]);
  // det is twice the signed area. A degenerate triangle is rejected.
  if (det == 0.0) return false;
  const double xi =
      ((x - nd.x[a]) * (nd.y[c] - nd.y[a]) - (nd.x[c] - nd.x[a]) * (y - nd.y[a])) / det;
  const double eta =
      ((nd.x[b] - nd.x[a]) * (y - nd.y[a]) - (x - nd.x[a]) * (nd.y[b] - nd.y[a])) / det;
  constexpr double kTol = 1e-10;
  // The tolerance accepts points on an edge. Example: triangle (0,0), (1,0), (0,1) and point
  // (0.25, 0.5) give xi 0.25 and eta 0.5, so w = 0.25, 0.25, 0.5.
  if (xi < -kTol || eta < -kTol || xi + eta > 1.0 + kTol) return false;
  w[0] = 1.0 - xi - eta;
  w[1] = xi;
  w[2] = eta;
  return true;
}

void MapMesh(DataFileState& st, const FemDataRequest& r, const ZrnSpatialAxis& axis) {
  const std::string& file = st.file.name;
  if (r.mesh == nullptr) Refuse("No mesh supplied", file);
  const Mesh& m = *r.mesh;
  const int ft = st.file.file_type;
  if (ft == kZrnFileMesh3DSigmaZ) Refuse("Only sigma formulation is possible", file);
  if (ft == kZrnFileMesh3DSigma || axis.location == kZrnLocationVolume) {
    if (m.ndim == 2) Refuse("3D Zrnu to 2D mesh not supported", file);
    Refuse("Wrong dimension", file, "layered items are not read onto a mesh here");
  }
  if (m.ndim != 2) Refuse("Wrong dimension", file, "the mesh must be 2D");
  // The file must hold this very mesh before any index into it is trusted. Item lengths are then
  // checked against the global counts, not the local ones.
  const std::string difference = MeshDifference(st.file, m);
  if (!difference.empty()) Refuse("Wrong data file", file, difference);
  const bool on_nodes = axis.location == kZrnLocationNode;
  const long expected = on_nodes ? GlobalNodes(m.nodes) : GlobalElements(m.elements);
  if (axis.n[0] != expected)
    Refuse("Wrong data file", file,
           "an item holds " + std::to_string(axis.n[0]) + " values, the mesh has " +
               std::to_string(expected) + (on_nodes ? " nodes" : " elements"));
  const ElementTable& el = m.elements;
  const FaceTable& fc = m.faces;
  int nweights = 1;
  // Node data needs as many slots as the largest element has nodes, since element and face targets
  // average their nodes. Element data needs 2 slots, for the two elements beside an interior face.
  if (on_nodes) {
    for (int e = 1; e <= el.nelements; ++e) nweights = std::max(nweights, ElementNodeCount(el, e));
  } else {
    nweights = 2;
  }
  SetMapSize(st, nweights);
  // The file holds elements and nodes in the mesh file's order.
  auto file_element = [&el](int e) { return FileIndex(el.file_index, e) - 1; };
  auto file_node = [&m](int n) { return FileIndex(m.nodes.file_index, n) - 1; };
  SearchTree2D tree;
  // The search tree is built only when points have to be located.
  if (r.location == FemDataLocation::kPoints) BuildSearchTree2D(m, tree);
  for (int i = 1; i <= st.ntargets; ++i) {
    const int e = r.location == FemDataLocation::kPoints ? 0 : Entity(r, i);
    switch (r.location) {
      case FemDataLocation::kElements:
        if (on_nodes) {
          const int n = ElementNodeCount(el, e);
          // An element target takes the plain mean of its nodes' values.
          for (int j = 1; j <= n; ++j) SetWeight(st, i, j - 1, file_node(ElementNode(el, e, j)), 1.0 / n);
        } else {
          SetWeight(st, i, 0, file_element(e), 1.0);
        }
        break;
      case FemDataLocation::kNodes:
        if (!on_nodes)
          Refuse("Wrong data file", file,
                 "node values are wanted and the item holds element values");
        SetWeight(st, i, 0, file_node(e), 1.0);
        break;
      case FemDataLocation::kFaces:
        if (!r.boundary.empty()) {
          // A boundary face: its two nodes, or its one element.
          const BoundaryLineFace& b = r.boundary[static_cast<std::size_t>(i - 1)];
          if (on_nodes) {
            // node_place and element_place are 1-based positions in the file, so 1 is subtracted.
            SetWeight(st, i, 0, b.node_place[0] - 1, 0.5);
            SetWeight(st, i, 1, b.node_place[1] - 1, 0.5);
          } else {
            SetWeight(st, i, 0, b.element_place - 1, 1.0);
          }
        } else if (on_nodes) {
          const int n = FaceNodeCount(fc, e);
          for (int j = 1; j <= n; ++j) SetWeight(st, i, j - 1, file_node(FaceNode(fc, e, j)), 1.0 / n);
        } else if (fc.element2[e] > 0) {
          SetWeight(st, i, 0, file_element(fc.element1[e]), 0.5);
          SetWeight(st, i, 1, file_element(fc.element2[e]), 0.5);
        } else {
          SetWeight(st, i, 0, file_element(fc.element1[e]), 1.0);
        }
        break;
      case FemDataLocation::kPoints: {
        const double x = r.x[static_cast<std::size_t>(i - 1)],
                     y = r.y[static_cast<std::size_t>(i - 1)];
        const int h = FindFirstElement2D(x, y, m, tree);
        // With points_elsewhere, a point outside the mesh keeps zero weights. MapRecord then gives
        // it the delete value.
        if (h == 0 && r.points_elsewhere) break;
        if (h == 0)
          Refuse("Error in FemDataOpen", file,
                 "point " + std::to_string(i) + " (" + NumberText(x, 1) + ", " + NumberText(y, 1) +
                     ") lies outside the mesh");
        if (!on_nodes) {
          SetWeight(st, i, 0, file_element(h), 1.0);
          break;
        }
        // Linear in the triangle of the element that holds the point
        // (a quadrilateral as the triangles 1-2-3 and 1-3-4).
        const int n = ElementNodeCount(el, h);
        const int a = ElementNode(el, h, 1), b = ElementNode(el, h, 2), c = ElementNode(el, h, 3);
        double w[3] = {1.0, 0.0, 0.0};
        // If the point misses the first triangle of a triangle element, w stays {1, 0, 0} and the
        // point takes node a. The result of the second call is not tested, so a miss there also
        // gives node a.
        if (AreaCoordinates(m.nodes, a, b, c, x, y, w) || n < 4) {
          SetWeight(st, i, 0, file_node(a), w[0]);
          SetWeight(st, i, 1, file_node(b), w[1]);
          SetWeight(st, i, 2, file_node(c), w[2]);
        } else {
          const int d = ElementNode(el, h, 4);
          AreaCoordinates(m.nodes, a, c, d, x, y, w);
          SetWeight(st, i, 0, file_node(a), w[0]);
          SetWeight(st, i, 1, file_node(c), w[1]);
          SetWeight(st, i, 2, file_node(d), w[2]);
        }
        break;
      }
    }
  }
  ReadOnlyWhatIsUsed(st);
}

// ---- kinds of file --------------------------------------------------------------------------

// Refuses a file whose items do not fit what the caller expects.
void CheckKind(const DataFileState& st, const ZrnSpatialAxis& axis) {
  // Each expectation accepts these axes: point takes D0 or a single-point D1/D2; line takes D0 or
  // D1; grid takes D0 or D2; mesh takes a D4 mesh file; area takes D0, D2 or a mesh file.
  const std::string& file = st.file.name;
  const int t = axis.type;
  const bool mesh_file = t == kZrnAxisD4 && zrnIsMeshFileType(st.file.file_type);
  switch (st.expect) {
    case FemDataExpect::kPoint:
      if ((t == kZrnAxisD1 || t == kZrnAxisD2) && axis.Count() > 1)
        Refuse("Invalid data file - the file must contain information for only one point", file);
      if (t != kZrnAxisD0 && t != kZrnAxisD1 && t != kZrnAxisD2)
        Refuse("Invalid data file - the file must contain point information ", file);
      break;
    case FemDataExpect::kLine:
      if (t != kZrnAxisD0 && t != kZrnAxisD1)
        Refuse("Invalid data file - the file must contain line information", file);
      break;
    case FemDataExpect::kGrid:
      if (t == kZrnAxisD3) Refuse("Wrong dimension", file, "a 3D grid");
      if (t != kZrnAxisD0 && t != kZrnAxisD2)
        Refuse("Invalid data file - the file must be a zrn2 file", file);
      break;
    case FemDataExpect::kMesh:
      if (!mesh_file) Refuse("Invalid data file - the file must be a zrnu file", file);
      break;
    case FemDataExpect::kArea:
      if (t == kZrnAxisD3) Refuse("Wrong dimension", file, "a 3D grid");
      if (t != kZrnAxisD0 && t != kZrnAxisD2 && !mesh_file)
        Refuse("Invalid data file - the file must contain area information", file);
      break;
  }
}

void BuildMap(DataFileState& st, const FemDataRequest& r, const ZrnSpatialAxis& axis) {
  // A single value counts as uniform and needs no target coordinates. Anything else sent to points
  // needs their x and y.
  const bool uniform = axis.type == kZrnAxisD0 ||
                       ((axis.type == kZrnAxisD1 || axis.type == kZrnAxisD2) && axis.Count() == 1);
  if (!uniform && r.location == FemDataLocation::kPoints && r.x.empty())
    Refuse("Error in FemDataOpen", st.file.name,
           "values that vary in space need the points they go to");
  switch (axis.type) {
    case kZrnAxisD0:
      MapUniform(st);
      break;
    case kZrnAxisD1:
      if (axis.n[0] == 1) {
        MapUniform(st);
      } else {
        MapLine(st, r, axis);
      }
      break;
    case kZrnAxisD2:
      if (axis.Count() == 1) {
        MapUniform(st);
      } else {
        MapGrid(st, r, axis);
      }
      break;
    case kZrnAxisD4:
      MapMesh(st, r, axis);
      break;
    default:
      // Only D3 can get here, and only for a point, line or mesh expectation, since CheckKind
      // refuses the others first.
      Refuse("Illegal data file", st.file.name, "unknown spatial axis");
  }
}

// ---- reading steps ----------------------------------------------------------------------------

// Carries the record just read onto the targets of component k.
void MapRecord(const DataSpec& spec, int k, Array1<double>& out) {
  const DataFileState& st = spec.state;
  const double del = st.file.delete_value;
  const bool circular = spec.time_interpolation[k] >= kTimeInterpolationCircular;
  const int nw = st.nweights;
  // Only weighted, non-delete values enter, and the sum is divided by their total weight. With
  // weights 0.5 and 0.5 and one delete value, the target takes the other value unchanged.
  for (int i = 1; i <= st.ntargets; ++i) {
    const std::size_t base = static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(nw);
    double sum = 0.0, wsum = 0.0, first = 0.0;
    bool have_first = false;
    for (int j = 0; j < nw; ++j) {
      const double w = st.weight[base + static_cast<std::size_t>(j)];
      if (w == 0.0) continue;
      double v = st.record[static_cast<std::size_t>(st.source[base + static_cast<std::size_t>(j)])];
      if (IsDeleteValue(v, del)) continue;
      // Circular values are moved to within 180 of the first one. For example, 350 and 10 become
      // 350 and 370, averaging 360. The result is not wrapped back.
      if (circular) {
        if (!have_first) {
          first = v;
          have_first = true;
        } else if (v < first - 180.0) {
          v += 360.0;
        } else if (v > first + 180.0) {
          v -= 360.0;
        }
      }
      sum += w * v;
      wsum += w;
    }
    double v = wsum > 0.0 ? sum / wsum : del;
    // Unit scale and shift apply only to a value found. The delete value passes through unchanged.
    out[i] = wsum > 0.0 ? v * st.unit_scale[k] + st.unit_shift[k] : v;
  }
}

// Leading blanks are dropped. A string of blanks only becomes empty, because the npos from the
// search is capped at the size.
std::string Trimmed(const std::string& text) { return text.substr(std::min(text.find_first_not_of(' '), text.size())); }

// Refuses a value of component k outside the range the caller gave (in the
// engine's unit), naming the file, the item and the step.
void CheckRange(const DataSpec& spec, int k, int step, const Array1<double>& values) {
  const DataFileState& st = spec.state;
  const double lo = st.range_min[k], hi = st.range_max[k];
  for (int i = 1; i <= st.ntargets; ++i) {
    const double v = values[i];
    // Delete values, NaN and infinities pass. The default range is infinite, so without ranges
    // nothing is refused.
    if (IsDeleteValue(v, st.file.delete_value) || !std::isfinite(v) || (v >= lo && v <= hi)) continue;
    const ZrnItemInfo& it = st.file.items[static_cast<std::size_t>(spec.item_numbers[k] - 1)];
    Refuse("Value out of range in data file", st.file.name,
           "item " + std::to_string(spec.item_numbers[k]) + " '" + it.name + "', step " + std::to_string(step) +
               ": value " + Trimmed(NumberText(v, 12)) + " outside " + Trimmed(NumberText(lo, 12)) + " to " +
               Trimmed(NumberText(hi, 12)) + " (in the unit the engine computes in)");
  }
}

void ReadStep(DataSpec& spec, int step, Array1<Array1<double>>& dest) {
  DataFileState& st = spec.state;
  for (int k = 1; k <= spec.n; ++k) {
    // Without stretches the whole item is read. With stretches each one goes to its place in the
    // compacted record, and the loop stops at the first error.
    int status = 0;
    if (st.read_first.empty())
      ZrnReadItemAtStep(st.file, step, spec.item_numbers[k], st.record.data(), st.record_size, &status);
    for (std::size_t r = 0; r < st.read_first.size() && status == kZrnOk; ++r)
      zrnReadItemRange(st.file, step, spec.item_numbers[k], st.read_first[r], st.read_count[r],
                       st.record.data() + st.read_at[r], &status);
    if (status != kZrnOk)
      Refuse("Error Reading data file", st.file.name,
             "item " + std::to_string(spec.item_numbers[k]) + " of step " + std::to_string(step) +
                 ": " + zrnErrorText(status));
    // The record is shared by all components, so each one is mapped before the next item is read
    // into it.
    MapRecord(spec, k, dest[k]);
    CheckRange(spec, k, step, dest[k]);
  }
}

// Makes step1 and step1 + 1 the steps that bracket t (t1 < t <= t2), held to
// the first and last pair of the file.
void UpdateBracket(DataSpec& spec, double t) {
  DataFileState& st = spec.state;
  const std::vector<double>& times = st.times;
  // A single step is read once and copied into b, with t1 = t2, so the weight is always 0.
  if (st.nsteps == 1) {
    if (st.step1 < 0) {
      ReadStep(spec, 0, st.a);
      for (int k = 1; k <= spec.n; ++k) std::copy(st.a[k].begin(), st.a[k].end(), st.b[k].begin());
      st.step1 = 0;
      st.t1 = st.t2 = times[0];
      ++st.generation;
    }
    return;
  }
  const int last_pair = st.nsteps - 2;
  int s = 0;
  // Example with times 0, 10, 20, 30: t = 15 gives s = 1 (10 to 20), t = 20 also gives s = 1, and
  // t = 25 or later gives s = 2. A time at or before 10 gives s = 0.
  if (t > times[static_cast<std::size_t>(last_pair)]) {
    s = last_pair;
  } else if (t > times[1]) {
    s = static_cast<int>(std::lower_bound(times.begin(), times.end(), t) - times.begin()) - 1;
  }
  if (s == st.step1) return;
  // Moving one step on reuses the old later step as the earlier one and reads only the new step. A
  // jump rereads both.
  if (st.step1 >= 0 && s == st.step1 + 1) {
    std::swap(st.a, st.b);
    ReadStep(spec, s + 1, st.b);
  } else {
    ReadStep(spec, s, st.a);
    ReadStep(spec, s + 1, st.b);
  }
  st.step1 = s;
  st.t1 = times[static_cast<std::size_t>(s)];
  st.t2 = times[static_cast<std::size_t>(s + 1)];
  // generation changes each time a or b is refilled.
  ++st.generation;
}

// Brings the bracket of a file input definition to time t and returns the
// weight of the later step.
double BringToTime(DataSpec& spec, double t) {
  DataFileState& st = spec.state;
  if (!st.open) FatalError("FemDataRead: data file not opened: " + ZrnLogName(spec.file_name));
  // A once file is always taken at time 0.
  const double td = spec.format == kDataFileOnce ? 0.0 : t;
  UpdateBracket(spec, td);
  // Example: t1 = 10, t2 = 20, t = 15 gives 0.5. Times before or after the bracket clamp to 0 or
  // 1.
  return st.t2 > st.t1 ? std::clamp((td - st.t1) / (st.t2 - st.t1), 0.0, 1.0) : 0.0;
}

// Value of component k at target i between the bracketing steps (weight w of
// the later one), with the soft-start factor f applied.
double TargetValue(const DataSpec& spec, int k, double f, double w, int i) {
  const DataFileState& st = spec.state;
  const double a = st.a[k][i], b = st.b[k][i];
  const double del = st.file.delete_value;
  // A delete value matters only in a step that carries weight. At w = 0 a delete value in b is
  // ignored.
  if ((IsDeleteValue(a, del) && w < 1.0) || (IsDeleteValue(b, del) && w > 0.0)) return del;
  const double v = w == 0.0   ? a
                   : w == 1.0 ? b
                              : InterpolateInTime(spec.time_interpolation[k], a, b, w);
  return ApplySoftStart(spec, k, f, v);
}

void OpenFile(DataSpec& spec, const FemDataRequest& request, const ZrnDateTime& start,
              double duration) {
  DataFileState& st = spec.state;
  const std::string& name = spec.file_name;
  if (zrnFileKind(name) < 0)
    Refuse("Illegal data file", name, "the name must end in .zrn0, .zrn1, .zrn2, .zrn3 or .zrnu");
  ZrnOpenInput(st.file, name);
  // open is set as soon as the file is opened, so FemDataClose closes it from then on.
  st.open = true;

  int nitems = 0;
  zrnGetNoOfItems(st.file, nitems);
  ZrnSpatialAxis axis;
  // Every requested item must exist and share the spatial axis of the first, since one map serves
  // them all.
  for (int k = 1; k <= spec.n; ++k) {
    const int item = spec.item_numbers[k];
    if (item < 1 || item > nitems)
      Refuse("Invalid number of items in ZRN file", name,
             "item " + std::to_string(item) + " asked for, the file has " + std::to_string(nitems));
    ZrnSpatialAxis a;
    zrnGetItemDim(st.file, item, a);
    if (k == 1) {
      axis = a;
    } else if (a.type != axis.type || a.Count() != axis.Count()) {
      Refuse("Wrong dimension", name,
             "items " + std::to_string(spec.item_numbers[1]) + " and " + std::to_string(item) +
                 " differ in their spatial axes");
    }
  }
  st.axis_type = axis.type;
  st.record_size = axis.Count();
  CheckKind(st, axis);

  st.unit_scale.assign(spec.n, 1.0);
  st.unit_shift.assign(spec.n, 0.0);
  st.range_min.assign(spec.n, -std::numeric_limits<double>::infinity());
  st.range_max.assign(spec.n, std::numeric_limits<double>::infinity());
  for (int k = 1; k <= spec.n; ++k) {
    const auto j = static_cast<std::size_t>(k - 1);
    // Ranges and required item types are taken by component where the request gives them.
    // Components beyond them keep infinite ranges and an undefined type.
    if (j < request.ranges.size()) std::tie(st.range_min[k], st.range_max[k]) = request.ranges[j];
    const int required = j < request.item_types.size() ? request.item_types[j] : kUvqItemUndefined;
    // Declared units converted to the engine's, or the file refused.
    const std::string problem =
        ZrnItemConversion(st.file, spec.item_numbers[k], required, st.unit_scale[k], st.unit_shift[k]);
    if (!problem.empty()) Refuse("Unit of a data file item not converted", name, problem);
  }

  // Time axis in simulation seconds.
  st.nsteps = st.file.time.nsteps;
  if (st.nsteps < 1) Refuse("Error Reading data file", name, "the file has no time steps");
  const int type = st.file.time.type;
  // Only calendar axes are shifted, by the offset between the file start and the simulation start,
  // so that step times count from the simulation start.
  st.offset = (type == kZrnTimeEqCalendar || type == kZrnTimeNeqCalendar)
                  ? zrnSecondsBetween(st.file.time.start, start)
                  : 0.0;
  st.times.assign(static_cast<std::size_t>(st.nsteps), 0.0);
  for (int s = 0; s < st.nsteps; ++s) {
    double seconds = 0;
    zrnGetStepTime(st.file, s, seconds);
    st.times[static_cast<std::size_t>(s)] = seconds - st.offset;
  }
  st.first_time = st.times.front();
  st.last_time = st.times.back();
  // A once file is read only at time 0, so its steps need not cover the run.
  if (spec.format != kDataFileOnce)
    CheckDataCoverage(st.nsteps, st.first_time, st.last_time, 0.0, duration, name);

  BuildMap(st, request, axis);
  // Sized after BuildMap, because a mesh map may shrink record_size to the stretches it uses.
  st.record.assign(static_cast<std::size_t>(st.record_size), 0.0);
  st.a.assign(spec.n, Array1<double>());
  st.b.assign(spec.n, Array1<double>());
  for (int k = 1; k <= spec.n; ++k) {
    st.a[k].assign(st.ntargets, 0.0);
    st.b[k].assign(st.ntargets, 0.0);
  }
  // step1 = -1 matches no bracket, so the first update reads its steps.
  st.step1 = -1;
  UpdateBracket(spec, 0.0);
}

}  // namespace

std::string MeshDifference(ZrnFile& file, const Mesh& m) {
  const ElementTable& el = m.elements;
  long nn_file = 0, ne_file = 0;
  int status = 0;
  if (zrnGetMeshSize(file, nn_file, ne_file, &status) != kZrnOk) return "cannot read its mesh: " + zrnErrorText(status);
  // Sizes are compared with the global counts before any element is read.
  const int nn = GlobalNodes(m.nodes), ne = GlobalElements(el);
  if (nn_file != nn || ne_file != ne)
    return "the file's mesh has " + std::to_string(nn_file) + " nodes and " + std::to_string(ne_file) +
           " elements, the model's " + std::to_string(nn) + " and " + std::to_string(ne);
  // The elements held here, in the mesh file's order.
  std::vector<int> in_file_order(static_cast<std::size_t>(el.nelements));
  for (int e = 1; e <= el.nelements; ++e) in_file_order[static_cast<std::size_t>(e - 1)] = e;
  // Sorting by file index makes places ascend, so the stretches can be walked once, in order.
  std::sort(in_file_order.begin(), in_file_order.end(),
            [&el](int a, int b) { return FileIndex(el.file_index, a) < FileIndex(el.file_index, b); });
  std::vector<long> places, first, count;
  for (int e : in_file_order) places.push_back(FileIndex(el.file_index, e) - 1);
  ZrnStretches(places, first, count);
  std::vector<int> end, nodes;
  std::size_t next = 0;  // in in_file_order
  for (std::size_t r = 0; r < first.size(); ++r) {
    if (zrnReadElementNodes(file, first[r], count[r], end, nodes, &status) != kZrnOk)
      return "cannot read its mesh: " + zrnErrorText(status);
    for (; next < in_file_order.size() && places[next] < first[r] + count[r]; ++next) {
      const int e = in_file_order[next];
      const auto i = static_cast<std::size_t>(places[next] - first[r]);
      // end holds cumulative ends. With end {3, 7}, the element at offset 1 uses nodes[3] to
      // nodes[6].
      const int from = i == 0 ? 0 : end[i - 1];
      const int n = ElementNodeCount(el, e);
      bool same = end[i] - from == n;
      for (int j = 1; same && j <= n; ++j)
        same = nodes[static_cast<std::size_t>(from + j - 1)] == FileIndex(m.nodes.file_index, ElementNode(el, e, j));
      if (!same) return "element " + std::to_string(places[next] + 1) + " has other nodes";
    }
  }
  // An empty string means the file's mesh matches.
  return {};
}

void FemDataOpen(DataSpec& spec, const FemDataRequest& request, const ZrnDateTime& start,
                 double duration) {
  // Any earlier file and state are dropped first.
  FemDataClose(spec);
  DataFileState& st = spec.state;
  st.expect = request.expect;
  if (request.location == FemDataLocation::kPoints && request.x.size() != request.y.size())
    FatalError("FemDataOpen: the points have " + std::to_string(request.x.size()) + " x and " +
               std::to_string(request.y.size()) + " y coordinates");
  // Targets are counted even for formats without a file, such as constants, which return right
  // after.
  st.ntargets = CountTargets(request);
  if (spec.format != kDataFile && spec.format != kDataFileOnce && spec.format != kDataFileMap)
    return;
  // A single point expectation may go without a mesh. Any other location that is not points, or
  // any entity list, needs one.
  if (request.location != FemDataLocation::kPoints && request.mesh == nullptr &&
      (request.expect != FemDataExpect::kPoint || !request.entities.empty()))
    Refuse("No mesh supplied", spec.file_name);
  try {
    OpenFile(spec, request, start, duration);
  } catch (const std::bad_alloc&) {
    FatalError("FemDataOpen: Out of memory: " + ZrnLogName(spec.file_name));
  }
}

void FemDataOpen(DataSpec& spec, const FemDataRequest& request, const TimeAxis& time) {
  FemDataOpen(spec, request, zrnDateTime(time.start), time.EndTime());
}

void FemDataRead(DataSpec& spec, int k, double t, Array1<double>& values) {
  const double f = SoftStartFactor(spec, t);
  if (spec.format == kDataSoftStartFactor) {
    // The range-for fills the whole array, not just ntargets entries.
    for (double& v : values) v = f;
    return;
  }
  if (spec.format == kDataConstant) {
    const double v = ApplySoftStart(spec, k, f, spec.constant_values[k]);
    for (double& x : values) x = v;
    return;
  }
  const int n = spec.state.ntargets;
  // values is indexed from 1 to ntargets and needs at least ntargets entries.
  if (values.size() < n)
    FatalError("FemDataRead: " + std::to_string(n) + " values wanted from " +
               ZrnLogName(spec.file_name) + ", room for " + std::to_string(values.size()));
  const double w = BringToTime(spec, t);
  for (int i = 1; i <= n; ++i) values[i] = TargetValue(spec, k, f, w, i);
}

double FemDataValue(DataSpec& spec, int k, double t, int target) {
  const double f = SoftStartFactor(spec, t);
  if (spec.format == kDataSoftStartFactor) return f;
  if (spec.format == kDataConstant) return ApplySoftStart(spec, k, f, spec.constant_values[k]);
  // The target is checked against ntargets before the bracket is advanced.
  if (target < 1 || target > spec.state.ntargets)
    FatalError("FemDataRead: target " + std::to_string(target) + " of " +
               std::to_string(spec.state.ntargets) + " in " + ZrnLogName(spec.file_name));
  return TargetValue(spec, k, f, BringToTime(spec, t), target);
}

FemDataBracket FemDataBracketAt(DataSpec& spec, int k, double t) {
  if (spec.format != kDataFile && spec.format != kDataFileOnce && spec.format != kDataFileMap)
    FatalError("FemDataBracketAt: format " + std::to_string(spec.format) + " has no file steps");
  FemDataBracket br;
  // The caller gets the steps of component k and the weight of the later one. A changed generation
  // tells it that a or b were reread.
  br.w = BringToTime(spec, t);
  br.a = &spec.state.a[k];
  br.b = &spec.state.b[k];
  br.generation = spec.state.generation;
  return br;
}


void FemDataClose(DataSpec& spec) {
  DataFileState& st = spec.state;
  if (st.open) zrnFileClose(st.file);
  // The reset state has step1, the maps and open cleared, so a later open starts fresh.
  st = DataFileState{};
}

}  // namespace vhd
