// HD module setup: the presets that depend on other settings, legacy and
// stored codes, the setup errors with their texts; per-element settings from
// mesh data files: bed resistance read once (format 2) and varying in time
// (format 3), files that do not fit the run, and the initial conditions of
// types 2 and 3.
// Forcing setup and the per-element fields: wind friction law, wind
// components and soft start, Coriolis parameter, the equilibrium tide, and
// every setup message.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "bound_support.hpp"
#include "hydro/forcing.hpp"
#include "hydro/hd_module.hpp"
#include "hydro/hd_setup_fields.hpp"
#include "hydro/sw_fluxes.hpp"
#include "io/units.hpp"
#include "io/zrn.hpp"
#include "mesh/cartography.hpp"
#include "mesh/femdata.hpp"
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

using test::HdSection;
using test::HdSetupFixture;
using test::kHd;
using test::MakeMesh;

constexpr double kDeg = std::numbers::pi / 180.0;

Mesh Utm() { return MakeMesh(4, 3, 1000.0, 1000.0, test::Flat(10.0), CellLayout::kMixed, "UTM-32", 500000.0, 6000000.0); }

// Setup and the solver tables (where the mesh-dependent fields are made).
void SetupWithSolver(HdSetupFixture& f, const std::string& body, const Mesh& mesh, HdSolver& solver) {
  f.Setup(body, mesh);
  SetupSolverHD(f.hd, f.meshes[0], solver);
}

// A point series of hourly steps (one row of values per step) with the
// delete value -999.
void WriteSeries(const std::string& path, const TimeAxis& time, const test::ItemKinds& items,
                 const std::vector<std::vector<double>>& steps) {
  const double missing = -999.0;
  test::WriteItems(path, time, 3600.0, items, steps, {}, &missing);
}
const test::ItemKinds kSpeedDirection = {test::kAnyItem, test::kAnyItem};

TEST(ForcingSetup, FrictionLawAtItsEnds) {
  HdWindForcing w;
  struct Case {
    double speed, c;
  } cases[] = {{-1.0, 0.0016}, {0.0, 0.0016}, {12.0, 0.0021}, {24.0, 0.0026}, {40.0, 0.0026}};
  for (const Case& c : cases) EXPECT_NEAR(WindFrictionHD(w, c.speed), c.c, 1e-15) << c.speed;
  w.friction_type = 0;
  w.constant_friction = 0.003;
  EXPECT_EQ(WindFrictionHD(w, 50.0), 0.003);
}

// Format 1: speed and direction from a point series. The direction from 350
// to 10 degrees passes through north, so half way the wind blows from the
// north at the mean speed. A step without a speed or direction (the file's
// delete value, here -999) gives calm air while it brackets the time, not a
// wind of -999 m/s; the wind returns with the next complete pair of steps.
TEST(ForcingSetup, WindSeriesThroughNorthAndWithoutAValue) {
  HdSetupFixture f;
  WriteSeries(f.dir.file("wind.zrn0"), f.time, kSpeedDirection,
              {{10.0, 350.0}, {20.0, 10.0}, {12.0, 0.0}, {-999.0, 0.0}, {20.0, -999.0}, {12.0, 90.0}});
  HdSolver s;
  f.time.last_step = 600;
  SetupWithSolver(f, kHd + HdSection("WIND_FORCING", "type = 1\nformat = 1\nfile_name = \"wind.zrn0\"\n"),
                  MakeMesh(3, 3, 10.0, 10.0, test::Flat(2.0)), s);
  struct Case {
    double t, u, v;
  } cases[] = {{1800.0, 0.0, -15.0}, {7200.0, 0.0, -12.0}, {9000.0, 0.0, 0.0},
               {12600.0, 0.0, 0.0},  {16200.0, 0.0, 0.0},  {18000.0, -12.0, 0.0}};
  for (const Case& c : cases) {
    UpdateForcingHD(f.hd, s, f.meshes[0], c.t, 30.0);
    EXPECT_NEAR(f.hd.forcing.wind.u, c.u, 1e-12) << c.t;
    EXPECT_NEAR(f.hd.forcing.wind.v, c.v, 1e-12) << c.t;
    EXPECT_EQ(f.hd.boundary.forcing.wind_x[2] == 0.0 && f.hd.boundary.forcing.wind_y[2] == 0.0, c.u == 0 && c.v == 0)
        << c.t;
  }
}

