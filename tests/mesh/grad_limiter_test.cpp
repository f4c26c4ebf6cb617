// Limiters: ENO choice and ties, the weighted limiter (Barth-Jespersen against
// its definition: grad_multifield_test.cpp; the 3D limiters have no caller in
// the engine).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "mesh/gradient.hpp"
#include "mesh/gradient_limiter.hpp"
#include "mesh_support.hpp"

namespace vhd {
namespace {

using test::Across;
using test::Generated;
using test::kLayouts;

// ENO picks the smallest candidate; ties keep the own gradient;
// dry neighbours and closed faces offer nothing.
TEST(Eno, SmallestCandidateAndTies) {
  const Mesh m = Generated(CellLayout::kMixed, 12, 10, 0.2, 6);
  const int ne = m.elements.nelements;
  Array1<double> gx(ne), gy(ne), lx(ne), ly(ne);
  // Exact ties: the element's own gradient everywhere.
  for (int e = 1; e <= ne; ++e) {
    gx[e] = (e % 2) ? 1.0 : -1.0;
    gy[e] = (e % 3) ? 0.5 : -0.5;
  }
  CALCLIMITEDGRADIENTENO2D(m, Array1<int>(), Array1<int>(), gx, gy, lx, ly);
  for (int e = 1; e <= ne; ++e) {
    ASSERT_EQ(lx[e], gx[e]);
    ASSERT_EQ(ly[e], gy[e]);
  }

  // One small gradient: its open, wet neighbours take it; across a closed face
  // or into a dry element it is not offered.
  const int small = 60;
  gx[small] = 0.01;
  gy[small] = 0.0;
  Array1<int> open(m.faces.nfaces, 1), wet(ne, 1);
  const int closed_face = ElementFace(m.elements, small, 1);
  open[closed_face] = 0;
  const int behind_closed = Across(m, closed_face, small);
  const int dry_face = ElementFace(m.elements, small, 2);
  const int dry = Across(m, dry_face, small);
  wet[dry] = 0;
  const int taker = Across(m, ElementFace(m.elements, small, 3), small);
  ASSERT_GT(behind_closed * dry * taker, 0);
  CALCLIMITEDGRADIENTENO2D(m, wet, open, gx, gy, lx, ly);
  EXPECT_EQ(lx[taker], 0.01);
  EXPECT_EQ(lx[behind_closed], gx[behind_closed]);
  EXPECT_EQ(lx[dry], gx[dry]);
}

// The weighted limiter: a mean of the neighbours' gradients, a uniform
// gradient unchanged on every element shape, own gradient when alone.
TEST(WeightedLimiter, MeanOfTheNeighboursAndUniformGradients) {
  for (const auto& layout : kLayouts) {
    const Mesh m = Generated(layout.layout, 8, 6, 0.2, 2);
    const int ne = m.elements.nelements;
    Array1<double> gx(ne, 0.4), gy(ne, -0.3), lx(ne), ly(ne);
    CALCLIMITEDGRADIENTSIMPLE2D(m, Array1<int>(), Array1<int>(), gx, gy, lx, ly);
    for (int e = 1; e <= ne; ++e) {
      ASSERT_NEAR(lx[e], 0.4, 1e-15) << layout.name;
      ASSERT_NEAR(ly[e], -0.3, 1e-15) << layout.name;
    }
  }
  const Mesh m = Generated(CellLayout::kRightTriangles, 6, 6, 0.0);
  const int ne = m.elements.nelements;
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> u(-1, 1);
  Array1<double> gx(ne), gy(ne), lx(ne), ly(ne);
  for (int e = 1; e <= ne; ++e) {
    gx[e] = u(rng);
    gy[e] = u(rng);
  }
  // With three neighbours the result is a weighted mean of their gradients
  // (positive weights): within their range, component by component.
  CALCLIMITEDGRADIENTSIMPLE2D(m, Array1<int>(), Array1<int>(), gx, gy, lx, ly);
  int checked = 0;
  for (int e = 1; e <= ne; ++e) {
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    int n = 0;
    for (int j = 1; j <= 3; ++j) {
      const int c = Across(m, ElementFace(m.elements, e, j), e);
      if (c == 0) continue;
      ++n;
      lo[0] = std::min(lo[0], gx[c]), hi[0] = std::max(hi[0], gx[c]);
      lo[1] = std::min(lo[1], gy[c]), hi[1] = std::max(hi[1], gy[c]);
    }
    if (n != 3) continue;
    ++checked;
    EXPECT_TRUE(lx[e] >= lo[0] - 1e-15 && lx[e] <= hi[0] + 1e-15) << e;
    EXPECT_TRUE(ly[e] >= lo[1] - 1e-15 && ly[e] <= hi[1] + 1e-15) << e;
  }
  EXPECT_GT(checked, 20);
  // All neighbours dry: the element keeps its own gradient.
  Array1<int> wet(ne, 0);
  wet[20] = 1;
  CALCLIMITEDGRADIENTSIMPLE2D(m, wet, Array1<int>(), gx, gy, lx, ly);
  EXPECT_NEAR(lx[20], gx[20], 1e-15);
  EXPECT_NEAR(ly[20], gy[20], 1e-15);
}

}  // namespace
}  // namespace vhd
