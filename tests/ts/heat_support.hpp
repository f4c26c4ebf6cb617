#pragma once
// Helpers of the heat-exchange tests: the HD setup with a HEAT_EXCHANGE
// section on a generated mesh.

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
  // HD setup, then HEAT_EXCHANGE inside TEMPERATURE_SALINITY_MODULE; every
  // element owned and wet.
  void SetupHeat(const std::string& ts_sections, const Mesh& mesh) {
    Setup(kHd + Ts("", "temperature_mode = 2\n") + ts_sections, mesh);
    SktOpenSection("TEMPERATURE_SALINITY_MODULE");
    SetupHeatExchangeTS(hx, hd, mesh);
    SktCloseSection();
    hd.state.nelements_owned = mesh.elements.nelements;
    for (int e = 1; e <= mesh.elements.nelements; ++e) hd.state.wetdry[e] = 1;
  }
  HeatExchangeTS hx;
};

namespace ref {
constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;
}  // namespace ref

}  // namespace vhd::test
