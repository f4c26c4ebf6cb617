// Projections: exact references on the central meridian, round trips, the
// angle to true north, and refusals.
// Element and node order: the same mesh in any numbering gets the same
// internal order, the renumbered mesh is the same mesh, and the orders keep
// face neighbours close.
// Faces, geometry and neighbour tables: the small cases by hand, and the
// properties that must hold on any valid mesh checked on generated meshes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "mesh/cartography.hpp"
#include "mesh/generate.hpp"
#include "mesh/mesh.hpp"
#include "mesh/reorder.hpp"
#include "mesh_support.hpp"

namespace vhd {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;

// Length of the WGS 84 meridian from the equator to latitude phi (degrees),
// integrated with Simpson's rule: an independent reference for the northing on
// the central meridian of a transverse Mercator zone.
double MeridianArc(double phi_deg) {
  const double a = 6378137.0, f = 1.0 / 298.257223563, e2 = f * (2.0 - f);
  const int n = 2000;
  const double h = phi_deg * kRad / n;
  double sum = 0.0;
  for (int i = 0; i <= n; ++i) {
    double s = std::sin(i * h);
    double m = a * (1.0 - e2) / std::pow(1.0 - e2 * s * s, 1.5);
    sum += (i == 0 || i == n ? 1.0 : (i % 2 ? 4.0 : 2.0)) * m;
  }
  return sum * h / 3.0;
}

TEST(Cartography, UtmCentralMeridianMatchesTheMeridianArc) {
  CTqCartography cart;
  TqCartCreate(cart, "UTM-32");
  for (double lat : {0.0, 30.0, 45.0, 56.5}) {
    double x = 0, y = 0;
    TqCartGeo2Proj(cart, 9.0, lat, x, y);
    EXPECT_NEAR(x, 500000.0, 1e-6);
    EXPECT_NEAR(y, 0.9996 * MeridianArc(lat), 1e-3) << "latitude " << lat;
  }
}

TEST(Cartography, RoundTripsThroughProjectionAndLocalAxes) {
  CTqCartography cart;
  TqCartCreate(cart, "UTM-32", 600000.0, 6100000.0, 30.0);
  double lon = 0, lat = 0, x = 0, y = 0, px = 0, py = 0;
  TqCartGeo2Proj(cart, 11.3, 55.1, px, py);
  TqCartProj2Geo(cart, px, py, lon, lat);
  EXPECT_NEAR(lon, 11.3, 1e-9);
  EXPECT_NEAR(lat, 55.1, 1e-9);
  TqCartGeo2xy(cart, 11.3, 55.1, x, y);
  TqCartXy2Geo(cart, x, y, lon, lat);
  EXPECT_NEAR(lon, 11.3, 1e-9);
  EXPECT_NEAR(lat, 55.1, 1e-9);
  // The local y axis lies 30 degrees clockwise from grid north.
  TqCartXy2Proj(cart, 0.0, 100.0, px, py);
  EXPECT_NEAR(px - 600000.0, 50.0, 1e-9);
  EXPECT_NEAR(py - 6100000.0, 100.0 * std::cos(30.0 * kRad), 1e-9);
  TqCartProj2xy(cart, px, py, x, y);
  EXPECT_NEAR(x, 0.0, 1e-9);
  EXPECT_NEAR(y, 100.0, 1e-9);
}

// The angle turns an east/north vector into local components: a short step
// due north, projected point by point, points where the angle says.
TEST(Cartography, TrueNorthRotatesVectorsIntoLocalAxes) {
  for (double orientation : {0.0, 25.0, -140.0}) {
    CTqCartography cart;
    TqCartCreate(cart, "UTM-33", 400000.0, 6000000.0, orientation);
    const double lon = 17.5, lat = 54.2;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, a = 0;
    TqCartGeo2xy(cart, lon, lat, x1, y1);
    TqCartGeo2xy(cart, lon, lat + 1e-5, x2, y2);
    TqCartGetTrueNorth(cart, x1, y1, a);
    const double len = std::hypot(x2 - x1, y2 - y1);
    // (u, v) = (0, 1): local components (sin a, cos a).
    EXPECT_NEAR((x2 - x1) / len, std::sin(a * kRad), 1e-6) << orientation;
    EXPECT_NEAR((y2 - y1) / len, std::cos(a * kRad), 1e-6) << orientation;
  }
}

TEST(Cartography, LongLatIsTheIdentityWithNorthUp) {
  CTqCartography cart;
  TqCartCreate(cart, "LONG/LAT");
  double x = 0, y = 0, a = 1;
  TqCartGeo2Proj(cart, -3.5, 51.25, x, y);
  EXPECT_EQ(x, -3.5);
  EXPECT_EQ(y, 51.25);
  TqCartGetTrueNorth(cart, -3.5, 51.25, a);
  EXPECT_EQ(a, 0.0);
}

// Calls that cannot be carried out: the status with one, the run stops
// naming the call without.
TEST(Cartography, RefusedCallsSetTheStatusOrStop) {
  CTqCartography non_utm, utm, unknown;
  int status = -1;
  TqCartCreate(non_utm, "NON-UTM", 10.0, 20.0, 90.0, &status);
  EXPECT_EQ(status, kCartOk);
  TqCartCreate(utm, "UTM-32");
  double x = 0, y = 0, a = 0;
  TqCartXy2Proj(non_utm, 1.0, 0.0, x, y, &status);  // local axes still work
  EXPECT_EQ(status, kCartOk);
  EXPECT_NEAR(x, 10.0, 1e-12);
  EXPECT_NEAR(y, 19.0, 1e-12);
  struct Case {
    std::function<void(int*)> call;
    int status;
    const char* message;  // without a status
  };
  const Case cases[] = {
      {[&](int* st) { TqCartGeo2Proj(non_utm, 1.0, 1.0, x, y, st); }, kCartNoGeoReference, nullptr},
      {[&](int* st) { TqCartProj2Geo(non_utm, 1.0, 1.0, x, y, st); }, kCartNoGeoReference,
       "Fatal error: Bad call to TqCartProj2Geo"},
      {[&](int* st) { TqCartGetTrueNorth(non_utm, 1.0, 1.0, a, st); }, kCartNoGeoReference,
       "Fatal error: Bad call to TqCartGetTrueNorth"},
      {[&](int* st) { TqCartGeo2xy(utm, 99.0, 0.0, x, y, st); }, kCartConversionFailed,  // 90 degrees off
       "Fatal error: Bad call to TqCartGeo2xy"},
      {[&](int* st) { TqCartGeo2Proj(utm, 9.0, 95.0, x, y, st); }, kCartConversionFailed, nullptr},
      {[&](int* st) { TqCartProj2Geo(utm, 1e9, 0.0, x, y, st); }, kCartConversionFailed, nullptr},
      {[&](int* st) { TqCartXy2Proj(unknown, 0, 0, x, y, st); }, kCartNotEstablished, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    int st = kCartOk;
    c.call(&st);
    EXPECT_EQ(st, c.status);
    if (c.message != nullptr) EXPECT_FATAL(c.call(nullptr), c.message);
  }
  for (const char* text : {"FOO", "EPSG:99999", "UTM-61", "+proj=nonsense", "GEOGCS[broken"}) {
    CTqCartography cart;
    TqCartCreate(cart, text, 0, 0, 0, &status);
    EXPECT_EQ(status, kCartUnknownProjection) << text;
    EXPECT_FALSE(cart.established);
  }
  EXPECT_FATAL(TqCartCreate(unknown, "Amersfoort"), "Fatal error: Unable to establish projection: Amersfoort");
}

TEST(Cartography, ProjectionFormsNameTheSameSystem) {
  EXPECT_TRUE(TqCartAreProjectionsIdentical("UTM-32", "EPSG:32632"));
  EXPECT_TRUE(TqCartAreProjectionsIdentical(" UTM-32  ", "+proj=utm +zone=32 +datum=WGS84"));
  EXPECT_TRUE(TqCartAreProjectionsIdentical("LONG/LAT", "EPSG:4326"));
  EXPECT_FALSE(TqCartAreProjectionsIdentical("UTM-32", "UTM-33"));
  EXPECT_FALSE(TqCartAreProjectionsIdentical("UTM-32", "NON-UTM"));
  EXPECT_TRUE(TqCartAreProjectionsIdentical("NON-UTM", "non-utm"));
  int status = 0;
  EXPECT_FALSE(TqCartAreProjectionsIdentical("UTM-32", "FOO", &status));
  EXPECT_EQ(status, kCartUnknownProjection);
}

TEST(Cartography, CrsInformationForDataFiles) {
  ProjectionCrs utm = ProjectionCrsInfo("UTM-32");
  EXPECT_TRUE(utm.known);
  EXPECT_EQ(utm.epsg, 32632);
  EXPECT_EQ(utm.name, "WGS 84 / UTM zone 32N");
  EXPECT_NE(utm.wkt.find("UTM zone 32N"), std::string::npos);
  EXPECT_EQ(utm.wkt1.rfind("PROJCS[", 0), 0u);
  // The WKT itself is a projection string naming the same system.
  EXPECT_TRUE(TqCartAreProjectionsIdentical(utm.wkt, "UTM-32"));
  EXPECT_TRUE(TqCartAreProjectionsIdentical(utm.wkt1, "UTM-32"));
  EXPECT_EQ(ProjectionCrsInfo("LONG/LAT").epsg, 4326);
  EXPECT_FALSE(ProjectionCrsInfo("NON-UTM").known);
  EXPECT_FALSE(ProjectionCrsInfo("nonsense").known);
  // A definition that matches no EPSG system exactly has none.
  ProjectionCrs local = ProjectionCrsInfo("+proj=tmerc +lat_0=0 +lon_0=7.3 +k=1 +x_0=0 +y_0=0 +ellps=GRS80");
  EXPECT_TRUE(local.known);
  EXPECT_EQ(local.epsg, 0);
}

Mesh Unbuilt(CellLayout layout, int nx, int ny) {
  RectangleMeshSpec s = test::Rectangle(0, 10.0 * nx, 0, 10.0 * ny, nx, ny, layout, 0.2);
  s.seed = 3;
  Mesh m;
  GenerateRectangleMesh(s, m);
  return m;
}

// The mesh with its elements in a random order (nodes follow their first use)
// and that order taken as the file's.
Mesh Shuffled(Mesh m, unsigned seed) {
  std::vector<int> order(static_cast<std::size_t>(m.elements.nelements));
  std::iota(order.begin(), order.end(), 1);
  std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  ReorderMesh(m, order);
  m.elements.file_index.clear();
  m.nodes.file_index.clear();
  return m;
}

Mesh Reordered(Mesh m, int type) {
  ReorderMesh(m, ElementOrder(m, type, 1, m.elements.nelements));
  return m;
}

double MeanFaceDistance(Mesh m) {
  SetupMeshGeometry(m);
  double sum = 0;
  int n = 0;
  for (int f = 1; f <= m.faces.nfaces; ++f) {
    if (m.faces.element2[f] == 0) continue;
    sum += std::abs(m.faces.element1[f] - m.faces.element2[f]);
    ++n;
  }
  return sum / n;
}

// Node coordinates of element e in local order.
std::vector<double> Corners(const Mesh& m, int e) {
  std::vector<double> c;
  for (int j = 1; j <= ElementNodeCount(m.elements, e); ++j) {
    const int n = ElementNode(m.elements, e, j);
    c.insert(c.end(), {m.nodes.x[n], m.nodes.y[n], m.nodes.z[n]});
  }
  return c;
}

struct OrderCase {
  CellLayout layout;
  int type;
};

class MeshOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(MeshOrder, SameOrderFromAnyNumberingAndTheSameMesh) {
  const OrderCase p = GetParam();
  const Mesh generated = Unbuilt(p.layout, 24, 17);
  const Mesh shuffled = Shuffled(generated, 11);
  const Mesh a = Reordered(generated, p.type);
  const Mesh b = Reordered(shuffled, p.type);
  ASSERT_EQ(a.elements.nelements, generated.elements.nelements);
  ASSERT_EQ(a.nodes.nnodes, generated.nodes.nnodes);
  for (int e = 1; e <= a.elements.nelements; ++e) {
    // The same element at every place, whatever the numbering read.
    ASSERT_EQ(Corners(a, e), Corners(b, e)) << e;
    // file_index points at the same element in the file read.
    EXPECT_EQ(Corners(a, e), Corners(generated, a.elements.file_index[e])) << e;
    EXPECT_EQ(Corners(b, e), Corners(shuffled, b.elements.file_index[e])) << e;
    EXPECT_EQ(a.elements.id[e], generated.elements.id[a.elements.file_index[e]]);
    EXPECT_EQ(a.elements.type[e], generated.elements.type[a.elements.file_index[e]]);
  }
  // Nodes in the order of their first use; each keeps its id, code and place.
  int next = 1;
  for (int q = 1; q < a.elements.node_start[a.elements.nelements + 1]; ++q) {
    const int n = a.elements.node_list[q];
    ASSERT_LE(n, next);
    if (n == next) ++next;
  }
  for (int n = 1; n <= a.nodes.nnodes; ++n) {
    const int k = a.nodes.file_index[n];
    EXPECT_EQ(a.nodes.id[n], generated.nodes.id[k]);
    EXPECT_EQ(a.nodes.code[n], generated.nodes.code[k]);
    EXPECT_EQ(a.nodes.x[n], generated.nodes.x[k]);
  }
  // Face neighbours far closer than in the shuffled numbering (about a third
  // of the elements apart there).
  const double shuffled_distance = MeanFaceDistance(shuffled);
  EXPECT_GT(shuffled_distance, 0.25 * shuffled.elements.nelements);
  EXPECT_LT(MeanFaceDistance(b), 0.1 * shuffled_distance);
}

INSTANTIATE_TEST_SUITE_P(Layouts, MeshOrder,
                         ::testing::Values(OrderCase{CellLayout::kMixed, kReorderHilbert},
                                           OrderCase{CellLayout::kRandomTriangles, kReorderCuthillMcKee},
                                           OrderCase{CellLayout::kMixed, kReorderCuthillMcKee}));

TEST(MeshOrder, RenumberingTwiceKeepsTheFilePlaces) {
  const Mesh generated = Unbuilt(CellLayout::kMixed, 9, 7);
  const Mesh twice = Reordered(Reordered(generated, kReorderCuthillMcKee), kReorderHilbert);
  for (int e = 1; e <= twice.elements.nelements; ++e)
    EXPECT_EQ(Corners(twice, e), Corners(generated, twice.elements.file_index[e])) << e;
  const Array1<int> place = FileOrder(twice.elements.file_index, twice.elements.nelements);
  for (int k = 1; k <= twice.elements.nelements; ++k) EXPECT_EQ(twice.elements.file_index[place[k]], k);
  EXPECT_FATAL(ElementOrder(generated, 3, 1, generated.elements.nelements), "Fatal error: Illegal type of reordering");
}

Mesh TwoTriangles() { return test::TwoTriangles(2.0); }

TEST(Faces, TwoTrianglesGiveFiveFacesInCreationOrder) {
  Mesh m = TwoTriangles();
  SetupMeshGeometry(m);
  const FaceTable& f = m.faces;
  ASSERT_EQ(f.nfaces, 5);
  EXPECT_EQ(f.nboundary_faces, 4);
  // Element 1: edges 1-2, 2-3 (boundary), 3-1 (shared); element 2: 3-4, 4-1.
  const int e1[5] = {1, 1, 1, 2, 2}, e2[5] = {0, 0, 2, 0, 0};
  const int l1[5] = {1, 2, 3, 2, 3}, l2[5] = {0, 0, 1, 0, 0};
  const int na[5] = {1, 2, 3, 3, 4}, nb[5] = {2, 3, 1, 4, 1};
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(f.id[k], k);
    EXPECT_EQ(f.element1[k], e1[k - 1]) << k;
    EXPECT_EQ(f.element2[k], e2[k - 1]) << k;
    EXPECT_EQ(f.localface1[k], l1[k - 1]) << k;
    EXPECT_EQ(f.localface2[k], l2[k - 1]) << k;
    EXPECT_EQ(FaceNode(f, k, 1), na[k - 1]) << k;
    EXPECT_EQ(FaceNode(f, k, 2), nb[k - 1]) << k;
    EXPECT_EQ(f.code[k], e2[k - 1] == 0 ? 1 : 0) << k;
  }
  // The shared face runs from (2,1) to (0,0): normal (1,-2)/sqrt(5), out of element 1.
  EXPECT_NEAR(f.length[3], std::sqrt(5.0), 1e-15);
  EXPECT_NEAR(f.nx[3], -1 / std::sqrt(5.0), 1e-15);
  EXPECT_NEAR(f.ny[3], 2 / std::sqrt(5.0), 1e-15);
  EXPECT_NEAR(f.xf[3], 1.0, 1e-15);
  EXPECT_NEAR(f.yf[3], 0.5, 1e-15);
  EXPECT_NEAR(m.elements.area[1], 1.0, 1e-15);
  EXPECT_NEAR(m.elements.xc[1], 4.0 / 3, 1e-15);
  EXPECT_NEAR(m.elements.yc[1], 1.0 / 3, 1e-15);
  EXPECT_NEAR(m.elements.length[1], 1.0, 1e-15);
  EXPECT_NEAR(f.dist1[3], std::hypot(1.0 / 3, 1.0 / 6), 1e-15);
  EXPECT_NEAR(f.dist12[3], std::hypot(2.0 / 3, 1.0 / 3), 1e-15);
  // Element-face table in local face order.
  EXPECT_EQ(ElementFaceCount(m.elements, 2), 3);
  EXPECT_EQ(ElementFace(m.elements, 2, 1), 3);
  EXPECT_EQ(ElementFace(m.elements, 2, 3), 5);
  // Node 1 lies in both elements, node 2 only in the first.
  EXPECT_EQ(NodeElementCount(m.nodes, 1), 2);
  EXPECT_EQ(NodeElementCount(m.nodes, 2), 1);
  EXPECT_NEAR(m.nodes.area[1], 2.0 / 3, 1e-15);
}

TEST(Faces, ClockwiseElementStillGetsOutwardNormals) {
  Mesh m = TwoTriangles();
  std::swap(m.elements.node_list[2], m.elements.node_list[3]);  // element 1 as 1, 3, 2
  SetupMeshGeometry(m);
  EXPECT_NEAR(m.elements.area[1], 1.0, 1e-15);
  for (int k = 1; k <= m.faces.nfaces; ++k) {
    const int e = m.faces.element1[k];
    const double s = (m.faces.xf[k] - m.elements.xc[e]) * m.faces.nx[k] +
                     (m.faces.yf[k] - m.elements.yc[e]) * m.faces.ny[k];
    EXPECT_GT(s, 0) << "face " << k;
  }
}

TEST(Faces, LinearFieldHasExactTriangleDerivatives) {
  const Mesh m = test::Built(test::Rectangle(0, 1, 0, 1, 6, 6, CellLayout::kRandomTriangles, 0.2));
  for (int e = 1; e <= m.elements.nelements; ++e) {
    double gx = 0, gy = 0;
    for (int j = 1; j <= 3; ++j) {
      const int k = ElementNode(m.elements, e, j);
      const double phi = 2.0 + 3.0 * m.nodes.x[k] - 5.0 * m.nodes.y[k];
      gx += m.elements.dndx[3 * (e - 1) + j] * phi;
      gy += m.elements.dndy[3 * (e - 1) + j] * phi;
    }
    EXPECT_NEAR(gx, 3.0, 1e-12);
    EXPECT_NEAR(gy, -5.0, 1e-12);
  }
}

TEST(Faces, LongLatElementAcrossTheDateLineIsSmall) {
  const double r = kDegToRad;
  Mesh m;
  m.projection = "LONG/LAT";
  AllocateNodes(m.nodes, 4);
  AddNode(m.nodes, 1, 179.5 * r, 10 * r, 0, 1);
  AddNode(m.nodes, 2, -179.5 * r, 10 * r, 0, 1);
  AddNode(m.nodes, 3, -179.5 * r, 11 * r, 0, 1);
  AddNode(m.nodes, 4, 179.5 * r, 11 * r, 0, 1);
  AllocateElementsBasic(m.elements, 1, 4);
  const int q[4] = {1, 2, 3, 4};
  AddElement(m.elements, 1, 25, 4, q);
  SetupMeshGeometry(m);
  EXPECT_NEAR(m.elements.area[1], r * r, 1e-15);
  EXPECT_NEAR(std::abs(m.elements.xc[1]), M_PI, 1e-12);
  EXPECT_NEAR(m.elements.yc[1], 10.5 * r, 1e-15);
  EXPECT_NEAR(m.elements.cos_lat[1], std::cos(10.5 * r), 1e-15);
  // The shortest edge in metres is the northern one, at 11 degrees north.
  EXPECT_NEAR(m.elements.length[1], kMeshEarthRadius * r * std::cos(11 * r), 1e-6);
  ASSERT_EQ(m.faces.nfaces, 4);
  EXPECT_NEAR(m.faces.length[1], r, 1e-15);  // 179.5 -> -179.5 east: one degree
  EXPECT_NEAR(m.faces.nx[1], 0.0, 1e-12);
  EXPECT_NEAR(m.faces.ny[1], -1.0, 1e-12);
  EXPECT_NEAR(std::abs(m.faces.xf[1]), M_PI, 1e-12);
}

TEST(Faces, HoleOnTheSideTakesTheLowerCodeAtItsCorners) {
  // A notch cut into the open west boundary: its rim is land, and the open
  // boundary keeps the two faces on either side of the notch.
  RectangleMeshSpec s = test::Rectangle(0, 1, 0, 1, 8, 8);
  s.code_west = 2;
  s.holes.push_back({0.0, 0.5, 0.25, 0.75});
  const Mesh m = test::Built(s);
  int open = 0, rim = 0;
  for (int k = 1; k <= m.faces.nfaces; ++k) {
    if (m.faces.code[k] == 2) {
      ++open;
      EXPECT_NEAR(m.faces.xf[k], 0.0, 1e-15);
    }
    const bool on_rim = m.faces.element2[k] == 0 && m.faces.xf[k] > 1e-12 && m.faces.xf[k] < 0.5 + 1e-12 &&
                        m.faces.yf[k] > 0.2 && m.faces.yf[k] < 0.8;
    if (on_rim) {
      ++rim;
      EXPECT_EQ(m.faces.code[k], 1);
    }
  }
  EXPECT_EQ(open, 4);
  EXPECT_EQ(rim, 12);
}

// ---- properties on generated meshes -------------------------------------------------

struct Case {
  const char* name;
  RectangleMeshSpec spec;
};

void CheckProperties(const RectangleMeshSpec& s, const Mesh& m) {
  const ElementTable& el = m.elements;
  const FaceTable& f = m.faces;
  // Areas.
  long double total = 0;
  for (int e = 1; e <= el.nelements; ++e) {
    ASSERT_GT(el.area[e], 0) << "element " << e;
    total += el.area[e];
  }
  // The rectangle less the holes, whose sides lie on cell lines.
  const double hx = (s.x1 - s.x0) / s.nx, hy = (s.y1 - s.y0) / s.ny;
  double domain = (s.x1 - s.x0) * (s.y1 - s.y0);
  for (const RectangleHole& h : s.holes)
    domain -= std::lround((h.x1 - h.x0) / hx) * hx * std::lround((h.y1 - h.y0) / hy) * hy;
  EXPECT_NEAR(static_cast<double>(total), domain, 1e-12 * domain);

  // Normals: unit, from element1 to element2, closing every element.
  std::vector<double> sx(el.nelements + 1, 0.0), sy(el.nelements + 1, 0.0), per(el.nelements + 1, 0.0);
  int bad_direction = 0;
  for (int k = 1; k <= f.nfaces; ++k) {
    const int a = f.element1[k], b = f.element2[k];
    EXPECT_NEAR(std::hypot(f.nx[k], f.ny[k]), 1.0, 1e-14);
    if (b > 0 && (el.xc[b] - el.xc[a]) * f.nx[k] + (el.yc[b] - el.yc[a]) * f.ny[k] <= 0) ++bad_direction;
    const double wx = f.nx[k] * f.length[k], wy = f.ny[k] * f.length[k];
    sx[a] += wx;
    sy[a] += wy;
    per[a] += f.length[k];
    if (b > 0) {
      sx[b] -= wx;
      sy[b] -= wy;
      per[b] += f.length[k];
    }
  }
  EXPECT_EQ(bad_direction, 0);
  int open_elements = 0;
  for (int e = 1; e <= el.nelements; ++e)
    if (std::abs(sx[e]) > 1e-13 * per[e] || std::abs(sy[e]) > 1e-13 * per[e]) ++open_elements;
  EXPECT_EQ(open_elements, 0);

  // Face count: distinct element edges, and Euler's formula for a disc with holes.
  std::vector<std::uint64_t> edges;
  for (int e = 1; e <= el.nelements; ++e) {
    const int n = ElementNodeCount(el, e);
    for (int j = 1; j <= n; ++j) {
      std::uint64_t a = ElementNode(el, e, j), b = ElementNode(el, e, j % n + 1);
      if (a > b) std::swap(a, b);
      edges.push_back(a << 32 | b);
    }
  }
  std::sort(edges.begin(), edges.end());
  EXPECT_EQ(std::unique(edges.begin(), edges.end()) - edges.begin(), f.nfaces);
  EXPECT_EQ(m.nodes.nnodes - f.nfaces + el.nelements, 1 - static_cast<int>(s.holes.size()));

  // Element-face table agrees with the face table.
  for (int e = 1; e <= el.nelements; ++e)
    for (int j = 1; j <= ElementFaceCount(el, e); ++j) {
      const int k = ElementFace(el, e, j);
      ASSERT_GT(k, 0);
      const bool first = f.element1[k] == e && f.localface1[k] == j;
      const bool second = f.element2[k] == e && f.localface2[k] == j;
      ASSERT_TRUE(first || second) << "element " << e << " local face " << j;
    }
}

// Boundary faces per code against the generator's sides and holes.
void CheckBoundaryCodes(const RectangleMeshSpec& s, const Mesh& m) {
  std::map<int, int> expected, found;
  int hole_faces = 0;
  for (const RectangleHole& h : s.holes)
    hole_faces += 2 * static_cast<int>(std::lround((h.x1 - h.x0) / ((s.x1 - s.x0) / s.nx)) +
                                       std::lround((h.y1 - h.y0) / ((s.y1 - s.y0) / s.ny)));
  expected[s.code_west] += s.ny;
  expected[s.code_east] += s.ny;
  expected[s.code_south] += s.nx;
  expected[s.code_north] += s.nx;
  expected[s.code_holes] += hole_faces;
  int nboundary = 0;
  for (int k = 1; k <= m.faces.nfaces; ++k)
    if (m.faces.element2[k] == 0) {
      ++found[m.faces.code[k]];
      ++nboundary;
    } else {
      ASSERT_EQ(m.faces.code[k], 0);
    }
  EXPECT_EQ(nboundary, m.faces.nboundary_faces);
  EXPECT_EQ(found, expected);
}

class GeneratedMesh : public testing::TestWithParam<Case> {};

TEST_P(GeneratedMesh, GeometryAndConnectivityHold) {
  const RectangleMeshSpec& s = GetParam().spec;
  const Mesh m = test::Built(s);
  CheckProperties(s, m);
  CheckBoundaryCodes(s, m);
}

RectangleMeshSpec Spec(CellLayout layout, int nx, int ny, double jitter, std::vector<RectangleHole> holes) {
  RectangleMeshSpec s = test::Rectangle(-250.0, 1750.0, 1000.0, 2300.0, nx, ny, layout, jitter);
  s.seed = 20240611;
  s.holes = std::move(holes);
  s.code_west = 2;
  s.code_east = 3;
  s.code_north = 4;
  s.code_holes = 1;
  s.bed = [](double x, double y) { return -10.0 - 1e-3 * x + 2e-3 * y; };
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Meshes, GeneratedMesh,
    testing::Values(Case{"jittered_triangles", Spec(CellLayout::kRandomTriangles, 80, 63, 0.2, {})},
                    Case{"right_triangles", Spec(CellLayout::kRightTriangles, 71, 71, 0.0, {})},
                    Case{"jittered_quads", Spec(CellLayout::kQuadrilaterals, 100, 100, 0.15, {})},
                    Case{"holes", Spec(CellLayout::kMixed, 100, 130, 0.2,
                                       {{0.0, 200.0, 1200.0, 1500.0}, {500.0, 1300.0, 1800.0, 1900.0}})}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Generator, SameSeedSameMeshOtherSeedOtherMesh) {
  RectangleMeshSpec s = Spec(CellLayout::kMixed, 20, 20, 0.2, {});
  Mesh a, b, c;
  GenerateRectangleMesh(s, a);
  GenerateRectangleMesh(s, b);
  s.seed += 1;
  GenerateRectangleMesh(s, c);
  EXPECT_EQ(a.nodes.x.raw(), b.nodes.x.raw());
  EXPECT_EQ(a.elements.node_list.raw(), b.elements.node_list.raw());
  EXPECT_NE(a.nodes.x.raw(), c.nodes.x.raw());
  EXPECT_DOUBLE_EQ(a.nodes.z[1], -10.0 - 1e-3 * s.x0 + 2e-3 * s.y0);
}

}  // namespace
}  // namespace vhd
