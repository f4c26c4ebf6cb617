// Particles on the mesh: the layers of TOTAL_CONCENTRATION, and element
// concentrations that hold the released amount on every kind of mesh (the
// exact value of one element: tests/output/pt_output_test.cpp).

#include "particles/pt_concentration.hpp"

#include <gtest/gtest.h>

#include "pt_support.hpp"

namespace vhd::test {
namespace {

// Levels -4 and -2: layers below -4, from -4 to -2, above -2.
TEST(PtLayers, LevelAndThicknessInTheColumn) {
  const std::vector<double> levels = {-4.0, -2.0};
  const struct {
    double z, bed, surface;
    int layer;
    double t1, t2, t3;  // thicknesses of the three layers
  } cases[] = {
      {-5.0, -5.0, 0.0, 1, 1.0, 2.0, 2.0},                                       // on the bed
      {-4.0, -5.0, 0.0, 1, 1.0, 2.0, 2.0},                                       // on a level: the layer below
      {-3.0, -5.0, 0.0, 2, 1.0, 2.0, 2.0},                                       // inside a layer
      {0.0, -5.0, 0.0, 3, 1.0, 2.0, 2.0},                                        // at the surface
      {1.0, -5.0, 0.0, 3, 1.0, 2.0, 2.0},    // above the surface: taken into the column
      {-6.0, -5.0, 0.0, 1, 1.0, 2.0, 2.0},   // below the bed
      {-3.0, -3.0, 0.0, 2, 0.0, 1.0, 2.0},   // on a bed above the first level
      {-2.0, -2.0, 0.0, 3, 0.0, 0.0, 2.0},   // on a bed on a level: the layer above
      {-2.5, -5.0, -2.5, 2, 1.0, 1.5, 0.0},  // at a surface below the last level
      {-7.0, -7.0, -7.0, 1, 0.0, 0.0, 0.0},  // no water
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "z " << c.z << ", column " << c.bed << " .. " << c.surface);
    EXPECT_EQ(LayerPT(levels, c.z, c.bed, c.surface), c.layer);
    EXPECT_DOUBLE_EQ(LayerThicknessPT(levels, 1, c.bed, c.surface), c.t1);
    EXPECT_DOUBLE_EQ(LayerThicknessPT(levels, 2, c.bed, c.surface), c.t2);
    EXPECT_DOUBLE_EQ(LayerThicknessPT(levels, 3, c.bed, c.surface), c.t3);
  }
  EXPECT_EQ(LayerPT({}, 3.0, -5.0, 0.0), 1);
  EXPECT_DOUBLE_EQ(LayerThicknessPT({}, 1, -5.0, 0.5), 5.5);
}

// 400 particles of 2.5 released over a basin on a bed that rises from 6 m
// to 0.1 m below the surface (and a dry strip beyond), spread by dispersion
// in a rotating current for 20 steps behind closed walls: on triangles,
// quadrilaterals and a mixed mesh the concentrations times the water volume
// of the elements add up to the 1000 released, so do the layers' (levels at
// -3 and -1 m), and the counts to 400.
TEST(PtConcentration, HoldsTheReleasedAmountOnEveryMesh) {
  for (const CellLayout layout : {CellLayout::kRightTriangles, CellLayout::kQuadrilaterals, CellLayout::kMixed}) {
    SCOPED_TRACE(static_cast<int>(layout));
    const Mesh mesh = MakeMesh(
        24, 12, 25.0, 25.0, [](double x, double) { return -6.0 + 5.9 * x / 540.0; }, layout);
    FlowCase flow;
    flow.u = [](double, double y) { return 0.002 * (y - 150.0); };
    flow.v = [](double x, double) { return -0.002 * (x - 250.0); };
    const HdState state = MakeState(mesh, flow);
    // Spread evenly over the water column.
    std::string source = GridSource(20.0, 20.0, 460.0, 260.0, 20, 20) + "type_value = 2.5\n";
    source.replace(source.find("vertical_type = 1"), 17, "vertical_type = 3");
    PtFixture f;
    f.Setup(
        PtModuleText("", ClassSection("DISPERSION.HORIZONTAL_DISPERSION", "type = 1\nconstant_value = 0.5\n") + source +
                             kPtPath + "TOTAL_CONCENTRATION]\nnumber_of_levels = 2\nz_level = [-3.0, -1.0]\n"),
        mesh, 30.0, 20);
    f.Run(state, 1, 20);
    const int ne = mesh.elements.nelements;
    Array1<double> area(ne), values(ne);
    for (int e = 1; e <= ne; ++e) area[e] = ElementAreaMetres(mesh, e);
    double amount = 0.0, count = 0.0, layered = 0.0;
    ElementValuesPT(f.pt, PtMeshQuantity::kConcentration, 1, area, state.eta, state.h, values);
    for (int e = 1; e <= ne; ++e) amount += values[e] * area[e] * state.h[e];
    ElementValuesPT(f.pt, PtMeshQuantity::kCount, 1, area, state.eta, state.h, values);
    for (int e = 1; e <= ne; ++e) count += values[e];
    int occupied_layers = 0;
    for (int j = 1; j <= 3; ++j) {
      ElementValuesPT(f.pt, PtMeshQuantity::kTotalConcentration, j, area, state.eta, state.h, values);
      double in_layer = 0.0;
      for (int e = 1; e <= ne; ++e)
        in_layer += values[e] * area[e] * LayerThicknessPT(f.pt.z_levels, j, state.eta[e] - state.h[e], state.eta[e]);
      occupied_layers += in_layer > 0.0 ? 1 : 0;
      layered += in_layer;
    }
    EXPECT_EQ(count, 400.0);
    EXPECT_NEAR(amount, 1000.0, 1e-9);
    EXPECT_NEAR(layered, 1000.0, 1e-9);
    EXPECT_EQ(occupied_layers, 3);
  }
}

}  // namespace
}  // namespace vhd::test
