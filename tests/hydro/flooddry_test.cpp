// Flooding and drying: the thresholds of the element pass, the flooding of
// dry neighbours, the momentum reset, the booked mass correction, the initial
// state and the blow-up check.
// Bed resistance, eddy viscosity, the velocity/flux conversions and the
// time-step statistics, checked against their closed forms.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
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

}  // namespace
}  // namespace vhd
