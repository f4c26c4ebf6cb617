// Flooding and drying: the thresholds of the element pass, the flooding of
// dry neighbours, the momentum reset, the booked mass correction, the initial
// state and the blow-up check.
// Bed resistance, eddy viscosity, the velocity/flux conversions and the
// time-step statistics, checked against their closed forms.
// Properties of the face-flux routine that every solver type must have (its
// balance at rest over a step of the bed: SwLakeAtRest, sw_geographic.cpp).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "hydro/hd_module.hpp"
#include "hydro/riemann.hpp"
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

using test::MakeMesh;

// n x n squares of 10 m (area 100 m2), bed 2 m below datum, all wet at 1 m.
struct Field {
  explicit Field(int n = 3) : mesh(MakeMesh(n, n, 10.0, 10.0, [](double, double) { return -1.0; })) {
    AllocateStateHD(hd, mesh);
    hd.bed.type = kBedManning;
    hd.bed.K.assign(hd.state.nelements, 9.81 / (32.0 * 32.0));
    for (int e = 1; e <= hd.state.nelements; ++e) hd.state.h[e] = 1.0;
  }
  Mesh mesh;
  HdModule hd;
};

// ---- Manning series -----------------------------------------------------------------------

// The series follows K / h^(1/3) (exact at h = 1) and stays finite,
// positive and non-increasing with depth down to a micrometre of water: the
// cubic series of h^(1/6) has a root near 0.07 mm, so it is held below
// 2.5 mm and falls strictly above.
TEST(ManningDrag, SeriesFollowsTheCubeRootOfDepthAndStaysFiniteOnFilms) {
  const double K = 9.81 / (32.0 * 32.0);
  for (double h : {0.1, 0.3, 1.0, 3.0, 10.0})
    EXPECT_NEAR(ManningDragCoefficient(K, h) / (K / std::cbrt(h)), 1.0, 3e-3) << "h = " << h;
  EXPECT_DOUBLE_EQ(ManningDragCoefficient(K, 1.0), K);
  double previous = ManningDragCoefficient(K, 1e-6);
  EXPECT_TRUE(std::isfinite(previous));
  for (double h = 1.1e-6; h < 100.0; h *= 1.1) {
    const double cf = ManningDragCoefficient(K, h);
    ASSERT_TRUE(std::isfinite(cf) && cf > 0.0) << "h = " << h;
    if (h > 0.0025) {
      ASSERT_LT(cf, previous) << "h = " << h;
    } else {
      ASSERT_LE(cf, previous) << "h = " << h;
    }
    previous = cf;
  }
}

// Manning: only wet elements are updated (the others keep the value of their
// last wet step); the drag coefficient and Chezy laws do not depend on depth
// and set every element; no resistance gives none.
TEST(ManningDrag, OnlyWetElementsFollowTheDepth) {
  Field f;
  HdState& s = f.hd.state;
  s.cf[2] = 0.123;
  s.cf[3] = 0.456;
  s.wetdry[2] = kFlooded;
  s.wetdry[3] = kDry;
  s.h[4] = 8.0;
  CALCDRAGCOEFMANNINGBED(f.hd);
  EXPECT_EQ(s.cf[2], 0.123);
  EXPECT_EQ(s.cf[3], 0.456);
  EXPECT_NEAR(s.cf[4], 9.81 / 1024.0 / 2.0, 1e-3 * 9.81 / 1024.0);  // h^(1/3) = 2
  f.hd.bed.type = kBedChezy;
  f.hd.bed.K.assign(s.nelements, 9.81 / 2500.0);
  CALCDRAGCOEFMANNINGBED(f.hd);
  for (int e = 2; e <= 4; ++e) EXPECT_EQ(s.cf[e], 9.81 / 2500.0);
  f.hd.bed.type = kBedNone;
  CALCDRAGCOEFMANNINGBED(f.hd);
  EXPECT_EQ(s.cf[1], 0.0);
}

// ---- bed shear stress ---------------------------------------------------------------------

