// Local time stepping (type_of_local_time_stepping 1) on meshes graded 16:1:
// exact conservation, a lake at rest over an emerged bump, dam breaks
// against the exact solution with the error of the global step, and the
// levels' bookkeeping (neighbours one level apart, fronts at level 0,
// fewer element updates).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "hydro/local_steps.hpp"
#include "sw_case.hpp"

namespace vhd::test {
namespace {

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
// in lists formed without the threads.
TEST(LocalSteps, ConservesVolumeOnGradedMeshesWithTheBitsOfOneThread) {
  for (CellLayout layout : {CellLayout::kRandomTriangles, CellLayout::kQuadrilaterals, CellLayout::kMixed}) {
    for (int order : {1, 2}) {
      SwCase runs[2];
      for (int threads = 1; threads <= (layout == CellLayout::kMixed ? 2 : 1); ++threads) {
        SwCase& c = runs[threads - 1];
        MakeGraded(c, 100.0, 40.0, 40, 12, layout, 16.0, BedBump, 2.0, true, order, 3);
        SetFloodDry(c.hd, 0.005, 0.05, 0.1);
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

DamResult RunGradedDamBreak(double hR, int order, bool levels) {
  constexpr double kLen = 40.0, kDam = 14.0, kTime = 2.0;
  SwCase c;
  MakeGraded(c, kLen, 1.0, 200, 2, CellLayout::kRandomTriangles, 16.0, {}, 0.1, levels, order, hR > 0 ? 1 : 2);
  if (hR <= 0) SetFloodDry(c.hd, 1e-5, 5e-5, 1e-4);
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

// The error with levels stays within 10 % of the global step's.
TEST(LocalSteps, DamBreaksMatchTheGlobalStep) {
  for (double hR : {0.1, 0.0}) {
    for (int order : {1, 2}) {
      const DamResult global = RunGradedDamBreak(hR, order, false);
      const DamResult local = RunGradedDamBreak(hR, order, true);
      std::printf("dam break hR %.1f order %d: relative L1 %.4f global, %.4f levels (%.0f %% updates saved)\n", hR,
                  order, global.l1, local.l1, 100 * local.saved);
      EXPECT_LT(local.l1, 1.1 * global.l1) << "hR " << hR << " order " << order;
      EXPECT_GT(local.saved, 0.3);
    }
  }
}

}  // namespace
}  // namespace vhd::test
