// The gravest seiche of a closed basin 1 km long and 10 m deep, a surface
// a cos(pi x / L) cos(omega t) with omega = pi sqrt(g h) / L and a of 1 cm
// (linear), on a mesh graded 16:1 along the basin: after two periods the
// surface error of local time stepping stays within 10 % of the global
// step's, first and second order. The wave crosses every level interface
// back and forth, so a phase or amplitude error made there shows here.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "sw_case.hpp"

namespace vhd::test {
namespace {

constexpr double kLength = 1000.0, kDepth = 10.0, kAmplitude = 0.01;

// Relative L1 error of the surface after two periods; top: the highest level.
double SeicheError(int order, bool levels, int& top) {
  const double pi = std::numbers::pi, omega = pi * std::sqrt(kPhysical.g * kDepth) / kLength;
  const double t_end = 2.0 * (2.0 * pi / omega);
  SwCase c;
  RectangleMeshSpec spec = RectSpec(0, kLength, 0, 100.0, 80, 4, CellLayout::kRandomTriangles, 0.1, 5,
                                    [](double, double) { return -kDepth; });
  GenerateRectangleMesh(spec, c.mesh);
  // Element sizes growing geometrically along x, 16:1.
  const double a = std::log(16.0);
  for (int n = 1; n <= c.mesh.nodes.nnodes; ++n)
    c.mesh.nodes.x[n] = kLength * (std::exp(a * c.mesh.nodes.x[n] / kLength) - 1.0) / 15.0;
  MakeCaseOnMesh(c, 20.0);
  SetScheme(c.hd, 3, order);
  c.hd.solution.type_of_local_time_stepping = levels ? 1 : 0;
  StartCase(c, [&](double x, double) { return kAmplitude * std::cos(pi * x / kLength); });
  RunTo(c, t_end);
  EXPECT_EQ(c.run_status, 0);
  top = c.hd.levels.top;
  double err = 0.0, ref = 0.0;
  for (int e = 1; e <= c.hd.state.nelements; ++e) {
    const double exact = kAmplitude * std::cos(pi * c.mesh.elements.xc[e] / kLength) * std::cos(omega * c.t);
    err += std::abs(c.hd.state.eta[e] - exact) * c.mesh.elements.area[e];
    ref += kAmplitude * c.mesh.elements.area[e];
  }
  return err / ref;
}

TEST(ValidSeiche, LocalStepsKeepTheGlobalStepsError) {
  for (int order : {1, 2}) {
    int top = 0;
    const double global = SeicheError(order, false, top);
    const double local = SeicheError(order, true, top);
    std::printf("seiche order %d: relative L1 %.5f global, %.5f levels (top level %d)\n", order, global, local, top);
    EXPECT_LT(local, 1.1 * global) << "order " << order;
    EXPECT_GE(top, 2);
  }
}

}  // namespace
}  // namespace vhd::test
