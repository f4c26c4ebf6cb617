// The Green-Gauss ("simple") gradient, the reference of bench/gradient.cpp.
// The node-based and the 3D gradients have no caller in the engine and no
// test here.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mesh/gradient.hpp"
#include "mesh_support.hpp"

namespace vhd {
namespace {

using test::Generated;
using test::kLayouts;

bool AllNeighbours(const Mesh& m, int e) {
  for (int j = 1; j <= ElementFaceCount(m.elements, e); ++j) {
    const int f = ElementFace(m.elements, e, j);
    if (f == 0 || m.faces.element2[f] == 0) return false;
  }
  return true;
}

// On a regular quadrilateral mesh every face centre lies halfway between the
// two centroids: the distance-weighted face value of a linear field is exact,
// and so is the Green-Gauss gradient of every element with four neighbours.
TEST(GreenGauss, LinearFieldExactOnRegularQuadrilaterals) {
  const Mesh m = Generated(CellLayout::kQuadrilaterals, 12, 9, 0.0);
  const int ne = m.elements.nelements;
  Array1<double> phi(ne), psi(ne);
  for (int e = 1; e <= ne; ++e) {
    phi[e] = 2.0 + 0.3 * m.elements.xc[e] - 0.6 * m.elements.yc[e];
    psi[e] = -0.1 * m.elements.xc[e] + 0.9 * m.elements.yc[e];
  }
  Array1<double> gx(ne), gy(ne), hx(ne), hy(ne), ux(ne), uy(ne), vx(ne), vy(ne);
  CALCGRADIENTSIMPLE2D(m, phi, gx, gy);
  const GradientField fields[2] = {{&phi, &hx, &hy}, {&psi, &vx, &vy}};
  CALCGRADIENTALLSIMPLE2D(m, fields);
  int interior = 0;
  for (int e = 1; e <= ne; ++e) {
    ASSERT_EQ(hx[e], gx[e]);
    ASSERT_EQ(hy[e], gy[e]);
    if (!AllNeighbours(m, e)) continue;
    ++interior;
    EXPECT_NEAR(gx[e], 0.3, 1e-12);
    EXPECT_NEAR(gy[e], -0.6, 1e-12);
    EXPECT_NEAR(vx[e], -0.1, 1e-12);
    EXPECT_NEAR(vy[e], 0.9, 1e-12);
  }
  EXPECT_EQ(interior, 10 * 7);
  CALCGRADIENTSIMPLEVELOCITY2D(m, phi, psi, ux, uy, hx, hy);
  for (int e = 1; e <= ne; ++e) {
    ASSERT_EQ(ux[e], gx[e]);
    ASSERT_EQ(hx[e], vx[e]);
  }
}

}  // namespace
}  // namespace vhd
