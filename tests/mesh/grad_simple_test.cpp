// The Green-Gauss ("simple") gradient, the reference of bench/gradient.cpp.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mesh/gradient.hpp"
#include "mesh_support.hpp"

namespace vhd {
namespace {

using test::Generated;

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
  Array1<double> phi(ne), gx(ne), gy(ne);
  for (int e = 1; e <= ne; ++e) phi[e] = 2.0 + 0.3 * m.elements.xc[e] - 0.6 * m.elements.yc[e];
  CALCGRADIENTSIMPLE2D(m, phi, gx, gy);
  int interior = 0;
  for (int e = 1; e <= ne; ++e) {
    if (!AllNeighbours(m, e)) continue;
    ++interior;
    EXPECT_NEAR(gx[e], 0.3, 1e-12);
    EXPECT_NEAR(gy[e], -0.6, 1e-12);
  }
  EXPECT_EQ(interior, 10 * 7);
}

}  // namespace
}  // namespace vhd