TEST(BedShearStress, QuadraticLawAlongTheFlow) {
  Field f;
  HdState& s = f.hd.state;
  for (int e = 1; e <= s.nelements; ++e) s.cf[e] = 0.003;
  s.h[1] = 2.0;
  s.P[1] = 1.2;   // u = 0.6
  s.Q[1] = -1.6;  // v = -0.8, |u| = 1
  s.wetdry[2] = kFlooded;
  s.P[2] = 1.0;
  CALCBEDSHEARSTRESS(f.hd);
  EXPECT_DOUBLE_EQ(s.tau_x[1], 1010.0 * 0.003 * 0.6);
  EXPECT_DOUBLE_EQ(s.tau_y[1], -1010.0 * 0.003 * 0.8);
  EXPECT_EQ(s.tau_x[2], 0.0);
  EXPECT_EQ(s.tau_y[2], 0.0);
}

// ---- wave length ----------------------------------------------------------------------------

// Exact linear dispersion: omega^2 = g k tanh(k h), solved by Newton's method.
double ExactWaveLength(double T, double h) {
  const double omega = 2.0 * std::numbers::pi / T;
  double k = omega * omega / 9.81;
  for (int it = 0; it < 100; ++it) {
    const double f = 9.81 * k * std::tanh(k * h) - omega * omega;
    const double df = 9.81 * std::tanh(k * h) + 9.81 * k * h / std::pow(std::cosh(k * h), 2);
    k -= f / df;
  }
  return 2.0 * std::numbers::pi / k;
}

TEST(WaveLength, AgreesWithLinearDispersionFromShallowToDeepWater) {
  for (double T : {2.0, 6.0, 12.0}) {
    for (double h : {0.2, 1.0, 5.0, 20.0, 200.0}) {
      EXPECT_NEAR(WaveLengthHD(T, h) / ExactWaveLength(T, h), 1.0, 0.02) << "T = " << T << ", h = " << h;
    }
  }
  // Deep water: the deep-water length g T^2 / (2 pi).
  EXPECT_NEAR(WaveLengthHD(4.0, 500.0), 9.81 * 16.0 / (2.0 * std::numbers::pi), 1e-9);
}

TEST(WaveLengthDeath, InvalidArgumentsStopWithTheirMessages) {
  test::HdSetupFixture f;
  f.Open("");
  test::ExpectStop([] { WaveLengthHD(0.0, 0.0); }, f.log_path, "Fatal error: Water depth <= 0.0 in WaveLengthHD");
  test::ExpectStop([] { WaveLengthHD(0.0, 5.0); }, f.log_path, "Fatal error: Wave Period <= 0.0 in WaveLengthHD");
}

// ---- directional and wave-induced roughness ---------------------------------------------------

TEST(DirectionalRoughness, FlowDirectionSelectsTheRoughness) {
  test::HdSetupFixture f;
  f.Setup(test::kHd + test::HdSection("BED_RESISTANCE", "type = 6\n") +
              test::HdSection("BED_RESISTANCE.DIRECTIONAL_ROUGHNESS", "constant_values = [0.01, 0.02, 0.04, 0.08]\n"),
          MakeMesh(5, 1, 10.0, 10.0, test::Flat(1.0)));
  HdModule& hd = f.hd;
  HdState& s = hd.state;
  const double u[] = {1.0, 0.0, -1.0, 0.0, 0.0};
  const double v[] = {0.0, 1.0, 0.0, -1.0, 0.0};
  for (int e = 1; e <= 5; ++e) {
    s.h[e] = 1.0;
    s.u[e] = u[e - 1];
    s.v[e] = v[e - 1];
  }
  CALCRESISTANCEBED(hd, f.meshes[0], 0.0);
  auto ks_of = [&](int e) {  // invert K = g ks^(1/3) / 25.4^2 (cf = K at h = 1)
    return std::pow(s.cf[e] * 25.4 * 25.4 / 9.81, 3.0);
  };
  // East, north, west, south, and at rest the mean of the four.
  const double ks[] = {0.01, 0.02, 0.04, 0.08, 0.0375};
  for (int e = 1; e <= 5; ++e) EXPECT_NEAR(ks_of(e), ks[e - 1], 1e-12) << e;
  // A flow towards the north-east weighs east and north equally.
  s.u[1] = s.v[1] = 0.5;
  CALCRESISTANCEBED(hd, f.meshes[0], 0.0);
  EXPECT_NEAR(ks_of(1), 0.015, 1e-12);
}

