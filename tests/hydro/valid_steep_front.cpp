// Dam breaks onto steep dry terrain: a reservoir released onto a plane sloping
// at 20 % and into a V-shaped valley with side slopes of 30 %. Water that
// falls a height dz from a reservoir of depth h0 can move no faster than the
// energy bound 2 sqrt(g h0) + sqrt(2 g dz) (the dry-front speed of the dam
// break plus the speed gained in the fall, friction left out). The thin water
// at the front must respect it: no element faster than the bound at any
// output, no CFL violation, sub-steps no smaller than a quarter of the step
// that the bound allows on the smallest element, volume conserved.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "sw_case.hpp"

namespace vhd::test {
namespace {

constexpr double g = 9.81;
constexpr double kDamX = 40.0;     // reservoir x < kDamX (m)
constexpr double kLevel = 5.0;     // reservoir surface (m above the reservoir floor at z = 0)
constexpr double kLength = 300.0;  // domain length (m)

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
           RectSpec(0, kLength, 0, k.width, 50, static_cast<int>(k.width / 6.0), CellLayout::kRandomTriangles, 0.2, 7,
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
    const double dz = k.fall_slope * (kLength - kDamX);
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

}  // namespace
}  // namespace vhd::test