// During the soft start the wind grows from 0 and the pressure moves from the
// neutral pressure to the map's; where a map holds no value (delete value or
// NaN) the air is calm at the neutral pressure, not at 0 next to the map.
TEST(ForcingSetup, SoftStartAndMapsWithoutValues) {
  for (double missing : {0.0, kZrnDefaultDeleteValue, std::nan("")}) {
    HdModule hd;
    HdWindForcing& w = hd.forcing.wind;
    w.type = 1;
    w.format = 3;
    w.type_of_soft_start = 1;
    w.soft_time_interval = missing == 0.0 ? 1000.0 : 0.0;
    InitDataSpec(w.data, 3, missing == 0.0 ? std::vector<double>{990.0, 3.0, 4.0} : std::vector{missing, 5.0, missing});
    w.data.type_of_soft_start = kSoftStartNone;
    Mesh mesh = MakeMesh(2, 2, 10.0, 10.0, test::Flat(2.0));
    hd.projection = 1;
    AllocateStateHD(hd, mesh);
    HdSolver s;
    hd.state.h.assign(hd.state.nelements, 2.0);
    SetupSolverHD(hd, mesh, s);
    for (double t : {0.0, 250.0, 1000.0, 2000.0}) {
      UpdateForcingHD(hd, s, mesh, t, 30.0);
      if (missing != 0.0) {
        EXPECT_EQ(w.pressure[2], 101300.0);
        EXPECT_EQ(hd.boundary.forcing.wind_x[2], 0.0);
        EXPECT_EQ(hd.boundary.forcing.wind_y[2], 0.0);
        continue;
      }
      const double sf = std::min(1.0, t / 1000.0);
      EXPECT_NEAR(w.pressure[1], 100.0 * (sf * 990.0 + (1.0 - sf) * 1013.0), 1e-9) << t;
      const double W = 5.0 * sf;
      EXPECT_NEAR(hd.boundary.forcing.wind_x[1], WindFrictionHD(w, W) / 800.0 * W * 3.0 * sf, 1e-15) << t;
    }
  }
}

TEST(ForcingSetup, CoriolisParameterFromTheLatitude) {
  const double two_omega = 2.0 * 7.292e-5;
  CTqCartography cart;
  TqCartCreate(cart, "UTM-32");
  double lon, lat;
  {
    // A section without type: type 2, f from each element's latitude.
    HdSetupFixture f;
    HdSolver s;
    SetupWithSolver(f, kHd + HdSection("CORIOLIS", ""), Utm(), s);
    const Mesh& m = f.meshes[0];
    for (int e = 1; e <= m.elements.nelements; ++e) {
      TqCartXy2Geo(cart, m.elements.xc[e], m.elements.yc[e], lon, lat);
      EXPECT_NEAR(f.hd.forcing.coriolis.f[e], two_omega * std::sin(lat * kDeg), 1e-17);
      EXPECT_EQ(f.hd.boundary.forcing.coriolis[e], f.hd.forcing.coriolis.f[e]);
    }
    EXPECT_TRUE(SourcesActive(s));
  }
  // Type 1: one f from the latitude of the centre of the mesh's bounding
  // box, from the latitude given, or the coefficient given.
  TqCartXy2Geo(cart, 502000.0, 6001500.0, lon, lat);
  const struct {
    const char* keys;
    double f;
  } cases[] = {{"type = 1\n", two_omega * std::sin(lat * kDeg)},
               {"type = 1\nlatitude = 30\n", 7.292e-5},
               {"type = 1\nlatitude = 30\ncoriolis_coefficient = 1e-3\n", 1e-3}};
  for (const auto& c : cases) {
    HdSetupFixture f;
    HdSolver s;
    SetupWithSolver(f, kHd + HdSection("CORIOLIS", c.keys), Utm(), s);
    EXPECT_NEAR(f.hd.forcing.coriolis.f[3], c.f, 1e-17) << c.keys;
  }
}

