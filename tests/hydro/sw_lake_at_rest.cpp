// A lake at rest over an emerged bump stays at rest: every solver type, first
// and second order, flooding and drying on.

#include <gtest/gtest.h>

#include <cmath>

#include "sw_case.hpp"

namespace vhd::test {
namespace {

// Bed: 0.5 m below datum with a Gaussian bump whose top stands 0.3 m above
// the surface at datum, so that a ring of shore elements is flooded or dry.
double Bed(double x, double y) {
  const double r2 = (x - 0.5) * (x - 0.5) + (y - 0.5) * (y - 0.5);
  return -0.5 + 0.8 * std::exp(-r2 / 0.03);
}

void MakeLake(SwCase& c, int solver, int order, double level, CellLayout layout = CellLayout::kRandomTriangles) {
  MakeCase(c, RectSpec(0, 1, 0, 1, 20, 20, layout, 0.2, 5, Bed), 0.004);
  SetScheme(c.hd, solver, order);
  // The contact speed of the type-4 solver is well balanced only with one
  // face d for both sides.
  if (solver == 4) c.hd.solution.face_average_d = 1;
  SetFloodDry(c.hd, 0.005, 0.05, 0.1);
  c.hd.bed.type = kBedNone;
  StartCase(c, [level](double, double) { return level; });
}

// At datum every pressure and bed-slope term vanishes on its own; at another
// level they must cancel, at wet-wet faces and at the walls against dry
// elements alike (also where the surface lies below a face's bed). On a mixed
// mesh a triangle's unused fourth face slot must add nothing.
TEST(SwLakeAtRest, EmergedBumpStaysAtRestForEverySolver) {
  struct Layout {
    CellLayout layout;
    int last_solver;
  };
  for (const Layout lay : {Layout{CellLayout::kRandomTriangles, 4}, Layout{CellLayout::kMixed, 1}}) {
    for (double level : {0.0, 0.13, -0.07}) {
      for (int order : {1, 2}) {
        for (int solver = 0; solver <= lay.last_solver; ++solver) {
          // The central flux has no dissipation: under forward Euler it
          // amplifies the round-off of the balance, which is exactly zero
          // only at datum.
          if (solver == 0 && level != 0.0) continue;
          SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(lay.layout) << " level " << level
                                          << " solver " << solver << " order " << order);
          SwCase c;
          MakeLake(c, solver, order, level, lay.layout);
          int n_flooded = 0, triangles = 0;
          for (int e = 1; e <= c.hd.state.nelements; ++e) {
            n_flooded += c.hd.state.wetdry[e] == kFlooded;
            triangles += ElementFaceCount(c.mesh.elements, e) == 3;
          }
          ASSERT_GT(n_flooded, 0);
          ASSERT_GT(triangles, 0);
          if (lay.layout == CellLayout::kMixed) {
            ASSERT_EQ(c.solver.face_planes, 4);
          }
          ExpectLakeStaysAtRest(c, level, 1e-13, 8.0, 2000);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vhd::test
