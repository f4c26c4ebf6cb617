#pragma once
// Helpers of the heat-exchange tests: the HD setup with a HEAT_EXCHANGE
// section on a generated mesh, and the fluxes written out from their
// formulas, independently of the engine.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "../hydro/setup_support.hpp"
#include "ts/heat_exchange.hpp"

namespace vhd::test {

inline std::string Ts(const std::string& path, const std::string& keys) {
  return "[VantorHD.TEMPERATURE_SALINITY_MODULE" + (path.empty() ? std::string() : "." + path) + "]\n" + keys;
}
inline std::string Hx(const std::string& keys) { return Ts("HEAT_EXCHANGE", keys); }
inline std::string HxData(const std::string& name, const std::string& keys) {
  return Ts("HEAT_EXCHANGE." + name, keys);
}

// A mesh around longitude lon and latitude lat (degrees) on "LONG/LAT"
// (radians), cells of 0.01 degrees, depth metres deep.
inline Mesh GeoMesh(double lon, double lat, CellLayout layout, double depth = 2.0, int nx = 3, int ny = 2) {
  const double d = 0.01 * std::numbers::pi / 180.0;
  return MakeMesh(nx, ny, d, d, Flat(depth), layout, "LONG/LAT", lon * std::numbers::pi / 180.0,
                  lat * std::numbers::pi / 180.0);
}

class HeatFixture : public HdSetupFixture {
 public:
  // HD setup, then HEAT_EXCHANGE inside TEMPERATURE_SALINITY_MODULE.
  void SetupHeat(const std::string& ts_sections, const Mesh& mesh) {
    Setup(kHd + Ts("", "temperature_mode = 2\n") + ts_sections, mesh);
    SktOpenSection("TEMPERATURE_SALINITY_MODULE");
    SetupHeatExchangeTS(hx, hd, mesh);
    SktCloseSection();
  }
  void ExpectHeatSetupStops(const std::string& ts_sections, const Mesh& mesh, const std::string& message) {
    ExpectStop([&] { SetupHeat(ts_sections, mesh); }, log_path, message);
  }
  HeatExchangeTS hx;
};

// ---- the formulas written out ------------------------------------------------

namespace ref {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;
constexpr double kSigma = 5.6697e-8;

inline double Charnock2m(double W, int max_rounds = 51) {
  if (W <= 0.5) return W;
  double z = 0.1, znew = 0.1;
  for (int i = 0; i < max_rounds; ++i) {
    const double ustar = 0.4 * W / std::log(10.0 / z);
    znew = 0.014 * ustar * ustar / 9.81;
    const bool done = std::fabs(z - znew) < 0.001 * znew;
    z = znew;
    if (done) break;
  }
  return W * std::log(2.0 / znew) / std::log(10.0 / znew);
}

inline double Latent(double A, double B, double Wc, double wind, double Tw, double Ta, double R) {
  const double W = Charnock2m(std::max(wind, Wc));
  const auto sat = [](double T) { return std::exp(5418.0 / 273.15 - 5418.0 / (273.15 + T)) / (273.15 + T); };
  return -(A + B * W) * 4370.0 * (sat(Tw) - R * sat(Ta));
}

inline double Sensible1(double k, double Wc, double wind, double Tw, double Ta) {
  return 1309.1 * k * std::max(wind, Wc) * (Ta - Tw);
}

inline double Sensible2(double k, double wind, double Tw, double Ta, double R, double pa) {
  const auto e = [](double T) { return 100.0 * std::pow(10.0, (0.7859 + 0.03477 * T) / (1.0 + 0.00412 * T)); };
  const double ew = e(Tw), ea = R * e(Ta);
  const double rw = (ew / 461.495 + (pa - ew) / 287.05) / (Tw + 273.15);
  const double ra = (ea / 461.495 + (pa - ea) / 287.05) / (Ta + 273.15);
  const double rm = (rw + ra) / 2.0;
  const double free = 140.98 * rm * std::cbrt((ra - rw) * 9.81 * 5.224489795918368e-10 / (1.6e-5 * rm));
  return (1.3 * 1007.0 * k * wind + free) * (Ta - Tw);
}

// Spencer's series at day number d (0 on 1 January).
struct Sun {
  double E0, Et, delta;
};
inline Sun SunOfDay(int d) {
  const double g = 2.0 * kPi * (d - 1) / 365.0;
  Sun s;
  s.E0 = 1.00011 + 0.034221 * std::cos(g) + 0.00128 * std::sin(g) + 0.000719 * std::cos(2 * g) +
         0.000077 * std::sin(2 * g);
  s.Et = (229.18 / 60.0) * (0.000075 + 0.001868 * std::cos(g) - 0.032077 * std::sin(g) -
                            0.014615 * std::cos(2 * g) - 0.04089 * std::sin(2 * g));
  s.delta = 0.006918 - 0.399912 * std::cos(g) + 0.070257 * std::sin(g) - 0.006758 * std::cos(2 * g) +
            0.000907 * std::sin(2 * g) - 0.002697 * std::cos(3 * g) + 0.00148 * std::sin(3 * g);
  return s;
}

// Hour angle (rad, positive before noon, in -pi .. pi) at `hours` of the
// clock of the zone of meridian lon_std (degrees) displaced by dh hours, at
// longitude lon (degrees east).
inline double HourAngle(double hours, double lon, double lon_std, double dh, double Et) {
  const double solar_time = hours - dh + (lon - lon_std) / 15.0 + Et;
  double w = (12.0 - solar_time) * 15.0 * kDeg;
  while (w > kPi) w -= 2 * kPi;
  while (w <= -kPi) w += 2 * kPi;
  return w;
}

inline double Reflection(double alpha) {
  if (alpha >= 30.0) return 0.05;
  if (alpha >= 5.0) return 0.05 + 0.43 * (30.0 - alpha) / 25.0;
  return 0.48 * alpha / 5.0;
}

inline double SolarAltitude(double phi, double delta, double w) {
  const double s = std::sin(phi) * std::sin(delta) + std::cos(phi) * std::cos(delta) * std::cos(w);
  return std::asin(std::clamp(s, -1.0, 1.0)) / kDeg;
}

// Net short wave of type 1 (W/m2).
inline double ShortWave1(double A, double B, double c, double phi, const Sun& sun, double w) {
  const double ws = std::acos(std::clamp(-std::tan(phi) * std::tan(sun.delta), -1.0, 1.0));
  if (!(ws > 0.0) || std::fabs(w) >= ws) return 0.0;
  const double a = 0.409 + 0.5016 * std::sin(ws - kPi / 3.0), b = 0.6609 - 0.4767 * std::sin(ws - kPi / 3.0);
  const double frac = std::min(c, 1.0);
  const double geo = 0.9971466573496368 * std::cos(phi) * std::cos(sun.delta) * std::cos(w) +
                     std::sin(phi) * std::sin(sun.delta);
  const double I = std::max(0.0, (a + b * std::cos(w)) * (A + B * frac) * 4.9212e6 / 3600.0 * sun.E0 * geo);
  return I * (1.0 - Reflection(std::max(0.0, SolarAltitude(phi, sun.delta, w))));
}

inline double LongWave1(double L1, double L2, double L3, double L4, double Ta, double R, double c) {
  const double ed = 33.8639 * R * (std::pow(0.00738 * Ta + 0.8072, 8) - 1.9e-5 * std::fabs(1.8 * Ta + 48.0) + 0.001316);
  const double Tk = Ta + 273.15;
  return -(L3 + L4 * std::min(c, 1.0)) * kSigma * Tk * Tk * Tk * Tk * (L1 - L2 * std::sqrt(ed));
}

inline double LongWave2(double given, double Tw) {
  const double Tk = Tw + 273.15;
  return given - 0.95545 * kSigma * Tk * Tk * Tk * Tk;
}

}  // namespace ref

}  // namespace vhd::test