// The built-in tide at 54 N depends on the instant, not on the start of the
// run: 2021-06-15 12:00 and the 24 hours after it, reached from starts at
// 00:00, 06:30 and 12:00, give the same field to 1e-6 m; over the day it
// swings by more than 0.1 m and never exceeds the sum of the amplitudes
// (0.67 m). S2's argument is twice the mean solar hour angle, 180 degrees
// at 00:00 UT; the epoch of the arguments is 1899-12-31 12:00.
TEST(ForcingTide, BuiltinTideDependsOnTheInstantNotTheStart) {
  EXPECT_DOUBLE_EQ(DaysFromTideEpoch(1900, 1, 1, 0, 0, 0), 0.5);
  EXPECT_DOUBLE_EQ(DaysFromTideEpoch(2000, 1, 1, 12, 0, 0), 36525.0);
  for (const double ut : {0.0, 3.0, 6.5, 12.0, 18.25}) {
    const double days = DaysFromTideEpoch(2021, 6, 15, 0, 0, 0) + ut / 24.0;
    const double hour_angle = 180.0 + 15.0 * ut;
    EXPECT_NEAR(std::remainder(BuiltinArgument(1, days) - 2.0 * hour_angle * kDeg, 2.0 * std::numbers::pi), 0.0,
                1e-9)
        << ut;
  }
  const int starts[][2] = {{0, 0}, {6, 30}, {12, 0}};
  std::vector<std::vector<double>> fields;
  double lo = 1e300, hi = -1e300;
  for (const auto& start : starts) {
    HdSetupFixture f;
    HdSolver s;
    f.time.start = {2021, 6, 15, start[0], start[1], 0};
    SetupWithSolver(f, kHd + HdSection("TIDAL_POTENTIAL", "type = 3\n"), Utm(), s);
    const double to_noon = 43200.0 - 3600.0 * start[0] - 60.0 * start[1];
    std::vector<double>& field = fields.emplace_back();
    for (double t = to_noon; t <= to_noon + 86400.0; t += 1800.0) {
      UPDATETIDE(f.hd, t);
      for (int e = 1; e <= f.hd.state.nelements_owned; ++e) {
        field.push_back(f.hd.forcing.tide.eta_eq[e]);
        lo = std::min(lo, f.hd.forcing.tide.eta_eq[e]);
        hi = std::max(hi, f.hd.forcing.tide.eta_eq[e]);
      }
    }
  }
  for (std::size_t k = 1; k < fields.size(); ++k) {
    ASSERT_EQ(fields[k].size(), fields[0].size());
    double worst = 0.0;
    for (std::size_t i = 0; i < fields[0].size(); ++i) worst = std::max(worst, std::abs(fields[k][i] - fields[0][i]));
    EXPECT_LT(worst, 1e-6) << "start " << starts[k][0] << ":" << starts[k][1];
  }
  EXPECT_GT(hi - lo, 0.1);
  EXPECT_LT(std::max(hi, -lo), 0.67);
}

TEST(ForcingTide, ConstituentsOfTheSetupFile) {
  HdSetupFixture f;
  HdSolver s;
  SetupWithSolver(f,
                  kHd + HdSection("TIDAL_POTENTIAL", "type = 1\nnumber_of_constituents = 1\nperiod_scaling = 3600\n") +
                      HdSection("TIDAL_POTENTIAL.CONSTITUENT_1",
                                "name = \"M2\"\nspecies = 2\namplitude = 0.24\nperiod = 12.42\nearthtide = 0.69\n"
                                "nodal_number_1 = 1.0\nnodal_number_2 = -0.037\nphase = 30\n"),
                  Utm(), s);
  HdModule& hd = f.hd;
  const double t = 5000.0;
  UPDATETIDE(hd, t);
  const double d0 = DaysFromTideEpoch(2004, 1, 1, 0, 0, 0);
  const double T = (t / 86400.0 + d0) / 36525.0;
  const double N = (259.16 - 1934.14 * T + 0.0021 * T * T) * kDeg;
  const double A = 0.24 * 0.69 * (1.0 - 0.037 * std::cos(N));
  const double chi = 2 * std::numbers::pi * t / (12.42 * 3600.0) + 30.0 * kDeg;
  const double lat = hd.forcing.tide.lat[2], lon = hd.forcing.tide.lon[2];
  EXPECT_NEAR(hd.forcing.tide.eta_eq[2], A * std::cos(lat) * std::cos(lat) * std::cos(2 * lon + chi), 1e-12);
}

