// The bed load of a pure current against values of the formulas worked out
// by hand, and the edge cases of the thresholds. (The element loop on
// several threads and processes: tests/e2e/run_sediment.sh.)

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sediment/bed_load.hpp"

namespace vhd {
namespace {

constexpr double g = 9.81;

TEST(BedLoad, EveryFormulaAgainstValuesWorkedOutByHand) {
  // The four formulas with their definitions evaluated outside the program,
  // on a flat and on a sloping bed with helical flow (streamwise slope sl,
  // transverse slope st, helical deflection td); u = 0.6 U, v = -0.8 U and
  // a Manning-like drag f = 0.003 (h / 2)^(-1/3). Van Rijn on fine sand and
  // on gravel (D* about 3.8 and 50).
  struct Case {
    int formula;
    double U, h, d, sl, st, td, qx, qy;
  } cases[] = {
      {1, 1, 3, 0.0003, 0, 0, 0, 5.1207119824e-05, -6.8276159766e-05},
      {1, 1.5, 0.5, 0.0003, 0.02, -0.03, 0.05, 9.6979693157e-04, -1.0585786385e-03},
      {2, 1, 3, 0.00015, 0, 0, 0, 1.3441809870e-05, -1.7922413159e-05},
      {2, 3, 3, 0.002, -0.1, 0.08, -0.02, 1.9202154204e-03, -3.3664529317e-03},
      {3, 1, 3, 0.0003, 0, 0, 0, 2.1582731479e-05, -2.8776975305e-05},
      {3, 1.5, 0.5, 0.0008, 0.02, -0.03, 0.05, 1.5383292323e-04, -1.6021148487e-04},
      {4, 1.5, 3, 0.0003, 0, 0, 0, 4.6966595788e-05, -6.2622127717e-05},
      {4, 3, 0.5, 0.002, -0.1, 0.08, -0.02, 1.3681541414e-03, -2.2635121388e-03},
  };
  for (const Case& c : cases) {
    BedLoadSettings s;
    s.formula = c.formula;
    const double f = 0.003 * std::pow(c.h / 2.0, -1.0 / 3.0);
    double qx, qy;
    BedLoadElement(s, 1, 0.6 * c.U, -0.8 * c.U, f, c.h, c.d, c.sl, c.st, c.td, qx, qy);
    EXPECT_NEAR(qx, c.qx, 1e-6 * std::fabs(c.qx)) << "formula " << c.formula << " U " << c.U;
    EXPECT_NEAR(qy, c.qy, 1e-6 * std::fabs(c.qy)) << "formula " << c.formula << " U " << c.U;
    // A code outside 1 .. 4 moves nothing.
    s.formula = 5;
    BedLoadElement(s, 1, 0.6 * c.U, -0.8 * c.U, f, c.h, c.d, c.sl, c.st, c.td, qx, qy);
    EXPECT_EQ(std::hypot(qx, qy), 0.0);
  }
}

TEST(BedLoad, VanRijnBranchesTakeTheLowerFormulaAtTheirLimits) {
  struct Case {
    double dstar, want;
  };
  const Case cases[] = {
      {1.0, double(0.24f)},
      {4.0, double(0.24f) / 4.0},
      {std::nextafter(4.0, 5.0), double(0.14f) * std::pow(std::nextafter(4.0, 5.0), double(-0.64f))},
      {10.0, double(0.14f) * std::pow(10.0, double(-0.64f))},
      {std::nextafter(10.0, 11.0), double(0.04f) * std::pow(std::nextafter(10.0, 11.0), double(-0.1f))},
      {20.0, double(0.04f) * std::pow(20.0, double(-0.1f))},
      {std::nextafter(20.0, 21.0), double(0.013f) * std::pow(std::nextafter(20.0, 21.0), double(0.29f))},
      {150.0, double(0.013f) * std::pow(150.0, double(0.29f))},
      {std::nextafter(150.0, 151.0), 0.055},
  };
  for (const Case& c : cases) EXPECT_EQ(VanRijnCriticalShields(c.dstar), c.want) << c.dstar;
  // The grain diameter of D* = 1 for s = 2.65.
  EXPECT_NEAR(DimensionlessGrainSize(1.0 / std::cbrt(1.65 * g / 1e-12), 2.65), 1.0, 1e-14);
}

TEST(BedLoad, FloorSpeedDryElementAndSteepAdverseSlopeMoveNothing) {
  for (int formula = 1; formula <= 4; ++formula) {
    BedLoadSettings s;
    s.formula = formula;
    double qx = 1, qy = 1;
    // |U| = 0.01 m/s: |U|^2 = 1e-4 is not above the floor, whatever the
    // friction (for formulas 1 and 4 this friction would move grains).
    BedLoadElement(s, 1, 0.01, 0.0, 50.0, 1.0, 1e-4, 0, 0, 0.5, qx, qy);
    EXPECT_EQ(qx, 0.0);
    EXPECT_EQ(qy, 0.0);
    if (formula == 1 || formula == 4) {
      EXPECT_GT(BedLoadMagnitude(s, 0.01, 50.0, 1.0, 1e-4, 0.0), 0.0);
      BedLoadElement(s, 1, 0.0101, 0.0, 50.0, 1.0, 1e-4, 0, 0, 0.5, qx, qy);
      EXPECT_GT(std::hypot(qx, qy), 0.0) << formula;
    }
    // A dry element moves nothing; a flooded one (code 2) moves as a wet one.
    BedLoadElement(s, 0, 2.0, 0.0, 0.004, 1.0, 3e-4, 0, 0, 0.0, qx, qy);
    EXPECT_EQ(qx, 0.0);
    double wx, wy;
    BedLoadElement(s, 1, 2.0, 0.0, 0.004, 1.0, 3e-4, 0, 0, 0.0, wx, wy);
    BedLoadElement(s, 2, 2.0, 0.0, 0.004, 1.0, 3e-4, 0, 0, 0.0, qx, qy);
    EXPECT_GT(wx, 0.0);
    EXPECT_EQ(qx, wx);
    // A steep adverse slope (alpha_s sl = 1.25 >= 1) stops the streamwise
    // part; the bed rising to the left (st > 0) still drives the transverse
    // part to the right (-y).
    BedLoadElement(s, 1, 2.5, 0.0, 0.004, 2.0, 3e-4, 0.25, 0.05, 0.0, qx, qy);
    EXPECT_EQ(qx, 0.0) << formula;
    EXPECT_LT(qy, 0.0) << formula;
  }
}

TEST(BedLoad, EngelundFredsoeBelowSkinThresholdMovesNothing) {
  // Above theta_ce but with a skin Shields parameter of at most 0.05: deep
  // water over fine sand at a moderate speed.
  BedLoadSettings s;
  s.formula = 3;
  const double h = 10.0, d = 2e-4, f = 0.004, a = 1.65 * g * d;
  int checked = 0;
  for (double U = 0.2; U < 1.0; U += 0.01) {
    const double theta = f * U * U / a;
    if (theta <= 0.047) continue;
    if (EngelundFredsoeSkinShields(U, h, d, a, theta) > 0.05) break;
    double qx, qy;
    BedLoadElement(s, 1, U, 0.0, f, h, d, 0, 0, 0, qx, qy);
    EXPECT_EQ(qx, 0.0) << U;
    ++checked;
  }
  EXPECT_GT(checked, 3);
  // The skin Shields parameter is the fixed point of the logarithmic law over
  // the skin depth h theta'/theta (to the iteration's tolerance).
  const double U = 1.2, theta = f * U * U / a;
  const double skin = EngelundFredsoeSkinShields(U, h, d, a, theta);
  const double hs = h * skin / theta;
  const double us = U / (2.5 * std::log(hs / (2.5 * d)) + 6);
  EXPECT_NEAR(us * us / a, skin, 2e-3 * skin);
  EXPECT_LT(skin, theta);
}

TEST(BedLoad, HelicalFlowTurnsTransportLeft) {
  for (int formula = 1; formula <= 4; ++formula) {
    BedLoadSettings s;
    s.formula = formula;
    struct Dir {
      double u, v;
    };
    for (const Dir dir : {Dir{2.0, 0.0}, Dir{0.0, 2.0}, Dir{-1.2, 1.6}}) {
      double qx0, qy0, qx, qy;
      BedLoadElement(s, 1, dir.u, dir.v, 0.004, 2.0, 3e-4, 0, 0, 0.0, qx0, qy0);
      BedLoadElement(s, 1, dir.u, dir.v, 0.004, 2.0, 3e-4, 0, 0, 0.2, qx, qy);
      // The cross product of the flow and the transport is positive: left.
      EXPECT_GT(dir.u * qy - dir.v * qx, 0.0) << formula;
      EXPECT_NEAR(dir.u * qy0 - dir.v * qx0, 0.0, 1e-18);
      // The streamwise part is that without helical flow; the angle is atan 0.2.
      EXPECT_NEAR((qx * dir.u + qy * dir.v) / (qx0 * dir.u + qy0 * dir.v), 1.0, 1e-12);
      EXPECT_NEAR(std::atan2(dir.u * qy - dir.v * qx, qx * dir.u + qy * dir.v), std::atan(0.2), 1e-12);
    }
  }
}

TEST(BedLoad, GuardsGiveNoTransportWhereFormulasGiveNoNumber) {
  // Meyer-Peter and Mueller with theta above theta_ce = 0.5 but theta' =
  // 0.06 + 0.4 theta^2 below it; van Rijn and Engelund-Fredsoe in water
  // shallower than their logarithmic laws allow (h = d / 6); zero friction
  // with a transverse slope. Each gives exactly no transport; the first
  // case, with a gentler slope, moves.
  struct Case {
    int formula;
    double u, h, f, sl, st;
    bool moves;
  };
  const Case cases[] = {
      {4, 0.853, 2.0, 0.004, 0.5 / 0.047 - 1.0, 0.0, false},
      {4, 0.853, 2.0, 0.004, 0.0, 0.0, true},
      {2, 2.0, 5e-5, 0.05, 0.0, 0.0, false},
      {3, 2.0, 5e-5, 0.05, 0.0, 0.0, false},
      {1, 2.0, 1.0, 0.0, 0.0, 0.3, false},
  };
  for (const Case& c : cases) {
    BedLoadSettings s;
    s.formula = c.formula;
    s.streamwise_slope_factor = 0.0;
    double qx, qy;
    BedLoadElement(s, 1, c.u, 0.0, c.f, c.h, 3e-4, c.sl, c.st, 0.0, qx, qy);
    if (c.moves) {
      EXPECT_GT(qx, 0.0) << c.formula;
    } else {
      EXPECT_EQ(qx, 0.0) << c.formula;
      EXPECT_EQ(qy, 0.0) << c.formula;
    }
  }
}

}  // namespace
}  // namespace vhd
