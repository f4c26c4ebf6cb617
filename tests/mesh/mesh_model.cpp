// Table capacities, the shape table of reference elements and the messages of
// the mesh layer. (The shape functions and Gauss rules of the table feed no
// computation: only the elements' dimension is read from it.)

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "mesh/generate.hpp"
#include "mesh/gradient.hpp"
#include "mesh/gradient_limiter.hpp"
#include "mesh/interpolation.hpp"
#include "mesh/mesh.hpp"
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

}  // namespace
}  // namespace vhd
