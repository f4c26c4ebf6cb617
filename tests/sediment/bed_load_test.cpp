// The bed load of a pure current against values of the formulas worked out
// by hand, and the edge cases of the thresholds. (The element loop on
// several threads and processes: tests/e2e/run_sediment.sh.)
// The setup of the sand-transport module: the grain diameter from a mesh data file, and every message a user can
// provoke in its sections.
// The bed update with the flow: sand conserved in a closed basin over 1,000
// sub-steps of a sloshing flow over steep, partly dry terrain; a small hump
// travels at the celerity of linear theory; a lake at rest stays at rest over
// a changed bed (the same bits on 1 and 2 threads and processes:
// tests/e2e/run_sediment.sh).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../hydro/setup_support.hpp"
#include "../hydro/sw_case.hpp"
#include "hydro/bed_change.hpp"
#include "mesh_file.hpp"
#include "sediment/bed_load.hpp"
#include "sediment/st_module.hpp"

namespace vhd {
namespace {

constexpr double g = 9.81;

TEST(BedLoad, EveryFormulaAgainstValuesWorkedOutByHand) {
  // The four formulas with their definitions evaluated outside the program,
  // on a flat and on a sloping bed with helical flow (streamwise slope sl,
  // transverse slope st, helical deflection td); u = 0.6 U, v = -0.8 U and
  // a Manning-like drag f = 0.003 (h / 2)^(-1/3). Van Rijn on fine sand and
  // on gravel (D* about 3.8 and 50).
  struct Case {
    int formula;
    double U, h, d, sl, st, td, qx, qy;
  } cases[] = {
      {1, 1, 3, 0.0003, 0, 0, 0, 5.1207119824e-05, -6.8276159766e-05},
      {1, 1.5, 0.5, 0.0003, 0.02, -0.03, 0.05, 9.6979693157e-04, -1.0585786385e-03},
      {2, 1, 3, 0.00015, 0, 0, 0, 1.3441809870e-05, -1.7922413159e-05},
      {2, 3, 3, 0.002, -0.1, 0.08, -0.02, 1.9202154204e-03, -3.3664529317e-03},
      {3, 1, 3, 0.0003, 0, 0, 0, 2.1582731479e-05, -2.8776975305e-05},
      {3, 1.5, 0.5, 0.0008, 0.02, -0.03, 0.05, 1.5383292323e-04, -1.6021148487e-04},
      {4, 1.5, 3, 0.0003, 0, 0, 0, 4.6966595788e-05, -6.2622127717e-05},
      {4, 3, 0.5, 0.002, -0.1, 0.08, -0.02, 1.3681541414e-03, -2.2635121388e-03},
  };
  for (const Case& c : cases) {
    BedLoadSettings s;
    s.formula = c.formula;
    const double f = 0.003 * std::pow(c.h / 2.0, -1.0 / 3.0);
    double qx, qy;
    BedLoadElement(s, 1, 0.6 * c.U, -0.8 * c.U, f, c.h, c.d, c.sl, c.st, c.td, qx, qy);
    EXPECT_NEAR(qx, c.qx, 1e-6 * std::fabs(c.qx)) << "formula " << c.formula << " U " << c.U;
    EXPECT_NEAR(qy, c.qy, 1e-6 * std::fabs(c.qy)) << "formula " << c.formula << " U " << c.U;
    // A code outside 1 .. 4 moves nothing.
    s.formula = 5;
    BedLoadElement(s, 1, 0.6 * c.U, -0.8 * c.U, f, c.h, c.d, c.sl, c.st, c.td, qx, qy);
    EXPECT_EQ(std::hypot(qx, qy), 0.0);
  }
}

TEST(BedLoad, VanRijnBranchesTakeTheLowerFormulaAtTheirLimits) {
  struct Case {
    double dstar, want;
  };
  const Case cases[] = {
      {1.0, double(0.24f)},
      {4.0, double(0.24f) / 4.0},
      {std::nextafter(4.0, 5.0), double(0.14f) * std::pow(std::nextafter(4.0, 5.0), double(-0.64f))},
      {10.0, double(0.14f) * std::pow(10.0, double(-0.64f))},
      {std::nextafter(10.0, 11.0), double(0.04f) * std::pow(std::nextafter(10.0, 11.0), double(-0.1f))},
      {20.0, double(0.04f) * std::pow(20.0, double(-0.1f))},
      {std::nextafter(20.0, 21.0), double(0.013f) * std::pow(std::nextafter(20.0, 21.0), double(0.29f))},
      {150.0, double(0.013f) * std::pow(150.0, double(0.29f))},
      {std::nextafter(150.0, 151.0), 0.055},
  };
  for (const Case& c : cases) EXPECT_EQ(VanRijnCriticalShields(c.dstar), c.want) << c.dstar;
  // The grain diameter of D* = 1 for s = 2.65.
  EXPECT_NEAR(DimensionlessGrainSize(1.0 / std::cbrt(1.65 * g / 1e-12), 2.65), 1.0, 1e-14);
}

TEST(BedLoad, FloorSpeedDryElementAndSteepAdverseSlopeMoveNothing) {
  for (int formula = 1; formula <= 4; ++formula) {
    BedLoadSettings s;
    s.formula = formula;
    double qx = 1, qy = 1;
    // |U| = 0.01 m/s: |U|^2 = 1e-4 is not above the floor, whatever the
    // friction (for formulas 1 and 4 this friction would move grains).
    BedLoadElement(s, 1, 0.01, 0.0, 50.0, 1.0, 1e-4, 0, 0, 0.5, qx, qy);
    EXPECT_EQ(qx, 0.0);
    EXPECT_EQ(qy, 0.0);
    if (formula == 1 || formula == 4) {
      EXPECT_GT(BedLoadMagnitude(s, 0.01, 50.0, 1.0, 1e-4, 0.0), 0.0);
      BedLoadElement(s, 1, 0.0101, 0.0, 50.0, 1.0, 1e-4, 0, 0, 0.5, qx, qy);
      EXPECT_GT(std::hypot(qx, qy), 0.0) << formula;
    }
    // A dry element moves nothing; a flooded one (code 2) moves as a wet one.
    BedLoadElement(s, 0, 2.0, 0.0, 0.004, 1.0, 3e-4, 0, 0, 0.0, qx, qy);
    EXPECT_EQ(qx, 0.0);
    double wx, wy;
    BedLoadElement(s, 1, 2.0, 0.0, 0.004, 1.0, 3e-4, 0, 0, 0.0, wx, wy);
    BedLoadElement(s, 2, 2.0, 0.0, 0.004, 1.0, 3e-4, 0, 0, 0.0, qx, qy);
    EXPECT_GT(wx, 0.0);
    EXPECT_EQ(qx, wx);
    // A steep adverse slope (alpha_s sl = 1.25 >= 1) stops the streamwise
    // part; the bed rising to the left (st > 0) still drives the transverse
    // part to the right (-y).
    BedLoadElement(s, 1, 2.5, 0.0, 0.004, 2.0, 3e-4, 0.25, 0.05, 0.0, qx, qy);
    EXPECT_EQ(qx, 0.0) << formula;
    EXPECT_LT(qy, 0.0) << formula;
  }
}

TEST(BedLoad, EngelundFredsoeBelowSkinThresholdMovesNothing) {
  // Above theta_ce but with a skin Shields parameter of at most 0.05: deep
  // water over fine sand at a moderate speed.
  BedLoadSettings s;
  s.formula = 3;
  const double h = 10.0, d = 2e-4, f = 0.004, a = 1.65 * g * d;
  int checked = 0;
  for (double U = 0.2; U < 1.0; U += 0.01) {
    const double theta = f * U * U / a;
    if (theta <= 0.047) continue;
    if (EngelundFredsoeSkinShields(U, h, d, a, theta) > 0.05) break;
    double qx, qy;
    BedLoadElement(s, 1, U, 0.0, f, h, d, 0, 0, 0, qx, qy);
    EXPECT_EQ(qx, 0.0) << U;
    ++checked;
  }
  EXPECT_GT(checked, 3);
  // The skin Shields parameter is the fixed point of the logarithmic law over
  // the skin depth h theta'/theta (to the iteration's tolerance).
  const double U = 1.2, theta = f * U * U / a;
  const double skin = EngelundFredsoeSkinShields(U, h, d, a, theta);
  const double hs = h * skin / theta;
  const double us = U / (2.5 * std::log(hs / (2.5 * d)) + 6);
  EXPECT_NEAR(us * us / a, skin, 2e-3 * skin);
  EXPECT_LT(skin, theta);
}

TEST(BedLoad, HelicalFlowTurnsTransportLeft) {
  for (int formula = 1; formula <= 4; ++formula) {
    BedLoadSettings s;
    s.formula = formula;
    struct Dir {
      double u, v;
    };
    for (const Dir dir : {Dir{2.0, 0.0}, Dir{0.0, 2.0}, Dir{-1.2, 1.6}}) {
      double qx0, qy0, qx, qy;
      BedLoadElement(s, 1, dir.u, dir.v, 0.004, 2.0, 3e-4, 0, 0, 0.0, qx0, qy0);
      BedLoadElement(s, 1, dir.u, dir.v, 0.004, 2.0, 3e-4, 0, 0, 0.2, qx, qy);
      // The cross product of the flow and the transport is positive: left.
      EXPECT_GT(dir.u * qy - dir.v * qx, 0.0) << formula;
      EXPECT_NEAR(dir.u * qy0 - dir.v * qx0, 0.0, 1e-18);
      // The streamwise part is that without helical flow; the angle is atan 0.2.
      EXPECT_NEAR((qx * dir.u + qy * dir.v) / (qx0 * dir.u + qy0 * dir.v), 1.0, 1e-12);
      EXPECT_NEAR(std::atan2(dir.u * qy - dir.v * qx, qx * dir.u + qy * dir.v), std::atan(0.2), 1e-12);
    }
  }
}

TEST(BedLoad, GuardsGiveNoTransportWhereFormulasGiveNoNumber) {
  // Meyer-Peter and Mueller with theta above theta_ce = 0.5 but theta' =
  // 0.06 + 0.4 theta^2 below it; van Rijn and Engelund-Fredsoe in water
  // shallower than their logarithmic laws allow (h = d / 6); zero friction
  // with a transverse slope. Each gives exactly no transport; the first
  // case, with a gentler slope, moves.
  struct Case {
    int formula;
    double u, h, f, sl, st;
    bool moves;
  };
  const Case cases[] = {
      {4, 0.853, 2.0, 0.004, 0.5 / 0.047 - 1.0, 0.0, false},
      {4, 0.853, 2.0, 0.004, 0.0, 0.0, true},
      {2, 2.0, 5e-5, 0.05, 0.0, 0.0, false},
      {3, 2.0, 5e-5, 0.05, 0.0, 0.0, false},
      {1, 2.0, 1.0, 0.0, 0.0, 0.3, false},
  };
  for (const Case& c : cases) {
    BedLoadSettings s;
    s.formula = c.formula;
    s.streamwise_slope_factor = 0.0;
    double qx, qy;
    BedLoadElement(s, 1, c.u, 0.0, c.f, c.h, 3e-4, c.sl, c.st, 0.0, qx, qy);
    if (c.moves) {
      EXPECT_GT(qx, 0.0) << c.formula;
    } else {
      EXPECT_EQ(qx, 0.0) << c.formula;
      EXPECT_EQ(qy, 0.0) << c.formula;
    }
  }
}

using test::kHd;
using test::MakeMesh;

// The sand sections of a setup: SAND_TRANSPORT_MODULE and, for each pair,
// the sub-section and its keys.
std::string Sand(const std::string& section = "", const std::string& keys = "") {
  std::string text = kHd + "[VantorHD.SAND_TRANSPORT_MODULE]\n";
  if (!section.empty()) text += "[VantorHD.SAND_TRANSPORT_MODULE." + section + "]\n" + keys;
  return text;
}

// HD setup on the mesh, then the sand setup in its section.
void SetupSand(test::HdSetupFixture& f, const std::string& body, const Mesh& mesh, StModule& st) {
  f.Setup(body, mesh);
  AllocateStateHD(f.hd, mesh);
  SktOpenSection("SAND_TRANSPORT_MODULE");
  SetupST(st, f.hd, mesh);
  SktCloseSection();
}

// Grain diameters 1e-4 k + 1e-6 e in item k, but bad_value at bad_element of item 2.
void WriteGrainFile(const std::string& name, const Mesh& mesh, double bad_value, int bad_element) {
  test::WriteMeshFile(name, mesh, 2, 1, 3600.0, [=](int k, int, int e) {
    return e == bad_element && k == 2 ? bad_value : 1e-4 * k + 1e-6 * e;
  });
}

TEST(SandSetup, GrainDiameterFromAMeshDataFile) {
  test::HdSetupFixture f;
  const Mesh mesh = MakeMesh(4, 3, 10.0, 10.0, test::Flat(2.0), CellLayout::kRandomTriangles);
  WriteGrainFile(f.dir.file("grain.zrnu"), mesh, 0.0, 0);
  StModule st;
  SetupSand(f, Sand("SEDIMENT_DATA", "format = 2\nfile_name = \"grain.zrnu\"\nitem_number_for_grain_diameter = 2\n"),
            mesh, st);
  for (int e = 1; e <= mesh.elements.nelements; ++e) EXPECT_DOUBLE_EQ(st.grain[e], 2e-4 + 1e-6 * e);
}

TEST(SandSetup, EveryMessage) {
  const Mesh mesh = MakeMesh(4, 3, 10.0, 10.0, test::Flat(2.0), CellLayout::kRandomTriangles);
  const std::string data = "SAND_TRANSPORT_MODULE/SEDIMENT_DATA";
  const Mesh geographic = MakeMesh(4, 3, 0.01, 0.01, test::Flat(2.0), CellLayout::kMixed, "LONG/LAT", 10.0, 50.0);
  struct Case {
    std::string section, keys, message;
    bool geographic = false;
  };
  const Case cases[] = {
      {"SEDIMENT_DATA", "format = 1\n",
       "Format not supported for grain diameter: format = 1 in VantorHD/" + data + " (0 constant, 2 mesh data file)"},
      {"SEDIMENT_DATA", "grain_diameter = 0.0\n",
       "SetupSedimentDataST: grain_diameter = 0 in VantorHD/" + data + " must be greater than 0"},
      {"SEDIMENT_DATA", "format = 2\n", "SetupSedimentDataST: file_name missing in VantorHD/" + data},
      {"SEDIMENT_DATA", "format = 2\nfile_name = \"grain.zrnu\"\nitem_number_for_grain_diameter = 3\n",
       "grain.zrnu (it has 2 items)"},
      {"SEDIMENT_DATA", "format = 2\nfile_name = \"bad.zrnu\"\nitem_number_for_grain_diameter = 2\n",
       "bad.zrnu, item 2: the grain diameter of element 5 is -0.001; it must be greater than 0"},
      {"SEDIMENT_DATA", "relative_density = 1.0\n",
       "SetupSedimentDataST: relative_density = 1 in VantorHD/" + data + " must be greater than 1"},
      {"SEDIMENT_DATA", "porosity = 1.0\n",
       "SetupSedimentDataST: porosity = 1 in VantorHD/" + data + " must be at least 0 and less than 1"},
      {"SEDIMENT_DATA", "porosity = -0.1\n", "SetupSedimentDataST: porosity = -0.1 in VantorHD/" + data},
      {"BED_LOAD", "bed_load_factor = -1.0\n",
       "SetupBedLoadST: bed_load_factor = -1 in VantorHD/SAND_TRANSPORT_MODULE/BED_LOAD must not be negative"},
      {"BED_LOAD", "streamwise_bedslope_factor = -5.0\n", "SetupBedLoadST: streamwise_bedslope_factor = -5 in"},
      {"BED_LOAD", "transverse_bedslope_factor = -1.0\n", "SetupBedLoadST: transverse_bedslope_factor = -1 in"},
      {"BED_LOAD", "transverse_bedslope_exponent = -0.5\n",
       "SetupBedLoadST: transverse_bedslope_exponent = -0.5 in"},
      {"BED_LOAD", "critical_shields_parameter = 0.0\n",
       "SetupBedLoadST: critical_shields_parameter = 0 in VantorHD/SAND_TRANSPORT_MODULE/BED_LOAD must be greater "
       "than 0"},
      {"HELICAL_FLOW", "type = 2\n",
       "SetupHelicalFlowST: type = 2 in VantorHD/SAND_TRANSPORT_MODULE/HELICAL_FLOW is not supported (0 to 1)"},
      {"HELICAL_FLOW", "type = 1\ncoefficient = -7.0\n", "SetupHelicalFlowST: coefficient = -7 in"},
      {"MORPHOLOGY", "type = -1\n",
       "SetupMorphologyST: type = -1 in VantorHD/SAND_TRANSPORT_MODULE/MORPHOLOGY is not supported (0 to 1)"},
      {"MORPHOLOGY", "morphological_factor = -10.0\n", "SetupMorphologyST: morphological_factor = -10 in"},
      {"MORPHOLOGY", "start_time = -60.0\n",
       "SetupMorphologyST: start_time = -60 in VantorHD/SAND_TRANSPORT_MODULE/MORPHOLOGY must not be negative"},
      {"BED_LOAD", "bed_load_formula = 1.5\n", "bed_load_formula"},
      {"BED_LOAD", test::HdSection("BED_RESISTANCE", "type = 0\n"),
       "SetupST: the sand transport needs the bed resistance of the flow (u*^2 = cf |U|^2): type = 0 in "
       "VantorHD/HYDRODYNAMIC_MODULE/BED_RESISTANCE gives none"},
      {"", "",
       "SetupST: the sand transport module needs a mesh in projected coordinates; the mesh is geographic (LONG/LAT)",
       true},
  };
  test::ExpectStopsInOneChild(static_cast<int>(std::size(cases)), [&](int i) {
    const Case& c = cases[i];
    test::HdSetupFixture f;
    WriteGrainFile(f.dir.file("grain.zrnu"), mesh, 0.0, 0);
    WriteGrainFile(f.dir.file("bad.zrnu"), mesh, -0.001, 5);
    StModule st;
    return test::StopFailure([&] { SetupSand(f, Sand(c.section, c.keys), c.geographic ? geographic : mesh, st); },
                             f.log_path, c.message);
  });
}

TEST(SandSetup, FormulaOutsideTheFourWarns) {
  test::HdSetupFixture f;
  const Mesh mesh = MakeMesh(4, 3, 10.0, 10.0, test::Flat(2.0));
  StModule st;
  SetupSand(f, Sand("BED_LOAD", "bed_load_formula = 7\n"), mesh, st);
  EXPECT_NE(f.Log().find("Warning: bed_load_formula = 7 in VantorHD/SAND_TRANSPORT_MODULE/BED_LOAD selects none of "
                         "the formulas 1 to 4: there is no bed load"),
            std::string::npos)
      << f.Log();
}

using test::SwCase;

// A basin of 24 x 6 cells of 10 m: a bumpy bed 2 m deep that rises steeply
// out of the water at the east end; the surface tilted 0.4 m, so that the
// water sloshes over the bumps and floods and dries the slope.
double BasinBed(double x, double y) {
  const double bumps = 0.3 * std::sin(0.09 * x) * std::cos(0.2 * y);
  return x < 180.0 ? -2.0 + bumps : -2.0 + bumps + 0.06 * (x - 180.0);
}

void MakeBasinMesh(SwCase& c, CellLayout layout, int order) {
  test::MakeCase(c, test::RectSpec(0.0, 240.0, 0.0, 60.0, 24, 6, layout, 0.1, 1, BasinBed), 30.0);
  test::SetScheme(c.hd, 1, order);
}

void MakeBasin(SwCase& c, CellLayout layout) {
  MakeBasinMesh(c, layout, 2);
  test::SetFloodDry(c.hd, 0.005, 0.05, 0.1);
  c.hd.bed.type = kBedDragCoefficient;
  c.hd.bed.K.assign(c.hd.state.nelements, 0.004);
  test::StartCase(c, [](double x, double) { return 0.4 * std::cos(M_PI * x / 180.0); });
}

void MakeSand(StModule& st, const SwCase& c, int formula, double morphological_factor) {
  st.bed_load.formula = formula;
  st.grain_diameter = 2e-4;
  st.morphological_factor = morphological_factor;
  AllocateST(st, c.hd, c.mesh);
  SetupTimingST(st);
}

double BedVolume(const SwCase& c) {
  double v = 0.0;
  for (int e = 1; e <= c.hd.state.nelements_owned; ++e) v += -c.hd.state.d[e] * c.mesh.elements.area[e];
  return v;
}

// n sub-steps of the flow, each followed by the sand.
void RunSubSteps(SwCase& c, StModule& st, int n) {
  for (int k = 0; k < n && c.run_status >= 0; ++k) {
    const double dt = CALCTIMESTEPHD(c.hd, c.solver, c.mesh, c.t, c.t + 30.0);
    StepHD(c.hd, c.solver, c.mesh, c.t, dt, c.run_status);
    c.t += dt;
    StepST(st, c.hd, c.mesh, c.t, dt);
  }
}

TEST(Morphology, SandIsConservedInAClosedBasin) {
  for (const CellLayout layout : {CellLayout::kRandomTriangles, CellLayout::kQuadrilaterals, CellLayout::kMixed}) {
    for (int formula = 1; formula <= 4; ++formula) {
      SwCase c;
      MakeBasin(c, layout);
      StModule st;
      MakeSand(st, c, formula, 50.0);
      st.helical_flow = 1;
      AllocateST(st, c.hd, c.mesh);
      double scale = 0.0;
      for (int e = 1; e <= c.hd.state.nelements_owned; ++e)
        scale += std::fabs(c.hd.state.d[e]) * c.mesh.elements.area[e];
      const double v0 = BedVolume(c);
      // The water the moving bed displaces is booked, so the water volume
      // closes too (the flooding and drying defect booked apart).
      auto water = [&c] {
        double v = 0.0;
        for (int e = 1; e <= c.hd.state.nelements_owned; ++e) v += c.hd.state.h[e] * c.mesh.elements.area[e];
        return v;
      };
      PrepareBedChangeHD(c.hd);
      const double w0 = water(), defect0 = c.hd.flood_dry.mass_correction.Value();
      RunSubSteps(c, st, 1000);
      ASSERT_GE(c.run_status, 0);
      double displaced = 0.0;
      for (int e = 1; e <= c.hd.state.nelements_owned; ++e) displaced += c.hd.bed_volume_total[e];
      EXPECT_GT(std::fabs(displaced), 1e-6 * w0) << "formula " << formula;
      EXPECT_NEAR(water() - w0, displaced + c.hd.flood_dry.mass_correction.Value() - defect0, 1e-12 * w0)
          << "formula " << formula;
      double largest = 0.0;
      for (int e = 1; e <= st.nowned; ++e) largest = std::max(largest, std::fabs(st.bed_change[e]));
      EXPECT_GT(largest, 1e-3) << "formula " << formula << ": the bed hardly moved";
      EXPECT_LE(std::fabs(BedVolume(c) - v0), 1e-12 * scale) << "formula " << formula;
      EXPECT_LE(std::fabs(BedVolumeChangeST(st, RunControl{})), 1e-12 * scale);
      // The flow state stays consistent with the new bed.
      const HdState& s = c.hd.state;
      for (int e = 1; e <= s.nelements_owned; ++e) {
        ASSERT_GE(s.h[e], 0.0);
        if (s.wetdry[e] > 0) {
          ASSERT_NEAR(s.h[e], s.eta[e] + s.d[e], 1e-12);
        }
      }
    }
  }
}

// ---- a hump in a uniform current ----------------------------------------------

TEST(Morphology, HumpTravelsAtTheCelerityOfLinearTheory) {
  // A channel 400 m x 20 m of jittered triangles (2 m cells), open at both
  // ends, 2 m deep, discharge 2 m2/s; a sine-squared hump 0.02 m high and 40 m
  // long. The flow follows the bed quasi-steadily (rigid lid, constant
  // discharge: the bed update keeps the surface and the fluxes).
  SwCase c;
  RectangleMeshSpec spec = test::RectSpec(0.0, 400.0, 0.0, 20.0, 200, 10, CellLayout::kRandomTriangles, 0.1, 1, {});
  spec.code_west = 2;
  spec.code_east = 2;
  const double depth = 2.0, amplitude = 0.02, x_hump = 100.0, length = 40.0, discharge = 2.0, f = 0.003;
  spec.bed = [&](double x, double) {
    const double r = (x - x_hump) / length;
    return -depth + (std::fabs(r) < 0.5 ? amplitude * std::pow(std::cos(M_PI * r), 2) : 0.0);
  };
  test::MakeCase(c, spec, 30.0);
  HdState& s = c.hd.state;
  for (int e = 1; e <= s.nelements; ++e) {
    s.eta[e] = 0.0;
    s.h[e] = s.d[e];
    s.P[e] = discharge;
    s.Q[e] = 0.0;
    s.u[e] = discharge / s.h[e];
    s.v[e] = 0.0;
    s.cf[e] = f;
    s.wetdry[e] = kWet;
  }
  StModule st;
  st.bed_load.formula = kBedLoadMeyerPeterMueller;
  st.grain_diameter = 3e-4;
  st.porosity = 0.4;
  AllocateST(st, c.hd, c.mesh);
  SetupTimingST(st);

  // Linear theory: c = dq/dz_b / (1 - porosity), u = discharge / (eta - z_b).
  const double eps = 1e-4;
  const double dq = BedLoadMagnitude(st.bed_load, discharge / (depth - eps), f, depth - eps, 3e-4, 0.0) -
                    BedLoadMagnitude(st.bed_load, discharge / (depth + eps), f, depth + eps, 3e-4, 0.0);
  const double celerity = dq / (2 * eps) / (1 - st.porosity);

  auto centroid = [&] {
    double m = 0.0, mx = 0.0;
    for (int e = 1; e <= s.nelements_owned; ++e) {
      const double x = c.mesh.elements.xc[e];
      if (x < 40.0 || x > 360.0) continue;
      const double bump = (-s.d[e] + depth) * c.mesh.elements.area[e];
      m += bump;
      mx += bump * x;
    }
    return mx / m;
  };
  const double x0 = centroid();
  const double dt = 2000.0, travel = 40.0;
  const int steps = static_cast<int>(travel / celerity / dt);
  double t = 0.0;
  for (int k = 0; k < steps; ++k) {
    t += dt;
    StepST(st, c.hd, c.mesh, t, dt);
  }
  const double speed = (centroid() - x0) / t;
  EXPECT_NEAR(speed / celerity, 1.0, 0.05) << "celerity " << celerity << " m/s, hump " << speed << " m/s";
  EXPECT_GT(centroid() - x0, 0.8 * travel);
}

// ---- lake at rest -----------------------------------------------------------------

TEST(Morphology, LakeAtRestStaysAtRestOverAChangedBed) {
  struct Scheme {
    int order, face_average_d;
  };
  for (const CellLayout layout : {CellLayout::kRandomTriangles, CellLayout::kQuadrilaterals, CellLayout::kMixed}) {
    for (const Scheme scheme : {Scheme{1, 0}, Scheme{2, 1}, Scheme{2, 2}}) {
      SwCase c;
      MakeBasinMesh(c, layout, scheme.order);
      c.hd.solution.face_average_d = scheme.face_average_d;
      test::SetFloodDry(c.hd, 0.005, 0.05, 0.1);
      test::StartCase(c, [](double, double) { return 0.0; });
      // A bed change of up to 3 m, raising a band of wet elements out of the
      // water and deepening others, then the flow for 300 s.
      HdState& s = c.hd.state;
      Array1<double> dz;
      dz.assign(s.nelements, 0.0);
      for (int e = 1; e <= s.nelements_owned; ++e) {
        const double x = c.mesh.elements.xc[e], y = c.mesh.elements.yc[e];
        dz[e] = 0.5 * std::sin(0.05 * x + 0.3 * y) + (x > 150 && x < 170 ? 2.5 : 0.0);
        // A dry bed lowered below the lake would fill with water: dry
        // elements only rise.
        if (s.wetdry[e] == kDry) dz[e] = std::fabs(dz[e]);
      }
      const Array1<int> before = s.wetdry;
      ApplyBedChangeHD(c.hd, c.mesh, dz);
      int raised = 0;  // wet elements now above the water
      for (int e = 1; e <= s.nelements_owned; ++e) raised += before[e] == kWet && s.wetdry[e] == kDry ? 1 : 0;
      test::RunTo(c, 300.0);
      ASSERT_GE(c.run_status, 0);
      double speed = 0.0, level = 0.0;
      for (int e = 1; e <= s.nelements_owned; ++e) {
        speed = std::max(speed, std::hypot(s.u[e], s.v[e]));
        if (s.wetdry[e] == kWet) level = std::max(level, std::fabs(s.eta[e]));
      }
      EXPECT_LT(speed, 1e-12) << "order " << scheme.order << " face depth " << scheme.face_average_d;
      EXPECT_LT(level, 1e-12) << "order " << scheme.order << " face depth " << scheme.face_average_d;
      EXPECT_GT(raised, 3);
    }
  }
}

}  // namespace
}  // namespace vhd
