// Thin water on a flat bed slows down by bed friction alone. Uniform flow of
// depth h and velocity u with Manning number M obeys
//     du/dt = -g u |u| / (M^2 h^(4/3)),   so   u(t) = u0 / (1 + k u0 t),
// k = g / (M^2 h^(4/3)). Water that is wet and moving, from a few centimetres
// deep up to half a metre, must follow this law (within 5 %) in the middle of
// a long channel, whatever the depths at which flooding and drying act.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sw_case.hpp"

namespace vhd::test {
namespace {

constexpr double g = 9.81;
constexpr double kManning = 32.0;

TEST(ThinWater, FrictionSlowsMovingWaterAtEveryDepth) {
  struct Run {
    double depth;
    CellLayout layout;
    int order;
  };
  const Run runs[] = {
      {0.02, CellLayout::kRandomTriangles, 1}, {0.08, CellLayout::kQuadrilaterals, 2},
      {0.08, CellLayout::kMixed, 1},           {0.5, CellLayout::kRandomTriangles, 2},
  };
  constexpr double u0 = 1.0, t_end = 20.0;
  for (const Run& r : runs) {
    SwCase c;
    MakeCase(c, RectSpec(0, 600.0, 0, 30.0, 60, 3, r.layout, 0.2, 1, {}), 1.0);
    SetScheme(c.hd, 1, r.order);
    SetFloodDry(c.hd, 0.005, 0.05, 0.1);
    c.hd.bed.type = kBedManning;
    c.hd.bed.K.assign(c.hd.state.nelements, g / (kManning * kManning));
    StartCase(c, [&](double, double) { return r.depth; }, [&](double, double) { return u0; });
    // Water thinner than the mass depth starts flooded (at rest); this water
    // has been moving: wet, with its momentum.
    HdState& st = c.hd.state;
    for (int e = 1; e <= st.nelements; ++e) {
      st.wetdry[e] = kWet;
      st.P[e] = u0 * st.h[e];
    }
    InitialStepHD(c.hd, c.solver, c.mesh);
    c.hd.cfl_rate_max_ready = -1.0;
    RunTo(c, t_end);
    ASSERT_EQ(c.run_status, 0);

    const double k = g / (kManning * kManning * std::pow(r.depth, 4.0 / 3.0));
    const double exact = u0 / (1.0 + k * u0 * t_end);
    // Mean velocity of the middle reach (the walls' disturbances travel at
    // most (u0 + sqrt(g h)) t_end = 64 m in).
    double u_sum = 0.0, area = 0.0;
    for (int e = 1; e <= st.nelements; ++e) {
      const double x = c.mesh.elements.xc[e];
      if (x < 200.0 || x > 400.0) continue;
      u_sum += st.u[e] * c.mesh.elements.area[e];
      area += c.mesh.elements.area[e];
    }
    const double u = u_sum / area;
    std::printf("depth %.2f m, order %d: u %.4f m/s, exact %.4f m/s, error %.2f %%\n", r.depth, r.order, u, exact,
                100.0 * std::abs(u - exact) / exact);
    EXPECT_NEAR(u, exact, 0.05 * exact) << "depth " << r.depth;
  }
}

// A film of 0.2 mm at rest on a plane sloping at 25 %, no friction: it
// slides down with the acceleration g S, whatever the mesh. The film lies
// between the drying depth and the mass depth (0.1 and 1 mm here, as in the
// Thacker bowl); at second order its surface is reconstructed from
// neighbours whose bed differs by far more than its depth, so a face can be
// left without depth. Such a face once pushed the film with the pressure of
// the bed step instead of its own (up to 12 g S).
TEST(ThinWater, FilmOnASlopeAcceleratesWithGravity) {
  constexpr double kSlope = 0.25, kFilm = 2e-4, t_end = 0.2;
  for (const CellLayout layout : {CellLayout::kQuadrilaterals, CellLayout::kRandomTriangles, CellLayout::kMixed}) {
    for (const int solver : {1, 2, 3}) {
      SwCase c;
      MakeCase(c, RectSpec(0, 2.0, 0, 1.0, 50, 25, layout, 0.2, 3, [](double x, double) { return -kSlope * x; }), 0.01);
      SetScheme(c.hd, solver, 2);
      SetFloodDry(c.hd, 1e-4, 5e-4, 1e-3);
      StartCase(c, [](double x, double) { return kFilm - kSlope * x; });
      HdState& st = c.hd.state;
      for (int e = 1; e <= st.nelements; ++e) st.wetdry[e] = kWet;
      InitialStepHD(c.hd, c.solver, c.mesh);
      c.hd.cfl_rate_max_ready = -1.0;
      RunTo(c, t_end);
      ASSERT_EQ(c.run_status, 0);
      // Away from the walls (the film drains from the upper one and piles up
      // against the lower one at most (g S t_end) t_end + sqrt(g h) t_end,
      // under 0.1 m).
      const double exact = 9.81 * kSlope * t_end;
      double fastest = 0.0;
      for (int e = 1; e <= st.nelements; ++e) {
        const double x = c.mesh.elements.xc[e], y = c.mesh.elements.yc[e];
        if (x < 0.3 || x > 1.7 || y < 0.3 || y > 0.7) continue;
        fastest = std::max(fastest, std::hypot(st.u[e], st.v[e]));
      }
      std::printf("film, layout %d, solver %d: fastest %.3f m/s, g S t %.3f m/s\n", static_cast<int>(layout), solver,
                  fastest, exact);
      EXPECT_LT(fastest, 1.1 * exact) << "layout " << static_cast<int>(layout) << ", solver " << solver;
      EXPECT_GT(fastest, 0.6 * exact) << "layout " << static_cast<int>(layout) << ", solver " << solver;
    }
  }
}

}  // namespace
}  // namespace vhd::test
