// Time-step control: the splitting of the overall step, the dry domain, the
// CFL correction and volume conservation with identical bits for 1 and 2
// threads; the vector and the scalar face paths.

#include <gtest/gtest.h>

#include <cmath>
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

TEST(SwTimeStep, DryDomainTakesTheLargestStepAndCflDrivesTheRest) {
  SwCase c;
  RectangleMeshSpec spec;
  spec.nx = spec.ny = 4;
  spec.bed = [](double, double) { return 1.0; };  // bed above datum: all dry
  MakeCase(c, spec, 30.0);
  SetFloodDry(c.hd, 0.005, 0.05, 0.1);
  c.hd.time_step.dt_max_HD = 30.0;
  StartCase(c, [](double, double) { return 0.0; });
  EXPECT_DOUBLE_EQ(CALCTIMESTEPHD(c.hd, c.solver, c.mesh, 0.0, 30.0), 30.0);

  // Depth 10 m, at rest: r = 2 sqrt(g h) / L for each element.
  SwCase w;
  spec.bed = [](double, double) { return -10.0; };
  MakeCase(w, spec, 30.0);
  w.hd.time_step.CFL_critical_HD = 1.0;
  w.hd.time_step.dt_min_HD = 1e-4;  // below the CFL step of these elements
  StartCase(w, [](double, double) { return 0.0; });
  // L = 4 A / P, the element length of the rate.
  double rmax = 0;
  for (int e = 1; e <= w.hd.state.nelements; ++e) {
    double perimeter = 0;
    for (int j = 1; j <= ElementFaceCount(w.mesh.elements, e); ++j)
      perimeter += w.mesh.faces.length[ElementFace(w.mesh.elements, e, j)];
    rmax = std::max(rmax, 2 * std::sqrt(9.81 * 10.0) * perimeter / (4 * w.mesh.elements.area[e]));
  }
  const double dt = CALCTIMESTEPHD(w.hd, w.solver, w.mesh, 0.0, 30.0);
  EXPECT_DOUBLE_EQ(dt, 30.0 / (std::floor((30.0 - 30e-6) * rmax) + 1));
  EXPECT_LE(dt * rmax, 1.0);
}

TEST(SwTimeStep, CflCorrectionLimitsTheSpeed) {
  SwCase c;
  RectangleMeshSpec spec;
  spec.nx = spec.ny = 2;
  spec.bed = [](double, double) { return -1.0; };
  MakeCase(c, spec, 1.0);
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
// sloping beach: the volume changes only by the booked mass correction, and
// 1 and 2 threads give the same bits.
struct BasinRun {
  int threads = 1;
  int solver = 1;
  bool vector_faces = true;  // plain wet faces in vector lanes
  bool eddy = false;         // constant eddy viscosity
  bool depth_correction = false;  // a depth correction varying in space
};

// Returns the number of steps.
long long RunBasin(const BasinRun& run, std::vector<double>& h, double& volume0, double& volume1,
                   double& correction) {
  SwCase c;
  RectangleMeshSpec spec;
  spec.nx = 24;
  spec.ny = 12;
  spec.x1 = 2.0;
  spec.layout = CellLayout::kRandomTriangles;
  spec.jitter = 0.2;
  spec.seed = 9;
  spec.bed = [](double x, double) { return -0.3 + 0.25 * x; };
  MakeCase(c, spec, 0.01);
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
  if (run.depth_correction) {
    c.solver.depth_correction.assign(c.hd.state.nelements, 0.0);
    for (int e = 1; e <= c.hd.state.nelements; ++e)
      c.solver.depth_correction[e] = 0.02 * std::sin(3.0 * c.mesh.elements.xc[e] + 5.0 * c.mesh.elements.yc[e]);
  }
  volume0 = Volume(c);
  RunTo(c, 5.0);
  volume1 = Volume(c);
  correction = c.hd.flood_dry.mass_correction.Value();
  h.assign(c.hd.state.h.begin(), c.hd.state.h.end());
  OmpSetThreads(1);
  return c.hd.n_steps;
}

TEST(SwTimeStep, ClosedBasinConservesVolumeAndThreadsAgreeBitwise) {
  std::vector<double> h1, h2;
  double v0, v1, corr, w0, w1, corr2;
  EXPECT_EQ(RunBasin({.threads = 1}, h1, v0, v1, corr), 1000);
  EXPECT_LT(std::abs(v1 - corr - v0), 1e-12 * v0) << "mass correction " << corr;
  RunBasin({.threads = 2}, h2, w0, w1, corr2);
  ASSERT_EQ(h1.size(), h2.size());
  EXPECT_EQ(std::memcmp(h1.data(), h2.data(), h1.size() * sizeof(double)), 0);
}

// The faces evaluated side by side in vector lanes give the bits of the
// scalar path, for every solver, with and without eddy viscosity and a
// depth correction (which enters the pressure of both paths).
TEST(SwTimeStep, VectorAndScalarFacePathsAgreeBitwise) {
  for (int solver = 0; solver <= 4; ++solver) {
    for (bool extra : {false, true}) {
      SCOPED_TRACE(testing::Message() << "solver " << solver << " eddy and depth correction " << extra);
      std::vector<double> h1, h2;
      double v0, v1, corr;
      RunBasin({.solver = solver, .vector_faces = true, .eddy = extra, .depth_correction = extra}, h1, v0, v1, corr);
      RunBasin({.solver = solver, .vector_faces = false, .eddy = extra, .depth_correction = extra}, h2, v0, v1, corr);
      ASSERT_EQ(h1.size(), h2.size());
      EXPECT_EQ(std::memcmp(h1.data(), h2.data(), h1.size() * sizeof(double)), 0);
    }
  }
}

}  // namespace
}  // namespace vhd::test
