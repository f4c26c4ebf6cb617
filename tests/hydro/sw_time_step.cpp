// Time-step control: the splitting of the overall step, the dry domain, the
// CFL correction and volume conservation with identical bits for 1 and 2
// threads and for the vector and scalar face paths.
// Local time stepping (type_of_local_time_stepping 1) on meshes graded 16:1:
// exact conservation, a lake at rest over an emerged bump, dam breaks
// against the exact solution with the error of the global step, and the
// levels' bookkeeping (neighbours one level apart, fronts at level 0,
// fewer element updates).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hydro/local_steps.hpp"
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

constexpr double g = 9.81;

// Maps x in [x0, x1] so that the element size grows geometrically from x0
// to x1 by the factor `ratio` (the same number of cells): the bed is taken
// at the new positions.
void GradeX(Mesh& m, double x0, double x1, double ratio, const std::function<double(double, double)>& bed) {
  const double a = std::log(ratio);
  for (int n = 1; n <= m.nodes.nnodes; ++n) {
    const double xi = (m.nodes.x[n] - x0) / (x1 - x0);
    m.nodes.x[n] = x0 + (x1 - x0) * (std::exp(a * xi) - 1.0) / (ratio - 1.0);
    m.nodes.z[n] = bed ? bed(m.nodes.x[n], m.nodes.y[n]) : 0.0;
  }
}

// A case on [0, len] x [0, width] graded `ratio`:1 along x, levels on or off.
void MakeGraded(SwCase& c, double len, double width, int nx, int ny, CellLayout layout, double ratio,
                const std::function<double(double, double)>& bed, double overall_dt, bool levels, int order,
                int solver) {
  RectangleMeshSpec spec = RectSpec(0, len, 0, width, nx, ny, layout, 0.1, 5, bed);
  GenerateRectangleMesh(spec, c.mesh);
  GradeX(c.mesh, 0, len, ratio, bed);
  MakeCaseOnMesh(c, overall_dt);
  SetScheme(c.hd, solver, order);
  c.hd.solution.type_of_local_time_stepping = levels ? 1 : 0;
  c.hd.solution.maximum_number_of_levels = 4;
}

double BedBump(double x, double y) {
  // A bump emerging from 0.5 m of water, off centre.
  const double r2 = (x - 60.0) * (x - 60.0) + (y - 20.0) * (y - 20.0);
  return -0.5 + 0.9 * std::exp(-r2 / 200.0);
}

// Neighbours differ by at most one level; every wet element beside one
// that is not wet is at level 0.
void ExpectLevelsSound(const SwCase& c) {
  const HdLevels& L = c.hd.levels;
  const FaceTable& F = c.mesh.faces;
  const HdState& st = c.hd.state;
  for (int f = 1; f <= F.nfaces; ++f) {
    const int a = F.element1[f], b = F.element2[f];
    if (a <= 0 || b <= 0) continue;
    EXPECT_LE(std::abs(L.level[a] - L.level[b]), 1) << "face " << f;
    if ((st.wetdry[a] == kWet) != (st.wetdry[b] == kWet)) {
      EXPECT_EQ(L.level[a], 0);
      EXPECT_EQ(L.level[b], 0);
    }
  }
}

// Volume to round-off on triangles, quadrilaterals and mixed meshes graded
// 16:1, with a hump of water running over an emerged bump (fronts wet and
// dry), first order one stage and second order two stages; the levels are
// used (top >= 2) and save element updates. On the mixed mesh two threads
// take the bits of one: every element sums its faces in its own face order,
// in lists formed without the threads; there the velocity filter works at
// second order.
TEST(LocalSteps, ConservesVolumeOnGradedMeshesWithTheBitsOfOneThread) {
  for (CellLayout layout : {CellLayout::kRandomTriangles, CellLayout::kQuadrilaterals, CellLayout::kMixed}) {
    for (int order : {1, 2}) {
      SwCase runs[2];
      for (int threads = 1; threads <= (layout == CellLayout::kMixed ? 2 : 1); ++threads) {
        SwCase& c = runs[threads - 1];
        MakeGraded(c, 100.0, 40.0, 40, 12, layout, 16.0, BedBump, 2.0, true, order, 3);
        SetFloodDry(c.hd, 0.005, 0.05, 0.1);
        c.hd.solution.type_of_filtering = order == 2 && layout == CellLayout::kMixed ? 1 : 0;
        c.hd.solution.filtering_coefficient = 0.2;
        OmpSetThreads(threads);
        StartCase(c, [](double x, double y) {
          return 0.3 * std::exp(-((x - 20.0) * (x - 20.0) + (y - 20.0) * (y - 20.0)) / 50.0);
        });
        const double v0 = Volume(c);
        RunTo(c, 10.0);
        OmpSetThreads(1);
        ASSERT_EQ(c.run_status, 0);
        const double v1 = Volume(c) - c.hd.flood_dry.mass_correction.Value();
        EXPECT_LT(std::abs(v1 - v0), 1e-13 * v0) << "layout " << static_cast<int>(layout) << " order " << order;
      }
      const SwCase& c = runs[0];
      std::printf("layout %d order %d: cycles %lld, updates %.3f of the global step\n", static_cast<int>(layout),
                  order, c.hd.levels.cycles, static_cast<double>(c.hd.levels.updates) / c.hd.levels.updates_global);
      EXPECT_GE(c.hd.levels.top, 2);
      EXPECT_LT(c.hd.levels.updates, 0.8 * c.hd.levels.updates_global);
      ExpectLevelsSound(c);
      if (layout != CellLayout::kMixed) continue;
      const HdState &a = c.hd.state, &b = runs[1].hd.state;
      int differ = 0;
      for (int e = 1; e <= a.nelements; ++e) differ += a.h[e] != b.h[e] || a.P[e] != b.P[e] || a.Q[e] != b.Q[e];
      for (int f = 1; f <= a.face_flux_len.size(); ++f) differ += a.face_flux_len[f] != b.face_flux_len[f];
      EXPECT_EQ(differ, 0) << "order " << order;
    }
  }
}

