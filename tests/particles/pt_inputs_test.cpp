// Inputs of the particles besides the flow: the wind and the critical shear
// stress as maps (each particle takes its element's value), and the bed
// roughness taken from the flow's bed resistance.
// Particles on the mesh: the layers of TOTAL_CONCENTRATION, and element
// concentrations that hold the released amount on every kind of mesh (the
// exact value of one element: tests/output/pt_output_test.cpp).

#include <gtest/gtest.h>

#include "io/units.hpp"
#include "io/zrn.hpp"
#include "particles/pt_concentration.hpp"
#include "particles/pt_inputs.hpp"
#include "pt_support.hpp"

namespace vhd::test {
namespace {

// A grid file of 21 x 11 points 10 m apart over the basin, two steps 600 s
// apart, with items f_k(x, y).
void WriteGrid(const std::string& file, const std::vector<std::function<double(double, double)>>& items) {
  ZrnFile f;
  ASSERT_EQ(zrnHeaderCreate(f, file, kZrnFileData, "map"), 0);
  ASSERT_EQ(zrnSetEqCalendarAxis(f, zrnDateTime(TimeAxis{}.start), 600.0), 0);
  for (int k = 1; k <= static_cast<int>(items.size()); ++k) {
    ASSERT_EQ(zrnSetItemInfo(f, k, "Item " + std::to_string(k), kUvqItemUndefined, kUvqUnitUndefined, kZrnDouble), 0);
    ASSERT_EQ(zrnSetItemAxisEqD2(f, k, 21, 11, 0.0, 0.0, 10.0, 10.0), 0);
  }
  ASSERT_EQ(zrnFileCreate(f), 0);
  for (int step = 0; step < 2; ++step)
    for (const auto& item : items) {
      std::vector<double> v;
      for (int j = 0; j < 11; ++j)
        for (int i = 0; i < 21; ++i) v.push_back(item(i * 10.0, j * 10.0));
      ASSERT_EQ(zrnWriteItemTimeStep(f, 0.0, v.data(), 231), 0);
    }
  ASSERT_EQ(zrnFileClose(f), 0);
}

// A map of x-wind 0.01 x m/s and of the critical shear stress 0.005 x N/m2
// (bilinear on the grid: exact at the element centres xc). With a surface
// drift of 3 % of the wind, no deflection and no current, each of 10
// surface particles along the basin moves 0.03 * 0.01 * xc * dt in step 1.
// Put on the bed under a bed shear stress of 0.5 N/m2, those in elements
// west of x = 100 m are lifted in step 2, the others stay (the class's own
// critical shear stress of 100 N/m2 is replaced).
TEST(PtInputs, MapsActOnEachParticleByItsElement) {
  for (const CellLayout layout : {CellLayout::kRightTriangles, CellLayout::kMixed}) {
    const Mesh mesh = MakeMesh(20, 10, 10.0, 10.0, Flat(5.0), layout);
    HdState state = MakeState(mesh, FlowCase{});
    for (int e = 1; e <= mesh.elements.nelements; ++e) state.tau_x[e] = 0.5;
    PtFixture f;
    const std::string map = f.dir.file("map.zrn2");
    WriteGrid(map, {[](double x, double) { return 0.01 * x; }, [](double, double) { return 0.0; },
                    [](double x, double) { return 0.005 * x; }});
    const std::string file = "file_name = \"" + map + "\"\n";
    f.Setup(PtModuleText(ClassSection("EROSION", "type = 1\ncritical_shear_stress = 100.0\n"),
                         GridSource(5.0, 43.0, 200.0, 20.0, 1, 10) + kPtPath + "DRIFT_PROFILE]\ntype = 2\n" + kPtPath +
                             "DRIFT_PROFILE.WIND_INDUCED_PROFILE]\nwind_drift_factor = 0.03\n" + kPtPath +
                             "DRIFT_PROFILE.SURFACE_WIND_ACCELERATION]\nwind_drift_angle_parameter = 0.0\n" + kPtPath +
                             "WIND_FORCING]\ntype = 1\nformat = 3\nitem_numbers = [1, 2]\n" + file + kPtPath +
                             "CRITICAL_SHEAR_PARAMETER]\nformat = 3\nitem_number = 3\n" + file),
            mesh, 10.0, 2);
    ASSERT_TRUE(f.pt.wind_map);
    f.Run(state, 1, 1);  // releases and moves in step 1
    ASSERT_EQ(f.pt.nparticles, 10);
    for (int i = 1; i <= 10; ++i) {
      Particle& p = f.pt.particles[i];
      const double start = 15.0 + 20.0 * (i - 1);  // the cell centres of the source's row
      const int e = FindElementPT(f.pt, start, 53.0);
      EXPECT_NEAR(p.x - start, 0.03 * 0.01 * mesh.elements.xc[e] * 10.0, 1e-12) << i;
      EXPECT_NEAR(p.y, 53.0, 1e-12) << i;
      p.state = kParticleSedimented;
    }
    f.Run(state, 2, 2);
    for (int i = 1; i <= 10; ++i) {
      const Particle& p = f.pt.particles[i];
      EXPECT_EQ(p.state, mesh.elements.xc[p.element] < 100.0 ? kParticleSuspended : kParticleSedimented) << i;
    }
  }
}

// The roughness of the logarithmic profile (drift kinds 1 and 3) without
// BED_ROUGHNESS: a constant roughness of the flow passes, the other kinds
// of resistance stop the setup; without the profile, or with BED_ROUGHNESS
// given, the flow's resistance is not looked at.
TEST(PtInputs, BedRoughnessFromTheFlow) {
  const Mesh mesh = MakeMesh(4, 4, 10.0, 10.0, Flat(5.0));
  const struct {
    int drift_type;
    bool given;
    int bed_type;
    int format;
    const char* message;  // empty: ks expected
    double ks;
  } cases[] = {
      {1, false, kBedRoughness, 0, "", 0.2},
      {3, false, kBedNone, 0, "", 0.05},
      {1, true, kBedManning, 0, "", 0.07},
      {2, false, kBedManning, 0, "", 0.05},
      {1, false, kBedManning, 0, "Manning no. in HD is not convertable", 0},
      {3, false, kBedChezy, 0, "Chezy coefficient in HD is not convertable", 0},
      {1, false, kBedDragCoefficient, 0,
       "Drag coefficient specified in HD can not be  converted to Nikuradse coefficient "
       "automatically",
       0},
      {1, false, kBedRoughness, 2, "the bed roughness of HD varies over the mesh", 0},
      {1, false, kBedWaveRoughness, 0, "the bed roughness of HD varies with the flow direction or the waves", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "drift " << c.drift_type << " bed " << c.bed_type);
    HdBedResistance bed;
    bed.type = c.bed_type;
    bed.coefficient.format = c.format;
    bed.coefficient.constant_value = 0.2;
    PtFixture f;
    f.Setup(PtModuleText("", kPtPath + "DRIFT_PROFILE]\ntype = " + std::to_string(c.drift_type) + "\n" +
                                 (c.given ? kPtPath + "BED_ROUGHNESS]\nconstant_value = 0.07\n" : "")),
            mesh, 10.0, 1);
    if (*c.message) {
      ExpectStop([&] { BedRoughnessFromHdPT(f.pt, bed); }, f.log_path, c.message);
    } else {
      BedRoughnessFromHdPT(f.pt, bed);
      EXPECT_EQ(f.pt.drift.bed_roughness, c.ks);
    }
  }
}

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
