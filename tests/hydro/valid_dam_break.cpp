// Dam breaks in a channel of jittered triangles against the exact solutions:
// Stoker (wet bed) and Ritter (dry bed). L1 errors of depth on three
// resolutions, first and second order.
// Dam breaks onto steep dry terrain: a reservoir released onto a plane sloping
// at 20 % and into a V-shaped valley with side slopes of 30 %. Water that
// falls a height dz from a reservoir of depth h0 can move no faster than the
// energy bound 2 sqrt(g h0) + sqrt(2 g dz) (the dry-front speed of the dam
// break plus the speed gained in the fall, friction left out). The thin water
// at the front must respect it: no element faster than the bound at any
// output, no CFL violation, sub-steps no smaller than a quarter of the step
// that the bound allows on the smallest element, volume conserved.
// Thacker's planar oscillation in a parabolic bowl, with flooding and
// drying: the water body keeps a plane surface and a uniform velocity while
// its circular shoreline travels round the bowl. Depth error after one
// period on a sequence of meshes, the velocity amplitude at the centre and
// the position of the shoreline against the exact solution.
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
#include <numbers>
#include <string>

#include "sw_case.hpp"

namespace vhd::test {
namespace {

constexpr double g = 9.81;
constexpr double kLength = 10.0, kDam = 3.5, kTime = 0.8, hL = 1.0;

struct Result {
  double rel_l1;
  double front_lag;  // exact dry front minus the numerical one (m)
  double dx;
  double h_max;      // largest depth at the end (m)
  int status;
};

// solver 0 picks the default of the case: Roe on the wet bed, HLL on the dry.
Result RunDamBreak(double hR, int n, int order, int solver = 0) {
  SwCase c;
  const double dx = kLength / n;
  MakeCase(c, RectSpec(0, kLength, 0, 4 * dx, n, 4, CellLayout::kRandomTriangles, 0.2, 17, [](double, double) { return -0.0; }),
           0.05);
  SetScheme(c.hd, solver > 0 ? solver : (hR <= 0 ? 2 : 1), order);
  if (hR <= 0) SetFloodDry(c.hd, 1e-5, 5e-5, 1e-4);
  const DamBreak exact(hR);
  StartCase(c, [&](double x, double) { return x < kDam ? hL : hR; });
  RunTo(c, kTime);
  double err = 0, ref = 0, front = 0, h_max = 0;
  const HdState& st = c.hd.state;
  for (int e = 1; e <= st.nelements; ++e) {
    h_max = std::max(h_max, st.h[e]);
    const double x = c.mesh.elements.xc[e], a = c.mesh.elements.area[e];
    const double he = exact.Depth((x - kDam) / kTime);
    err += std::abs(st.h[e] - he) * a;
    ref += he * a;
    if (st.h[e] > 1e-3) front = std::max(front, x);
  }
  Result r{err / ref, 0.0, dx, h_max, c.run_status};
  if (hR <= 0) {
    // Position where the exact depth falls to 1e-3 m.
    const double xi = 2 * exact.cL - std::sqrt(9 * g * 1e-3);
    r.front_lag = kDam + xi * kTime - front;
  }
  return r;
}

void Study(const char* name, double hR, double bar) {
  const int ns[] = {25, 50, 100};
  double e[2][3];
  for (int order : {1, 2}) {
    for (int k = 0; k < 3; ++k) {
      const Result r = RunDamBreak(hR, ns[k], order);
      EXPECT_EQ(r.status, 0) << name;
      e[order - 1][k] = r.rel_l1;
      std::printf("%s order %d, %3d elements along: relative L1 %.4f", name, order, ns[k], r.rel_l1);
      if (k > 0) std::printf(", rate %.2f", std::log(e[order - 1][k - 1] / r.rel_l1) / std::log(2.0));
      if (hR <= 0) std::printf(", front lag %.3f m = %.2f elements", r.front_lag, r.front_lag / r.dx);
      std::printf("\n");
      // The front advances through flooded (mass-only) elements, which take
      // the momentum of the water flowing in; the front where the depth
      // reaches 1 mm lags the exact one by a few elements at most.
      if (hR <= 0 && order == 2) {
        EXPECT_LT(r.front_lag, 4 * r.dx) << name << " " << ns[k];
      }
      if (k > 0) {
        EXPECT_LT(r.rel_l1, e[order - 1][k - 1]) << name << " order " << order;
      }
    }
  }
  for (int k = 0; k < 3; ++k) EXPECT_LT(e[1][k], e[0][k]) << name << " " << ns[k];
  EXPECT_LT(e[1][2], bar) << name;
}

// Roe solver on the wet bed, HLL with flooding and drying on the dry bed.
TEST(ValidDamBreak, StokerWetBed) { Study("Stoker", 0.1, 0.015); }

TEST(ValidDamBreak, RitterDryBed) { Study("Ritter", 0.0, 0.015); }

// Second order with two stages on the dry bed with every upwind solver: the
// run stays sound, the depth stays within the range of the initial state
// (the exact solution never exceeds h_L; no water piles up where thin
// elements flip between wet and dry). Roe, HLL and HLLC keep the error of a
// sound scheme; the type-4 solver (contact at the two-rarefaction speed) is
// only held to stay sound: it smears the dry front over more elements.
TEST(ValidDamBreak, RitterDryBedStaysSoundForEverySolver) {
  for (int solver : {1, 2, 3, 4}) {
    for (int n : {50, 100}) {
      const Result r = RunDamBreak(0.0, n, 2, solver);
      std::printf("Ritter solver %d order 2, %3d elements along: relative L1 %.4f, largest depth %.4f m\n", solver,
                  n, r.rel_l1, r.h_max);
      EXPECT_EQ(r.status, 0) << "solver " << solver << ", " << n;
      EXPECT_LE(r.h_max, hL * (1 + 1e-9)) << "solver " << solver << ", " << n;
      if (solver != 4) {
        EXPECT_LT(r.rel_l1, 0.03) << "solver " << solver << ", " << n;
      }
    }
  }
}

constexpr double kDamX = 40.0;     // reservoir x < kDamX (m)
constexpr double kLevel = 5.0;     // reservoir surface (m above the reservoir floor at z = 0)
constexpr double kSteepLength = 300.0;  // domain length (m)

enum class Terrain { kPlane, kValley };

struct Case {
  const char* name;
  Terrain terrain;
  int solver;
  double width, fall_slope;  // domain width (m), slope of the bed below the dam
  double datum = 0.0;        // level of the reservoir floor (m)
};

// Bed level: a flat reservoir floor (valley: a V of side slope 0.3), then a
// fall along x below the dam.
double Bed(const Case& k, double x, double y) {
  const double fall = k.datum - k.fall_slope * std::max(0.0, x - kDamX);
  if (k.terrain == Terrain::kPlane) return fall;
  return fall + 0.3 * std::abs(y - 0.5 * k.width);
}

struct Outcome {
  double speed_max = 0;      // largest element speed over all outputs (m/s)
  double volume_error = 0;   // relative
  double dt_smallest = 0;    // smallest sub-step (s)
  long long violations = 0;  // CFL violations
  long long steps = 0;
  int status = 0;
  double min_length = 0;  // smallest element length of the CFL rate (m)
  double front = 0;       // largest x of a wet element at the end (m)
};

Outcome RunDamBreak(const Case& k, double t_end) {
  SwCase c;
  MakeCase(c,
           RectSpec(0, kSteepLength, 0, k.width, 50, static_cast<int>(k.width / 6.0), CellLayout::kRandomTriangles, 0.2, 7,
                    [&](double x, double y) { return Bed(k, x, y); }),
           1.0);
  SetScheme(c.hd, k.solver, 2);
  SetFloodDry(c.hd, 0.005, 0.05, 0.1);  // the defaults
  c.hd.time_step.CFL_correction_HD = 1;
  c.hd.solution.bed_resistance_discretization = 2;
  SetBed(c.hd, kBedManning, g / (32.0 * 32.0));
  StartCase(c, [&](double x, double) { return x < kDamX ? k.datum + kLevel : -1e3; });
  const double v0 = Volume(c);

  Outcome o;
  for (double t = 1.0; t <= t_end + 1e-9 && c.run_status >= 0; t += 1.0) {
    RunTo(c, t);
    const HdState& st = c.hd.state;
    for (int e = 1; e <= st.nelements; ++e) o.speed_max = std::max(o.speed_max, std::hypot(st.u[e], st.v[e]));
  }
  o.status = c.run_status;
  for (int e = 1; e <= c.hd.state.nelements; ++e) {
    if (c.hd.state.wetdry[e] == kWet) o.front = std::max(o.front, c.mesh.elements.xc[e]);
  }
  o.volume_error = std::abs(Volume(c) - v0) / v0;
  o.dt_smallest = c.hd.dt_smallest;
  o.violations = c.hd.n_cfl_violations;
  o.steps = c.hd.n_steps;
  o.min_length = *std::min_element(c.hd.state.length.begin() + 1, c.hd.state.length.end());
  return o;
}

TEST(SteepDryFront, DamBreakRespectsTheEnergyBound) {
  const Case cases[] = {
      {"plane, Roe", Terrain::kPlane, 1, 60.0, 0.2},
      {"plane, HLL", Terrain::kPlane, 2, 60.0, 0.2},
      {"plane, HLLC", Terrain::kPlane, 3, 60.0, 0.2},
      {"plane, HLLC mean pressure", Terrain::kPlane, 4, 60.0, 0.2},
      {"valley, Roe", Terrain::kValley, 1, 84.0, 0.1},
      {"valley, HLL", Terrain::kValley, 2, 84.0, 0.1},
      {"valley, HLLC", Terrain::kValley, 3, 84.0, 0.1},
      {"valley, HLLC mean pressure", Terrain::kValley, 4, 84.0, 0.1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Outcome o = RunDamBreak(k, 40.0);
    const double dz = k.fall_slope * (kSteepLength - kDamX);
    const double bound = 2.0 * std::sqrt(g * kLevel) + std::sqrt(2.0 * g * dz);
    // The CFL step of the bound on the smallest element (CFL 0.9 of the case).
    const double dt_bound = 0.9 * o.min_length / (std::sqrt(2.0) * bound + 2.0 * std::sqrt(g * kLevel));
    std::printf("%s: largest speed %.1f m/s (bound %.1f), smallest sub-step %.4f s (bound step %.4f), %lld sub-steps, "
                "%lld CFL violations, volume error %.1e\n",
                k.name, o.speed_max, bound, o.dt_smallest, dt_bound, o.steps, o.violations, o.volume_error);
    EXPECT_EQ(o.status, 0);
    EXPECT_LE(o.speed_max, bound);
    EXPECT_EQ(o.violations, 0);
    EXPECT_GE(o.dt_smallest, 0.25 * dt_bound);
    EXPECT_LT(o.volume_error, 1e-10);
  }
}

// The flow does not depend on the level of the datum: the same dam break
// with everything 30 m higher or lower runs the same (the pre-balanced
// pressure carries g eta d, which only the bed-slope term may cancel; where
// thin water's outflow was limited it once did not, and the front ran at
// other speeds far from the datum).
TEST(SteepDryFront, FlowDoesNotDependOnTheDatum) {
  Case k{"plane, Roe", Terrain::kPlane, 1, 60.0, 0.2};
  const Outcome base = RunDamBreak(k, 15.0);
  for (const double datum : {-30.0, 30.0}) {
    k.datum = datum;
    const Outcome o = RunDamBreak(k, 15.0);
    EXPECT_NEAR(o.speed_max, base.speed_max, 0.01 * base.speed_max) << datum;
    EXPECT_NEAR(o.front, base.front, 1e-9) << datum;
    EXPECT_EQ(o.steps, base.steps) << datum;
  }
}

constexpr double kH0 = 0.1;       // depth at the centre of the bowl at rest (m)
constexpr double kA = 1.0;        // radius of the shoreline at rest (m)
constexpr double kEta = 0.5;      // orbit radius of the water body (m)
constexpr double kHalf = 2.0;     // the domain is [-2, 2] x [-2, 2] m
constexpr double kPi = std::numbers::pi;

// Exact solution (Thacker 1981, planar surface): bed
//   z = -h0 (1 - r^2 / a^2),
// surface
//   eta = eta0 h0 / a^2 (2 x cos wt + 2 y sin wt - eta0),
// velocity u = -eta0 w sin wt, v = eta0 w cos wt, with w = sqrt(2 g h0) / a.
// The water covers the disc of radius a centred at eta0 (cos wt, sin wt).
struct Thacker {
  double omega = std::sqrt(2 * g * kH0) / kA;
  double period = 2 * kPi / omega;
  static double Bed(double x, double y) { return -kH0 * (1 - (x * x + y * y) / (kA * kA)); }
  double Surface(double x, double y, double t) const {
    const double wt = omega * t;
    return kEta * kH0 / (kA * kA) * (2 * x * std::cos(wt) + 2 * y * std::sin(wt) - kEta);
  }
  double Depth(double x, double y, double t) const { return std::max(0.0, Surface(x, y, t) - Bed(x, y)); }
  double U(double t) const { return -kEta * omega * std::sin(omega * t); }
  double V(double t) const { return kEta * omega * std::cos(omega * t); }
  // Distance of (x, y) from the centre of the wet disc at time t.
  double Radius(double x, double y, double t) const {
    const double wt = omega * t;
    return std::hypot(x - kEta * std::cos(wt), y - kEta * std::sin(wt));
  }
  // The depth is h0 (1 - rho^2 / a^2) at distance rho from the centre of the
  // disc, so the centroid of the water is that centre.
  double CentreX(double t) const { return kEta * std::cos(omega * t); }
  double CentreY(double t) const { return kEta * std::sin(omega * t); }
};

struct BowlResult {
  double dx = 0;
  double l1 = 0;            // mean |h - h_exact| over the exact wet disc after one period (m)
  double speed_loss = 0;    // 1 - |u| / (eta0 w) at the centre after one period
  double shore_error = 0;   // largest distance from the exact shoreline of an element
                            // that is wet where the exact solution is dry or dry where
                            // it is wet, over the samples (m)
  double centroid_error = 0;  // largest distance of the centroid of the water from
                              // the exact one, over the samples (m)
  double volume_error = 0;  // |V(T) - V(0) - booked mass correction| / V(0)
  long long steps = 0;
  double exact_steps = 0;   // sub-steps over the period that the exact flow's CFL step allows
  int status = 0;
};

BowlResult RunBowl(int n, int solver, int order, bool levels = false) {
  const Thacker exact;
  SwCase c;
  constexpr int kSamples = 32;  // per period
  MakeCase(c, RectSpec(-kHalf, kHalf, -kHalf, kHalf, n, n, CellLayout::kQuadrilaterals, 0.1, 11, Thacker::Bed),
           exact.period / kSamples);
  SetScheme(c.hd, solver, order);
  c.hd.solution.type_of_local_time_stepping = levels ? 1 : 0;
  // The flood/dry depths scaled to the 0.1 m bowl (1 %, 0.5 % and 0.1 % of
  // h0), with the CFL correction that flooding and drying switches on.
  SetFloodDry(c.hd, 1e-4, 5e-4, 1e-3);
  c.hd.time_step.CFL_correction_HD = 1;
  StartCase(
      c, [&](double x, double y) { return exact.Surface(x, y, 0.0); }, [&](double, double) { return exact.U(0); },
      [&](double, double) { return exact.V(0); });
  const double volume0 = Volume(c);

  const HdState& st = c.hd.state;
  const ElementTable& el = c.mesh.elements;
  const int centre = NearestElement(c.mesh, 0.0, 0.0);
  BowlResult r;
  r.dx = 2 * kHalf / n;
  // An element counts as under water from the mass depth on (thinner water
  // is a draining film or newly flooded, mass-only land).
  const double wet_depth = c.hd.flood_dry.mass_depth;
  for (int k = 1; k <= kSamples && c.run_status >= 0; ++k) {
    const double t = k * exact.period / kSamples;
    RunTo(c, t);
    double volume = 0, mx = 0, my = 0;
    for (int e = 1; e <= st.nelements; ++e) {
      const double rho = exact.Radius(el.xc[e], el.yc[e], t);
      if ((st.h[e] > wet_depth) != (rho < kA)) r.shore_error = std::max(r.shore_error, std::abs(rho - kA));
      const double v = std::max(0.0, st.h[e]) * el.area[e];
      volume += v, mx += v * el.xc[e], my += v * el.yc[e];
    }
    r.centroid_error =
        std::max(r.centroid_error, std::hypot(mx / volume - exact.CentreX(t), my / volume - exact.CentreY(t)));
  }
  const double T = exact.period;
  double err = 0;
  for (int e = 1; e <= st.nelements; ++e) err += std::abs(st.h[e] - exact.Depth(el.xc[e], el.yc[e], T)) * el.area[e];
  r.l1 = err / (kPi * kA * kA);
  r.speed_loss = 1 - std::hypot(st.u[centre], st.v[centre]) / (kEta * exact.omega);
  r.volume_error = std::abs(Volume(c) - volume0 - c.hd.flood_dry.mass_correction.Value()) / volume0;
  r.steps = c.hd.n_steps;
  // The largest CFL rate (|u| + |v| + 2 sqrt(g h)) / L of the exact flow:
  // its speed eta0 w in the worst direction, its deepest water h0 (at the
  // centre of the disc) and the smallest element length.
  const double rate = (std::sqrt(2.0) * kEta * exact.omega + 2 * std::sqrt(g * kH0)) /
                      *std::min_element(st.length.begin(), st.length.end());
  r.exact_steps = T * rate / c.hd.time_step.CFL_critical_HD;
  r.status = c.run_status;
  return r;
}

void Print(int order, const BowlResult& r, const BowlResult* coarser) {
  std::printf("Thacker order %d, dx %.3f m: L1 depth %.5f m = %.2f %% of h0", order, r.dx, r.l1, 100 * r.l1 / kH0);
  if (coarser) std::printf(" (rate %.2f)", std::log(coarser->l1 / r.l1) / std::log(coarser->dx / r.dx));
  std::printf(
      ", centre speed loss %.2f %% per period, water centroid within %.2f elements, water deeper than the mass "
      "depth within %.2f elements of the shoreline, %lld steps (exact flow's CFL step: %.0f)\n",
      100 * r.speed_loss, r.centroid_error / r.dx, r.shore_error / r.dx, r.steps, r.exact_steps);
}

// HLL, first order on 0.08 m and 0.04 m quadrilaterals, second order on
// 0.04 m and 0.02 m (40,000 quadrilaterals, about 900 steps): the run stays
// sound, keeps its volume, and its errors fall with resolution. At second
// order the fine mesh meets the accuracy bars: L1 depth error below 1 % of
// h0, less than 5 % loss of the centre speed per period, and the water
// moving with the exact body (its centroid within one element of the exact
// one at every sample); and the sub-steps stay within 1.5 times those that
// the exact flow's CFL step allows: films at the drying margin once set the
// step at 15 to 60 m/s (2,565 and 2,451 sub-steps against 214 and 436).
// (Draining streams of 1 to 2 mm, just above the mass depth, lag on the
// receding side; the run prints how far from the shoreline they reach.)
TEST(ValidThacker, PlanarOscillationConverges) {
  for (int order : {1, 2}) {
    const BowlResult coarse = RunBowl(50 * order, 2, order);
    const BowlResult fine = RunBowl(100 * order, 2, order);
    Print(order, coarse, nullptr);
    Print(order, fine, &coarse);
    for (const BowlResult* r : {&coarse, &fine}) {
      EXPECT_EQ(r->status, 0) << "order " << order << ", dx " << r->dx;
      EXPECT_LT(r->volume_error, 1e-12) << "order " << order << ", dx " << r->dx;
    }
    EXPECT_LT(fine.l1, coarse.l1) << "order " << order;
    EXPECT_LT(fine.speed_loss, coarse.speed_loss) << "order " << order;
    if (order == 2) {
      for (const BowlResult* r : {&coarse, &fine}) EXPECT_LT(r->steps, 1.5 * r->exact_steps) << "dx " << r->dx;
      EXPECT_LT(fine.l1, 0.01 * kH0);
      EXPECT_LT(fine.speed_loss, 0.05);
      EXPECT_LT(fine.centroid_error, fine.dx);
    }
  }
}

// With local time stepping the bowl keeps its volume and its depth error
// stays within 10 % of the global step's (first order on 0.08 m, second
// order on 0.04 m). The bowl is mostly margin: the shore band and its
// neighbours take the finer levels.
TEST(ValidThacker, LocalTimeSteppingKeepsTheError) {
  for (int order : {1, 2}) {
    const BowlResult global = RunBowl(50 * order, 2, order);
    const BowlResult local = RunBowl(50 * order, 2, order, true);
    std::printf("Thacker order %d with levels: L1 depth %.5f m against %.5f m with the global step\n", order,
                local.l1, global.l1);
    EXPECT_EQ(local.status, 0);
    EXPECT_LT(local.volume_error, 1e-12);
    EXPECT_LT(local.l1, 1.1 * global.l1) << "order " << order;
  }
}

constexpr double kSlope = 1e-3;     // bed slope S0
constexpr double kManning = 32.0;   // Manning number M (m^(1/3)/s)
constexpr double kDepth = 0.5;      // uniform depth (m)
constexpr double kChannelLength = 3000.0;  // channel length (m)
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

struct ChannelResult {
  double u_mean_error = 0;   // |mean u - u_exact| / u_n over the reach
  double hn_mean_error = 0;  // |mean h - h_n(mean q)| / mean h over the reach
  double u_error = 0;        // largest |u - u_exact| / u_n of an element in the reach
  double h_error = 0;        // largest |h - h0| / h0 of an element in the reach
  double v_max = 0;          // largest |v| / u_n in the reach
};

// ice: 0 none, else the ice type of a full cover (1: concentration 1, 2:
// thickness 0.3 m) with the roughness height kKs.
ChannelResult RunChannel(double u0, double t_end, int solver, int order, int drag_discretisation, int ice) {
  SwCase c;
  MakeCase(c,
           RectSpec(0, kChannelLength, 0, 30.0, 300, 3, CellLayout::kRandomTriangles, 0.2, 23,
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
  ChannelResult r;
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
    const ChannelResult r = RunChannel(k.u0, t_end, k.solver, k.order, k.drag, k.ice);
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
