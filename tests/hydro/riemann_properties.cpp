// Properties of the face-flux routine that every solver type must have (its
// balance at rest over a step of the bed: SwLakeAtRest, sw_geographic.cpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "hydro/riemann.hpp"

namespace vhd {
namespace {

constexpr double g = 9.81;
constexpr int kSolvers[] = {0, 1, 2, 3, 4};

// Fields in order: wet, h, d, hp, P, Q, u, v.
RiemannSide WetSide(double h, double u, double v, double d = 1.0) { return {1, h, d, h, h * u, h * v, u, v}; }
RiemannSide DrySide(double d = 1.0) { return {0, 0.0, d}; }

// Exact physical flux F(U).n times the length.
RiemannFlux Physical(const RiemannSide& s, double nx, double ny, double len) {
  const double p = 0.5 * g * (s.hp * s.hp - s.d * s.d);
  const double un = s.u * nx + s.v * ny;
  RiemannFlux f;
  f.Fh = s.P * nx + s.Q * ny;
  f.mass = f.Fh * len;
  f.momx = (s.P * un + p * nx) * len;
  f.momy = (s.Q * un + p * ny) * len;
  return f;
}

void ExpectNear(const RiemannFlux& a, const RiemannFlux& b, double tol, const char* what) {
  EXPECT_NEAR(a.Fh, b.Fh, tol) << what;
  EXPECT_NEAR(a.mass, b.mass, tol) << what;
  EXPECT_NEAR(a.momx, b.momx, tol) << what;
  EXPECT_NEAR(a.momy, b.momy, tol) << what;
}

TEST(RiemannFaceFlux, IdenticalStatesGiveThePhysicalFlux) {
  // Subcritical, supercritical both ways, and a sloping normal.
  const RiemannSide states[] = {WetSide(1.3, 0.4, -0.7), WetSide(0.5, 5.0, 1.0),
                                WetSide(0.8, -4.0, -3.5), WetSide(2.0, 0.0, 0.0, 3.0)};
  const double normals[][2] = {{1, 0}, {0, -1}, {0.6, 0.8}, {-std::sqrt(0.5), std::sqrt(0.5)}};
  for (int solver : kSolvers)
    for (const auto& s : states)
      for (const auto& n : normals) {
        const RiemannFlux f = RiemannFaceFlux(s, s, n[0], n[1], 0.1, solver, 1, 2.5, g);
        SCOPED_TRACE(solver);
        ExpectNear(f, Physical(s, n[0], n[1], 2.5), 1e-12, "consistency");
        EXPECT_NEAR(f.d, s.d, 1e-14);
      }
}

// Supercritical flow over a step of the bed (each side with its own d, as at
// first order): every wave runs downstream, so the flux is the upwind side's
// physical flux, less the half of the bed-slope jump g eta (d_R - d_L) / 2
// that the caller's bed-slope term with the mean d takes back, which leaves
// the upwind element its own momentum balance. Checked through the element
// term -F.mom + g eta_up F.d against the upwind side's -F_up.mom + g eta_up
// d_up; the remaining difference is g (d_R - d_L)(eta_R - eta_L) / 4 (0.5 %
// of the advected momentum here). Roe once kept u_n^2 (d_R - d_L) / 2 of it:
// a thin jet of 39 m/s running onto a 0.5 m deeper bed gained 103 m3/s2 per
// metre.
TEST(RiemannFaceFlux, SupercriticalFlowOverABedStepIsUpwind) {
  struct Case {
    double hL, uL, dL, hR, uR, dR;
  };
  const Case cases[] = {
      {0.0475, 39.07, 10.35, 0.4975, 15.41, 10.82},  // thin jet onto a deeper, lower bed
      {0.5, 12.0, 2.0, 0.3, 15.0, 1.6},              // onto a higher bed
      {0.3, -14.0, 1.6, 0.6, -11.0, 2.1},            // running right to left
  };
  for (int solver : {1, 2, 3}) {
    for (const Case& k : cases) {
      const RiemannSide L = WetSide(k.hL, k.uL, 0.3, k.dL), R = WetSide(k.hR, k.uR, -0.2, k.dR);
      const RiemannFlux f = RiemannFaceFlux(L, R, 1, 0, 0.1, solver, 1, 1.0, g);
      const RiemannSide& up = k.uL > 0 ? L : R;
      const RiemannFlux exact = Physical(up, 1, 0, 1.0);
      const double eta = up.h - up.d;
      const double allowed = 0.25 * g * std::abs((k.dR - k.dL) * ((k.hR - k.dR) - (k.hL - k.dL))) + 1e-9;
      SCOPED_TRACE(testing::Message() << "solver " << solver << ", uL " << k.uL);
      EXPECT_NEAR(f.mass, exact.mass, 1e-12);
      EXPECT_NEAR(-f.momx + g * eta * f.d, -exact.momx + g * eta * up.d, allowed);
      EXPECT_NEAR(f.momy, exact.momy, 1e-12);
    }
  }
}

// The flux does not depend on the frame: rotating the face and both states
// rotates it; a normal twice as long doubles it; swapping the sides and the
// normal negates it to the last bit (a face's flux must not depend on which
// of its two elements the mesh numbers first), also against a dry side or
// a wet side without water.
TEST(RiemannFaceFlux, FluxFollowsTheFrameOfTheFace) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> U(-3.0, 3.0), H(0.05, 3.0), H0(0.0, 2.0), A(0.0, 6.283);
  for (int solver : kSolvers)
    for (int k = 0; k < 60; ++k) {
      SCOPED_TRACE(testing::Message() << "solver " << solver << " case " << k);
      const RiemannSide L = WetSide(H(rng), U(rng), U(rng), 1.5);
      const RiemannSide R = WetSide(H(rng), U(rng), U(rng), 1.1);
      const double a = A(rng), c = std::cos(a), s = std::sin(a);
      auto rot = [&](RiemannSide x) {
        const double u = c * x.u - s * x.v, v = s * x.u + c * x.v;
        const double P = c * x.P - s * x.Q, Q = s * x.P + c * x.Q;
        x.u = u, x.v = v, x.P = P, x.Q = Q;
        return x;
      };
      const RiemannFlux f0 = RiemannFaceFlux(L, R, 1, 0, 0.1, solver, 1, 1.7, g);
      const RiemannFlux f1 = RiemannFaceFlux(rot(L), rot(R), c, s, 0.1, solver, 1, 1.7, g);
      EXPECT_NEAR(f1.mass, f0.mass, 1e-11);
      EXPECT_NEAR(f1.momx, c * f0.momx - s * f0.momy, 1e-10);
      EXPECT_NEAR(f1.momy, s * f0.momx + c * f0.momy, 1e-10);
      const RiemannFlux f2 = RiemannFaceFlux(L, R, 2, 0, 0.1, solver, 1, 1.7, g);
      EXPECT_NEAR(f2.Fh, 2 * f0.Fh, 1e-11);
      EXPECT_NEAR(f2.momx, 2 * f0.momx, 1e-10);
      EXPECT_NEAR(f2.momy, 2 * f0.momy, 1e-10);
      const RiemannSide wl = WetSide(H0(rng), U(rng), U(rng), 1.0);
      const RiemannSide wr = k % 4 == 0 ? DrySide(0.7) : WetSide(H0(rng), U(rng), U(rng), 0.8);
      const RiemannFlux f = RiemannFaceFlux(wl, wr, 0.8, 0.6, 0.1, solver, 1, 1.0, g);
      const RiemannFlux b = RiemannFaceFlux(wr, wl, -0.8, -0.6, 0.1, solver, 1, 1.0, g);
      EXPECT_EQ(b.mass, -f.mass);
      EXPECT_EQ(b.momx, -f.momx);
      EXPECT_EQ(b.momy, -f.momy);
      EXPECT_EQ(b.d, f.d);
    }
}

// A dam break onto a dry bed: the HLL family lets water into the dry side,
// bounded by the dry front, in either orientation; water running away from
// the dry side faster than its dry front gives no mass flux.
TEST(RiemannFaceFlux, DryRightSideUsesTheDryFrontSpeed) {
  const RiemannSide L = WetSide(1.0, 0.0, 0.0, 1.0);
  const RiemannSide R = DrySide(1.0);
  const RiemannSide away = WetSide(0.5, -3.0 * std::sqrt(g * 0.5), 0.4, 1.0);
  const double c = std::sqrt(g);
  for (int solver : {2, 3, 4}) {
    const RiemannFlux f = RiemannFaceFlux(L, R, 1, 0, 0.1, solver, 1, 1.0, g);
    EXPECT_GT(f.mass, 0.0) << solver;
    EXPECT_LE(f.mass, 2.0 * c * 1.0) << solver;
    EXPECT_LT(RiemannFaceFlux(R, L, 1, 0, 0.1, solver, 1, 1.0, g).mass, 0.0) << solver;
    EXPECT_NEAR(RiemannFaceFlux(away, R, 1, 0, 0.1, solver, 1, 1.0, g).mass, 0.0, 1e-14) << solver;
  }
  // HLL at rest: S_L = -c, S_R = 2c; mass = S_L S_R (eta_R - eta_L)/(S_R - S_L)
  // with eta_L = 0 and eta_R = -1 (the dry side's h_p is 0).
  const RiemannFlux hll = RiemannFaceFlux(L, R, 1, 0, 0.1, 2, 1, 1.0, g);
  EXPECT_NEAR(hll.mass, (-c * 2 * c) * (-1.0 - 0.0) / (3 * c), 1e-12);
}

// The Roe solver takes the dissipative HLL flux (not the central one) over
// thin water and at a dry side.
TEST(RiemannFaceFlux, RoeOverThinWaterOrADrySideIsHll) {
  const RiemannSide L = WetSide(0.03, 0.2, 0.0), R = WetSide(0.04, -0.1, 0.1);
  const RiemannFlux hll = RiemannFaceFlux(L, R, 1, 0, 0.1, 2, 1, 1.0, g);
  ExpectNear(RiemannFaceFlux(L, R, 1, 0, 0.1, 1, 1, 1.0, g), hll, 0, "h_L + h_R <= h_min");
  EXPECT_NE(RiemannFaceFlux(L, R, 1, 0, 0.05, 1, 1, 1.0, g).mass, hll.mass);
  RiemannSide dry = R;
  dry.wet = 0, dry.P = dry.Q = dry.u = dry.v = 0.0;
  ExpectNear(RiemannFaceFlux(L, dry, 1, 0, 0.05, 1, 1, 1.0, g), RiemannFaceFlux(L, dry, 1, 0, 0.05, 2, 1, 1.0, g), 0,
             "dry right side");
}

// First-order finite volumes on a line of n cells of width dx over a flat bed
// (d = 0.5 m) with closed ends, run to time t_end at CFL 0.45.
void RunLine(std::vector<double>& h, std::vector<double>& q, double dx, double t_end, int solver,
             int entropy_fix, double* hmin_seen) {
  const int n = static_cast<int>(h.size());
  std::vector<double> fm(n + 1, 0.0), fq(n + 1, 0.0);
  auto side = [&](int i) {
    RiemannSide s;
    s.wet = h[i] > 1e-8 ? 1 : 0;
    s.h = s.hp = h[i];
    s.d = 0.5;
    s.P = q[i];
    s.u = s.wet ? q[i] / h[i] : 0.0;
    return s;
  };
  for (double t = 0; t < t_end;) {
    double smax = 1e-12;
    for (int i = 0; i < n; ++i)
      if (h[i] > 1e-8) smax = std::max(smax, std::abs(q[i] / h[i]) + 2 * std::sqrt(g * h[i]));
    const double dt = std::min(0.45 * dx / smax, t_end - t);
    t += dt;
    for (int i = 1; i < n; ++i) {
      const RiemannFlux f = RiemannFaceFlux(side(i - 1), side(i), 1, 0, 0.0, solver, entropy_fix, 1.0, g);
      fm[i] = f.mass;
      fq[i] = f.momx;
    }
    for (int i = 0; i < n; ++i) {
      h[i] -= dt / dx * (fm[i + 1] - fm[i]);
      q[i] = h[i] > 1e-8 ? q[i] - dt / dx * (fq[i + 1] - fq[i]) : 0.0;
      if (hmin_seen) *hmin_seen = std::min(*hmin_seen, h[i]);
    }
  }
}

TEST(RiemannFaceFlux, EntropyFixRemovesTheExpansionShock) {
  // Dam break 1 m onto 0.02 m: the rarefaction crosses the critical point at
  // the dam, where the exact depth is 4/9 of the upstream depth. Without the
  // fix the Roe solver keeps a stationary expansion shock there.
  const int n = 400;
  const double dx = 0.05;
  auto jump_at_dam = [&](int fix) {
    std::vector<double> h(n), q(n, 0.0);
    for (int i = 0; i < n; ++i) h[i] = i < n / 2 ? 1.0 : 0.02;
    RunLine(h, q, dx, 1.5, 1, fix, nullptr);
    double jump = 0.0;  // largest jump between neighbours near the dam
    for (int i = n / 2 - 5; i < n / 2 + 5; ++i) jump = std::max(jump, h[i] - h[i + 1]);
    return jump;
  };
  // The exact fan changes the depth by about 0.005 m per cell there.
  const double raw = jump_at_dam(0), fixed = jump_at_dam(1);
  EXPECT_LT(fixed, 0.5 * raw);
  EXPECT_LT(fixed, 0.01);
}

// HLL too: its average of the two sides' shear let a deep side with a
// current along the face push thin water beside it to 139 m/s on a flooding
// bank (HLLC 4 m/s on the same case). Over a step of the bed the water
// decides too, not the HLLC contact speed from the side depths: at a level
// surface with the flow to the right, that speed points left, and taken from
// it the tangential momentum ran against the water (a jet of 8 m/s beside
// an estuary mouth at first order).
TEST(RiemannFaceFlux, HllFamilyCarriesTheTangentialVelocityUpwind) {
  // Same normal state, different tangential velocities: a pure shear wave.
  const RiemannSide L = WetSide(1.0, 0.5, 1.0), R = WetSide(1.0, 0.5, -2.0);
  for (int solver : {2, 3, 4}) {
    const RiemannFlux f = RiemannFaceFlux(L, R, 1, 0, 0.1, solver, 1, 1.0, g);
    EXPECT_NEAR(f.momy, f.mass * 1.0, 1e-12) << solver;
  }
  for (int solver : {2, 3}) {
    const RiemannFlux b = RiemannFaceFlux(L, R, -1, 0, 0.1, solver, 1, 1.0, g);
    EXPECT_NEAR(b.momy, b.mass * -2.0, 1e-12) << solver;
  }
  const RiemannSide shallow = WetSide(0.5, 0.1, 1.0, 0.5), deep = WetSide(1.0, 0.1, -2.0, 1.0);
  for (int solver : {2, 3, 4}) {
    const RiemannFlux f = RiemannFaceFlux(shallow, deep, 1, 0, 0.1, solver, 1, 1.0, g);
    EXPECT_NEAR(f.momy, f.mass * (f.mass >= 0 ? 1.0 : -2.0), 1e-12) << solver;
    if (solver != 4) EXPECT_GT(f.mass, 0.0) << solver;  // type 4's contact sees the depths
  }
}

// A jump of velocity between neighbours must decay under a one-stage step at
// first order. The type-4 flux with the plain mean of the side pressures did
// not damp it: on a graded mesh with a level boundary the currents beside the
// mouth grew from 0.3 to 200 m/s within two hours of a storm surge. (The
// central flux, type 0, has no dissipation at all; setup warns.)
TEST(RiemannFaceFlux, VelocityCheckerboardDecays) {
  for (int solver : {1, 2, 3, 4}) {
    std::vector<double> h(40, 0.5), q(40);
    for (int i = 0; i < 40; ++i) q[i] = (i % 2 ? 1.0 : -1.0) * h[i] * 0.1;
    auto energy = [&] {  // of the disturbance, kinetic and potential
      double e = 0.0;
      for (int i = 0; i < 40; ++i) e += 0.5 * (q[i] * q[i] / h[i] + g * (h[i] - 0.5) * (h[i] - 0.5));
      return e;
    };
    const double e0 = energy();
    RunLine(h, q, 20.0, 600.0, solver, 1, nullptr);
    EXPECT_LT(energy(), 0.5 * e0) << "solver " << solver;
  }
}

// Depths must stay non-negative for the HLL family at CFL 0.45 from random
// wet and dry states on a line of cells, and mass is conserved.
TEST(RiemannFaceFlux, DepthStaysNonNegativeInOneDimension) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> H(0.0, 1.0), U(-2.0, 2.0);
  for (int solver : {2, 3, 4}) {
    std::vector<double> h(60), q(60);
    for (int i = 0; i < 60; ++i) {
      h[i] = (i % 3 == 0) ? 0.0 : H(rng);
      q[i] = h[i] * U(rng);
    }
    double mass0 = 0.0, mass1 = 0.0, hmin = 0.0;
    for (double x : h) mass0 += x;
    RunLine(h, q, 1.0, 20.0, solver, 1, &hmin);
    for (double x : h) mass1 += x;
    EXPECT_GE(hmin, -1e-12) << solver;
    EXPECT_NEAR(mass1, mass0, 1e-10 * mass0) << solver;
  }
}

}  // namespace
}  // namespace vhd
