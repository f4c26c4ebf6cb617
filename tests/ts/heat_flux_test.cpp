// The heat fluxes of the engine against their formulas written out in
// heat_support.hpp, for a table of weather and water states; the sun's
// position against independent astronomical values; the limits of the wind
// profile, the day and the reflection.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "heat_support.hpp"
#include "hydro/forcing.hpp"

namespace vhd::test {
namespace {

using ref::kDeg;

void ExpectNear(double actual, double expected, const std::string& what) {
  EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << what;
}

TEST(HeatSun, DeclinationAndDayLengthAtTheSolsticesAndEquinox) {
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
  // Geometric day length at 60 degrees north on the June solstice: the sun's
  // centre above the horizon for 2 acos(-tan 60 tan 23.44) / 15 hours.
  const SunTimeTS june = SunTimeAtTS({2021, 6, 21, 12, 0, 0}, 0.0);
  const double phi = 60.0 * kDeg;
  const double ws = std::acos(-std::tan(phi) * std::tan(june.declination));
  EXPECT_NEAR(24.0 * ws / ref::kPi, 2.0 * std::acos(-std::tan(phi) * std::tan(23.44 * kDeg)) / kDeg / 15.0, 0.03);
  EXPECT_NEAR(24.0 * ws / ref::kPi, 18.49, 0.05);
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
  struct Case {
    double W;
    int rounds;  // -1: any below 51
  } cases[] = {{0.3, 0}, {0.5, 0}, {0.51, -1}, {2.0, -1}, {8.0, -1}, {25.0, -1}, {154.0, 51}};
  for (const Case& c : cases) {
    int rounds = -2;
    const double w2 = WindAt2mTS(c.W, &rounds);
    ExpectNear(w2, ref::Charnock2m(c.W), "W = " + std::to_string(c.W));
    if (c.rounds >= 0) {
      EXPECT_EQ(rounds, c.rounds) << c.W;
    } else {
      EXPECT_GT(rounds, 0) << c.W;
      EXPECT_LT(rounds, 51) << c.W;
      EXPECT_LT(w2, c.W);
    }
  }
  // The cut-off at 51 rounds: the converged profile would differ.
  EXPECT_GT(std::fabs(ref::Charnock2m(154.0, 51) - ref::Charnock2m(154.0, 5000)), 1e-3);
  // A wind no storm reaches drives the roughness past 2 m: not moved, finite.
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
  // Wind at or below 0.5 m/s (after the floor) enters the wind function as
  // it is; just above, it is moved to 2 m.
  hx.latent_heat_critical_wind_speed = 0.0;
  for (double W : {0.0, 0.3, 0.5, 0.6}) {
    p.wind = W;
    ExpectNear(HeatFluxesAtTS(hx, noon, p).latent, ref::Latent(0.5, 0.9, 0.0, W, p.Tw, p.Ta, p.R),
               "latent at W = " + std::to_string(W));
  }
}

// One state of water and weather, set through the setup file as constants,
// with the date and hour (UTC) of the step.
struct WeatherCase {
  const char* name;
  double Tw, Ta, RH, clearness, wind;  // deg C, deg C, percent, percent, m/s (0: no wind forcing)
  int sensible, short_wave, long_wave, latent;
  double sw_given, lw_given;
  std::array<int, 6> date;
  CellLayout layout;
};

const WeatherCase kWeather[] = {
    {"WarmWaterCalmDryNoon", 25.0, 10.0, 30.0, 80.0, 0.0, 1, 1, 1, 1, 0.0, 0.0, {2021, 6, 21, 11, 0, 0},
     CellLayout::kMixed},
    {"ColdWaterWindyHumidAfternoon", 2.0, 18.0, 95.0, 20.0, 15.0, 2, 1, 1, 1, 0.0, 0.0, {2021, 6, 21, 14, 0, 0},
     CellLayout::kRandomTriangles},
    {"EvenTemperaturesNight", 12.0, 12.0, 70.0, 50.0, 6.0, 1, 1, 1, 1, 0.0, 0.0, {2021, 6, 21, 23, 0, 0},
     CellLayout::kQuadrilaterals},
    {"WinterMorningLowSun", 4.0, -5.0, 60.0, 100.0, 9.0, 1, 1, 1, 1, 0.0, 0.0, {2021, 12, 21, 10, 0, 0},
     CellLayout::kMixed},
    {"GivenIncomingRadiation", 16.0, 20.0, 50.0, 70.0, 4.0, 2, 2, 2, 1, 600.0, 320.0, {2021, 9, 1, 7, 30, 0},
     CellLayout::kMixed},
    {"GivenNetRadiationOnly", 16.0, 20.0, 50.0, 70.0, 4.0, 0, 3, 3, 0, 150.0, -60.0, {2021, 9, 1, 7, 30, 0},
     CellLayout::kRightTriangles},
};

class HeatWeather : public testing::TestWithParam<WeatherCase> {};

TEST_P(HeatWeather, FluxesSourceAndEvaporationFollowTheFormulas) {
  const WeatherCase& c = GetParam();
  const double lon = 12.0, lat = 55.0;
  const Mesh mesh = GeoMesh(lon, lat, c.layout);
  HeatFixture f;
  f.time.start = c.date;
  std::string keys = "type = 1\nstorage = 1\n";
  keys += "type_of_latent_heat = " + std::to_string(c.latent) + "\n";
  keys += "type_of_sensible_heat = " + std::to_string(c.sensible) + "\n";
  keys += "type_of_short_wave_radiation = " + std::to_string(c.short_wave) + "\n";
  keys += "type_of_long_wave_radiation = " + std::to_string(c.long_wave) + "\n";
  const auto constant = [](double v) { return "format = 0\nconstant_value = " + std::to_string(v) + "\n"; };
  std::string body = Hx(keys) + HxData("AIR_TEMPERATURE", constant(c.Ta)) +
                     HxData("RELATIVE_HUMIDITY", constant(c.RH)) + HxData("CLEARNESS_COEFFICIENT", constant(c.clearness));
  if (c.short_wave > 1) body += HxData("SHORT_WAVE_RADIATION_DATA", constant(c.sw_given));
  if (c.long_wave > 1) body += HxData("LONG_WAVE_RADIATION_DATA", constant(c.lw_given));
  f.SetupHeat(body, mesh);
  ASSERT_TRUE(HeatExchangeActiveTS(f.hx));
  if (c.wind > 0.0) {
    HdWindForcing& w = f.hd.forcing.wind;
    w.type = 1;
    w.format = 0;
    w.constant_speed = c.wind;
    w.constant_direction = 230.0;
    UPDATEWIND(f.hd, 0.0);
  }
  const int ne = mesh.elements.nelements;
  Array1<double> T(ne, c.Tw), source(ne, -1.0), evaporation(ne, -1.0), density(ne, 0.0);
  for (int e = 1; e <= ne; ++e) density[e] = 1000.0 + e;
  f.hd.state.nelements_owned = ne;
  for (int e = 1; e <= ne; ++e) f.hd.state.wetdry[e] = 1;
  CALCHEATEXCHANGE(f.hx, f.hd, mesh, 0.0, 30.0, T, density, 1025.0, source, &evaporation);

  const int day = c.date[1] == 6 ? 171 : c.date[1] == 12 ? 354 : 243;
  const ref::Sun sun = ref::SunOfDay(day);
  const double hours = c.date[3] + c.date[4] / 60.0;
  const double R = c.RH / 100.0, cl = c.clearness / 100.0;
  for (int e = 1; e <= ne; ++e) {
    const std::string at = std::string(c.name) + " element " + std::to_string(e);
    const double phi = mesh.elements.yc[e], lambda = mesh.elements.xc[e] / kDeg;
    const double w = ref::HourAngle(hours, lambda, 0.0, 0.0, sun.Et);
    const double latent = c.latent == 1 ? ref::Latent(0.5, 0.9, 2.0, c.wind, c.Tw, c.Ta, R) : 0.0;
    const double k = 0.0011;
    const double sensible = c.sensible == 1   ? ref::Sensible1(k, 2.0, c.wind, c.Tw, c.Ta)
                            : c.sensible == 2 ? ref::Sensible2(k, c.wind, c.Tw, c.Ta, R, 101300.0)
                                              : 0.0;
    double sw = 0.0;
    if (c.short_wave == 1) sw = ref::ShortWave1(0.295, 0.371, cl, phi, sun, w);
    if (c.short_wave == 2)
      sw = c.sw_given * (1.0 - ref::Reflection(std::max(0.0, ref::SolarAltitude(phi, sun.delta, w))));
    if (c.short_wave == 3) sw = c.sw_given;
    const double lw = c.long_wave == 1   ? ref::LongWave1(0.56, 0.077, 0.1, 0.9, c.Ta, R, cl)
                      : c.long_wave == 2 ? ref::LongWave2(c.lw_given, c.Tw)
                                         : c.lw_given;
    ExpectNear(f.hx.q_latent[e], latent, at + " latent");
    ExpectNear(f.hx.q_sensible[e], sensible, at + " sensible");
    ExpectNear(f.hx.q_short_wave[e], sw, at + " short wave");
    ExpectNear(f.hx.q_long_wave[e], lw, at + " long wave");
    const double total = latent + sensible + sw + lw;
    ExpectNear(f.hx.q_total[e], total, at + " total");
    EXPECT_NEAR(source[e], total / (density[e] * 4217.0), 1e-9 * std::fabs(total) / 4e6) << at;
    EXPECT_NEAR(evaporation[e], latent < 0.0 ? -latent / (2.5e6 * density[e]) : 0.0, 1e-16) << at;
  }
  // The case is what its name says.
  const std::string name = c.name;
  if (name.find("Night") != std::string::npos) {
    EXPECT_EQ(f.hx.q_short_wave[1], 0.0);
  }
  if (name.find("Noon") != std::string::npos || name.find("Afternoon") != std::string::npos) {
    EXPECT_GT(f.hx.q_short_wave[1], 300.0);
  }
  if (name.find("LowSun") != std::string::npos) {
    const double alt = ref::SolarAltitude(mesh.elements.yc[1], sun.delta,
                                          ref::HourAngle(hours, mesh.elements.xc[1] / kDeg, 0.0, 0.0, sun.Et));
    EXPECT_GT(alt, 5.0);
    EXPECT_LT(alt, 30.0);  // the reflection between its limits
  }
}

INSTANTIATE_TEST_SUITE_P(States, HeatWeather, testing::ValuesIn(kWeather),
                         [](const testing::TestParamInfo<WeatherCase>& i) { return std::string(i.param.name); });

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
  f.hd.state.nelements_owned = ne;
  for (int e = 1; e <= ne; ++e) f.hd.state.wetdry[e] = 1;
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

TEST(HeatFluxes, WindAndPressureOfAMapPerElement) {
  // Wind map (format 3): each element its own wind after the soft start and
  // its own air pressure; where the map holds no wind the air is calm.
  const Mesh mesh = MakeMesh(3, 2, 100.0, 100.0, Flat(2.0), CellLayout::kMixed);
  HeatFixture f;
  f.SetupHeat(Hx("type = 1\nstorage = 1\ntype_of_sensible_heat = 2\ntype_of_short_wave_radiation = 0\n"
                 "type_of_long_wave_radiation = 0\n"),
              mesh);
  const int ne = mesh.elements.nelements;
  HdWindForcing& w = f.hd.forcing.wind;
  w.type = 1;
  w.format = 3;
  w.soft = 0.5;
  w.map_delete = -1e30;
  w.map_u.assign(ne, 0.0);
  w.map_v.assign(ne, 0.0);
  w.pressure.assign(ne, 0.0);
  for (int e = 1; e <= ne; ++e) {
    w.map_u[e] = 2.0 * e;
    w.map_v[e] = -3.0;
    w.pressure[e] = 98000.0 + 500.0 * e;
  }
  w.map_v[3] = w.map_delete;
  f.hd.state.nelements_owned = ne;
  for (int e = 1; e <= ne; ++e) f.hd.state.wetdry[e] = 1;
  Array1<double> T(ne, 20.0), source(ne, 0.0), density;
  CALCHEATEXCHANGE(f.hx, f.hd, mesh, 0.0, 30.0, T, density, 1000.0, source, nullptr);
  for (int e = 1; e <= ne; ++e) {
    const double W = e == 3 ? 0.0 : 0.5 * std::hypot(2.0 * e, 3.0);
    const double pa = 98000.0 + 500.0 * e;
    ExpectNear(f.hx.q_sensible[e], ref::Sensible2(0.0011, W, 20.0, 15.0, 0.88, pa), "sensible " + std::to_string(e));
    ExpectNear(f.hx.q_latent[e], ref::Latent(0.5, 0.9, 2.0, W, 20.0, 15.0, 0.88), "latent " + std::to_string(e));
  }
}

}  // namespace
}  // namespace vhd::test
