#pragma once
// The steep-island lake of the well-balancing checks: a square of 1 km, a
// bed 2 m below the datum with a Gaussian island whose top stands 2 m above
// it, so that a lake at the datum (or a film of 1 cm above it) has wet,
// flooded and dry elements and a steep shore.

#include <cmath>

#include "mesh/generate.hpp"

namespace vhd::test {

// n x n cells of the given layout, jittered; the square starts at (x0, y0)
// (a UTM origin for runs with a geographic reference).
inline RectangleMeshSpec BumpLakeSpec(CellLayout layout, int n, double x0 = 0.0, double y0 = 0.0,
                                      const char* projection = "NON-UTM") {
  RectangleMeshSpec spec;
  spec.x0 = x0, spec.x1 = x0 + 1000.0;
  spec.y0 = y0, spec.y1 = y0 + 1000.0;
  spec.nx = spec.ny = n;
  spec.layout = layout;
  spec.jitter = 0.2;
  spec.projection = projection;
  spec.bed = [x0, y0](double x, double y) {
    const double r2 = (x - x0 - 500) * (x - x0 - 500) + (y - y0 - 500) * (y - y0 - 500);
    return -2.0 + 4.0 * std::exp(-r2 / 40000.0);
  };
  return spec;
}

}  // namespace vhd::test
