// Flooding and drying: the thresholds of the element pass, the flooding of
// dry neighbours, the momentum reset, the booked mass correction, the initial
// state and the blow-up check.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "hydro/hd_module.hpp"
#include "setup_support.hpp"

namespace vhd {
namespace {

using test::MakeMesh;

// A row of n square elements of 10 m x 10 m (area 100 m2), element k in
// column k, or another mesh, with flooding and drying on at the default depths.
struct Row {
  explicit Row(int n, double bed = -1.0) : Row(MakeMesh(n, 1, 10.0, 10.0, test::Flat(-bed))) {}
  explicit Row(Mesh m) : mesh(std::move(m)) {
    AllocateStateHD(hd, mesh);
    hd.flood_dry.type = 1;
    hd.flood_dry.drying_depth = 0.005;
    hd.flood_dry.flooding_depth = 0.05;
    hd.flood_dry.mass_depth = 0.1;
  }
  // Sets element e to depth h with code c and some momentum.
  void Set(int e, double h, int c, double P = 0.3, double Q = -0.2) {
    HdState& s = hd.state;
    s.h[e] = h;
    s.eta[e] = h - s.d[e];
    s.wetdry[e] = c;
    s.P[e] = P;
    s.Q[e] = Q;
  }
  Mesh mesh;
  HdModule hd;
};

// The element pass, one element a case in a row whose water is too shallow to
// flood a neighbour: from wet, below h_dry dry, else still wet (thin water
// keeps moving until it dries); from flooded, below h_dry dry, below h_mass
// flooded, from h_mass wet; from dry, above h_mass wet, above h_dry flooded,
// at h_mass exactly flooded, at h_dry exactly still dry. An element that
// dries, or leaves the dry state, loses its momentum.
TEST(CheckFloodDry, ElementPassCodesAndMomentum) {
  struct Case {
    int old_code;
    double h;
    int new_code;
    bool keeps;
  };
  const Case cases[] = {
      {kWet, 0.004, kDry, false},         {kWet, 0.005, kWet, true},          {kWet, 0.0999, kWet, true},
      {kWet, 0.5, kWet, true},            {kFlooded, 0.004, kDry, false},     {kFlooded, 0.005, kFlooded, true},
      {kFlooded, 0.0999, kFlooded, true}, {kFlooded, 0.1, kWet, true},        {kDry, 0.005, kDry, false},
      {kDry, 0.0051, kFlooded, false},    {kDry, 0.1, kFlooded, false},       {kDry, 0.1001, kWet, false},
  };
  const int n = static_cast<int>(std::size(cases));
  Row r(n);
  for (int e = 1; e <= n; ++e) r.Set(e, cases[e - 1].h, cases[e - 1].old_code, 0.03, -0.02);
  r.hd.flood_dry.flooding_depth = 10.0;
  CHECKFLOODDRYHD(r.hd, r.mesh);
  int not_dry = 0;
  for (int e = 1; e <= n; ++e) {
    const Case& c = cases[e - 1];
    not_dry += c.new_code != kDry;
    EXPECT_EQ(r.hd.state.wetdry[e], c.new_code) << "case " << e;
    EXPECT_EQ(r.hd.state.wetdry_old[e], c.old_code) << "case " << e;
    if (c.old_code == kDry && c.new_code == kDry) continue;
    EXPECT_EQ(r.hd.state.P[e], c.keeps ? 0.03 : 0.0) << "case " << e;
    EXPECT_EQ(r.hd.state.Q[e], c.keeps ? -0.02 : 0.0) << "case " << e;
  }
  EXPECT_EQ(r.hd.flood_dry.n_wet, not_dry);
}

// A flooded element turning wet keeps the momentum it gathered, but no faster
// than water from a neighbour can come: |u_n| + 2 sqrt(g h'), h' the
// neighbour's surface over its bed. Element 2 (bed 0.3 m below element 1's,
// 0.12 m deep) gathered P = -3.6, Q = 7 m2/s over a wetting front (66 m/s);
// element 1 runs at 1 m/s in 0.5 m, so the bound is 1 + 2 sqrt(g 0.8) m/s,
// taken along the gathered direction. Element 3, beside flooded element 2,
// keeps its 2 m/s: below 2 sqrt(g 0.12).
TEST(CheckFloodDry, FloodedToWetIsNoFasterThanWaterFromANeighbour) {
  Row r(3);
  HdState& s = r.hd.state;
  s.d[2] = 1.3;
  r.Set(1, 0.5, kWet, 0.5, 0.0);
  r.Set(2, 0.12, kFlooded, -3.6, 7.0);
  r.Set(3, 0.11, kFlooded, 0.11 * 2.0, 0.0);
  CHECKFLOODDRYHD(r.hd, r.mesh);
  ASSERT_EQ(s.wetdry[2], kWet);
  const double bound = 1.0 + 2.0 * std::sqrt(kPhysical.g * 0.8);
  EXPECT_NEAR(std::hypot(s.P[2], s.Q[2]) / s.h[2], bound, 1e-12);
  EXPECT_NEAR(s.Q[2] / s.P[2], 7.0 / -3.6, 1e-12);
  // Element 3: 2 m/s, within 2 sqrt(g 0.12) of flooded element 2.
  EXPECT_EQ(s.wetdry[3], kWet);
  EXPECT_EQ(s.P[3], 0.11 * 2.0);
}

// A dry neighbour floods only from water deeper than h_flood (0.04 m and
// 0.06 m over equal beds) and only where its bed lies below the wet surface;
// flooding does not chain through a dry element.
TEST(CheckFloodDry, DryNeighbourFloodsFromDeepEnoughWaterBelowTheSurface) {
  for (double h : {0.04, 0.06}) {
    Row r(2);
    r.Set(1, h, kFlooded);
    r.Set(2, 0.0, kDry);
    CHECKFLOODDRYHD(r.hd, r.mesh);
    EXPECT_EQ(r.hd.state.wetdry[2], h > 0.05 ? kFlooded : kDry) << h;
    EXPECT_EQ(r.hd.state.wetdry[1], kFlooded) << h;
  }
  // Wet element 1 (surface at -0.5 m) beside dry element 2 (bed -0.4 m,
  // then -0.55 m), and dry element 3 (bed -0.6 m) beside element 2 only.
  Row r(3);
  HdState& s = r.hd.state;
  s.d[2] = 0.4;
  s.d[3] = 0.6;
  r.Set(1, 0.5, kWet);
  r.Set(2, 0.0, kDry, 0.0, 0.0);
  r.Set(3, 0.0, kDry, 0.0, 0.0);
  CHECKFLOODDRYHD(r.hd, r.mesh);
  EXPECT_EQ(s.wetdry[2], kDry);
  s.d[2] = 0.55;
  CHECKFLOODDRYHD(r.hd, r.mesh);
  EXPECT_EQ(s.wetdry[2], kFlooded);
  EXPECT_EQ(s.wetdry[3], kDry);
}

TEST(CheckFloodDry, NegativeDepthIsCutAndBooked) {
  // Element 1 stands on a bed above its wet neighbour's surface, so that the
  // neighbour does not flood it again.
  Row r(2);
  r.hd.state.d[1] = -0.5;
  r.Set(1, -0.001, kWet);
  r.Set(2, 1.0, kWet);
  r.hd.flood_dry.mass_correction.Add(0.25);
  CHECKFLOODDRYHD(r.hd, r.mesh);
  const HdState& s = r.hd.state;
  EXPECT_EQ(s.wetdry[1], kDry);
  EXPECT_EQ(s.h[1], 0.0);
  EXPECT_DOUBLE_EQ(s.eta[1], -s.d[1]);
  EXPECT_DOUBLE_EQ(r.hd.flood_dry.mass_correction.Value(), 0.25 + 0.001 * 100.0);
  EXPECT_DOUBLE_EQ(r.hd.flood_dry.mass_cut[1], 0.1);
}

TEST(CheckFloodDry, TypeZeroLeavesEveryCodeUnchanged) {
  Row r(2);
  r.hd.flood_dry.type = 0;
  r.Set(1, 0.001, kWet);
  r.Set(2, 0.0, kWet);
  CHECKFLOODDRYHD(r.hd, r.mesh);
  EXPECT_EQ(r.hd.state.wetdry[1], kWet);
  EXPECT_EQ(r.hd.state.wetdry[2], kWet);
  EXPECT_EQ(r.hd.state.P[1], 0.3);
}

// ---- initial state ----------------------------------------------------------------------

// A surface at datum over a bed from -2 m to +1 m (the eastern third above
// datum, random triangles), and constant values with a low surface at -1.05
// m over a bed from -3 m to +1 m (one column flooded, 5 cm deep): depths are never negative and low surfaces
// sit on the bed (dry); wet elements take the surface and the fluxes of the
// velocities, flooded and dry ones carry no momentum and no velocity.
// Flooding a dry element across a face never happens from still water: every
// dry bed is above the surface. The blow-up limit lies above the highest
// initial surface and bed.
TEST(InitialState, ConstantValuesAndSurfacesBelowTheBed) {
  struct Case {
    std::string keys;
    Mesh mesh;
    double eta0, u0, v0;
  } cases[] = {{"", MakeMesh(30, 4, 1.0, 1.0, [](double x, double) { return -2.0 + 0.1 * x; }, CellLayout::kRandomTriangles),
                0.0, 0.0, 0.0},
               {test::HdSection("INITIAL_CONDITIONS", "type = 1\nsurface_elevation_constant = -1.05\n"
                                                      "u_velocity_constant = 0.5\nv_velocity_constant = -0.25\n"),
                MakeMesh(20, 2, 1.0, 1.0, [](double x, double) { return -3.0 + 0.2 * x; }), -1.05, 0.5, -0.25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test::HdSetupFixture f;
    f.Setup(test::kHd + test::HdSection("FLOOD_AND_DRY", "type = 1\n") + c.keys, c.mesh);
    InitialiseStateHD(f.hd, f.meshes[0]);
    const HdState& s = f.hd.state;
    int dry = 0, flooded = 0;
    for (int e = 1; e <= s.nelements; ++e) {
      EXPECT_GE(s.h[e], 0.0);
      EXPECT_DOUBLE_EQ(s.h[e], s.eta[e] + s.d[e]);
      if (s.d[e] + c.eta0 <= 0.0) {
        EXPECT_EQ(s.wetdry[e], kDry) << "element " << e;
      }
      dry += s.wetdry[e] == kDry;
      flooded += s.wetdry[e] == kFlooded;
      if (s.d[e] + c.eta0 >= 0.1) {
        EXPECT_EQ(s.wetdry[e], kWet);
        EXPECT_DOUBLE_EQ(s.eta[e], c.eta0);
        EXPECT_DOUBLE_EQ(s.P[e], c.u0 * s.h[e]);
        EXPECT_DOUBLE_EQ(s.Q[e], c.v0 * s.h[e]);
        EXPECT_DOUBLE_EQ(s.u[e], c.u0);
      } else if (s.wetdry[e] != kWet) {
        EXPECT_EQ(s.P[e], 0.0);
        EXPECT_EQ(s.u[e], 0.0);
      }
    }
    EXPECT_GT(dry, 0);
    EXPECT_GT(flooded, 0);
    EXPECT_EQ(f.hd.flood_dry.mass_correction.Value(), 0.0);
    EXPECT_GT(f.hd.flood_dry.elevation_limit, 1.0);
  }
}

// ---- blow-up check ------------------------------------------------------------------------

// A sound state passes; an elevation too large (or not a number) reports
// the first element; a depth of 0 without flooding and drying is fatal, and
// no blow-up with it on.
TEST(BlowUp, ElevationTooLargeReportsTheFirstElementAndEmptyElementsNeedFloodingAndDrying) {
  test::HdSetupFixture f;
  f.Open("");
  Row r(4);
  for (int e = 1; e <= 4; ++e) r.Set(e, 1.0, kWet);
  r.hd.flood_dry.elevation_limit = 10.0;
  int status = 0;
  EXPECT_TRUE(CheckBlowUpHD(r.hd, r.mesh, 60.0, &status));
  EXPECT_EQ(status, 0);
  r.Set(3, 20.0, kWet);
  r.Set(4, std::nan(""), kWet);
  EXPECT_FALSE(CheckBlowUpHD(r.hd, r.mesh, 90.0, &status));
  EXPECT_EQ(status, -1);
  const std::string log = f.Log();
  EXPECT_NE(log.find("BLOW-UP - Elevation too large"), std::string::npos);
  const std::size_t at = log.find("element number        :");
  ASSERT_NE(at, std::string::npos) << log;
  const std::string line = log.substr(at + 24, log.find('\n', at) - at - 24);
  EXPECT_EQ(std::stoi(line), 3) << line;
  EXPECT_NE(log.find("total water depth (h) :"), std::string::npos);
  EXPECT_EQ(log.find("domain                :"), std::string::npos);
  r.Set(2, 0.0, kWet);
  r.Set(3, 1.0, kWet);
  r.Set(4, 1.0, kWet);
  EXPECT_TRUE(CheckBlowUpHD(r.hd, r.mesh, 30.0));
  r.hd.flood_dry.type = 0;
  test::ExpectStop([&] { CheckBlowUpHD(r.hd, r.mesh, 30.0); }, f.log_path,
                   "Fatal error: BLOW-UP - Total depth too small");
}

}  // namespace
}  // namespace vhd
