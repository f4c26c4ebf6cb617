// Pseudo-Laplacian node values and point values (the 3D ones and the WET
// variant have no caller in the engine and no test here; the refusal of
// other element types: mesh_model.cpp).
// Element search tree against an independent brute-force search.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "mesh/interpolation.hpp"
#include "mesh/reorder.hpp"
#include "mesh/search_tree.hpp"
#include "mesh_support.hpp"

namespace vhd {
namespace {

using test::Generated;
using test::kLayouts;

constexpr double kDelete = -1e-35;

double Angle360Distance(double a, double b) {
  const double d = std::fmod(std::abs(a - b), 360.0);
  return std::min(d, 360.0 - d);
}

// Exact where no weight needs clipping (a moderately jittered mesh).
TEST(PseudoLaplacian, LinearFieldExactAtInteriorNodes) {
  for (const auto& layout : kLayouts) {
    const Mesh m = Generated(layout.layout, 16, 12, 0.1, 13, {{40, 60, 30, 50}});
    const int ne = m.elements.nelements, nn = m.nodes.nnodes;
    Array1<double> phi(ne), pn(nn);
    for (int e = 1; e <= ne; ++e) phi[e] = 4.0 - 0.3 * m.elements.xc[e] + 0.8 * m.elements.yc[e];
    CALCNODEVALUESPL2D(m, phi, pn, kDelete, kModeScalar);
    int interior = 0;
    for (int i = 1; i <= nn; ++i) {
      if (m.nodes.code[i] != 0) continue;
      ++interior;
      ASSERT_NEAR(pn[i], 4.0 - 0.3 * m.nodes.x[i] + 0.8 * m.nodes.y[i], 1e-10) << layout.name << " node " << i;
    }
    EXPECT_GT(interior, nn / 2);
  }
}

// The clipped weights are never negative: on a strongly distorted mesh a node
// value stays within the values of its elements.
TEST(PseudoLaplacian, NodeValuesStayWithinTheirElementValues) {
  const Mesh m = Generated(CellLayout::kRandomTriangles, 30, 24, 0.2, 31);
  const int ne = m.elements.nelements, nn = m.nodes.nnodes;
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> u(-1, 1);
  Array1<double> phi(ne), pn(nn);
  for (int e = 1; e <= ne; ++e) phi[e] = u(rng);
  CALCNODEVALUESPL2D(m, phi, pn, kDelete, kModeScalar);
  for (int i = 1; i <= nn; ++i) {
    double lo = 1e300, hi = -1e300;
    for (int j = 1; j <= NodeElementCount(m.nodes, i); ++j) {
      lo = std::min(lo, phi[NodeElement(m.nodes, i, j)]);
      hi = std::max(hi, phi[NodeElement(m.nodes, i, j)]);
    }
    ASSERT_GE(pn[i], lo - 1e-14) << i;
    ASSERT_LE(pn[i], hi + 1e-14) << i;
  }
}

// The node in the middle of 2 x 2 equal squares.
TEST(PseudoLaplacian, FourEqualSquaresGiveThePlainMean) {
  const Mesh m = Generated(CellLayout::kQuadrilaterals, 2, 2, 0.0, 1, {}, 2.0, 2.0);
  ASSERT_EQ(m.elements.nelements, 4);
  const int centre = 5;  // nodes row by row: the middle of the 3 x 3 grid
  ASSERT_EQ(m.nodes.x[centre], 1.0);
  ASSERT_EQ(m.nodes.y[centre], 1.0);
  Array1<double> phi(4), pn(m.nodes.nnodes);
  phi[1] = 1;
  phi[2] = 2;
  phi[3] = 7;
  phi[4] = -4;
  CALCNODEVALUESPL2D(m, phi, pn, kDelete, kModeScalar);
  EXPECT_NEAR(pn[centre], 1.5, 1e-14);
  // A corner node has one element: its value.
  EXPECT_EQ(pn[1], 1.0);

  // Directions across north: 350 and 10 average to north, not south.
  phi[1] = 350;
  phi[2] = 10;
  phi[3] = 10;
  phi[4] = 350;
  CALCNODEVALUESPL2D(m, phi, pn, kDelete, kModeDirection);
  EXPECT_LT(Angle360Distance(pn[centre], 0.0), 1e-9) << pn[centre];
  EXPECT_GE(pn[centre], 0.0);
  EXPECT_LT(pn[centre], 360.0);
  phi[1] = 340;
  phi[2] = 20;
  phi[3] = 30;
  phi[4] = 350;
  CALCNODEVALUESPL2D(m, phi, pn, kDelete, kModeDirection);
  EXPECT_NEAR(pn[centre], 5.0, 1e-9);

  // Deleted elements take no part; a node with none left gets 0.
  phi[1] = kDelete;
  phi[2] = 4;
  phi[3] = 6;
  phi[4] = 8;
  CALCNODEVALUESPL2D(m, phi, pn, kDelete, kModeScalar);
  EXPECT_EQ(pn[1], 0.0);
  EXPECT_NEAR(pn[2], 4.0, 1e-14);  // south edge midpoint: elements 1 (deleted) and 2
  // Three squares around the centre at offsets (0.5,-0.5), (-0.5,0.5),
  // (0.5,0.5) with 4, 6, 8: the plane through them, 5 + 2 dx + 4 dy, at the node.
  EXPECT_NEAR(pn[centre], 5.0, 1e-12);
}

TEST(PseudoLaplacian, WetVariants) {
  const Mesh m = Generated(CellLayout::kQuadrilaterals, 2, 2, 0.0, 1, {}, 2.0, 2.0);
  Array1<double> phi(4), qn(m.nodes.nnodes);
  for (int e = 1; e <= 4; ++e) phi[e] = e;
  Array1<int> wet(4, 1);
  wet[1] = 0;  // dry
  wet[4] = 2;  // flooded: not wet
  CALCNODEVALUES2WETPL2D(m, phi, wet, qn, kDelete, kModeScalar);
  // Node 1 touches only the dry element 1: its value all the same.
  EXPECT_EQ(qn[1], 1.0);
  // Node 2 touches elements 1 and 2: only 2 is wet.
  EXPECT_EQ(qn[2], 2.0);
  // The centre: elements 2 and 3 are wet.
  EXPECT_NEAR(qn[5], 2.5, 1e-14);
}

TEST(PointValue, LinearNodeFieldAndSpecialValues) {
  for (const auto& layout : kLayouts) {
    const Mesh m = Generated(layout.layout, 6, 5, 0.2, 3);
    const int nn = m.nodes.nnodes;
    Array1<double> pn(nn);
    for (int i = 1; i <= nn; ++i) pn[i] = 2.0 + 0.5 * m.nodes.x[i] - 0.25 * m.nodes.y[i];
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(0, 1);
    for (int e = 1; e <= m.elements.nelements; ++e) {
      // A random point inside: a convex combination of the corners.
      const int nc = ElementNodeCount(m.elements, e);
      double w[4], sw = 0, x = 0, y = 0;
      for (int j = 0; j < nc; ++j) sw += (w[j] = u(rng) + 0.01);
      for (int j = 0; j < nc; ++j) {
        const int k = ElementNode(m.elements, e, j + 1);
        x += w[j] / sw * m.nodes.x[k];
        y += w[j] / sw * m.nodes.y[k];
      }
      ASSERT_NEAR(CalcPointValue2D(m, x, y, e, pn, kDelete, kModeScalar), 2.0 + 0.5 * x - 0.25 * y, 1e-12)
          << layout.name << " element " << e;
    }
    Array1<double> dn = pn;
    dn[ElementNode(m.elements, 1, 2)] = kDelete;
    EXPECT_EQ(CalcPointValue2D(m, m.elements.xc[1], m.elements.yc[1], 1, dn, kDelete, kModeScalar), kDelete);
  }
  // Directions in one triangle: 350, 10, 10 at the corners.
  const Mesh m = Generated(CellLayout::kRightTriangles, 1, 1, 0.0, 1, {}, 1.0, 1.0);
  Array1<double> dir(m.nodes.nnodes, 10.0);
  dir[ElementNode(m.elements, 1, 1)] = 350.0;
  const double v = CalcPointValue2D(m, m.elements.xc[1], m.elements.yc[1], 1, dir, kDelete, kModeDirection);
  EXPECT_NEAR(v, 10.0 - 20.0 / 3.0, 1e-12);
}

using test::Generated;
using test::kLayouts;

// Every element holding the point, ascending: the brute-force search.
std::vector<int> Holding(const Mesh& m, const SearchTree2D& tree, double x, double y) {
  std::vector<int> r;
  for (int e = 1; e <= m.elements.nelements; ++e)
    if (PointInElement2D(m, tree, e, x, y)) r.push_back(e);
  return r;
}

// Random points in [x0, x1] x [y0, y1]: the tree finds an element that holds
// the point, the only one where one alone does, and none outside; gives the
// number of points outside.
int ExpectAgreement(const Mesh& m, const SearchTree2D& tree, int npoints, double x0, double x1, double y0, double y1,
                    unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> ux(x0, x1), uy(y0, y1);
  int outside = 0;
  for (int p = 0; p < npoints; ++p) {
    const double x = ux(rng), y = uy(rng);
    const std::vector<int> holding = Holding(m, tree, x, y);
    const int found = FindElementID2DSearchTree(x, y, m, tree);
    if (holding.empty()) {
      EXPECT_EQ(found, 0) << x << " " << y;
      ++outside;
    } else if (holding.size() == 1) {
      EXPECT_EQ(found, holding[0]) << x << " " << y;
    } else {
      EXPECT_TRUE(std::find(holding.begin(), holding.end(), found) != holding.end()) << x << " " << y;
    }
    if (::testing::Test::HasFailure()) break;
  }
  return outside;
}

// Random points, some in the holes and the margin; then points on shared
// edges and on nodes, which belong to several elements: the first of them in
// the leaf's list is returned.
TEST(SearchTree, EveryLayoutWithHoles) {
  for (const auto& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const Mesh m = Generated(layout.layout, 40, 30, 0.2, 19, {{20, 45, 30, 50}, {70, 90, 0, 20}});
    SearchTree2D tree;
    BuildSearchTree2D(m, tree);
    for (const SearchTree2D::Cell& c : tree.cells) ASSERT_LE(c.count, kSearchTreeCapacity);
    EXPECT_GT(ExpectAgreement(m, tree, 3000, -2, 102, -2, 82, 17), 150);

    auto first_in_leaf = [&](double x, double y, const std::vector<int>& holding) {
      for (int e : SearchTreeLeaf(tree, x, y))
        if (std::find(holding.begin(), holding.end(), e) != holding.end()) return e;
      return 0;
    };
    int shared = 0;
    for (int f = 1; f <= m.faces.nfaces; f += 5) {
      if (m.faces.element2[f] == 0) continue;
      const double x = m.faces.xf[f], y = m.faces.yf[f];
      const std::vector<int> holding = Holding(m, tree, x, y);
      ASSERT_TRUE(std::find(holding.begin(), holding.end(), m.faces.element1[f]) != holding.end());
      ASSERT_TRUE(std::find(holding.begin(), holding.end(), m.faces.element2[f]) != holding.end());
      ASSERT_EQ(FindElementID2DSearchTree(x, y, m, tree), first_in_leaf(x, y, holding)) << "face " << f;
      ++shared;
    }
    for (int i = 1; i <= m.nodes.nnodes; i += 7) {
      const double x = m.nodes.x[i], y = m.nodes.y[i];
      const std::vector<int> holding = Holding(m, tree, x, y);
      ASSERT_EQ(static_cast<int>(holding.size()), NodeElementCount(m.nodes, i));
      ASSERT_EQ(FindElementID2DSearchTree(x, y, m, tree), first_in_leaf(x, y, holding)) << "node " << i;
    }
    EXPECT_GT(shared, 400);
  }
}

// A point on a shared edge or node goes to the element first in the mesh
// file, however the elements are numbered: the same places on a mesh
// numbered backwards (as every process of a run numbers its own part first).
TEST(SearchTree, SharedPointsGoToTheElementFirstInTheFile) {
  const Mesh m = Generated(CellLayout::kRandomTriangles, 30, 20, 0.2, 5, {});
  Mesh r = m;
  r.faces = FaceTable{};
  r.elements.face_start = Array1<int>();
  r.elements.face_list = Array1<int>();
  std::vector<int> backwards(static_cast<std::size_t>(m.elements.nelements));
  for (int e = 1; e <= m.elements.nelements; ++e) backwards[static_cast<std::size_t>(e - 1)] = m.elements.nelements + 1 - e;
  ReorderMesh(r, backwards);
  SearchTree2D tree, rtree;
  BuildSearchTree2D(m, tree);
  BuildSearchTree2D(r, rtree);
  auto check = [&](double x, double y) {
    const std::vector<int> holding = Holding(m, tree, x, y);
    ASSERT_GE(holding.size(), 2u);
    EXPECT_EQ(FindFirstElement2D(x, y, m, tree), holding.front());
    EXPECT_EQ(FileIndex(r.elements.file_index, FindFirstElement2D(x, y, r, rtree)), holding.front());
  };
  for (int f = 1; f <= m.faces.nfaces; f += 3)
    if (m.faces.element2[f] != 0) check(m.faces.xf[f], m.faces.yf[f]);
  for (int n = 1; n <= m.nodes.nnodes; n += 5)
    if (NodeElementCount(m.nodes, n) >= 2) check(m.nodes.x[n], m.nodes.y[n]);
  EXPECT_EQ(FindFirstElement2D(-5.0, -5.0, m, tree), 0);
}

// A large element next to many small ones: deep quadrants lie wholly inside
// the large element, with none of its edges meeting them; it must be listed
// there all the same.
TEST(SearchTree, BoxInsideALargeElement) {
  const Mesh fine = Generated(CellLayout::kRightTriangles, 10, 10, 0.0, 1, {}, 1.0, 1.0);
  Mesh m;
  const int nn = fine.nodes.nnodes, ne = fine.elements.nelements;
  AllocateNodes(m.nodes, nn + 3);
  for (int i = 1; i <= nn; ++i) AddNode(m.nodes, i, fine.nodes.x[i], fine.nodes.y[i], 0, 0);
  AddNode(m.nodes, nn + 1, 1.0, 0.0, 0, 0);
  AddNode(m.nodes, nn + 2, 64.0, 0.0, 0, 0);
  AddNode(m.nodes, nn + 3, 0.0, 64.0, 0, 0);
  AllocateElementsBasic(m.elements, ne + 1, 3 * ne + 3);
  for (int e = 1; e <= ne; ++e) {
    int nodes[3];
    for (int j = 0; j < 3; ++j) nodes[j] = ElementNode(fine.elements, e, j + 1);
    AddElement(m.elements, e, 21, 3, nodes);
  }
  const int big[3] = {nn + 1, nn + 2, nn + 3};
  AddElement(m.elements, ne + 1, 21, 3, big);
  SetupShapeData(m);
  SearchTree2D tree;
  BuildSearchTree2D(m, tree);
  EXPECT_EQ(FindElementID2DSearchTree(3.0, 3.0, m, tree), ne + 1);
  EXPECT_EQ(FindElementID2DSearchTree(1.5, 1.5, m, tree), ne + 1);
  EXPECT_EQ(FindElementID2DSearchTree(40.0, 40.0, m, tree), 0);  // beyond the hypotenuse
  EXPECT_EQ(FindElementID2DSearchTree(-1.0, 3.0, m, tree), 0);   // outside the root box
  ExpectAgreement(m, tree, 20000, 0, 4, 0, 4, 2);
}

// Elements around a node of high valence meet every quadrant of any box
// around the node, so no split separates them: the leaf keeps them all. A fan
// of n triangles around the centre of the bounding box (the first split
// point), and 25 copies of one triangle (all in every quadrant).
TEST(SearchTree, ElementsThatNoSplitSeparatesShareOneLeaf) {
  for (const int n : {21, 24, 64}) {
    SCOPED_TRACE(n);
    Mesh m;
    AllocateNodes(m.nodes, n + 1);
    AddNode(m.nodes, 1, 0, 0, 0, 0);
    for (int k = 0; k < n; ++k) {
      const double a = 2 * M_PI * k / n;
      AddNode(m.nodes, k + 2, std::cos(a), std::sin(a), 0, 1);
    }
    AllocateElementsBasic(m.elements, n, 3 * n);
    for (int k = 0; k < n; ++k) {
      const int tri[3] = {1, k + 2, (k + 1) % n + 2};
      AddElement(m.elements, k + 1, 21, 3, tri);
    }
    SetupMeshGeometry(m);
    SearchTree2D tree;
    BuildSearchTree2D(m, tree);
    int largest = 0;
    for (const SearchTree2D::Cell& c : tree.cells) largest = std::max(largest, c.count);
    EXPECT_EQ(largest, n);
    for (int e = 1; e <= n; ++e) ASSERT_EQ(FindElementID2DSearchTree(m.elements.xc[e], m.elements.yc[e], m, tree), e);
    ExpectAgreement(m, tree, 5000, -1.05, 1.05, -1.05, 1.05, n);
  }

  Mesh m;
  AllocateNodes(m.nodes, 3);
  AddNode(m.nodes, 1, 0, 0, 0, 0);
  AddNode(m.nodes, 2, 1, 0, 0, 0);
  AddNode(m.nodes, 3, 0, 1, 0, 0);
  AllocateElementsBasic(m.elements, 25, 75);
  const int tri[3] = {1, 2, 3};
  for (int e = 1; e <= 25; ++e) AddElement(m.elements, e, 21, 3, tri);
  SetupShapeData(m);
  SearchTree2D tree;
  BuildSearchTree2D(m, tree);
  EXPECT_EQ(FindElementID2DSearchTree(0.2, 0.2, m, tree), 1);
  EXPECT_EQ(SearchTreeLeaf(tree, 0.2, 0.2).size(), 25u);
}

}  // namespace
}  // namespace vhd
