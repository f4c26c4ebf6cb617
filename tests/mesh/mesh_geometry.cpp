// Faces, geometry and neighbour tables: the small cases by hand, and the
// properties that must hold on any valid mesh checked on generated meshes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "mesh/generate.hpp"
#include "mesh/mesh.hpp"
#include "mesh_support.hpp"

namespace vhd {
namespace {

// Checks the face, geometry and neighbour tables that SetupMeshGeometry derives from a mesh: first
// on small hand-built meshes whose every value can be worked out on paper, then on generated
// rectangles through properties any valid mesh must satisfy. The generated cases feed one
// RectangleMeshSpec to both the generator and the checks, so the expected domain area and the face
// counts per boundary code come from the spec rather than from the mesh being tested. Element 1
// here has nodes 1, 2, 3 at (0,0), (2,0), (2,1); element 2 has nodes 1, 3, 4 with node 4 at (0,1).
Mesh TwoTriangles() { return test::TwoTriangles(2.0); }

// Faces are numbered in the order first met: element 1's three local faces, then only element 2's
// edges not yet seen. So the shared edge keeps number 3 and gets element 2 as its second side.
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
    // The outer edges are expected to carry code 1 and the interior edge code 0.
    EXPECT_EQ(f.code[k], e2[k - 1] == 0 ? 1 : 0) << k;
  }
  // The shared face runs from (2,1) to (0,0): normal (1,-2)/sqrt(5), out of element 1.
  EXPECT_NEAR(f.length[3], std::sqrt(5.0), 1e-15);
  // The expected normal (-1,2)/sqrt(5) points towards y > x/2, away from element 1's centroid
  // (4/3,1/3) and into element 2.
  EXPECT_NEAR(f.nx[3], -1 / std::sqrt(5.0), 1e-15);
  EXPECT_NEAR(f.ny[3], 2 / std::sqrt(5.0), 1e-15);
  EXPECT_NEAR(f.xf[3], 1.0, 1e-15);
  EXPECT_NEAR(f.yf[3], 0.5, 1e-15);
  EXPECT_NEAR(m.elements.area[1], 1.0, 1e-15);
  EXPECT_NEAR(m.elements.xc[1], 4.0 / 3, 1e-15);
  EXPECT_NEAR(m.elements.yc[1], 1.0 / 3, 1e-15);
  // Edge 2-3 is the shortest, with length 1; the other two edges measure 2 and sqrt(5).
  EXPECT_NEAR(m.elements.length[1], 1.0, 1e-15);
  // dist1 runs from element 1's centroid (4/3,1/3) to the face midpoint (1,0.5), giving
  // (1/3,-1/6). dist12 runs to element 2's centroid (2/3,2/3), giving (2/3,-1/3).
  EXPECT_NEAR(f.dist1[3], std::hypot(1.0 / 3, 1.0 / 6), 1e-15);
  EXPECT_NEAR(f.dist12[3], std::hypot(2.0 / 3, 1.0 / 3), 1e-15);
  // Element-face table in local face order.
  EXPECT_EQ(ElementFaceCount(m.elements, 2), 3);
  EXPECT_EQ(ElementFace(m.elements, 2, 1), 3);
  EXPECT_EQ(ElementFace(m.elements, 2, 3), 5);
  // Node 1 lies in both elements, node 2 only in the first.
  EXPECT_EQ(NodeElementCount(m.nodes, 1), 2);
  EXPECT_EQ(NodeElementCount(m.nodes, 2), 1);
  // Each element contributes a third of its area 1 to each of its nodes: 1/3 + 1/3.
  EXPECT_NEAR(m.nodes.area[1], 2.0 / 3, 1e-15);
}

TEST(Faces, ClockwiseElementStillGetsOutwardNormals) {
  Mesh m = TwoTriangles();
  // node_list is indexed from 1, so this swaps the second and third node of element 1.
  std::swap(m.elements.node_list[2], m.elements.node_list[3]);  // element 1 as 1, 3, 2
  SetupMeshGeometry(m);
  EXPECT_NEAR(m.elements.area[1], 1.0, 1e-15);
  for (int k = 1; k <= m.faces.nfaces; ++k) {
    const int e = m.faces.element1[k];
    // A positive value means the normal points away from element1's centroid, even though that
    // element's nodes now run clockwise.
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
      // The table holds three derivatives per element, one for each triangle node. Applying them
      // to a linear nodal field must return the field's constant gradient (3, -5).
      gx += m.elements.dndx[3 * (e - 1) + j] * phi;
      gy += m.elements.dndy[3 * (e - 1) + j] * phi;
    }
    EXPECT_NEAR(gx, 3.0, 1e-12);
    EXPECT_NEAR(gy, -5.0, 1e-12);
  }
}