// A lake at rest over the emerged bump stays at rest with levels on (the
// flux of every face at rest is zero, whatever step books it).
TEST(LocalSteps, LakeAtRestOverEmergedBump) {
  for (CellLayout layout : {CellLayout::kRandomTriangles, CellLayout::kQuadrilaterals, CellLayout::kMixed}) {
    for (int order : {1, 2}) {
      SwCase c;
      MakeGraded(c, 100.0, 40.0, 40, 12, layout, 16.0, BedBump, 2.0, true, order, 1);
      SetFloodDry(c.hd, 0.005, 0.05, 0.1);
      StartCase(c, [](double, double) { return 0.0; });
      RunTo(c, 20.0);
      ASSERT_EQ(c.run_status, 0);
      double speed = 0.0;
      for (int e = 1; e <= c.hd.state.nelements; ++e) speed = std::max({speed, std::abs(c.hd.state.u[e]), std::abs(c.hd.state.v[e])});
      EXPECT_LT(speed, 1e-12) << "layout " << static_cast<int>(layout) << " order " << order;
      EXPECT_LT(DepartureFromRest(c, 0.0), 1e-12);
      EXPECT_GE(c.hd.levels.top, 1);
    }
  }
}

// Exact dam break (Stoker on a wet bed, Ritter on a dry bed) at x = 0.35 L
// of a channel graded 16:1 (fine at the dam side).
struct DamResult {
  double l1;
  double saved;
};

DamResult RunGradedDamBreak(double hR, int order, bool levels, bool filter) {
  constexpr double kLen = 40.0, kDam = 14.0, kTime = 2.0;
  SwCase c;
  MakeGraded(c, kLen, 1.0, 200, 2, CellLayout::kRandomTriangles, 16.0, {}, 0.1, levels, order, hR > 0 ? 1 : 2);
  if (hR <= 0) SetFloodDry(c.hd, 1e-5, 5e-5, 1e-4);
  c.hd.solution.type_of_filtering = filter ? 1 : 0;
  c.hd.solution.filtering_coefficient = 0.1;
  StartCase(c, [&](double x, double) { return x < kDam ? 1.0 : hR; });
  RunTo(c, kTime);
  EXPECT_EQ(c.run_status, 0);
  const DamBreak exact(hR);
  double err = 0, ref = 0;
  for (int e = 1; e <= c.hd.state.nelements; ++e) {
    const double he = exact.Depth((c.mesh.elements.xc[e] - kDam) / kTime), a = c.mesh.elements.area[e];
    err += std::abs(c.hd.state.h[e] - he) * a;
    ref += he * a;
  }
  const HdLevels& L = c.hd.levels;
  return {err / ref, levels ? 1.0 - static_cast<double>(L.updates) / L.updates_global : 0.0};
}

// The error with levels stays within 10 % of the global step's, at second
// order also with the velocity filter.
TEST(LocalSteps, DamBreaksMatchTheGlobalStep) {
  for (double hR : {0.1, 0.0}) {
    for (int order : {1, 2}) {
      for (bool filter : {false, true}) {
        if (filter && order == 1) continue;
        const DamResult global = RunGradedDamBreak(hR, order, false, filter);
        const DamResult local = RunGradedDamBreak(hR, order, true, filter);
        std::printf("dam break hR %.1f order %d%s: relative L1 %.4f global, %.4f levels (%.0f %% updates saved)\n",
                    hR, order, filter ? " filter" : "", global.l1, local.l1, 100 * local.saved);
        EXPECT_LT(local.l1, 1.1 * global.l1) << "hR " << hR << " order " << order << " filter " << filter;
        EXPECT_GT(local.saved, 0.3);
      }
    }
  }
}

}  // namespace
}  // namespace vhd::test
