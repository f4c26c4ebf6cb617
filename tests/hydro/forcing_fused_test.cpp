// The usual forcing terms (map wind, air pressure, Coriolis) formed in the
// element update of a one-stage step give the bits of the separate forcing
// pass, and the rain written without clearing src_h first gives the bits of
// clearing it.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "mesh_file.hpp"
#include "sw_case.hpp"
#include "test_support.hpp"

namespace vhd::test {
namespace {

struct Scheme {
  int space, time;
};

// A basin in UTM zone 32 over a steep emerged bump with a film on its flank,
// under wind and pressure from a map varying in time and space (a file map
// with one element without wind on triangles and quadrilaterals; a constant
// map on the mixed mesh, which the map file does not take), Coriolis from
// the latitude, and rain.
void MakeForcedCase(SwCase& c, CellLayout layout, Scheme scheme, bool fused, const TempDir& dir) {
  RectangleMeshSpec spec;
  spec.projection = "UTM-32";
  spec.x0 = 500000.0, spec.x1 = 501000.0;
  spec.y0 = 6000000.0, spec.y1 = 6001000.0;
  spec.nx = spec.ny = 12;
  spec.layout = layout;
  spec.jitter = 0.2;
  spec.bed = [](double x, double y) {
    const double r2 = (x - 500500) * (x - 500500) + (y - 6000500) * (y - 6000500);
    return -2.0 + 4.0 * std::exp(-r2 / 40000.0) + 1e-3 * (x - 500000);
  };
  MakeCase(c, spec, 20.0);
  SetScheme(c.hd, 1, scheme.space);
  c.hd.solution.scheme_of_time_integration = scheme.time;
  SetFloodDry(c.hd, 0.005, 0.05, 0.1);
  HdWindForcing& w = c.hd.forcing.wind;
  w.type = 1;
  w.format = 3;
  w.soft_time_interval = 200.0;
  InitDataSpec(w.data, 3, {990.0, 12.0, -5.0});
  // The map's own soft start on the wind, none on the pressure (whose steps'
  // gradients are then taken).
  w.data.type_of_soft_start = kSoftStartLinear;
  w.data.soft_time_interval = 300.0;
  w.data.no_soft_start[1] = 1;
  if (layout != CellLayout::kMixed) {
    static int files = 0;  // one file per case: a case keeps its file open
    const std::string path = dir.file("map" + std::to_string(++files) + ".zrnu");
    const ElementTable& E = c.mesh.elements;
    WriteMeshFile(path, c.mesh, 3, 2, 600.0, [&](int k, int step, int e) {
      const double x = E.xc[e] - 500000, y = E.yc[e] - 6000000;
      if (k == 1) return 1000.0 + 0.01 * x - (step ? 0.02 : 0.005) * y;
      if (k == 2) return e == 7 ? kZrnDefaultDeleteValue : 10.0 + 0.01 * y;
      return step ? -8.0 : 3.0 + 0.005 * x;
    });
    w.data.format = kDataFile;
    w.data.file_name = path;
    c.hd.time_axis.dt = 600.0;
    c.hd.time_axis.last_step = 1;
  }
  c.hd.forcing.coriolis.type = 2;
  HdPrecipitation& rain = c.hd.precipitation;
  rain.type_of_precipitation = 1;
  InitDataSpec(rain.precipitation, 1, {2400.0});
  rain.precipitation.type_of_soft_start = kSoftStartNone;
  for (Array1<double>* a : {&rain.gain, &rain.loss, &rain.gain_total, &rain.loss_total})
    a->assign(c.mesh.elements.nelements, 0.0);
  c.hd.forcing.fuse_terms = fused;
  StartCase(c, [](double, double) { return 0.01; });
}

bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

TEST(ForcingFused, ElementUpdateGivesTheBitsOfTheForcingPass) {
  TempDir dir;
  for (CellLayout layout : {CellLayout::kRandomTriangles, CellLayout::kQuadrilaterals, CellLayout::kMixed}) {
    for (Scheme scheme : {Scheme{1, 1}, Scheme{2, 1}, Scheme{2, 2}}) {
      for (int threads : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(layout) << " space " << scheme.space
                                        << " time " << scheme.time << " threads " << threads);
        SwCase fused, separate;
        MakeForcedCase(fused, layout, scheme, true, dir);
        MakeForcedCase(separate, layout, scheme, false, dir);
        OmpSetThreads(threads);
        RunTo(fused, 600.0);
        RunTo(separate, 600.0);
        OmpSetThreads(1);
        // The one-stage steps took the fused update.
        EXPECT_EQ(fused.hd.forcing.terms_in_update, scheme.time == 1);
        EXPECT_FALSE(separate.hd.forcing.terms_in_update);
        const HdState &a = fused.hd.state, &b = separate.hd.state;
        int wet = 0, thin = 0, moving = 0;
        for (int e = 1; e <= a.nelements; ++e) {
          ASSERT_TRUE(SameBits(a.h[e], b.h[e]) && SameBits(a.P[e], b.P[e]) && SameBits(a.Q[e], b.Q[e]) &&
                      a.wetdry[e] == b.wetdry[e])
              << "element " << e;
          wet += a.wetdry[e] == kWet;
          thin += a.h[e] > 0 && a.h[e] < 0.1;
          moving += std::abs(a.P[e]) > 1e-4;
        }
        // Dry, thin and driven water all took part.
        EXPECT_GT(wet, 0);
        EXPECT_LT(wet, a.nelements);
        EXPECT_GT(thin, 0);
        EXPECT_GT(moving, 0);
      }
    }
  }
}

// Net evaporation limited by what a thin film holds: the pass that writes
// src_h over whatever it held gives the bits of the pass after clearing.
TEST(ForcingFused, RainWrittenFirstGivesTheBitsOfClearing) {
  TempDir dir;
  SwCase c;
  MakeForcedCase(c, CellLayout::kMixed, Scheme{1, 1}, true, dir);
  HdPrecipitation& p = c.hd.precipitation;
  p.type_of_precipitation = 2;  // net: below 0 evaporates
  p.precipitation.constant_values[1] = -2e6;
  const int ne = c.hd.state.nelements;
  c.solver.src_h.assign(ne, 0.0);
  UpdatePrecipitationHD(c.hd, c.solver, c.mesh, 20.0, 20.0);
  const Array1<double> cleared = c.solver.src_h, loss = p.loss;
  c.solver.src_h.assign(ne, std::numeric_limits<double>::quiet_NaN());
  UpdatePrecipitationHD(c.hd, c.solver, c.mesh, 20.0, 20.0, true);
  int limited = 0;
  for (int e = 1; e <= c.hd.state.nelements_owned; ++e) {
    ASSERT_TRUE(SameBits(c.solver.src_h[e], cleared[e]) && SameBits(p.loss[e], loss[e])) << "element " << e;
    limited += p.loss[e] < 2e6 * kMillimetresPerDay;
  }
  EXPECT_GT(limited, 0);
}

}  // namespace
}  // namespace vhd::test