TEST(WaveInducedRoughness, BoundedAndFallingWithMobility) {
  const double d50 = 0.0002;
  // Still water without waves: the largest ripple roughness of the formula.
  const double still = WaveInducedRoughness(d50, 2.65, 0.0, 0.0, 0.0, 5.0);
  EXPECT_NEAR(still, d50 * (85.0 + 65.0 * std::tanh(2.25)), 1e-15);
  // Mobility psi = U^2 / ((s - 1) g d50) = 150 at the centre of the transition.
  const double u150 = std::sqrt(150.0 * 1.65 * 9.81 * d50);
  EXPECT_NEAR(WaveInducedRoughness(d50, 2.65, u150, 0.0, 0.0, 5.0), 85.0 * d50, 1e-15);
  // Sheet flow under strong waves: about 20 d50, never below 2.5 d50.
  const double sheet = WaveInducedRoughness(d50, 2.65, 0.5, 3.0, 8.0, 4.0);
  EXPECT_NEAR(sheet, 20.0 * d50, 0.5 * d50);
  double previous = 1.0;
  for (double H = 0.0; H <= 3.0; H += 0.25) {
    const double ks = WaveInducedRoughness(d50, 2.65, 0.2, H, 8.0, 4.0);
    EXPECT_LE(ks, previous);
    EXPECT_GE(ks, 2.5 * d50);
    EXPECT_LE(ks, 0.075);
    previous = ks;
  }
}

TEST(WaveInducedRoughness, RecomputedEveryUpdateFrequencyCalls) {
  Field f;
  HdBedResistance& br = f.hd.bed;
  const int ne = f.hd.state.nelements;
  br.type = kBedWaveRoughness;
  br.update_frequency = 3;
  br.grain_diameter.values.assign(ne, 0.0002);
  for (Array1<double>* a : {&br.wave_height, &br.wave_period, &br.wave_direction, &br.ks_wave}) a->assign(ne, 0.0);
  CALCRESISTANCEBED(f.hd, f.mesh, 0.0);  // call 1: computed
  const double still = br.ks_wave[1];
  EXPECT_NEAR(f.hd.state.cf[1], 9.81 * std::cbrt(still) / (25.4 * 25.4), 1e-15);
  br.wave_height.assign(ne, 1.0);
  br.wave_period.assign(ne, 6.0);
  CALCRESISTANCEBED(f.hd, f.mesh, 10.0);  // calls 2 and 3: kept
  CALCRESISTANCEBED(f.hd, f.mesh, 20.0);
  EXPECT_EQ(br.ks_wave[1], still);
  CALCRESISTANCEBED(f.hd, f.mesh, 30.0);  // call 4: recomputed with the waves
  EXPECT_LT(br.ks_wave[1], still);
  // The depth-limited height: a 1 m wave on 1 m of water counts as 0.5 m.
  br.type_of_wave_height_correction = 1;
  br.wave_height_over_depth_limit = 0.5;
  br.wave_update_count = 0;
  CALCRESISTANCEBED(f.hd, f.mesh, 40.0);
  EXPECT_EQ(br.ks_wave[1], WaveInducedRoughness(0.0002, 2.65, 0.0, 0.5, 6.0, 1.0));
}

TEST(SurfaceDrag, OnlyUnderIceOnWetElements) {
  Field f;
  HdState& s = f.hd.state;
  f.hd.bed.K_surface.assign(s.nelements, 0.02);
  Array1<double> ice(s.nelements, 0.0);
  ice[1] = 1.0;
  ice[2] = 1.0;
  s.wetdry[2] = kFlooded;
  s.cf_surface[3] = 5.0;
  CALCDRAGCOEFMANNINGSURFACE(f.hd, ice);
  EXPECT_DOUBLE_EQ(s.cf_surface[1], 0.02);  // h = 1
  EXPECT_EQ(s.cf_surface[2], 0.0);
  EXPECT_EQ(s.cf_surface[3], 0.0);
}

// ---- eddy viscosity ---------------------------------------------------------------------------

struct Smagorinsky : Field {
  Smagorinsky() {
    hd.eddy.horizontal.type = kEddySmagorinsky;
    hd.eddy.horizontal.value.values.assign(hd.state.nelements, 0.28);
    AllocateVelocityGradientsHD(hd.state);
  }
};

