// Table capacities, the shape table of reference elements and the messages of
// the mesh layer. (The shape functions and Gauss rules of the table feed no
// computation: only the elements' dimension is read from it.)
// Vertical levels, the layered 3D mesh and cross sections.
// Pseudo-Laplacian node values and point values (the 3D ones and the WET
// variant have no caller in the engine and no test here; the refusal of
// other element types: mesh_model.cpp).
// Element search tree against an independent brute-force search.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "io/setup.hpp"
#include "log/log.hpp"
#include "mesh/generate.hpp"
#include "mesh/gradient.hpp"
#include "mesh/gradient_limiter.hpp"
#include "mesh/interpolation.hpp"
#include "mesh/mesh.hpp"
#include "mesh/reorder.hpp"
#include "mesh/search_tree.hpp"
#include "mesh_support.hpp"

namespace vhd {
namespace {

// A mesh of one element per type code, all sharing nodes 1 .. 9.
Mesh MeshOfTypes(const std::vector<int>& types) {
  Mesh m;
  AllocateNodes(m.nodes, 9);
  for (int k = 1; k <= 9; ++k) AddNode(m.nodes, k, k, 0, 0, 0);
  AllocateElementsBasic(m.elements, static_cast<int>(types.size()), 9 * static_cast<int>(types.size()));
  const int nodes[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  static const int count[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 3, 4, 6, 7,
                              4, 5, 8, 9, 0, 0, 4, 6, 8, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1};
  int id = 0;
  for (int t : types) AddElement(m.elements, ++id, t, count[t], nodes);
  return m;
}

TEST(ShapeTable, DistinctShapesAreSharedAndLimited) {
  Mesh m = MeshOfTypes({21, 25, 21, 25, 21});
  SetupShapeData(m);
  ASSERT_EQ(m.shapes.size(), 2u);
  EXPECT_EQ(m.elements.shape[1], 1);
  EXPECT_EQ(m.elements.shape[2], 2);
  EXPECT_EQ(m.elements.shape[5], 1);
  EXPECT_EQ(GetMeshDimension(m), 2);

  Mesh m3 = MeshOfTypes({32, 33, 32});
  SetupShapeData(m3);
  EXPECT_EQ(m3.shapes.size(), 2u);
  EXPECT_EQ(GetMeshDimension(m3), 3);
}

// Three by two quadrilaterals on a flat bed at z.
RectangleMeshSpec Bed(double z) {
  RectangleMeshSpec spec = test::Rectangle(0, 30, 0, 20, 3, 2, CellLayout::kQuadrilaterals);
  spec.bed = [z](double, double) { return z; };
  return spec;
}

// The messages of the mesh tables, faces, generator, shape table, point
// values and gradients.
TEST(MeshMessages, FaultsStopTheRunWithTheirText) {
  const int tri[3] = {1, 2, 3};
  struct Case {
    std::function<void()> action;
    const char* message;
  };
  const Case cases[] = {
      {[] { ElementTable e; AllocateElementsBasic(e, 0, 3); }, "AllocateElementsBasic: nelements_max must be >= 0"},
      {[] { NodeTable n; AllocateNodes(n, 1); AddNode(n, 1, 0, 0, 0, 0); AddNode(n, 2, 0, 0, 0, 0); },
       "AddNode: nnodes_max is to small"},
      {[&] { ElementTable e; AllocateElementsBasic(e, 1, 6); AddElement(e, 1, 21, 3, tri); AddElement(e, 2, 21, 3, tri); },
       "AddElement: nelements_max is to small"},
      {[&] { ElementTable e; AllocateElementsBasic(e, 2, 5); AddElement(e, 1, 21, 3, tri); AddElement(e, 2, 21, 3, tri); },
       "AddElement: nindexes_max is to small"},
      {[] { Mesh m; int nf = 0, nb = 0; CalcFaces(m, nf, nb); }, "CalcFaces: Number of elements are <= 0"},
      {[] { Mesh m = test::TwoTriangles(); m.elements.node_list[2] = 9; int nf = 0, nb = 0; CalcFaces(m, nf, nb); },
       "Node 9 of element 1 is outside"},
      {[] { RectangleMeshSpec s; s.nx = 0; Mesh m; GenerateRectangleMesh(s, m); }, "GenerateRectangleMesh: nx must be >= 1"},
      {[] { Mesh f = MeshOfTypes({21, 22, 23, 24, 25}); SetupShapeData(f); }, "SetupShapeData:Too many shapes"},
      {[] { Mesh f = MeshOfTypes({21, 32}); SetupShapeData(f); GetMeshDimension(f); },
       "GetMeshDimension:Elements with different dimension detect"},  // wrapped at 57
      {[] { Mesh f = MeshOfTypes({21}); f.elements.type[1] = 29; SetupShapeData(f); }, "Type not supported for element 1"},
      {[] { Mesh l = MeshOfTypes({11}); CalcPointValue2D(l, 0.5, 0, 1, Array1<double>(9, 1.0), -1e-35, kModeScalar); },
       "CalcPointValue2D: Interpolation not possible for this typ"},  // wrapped at 57
      {[] { GradientStencil g; SetupGradient(test::Generated(CellLayout::kMixed, 6, 5, 0.1), 4, {}, {}, 2, 1, 4, g); },
       "SetupGradient: Gradient type not supported"},
      // A layered mesh of quadrilaterals has six faces per element: the 2D
      // limiter table refuses it naming the element and its face count.
      {[] { LimiterGeometry2D g; SetupLimiterGeometry2D(test::Layered(Bed(-5.0), 2, -10.0), g); },
       "SetupLimiterGeometry2D: element 1 has 6 faces"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_FATAL(c.action(), c.message);
  }
}

TEST(SigmaLevels, EquidistantForSigmaCOneAndRisingOtherwise) {
  for (double b : {0.0, 0.4, 1.0})
    for (double theta : {0.0, 0.5, 2.0, 8.0}) {
      VerticalMesh v;
      v.number_of_layers = 7;
      v.vertical_mesh_type = 3;
      v.sigma_c = 1.0;
      v.b = b;
      v.theta = theta;
      CalcVerticalLevels(v, -10.0);
      for (int k = 0; k <= 7; ++k) EXPECT_NEAR(v.sigma_levels[k], k / 7.0, 1e-14) << b << " " << theta;
    }
  // Otherwise the transformed levels rise from the bed (0) to the surface (1).
  for (double b : {0.0, 0.5, 1.0}) {
    EXPECT_NEAR(TransformedSigmaLevel(-1.0, 0.2, b, 3.0), 0.0, 1e-14);
    EXPECT_NEAR(TransformedSigmaLevel(0.0, 0.2, b, 3.0), 1.0, 1e-14);
    double last = -1;
    for (int k = 0; k <= 20; ++k) {
      const double level = TransformedSigmaLevel(-1.0 + k / 20.0, 0.2, b, 3.0);
      EXPECT_GT(level, last);
      last = level;
    }
  }
  // b = 0 refines towards the surface, b = 1 towards both ends.
  EXPECT_LT(1.0 - TransformedSigmaLevel(-0.1, 0.0, 0.0, 4.0), 0.1);
  EXPECT_LT(TransformedSigmaLevel(-0.9, 0.0, 1.0, 4.0), 0.1);
}

std::string LogOf(void (*action)(VerticalMesh&), VerticalMesh& v) {
  test::TempDir dir;
  const std::string log = dir.file("levels.log");
  OpenLogFile(log);
  action(v);
  CloseLogFile();
  return test::ReadTextFile(log);
}

TEST(SigmaLevels, LayerThicknessSumWarnings) {
  auto levels = [](VerticalMesh& v) { CalcVerticalLevels(v, -10.0); };
  VerticalMesh v;
  v.number_of_layers = 4;
  v.vertical_mesh_type = 2;
  v.layer_thickness = {0.1, 0.2, 0.3, 0.4005};
  EXPECT_EQ(LogOf(levels, v).find("Sum of layer thickness"), std::string::npos);
  EXPECT_NEAR(v.sigma_levels[1], 0.1 / 1.0005, 1e-15);
  EXPECT_EQ(v.sigma_levels[4], 1.0);
  v.layer_thickness = {0.1, 0.2, 0.3, 0.402};
  EXPECT_NE(LogOf(levels, v).find("Warning: Sum of layer thickness is larger than 1"), std::string::npos);
  v.layer_thickness = {0.1, 0.2, 0.3, 0.398};
  EXPECT_NE(LogOf(levels, v).find("Warning: Sum of layer thickness is lower than 1"), std::string::npos);
  v.layer_thickness = {0.5, 0.5};
  EXPECT_FATAL(CalcVerticalLevels(v, -10.0), "layer_thickness must hold number_of_la");  // wrapped at 57
}

RectangleMeshSpec Basin(CellLayout layout) {
  RectangleMeshSpec s = test::Rectangle(0, 1000, 0, 600, 20, 12, layout, 0.2);
  s.seed = 7;
  s.code_west = 2;
  s.bed = [](double x, double y) { return -2.0 - 0.018 * x - 0.002 * y; };
  return s;
}

// Water volume of the 2D mesh with the surface at datum: area times the mean
// node depth, which a stack of prisms or hexahedra must reproduce exactly.
double Volume2D(const Mesh& m) {
  double v = 0;
  for (int e = 1; e <= m.elements.nelements; ++e) {
    const int n = ElementNodeCount(m.elements, e);
    double d = 0;
    for (int j = 1; j <= n; ++j) d -= m.nodes.z[ElementNode(m.elements, e, j)];
    v += m.elements.area[e] * d / n;
  }
  return v;
}

double Volume3D(const Mesh& m) {
  double v = 0;
  for (int e = 1; e <= m.elements.nelements; ++e) {
    EXPECT_GE(m.elements.area[e], 0.0) << "element " << e;
    v += m.elements.area[e];
  }
  return v;
}

TEST(LayeredMesh, SigmaColumnsKeepVolumeAndCloseInteriorElements) {
  for (CellLayout layout : {CellLayout::kRandomTriangles, CellLayout::kQuadrilaterals}) {
    const Mesh m2 = test::Built(Basin(layout));
    Mesh m3;
    VerticalMesh v;
    v.number_of_layers = 5;
    v.vertical_mesh_type = 3;
    v.sigma_c = 0.3;
    v.b = 0.5;
    v.theta = 3;
    CalcVerticalLevels(v, -30);
    BuildLayeredMesh(m2, v, m3);
    const int ne2 = m2.elements.nelements, nf2 = m2.faces.nfaces;
    ASSERT_EQ(m3.elements.nelements, 5 * ne2);
    ASSERT_EQ(m3.faces.nfaces, 5 * nf2 + 4 * ne2);
    EXPECT_EQ(m3.nfaces_vertical, 5 * nf2);
    EXPECT_EQ(m3.nodes.nnodes, 6 * m2.nodes.nnodes);
    EXPECT_EQ(GetMeshDimension(m3), 3);
    EXPECT_NEAR(Volume3D(m3), Volume2D(m2), 1e-12 * Volume2D(m2));

    // Interior layers: every face present, outward normals weighted by area sum to zero.
    std::vector<double> s[3];
    for (auto& a : s) a.assign(m3.elements.nelements + 1, 0.0);
    const FaceTable& f = m3.faces;
    for (int k = 1; k <= f.nfaces; ++k) {
      const double w[3] = {f.nx[k] * f.length[k], f.ny[k] * f.length[k], f.nz[k] * f.length[k]};
      for (int d = 0; d < 3; ++d) {
        s[d][f.element1[k]] += w[d];
        if (f.element2[k] > 0) s[d][f.element2[k]] -= w[d];
      }
      if (k <= m3.nfaces_vertical) EXPECT_EQ(f.nz[k], 0.0);
      else EXPECT_GT(f.nz[k], 0.9);
      if (f.element2[k] > 0) {
        const int a = f.element1[k], b = f.element2[k];
        const double dot = (m3.elements.xc[b] - m3.elements.xc[a]) * f.nx[k] +
                           (m3.elements.yc[b] - m3.elements.yc[a]) * f.ny[k] +
                           (m3.elements.zc[b] - m3.elements.zc[a]) * f.nz[k];
        EXPECT_GT(dot, 0) << "face " << k;
      }
    }
    for (int e = 1; e <= m3.elements.nelements; ++e) {
      const int layer = m3.element_layer[e];
      if (layer == 1 || layer == 5) continue;
      const double scale = m3.elements.area[e];
      for (int d = 0; d < 3; ++d) EXPECT_NEAR(s[d][e], 0.0, 1e-10 * scale) << "element " << e;
    }
    // Boundary codes carry over to the side faces.
    for (int k = 1; k <= m3.nfaces_vertical; ++k)
      EXPECT_EQ(f.code[k], m2.faces.code[m3.face_column[k]]);
  }
}

TEST(LayeredMesh, CombinedSigmaZColumnsFollowTheBed) {
  const Mesh m2 = test::Built(Basin(CellLayout::kMixed));
  Mesh m3;
  VerticalMesh v;
  v.vertical_mesh_type_overall = 2;
  v.number_of_layers = 4;
  v.z_sigma = -3.0;
  v.number_of_layers_zlevel = 9;
  v.constant_layer_thickness_zlevel = 2.0;
  v.minimum_layer_thickness_zlevel = 0.2;
  CalcVerticalLevels(v, -23.0);
  ASSERT_EQ(v.z_levels.size(), 10u);
  EXPECT_DOUBLE_EQ(v.z_levels[0], -21.0);
  BuildLayeredMesh(m2, v, m3);
  EXPECT_EQ(m3.nlayers, 13);
  EXPECT_EQ(m3.vertical_type, 2);
  EXPECT_NEAR(Volume3D(m3), Volume2D(m2), 1e-12 * Volume2D(m2));

  // A column holds the sigma layers plus the z layers its deepest node cuts.
  for (int e = 1; e <= m2.elements.nelements; ++e) {
    double deepest = 0;
    for (int j = 1; j <= ElementNodeCount(m2.elements, e); ++j)
      deepest = std::min(deepest, m2.nodes.z[ElementNode(m2.elements, e, j)]);
    const int layers = m3.column_element_start[e + 1] - m3.column_element_start[e];
    if (deepest >= -3.0) {
      EXPECT_EQ(layers, 4) << "element " << e;
    } else {
      const int cut = static_cast<int>(std::ceil((-3.0 - std::max(deepest, -21.0)) / 2.0 - 1e-12));
      EXPECT_GE(layers, 4 + cut - 1) << "element " << e;
      EXPECT_LE(layers, 4 + cut) << "element " << e;
    }
  }
  // Side faces against a shallower column are land.
  int steps = 0;
  for (int k = 1; k <= m3.nfaces_vertical; ++k)
    if (m3.faces.element2[k] == 0 && m2.faces.element2[m3.face_column[k]] != 0) {
      ++steps;
      EXPECT_EQ(m3.faces.code[k], 1);
    }
  EXPECT_GT(steps, 0);
}

TEST(Sections, BoundarySectionWalksTheBoundary) {
  const Mesh m = test::Built(Basin(CellLayout::kRandomTriangles));
  MeshSection s;
  SetupMeshSection(m, 2, s);
  ASSERT_EQ(s.faces.size(), 12);
  for (int k = 2; k <= s.faces.size(); ++k)
    EXPECT_EQ(FaceNode(m.faces, s.faces[k - 1], 2), FaceNode(m.faces, s.faces[k], 1));
  // The domain lies to the left: the west boundary is walked from north to south.
  EXPECT_GT(m.faces.yf[s.faces[1]], m.faces.yf[s.faces[12]]);
  EXPECT_FATAL(SetupMeshSection(m, 0, s), "SetupMeshSection: No boundary specified");
}

// The faces of a section separate the elements on its two sides, so a uniform
// flow (1, 0) carries exactly the height of the domain across a line from the
// south to the north boundary.
TEST(Sections, PolylineSectionCarriesTheWholeFlow) {
  const Mesh m2 = test::Built(Basin(CellLayout::kMixed));
  const std::vector<std::vector<double>> xs = {{500, 500}, {400, 730, 380}, {300, 620, 450, 520}};
  const std::vector<std::vector<double>> ys = {{-1, 601}, {-10, 300, 610}, {-5, 200, 420, 605}};
  for (std::size_t p = 0; p < xs.size(); ++p) {
    MeshSection s;
    SetupSection2D(m2, xs[p], ys[p], s);
    double flux = 0;
    for (int k = 1; k <= s.faces.size(); ++k) flux += s.sign[k] * m2.faces.nx[s.faces[k]] * m2.faces.length[s.faces[k]];
    EXPECT_NEAR(flux, 600.0, 1e-9) << "polyline " << p;
  }
  MeshSection outside;
  EXPECT_FATAL(SetupSection2D(m2, {2000, 2100}, {0, 600}, outside),
               "SetupSection2D: Number of faces is zero in section");
}

TEST(LayeredMesh, FacesFromTheElementTablesAgree) {
  // Faces built from the prisms' own face tables: the layered faces plus the
  // bed and surface faces, which the layered mesh leaves out.
  Mesh m2;
  const Mesh m3 = test::Layered(Basin(CellLayout::kMixed), 3, -30, m2);
  Mesh generic = m3;
  int nfaces = 0, nboundary = 0;
  CalcFaces(generic, nfaces, nboundary);
  EXPECT_EQ(nfaces, m3.faces.nfaces + 2 * m2.elements.nelements);
  EXPECT_EQ(nboundary, m3.faces.nboundary_faces + 2 * m2.elements.nelements);
}

TEST(SigmaLevels, KeysReadFromTheDomainSection) {
  test::TempDir dir;
  test::OpenDomainSection(dir,
                          "vertical_mesh_type_overall = 2\n"
                          "number_of_layers = 3\n"
                          "vertical_mesh_type = 2\n"
                          "layer_thickness = [0.5, 0.3, 0.2]\n"
                          "number_of_layers_zlevel = 4\n");
  Mesh m2;
  GenerateRectangleMesh(Basin(CellLayout::kQuadrilaterals), m2);
  VerticalMesh v;
  SetupVerticalMesh(m2, -4.0, v);
  SktCloseSection();
  SktClose();
  EXPECT_DOUBLE_EQ(v.z_sigma, -2.0);  // half of minimum_depth
  ASSERT_EQ(v.sigma_levels.size(), 4u);
  EXPECT_NEAR(v.sigma_levels[1], 0.5, 1e-15);
  EXPECT_NEAR(v.sigma_levels[2], 0.8, 1e-15);
  // Four z layers of equal thickness from z_sigma down to the deepest bed.
  double deepest = 0;
  for (int k = 1; k <= m2.nodes.nnodes; ++k) deepest = std::min(deepest, m2.nodes.z[k]);
  ASSERT_EQ(v.z_levels.size(), 5u);
  EXPECT_NEAR(v.z_levels[0], deepest, 1e-12);
}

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