// DEPTH, ICE with ROUGHNESS and their fields from the setup file: the
// constant depth correction on every element, the wind factor between the
// cut-offs, the ice cover from the thickness and the surface drag
// coefficient of the roughness height; the lower cut-off defaults to the
// upper one.
TEST(ForcingSetup, DepthAndIceFromTheSetupFile) {
  HdSetupFixture f;
  HdSolver s;
  SetupWithSolver(f,
                  kHd + HdSection("DEPTH", "type = 1\nconstant_value = 0.25\n") +
                      HdSection("ICE", "type = 3\nc_cut_off_lower = 0.5\nc_cut_off = 0.9\nconstant_values = [0.7, 0.4]\n") +
                      HdSection("ICE.ROUGHNESS", "constant_value = 0.02\n"),
                  MakeMesh(3, 3, 10.0, 10.0, test::Flat(2.0)), s);
  HdModule& hd = f.hd;
  UpdateForcingHD(hd, s, f.meshes[0], 0.0, 30.0);
  for (int e = 1; e <= 9; ++e) {
    EXPECT_EQ(s.depth_correction[e], 0.25);
    EXPECT_NEAR(hd.forcing.ice.wind_factor[e], std::sqrt(0.5), 1e-15);
    EXPECT_EQ(hd.forcing.ice.cover[e], 1.0);
    EXPECT_GT(hd.bed.K_surface[e], 0.0);  // its value: ValidManning.UniformFlowTendsToTheNormalDepth
  }
  EXPECT_EQ(hd.ice_type, 3);

  HdSetupFixture g;
  HdSolver t;
  SetupWithSolver(g, kHd + HdSection("ICE", "type = 1\nc_cut_off = 0.8\nconstant_value = 0.85\n"),
                  MakeMesh(3, 3, 10.0, 10.0, test::Flat(2.0)), t);
  EXPECT_EQ(g.hd.forcing.ice.c_cut_off_lower, 0.8);
  UpdateForcingHD(g.hd, t, g.meshes[0], 0.0, 30.0);
  // Above the cut-off without thickness data: covered, no wind; no
  // roughness given: no surface drag.
  EXPECT_EQ(g.hd.forcing.ice.wind_factor[4], 0.0);
  EXPECT_EQ(g.hd.forcing.ice.cover[4], 1.0);
  EXPECT_EQ(g.hd.bed.K_surface[4], 0.0);
}

// The declared units of forcing files are converted to the units the
// forcings compute in: a pressure in Pa to hPa and winds in knots to m/s (a
// uniform map from a point series), a rain series in mm/hour to mm/day.
TEST(ForcingSetup, DeclaredUnitsOfForcingFilesAreConverted) {
  HdSetupFixture f;
  WriteSeries(f.dir.file("storm.zrn0"), f.time,
              {{kUvqIAirPressure, kUvqUpascal}, {kUvqIUVelocity, kUvqUknot}, {kUvqItemUndefined, kUvqUmeterPerSec}},
              {{99000.0, 10.0, 3.0}, {99000.0, 10.0, 3.0}});
  WriteSeries(f.dir.file("rain.zrn0"), f.time, {{kUvqIPrecipitationRate, kUvqUmmPerHour}}, {{2.0}, {2.0}});
  HdSolver s;
  SetupWithSolver(f,
                  kHd + HdSection("WIND_FORCING", "type = 1\nformat = 3\nfile_name = \"storm.zrn0\"\n") +
                      HdSection("PRECIPITATION_EVAPORATION", "type_of_precipitation = 1\n") +
                      HdSection("PRECIPITATION_EVAPORATION.PRECIPITATION", "file_name = \"rain.zrn0\"\n"),
                  MakeMesh(3, 3, 10.0, 10.0, test::Flat(2.0)), s);
  HdModule& hd = f.hd;
  EXPECT_NEAR(FemDataValue(hd.forcing.wind.data, 1, 600.0), 990.0, 1e-9);
  EXPECT_NEAR(FemDataValue(hd.forcing.wind.data, 2, 600.0), 10.0 * 1852.0 / 3600.0, 1e-12);
  EXPECT_NEAR(FemDataValue(hd.forcing.wind.data, 3, 600.0), 3.0, 1e-12);
  EXPECT_NEAR(FemDataValue(hd.precipitation.precipitation, 1, 600.0), 48.0, 1e-12);
}

