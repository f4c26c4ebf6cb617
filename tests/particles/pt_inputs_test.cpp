// Inputs of the particles besides the flow: the wind and the critical shear
// stress as maps (each particle takes its element's value), and the bed
// roughness taken from the flow's bed resistance.

#include "particles/pt_inputs.hpp"

#include <gtest/gtest.h>

#include "io/units.hpp"
#include "io/zrn.hpp"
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

}  // namespace
}  // namespace vhd::test
