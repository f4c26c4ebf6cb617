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

namespace vhd::test {
namespace {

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
