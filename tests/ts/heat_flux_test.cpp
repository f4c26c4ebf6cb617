// The sun's position against independent astronomical values; the limits of
// the wind profile, the day and the reflection; the signs of the fluxes and the
// elements that get none. The inputs per element: a map that varies in time
// and domain (format 3) and a time series (format 1), interpolated in time (a
// map value the file does not give falls back to the input's default), and
// the flow's wind map (format 3), each element its own wind after the soft
// start and its own air pressure (calm where the map holds no wind).
// A still, well-mixed water column under steady weather, stepped with
// dT/dt = source / h from the engine's temperature source: it relaxes to the
// temperature at which the net flux of one point vanishes, along
// the exponential of the linearised flux, and the heat it gains is the sum of
// the fluxes.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "heat_support.hpp"
#include "hydro/forcing.hpp"
#include "io/units.hpp"
#include "io/zrn.hpp"
#include "mesh_file.hpp"

namespace vhd::test {
namespace {

using ref::kDeg;

TEST(HeatSun, DeclinationDistanceAndEquationOfTime) {
  // Declination of the sun at its extremes is the obliquity of the ecliptic
  // (23.44 degrees in 2021). At the March equinox it changes by 0.4 degrees
  // a day; the series is a fit over a mean year (its equinox a day later than
  // 2021's) read at the start of the day before: within two and a half days'
  // change.
  struct Case {
    std::array<int, 6> date;
    double declination, tolerance;
  } cases[] = {
      {{2021, 6, 21, 3, 32, 0}, 23.44, 0.1},
      {{2021, 12, 21, 15, 59, 0}, -23.44, 0.1},
      {{2021, 3, 20, 9, 37, 0}, 0.0, 1.0},
  };
  for (const Case& c : cases) {
    const SunTimeTS s = SunTimeAtTS(c.date, 0.0);
    EXPECT_NEAR(s.declination / kDeg, c.declination, c.tolerance) << c.date[1];
  }
  // Earth is farthest from the sun in early July: E0 below 1 there, above 1
  // in early January; the equation of time is about +16 minutes (sun ahead of
  // the clock) at the start of November.
  EXPECT_LT(SunTimeAtTS({2021, 7, 4, 0, 0, 0}, 0.0).E0, 0.97);
  EXPECT_GT(SunTimeAtTS({2021, 1, 3, 0, 0, 0}, 0.0).E0, 1.03);
  EXPECT_NEAR(SunTimeAtTS({2021, 11, 3, 0, 0, 0}, 0.0).Et * 60.0, 16.4, 0.5);
}

TEST(HeatSun, CalendarCarriesDaysAndYears) {
  struct Case {
    std::array<int, 6> start;
    double t;
    double hours;
    int day;
  } cases[] = {
      {{2021, 1, 1, 0, 0, 0}, 0.0, 0.0, 0},
      {{2021, 1, 1, 6, 30, 36}, 0.0, 6.51, 0},
      {{2021, 12, 31, 23, 0, 0}, 7200.0, 1.0, 0},      // into the next year
      {{2021, 12, 31, 12, 0, 0}, 0.0, 12.0, 364},
      {{2020, 12, 31, 12, 0, 0}, 0.0, 12.0, 365},      // leap year
      {{2020, 2, 28, 22, 0, 0}, 3 * 3600.0, 1.0, 59},  // 29 February
      {{2021, 3, 1, 0, 0, 0}, 86400.0 * 10 + 1800.0, 0.5, 69},
  };
  for (const Case& c : cases) {
    const SunTimeTS s = SunTimeAtTS(c.start, c.t);
    EXPECT_NEAR(s.hours, c.hours, 1e-12) << c.start[0] << "-" << c.start[1] << "-" << c.start[2];
    EXPECT_EQ(s.day, c.day) << c.start[0] << "-" << c.start[1] << "-" << c.start[2];
  }
}

TEST(HeatWind, ProfileTo2mAndItsLimits) {
  // Up to 0.5 m/s the wind is taken as it is; above, the iterated log profile
  // lowers it to 2 m in fewer than 51 rounds, until a wind no storm reaches,
  // whose roughness would pass 2 m: cut off at 51 rounds, then not moved.
  for (double W : {0.3, 0.5}) {
    int rounds = -1;
    EXPECT_EQ(WindAt2mTS(W, &rounds), W);
    EXPECT_EQ(rounds, 0);
  }
  for (double W : {0.51, 2.0, 8.0, 25.0}) {
    int rounds = -1;
    const double w2 = WindAt2mTS(W, &rounds);
    EXPECT_GT(rounds, 0) << W;
    EXPECT_LT(rounds, 51) << W;
    EXPECT_LT(w2, W);
    EXPECT_GT(w2, 0.7 * W);  // the log profile between 2 and 10 m over water
  }
  int rounds = -1;
  WindAt2mTS(154.0, &rounds);
  EXPECT_EQ(rounds, 51);
  for (double W : {156.0, 300.0, 1e4}) EXPECT_EQ(WindAt2mTS(W), W);
}

TEST(HeatShortWave, ReflectionAtTheAltitudeLimits) {
  struct Case {
    double alpha, r;
  } cases[] = {{0.0, 0.0}, {2.5, 0.24}, {5.0, 0.48}, {17.5, 0.265}, {30.0, 0.05}, {60.0, 0.05}, {90.0, 0.05}};
  for (const Case& c : cases) EXPECT_NEAR(SurfaceReflectionTS(c.alpha), c.r, 1e-15) << c.alpha;
}

TEST(HeatFluxes, NightPolarNightCappedClearnessAndLightWind) {
  HeatExchangeTS hx;
  hx.type = 1;
  HeatPointTS p;
  p.Tw = 10.0, p.Ta = 12.0, p.R = 0.8, p.clearness = 0.6, p.wind = 4.0;
  // 80 degrees north in December: the sun stays below the horizon.
  p.lat = 80.0 * kDeg;
  const SunTimeTS december = SunTimeAtTS({2021, 12, 15, 12, 0, 0}, 0.0);
  EXPECT_EQ(HeatFluxesAtTS(hx, december, p).short_wave, 0.0);
  // 55 degrees north at midnight in June: night.
  p.lat = 55.0 * kDeg;
  EXPECT_EQ(HeatFluxesAtTS(hx, SunTimeAtTS({2021, 6, 21, 0, 0, 0}, 0.0), p).short_wave, 0.0);
  // A clearness above 1 counts as 1 in the short and the long wave.
  const SunTimeTS noon = SunTimeAtTS({2021, 6, 21, 12, 0, 0}, 0.0);
  HeatPointTS clear = p;
  clear.clearness = 1.0;
  p.clearness = 1.7;
  const HeatFluxesTS q = HeatFluxesAtTS(hx, noon, p), q1 = HeatFluxesAtTS(hx, noon, clear);
  EXPECT_GT(q1.short_wave, 500.0);
  EXPECT_EQ(q.short_wave, q1.short_wave);
  EXPECT_EQ(q.long_wave, q1.long_wave);
}

TEST(HeatFluxes, SignsFollowTheTemperaturesAndHumidity) {
  // Warm water under cold dry air loses heat by evaporation and conduction;
  // cold water under warmer saturated air gains by both (condensation). The
  // long wave of the computed type leaves the water.
  HeatExchangeTS hx;
  hx.type = 1;
  const SunTimeTS sun = SunTimeAtTS({2021, 6, 21, 12, 0, 0}, 0.0);
  HeatPointTS warm, cold;
  warm.Tw = 25.0, warm.Ta = 10.0, warm.R = 0.3, warm.clearness = 0.7, warm.wind = 6.0, warm.lat = 55.0 * kDeg;
  cold = warm;
  cold.Tw = 5.0, cold.Ta = 15.0, cold.R = 1.0;
  const HeatFluxesTS qw = HeatFluxesAtTS(hx, sun, warm), qc = HeatFluxesAtTS(hx, sun, cold);
  EXPECT_LT(qw.latent, 0.0);
  EXPECT_LT(qw.sensible, 0.0);
  EXPECT_GT(qc.latent, 0.0);
  EXPECT_GT(qc.sensible, 0.0);
  EXPECT_LT(qw.long_wave, 0.0);
  EXPECT_LT(qc.long_wave, 0.0);
  // Calm air, type 2: free convection cools water under colder air and does
  // nothing under warmer air (a stable layer, nothing rises).
  hx.type_of_sensible_heat = 2;
  for (HeatPointTS* p : {&warm, &cold}) p->wind = 0.0, p->R = 0.88;
  EXPECT_LT(HeatFluxesAtTS(hx, sun, warm).sensible, -1.0);
  EXPECT_EQ(HeatFluxesAtTS(hx, sun, cold).sensible, 0.0);
  // Water at 20 degrees under no incoming long wave (given, type 2) emits
  // eps sigma T^4 with the emissivity of water, 0.95 to 0.97: about 400 W/m2.
  hx.type_of_long_wave_radiation = 2;
  HeatPointTS still = warm;
  still.Tw = 20.0, still.long_wave = 0.0;
  EXPECT_NEAR(HeatFluxesAtTS(hx, sun, still).long_wave, -0.96 * 5.670e-8 * std::pow(293.15, 4), 5.0);
}

TEST(HeatFluxes, SunRisesAtTheLocalHourOfEveryLongitude) {
  // 150 degrees east: 22:00 UTC is 08:00 next morning at the place. The hour
  // angle must be taken round the day for the sun to be up; the same instant
  // on the local zone's clock gives the same radiation.
  HeatExchangeTS utc, local;
  utc.type = local.type = 1;
  local.standard_meridian = 150.0;
  HeatPointTS p;
  p.Tw = p.Ta = 20.0, p.R = 0.7, p.clearness = 0.8, p.lat = -30.0 * kDeg, p.lon = 150.0 * kDeg;
  const double q_utc = HeatFluxesAtTS(utc, SunTimeAtTS({2021, 6, 20, 22, 0, 0}, 0.0), p).short_wave;
  const double q_local = HeatFluxesAtTS(local, SunTimeAtTS({2021, 6, 21, 8, 0, 0}, 0.0), p).short_wave;
  EXPECT_GT(q_utc, 50.0);
  EXPECT_NEAR(q_utc, q_local, 0.01 * q_local);
}

TEST(HeatFluxes, DryAndIceCoveredElementsGetNone) {
  const Mesh mesh = GeoMesh(12.0, 55.0, CellLayout::kMixed);
  HeatFixture f;
  f.time.start = {2021, 6, 21, 12, 0, 0};
  f.SetupHeat(Hx("type = 1\nstorage = 2\n"), mesh);
  const int ne = mesh.elements.nelements;
  ASSERT_GE(ne, 4);
  HdIce& ice = f.hd.forcing.ice;
  ice.type = 1;
  ice.cover.assign(ne, 0.0);
  ice.cover[2] = 1.0;
  ice.cover[3] = 0.4;  // open enough
  f.hd.state.wetdry[1] = 0;
  f.hd.state.wetdry[4] = 2;  // flooded: mass only
  Array1<double> T(ne, 15.0), source(ne, 7.0), density;
  for (int step = 1; step <= 2; ++step)
    CALCHEATEXCHANGE(f.hx, f.hd, mesh, 0.0, 60.0, T, density, 1000.0, source, nullptr);
  for (int e = 1; e <= ne; ++e) {
    const bool none = e == 1 || e == 2 || e == 4;
    EXPECT_EQ(source[e] == 0.0, none) << e;
    EXPECT_EQ(f.hx.q_total[e] == 0.0, none) << e;
    EXPECT_EQ(f.hx.acc_total[e] == 0.0, none) << e;
    if (!none) {
      EXPECT_NEAR(f.hx.acc_short_wave[e], 2 * f.hx.q_short_wave[e] * 1e-5 * 60.0, 1e-12);
      EXPECT_NEAR(source[e], f.hx.q_total[e] / (1000.0 * 4217.0), 1e-15);
    }
  }
}

TEST(HeatInputs, MapsAndSeriesAreInterpolatedInTimeAndTakenPerElement) {
  const Mesh mesh = MakeMesh(3, 2, 100.0, 100.0, Flat(2.0), CellLayout::kMixed);
  const int ne = mesh.elements.nelements;
  HeatFixture f;
  const ZrnDateTime start = zrnDateTime(f.time.start);

  // Air temperature per element: 5 + e at the start, 5 + 2 e an hour later;
  // element 2 has no value.
  WriteMeshFile(f.dir.file("air.zrnu"), mesh, 1, 2, 3600.0, [](int, int step, int e) {
    return e == 2 ? kZrnDefaultDeleteValue : 5.0 + (step + 1) * e;
  });

  // Relative humidity: 40 percent at the start, 80 an hour later.
  ZrnFile series;
  ASSERT_EQ(zrnHeaderCreate(series, f.dir.file("humidity.zrn0"), kZrnFileData, "humidity"), 0);
  ASSERT_EQ(zrnSetEqCalendarAxis(series, start, 3600.0), 0);
  ASSERT_EQ(zrnSetItemInfo(series, 1, "Humidity", kUvqItemUndefined, kUvqUnitUndefined, kZrnDouble), 0);
  ASSERT_EQ(zrnSetItemAxisEqD0(series, 1), 0);
  ASSERT_EQ(zrnFileCreate(series), 0);
  for (double v : {40.0, 80.0}) ASSERT_EQ(zrnWriteItemTimeStep(series, 0.0, &v, 1), 0);
  ASSERT_EQ(zrnFileClose(series), 0);

  f.SetupHeat(Hx("type = 1\nstorage = 1\ntype_of_sensible_heat = 2\ntype_of_short_wave_radiation = 0\n"
                 "type_of_long_wave_radiation = 0\n") +
                  HxData("AIR_TEMPERATURE", "format = 3\nfile_name = \"air.zrnu\"\n") +
                  HxData("RELATIVE_HUMIDITY", "format = 1\nfile_name = \"humidity.zrn0\"\n"),
              mesh);
  HdWindForcing& w = f.hd.forcing.wind;
  w.type = 1, w.format = 3, w.soft = 0.5, w.map_delete = -1e30;
  w.map_u.assign(ne, 0.0), w.map_v.assign(ne, -3.0), w.pressure.assign(ne, 0.0);
  for (int e = 1; e <= ne; ++e) w.map_u[e] = 2.0 * e, w.pressure[e] = 98000.0 + 500.0 * e;
  w.map_v[3] = w.map_delete;
  Array1<double> T(ne, 12.0), source(ne, 0.0), density;
  for (double t : {0.0, 1800.0, 2700.0}) {
    CALCHEATEXCHANGE(f.hx, f.hd, mesh, t, 30.0, T, density, 1000.0, source, nullptr);
    // Each element as one point with the interpolated air temperature and
    // humidity, its wind and its pressure.
    const double s = t / 3600.0;
    HeatPointTS p;
    p.Tw = 12.0, p.R = 0.4 + 0.4 * s;
    for (int e = 1; e <= ne; ++e) {
      p.Ta = e == 2 ? 15.0 : 5.0 + (1.0 + s) * e;
      p.wind = e == 3 ? 0.0 : 0.5 * std::hypot(2.0 * e, 3.0);
      p.pa = 98000.0 + 500.0 * e;
      const HeatFluxesTS q = HeatFluxesAtTS(f.hx, SunTimeAtTS(f.time.start, t), p);
      const double latent = q.latent, sensible = q.sensible;
      EXPECT_NEAR(f.hx.q_latent[e], latent, 1e-9 * std::fabs(latent)) << "t " << t << " element " << e;
      EXPECT_NEAR(f.hx.q_sensible[e], sensible, 1e-9 * std::fabs(sensible) + 1e-12) << "t " << t << " element " << e;
    }
    EXPECT_NE(f.hx.q_sensible[1], f.hx.q_sensible[3]);
  }
  CloseHeatExchangeTS(f.hx);
}

constexpr double kRho = 1000.0, kCp = 4217.0;
constexpr double kAir = 14.0, kHumidity = 0.75, kWind = 5.0, kShortWave = 180.0, kLongWaveIn = 310.0;

// Net flux into the water of one point at water temperature T.
double NetFlux(const HeatExchangeTS& hx, double T) {
  HeatPointTS p;
  p.Tw = T, p.Ta = kAir, p.R = kHumidity, p.wind = kWind, p.short_wave = kShortWave, p.long_wave = kLongWaveIn;
  return HeatFluxesAtTS(hx, SunTimeAtTS({2021, 6, 21, 12, 0, 0}, 0.0), p).Total();
}

double Equilibrium(const HeatExchangeTS& hx) {
  double lo = -20.0, hi = 50.0;  // NetFlux(lo) > 0 > NetFlux(hi)
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (NetFlux(hx, mid) > 0.0 ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

TEST(HeatColumn, RelaxesToTheEquilibriumAndKeepsItsHeatBudget) {
  struct Column {
    const char* name;
    double offset;  // initial temperature minus the equilibrium (K)
    double depth;   // m
    CellLayout layout;
  } columns[] = {{"warm column cools", 3.0, 1.5, CellLayout::kMixed},
                 {"cold column warms", -4.0, 0.8, CellLayout::kRandomTriangles}};
  for (const Column& c : columns) {
    const Mesh mesh = MakeMesh(3, 2, 100.0, 100.0, Flat(c.depth), c.layout);
    HeatFixture f;
    const auto constant = [](double v) { return "format = 0\nconstant_value = " + std::to_string(v) + "\n"; };
    f.SetupHeat(Hx("type = 1\nstorage = 2\ntype_of_short_wave_radiation = 3\ntype_of_long_wave_radiation = 2\n") +
                    HxData("SHORT_WAVE_RADIATION_DATA", constant(kShortWave)) +
                    HxData("LONG_WAVE_RADIATION_DATA", constant(kLongWaveIn)) +
                    HxData("AIR_TEMPERATURE", constant(kAir)) + HxData("RELATIVE_HUMIDITY", constant(100 * kHumidity)),
                mesh);
    HdWindForcing& w = f.hd.forcing.wind;
    w.type = 1;
    w.format = 0;
    w.constant_speed = kWind;
    UPDATEWIND(f.hd, 0.0);

    const double Teq = Equilibrium(f.hx);
    // Between the air and the temperature the sun alone would bring.
    ASSERT_GT(Teq, 5.0);
    ASSERT_LT(Teq, 30.0);
    const double slope = (NetFlux(f.hx, Teq + 1e-4) - NetFlux(f.hx, Teq - 1e-4)) / 2e-4;
    ASSERT_LT(slope, 0.0);
    const double tau = kRho * kCp * c.depth / -slope;
    const double dt = 300.0;
    const int n_tau = static_cast<int>(std::lround(tau / dt)), nsteps = 12 * n_tau;

    const int ne = mesh.elements.nelements;
    const double T0 = Teq + c.offset;
    Array1<double> T(ne, T0), source(ne, 0.0), density;
    double heat_in = 0.0;  // sum of q A dt (J)
    for (int n = 1; n <= nsteps; ++n) {
      CALCHEATEXCHANGE(f.hx, f.hd, mesh, (n - 1) * dt, dt, T, density, kRho, source, nullptr);
      for (int e = 1; e <= ne; ++e) {
        heat_in += f.hx.q_total[e] * mesh.elements.area[e] * dt;
        T[e] += dt * source[e] / c.depth;
      }
      if (n == n_tau) {
        const double expected = std::exp(-n * dt / tau);
        for (int e = 1; e <= ne; ++e) EXPECT_NEAR((T[e] - Teq) / c.offset, expected, 0.05 * expected) << c.name;
      }
    }
    double heat_gained = 0.0, accumulated = 0.0;
    for (int e = 1; e <= ne; ++e) {
      EXPECT_NEAR(T[e], Teq, 1e-3) << c.name;
      heat_gained += kRho * kCp * c.depth * mesh.elements.area[e] * (T[e] - T0);
      accumulated += f.hx.acc_total[e] * 1e5 * mesh.elements.area[e];
    }
    EXPECT_NEAR(heat_gained, heat_in, 1e-8 * std::fabs(heat_in)) << c.name;
    EXPECT_NEAR(accumulated, heat_in, 1e-8 * std::fabs(heat_in)) << c.name;
  }
}

}  // namespace
}  // namespace vhd::test
