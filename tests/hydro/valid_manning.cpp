// Bed friction against exact solutions. Uniform flow down a sloping channel
// with Manning friction tends to the normal flow: in a long closed channel
// started with a uniform depth and a uniform velocity, the middle reach (not
// yet reached by the disturbances from the closed ends) follows the exact
// relaxation of the velocity towards the normal velocity of the bed drag (or
// of the bed and ice drag under full ice cover), keeps its depth, and ends at
// the normal depth of its discharge. Thin water slows down by friction alone,
// and a film on a slope accelerates with gravity.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sw_case.hpp"

namespace vhd::test {
namespace {

constexpr double g = 9.81;
constexpr double kSlope = 1e-3;     // bed slope S0
constexpr double kManning = 32.0;   // Manning number M (m^(1/3)/s)
constexpr double kDepth = 0.5;      // uniform depth (m)
constexpr double kLength = 3000.0;  // channel length (m)
constexpr double kReach0 = 1200.0, kReach1 = 1800.0;  // middle reach checked (m)

// Depth-averaged momentum balance of uniform flow, with c_f = K / h^(1/3),
// K = g / M^2 of the bed (plus K_s = g / M_s^2 of the ice roughness height
// k_s under full ice cover, M_s = 25.4 / k_s^(1/6)):
//   du/dt = g S0 - K u^2 / h^(4/3) = g S0 (1 - u^2 / u_n^2),
// u_n = (g S0 h^(4/3) / K)^(1/2) the normal velocity (M h^(2/3) S0^(1/2) of
// the bed alone). From u0 the velocity is
//   u_n tanh(s + atanh(u0 / u_n))   (u0 < u_n),
//   u_n coth(s + acoth(u0 / u_n))   (u0 > u_n),   s = g S0 t / u_n.
constexpr double kKs = 0.02;  // ice roughness height (m)
double IceDrag() { return g / std::pow(25.4 / std::pow(kKs, 1.0 / 6.0), 2); }
double NormalVelocity(double h, double K = g / (kManning * kManning)) {
  return std::sqrt(g * kSlope * std::pow(h, 4.0 / 3.0) / K);
}

double ExactVelocity(double u0, double t, double un) {
  const double s = g * kSlope * t / un;
  const double r = u0 / un;
  if (r < 1) return un * std::tanh(s + std::atanh(r));
  if (r > 1) return un / std::tanh(s + 0.5 * std::log((r + 1) / (r - 1)));
  return un;
}

// Normal depth of the discharge q per unit width: h_n = (q / (M S0^(1/2)))^(3/5).
double NormalDepth(double q) { return std::pow(q / (kManning * std::sqrt(kSlope)), 0.6); }

struct Result {
  double u_mean_error = 0;   // |mean u - u_exact| / u_n over the reach
  double hn_mean_error = 0;  // |mean h - h_n(mean q)| / mean h over the reach
  double u_error = 0;        // largest |u - u_exact| / u_n of an element in the reach
  double h_error = 0;        // largest |h - h0| / h0 of an element in the reach
  double v_max = 0;          // largest |v| / u_n in the reach
};

// ice: 0 none, else the ice type of a full cover (1: concentration 1, 2:
// thickness 0.3 m) with the roughness height kKs.
Result RunChannel(double u0, double t_end, int solver, int order, int drag_discretisation, int ice) {
  SwCase c;
  MakeCase(c,
           RectSpec(0, kLength, 0, 30.0, 300, 3, CellLayout::kRandomTriangles, 0.2, 23,
                    [](double x, double) { return -kSlope * x; }),
           10.0);
  SetScheme(c.hd, solver, order);
  c.hd.solution.bed_resistance_discretization = drag_discretisation;
  HdModule& hd = c.hd;
  SetBed(hd, kBedManning, g / (kManning * kManning));
  HdIce& cover = hd.forcing.ice;
  cover.type = ice;
  InitDataSpec(cover.data, 1, {ice == 2 ? 0.3 : 1.0});
  cover.roughness.values.assign(hd.state.nelements, kKs);
  StartCase(c, [](double x, double) { return kDepth - kSlope * x; }, [&](double, double) { return u0; });
  RunTo(c, t_end);
  EXPECT_EQ(c.run_status, 0);

  const double un = NormalVelocity(kDepth, g / (kManning * kManning) + (ice ? IceDrag() : 0.0));
  const double ue = ExactVelocity(u0, t_end, un);
  const HdState& st = hd.state;
  Result r;
  double area = 0, h_sum = 0, u_sum = 0, q_sum = 0;
  for (int e = 1; e <= st.nelements; ++e) {
    const double x = c.mesh.elements.xc[e], a = c.mesh.elements.area[e];
    if (x < kReach0 || x > kReach1) continue;
    area += a;
    h_sum += st.h[e] * a;
    u_sum += st.u[e] * a;
    q_sum += st.h[e] * st.u[e] * a;
    r.u_error = std::max(r.u_error, std::abs(st.u[e] - ue) / un);
    r.h_error = std::max(r.h_error, std::abs(st.h[e] - kDepth) / kDepth);
    r.v_max = std::max(r.v_max, std::abs(st.v[e]) / un);
  }
  r.u_mean_error = std::abs(u_sum / area - ue) / un;
  r.hn_mean_error = std::abs(h_sum / area - NormalDepth(q_sum / area)) / (h_sum / area);
  return r;
}

TEST(ValidManning, UniformFlowTendsToTheNormalDepth) {
  const double un = NormalVelocity(kDepth);
  // Four relaxation times u_n / (g S0): within 0.1 % of the normal flow.
  const double t_end = 4 * un / (g * kSlope);
  struct Case {
    double u0;
    int solver, order, drag, ice;
  };
  const Case cases[] = {{0.0, 1, 1, 1, 0},    {0.0, 1, 2, 2, 0}, {2 * un, 1, 2, 1, 0}, {2 * un, 2, 2, 2, 0},
                        {0.0, 3, 1, 2, 0},    {0.0, 1, 2, 1, 2}, {0.0, 1, 2, 2, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "u0 " << k.u0 << " solver " << k.solver << " order " << k.order << " ice "
                                    << k.ice);
    const Result r = RunChannel(k.u0, t_end, k.solver, k.order, k.drag, k.ice);
    // The reach as a whole is at the normal flow; single elements of the
    // jittered mesh scatter about it by 1.5 per cent at either order (5 per
    // cent at second order when the walls saw the centre surface).
    EXPECT_LT(r.u_mean_error, 1e-3);
    if (k.ice == 0) {
      EXPECT_LT(r.hn_mean_error, 2e-3);
    }
    EXPECT_LT(r.u_error, 0.025);
    EXPECT_LT(r.h_error, 0.01);
    EXPECT_LT(r.v_max, 0.03);
  }
}

// ---- thin water -------------------------------------------------------------------------

// Thin water on a flat bed slows down by bed friction alone. Uniform flow of
// depth h and velocity u with Manning number M obeys
//     du/dt = -g u |u| / (M^2 h^(4/3)),   so   u(t) = u0 / (1 + k u0 t),
// k = g / (M^2 h^(4/3)). Water that is wet and moving, from a few centimetres
// deep up to half a metre, must follow this law (within 5 %) in the middle of
// a long channel, whatever the depths at which flooding and drying act.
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
    SetBed(c.hd, kBedManning, g / (kManning * kManning));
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