// Every setup message of the forcings that a user can provoke, each input
// run in this process: the messages of the data files name the file, the
// item and the unit; those of the keys name the key and the section.
TEST(ForcingSetup, MessagesOfTheSetup) {
  const Mesh local = MakeMesh(3, 3, 10.0, 10.0, test::Flat(2.0));
  struct Case {
    std::string body;
    bool utm;
    std::string message;
  } cases[] = {
      {HdSection("WIND_FORCING", "type = 1\nformat = 2\n"), true, "Format not supported for wind conditions."},
      {HdSection("WIND_FORCING", "type = 1\nformat = 0\nneutral_pressure = 2000\n"), true, "Invalid neutral pressure"},
      {HdSection("WIND_FORCING", "type = 1\nformat = 0\n") + HdSection("WIND_FORCING.WIND_FRICTION", "type = 2\n"),
       true, "Wind friction type not"},
      {HdSection("WIND_FORCING", "type = 1\nformat = 0\nconstant_speed = -3\n"), true,
       "SetupWindHD: the wind speed must not be negative"},
      {HdSection("CORIOLIS", "type = 3\n"), true, "Type not supported for Coriolis forcing"},
      {HdSection("CORIOLIS", "type = 1\nlatitude = 91\n"), true, "wrong latitude specified for coriolis forcing"},
      {HdSection("CORIOLIS", "type = 1\ncoriolis_coefficient = 1e-4\n"), false,
       "NON-UTM not allowed in case of coriolis forcing"},
      {HdSection("TIDAL_POTENTIAL", "type = 4\n"), true, "Type not supported for tide conditions"},
      {HdSection("TIDAL_POTENTIAL", "type = 1\nformat = 2\n"), true, "Format not supported for tide conditions"},
      {HdSection("TIDAL_POTENTIAL", "type = 3\n"), false, "SetupTide: wrong projection"},
      {HdSection("TIDAL_POTENTIAL", "type = 1\nnumber_of_constituents = 1\n"), true,
       "SetupTide: section CONSTITUENT_1 missing"},
      {HdSection("TIDAL_POTENTIAL", "type = 1\nnumber_of_constituents = 1\n") +
           HdSection("TIDAL_POTENTIAL.CONSTITUENT_1", "species = 3\nperiod = 10\n"),
       true, "SetupTide: species = 3"},
      {HdSection("TIDAL_POTENTIAL", "type = 1\nnumber_of_constituents = 1\n") +
           HdSection("TIDAL_POTENTIAL.CONSTITUENT_1", "species = 2\n"),
       true, "SetupTide: period = 0 s"},
      {HdSection("DEPTH", "type = -1\n"), true, "Type not supported (type = -1"},
      {HdSection("DEPTH", "type = 1\nformat = 4\n"), true, "Format not supported (format = 4"},
      {HdSection("ICE", "type = 4\n"), true, "Type not supported for ice conditions."},
      {HdSection("ICE", "type = 1\nformat = 5\n"), true, "Format not supported for ice conditions."},
      {HdSection("ICE", "type = 1\nc_cut_off_lower = 0.95\n"), true, "Illegal lower cut off value"},
      {HdSection("ICE", "type = 2\nthickness_cut_off = -1\n"), true,
       "SetupIceHD: the thickness cut-off must not be negative"},
      {HdSection("ICE", "type = 2\n") + HdSection("ICE.ROUGHNESS", "format = 1\n"), true,
       "Format not supported for roughness."},
      {HdSection("ICE", "type = 2\n") + HdSection("ICE.ROUGHNESS", "type = 1\n"), true,
       "SetupIceHD: the ice roughness type is not supported"},
      {HdSection("ICE", "type = 2\n") + HdSection("ICE.ROUGHNESS", "constant_value = -0.1\n"), true,
       "SetupIceHD: the ice roughness of element"},
      {HdSection("RADIATION_STRESS", "type = 6\n"), true, "Type not supported for radiation stress variation."},
      {HdSection("RADIATION_STRESS", "type = 1\n"), true, "Format not supported for radiation stress."},
      {HdSection("RADIATION_STRESS", "type = 1\nformat = 3\nsoft_time_interval = -5\n"), true,
       "SetupRadiationStressHD: the soft time interval must not be negative"},
      {HdSection("WIND_FORCING", "type = 1\nformat = 0\ntype_of_soft_start = 7\n"), true,
       "Type not supported for soft start: type_of_soft_start = 7 in section "
       "VantorHD/HYDRODYNAMIC_MODULE/WIND_FORCING"},
      {HdSection("WIND_FORCING", "type = 1\nformat = 0\nsoft_time_interval = -1\n"), true,
       "Invalid soft time interval: soft_time_interval = -1 in section VantorHD/HYDRODYNAMIC_MODULE/WIND_FORCING"},
      {HdSection("WIND_FORCING", "type = 1\nformat = 1\n"), true,
       "Missing data file name: keyword file_name in section VantorHD/HYDRODYNAMIC_MODULE/WIND_FORCING"},
      {HdSection("TIDAL_POTENTIAL", "type = 2\n"), true,
       "Missing data file name: keyword file_name in section VantorHD/HYDRODYNAMIC_MODULE/TIDAL_POTENTIAL"},
      {HdSection("PRECIPITATION_EVAPORATION", "type_of_precipitation = 1\n") +
           HdSection("PRECIPITATION_EVAPORATION.PRECIPITATION", "file_name = \"rain.zrn0\"\n"),
       true, "rain.zrn0 (item 1 'Item 1': The Item type: Precipitation Rate does not have the required unit type"},
      {HdSection("WIND_FORCING", "type = 1\nformat = 3\nfile_name = \"storm.zrn0\"\n"), true,
       "storm.zrn0 (item 1 'Item 1', step 0: value 1.E+30 outside 444 to 1999"},
  };
  for (const Case& c : cases) {
    HdSetupFixture f;
    const Mesh mesh = c.utm ? Utm() : local;
    WriteSeries(f.dir.file("rain.zrn0"), f.time, {{kUvqIPrecipitationRate, kUvqUpascal}}, {{1.0}, {1.0}});
    WriteSeries(f.dir.file("storm.zrn0"), f.time, std::vector<std::pair<int, int>>(3, {kUvqItemUndefined, 0}),
                {{1e30, 1.0, 1.0}, {1e30, 1.0, 1.0}});
    EXPECT_TRUE(test::StopsRun([&] {
      HdSolver s;
      SetupWithSolver(f, kHd + c.body, mesh, s);
    })) << c.message;
    EXPECT_NE(f.Log().find(c.message), std::string::npos) << c.message << "\nlog: " << f.Log();
  }
  // A depth correction on separate geometry, velocity and elevation meshes.
  HdSetupFixture f;
  EXPECT_TRUE(test::StopsRun([&] {
    f.Open(kHd + HdSection("SPACE", "number_of_2D_mesh_geometry = 2\n") + HdSection("DEPTH", "type = 1\n"));
    f.meshes = {local, local};
    SetupHD(f.hd, f.run, f.time, f.modules, f.meshes);
  }));
  EXPECT_NE(f.Log().find("SetupDepth do not support discretization=1"), std::string::npos) << f.Log();
}

}  // namespace
}  // namespace vhd