// The default constant on elements of 100 m2: |S| = 0.01 1/s from a
// stretching or from a pure shear; uniform flow gets the minimum, flooded and
// dry elements none, and the bounds hold.
TEST(EddyViscosity, SmagorinskyOfTheDefaultConstantAndItsBounds) {
  Smagorinsky f;
  HdState& s = f.hd.state;
  HdEddyRecord& r = f.hd.eddy.horizontal;
  for (int e = 1; e <= s.nelements; ++e) s.vy[e] = 0.01;
  s.vy[1] = s.vy[2] = 0.0;
  s.ux[1] = 0.01 / std::sqrt(2.0);
  s.uy[2] = 0.004;
  s.vx[2] = 0.006;
  s.vy[3] = 0.0;  // uniform flow
  s.wetdry[4] = kFlooded;
  s.wetdry[5] = kDry;
  CALCEDDYVISCOSITYHD(f.hd, f.mesh);
  EXPECT_NEAR(s.nu_t[1], 0.1568, 1e-12);
  EXPECT_NEAR(s.nu_t[2], 0.1568, 1e-12);
  EXPECT_EQ(s.nu_t[3], r.minimum_eddy_viscosity);
  EXPECT_EQ(s.nu_t[4], 0.0);
  EXPECT_EQ(s.nu_t[5], 0.0);
  r.minimum_eddy_viscosity = 0.05;
  r.maximum_eddy_viscosity = 0.1;
  CALCEDDYVISCOSITYHD(f.hd, f.mesh);
  EXPECT_EQ(s.nu_t[3], 0.05);
  EXPECT_EQ(s.nu_t[6], 0.1);
}

TEST(EddyViscosity, GeographicAreaIsScaledToSquareMetres) {
  // Cells of 0.001 x 0.001 rad at 60 degrees north: Delta^2 = A R^2 cos(lat).
  const double lat0 = 60.0 * kDegToRad;
  Mesh mesh = MakeMesh(2, 2, 0.001, 0.001, [](double, double) { return -5.0; }, CellLayout::kQuadrilaterals,
                       "LONG/LAT", 0.1, lat0);
  HdModule hd;
  hd.projection = 2;
  hd.metric_radius = kPhysical.earth_radius;
  hd.eddy.horizontal.type = kEddySmagorinsky;
  AllocateStateHD(hd, mesh);
  hd.eddy.horizontal.value.values.assign(hd.state.nelements, 0.28);
  hd.state.ux[1] = 0.01 / std::sqrt(2.0);
  CALCEDDYVISCOSITYHD(hd, mesh);
  const double area = mesh.elements.area[1] * std::pow(kPhysical.earth_radius, 2) * std::cos(mesh.elements.yc[1]);
  EXPECT_NEAR(hd.state.nu_t[1], 2.0 * 0.0784 * area * 0.01, 1e-9 * area);
}

// ---- velocity and flux -------------------------------------------------------------------------

// Only wet elements have a velocity: flooded and dry ones carry none, even
// with a flux (nothing else sees a velocity there).
TEST(VelocityFlux, VelocitiesOnlyInWetElementsAndRoundTrip) {
  Field f(2);
  HdState& s = f.hd.state;
  const double h[] = {2.0, 0.05, 0.0, 1.5};
  const int code[] = {kWet, kFlooded, kDry, kWet};
  for (int e = 1; e <= 4; ++e) s.h[e] = h[e - 1], s.wetdry[e] = code[e - 1], s.P[e] = 0.3 * e, s.Q[e] = -0.1 * e;
  CALCVELOCITYFROMFLUX(s);
  EXPECT_DOUBLE_EQ(s.u[1], 0.15);
  EXPECT_DOUBLE_EQ(s.v[4], -0.4 / 1.5);
  EXPECT_EQ(s.u[2], 0.0);
  EXPECT_EQ(s.v[3], 0.0);
  CALCFLUXFROMVELOCITY(s);
  EXPECT_DOUBLE_EQ(s.P[1], 0.3);
  EXPECT_EQ(s.P[2], 0.0);
}

// ---- time-step statistics --------------------------------------------------------------------

TEST(TimeStepStatistics, Extremes) {
  HdModule hd;
  for (double dt : {6.0, 6.0, 4.0, 8.0, 6.0}) RecordTimeStepHD(hd, dt);
  EXPECT_EQ(hd.dt_smallest, 4.0);
  EXPECT_EQ(hd.dt_largest, 8.0);
}

constexpr double g = 9.81;
constexpr int kSolvers[] = {0, 1, 2, 3, 4};

