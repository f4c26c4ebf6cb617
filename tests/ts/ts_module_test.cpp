// The temperature-salinity module in the HD step: heat and salt kept in a
// closed basin that floods and dries, uniform water staying uniform with
// open boundaries and sources of the same water (the same bits on 1 and 2
// threads and processes: tests/e2e/run_ts_processes.sh); the setup rules of the module and its heat exchange, and every
// message of their setup a user can provoke.
// The baroclinic force in the HD step: the first acceleration of water at
// rest under a linear salinity gradient against -g h^2 / (2 rho_ref) drho/dx;
// a uniform density of any value, and a density held by dry land, leave a
// lake at rest exactly as it is without the force; a front near a beach
// drives the current to the light water and climbs no dry beach; the checks
// of the density field at preparation.
// Equation of state against the published check values (the pressure form
// has no caller and no test); the field forms against the scalar form; the DENSITY setup, its read conditions and messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../hydro/bound_support.hpp"
#include "../hydro/sw_case.hpp"
#include "channel_mesh.hpp"
#include "heat_support.hpp"
#include "hydro/forcing.hpp"
#include "io/setup.hpp"
#include "io/units.hpp"
#include "mesh_file.hpp"
#include "test_support.hpp"
#include "ts/density.hpp"
#include "ts_case.hpp"

