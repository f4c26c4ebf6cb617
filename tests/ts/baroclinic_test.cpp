// The baroclinic force in the HD step: the first acceleration of water at
// rest under a linear salinity gradient against -g h^2 / (2 rho_ref) drho/dx;
// a uniform density of any value, and a density held by dry land, leave a
// lake at rest exactly as it is without the force; a front near a beach
// drives the current to the light water and climbs no dry beach; the checks
// of the density field at preparation.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../hydro/sw_case.hpp"
#include "hydro/forcing.hpp"
#include "test_support.hpp"
#include "ts/density.hpp"

namespace vhd::test {
namespace {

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

}  // namespace
}  // namespace vhd::test