// Fields in order: wet, h, d, hp, P, Q, u, v.
RiemannSide WetSide(double h, double u, double v, double d = 1.0) { return {1, h, d, h, h * u, h * v, u, v}; }
RiemannSide DrySide(double d = 1.0) { return {0, 0.0, d}; }

// Exact physical flux F(U).n times the length.
RiemannFlux Physical(const RiemannSide& s, double nx, double ny, double len) {
  const double p = 0.5 * g * (s.hp * s.hp - s.d * s.d);
  const double un = s.u * nx + s.v * ny;
  RiemannFlux f;
  f.Fh = s.P * nx + s.Q * ny;
  f.mass = f.Fh * len;
  f.momx = (s.P * un + p * nx) * len;
  f.momy = (s.Q * un + p * ny) * len;
  return f;
}

void ExpectNear(const RiemannFlux& a, const RiemannFlux& b, double tol, const char* what) {
  EXPECT_NEAR(a.Fh, b.Fh, tol) << what;
  EXPECT_NEAR(a.mass, b.mass, tol) << what;
  EXPECT_NEAR(a.momx, b.momx, tol) << what;
  EXPECT_NEAR(a.momy, b.momy, tol) << what;
}

TEST(RiemannFaceFlux, IdenticalStatesGiveThePhysicalFlux) {
  // Subcritical, supercritical both ways, and a sloping normal.
  const RiemannSide states[] = {WetSide(1.3, 0.4, -0.7), WetSide(0.5, 5.0, 1.0),
                                WetSide(0.8, -4.0, -3.5), WetSide(2.0, 0.0, 0.0, 3.0)};
  const double normals[][2] = {{1, 0}, {0, -1}, {0.6, 0.8}, {-std::sqrt(0.5), std::sqrt(0.5)}};
  for (int solver : kSolvers)
    for (const auto& s : states)
      for (const auto& n : normals) {
        const RiemannFlux f = RiemannFaceFlux(s, s, n[0], n[1], 0.1, solver, 1, 2.5, g);
        SCOPED_TRACE(solver);
        ExpectNear(f, Physical(s, n[0], n[1], 2.5), 1e-12, "consistency");
        EXPECT_NEAR(f.d, s.d, 1e-14);
      }
}

// Supercritical flow over a step of the bed (each side with its own d, as at
// first order): every wave runs downstream, so the flux is the upwind side's
// physical flux, less the half of the bed-slope jump g eta (d_R - d_L) / 2
// that the caller's bed-slope term with the mean d takes back, which leaves
// the upwind element its own momentum balance. Checked through the element
// term -F.mom + g eta_up F.d against the upwind side's -F_up.mom + g eta_up
// d_up; the remaining difference is g (d_R - d_L)(eta_R - eta_L) / 4 (0.5 %
// of the advected momentum here). Roe once kept u_n^2 (d_R - d_L) / 2 of it:
// a thin jet of 39 m/s running onto a 0.5 m deeper bed gained 103 m3/s2 per
// metre.
TEST(RiemannFaceFlux, SupercriticalFlowOverABedStepIsUpwind) {
  struct Case {
    double hL, uL, dL, hR, uR, dR;
  };
  const Case cases[] = {
      {0.0475, 39.07, 10.35, 0.4975, 15.41, 10.82},  // thin jet onto a deeper, lower bed
      {0.5, 12.0, 2.0, 0.3, 15.0, 1.6},              // onto a higher bed
      {0.3, -14.0, 1.6, 0.6, -11.0, 2.1},            // running right to left
  };
  for (int solver : {1, 2, 3}) {
    for (const Case& k : cases) {
      const RiemannSide L = WetSide(k.hL, k.uL, 0.3, k.dL), R = WetSide(k.hR, k.uR, -0.2, k.dR);
      const RiemannFlux f = RiemannFaceFlux(L, R, 1, 0, 0.1, solver, 1, 1.0, g);
      const RiemannSide& up = k.uL > 0 ? L : R;
      const RiemannFlux exact = Physical(up, 1, 0, 1.0);
      const double eta = up.h - up.d;
      const double allowed = 0.25 * g * std::abs((k.dR - k.dL) * ((k.hR - k.dR) - (k.hL - k.dL))) + 1e-9;
      SCOPED_TRACE(testing::Message() << "solver " << solver << ", uL " << k.uL);
      EXPECT_NEAR(f.mass, exact.mass, 1e-12);
      EXPECT_NEAR(-f.momx + g * eta * f.d, -exact.momx + g * eta * up.d, allowed);
      EXPECT_NEAR(f.momy, exact.momy, 1e-12);
    }
  }
}