// Coordinates are in radians. The east edge runs from 179.5 to -179.5, one degree across the date
// line rather than 359 degrees back.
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
  // The area stays in squared radians: one degree by one degree.
  EXPECT_NEAR(m.elements.area[1], r * r, 1e-15);
  EXPECT_NEAR(std::abs(m.elements.xc[1]), M_PI, 1e-12);
  EXPECT_NEAR(m.elements.yc[1], 10.5 * r, 1e-15);
  EXPECT_NEAR(m.elements.cos_lat[1], std::cos(10.5 * r), 1e-15);
  // The shortest edge in metres is the northern one, at 11 degrees north.
  EXPECT_NEAR(m.elements.length[1], kMeshEarthRadius * r * std::cos(11 * r), 1e-6);
  ASSERT_EQ(m.faces.nfaces, 4);
  // Face 1 is the edge from node 1 to node 2 along the southern side, so its outward normal points
  // south.
  EXPECT_NEAR(m.faces.length[1], r, 1e-15);  // 179.5 -> -179.5 east: one degree
  EXPECT_NEAR(m.faces.nx[1], 0.0, 1e-12);
  EXPECT_NEAR(m.faces.ny[1], -1.0, 1e-12);
  EXPECT_NEAR(std::abs(m.faces.xf[1]), M_PI, 1e-12);
}

// With 8 x 8 cells of 0.125, the notch covers 4 of the 8 west faces and leaves 4 open. Its rim has
// 4 faces at the top, 4 at the bottom and 4 on its east side, which makes 12.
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
    // The bounds on xf leave out the open west faces at x = 0, and the bounds on yf leave out the
    // outer south and north boundaries.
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

// Holes are subtracted as whole cells, rounded with lround, because the generator cuts along cell
// lines.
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
    // For a closed polygon the sum of normal times length over its faces is zero. The second
    // element sees the normal reversed, so its share is subtracted, and the tolerance scales with
    // the perimeter.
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
      // Each edge is keyed by its sorted node pair packed into one 64-bit word, so an edge shared
      // by two elements gives two equal keys that unique merges.
      std::uint64_t a = ElementNode(el, e, j), b = ElementNode(el, e, j % n + 1);
      if (a > b) std::swap(a, b);
      edges.push_back(a << 32 | b);
    }
  }
  std::sort(edges.begin(), edges.end());
  EXPECT_EQ(std::unique(edges.begin(), edges.end()) - edges.begin(), f.nfaces);
  // Nodes minus faces plus elements equals 1 minus the number of holes. For the two triangles this
  // gives 4 - 5 + 2 = 1.
  EXPECT_EQ(m.nodes.nnodes - f.nfaces + el.nelements, 1 - static_cast<int>(s.holes.size()));

  // Element-face table agrees with the face table.
  for (int e = 1; e <= el.nelements; ++e)
    for (int j = 1; j <= ElementFaceCount(el, e); ++j) {
      const int k = ElementFace(el, e, j);
      ASSERT_GT(k, 0);
      // Each element-face entry must be found on one of the face's two sides with the same local
      // number.
      const bool first = f.element1[k] == e && f.localface1[k] == j;
      const bool second = f.element2[k] == e && f.localface2[k] == j;
      ASSERT_TRUE(first || second) << "element " << e << " local face " << j;
    }
}

// Boundary faces per code against the generator's sides and holes.
void CheckBoundaryCodes(const RectangleMeshSpec& s, const Mesh& m) {
  std::map<int, int> expected, found;
  int hole_faces = 0;
  // Each hole adds its perimeter in cells, 2 x (width + height), to the faces expected with
  // code_holes.
  for (const RectangleHole& h : s.holes)
    hole_faces += 2 * static_cast<int>(std::lround((h.x1 - h.x0) / ((s.x1 - s.x0) / s.nx)) +
                                       std::lround((h.y1 - h.y0) / ((s.y1 - s.y0) / s.ny)));
  // The map is keyed by code, so sides that share a code add their counts together.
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
      // Interior faces must carry code 0.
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
  // code_south is not set here and keeps the value that test::Rectangle gives it.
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

// The name lambda hands each Case's name to gtest for use in the test name.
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
  // raw() gives the whole underlying storage, so these compare every coordinate and every node
  // index.
  EXPECT_EQ(a.nodes.x.raw(), b.nodes.x.raw());
  EXPECT_EQ(a.elements.node_list.raw(), b.elements.node_list.raw());
  EXPECT_NE(a.nodes.x.raw(), c.nodes.x.raw());
  // Node 1 is expected at the south-west corner (x0, y0), taking the bed function's value there.
  EXPECT_DOUBLE_EQ(a.nodes.z[1], -10.0 - 1e-3 * s.x0 + 2e-3 * s.y0);
}

}  // namespace
}  // namespace vhd