namespace vhd::test {
namespace {

// A basin of 12 x 4 cells of 100 m whose bed rises from 3 m below datum in
// the west to 1 m above it in the east: the east end is dry at rest.
Mesh BeachMesh(CellLayout layout) {
  return MakeMesh(12, 4, 100.0, 100.0, [](double x, double) { return -3.0 + 4.0 * x / 1200.0; }, layout);
}

// Flooding and drying on, water set moving eastward up the beach.
const std::string kBasinFlow = kHd + HdSection("FLOOD_AND_DRY", "type = 1\n") +
                               HdSection("INITIAL_CONDITIONS", "type = 1\nsurface_elevation_constant = 0.0\n"
                                                               "u_velocity_constant = 0.6\n");

std::string Transported(const std::string& technique) {
  return TsSection("", "temperature_mode = 2\nsalinity_mode = 2\n") + TsSection("DENSITY", "type = 1\n") +
         TsSection("SOLUTION_TECHNIQUE", technique) +
         TsSection("DISPERSION.TEMPERATURE.HORIZONTAL_DISPERSION",
                   "type = 2\n[VantorHD.HYDRODYNAMIC_MODULE.TEMPERATURE_SALINITY_MODULE.DISPERSION.TEMPERATURE."
                   "HORIZONTAL_DISPERSION.DISPERSION_COEFFICIENT]\nconstant_value = 2.0\n");
}

struct BasinRun {
  double heat0 = 0, salt0 = 0, heat_error = 0, salt_error = 0;
  int dried = 0;  // elements that were dry at some step
};

BasinRun RunBasin(CellLayout layout, const std::string& technique) {
  TsCase f;
  const Mesh mesh = BeachMesh(layout);
  f.SetupTs(kBasinFlow + Transported(technique), mesh, 30.0, 40);
  f.Start();
  f.Fill([](double x, double) { return 4.0 + x / 100.0; }, [](double, double y) { return 20.0 + y / 40.0; });
  BasinRun r;
  r.heat0 = f.Content(kTsTemperature);
  r.salt0 = f.Content(kTsSalinity);
  std::vector<int> dry(static_cast<std::size_t>(f.hd.state.nelements) + 1, 0);
  for (int n = 0; n < 40; ++n) {
    f.Step();
    for (int e = 1; e <= f.hd.state.nelements; ++e) dry[static_cast<std::size_t>(e)] |= f.hd.state.wetdry[e] != kWet;
  }
  EXPECT_GE(f.run_status, 0);
  for (int d : dry) r.dried += d;
  const double heat = f.Content(kTsTemperature), salt = f.Content(kTsSalinity);
  r.heat_error = std::abs(heat - r.heat0 - f.Booked(kTsTemperature)) / r.heat0;
  r.salt_error = std::abs(salt - r.salt0 - f.Booked(kTsSalinity)) / r.salt0;
  return r;
}

// ---- conservation and consistency with the flow ---------------------------

// Quadrilaterals and the second scheme: tests/transport/tr_setup_test.cpp.
TEST(TemperatureSalinityStep, HeatAndSaltAreKeptInAClosedBasinThatFloodsAndDries) {
  struct Case {
    CellLayout layout;
    const char* technique;
  };
  const Case cases[] = {
      {CellLayout::kRightTriangles, "scheme_of_time_integration = 1\n"},
      {CellLayout::kMixed, "scheme_of_time_integration = 3\nscheme_of_space_discretization_horizontal = 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.technique);
    const BasinRun r = RunBasin(c.layout, c.technique);
    EXPECT_GT(r.dried, 0);  // the beach dried or flooded somewhere
    // Content now = content at the start + everything booked (the drying
    // correction of the elements below h_min and the clamp).
    EXPECT_LT(r.heat_error, 1e-12);
    EXPECT_LT(r.salt_error, 1e-12);
    std::printf("basin: heat error %.2e, salt error %.2e, %d elements dried\n", r.heat_error, r.salt_error, r.dried);
  }
}

TEST(TemperatureSalinityStep, UniformWaterStaysUniformWithOpenBoundariesAndSources) {
  // Inflow at the west carries the same water (a constant boundary value),
  // the east level is lower, a source releases the same water and a second
  // one withdraws; the density must stay the density of that water.
  const double T0 = 12.5, S0 = 31.0;
  const std::string same = "type = 2\nformat = 0\nconstant_value = ";
  const std::string body =
      kHd + HdSection("BOUNDARY_CONDITIONS.CODE_2", "type = 6\nformat = 0\nconstant_value = 0.05\n") +
      HdSection("BOUNDARY_CONDITIONS.CODE_3", "type = 6\nformat = 0\nconstant_value = -0.05\n") +
      HdSection("SOURCES", "number_of_sources = 2\n") +
      HdSection("SOURCES.SOURCE_1", "type = 1\ncoordinates = [310.0, 190.0]\nformat = 0\nconstant_value = 2.0\n") +
      HdSection("SOURCES.SOURCE_2", "type = 1\ncoordinates = [710.0, 210.0]\nformat = 0\nconstant_value = -1.5\n") +
      TsSection("", "temperature_mode = 2\nsalinity_mode = 2\n") + TsSection("DENSITY", "type = 1\n") +
      TsSection("SOLUTION_TECHNIQUE", "scheme_of_time_integration = 2\nscheme_of_space_discretization_horizontal = 2\n") +
      TsSection("INITIAL_CONDITIONS.TEMPERATURE", "constant_value = 12.5\n") +
      TsSection("INITIAL_CONDITIONS.SALINITY", "constant_value = 31.0\n") +
      TsSection("SOURCES.TEMPERATURE.SOURCE_1", "constant_value = 12.5\n") +
      TsSection("SOURCES.SALINITY.SOURCE_1", "constant_value = 31.0\n") +
      TsSection("BOUNDARY_CONDITIONS.CODE_2.TEMPERATURE", same + "12.5\n") +
      TsSection("BOUNDARY_CONDITIONS.CODE_2.SALINITY", same + "31.0\n") +
      TsSection("BOUNDARY_CONDITIONS.CODE_3.TEMPERATURE", same + "12.5\n") +
      TsSection("BOUNDARY_CONDITIONS.CODE_3.SALINITY", same + "31.0\n");
  TsCase f;
  const Mesh mesh = ChannelMesh(10, 4);
  f.SetupTs(body, mesh, 30.0, 20);
  f.Start();
  for (int n = 0; n < 20; ++n) f.Step();
  ASSERT_GE(f.run_status, 0);
  EXPECT_GT(f.ts.tr.data[kTsTemperature].ad.boundary_inflow.Value(), 0.0);  // water did come in
  EXPECT_GT(f.ts.tr.data[kTsSalinity].ad.source_inflow.Value(), 0.0);
  const double dT = f.Deviation(kTsTemperature, T0), dS = f.Deviation(kTsSalinity, S0);
  EXPECT_LT(dT, 1e-12 * T0);
  EXPECT_LT(dS, 1e-12 * S0);
  const double rho = DensityTSP0(T0, S0);
  double drho = 0.0;
  for (int e = 1; e <= f.hd.state.nelements_local; ++e) drho = std::max(drho, std::abs(f.ts.density.field[e] - rho));
  EXPECT_LT(drho, 1e-12 * rho);
  std::printf("uniform: |T - T0| %.2e, |S - S0| %.2e, |rho - rho0| %.2e after %lld sub-steps\n", dT, dS, drho,
              f.substeps);
}

TEST(TemperatureSalinityStep, RainAndEvaporationMixAsWater) {
  // A closed basin 5 m deep at 10 degrees and 30 PSU, 2400 mm/day of evaporation or rain for 10 minutes.
  // Evaporating water leaves at the water's temperature; rain falls at it, or at the air's (20 degrees) with the
  // heat exchange on (every flux off): the heat content grows by 20 degrees times the rain. Salt stays.
  const std::string heat =
      TsSection("HEAT_EXCHANGE", "type = 1\ntype_of_latent_heat = 0\ntype_of_sensible_heat = 0\n"
                                 "type_of_short_wave_radiation = 0\ntype_of_long_wave_radiation = 0\n") +
      TsSection("HEAT_EXCHANGE.AIR_TEMPERATURE", "constant_value = 20.0\n");
  const char* water[] = {"type_of_evaporation = 1\n", "type_of_precipitation = 1\n", "type_of_precipitation = 1\n"};
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    TsCase f;
    f.SetupTs(kHd + HdSection("PRECIPITATION_EVAPORATION", water[row]) +
                  HdSection("PRECIPITATION_EVAPORATION.PRECIPITATION", "format = 0\nconstant_value = 2400.0\n") +
                  HdSection("PRECIPITATION_EVAPORATION.EVAPORATION", "constant_value = 2400.0\n") +
                  TsSection("", "temperature_mode = 2\nsalinity_mode = 2\n") +
                  TsSection("INITIAL_CONDITIONS.TEMPERATURE", "constant_value = 10.0\n") +
                  TsSection("INITIAL_CONDITIONS.SALINITY", "constant_value = 30.0\n") + (row == 2 ? heat : ""),
              ChannelMesh(10, 4), 30.0, 20);
    f.Start();
    for (int n = 0; n < 20; ++n) f.Step();
    for (int e = 1; e <= f.hd.state.nelements_owned; ++e) {
      const double h = f.hd.state.h[e], T = row == 2 ? (10.0 * 5.0 + 20.0 * (h - 5.0)) / h : 10.0;
      ASSERT_GT(std::abs(h - 5.0), 0.01);
      ASSERT_NEAR(TemperatureTS(f.ts)[e], T, 1e-12 * T) << "element " << e;
      ASSERT_NEAR(SalinityTS(f.ts)[e], 30.0 * 5.0 / h, 1e-12 * 30.0) << "element " << e;
    }
  }
}

TEST(TemperatureSalinityStep, HeldQuantityKeepsItsInitialValueAndTheDensityFollowsTheCarriedOne) {
  // Salinity carried, temperature held (mode 1): water of salinity 0 enters
  // from the west into water of 30.
  const std::string body =
      kHd + HdSection("BOUNDARY_CONDITIONS.CODE_2", "type = 6\nformat = 0\nconstant_value = 0.1\n") +
      HdSection("BOUNDARY_CONDITIONS.CODE_3", "type = 6\nformat = 0\nconstant_value = 0.0\n") +
      TsSection("", "temperature_mode = 1\nsalinity_mode = 2\n") + TsSection("DENSITY", "type = 1\n") +
      TsSection("INITIAL_CONDITIONS.TEMPERATURE", "constant_value = 8.0\n") +
      TsSection("INITIAL_CONDITIONS.SALINITY", "constant_value = 30.0\n") +
      TsSection("BOUNDARY_CONDITIONS.CODE_2.SALINITY", "type = 2\nformat = 0\nconstant_value = 0.0\n");
  TsCase f;
  const Mesh mesh = ChannelMesh(10, 4);
  f.SetupTs(body, mesh, 30.0, 20);
  f.Start();
  EXPECT_EQ(f.ts.tr.type1_2d, std::vector<int>{kTsTemperature});
  EXPECT_EQ(f.ts.tr.type2_2d, std::vector<int>{kTsSalinity});
  for (int n = 0; n < 20; ++n) f.Step();
  EXPECT_EQ(f.Deviation(kTsTemperature, 8.0), 0.0);
  double lowest = 30.0;
  for (int e = 1; e <= f.hd.state.nelements; ++e) {
    const double S = SalinityTS(f.ts)[e];
    lowest = std::min(lowest, S);
    EXPECT_EQ(f.ts.density.field[e], DensityTSP0(8.0, S)) << "element " << e;
  }
  EXPECT_LT(lowest, 29.0);  // the fresh water came in
}

TEST(TemperatureSalinityStep, HeatExchangeCoolsAndEvaporatesTheWater) {
  // Still water 5 m deep at 25 degrees under calm air at 10 degrees, 40 %
  // humid, the radiation off. In the first sub-step every element cools by
  // dt q / (rho cp h), rho the density of the water at the start of the
  // sub-step and q the latent flux plus the sensible 1.3 * 1007 * k * W_c *
  // (Ta - Tw); the density follows and the heat removed is booked.
  // Evaporation of type 2 is the rate of the latent flux, -q_latent / (L rho):
  // the water loses exactly that depth in the next sub-step, and the volume
  // balance books it.
  const double Tw = 25.0, Sw = 30.0, Ta = 10.0, k = 0.0011, Wc = 2.0, h = 5.0;
  TsCase f;
  const Mesh mesh = ChannelMesh(10, 4);
  f.SetupTs(kHd + HdSection("PRECIPITATION_EVAPORATION", "type_of_precipitation = 0\ntype_of_evaporation = 2\n") +
                TsSection("", "temperature_mode = 2\nsalinity_mode = 1\n") + TsSection("DENSITY", "type = 1\n") +
                TsSection("INITIAL_CONDITIONS.TEMPERATURE", "constant_value = 25.0\n") +
                TsSection("INITIAL_CONDITIONS.SALINITY", "constant_value = 30.0\n") +
                TsSection("HEAT_EXCHANGE", "type = 1\ntype_of_short_wave_radiation = 0\n"
                                           "type_of_long_wave_radiation = 0\nstorage = 1\n") +
                TsSection("HEAT_EXCHANGE.AIR_TEMPERATURE", "format = 0\nconstant_value = 10.0\n") +
                TsSection("HEAT_EXCHANGE.RELATIVE_HUMIDITY", "format = 0\nconstant_value = 40.0\n"),
            mesh);
  f.Start();
  ASSERT_TRUE(f.ts.heat_exchange);
  const double rho = DensityTSP0(Tw, Sw), heat0 = f.Content(kTsTemperature);
  double t = 0.0;
  for (int sub = 0; sub < 2; ++sub) {
    const std::vector<double> h0(f.hd.state.h.begin(), f.hd.state.h.end());
    std::vector<double> expected(h0.size(), 0.0);  // what the last heat exchange asked for (m/s)
    for (int e = 1; e <= f.hd.state.nelements; ++e)
      expected[static_cast<std::size_t>(e - 1)] = sub == 0 ? 0.0 : -f.ts.heat.q_latent[e] / (2.5e6 * rho);
    const double dt = CALCTIMESTEPHD(f.hd, f.solver, mesh, t, t + 30.0);
    StepHD(f.hd, f.solver, mesh, t, dt, f.run_status);
    t += dt;
    StepTS(f.ts, f.hd, f.solver, mesh, t, dt);
    for (int e = 1; e <= f.hd.state.nelements; ++e) {
      const double E = expected[static_cast<std::size_t>(e - 1)];
      ASSERT_NEAR(h0[static_cast<std::size_t>(e - 1)] - f.hd.state.h[e], E * dt, 1e-12) << "sub-step " << sub;
      if (sub == 0) {
        const double q = 1.3 * 1007.0 * k * Wc * (Ta - Tw) + f.ts.heat.q_latent[e];
        const double want = Tw + dt * q / (rho * 4217.0 * h);
        ASSERT_LT(want, Tw);
        ASSERT_NEAR(TemperatureTS(f.ts)[e], want, 1e-12 * want) << "element " << e;
      } else {
        ASSERT_GT(E, 1e-9) << "element " << e;  // about 1e-8 m/s: the water does evaporate
      }
    }
    if (sub == 0) {
      EXPECT_EQ(f.ts.density.field[1], DensityTSP0(TemperatureTS(f.ts)[1], Sw));
      const double heat = f.Content(kTsTemperature);
      EXPECT_NEAR(heat - heat0, f.Booked(kTsTemperature), 1e-12 * heat);
    }
  }
  ExactSum rain, evaporation;
  PrecipitationVolumesHD(f.hd.precipitation, f.hd.state.nelements_owned, rain, evaporation);
  EXPECT_LT(evaporation.Value(), 0.0);
}

// ---- setup -------------------------------------------------------------------

TEST(TemperatureSalinitySetup, ModesDecideWhatIsSetUp) {
  const Mesh mesh = ChannelMesh(10, 4);
  {
    // Both modes 0: the section is skipped, whatever else it holds.
    TsCase f;
    f.SetupTs(kHd + TsSection("", "temperature_mode = 0\nfoo = 3\n") + TsSection("DENSITY", "type = 9\n"), mesh);
    EXPECT_FALSE(f.ts.active);
  }
  {
    // Mode 1 without keys: density type 0 (references 10 and 13.2), both
    // quantities held at the references, nothing carried.
    TsCase f;
    f.SetupTs(kHd + TsSection("", "salinity_mode = 1\n"), mesh);
    f.Start();
    EXPECT_TRUE(f.ts.active);
    EXPECT_FALSE(f.ts.transport);
    EXPECT_TRUE(f.ts.density.field.empty());
    EXPECT_EQ(f.ts.density.rho0, DensityTSP0(10.0, 13.2));
    EXPECT_EQ(f.Deviation(kTsTemperature, 10.0), 0.0);
    EXPECT_EQ(f.Deviation(kTsSalinity, 13.2), 0.0);
    EXPECT_EQ(DensityAtTS(f.ts, 1), f.ts.density.rho0);
    EXPECT_NE(f.Log().find("Section: TEMPERATURE_SALINITY_MODULE"), std::string::npos);
  }
  {
    // Density type 1 and a carried temperature: the held salinity starts at
    // the salinity reference, the density field from both.
    TsCase f;
    f.SetupTs(kHd + TsSection("", "temperature_mode = 2\n") +
                  TsSection("DENSITY", "type = 1\ntemperature_reference = 5.0\nsalinity_reference = 20.0\n"),
              mesh);
    f.Start();
    EXPECT_TRUE(f.ts.transport);
    EXPECT_EQ(f.Deviation(kTsTemperature, 5.0), 0.0);
    EXPECT_EQ(f.Deviation(kTsSalinity, 20.0), 0.0);
    EXPECT_EQ(f.ts.density.field[1], DensityTSP0(5.0, 20.0));
  }
}

TEST(TemperatureSalinitySetup, HeatExchangeReadsOnlyWhatItUses) {
  const Mesh local = MakeMesh(2, 2, 50.0, 50.0, Flat(2.0), CellLayout::kMixed);
  // Absent or switched off: no heat exchange, its keys neither read nor
  // reported.
  for (const std::string& body : {std::string(), Hx("type = 0\nstorage = 7\n")}) {
    HeatFixture f;
    f.SetupHeat(body, local);
    EXPECT_FALSE(HeatExchangeActiveTS(f.hx));
    SktReportUnusedKeywords();
    EXPECT_EQ(f.Log().find("storage"), std::string::npos) << f.Log();
  }
  // Given radiation: no sun position (a local mesh is fine), no clearness and
  // none of the constants of the computed radiation, which are reported;
  // keys that act nowhere in this build are warned about.
  HeatFixture f;
  f.SetupHeat(Hx("type = 1\nstorage = 1\ntype_of_short_wave_radiation = 3\ntype_of_long_wave_radiation = 3\n"
                 "Angstroms_law_A = 0.3\nlong_wave_radiation_A = 0.5\nstandard_meridian = 15.0\n"
                 "light_extinction = 0.5\n") +
                  HxData("CLEARNESS_COEFFICIENT", "constant_value = 50.0\n"),
              local);
  EXPECT_TRUE(f.hx.short_wave.on && f.hx.long_wave.on);
  EXPECT_FALSE(f.hx.clearness.on);
  EXPECT_TRUE(f.hx.lat.empty());
  EXPECT_TRUE(f.hx.acc_total.empty());
  SktReportUnusedKeywords();
  for (const char* key : {"Angstroms_law_A", "long_wave_radiation_A", "standard_meridian", "CLEARNESS_COEFFICIENT",
                          "light_extinction in section VantorHD/TEMPERATURE_SALINITY_MODULE/HEAT_EXCHANGE, line",
                          "HEAT_EXCHANGE: storage = 1 keeps the heat fluxes in memory, but no output item"})
    EXPECT_NE(f.Log().find(key), std::string::npos) << key << "\n" << f.Log();
}

TEST(TemperatureSalinitySetup, HeatExchangePositionsOfAProjectedMesh) {
  // On the central meridian of UTM zone 32 (9 degrees east), 6 200 km north
  // of the equator: 6 200 000 / 0.9996 m of meridian arc, which the series
  // of the WGS 84 meridian arc (111 132.954 phi - 16 038.509 sin 2 phi + ...)
  // reaches at 55.945 degrees.
  const Mesh mesh = MakeMesh(2, 1, 100.0, 100.0, Flat(2.0), CellLayout::kQuadrilaterals, "UTM-32", 499900.0,
                             6199950.0);
  HeatFixture f;
  f.SetupHeat(Hx("type = 1\ntype_of_short_wave_radiation = 2\n"), mesh);
  ASSERT_EQ(f.hx.lat.size(), 2);
  for (int e = 1; e <= 2; ++e) {
    EXPECT_NEAR(f.hx.lon[e] / ref::kDeg, 9.0, 0.002);
    EXPECT_NEAR(f.hx.lat[e] / ref::kDeg, 55.945, 0.01);
  }
}

TEST(TemperatureSalinitySetup, EveryMessageAUserCanProvoke) {
  const Mesh mesh = ChannelMesh(10, 4);
  const Mesh geographic = GeoMesh(5.0, 50.0, CellLayout::kMixed);
  const std::string on2 = TsSection("", "temperature_mode = 2\nsalinity_mode = 2\n");
  const std::string t2 = TsSection("", "temperature_mode = 2\n");
  const std::string both1 = TsSection("", "temperature_mode = 1\nsalinity_mode = 1\n");
  const std::string open = HdSection("BOUNDARY_CONDITIONS.CODE_2", "type = 6\nformat = 0\nconstant_value = 0.0\n");
  // The heat exchange, on and with given radiation, and its inputs.
  const auto hx = [&t2](const std::string& keys) { return t2 + TsSection("HEAT_EXCHANGE", keys); };
  const auto input = [](const std::string& name, const std::string& keys) {
    return TsSection("HEAT_EXCHANGE." + name, keys);
  };
  const auto constant = [&](const std::string& name, const std::string& v) {
    return hx("type = 1\n") + input(name, "format = 0\nconstant_value = " + v + "\n");
  };
  const std::string given = "type = 1\ntype_of_short_wave_radiation = 2\ntype_of_long_wave_radiation = 2\n";
  const std::string net = "type = 1\ntype_of_short_wave_radiation = 3\ntype_of_long_wave_radiation = 3\n";
  const std::string hx_path = "VantorHD/HYDRODYNAMIC_MODULE/TEMPERATURE_SALINITY_MODULE/HEAT_EXCHANGE/";
  struct Case {
    std::string body;
    std::string message;
    bool geographic = false;
    bool step = false;  // the stop comes in the first step (out of range in the files of the loop)
  };
  const std::vector<Case> cases = {
      // Sections the modes leave unread.
      {both1 + TsSection("SOLUTION_TECHNIQUE", "h_min = 0.01\n"),
       "SOLUTION_TECHNIQUE is not read with temperature_mode = 1, salinity_mode = 1; it needs temperature_mode or "
       "salinity_mode 2 or more"},
      {t2 + TsSection("DISPERSION.SALINITY.HORIZONTAL_DISPERSION", "type = 0\n"),
       "TEMPERATURE_SALINITY_MODULE/DISPERSION/SALINITY is not read with temperature_mode = 2, salinity_mode = 0; it "
       "needs salinity_mode 2 or more"},
      {t2 + TsSection("INITIAL_CONDITIONS.SALINITY", "constant_value = 3.0\n"),
       "INITIAL_CONDITIONS/SALINITY is not read with temperature_mode = 2, salinity_mode = 0; it needs salinity_mode "
       "1 or more"},
      {open + TsSection("", "temperature_mode = 2\nsalinity_mode = 1\n") +
           TsSection("BOUNDARY_CONDITIONS.CODE_2.SALINITY", "type = 2\n"),
       "BOUNDARY_CONDITIONS/CODE_2/SALINITY is not read with temperature_mode = 2, salinity_mode = 1; it needs "
       "salinity_mode 2 or more"},
      {HdSection("PRECIPITATION_EVAPORATION", "type_of_evaporation = 2\n") + t2,
       "type_of_evaporation = 2 takes the evaporation from the heat exchange, which is off"},
      // The density record; the transport readers (their messages:
      // tr_setup_test.cpp) name the module's sections.
      {both1 + TsSection("DENSITY", "type = 4\n"), "Type not supported for density"},
      {open + on2 + TsSection("BOUNDARY_CONDITIONS.CODE_2.TEMPERATURE", "type = 4\n"),
       "Format not supported for data input (type = 4 in "
       "VantorHD/HYDRODYNAMIC_MODULE/TEMPERATURE_SALINITY_MODULE/BOUNDARY_CONDITIONS/CODE_2/TEMPERATURE)"},
      // The heat exchange.
      {hx("type = -1\n"), "Type not supported for heat exchange (type = -1", true},
      {hx("type = 1\nstorage = 3\n"), "SetupHeatExchangeTS: storage = 3", true},
      {hx("type = 1\n") + input("AIR_TEMPERATURE", "format = 2\n"),
       "Format not supported for air temperature (format = 2", true},
      {constant("AIR_TEMPERATURE", "-273.5"),
       "Invalid constant air temperature (constant_value = -273.5 in " + hx_path + "AIR_TEMPERATURE; valid -273 to 100)",
       true},
      {constant("CLEARNESS_COEFFICIENT", "120.0"),
       "Invalid constant clearness (constant_value = 120 in " + hx_path + "CLEARNESS_COEFFICIENT; valid 0 to 100)",
       true},
      {hx(given) + input("SHORT_WAVE_RADIATION_DATA", "constant_value = -3.0\n"),
       "Invalid constant short wave radiation (constant_value = -3", true},
      {hx(net) + input("AIR_TEMPERATURE", "format = 3\nfile_name = \"air.zrnu\"\n"),
       "CalcHeatExchange: Invalid air temperature 150 in item 1 of file {dir}air.zrnu at element 4 (" + hx_path +
           "AIR_TEMPERATURE; valid -273 to 100)",
       false, true},
      {hx(net) + input("RELATIVE_HUMIDITY", "format = 1\nfile_name = \"humidity.zrn0\"\n"),
       "CalcHeatExchange: Invalid relative humidity 120 in item 1 of file {dir}humidity.zrn0 at ", false, true},
      {hx("type = 1\n") + input("AIR_TEMPERATURE", "format = 1\n"),
       "Missing data file name: keyword file_name in section " + hx_path + "AIR_TEMPERATURE", true},
      {hx(given), "CalvHeatExchange: Wrong projection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TsCase f;
    WriteMeshFile(f.dir.file("air.zrnu"), mesh, 1, 2, 3600.0, [](int, int, int e) { return e == 4 ? 150.0 : 5.0; });
    WriteSeries(f.dir.file("humidity.zrn0"), f.time, 3600.0, 2, [](double) { return 120.0; });
    std::string message = c.message;
    if (const std::size_t at = message.find("{dir}"); at != std::string::npos) message.replace(at, 5, f.dir.file(""));
    ExpectStopHere(
        [&] {
          f.SetupTs(kHd + c.body, c.geographic ? geographic : mesh);
          if (c.step) f.Start(), f.Step();
        },
        f.log_path, message);
  }
}

const char* LayoutName(CellLayout layout) {
  switch (layout) {
    case CellLayout::kRandomTriangles: return "triangles";
    case CellLayout::kQuadrilaterals: return "quadrilaterals";
    case CellLayout::kMixed: return "mixed";
    default: return "right triangles";
  }
}

// A closed flat basin L x W, depth h, at rest, salinity 5 + 25 x / L PSU at
// 12 degrees: from the first HD step of dt, the acceleration dP/dt of every
// element away from the walls is -g h^2 / (2 rho_ref) drho/dx, and no
// acceleration across.
TEST(BaroclinicForce, FirstAccelerationUnderASalinityGradient) {
  const double L = 8000.0, W = 2000.0, depth = 12.0, T = 12.0, dt = 2.0;
  const auto salinity = [L](double x) { return 5.0 + 25.0 * x / L; };
  for (CellLayout layout : {CellLayout::kRandomTriangles, CellLayout::kQuadrilaterals, CellLayout::kMixed}) {
    for (int order : {1, 2}) {
      SCOPED_TRACE(testing::Message() << LayoutName(layout) << " order " << order);
      SwCase c;
      const RectangleMeshSpec spec =
          RectSpec(0.0, L, 0.0, W, 32, 8, layout, 0.2, 1, [depth](double, double) { return -depth; });
      MakeCase(c, spec, 60.0);
      SetScheme(c.hd, 1, order);
      const int ne = c.mesh.elements.nelements;
      Array1<double> rho(ne);
      for (int e = 1; e <= ne; ++e) rho[e] = DensityTSP0(T, salinity(c.mesh.elements.xc[e]));
      const double rho_ref = DensityTSP0(T, 17.5);
      c.hd.forcing.density = &rho;
      c.hd.forcing.density_reference = rho_ref;
      StartCase(c, [](double, double) { return 0.0; });
      StepHD(c.hd, c.solver, c.mesh, 0.0, dt, c.run_status);
      ASSERT_EQ(c.run_status, 0);
      const HdState& st = c.hd.state;
      const double dx = L / spec.nx;
      int checked = 0;
      double worst = 0.0, worst_across = 0.0;
      for (int e = 1; e <= ne; ++e) {
        const double x = c.mesh.elements.xc[e], y = c.mesh.elements.yc[e];
        if (x < 1.5 * dx || x > L - 1.5 * dx || y < 1.5 * dx || y > W - 1.5 * dx) continue;
        // drho/dx of the salinity at the centroid, by a central difference
        // of the equation of state over 1 m.
        const double drho_dx = (DensityTSP0(T, salinity(x + 0.5)) - DensityTSP0(T, salinity(x - 0.5))) / 1.0;
        const double want = -kPhysical.g * depth * depth / (2.0 * rho_ref) * drho_dx;
        worst = std::max(worst, std::abs(st.P[e] / dt - want) / std::abs(want));
        worst_across = std::max(worst_across, std::abs(st.Q[e] / dt) / std::abs(want));
        ++checked;
      }
      EXPECT_GT(checked, ne / 3);
      // Well within 1 %: about 1.5e-4 is measured, the curvature of the
      // equation of state in S over a cell.
      EXPECT_LT(worst, 1e-3);
      EXPECT_LT(worst_across, 1e-3);
      RecordProperty(std::string("worst_") + LayoutName(layout) + "_" + std::to_string(order), std::to_string(worst));
      // One stage: the surface has not moved yet.
      if (order == 1) {
        for (int e = 1; e <= ne; ++e) ASSERT_EQ(st.eta[e], 0.0);
      }
    }
  }
}

// Lake at rest around a steep emerged island, with a film of thin water on
// its flanks and flooding and drying on: the state after a run with the
// force is that of the run without it, bit for bit, and the water is at
// rest.
struct LakeResult {
  Array1<double> h, P, Q;
  int wet = 0, dry = 0;
};

LakeResult RunLake(CellLayout layout, int order, const Array1<double>* rho, double rho_ref,
                   const std::function<void(const SwCase&, Array1<double>&)>& fill = {}) {
  SwCase c;
  MakeCase(c, RectSpec(0.0, 1000.0, 0.0, 1000.0, 14, 14, layout, 0.2, 1, [](double x, double y) {
             const double r2 = (x - 500) * (x - 500) + (y - 500) * (y - 500);
             return -2.0 + 4.0 * std::exp(-r2 / 40000.0);
           }),
           20.0);
  SetScheme(c.hd, 1, order);
  SetFloodDry(c.hd, 0.005, 0.05, 0.1);
  Array1<double> field;
  if (rho) {
    field = *rho;
    if (field.size() != c.mesh.elements.nelements) field.assign(c.mesh.elements.nelements, (*rho)[1]);
    if (fill) fill(c, field);
    c.hd.forcing.density = &field;
    c.hd.forcing.density_reference = rho_ref;
  }
  // A film of 1 cm over the island's flanks.
  StartCase(c, [](double, double) { return 0.01; });
  RunTo(c, 1500.0);
  EXPECT_EQ(c.run_status, 0);
  LakeResult r;
  r.h = c.hd.state.h, r.P = c.hd.state.P, r.Q = c.hd.state.Q;
  for (int e = 1; e <= c.hd.state.nelements; ++e) {
    r.wet += c.hd.state.wetdry[e] == kWet ? 1 : 0;
    r.dry += c.hd.state.wetdry[e] == kDry ? 1 : 0;
  }
  return r;
}

void ExpectSameBits(const LakeResult& a, const LakeResult& b) {
  ASSERT_EQ(a.h.size(), b.h.size());
  for (int e = 1; e <= a.h.size(); ++e) {
    ASSERT_EQ(a.h[e], b.h[e]) << e;
    ASSERT_EQ(a.P[e], b.P[e]) << e;
    ASSERT_EQ(a.Q[e], b.Q[e]) << e;
  }
}

// The water has one density, uniform or not; the density field holds another
// where the island is dry (as a stale value would), denser, lighter or 0:
// the run is that without the force, bit for bit, and at rest.
TEST(BaroclinicForce, UniformWaterAndDensityOfDryLandPushNoWater) {
  struct Case {
    double water, land;
  } cases[] = {{1000.0, 1000.0}, {1025.7, 1025.7}, {1000.0, 1025.0}, {1025.0, 1000.0}, {1025.0, 0.0}};
  for (CellLayout layout : {CellLayout::kRandomTriangles, CellLayout::kQuadrilaterals, CellLayout::kMixed}) {
    for (int order : {1, 2}) {
      const LakeResult plain = RunLake(layout, order, nullptr, 0.0);
      double worst = 0.0;
      for (int e = 1; e <= plain.h.size(); ++e) {
        if (plain.h[e] > 0.0) worst = std::max({worst, std::abs(plain.P[e]), std::abs(plain.Q[e])});
      }
      EXPECT_LT(worst, 1e-12);  // the solver's own round-off over the steep island
      EXPECT_GT(plain.wet, 0);
      EXPECT_GT(plain.dry, 0);  // the island's top
      for (const Case& k : cases) {
        if (order == 1 && k.water != k.land) continue;
        SCOPED_TRACE(testing::Message() << LayoutName(layout) << " order " << order << " water " << k.water
                                        << " land " << k.land);
        Array1<double> rho(1, k.water);
        const auto land = [&k](const SwCase& c, Array1<double>& field) {
          for (int e = 1; e <= field.size(); ++e) {
            if (c.hd.state.d[e] < -0.01) field[e] = k.land;  // bed above the surface
          }
        };
        // The reference density differs from the water's on purpose.
        ExpectSameBits(RunLake(layout, order, &rho, 1012.0, land), plain);
      }
    }
  }
}

// A density front in water over a sloping beach: sea water offshore, fresh
// water towards the beach, and 0 in the density field of the dry beach.
void RunFront(double t_end) {
  SwCase c;
  // Bed from -6 m at x = 0 to +2 m at x = 2000: the water line at 1500 m.
  MakeCase(c, RectSpec(0.0, 2000.0, 0.0, 400.0, 40, 8, CellLayout::kMixed, 0.0, 1,
                       [](double x, double) { return -6.0 + 8.0 * x / 2000.0; }),
           10.0);
  SetScheme(c.hd, 1, 2);
  SetFloodDry(c.hd, 0.005, 0.05, 0.1);
  const int ne = c.mesh.elements.nelements;
  Array1<double> rho(ne);
  for (int e = 1; e <= ne; ++e) {
    const double x = c.mesh.elements.xc[e];
    rho[e] = x < 1000.0 ? 1025.0 : x < 1500.0 ? 1000.0 : 0.0;
  }
  c.hd.forcing.density = &rho;
  c.hd.forcing.density_reference = 1012.0;
  StartCase(c, [](double, double) { return 0.0; });
  RunTo(c, t_end);
  EXPECT_EQ(c.run_status, 0);
  const HdState& st = c.hd.state;
  double p_front = 0.0, h_beach = 0.0;
  for (int e = 1; e <= ne; ++e) {
    const double x = c.mesh.elements.xc[e];
    if (std::abs(x - 1000.0) < 60.0) p_front += st.P[e];
    if (x > 1525.0) h_beach = std::max(h_beach, st.h[e]);
  }
  EXPECT_GT(p_front, 0.0);  // the current at the front runs towards the light water
  EXPECT_EQ(h_beach, 0.0);  // nothing climbs the dry beach
}

// The same bits on 1 and 2 threads: tests/e2e/run_ts_processes.sh.
TEST(BaroclinicForce, FrontNearABeachDrivesTheCurrentAndClimbsNoBeach) { RunFront(60.0); }

// The checks of the density field when the forcing is prepared or updated.
TEST(BaroclinicForce, Messages) {
  struct Case {
    int size;
    double reference;
    bool late;
    std::string message;
  } cases[] = {
      {5, 1000.0, false, "PrepareForcingHD: the density field holds 5 values for 16 elements"},
      {16, 0.0, false, "PrepareForcingHD: the reference density must be positive"},
      {16, -1000.0, false, "PrepareForcingHD: the reference density must be positive"},
      {16, 1000.0, true, "UpdateForcingHD: the density forcing was set after PrepareForcingHD"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    EXPECT_FATAL(
        {
          SwCase c;
          const auto bed = [](double, double) { return -1.0; };
          MakeCase(c, RectSpec(0.0, 1.0, 0.0, 1.0, 4, 4, CellLayout::kQuadrilaterals, 0.0, 1, bed), 1.0);
          Array1<double> rho(k.size, 1000.0);
          if (!k.late) {
            c.hd.forcing.density = &rho;
            c.hd.forcing.density_reference = k.reference;
          }
          StartCase(c, [](double, double) { return 0.0; });
          c.hd.forcing.density = &rho;
          c.hd.forcing.density_reference = k.reference;
          StepHD(c.hd, c.solver, c.mesh, 0.0, 0.01, c.run_status);
        },
        k.message);
  }
}

TEST(DensityEquationOfState, PublishedCheckValues) {
  struct Case {
    double S, T, rho;
  } cases[] = {{0.0, 5.0, 999.96675}, {0.0, 25.0, 997.04796}, {35.0, 5.0, 1027.67547}, {35.0, 25.0, 1023.34306}};
  for (const Case& c : cases) EXPECT_NEAR(DensityTSP0(c.T, c.S), c.rho, 1e-4) << "S " << c.S << " T " << c.T;
  // Salt makes water denser; near 4 degrees fresh water is densest.
  EXPECT_GT(DensityTSP0(10.0, 30.0), DensityTSP0(10.0, 20.0));
  EXPECT_GT(DensityTSP0(4.0, 0.0), DensityTSP0(0.0, 0.0));
  EXPECT_GT(DensityTSP0(4.0, 0.0), DensityTSP0(8.0, 0.0));
}

// The record's field by its type, from Array1 temperature and salinity (the
// field forms of the equation of state, one negative salinity among them).
TEST(DensityEquationOfState, UpdateByType) {
  const int n = 5;
  Array1<double> T(n), S(n);
  for (int e = 1; e <= n; ++e) T[e] = 2.0 * e, S[e] = 7.0 * e - 10.0;
  for (int type : {0, 1, 2, 3}) {
    DensityTS d;
    d.type = type;
    d.temperature_reference = 11.0;
    d.salinity_reference = 29.0;
    d.rho0 = DensityTSP0(11.0, 29.0);
    d.field.assign(type > 0 ? n : 0, d.rho0);
    UpdateDensityTS(d, T, S, n);
    ASSERT_EQ(d.field.size(), type > 0 ? n : 0);
    for (int e = 1; e <= d.field.size(); ++e) {
      const double s = std::max(0.0, S[e]);  // negative salinity as fresh water
      const double want = type == 1 ? DensityTSP0(T[e], s) : type == 2 ? DensityTSP0(T[e], 29.0) : DensityTSP0(11.0, s);
      EXPECT_EQ(d.field[e], want) << "type " << type << " element " << e;
    }
  }
  DensityTS d;
  d.type = 1;
  d.field.assign(3, 1000.0);
  EXPECT_FATAL(UpdateDensityTS(d, T, S, 4), "UpdateDensityTS: 4 elements asked for, the density field holds 3");
}

// ---- setup --------------------------------------------------------------------

// Opens a setup file whose TEMPERATURE_SALINITY_MODULE section holds `body`
// (no log: messages go to standard output), and runs the DENSITY setup.
class DensitySetup {
public:
  ~DensitySetup() { SktClose(); }
  void Run(const std::string& body, int nelements = 4) {
    test::WriteTextFile(path_, "[VantorHD]\n[VantorHD.TEMPERATURE_SALINITY_MODULE]\ntemperature_mode = 1\n" + body);
    SktOpenFile(path_, false);
    SktOpenTarget("VantorHD");
    SktOpenSection("TEMPERATURE_SALINITY_MODULE", kNoIndex, nullptr, false);
    SetupDensityTS(d, nelements);
    after_level = SktLevel();
  }
  DensityTS d;
  int after_level = -1;

private:
  test::TempDir dir_;
  std::string path_ = dir_.file("model.toml");
};

const std::string kDensity = "[VantorHD.TEMPERATURE_SALINITY_MODULE.DENSITY]\n";

TEST(DensitySetup, TypesAndReferences) {
  struct Case {
    std::string body;
    int type;
    double t_ref, s_ref;
  } cases[] = {
      // No section, or type 0: the fixed references, whatever is written.
      {"", 0, 10.0, 13.2},
      {kDensity, 0, 10.0, 13.2},
      {kDensity + "type = 0\ntemperature_reference = 20.0\nsalinity_reference = 0.0\n", 0, 10.0, 13.2},
      // Types 1 to 3 read the references, with their defaults.
      {kDensity + "type = 1\n", 1, 10.0, 32.0},
      {kDensity + "type = 2\ntemperature_reference = 4.0\n", 2, 4.0, 32.0},
      {kDensity + "type = 3\nsalinity_reference = -2.0\nformula = 1\ntype_of_buoyancy_calculation = 1\n", 3, 10.0,
       -2.0},
  };
  for (const Case& c : cases) {
    DensitySetup f;
    f.Run(c.body, 6);
    const DensityTS& d = f.d;
    EXPECT_EQ(d.type, c.type) << c.body;
    EXPECT_EQ(d.temperature_reference, c.t_ref) << c.body;
    EXPECT_EQ(d.salinity_reference, c.s_ref) << c.body;
    // The reference density without pressure; negative salinity as fresh.
    EXPECT_EQ(d.rho0, DensityTSP0(c.t_ref, std::max(0.0, c.s_ref))) << c.body;
    EXPECT_EQ(d.field.size(), c.type > 0 ? 6 : 0) << c.body;
    for (double rho : d.field) EXPECT_EQ(rho, d.rho0);
    // The caller's section is current again.
    EXPECT_EQ(f.after_level, 1);
  }
}

TEST(DensitySetup, Messages) {
  const std::string where = " in VantorHD/TEMPERATURE_SALINITY_MODULE/DENSITY";
  struct Case {
    std::string keys, message;
  } cases[] = {
      {"type = 4\n", "Type not supported for density (type = 4" + where},
      {"type = -1\n", "Type not supported for density (type = -1" + where},
      {"type = 1\ntemperature_reference = 120.0\n",
       "SetupDensityTS: the temperature reference must be between -10 and 100 degrees Celsius "
       "(temperature_reference = 120"},
      {"type = 2\ntemperature_reference = -11.0\n", "(temperature_reference = -11"},
      {"type = 3\nsalinity_reference = 250.0\n", "SetupDensityTS: the salinity reference must not exceed 100 PSU"},
      {"type = 0\nformula = 2\n", "Type not supported for density formula (formula = 2" + where},
      {"type = 1\ntype_of_buoyancy_calculation = 0\n",
       "Type not supported for buoyancy calculation (type_of_buoyancy_calculation = 0" + where},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    EXPECT_FATAL(
        {
          DensitySetup f;
          f.Run(kDensity + c.keys);
        },
        c.message);
  }
}

}  // namespace
}  // namespace vhd::test