// The flux does not depend on the frame: rotating the face and both states
// rotates it; a normal twice as long doubles it; swapping the sides and the
// normal negates it to the last bit (a face's flux must not depend on which
// of its two elements the mesh numbers first), also against a dry side or
// a wet side without water.
TEST(RiemannFaceFlux, FluxFollowsTheFrameOfTheFace) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> U(-3.0, 3.0), H(0.05, 3.0), H0(0.0, 2.0), A(0.0, 6.283);
  for (int solver : kSolvers)
    for (int k = 0; k < 60; ++k) {
      SCOPED_TRACE(testing::Message() << "solver " << solver << " case " << k);
      const RiemannSide L = WetSide(H(rng), U(rng), U(rng), 1.5);
      const RiemannSide R = WetSide(H(rng), U(rng), U(rng), 1.1);
      const double a = A(rng), c = std::cos(a), s = std::sin(a);
      auto rot = [&](RiemannSide x) {
        const double u = c * x.u - s * x.v, v = s * x.u + c * x.v;
        const double P = c * x.P - s * x.Q, Q = s * x.P + c * x.Q;
        x.u = u, x.v = v, x.P = P, x.Q = Q;
        return x;
      };
      const RiemannFlux f0 = RiemannFaceFlux(L, R, 1, 0, 0.1, solver, 1, 1.7, g);
      const RiemannFlux f1 = RiemannFaceFlux(rot(L), rot(R), c, s, 0.1, solver, 1, 1.7, g);
      EXPECT_NEAR(f1.mass, f0.mass, 1e-11);
      EXPECT_NEAR(f1.momx, c * f0.momx - s * f0.momy, 1e-10);
      EXPECT_NEAR(f1.momy, s * f0.momx + c * f0.momy, 1e-10);
      const RiemannFlux f2 = RiemannFaceFlux(L, R, 2, 0, 0.1, solver, 1, 1.7, g);
      EXPECT_NEAR(f2.Fh, 2 * f0.Fh, 1e-11);
      EXPECT_NEAR(f2.momx, 2 * f0.momx, 1e-10);
      EXPECT_NEAR(f2.momy, 2 * f0.momy, 1e-10);
      const RiemannSide wl = WetSide(H0(rng), U(rng), U(rng), 1.0);
      const RiemannSide wr = k % 4 == 0 ? DrySide(0.7) : WetSide(H0(rng), U(rng), U(rng), 0.8);
      const RiemannFlux f = RiemannFaceFlux(wl, wr, 0.8, 0.6, 0.1, solver, 1, 1.0, g);
      const RiemannFlux b = RiemannFaceFlux(wr, wl, -0.8, -0.6, 0.1, solver, 1, 1.0, g);
      EXPECT_EQ(b.mass, -f.mass);
      EXPECT_EQ(b.momx, -f.momx);
      EXPECT_EQ(b.momy, -f.momy);
      EXPECT_EQ(b.d, f.d);
    }
}

// A dam break onto a dry bed: the HLL family lets water into the dry side,
// bounded by the dry front, in either orientation; water running away from
// the dry side faster than its dry front gives no mass flux.
TEST(RiemannFaceFlux, DryRightSideUsesTheDryFrontSpeed) {
  const RiemannSide L = WetSide(1.0, 0.0, 0.0, 1.0);
  const RiemannSide R = DrySide(1.0);
  const RiemannSide away = WetSide(0.5, -3.0 * std::sqrt(g * 0.5), 0.4, 1.0);
  const double c = std::sqrt(g);
  for (int solver : {2, 3, 4}) {
    const RiemannFlux f = RiemannFaceFlux(L, R, 1, 0, 0.1, solver, 1, 1.0, g);
    EXPECT_GT(f.mass, 0.0) << solver;
    EXPECT_LE(f.mass, 2.0 * c * 1.0) << solver;
    EXPECT_LT(RiemannFaceFlux(R, L, 1, 0, 0.1, solver, 1, 1.0, g).mass, 0.0) << solver;
    EXPECT_NEAR(RiemannFaceFlux(away, R, 1, 0, 0.1, solver, 1, 1.0, g).mass, 0.0, 1e-14) << solver;
  }
  // HLL at rest: S_L = -c, S_R = 2c; mass = S_L S_R (eta_R - eta_L)/(S_R - S_L)
  // with eta_L = 0 and eta_R = -1 (the dry side's h_p is 0).
  const RiemannFlux hll = RiemannFaceFlux(L, R, 1, 0, 0.1, 2, 1, 1.0, g);
  EXPECT_NEAR(hll.mass, (-c * 2 * c) * (-1.0 - 0.0) / (3 * c), 1e-12);
}

