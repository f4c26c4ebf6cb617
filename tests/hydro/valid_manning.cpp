// Uniform flow down a sloping channel with Manning friction tends to the
// normal flow: in a long closed channel started with a uniform depth and a
// uniform velocity, the middle reach (not yet reached by the disturbances
// from the closed ends) follows the exact relaxation of the velocity towards
// the Manning normal velocity, keeps its depth, and ends at the normal depth
// of its discharge.

#include <gtest/gtest.h>

#include <cmath>

#include "sw_case.hpp"

namespace vhd::test {
namespace {

constexpr double g = 9.81;
constexpr double kSlope = 1e-3;     // bed slope S0
constexpr double kManning = 32.0;   // Manning number M (m^(1/3)/s)
constexpr double kDepth = 0.5;      // uniform depth (m)
constexpr double kLength = 3000.0;  // channel length (m)
constexpr double kReach0 = 1200.0, kReach1 = 1800.0;  // middle reach checked (m)

// Depth-averaged momentum balance of uniform flow, with c_f = g / (M^2 h^(1/3)):
//   du/dt = g S0 - g u^2 / (M^2 h^(4/3)) = g S0 (1 - u^2 / u_n^2),
// u_n = M h^(2/3) S0^(1/2) the normal velocity. From u0 the velocity is
//   u_n tanh(s + atanh(u0 / u_n))   (u0 < u_n),
//   u_n coth(s + acoth(u0 / u_n))   (u0 > u_n),   s = g S0 t / u_n.
double NormalVelocity(double h) { return kManning * std::pow(h, 2.0 / 3.0) * std::sqrt(kSlope); }

double ExactVelocity(double u0, double t) {
  const double un = NormalVelocity(kDepth);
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

Result RunChannel(double u0, double t_end, int solver, int order, int drag_discretisation) {
  SwCase c;
  MakeCase(c,
           RectSpec(0, kLength, 0, 30.0, 300, 3, CellLayout::kRandomTriangles, 0.2, 23,
                    [](double x, double) { return -kSlope * x; }),
           10.0);
  SetScheme(c.hd, solver, order);
  c.hd.solution.bed_resistance_discretization = drag_discretisation;
  HdModule& hd = c.hd;
  hd.bed.type = kBedManning;
  hd.bed.K.assign(hd.state.nelements, g / (kManning * kManning));
  StartCase(c, [](double x, double) { return kDepth - kSlope * x; }, [&](double, double) { return u0; });
  RunTo(c, t_end);
  EXPECT_EQ(c.run_status, 0);

  const double un = NormalVelocity(kDepth);
  const double ue = ExactVelocity(u0, t_end);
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
    int solver, order, drag;
  };
  const Case cases[] = {{0.0, 1, 1, 1}, {0.0, 1, 2, 2}, {2 * un, 1, 2, 1}, {2 * un, 2, 2, 2}, {0.0, 3, 1, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "u0 " << k.u0 << " solver " << k.solver << " order " << k.order);
    const Result r = RunChannel(k.u0, t_end, k.solver, k.order, k.drag);
    // The reach as a whole is at the normal flow; single elements of the
    // jittered mesh scatter about it by 1.5 per cent at either order (5 per
    // cent at second order when the walls saw the centre surface).
    EXPECT_LT(r.u_mean_error, 1e-3);
    EXPECT_LT(r.hn_mean_error, 2e-3);
    EXPECT_LT(r.u_error, 0.025);
    EXPECT_LT(r.h_error, 0.01);
    EXPECT_LT(r.v_max, 0.03);
  }
}

}  // namespace
}  // namespace vhd::test
