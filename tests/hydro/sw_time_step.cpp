// Time-step control: the splitting of the overall step, the dry domain, the
// CFL correction and volume conservation with identical bits for 1 and 2
// threads and for the vector and scalar face paths.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sw_case.hpp"

namespace vhd::test {
namespace {

TEST(SwTimeStep, OverallStepIsSplitIntoEqualSteps) {
  // 30 s with a CFL step of 7 s: five steps of 6 s.
  EXPECT_DOUBLE_EQ(SplitTimeStepHD(7.0, 30.0), 6.0);
  // Then 24 s remain: with the same CFL step four steps of 6 s.
  EXPECT_DOUBLE_EQ(SplitTimeStepHD(7.0, 24.0), 6.0);
  // A step within a relative 1e-6 of the remainder takes the whole remainder.
  EXPECT_DOUBLE_EQ(SplitTimeStepHD(30.0 * (1 - 5e-7), 30.0), 30.0);
  EXPECT_DOUBLE_EQ(SplitTimeStepHD(45.0, 30.0), 30.0);
  EXPECT_DOUBLE_EQ(SplitTimeStepHD(10.0, 30.0), 10.0);
}

// A dry domain takes the largest step (the CFL rate of the wet elements:
// the validations, which break with a wrong one).
TEST(SwTimeStep, DryDomainTakesTheLargestStep) {
  SwCase c;
  RectangleMeshSpec spec;
  spec.nx = spec.ny = 4;
  spec.bed = [](double, double) { return 1.0; };  // bed above datum: all dry
  MakeCase(c, spec, 30.0);
  SetFloodDry(c.hd, 0.005, 0.05, 0.1);
  c.hd.time_step.dt_max_HD = 30.0;
  StartCase(c, [](double, double) { return 0.0; });
  EXPECT_DOUBLE_EQ(CALCTIMESTEPHD(c.hd, c.solver, c.mesh, 0.0, 30.0), 30.0);
}

TEST(SwTimeStep, CflCorrectionLimitsTheSpeed) {
  SwCase c;
  MakeCase(c, RectSpec(0, 1, 0, 1, 2, 2, CellLayout::kRightTriangles, 0.0, 1, [](double, double) { return -1.0; }), 1.0);
  StartCase(c, [](double, double) { return 0.0; }, [](double, double) { return 30.0; },
            [](double, double) { return -10.0; });
  HdState& st = c.hd.state;
  const double dt = 0.02, L = st.length[1], cel = std::sqrt(9.81);
  CHECKTIMESTEPHD(c.hd, c.mesh, dt);
  const double a = L / (2 * dt) - 2 * cel;
  ASSERT_GT(a, 0);
  EXPECT_NEAR(std::abs(st.P[1]) + std::abs(st.Q[1]), a, 1e-12);
  EXPECT_NEAR(st.P[1] / st.Q[1], -3.0, 1e-12);
}

// A closed basin with a sloshing surface, flooding and drying on over a
// sloping beach.
struct BasinRun {
  int threads = 1;
  int solver = 1;
  bool vector_faces = true;  // plain wet faces in vector lanes
  bool eddy = false;         // constant eddy viscosity
};

// Returns the number of steps.
long long RunBasin(const BasinRun& run, std::vector<double>& h, double& volume0, double& volume1,
                   double& correction) {
  SwCase c;
  MakeCase(c,
           RectSpec(0, 2.0, 0, 1.0, 24, 12, CellLayout::kRandomTriangles, 0.2, 9,
                    [](double x, double) { return -0.3 + 0.25 * x; }),
           0.01);
  SetScheme(c.hd, run.solver, 2);
  SetFloodDry(c.hd, 0.002, 0.005, 0.01);
  c.hd.time_step.dt_max_HD = 0.005;
  if (run.eddy) {
    c.hd.eddy.horizontal.type = kEddyConstant;
    c.hd.eddy.horizontal.value.values.assign(c.hd.state.nelements, 0.01);
    AllocateVelocityGradientsHD(c.hd.state);
  }
  c.solver.vector_faces = run.vector_faces;
  OmpSetThreads(run.threads);
  StartCase(c, [](double x, double y) { return 0.05 * std::cos(3.14159 * x / 2) + 0.01 * y; });
  volume0 = Volume(c);
  RunTo(c, 5.0);
  volume1 = Volume(c);
  correction = c.hd.flood_dry.mass_correction.Value();
  h.assign(c.hd.state.h.begin(), c.hd.state.h.end());
  OmpSetThreads(1);
  return c.hd.n_steps;
}

// The faces evaluated side by side in vector lanes give the bits of the
// scalar path, for every solver, with and without eddy viscosity; with the
// Roe solver the volume changes only by the booked mass correction and 2
// threads give the bits of one. (A face with one side thinner than the moving
// depth first meets the lanes after more than 200 steps: the Roe run keeps
// its 1000.)
TEST(SwTimeStep, ClosedBasinKeepsItsVolumeWithTheSameBitsOnEveryPath) {
  for (int solver = 0; solver <= 4; ++solver) {
    for (bool eddy : {false, true}) {
      SCOPED_TRACE(testing::Message() << "solver " << solver << " eddy " << eddy);
      std::vector<double> h1, h2;
      double v0, v1, corr;
      RunBasin({.solver = solver, .vector_faces = false, .eddy = eddy}, h2, v0, v1, corr);
      const long long steps = RunBasin({.solver = solver, .vector_faces = true, .eddy = eddy}, h1, v0, v1, corr);
      ASSERT_EQ(h1.size(), h2.size());
      EXPECT_EQ(std::memcmp(h1.data(), h2.data(), h1.size() * sizeof(double)), 0);
      if (solver != 1 || eddy) continue;
      EXPECT_EQ(steps, 1000);
      EXPECT_LT(std::abs(v1 - corr - v0), 1e-12 * v0) << "mass correction " << corr;
      RunBasin({.threads = 2}, h2, v0, v1, corr);
      EXPECT_EQ(std::memcmp(h1.data(), h2.data(), h1.size() * sizeof(double)), 0);
    }
  }
}

// ---- CFL length of sliver triangles --------------------------------------------------------

// The element length of the CFL rate on obtuse sliver triangles. A wave
// crosses such an element through its height, which can be far shorter than
// its shortest edge (edges 10, 10 and 19.9 m: height 1 m). A hump of water on
// a closed basin of these triangles must keep its energy from growing with the
// length 4 A / P (twice the inradius); the shortest edge lets the step exceed
// the crossing time of the height, and the run must show it.

constexpr double kDepth = 10.0;  // still water depth (m)
constexpr double kBase = 19.9;   // long edge of the slivers (m)
constexpr double kHeight = 1.0;  // their height (m)

// Energy of the water above the still level: potential g/2 eta^2 plus kinetic
// (P^2 + Q^2) / (2 h), over the basin (m5/s2).
double Energy(const SwCase& c) {
  const HdState& st = c.hd.state;
  double e = 0.0;
  for (int k = 1; k <= st.nelements; ++k) {
    const double kinetic = st.h[k] > 0 ? 0.5 * (st.P[k] * st.P[k] + st.Q[k] * st.Q[k]) / st.h[k] : 0.0;
    e += (0.5 * kPhysical.g * st.eta[k] * st.eta[k] + kinetic) * ElementAreaMetres(c.mesh, k);
  }
  return e;
}

struct Outcome {
  double energy_growth = 0;  // largest energy over the initial energy
  double length = 0;         // CFL length of the elements (m)
  int status = 0;
};

// A Gaussian hump of 0.1 m on 10 m of water, 60 s. The mesh is a grid of
// right triangles sheared by half a cell per row, which makes every element
// an isosceles sliver with the long edge along x.
Outcome RunHump(int order, bool shortest_edge) {
  SwCase c;
  const RectangleMeshSpec spec = RectSpec(0, 20 * kBase, 0, 30 * kHeight, 20, 30, CellLayout::kRightTriangles, 0.0, 1,
                                          [](double, double) { return -kDepth; });
  GenerateRectangleMesh(spec, c.mesh);
  for (int n = 1; n <= c.mesh.nodes.nnodes; ++n) c.mesh.nodes.x[n] -= 0.5 * kBase * c.mesh.nodes.y[n] / kHeight;
  MakeCaseOnMesh(c, 5.0);
  SetScheme(c.hd, 1, order);
  HdState& st = c.hd.state;
  if (shortest_edge) {
    for (int e = 1; e <= st.nelements; ++e) st.length[e] = c.mesh.elements.length[e];
  }
  const double xm = 0.5 * (spec.x1 - 0.5 * kBase * spec.ny), ym = 0.5 * spec.y1;
  StartCase(c, [&](double x, double y) { return 0.1 * std::exp(-(std::pow(x - xm, 2) + std::pow(y - ym, 2)) / 200.0); });

  Outcome o;
  o.length = st.length[1];
  const double e0 = Energy(c);
  while (c.t < 60.0 && c.run_status >= 0) {
    RunTo(c, c.t + 5.0);
    const double e = Energy(c);
    o.energy_growth = std::max(o.energy_growth, std::isfinite(e) ? e / e0 : 1e300);
  }
  o.status = c.run_status;
  return o;
}

TEST(CflLength, SliverTrianglesNeedTheLengthOfTheirHeight) {
  for (const int order : {1, 2}) {
    SCOPED_TRACE(order);
    const Outcome sound = RunHump(order, false);
    EXPECT_NEAR(sound.length, 4.0 * (0.5 * kBase * kHeight) / (kBase + 2.0 * std::hypot(0.5 * kBase, kHeight)), 1e-9);
    EXPECT_EQ(sound.status, 0);
    EXPECT_LE(sound.energy_growth, 1.0 + 1e-9);

    const Outcome shortest = RunHump(order, true);
    EXPECT_NEAR(shortest.length, std::hypot(0.5 * kBase, kHeight), 1e-9);
    std::printf("order %d: largest energy over the initial, 4 A / P %.3g, shortest edge %.3g (status %d)\n", order,
                sound.energy_growth, shortest.energy_growth, shortest.status);
    EXPECT_TRUE(shortest.status < 0 || shortest.energy_growth > 10.0);
  }
}

}  // namespace
}  // namespace vhd::test