// The Roe solver takes the dissipative HLL flux (not the central one) over
// thin water and at a dry side.
TEST(RiemannFaceFlux, RoeOverThinWaterOrADrySideIsHll) {
  const RiemannSide L = WetSide(0.03, 0.2, 0.0), R = WetSide(0.04, -0.1, 0.1);
  const RiemannFlux hll = RiemannFaceFlux(L, R, 1, 0, 0.1, 2, 1, 1.0, g);
  ExpectNear(RiemannFaceFlux(L, R, 1, 0, 0.1, 1, 1, 1.0, g), hll, 0, "h_L + h_R <= h_min");
  EXPECT_NE(RiemannFaceFlux(L, R, 1, 0, 0.05, 1, 1, 1.0, g).mass, hll.mass);
  RiemannSide dry = R;
  dry.wet = 0, dry.P = dry.Q = dry.u = dry.v = 0.0;
  ExpectNear(RiemannFaceFlux(L, dry, 1, 0, 0.05, 1, 1, 1.0, g), RiemannFaceFlux(L, dry, 1, 0, 0.05, 2, 1, 1.0, g), 0,
             "dry right side");
}

// First-order finite volumes on a line of n cells of width dx over a flat bed
// (d = 0.5 m) with closed ends, run to time t_end at CFL 0.45.
void RunLine(std::vector<double>& h, std::vector<double>& q, double dx, double t_end, int solver,
             int entropy_fix, double* hmin_seen) {
  const int n = static_cast<int>(h.size());
  std::vector<double> fm(n + 1, 0.0), fq(n + 1, 0.0);
  auto side = [&](int i) {
    RiemannSide s;
    s.wet = h[i] > 1e-8 ? 1 : 0;
    s.h = s.hp = h[i];
    s.d = 0.5;
    s.P = q[i];
    s.u = s.wet ? q[i] / h[i] : 0.0;
    return s;
  };
  for (double t = 0; t < t_end;) {
    double smax = 1e-12;
    for (int i = 0; i < n; ++i)
      if (h[i] > 1e-8) smax = std::max(smax, std::abs(q[i] / h[i]) + 2 * std::sqrt(g * h[i]));
    const double dt = std::min(0.45 * dx / smax, t_end - t);
    t += dt;
    for (int i = 1; i < n; ++i) {
      const RiemannFlux f = RiemannFaceFlux(side(i - 1), side(i), 1, 0, 0.0, solver, entropy_fix, 1.0, g);
      fm[i] = f.mass;
      fq[i] = f.momx;
    }
    for (int i = 0; i < n; ++i) {
      h[i] -= dt / dx * (fm[i + 1] - fm[i]);
      q[i] = h[i] > 1e-8 ? q[i] - dt / dx * (fq[i + 1] - fq[i]) : 0.0;
      if (hmin_seen) *hmin_seen = std::min(*hmin_seen, h[i]);
    }
  }
}

TEST(RiemannFaceFlux, EntropyFixRemovesTheExpansionShock) {
  // Dam break 1 m onto 0.02 m: the rarefaction crosses the critical point at
  // the dam, where the exact depth is 4/9 of the upstream depth. Without the
  // fix the Roe solver keeps a stationary expansion shock there.
  const int n = 400;
  const double dx = 0.05;
  auto jump_at_dam = [&](int fix) {
    std::vector<double> h(n), q(n, 0.0);
    for (int i = 0; i < n; ++i) h[i] = i < n / 2 ? 1.0 : 0.02;
    RunLine(h, q, dx, 1.5, 1, fix, nullptr);
    double jump = 0.0;  // largest jump between neighbours near the dam
    for (int i = n / 2 - 5; i < n / 2 + 5; ++i) jump = std::max(jump, h[i] - h[i + 1]);
    return jump;
  };
  // The exact fan changes the depth by about 0.005 m per cell there.
  const double raw = jump_at_dam(0), fixed = jump_at_dam(1);
  EXPECT_LT(fixed, 0.5 * raw);
  EXPECT_LT(fixed, 0.01);
}

