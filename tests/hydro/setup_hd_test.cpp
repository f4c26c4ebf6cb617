// HD module setup: the presets that depend on other settings, legacy and
// stored codes, the setup errors with their texts; per-element settings from
// mesh data files: bed resistance read once (format 2) and varying in time
// (format 3), files that do not fit the run, and the initial conditions of
// types 2 and 3.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "hydro/hd_module.hpp"
#include "hydro/hd_setup_fields.hpp"
#include "io/units.hpp"
#include "io/zrn.hpp"
#include "mesh/reorder.hpp"
#include "mesh_file.hpp"
#include "setup_support.hpp"

namespace vhd {
namespace {

using test::HdSection;
using test::HdSetupFixture;
using test::kHd;
using test::MakeMesh;
using test::WriteMeshFile;

Mesh Small() { return MakeMesh(2, 2, 1.0, 1.0); }

// The presets that follow other settings: the order of the scheme decides
// whether the reconstruction keys are read, flooding and drying of type 1
// the CFL correction and the implicit drag, the overall step the smallest
// time step.
TEST(SetupHD, PresetsFollowOtherSettings) {
  {
    HdSetupFixture f;
    f.Setup(kHd + HdSection("SOLUTION_TECHNIQUE", "gradient_limiter = 3\n"), MakeMesh(4, 3, 10.0, 10.0, test::Flat(2.0)));
    const HdSolutionTechnique& st = f.hd.solution;
    EXPECT_EQ(st.gradient_limiter, 0);  // first order ignores it
    EXPECT_FALSE(st.preserve_dU || st.face_limit_dry);
    EXPECT_EQ(f.hd.flood_dry.drying_depth, 0.0);
    // Every element wet, d from the bed level; no metric factors on a
    // Cartesian mesh.
    for (int e = 1; e <= 12; ++e) EXPECT_DOUBLE_EQ(f.hd.state.d[e], 2.0);
    EXPECT_TRUE(f.hd.state.cos_lat.empty());
  }
  {
    HdSetupFixture f;
    f.Setup(kHd + HdSection("SOLUTION_TECHNIQUE",
                            "scheme_of_time_integration = 2\nscheme_of_space_discretization_horizontal = 2\n"
                            "gradient_limiter = 3\nface_average_d = 2\ntype_of_Riemann_solver = 3\n"
                            "type_of_entropy_fix = 0\n"),
            Small());
    const HdSolutionTechnique& st = f.hd.solution;
    EXPECT_EQ(st.gradient_limiter, 3);
    EXPECT_EQ(st.face_average_d, 2);
    EXPECT_TRUE(st.preserve_dU && st.face_limit_dry);
    EXPECT_EQ(st.type_of_entropy_fix, 1);  // read with the Roe solver only
  }
  // Second order in space takes two stages: by default, and with a warning
  // when one stage is written.
  for (const std::string one_stage : {"", "scheme_of_time_integration = 1\n"}) {
    HdSetupFixture f;
    f.Setup(kHd + HdSection("SOLUTION_TECHNIQUE", one_stage + "scheme_of_space_discretization_horizontal = 2\n"),
            Small());
    EXPECT_EQ(f.hd.solution.scheme_of_time_integration, 2) << one_stage;
    EXPECT_EQ(f.Log().find("scheme_of_time_integration = 1 (one stage) is unstable") != std::string::npos,
              !one_stage.empty());
  }
  // The type-4 flux takes the face depth at either order (it holds water at
  // rest over a sloping bed only so); face_average_d = 0 written with it is
  // warned.
  for (const std::string order : {"", "scheme_of_space_discretization_horizontal = 2\nface_average_d = 0\n"}) {
    HdSetupFixture f;
    f.Setup(kHd + HdSection("SOLUTION_TECHNIQUE", order + "type_of_Riemann_solver = 4\n"), Small());
    EXPECT_EQ(f.hd.solution.face_average_d, 1) << order;
    EXPECT_EQ(f.Log().find("face_average_d = 0 in") != std::string::npos, !order.empty());
  }
  for (int type : {1, 2}) {
    HdSetupFixture f;
    f.Setup(kHd + HdSection("FLOOD_AND_DRY", "type = " + std::to_string(type) + "\n"), Small());
    EXPECT_GT(f.hd.flood_dry.drying_depth, 0.0);
    EXPECT_EQ(f.hd.time_step.CFL_correction_HD, type == 1 ? 1 : 0) << type;
    EXPECT_EQ(f.hd.solution.bed_resistance_discretization, type == 1 ? 2 : 1) << type;
  }
  HdSetupFixture f;
  f.Setup(kHd, Small(), 0.5);
  EXPECT_DOUBLE_EQ(f.hd.time_step.dt_min_HD, 0.005);
  EXPECT_EQ(f.hd.time_step.dt_max_HD, 0.5);
}

TEST(SetupHD, LegacyFormulationStoredBedResistanceAndEddyCodes) {
  // Formulation 5 is refused later in 2D; the legacy hydrostatic code 4 is 1.
  EXPECT_EQ(MapFormulationHD(5, 3), 3);
  EXPECT_EQ(MapFormulationHD(5, 2), 5);
  {
    HdSetupFixture f;
    f.Setup(kHd + HdSection("EQUATION", "formulation = 4\n"), Small());
    EXPECT_EQ(f.hd.formulation, 1);
  }
  {
    HdSetupFixture f;
    f.Setup(kHd + HdSection("BED_RESISTANCE", "type = 5\n"), Small());
    EXPECT_EQ(f.hd.bed.type, kBedRoughness);
    // ks = 0.05 m gives M = 25.4 / 0.05^(1/6) = 41.85 before K = g / M^2.
    EXPECT_NEAR(std::sqrt(9.81 / f.hd.bed.K[1]), 41.85, 0.005);
  }
  {
    HdSetupFixture f;
    f.Setup(kHd + HdSection("BED_RESISTANCE", "type = 3\n") +
                HdSection("BED_RESISTANCE.CHEZY_NUMBER", "constant_value = 50.0\n"),
            Small());
    EXPECT_EQ(f.hd.bed.type, kBedChezy);
    EXPECT_DOUBLE_EQ(f.hd.bed.K[4], 9.81 / 2500.0);
  }
  {
    HdSetupFixture f;
    f.Setup(kHd + HdSection("EDDY_VISCOSITY.HORIZONTAL_EDDY_VISCOSITY", "type = 3\n"), Small());
    EXPECT_EQ(f.hd.eddy.horizontal.type, kEddySmagorinsky);
    EXPECT_DOUBLE_EQ(f.hd.eddy.horizontal.value.values[1], 0.28);
  }
}

// One setup error of each kind, with its text.
TEST(SetupHDDeath, SetupErrorsStopWithTheirMessages) {
  const std::string bed = HdSection("BED_RESISTANCE", "type = ");
  const std::string eddy = HdSection("EDDY_VISCOSITY.HORIZONTAL_EDDY_VISCOSITY", "type = ");
  const std::string solution = kHd + HdSection("SOLUTION_TECHNIQUE", "");
  struct Case {
    std::string body, message;
    int ndim = 2, mode = 2;
    bool gpu = false;
  } cases[] = {
      {kHd, "Fatal error: mode is illegal", 2, 1},
      {kHd, "3D hydrodynamics is not available", 3},
      {kHd + HdSection("EQUATION", "formulation = 2\n"), "SetupEquationHD: formulation = 2"},
      {kHd + bed + "8\n", "Fatal error: Type not supported for bed resistance"},
      {kHd + bed + "4\n" + HdSection("BED_RESISTANCE.MANNING_NUMBER", "format = 1\n"),
       "Format not supported for Manning number."},
      {kHd + bed + "6\n" + HdSection("BED_RESISTANCE.DIRECTIONAL_ROUGHNESS", "format = 3\n"),
       "Format not supported for directional roughness."},
      {kHd + HdSection("BED_RESISTANCE.MANNING_NUMBER", "constant_value = 0.0\n"),
       "SetupBedResistanceHD: Manning number"},
      {kHd + eddy + "2\n", "Fatal error: Type not supported for eddy viscosity"},
      {kHd + eddy + "3\n" +
           HdSection("EDDY_VISCOSITY.HORIZONTAL_EDDY_VISCOSITY.SMAGORINSKY_FORMULATION", "format = 1\n"),
       "Wrong format for Smagorinsky formulation."},
      {kHd + eddy + "5\n", "needs the 3D turbulence model"},
      {solution + "type_of_Riemann_solver = 5\n", "SetupSolutionMethodHD: type_of_Riemann_solver = 5"},
      {solution + "dt_min_HD = 0.0\n", "dt_min_HD"},
      {solution + "dt_max_HD = 0.001\n", "dt_max_HD"},
      {kHd + HdSection("FLOOD_AND_DRY", "type = 1\ndrying_depth = 0.2\n"), "SetupFloodDryHD: the depths"},
      {kHd + HdSection("INITIAL_CONDITIONS", "type = 4\n"), "Type not supported for initial conditions"},
      {solution + "type_of_Riemann_solver = 2\n", "This type of Riemann solver is not available using GPU", 2, 2,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    HdSetupFixture f;
    f.modules.hd = c.mode;
    if (c.gpu) f.run.gpu_devices = {0};
    f.ExpectSetupStops(c.body, Small(), c.message, c.ndim);
  }
}

// Sections of features this build does not have: switched on they stop the
// setup naming the feature and the section; switched off they are skipped,
// keys and all.
TEST(SetupHDDeath, FeaturesNotInTheBuildStopTheRunWhenSwitchedOn) {
  const std::string na = " is not available in this build (";
  struct Case {
    std::string section, keys, message;
  } cases[] = {
      {"PRECIPITATION_EVAPORATION", "type_of_evaporation = 2\n", "heat exchange" + na + "type_of_evaporation = 2"},
      {"RADIATION_STRESS", "type = 2\n", "Radiation stress from the wave module" + na + "type = 2"},
      {"INFILTRATION", "type = 1\n", "Infiltration" + na},
      {"TEMPERATURE_SALINITY_MODULE", "salinity_mode = 2\n", "Temperature and salinity" + na + "salinity_mode = 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    HdSetupFixture f;
    f.ExpectSetupStops(kHd + HdSection(c.section, c.keys), Small(), c.message);
  }
}

TEST(SetupHD, FeaturesSwitchedOffAreSkipped) {
  HdSetupFixture f;
  f.Setup(kHd + HdSection("WIND_FORCING", "type = 0\nconstant_speed = 10.0\n") +
              HdSection("CORIOLIS", "type = 0\n") + HdSection("SOURCES", "number_of_sources = 0\n") +
              HdSection("SOURCES.SOURCE_1", "type = 1\n") +
              HdSection("PRECIPITATION_EVAPORATION", "type_of_precipitation = 0\n"),
          Small());
  SktReportUnusedKeywords();
  const std::string log = f.Log();
  EXPECT_NE(log.find("Section: WIND_FORCING"), std::string::npos) << log;
  EXPECT_NE(log.find("number_of_sources : 0"), std::string::npos) << log;
  EXPECT_EQ(log.find("Warning"), std::string::npos) << log;
}

// ---- per-element settings from mesh data files ------------------------------------------

Mesh Basin() { return MakeMesh(6, 4, 10.0, 10.0, [](double x, double) { return -3.0 + 0.1 * x; }); }

std::string Manning(const std::string& keys) { return kHd + HdSection("BED_RESISTANCE.MANNING_NUMBER", keys); }

// Manning numbers per element from the item asked for, on a renumbered mesh
// each from its place in the file.
TEST(CoefficientFiles, RenumberedMeshTakesEachValueFromItsPlaceInTheFile) {
  test::HdSetupFixture f;
  // The file is written on the mesh in its file order (item 2: 20 + place).
  const Mesh in_file_order = Basin();
  WriteMeshFile(f.dir.file("manning.zrnu"), in_file_order, 2, 1, 3600.0,
                [](int item, int, int k) { return item == 2 ? 20.0 + k : -1.0; });
  Mesh mesh;
  GenerateRectangleMesh(test::RectSpec(6, 4, 10.0, 10.0, [](double x, double) { return -3.0 + 0.1 * x; },
                                       CellLayout::kQuadrilaterals),
                        mesh);
  ReorderMesh(mesh, ElementOrder(mesh, kReorderHilbert, 1, mesh.elements.nelements));
  SetupMeshGeometry(mesh);
  f.Setup(Manning("format = 2\nfile_name = \"manning.zrnu\"\nitem_number = 2\n"), mesh);
  int moved = 0;
  for (int e = 1; e <= f.hd.state.nelements; ++e) {
    const int k = mesh.elements.file_index[e];
    moved += k != e ? 1 : 0;
    EXPECT_EQ(mesh.elements.xc[e], in_file_order.elements.xc[k]);
    EXPECT_DOUBLE_EQ(f.hd.bed.K[e], 9.81 / ((20.0 + k) * (20.0 + k))) << e;
  }
  EXPECT_GT(moved, 0);
}

// A process holding two far-apart stretches of a large mesh reads only
// those stretches of an element file, each element its own value; a missing
// value there is named by its place in the file.
TEST(CoefficientFiles, APartOfALargeMeshReadsOnlyItsStretches) {
  test::HdSetupFixture f;
  const Mesh whole = MakeMesh(100, 50, 10.0, 10.0);
  const int ne = whole.elements.nelements;
  WriteMeshFile(f.dir.file("big.zrnu"), whole, 1, 1, 60.0, [&](int, int, int k) { return k == 2 ? kZrnDefaultDeleteValue : 10.0 * k; });
  std::vector<int> held;
  for (int e = ne; e > ne - 30; --e) held.push_back(e);
  for (int e = 3; e <= 30; ++e) held.push_back(e);
  std::vector<int> node_mark(static_cast<std::size_t>(whole.nodes.nnodes) + 1, 0);
  const Mesh part = ExtractElements(whole, held, node_mark);
  const ElementPlaces places = HeldElementPlaces(part.elements.file_index, ne);
  EXPECT_EQ(places.read_first, (std::vector<long>{2, ne - 30}));
  Array1<double> values;
  ReadElementFileHD(f.dir.file("big.zrnu"), 1, places, part.elements.nelements, values, "test");
  for (int e = 1; e <= values.size(); ++e) EXPECT_EQ(values[e], 10.0 * held[static_cast<std::size_t>(e - 1)]) << e;
  held.push_back(2);
  const Mesh with_hole = ExtractElements(whole, held, node_mark);
  EXPECT_FATAL(ReadElementFileHD(f.dir.file("big.zrnu"), 1, HeldElementPlaces(with_hole.elements.file_index, ne),
                                 with_hole.elements.nelements, values, "test"),
               "has no value for element 2");
}

TEST(CoefficientFiles, ManningNumbersVaryingInTime) {
  // Steps at 0, 1 h and 2 h with M = 20, 40 and 30 everywhere; the run lasts
  // 100 steps of 30 s.
  test::HdSetupFixture f;
  const Mesh mesh = Basin();
  const double M[] = {20.0, 40.0, 30.0};
  WriteMeshFile(f.dir.file("manning_t.zrnu"), mesh, 1, 3, 3600.0, [&](int, int step, int) { return M[step]; });
  f.Setup(Manning("format = 3\nfile_name = \"manning_t.zrnu\"\n"), mesh);
  HdModule& hd = f.hd;
  for (int e = 1; e <= hd.state.nelements; ++e) hd.state.h[e] = 1.0;
  EXPECT_DOUBLE_EQ(hd.bed.K[1], 9.81 / 400.0);
  // Half way between the first two steps: M = 30, then K = g / M^2.
  CALCRESISTANCEBED(hd, f.meshes[0], 1800.0);
  EXPECT_NEAR(hd.bed.K[5], 9.81 / 900.0, 1e-15);
  EXPECT_NEAR(hd.state.cf[5], 9.81 / 900.0, 1e-15);
  CALCRESISTANCEBED(hd, f.meshes[0], 5400.0);
  EXPECT_NEAR(hd.bed.K[5], 9.81 / (35.0 * 35.0), 1e-15);
}

TEST(CoefficientFilesDeath, ShortFileOrFileOfAnotherMeshIsRefused) {
  {
    // Two steps 0 and 1000 s, but the run lasts 3000 s.
    test::HdSetupFixture f;
    const Mesh mesh = Basin();
    WriteMeshFile(f.dir.file("short.zrnu"), mesh, 1, 2, 1000.0, [](int, int, int) { return 30.0; });
    f.ExpectSetupStops(Manning("format = 3\nfile_name = \"short.zrnu\"\n"), mesh,
                       "The data does not cover the entire simulation");
  }
  test::HdSetupFixture f;
  WriteMeshFile(f.dir.file("other.zrnu"), MakeMesh(3, 3, 10.0, 10.0), 1, 1, 60.0, [](int, int, int) { return 0.01; });
  f.ExpectSetupStops(kHd + HdSection("EDDY_VISCOSITY.HORIZONTAL_EDDY_VISCOSITY.CONSTANT_EDDY_FORMULATION",
                                     "format = 2\nfile_name = \"other.zrnu\"\n"),
                     Basin(), "Fatal error: SetupEddy: file ");
  const std::string log = f.Log();
  const std::size_t at = log.find("Fatal error: SetupEddy: file ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(log.substr(at, log.find('\n', at) - at)
                .find("other.zrnu, item 1 does not hold one value per element of the mesh (9 values, 24 elements)"),
            std::string::npos)
      << log;
}

// ---- initial conditions from files ------------------------------------------------------

TEST(InitialConditionFiles, SurfaceElevationItem) {
  test::HdSetupFixture f;
  const Mesh mesh = Basin();  // bed from -3 m to -0.6 m
  // A sloping surface from +0.5 m down to -2 m: the shallow east end dries.
  WriteMeshFile(f.dir.file("ini.zrnu"), mesh, 1, 1, 60.0,
                [&](int, int, int e) { return 0.5 - 0.05 * mesh.elements.xc[e]; });
  f.Setup(kHd + HdSection("FLOOD_AND_DRY", "type = 1\n") +
              HdSection("INITIAL_CONDITIONS", "type = 2\nfile_name_2d = \"ini.zrnu\"\n"),
          mesh);
  InitialiseStateHD(f.hd, f.meshes[0]);
  const HdState& s = f.hd.state;
  int dry = 0;
  for (int e = 1; e <= s.nelements; ++e) {
    const double eta = 0.5 - 0.05 * mesh.elements.xc[e];
    EXPECT_DOUBLE_EQ(s.h[e], s.eta[e] + s.d[e]);
    EXPECT_DOUBLE_EQ(s.h[e], std::max(0.0, eta + s.d[e]));
    if (s.wetdry[e] == kDry) ++dry;
  }
  EXPECT_GT(dry, 0);
}

TEST(InitialConditionFiles, DepthStillWaterDepthAndVelocityItems) {
  test::HdSetupFixture f;
  const Mesh mesh = Basin();
  // Items: 1 total depth (negative in element 3), 2 u, 3 v, 4 still water depth.
  const double uv_d[] = {0.5, -0.25, 4.0};
  WriteMeshFile(f.dir.file("ini3.zrnu"), mesh, 4, 1, 60.0,
                [&](int k, int, int e) { return k > 1 ? uv_d[k - 2] : e == 3 ? -0.2 : 1.0 + 0.1 * e; });
  f.Setup(kHd + HdSection("INITIAL_CONDITIONS",
                          "type = 3\nfile_name_2d = \"ini3.zrnu\"\nstill_water_depth_item_no = 4\n"),
          mesh);
  InitialiseStateHD(f.hd, f.meshes[0]);
  const HdState& s = f.hd.state;
  EXPECT_EQ(s.h[3], 0.0);
  for (int e = 1; e <= s.nelements; ++e) {
    EXPECT_EQ(s.d[e], 4.0);
    EXPECT_DOUBLE_EQ(s.h[e], s.eta[e] + s.d[e]);
    if (e != 3) {
      EXPECT_DOUBLE_EQ(s.h[e], 1.0 + 0.1 * e);
      EXPECT_DOUBLE_EQ(s.P[e], 0.5 * s.h[e]);
      EXPECT_DOUBLE_EQ(s.v[e], -0.25);
    }
  }
  EXPECT_NE(f.Log().find("1 negative total water depth(s)"), std::string::npos);
}

}  // namespace
}  // namespace vhd