// HLL too: its average of the two sides' shear let a deep side with a
// current along the face push thin water beside it to 139 m/s on a flooding
// bank (HLLC 4 m/s on the same case). Over a step of the bed the water
// decides too, not the HLLC contact speed from the side depths: at a level
// surface with the flow to the right, that speed points left, and taken from
// it the tangential momentum ran against the water (a jet of 8 m/s beside
// an estuary mouth at first order).
TEST(RiemannFaceFlux, HllFamilyCarriesTheTangentialVelocityUpwind) {
  // Same normal state, different tangential velocities: a pure shear wave.
  const RiemannSide L = WetSide(1.0, 0.5, 1.0), R = WetSide(1.0, 0.5, -2.0);
  for (int solver : {2, 3, 4}) {
    const RiemannFlux f = RiemannFaceFlux(L, R, 1, 0, 0.1, solver, 1, 1.0, g);
    EXPECT_NEAR(f.momy, f.mass * 1.0, 1e-12) << solver;
  }
  for (int solver : {2, 3}) {
    const RiemannFlux b = RiemannFaceFlux(L, R, -1, 0, 0.1, solver, 1, 1.0, g);
    EXPECT_NEAR(b.momy, b.mass * -2.0, 1e-12) << solver;
  }
  const RiemannSide shallow = WetSide(0.5, 0.1, 1.0, 0.5), deep = WetSide(1.0, 0.1, -2.0, 1.0);
  for (int solver : {2, 3, 4}) {
    const RiemannFlux f = RiemannFaceFlux(shallow, deep, 1, 0, 0.1, solver, 1, 1.0, g);
    EXPECT_NEAR(f.momy, f.mass * (f.mass >= 0 ? 1.0 : -2.0), 1e-12) << solver;
    if (solver != 4) { EXPECT_GT(f.mass, 0.0) << solver; }  // type 4's contact sees the depths
  }
}

// A jump of velocity between neighbours must decay under a one-stage step at
// first order. The type-4 flux with the plain mean of the side pressures did
// not damp it: on a graded mesh with a level boundary the currents beside the
// mouth grew from 0.3 to 200 m/s within two hours of a storm surge. (The
// central flux, type 0, has no dissipation at all; setup warns.)
TEST(RiemannFaceFlux, VelocityCheckerboardDecays) {
  for (int solver : {1, 2, 3, 4}) {
    std::vector<double> h(40, 0.5), q(40);
    for (int i = 0; i < 40; ++i) q[i] = (i % 2 ? 1.0 : -1.0) * h[i] * 0.1;
    auto energy = [&] {  // of the disturbance, kinetic and potential
      double e = 0.0;
      for (int i = 0; i < 40; ++i) e += 0.5 * (q[i] * q[i] / h[i] + g * (h[i] - 0.5) * (h[i] - 0.5));
      return e;
    };
    const double e0 = energy();
    RunLine(h, q, 20.0, 600.0, solver, 1, nullptr);
    EXPECT_LT(energy(), 0.5 * e0) << "solver " << solver;
  }
}

// Depths must stay non-negative for the HLL family at CFL 0.45 from random
// wet and dry states on a line of cells, and mass is conserved.
TEST(RiemannFaceFlux, DepthStaysNonNegativeInOneDimension) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> H(0.0, 1.0), U(-2.0, 2.0);
  for (int solver : {2, 3, 4}) {
    std::vector<double> h(60), q(60);
    for (int i = 0; i < 60; ++i) {
      h[i] = (i % 3 == 0) ? 0.0 : H(rng);
      q[i] = h[i] * U(rng);
    }
    double mass0 = 0.0, mass1 = 0.0, hmin = 0.0;
    for (double x : h) mass0 += x;
    RunLine(h, q, 1.0, 20.0, solver, 1, &hmin);
    for (double x : h) mass1 += x;
    EXPECT_GE(hmin, -1e-12) << solver;
    EXPECT_NEAR(mass1, mass0, 1e-10 * mass0) << solver;
  }
}

}  // namespace
}  // namespace vhd
