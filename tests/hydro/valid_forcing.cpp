// Forcings against physical solutions: the force of a pressure map, wind
// set-up, the inverse barometer, inertial oscillation, geostrophic balance,
// the response to the tidal potential; lakes at rest under uniform forces, a
// raised bed (depth correction) moving the surface to eta + k = constant with
// the volume kept, ice below the cut-off leaving the flow alone (flow under
// ice: valid_dam_break.cpp), a radiation-stress gradient setting up the
// surface; the same bits on one and two threads, and with the forcing terms
// formed in the element update.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>

#include "bound_support.hpp"
#include "bump_lake.hpp"
#include "mesh/femdata.hpp"
#include "mesh_file.hpp"
#include "sw_case.hpp"
#include "test_support.hpp"

namespace vhd::test {
namespace {

constexpr double kPi = std::numbers::pi;

// Air pressure (hPa) and wind (m/s) given as a map on the case's mesh: a
// .zrnu file with items pressure, x and y velocity, two steps that cover
// the run (the time axis of the case starts 2004-01-01), equal unless the
// pressure of the second is given.
void WindMap(SwCase& c, const std::string& path, double t_end, const std::function<double(double, double)>& p_hpa,
             const std::function<double(double, double)>& p_hpa_end = {}) {
  const Mesh& mesh = c.mesh;
  test::WriteMeshFile(path, mesh, 3, 2, t_end, [&](int k, int step, int e) {
    const auto& p = step == 1 && p_hpa_end ? p_hpa_end : p_hpa;
    return k == 1 ? p(mesh.elements.xc[e], mesh.elements.yc[e]) : 0.0;
  });
  HdWindForcing& wind = c.hd.forcing.wind;
  wind.type = 1;
  wind.format = 3;
  InitDataSpec(wind.data, 3);
  wind.data.format = kDataFile;
  wind.data.file_name = path;
  wind.data.type_of_soft_start = kSoftStartNone;
  for (int k = 1; k <= 3; ++k) wind.data.no_soft_start[k] = 1;
  c.hd.time_axis.dt = t_end;
  c.hd.time_axis.last_step = 1;
}

// A pressure map whose two steps are linear fields of different slopes:
// between them the force on every element is -h grad(p) / rho0 with the
// gradient interpolated in time (the face-difference gradient is exact for
// a linear field away from the boundary), whether it is formed from the
// steps' gradients or, when a step lacks a value at one element (calm air
// at the neutral pressure there), from the pressure of the update (then
// exact away from that element and its neighbours). Triangles and
// quadrilaterals (the map file takes no mixed mesh).
TEST(ForcingPressure, ForceOfAMapVaryingInTime) {
  TempDir dir;
  for (CellLayout layout : {CellLayout::kRandomTriangles, CellLayout::kQuadrilaterals}) {
    for (const bool missing : {false, true}) {
      SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(layout) << " missing " << missing);
      SwCase c;
      MakeCase(c, RectSpec(0, 4000.0, 0, 4000.0, 12, 12, layout, 0.2, 1, [](double x, double) { return -10.0 - 1e-3 * x; }),
               60.0);
      SetScheme(c.hd, 1, 1);
      const double t_end = 6000.0;
      const int gap = c.mesh.elements.nelements / 2;
      const double gap_x = c.mesh.elements.xc[gap], gap_y = c.mesh.elements.yc[gap];
      WindMap(
          c, dir.file("ramp" + std::to_string(static_cast<int>(layout)) + std::to_string(missing) + ".zrnu"),
          t_end, [](double x, double y) { return 1000.0 + 2e-3 * x - 1e-3 * y; },
          [&](double x, double y) {
            return missing && x == gap_x && y == gap_y ? kZrnDefaultDeleteValue : 1010.0 - 1e-3 * x + 3e-3 * y;
          });
      StartCase(c, [](double, double) { return 0.0; });
      const double t = 0.3 * t_end;
      UpdateForcingHD(c.hd, c.solver, c.mesh, t, 60.0);
      EXPECT_EQ(c.hd.forcing.wind.pressure_levels, !missing);
      // Pa/m: 100 ((1 - w) grad p_0 + w grad p_1).
      const double gx = 100.0 * (0.7 * 2e-3 + 0.3 * -1e-3), gy = 100.0 * (0.7 * -1e-3 + 0.3 * 3e-3);
      const HdForcing& fc = c.hd.forcing;
      const ElementTable& E = c.mesh.elements;
      int checked = 0, interior = 0;
      for (int e = 1; e <= E.nelements; ++e) {
        if (fc.boundary_element[e]) continue;
        ++interior;
        bool near = e == gap;
        for (int k = E.face_start[e]; k < E.face_start[e + 1]; ++k) near = near || fc.grad_neighbour[k] == gap;
        if (missing && near) continue;
        const double h = c.hd.state.h[e];
        EXPECT_NEAR(c.solver.src_P[e], -h * gx / kPhysical.rho0, 1e-12) << e;
        EXPECT_NEAR(c.solver.src_Q[e], -h * gy / kPhysical.rho0, 1e-12) << e;
        ++checked;
      }
      EXPECT_GE(checked, interior - (missing ? 5 : 0));
    }
  }
}

// Inverse barometer: a steady low of 20 hPa over the middle of a closed
// basin 20 m deep raises the surface there by 2000 Pa / (rho0 g) = 0.20 m
// relative to the far field.
TEST(ForcingPressure, InverseBarometerOfALow) {
  TempDir dir;
  for (CellLayout layout : {CellLayout::kQuadrilaterals, CellLayout::kRandomTriangles}) {
    SCOPED_TRACE(static_cast<int>(layout));
    SwCase c;
    MakeCase(c, RectSpec(0, 41000.0, 0, 41000.0, 41, 41, layout, 0, 1, [](double, double) { return -20.0; }), 300.0);
    SetScheme(c.hd, 1, 2);
    const double t_end = 20000.0;
    auto low = [](double x, double y) {
      const double r2 = (x - 20500) * (x - 20500) + (y - 20500) * (y - 20500);
      return 1013.0 - 20.0 * std::exp(-r2 / (7000.0 * 7000.0));
    };
    WindMap(c, dir.file("low" + std::to_string(static_cast<int>(layout)) + ".zrnu"), t_end, low);
    c.hd.forcing.wind.soft_time_interval = 8000.0;
    c.hd.forcing.wind.type_of_soft_start = 2;
    SetBed(c.hd, kBedDragCoefficient, 0.005);
    StartCase(c, [](double, double) { return 0.0; });
    RunTo(c, t_end);
    const HdState& st = c.hd.state;
    // The element nearest the centre against the mean of the corner region.
    const int centre = NearestElement(c.mesh, 20500.0, 20500.0);
    double far = 0.0, nfar = 0.0;
    for (int e = 1; e <= st.nelements; ++e) {
      const double x = c.mesh.elements.xc[e] - 20500, y = c.mesh.elements.yc[e] - 20500;
      if (std::abs(x) > 17000 && std::abs(y) > 17000) far += st.eta[e], nfar += 1;
    }
    const double rise = st.eta[centre] - far / nfar;
    const double expected = 2000.0 / (kPhysical.rho0 * kPhysical.g);
    EXPECT_NEAR(rise / expected, 1.0, 0.02) << rise;
  }
}

// Basin for the Coriolis cases: 200 km square, 10 m deep, cells of 4 km,
// with a Coriolis parameter f of 1e-2 so that gravity waves from the walls
// (10 m/s) stay far from the middle over a few inertial periods;
// centred on (500 km, 6100 km) of UTM zone 32.
constexpr double kXc = 500000.0, kYc = 6100000.0;
void RotatingBasin(SwCase& c, CellLayout layout, double f, double dt_max) {
  RectangleMeshSpec spec = RectSpec(kXc - 100000.0, kXc + 100000.0, kYc - 100000.0, kYc + 100000.0, 50, 50, layout, 0,
                                    1, [](double, double) { return -10.0; });
  spec.projection = "UTM-32";
  MakeCase(c, spec, dt_max);
  SetScheme(c.hd, 1, 2);
  c.hd.forcing.coriolis.type = 1;
  c.hd.forcing.coriolis.coefficient_given = true;
  c.hd.forcing.coriolis.coefficient = f;
}

// Inertial oscillation: a uniform current turns clockwise (f > 0) with the
// period 2 pi / f and keeps its speed; the walls' disturbance does not reach
// the middle within three periods.
TEST(ForcingCoriolis, InertialOscillationKeepsPeriodAndSpeed) {
  const double f = 1e-2, T = 2.0 * kPi / f, u0 = 0.1;
  for (CellLayout layout : {CellLayout::kQuadrilaterals, CellLayout::kMixed}) {
    SCOPED_TRACE(static_cast<int>(layout));
    SwCase c;
    RotatingBasin(c, layout, f, 3.0);
    StartCase(c, [](double, double) { return 0.0; }, [u0](double, double) { return u0; });
    const int e = NearestElement(c.mesh, kXc, kYc);
    const HdState& st = c.hd.state;
    RunTo(c, 0.25 * T);
    EXPECT_NEAR(st.u[e], 0.0, 0.01 * u0);
    EXPECT_NEAR(st.v[e], -u0, 0.01 * u0);
    RunTo(c, 3.0 * T);
    const double speed = std::hypot(st.u[e], st.v[e]);
    EXPECT_NEAR(speed / u0, 1.0, 0.01);
    // The phase left after three periods, as a fraction of three turns.
    const double phase = std::atan2(st.v[e], st.u[e]);
    EXPECT_LT(std::abs(phase) / (3.0 * 2.0 * kPi), 0.005) << phase;
  }
}

// Geostrophic balance: a surface sloping north with the geostrophic current
// f u = -g d(eta)/dy along it stays steady in the middle of the basin.
TEST(ForcingCoriolis, GeostrophicCurrentStaysInBalance) {
  const double f = 1e-2, s = 1e-5, ug = -kPhysical.g * s / f;
  for (CellLayout layout : {CellLayout::kQuadrilaterals, CellLayout::kRandomTriangles}) {
    SCOPED_TRACE(static_cast<int>(layout));
    SwCase c;
    RotatingBasin(c, layout, f, 1.0);
    StartCase(c, [s](double, double y) { return s * (y - kYc); }, [ug](double, double) { return ug; });
    RunTo(c, 4.0 * kPi / f);
    // The mean current of the middle 60 km square (the irregular triangles
    // give each element its own small deviation).
    const HdState& st = c.hd.state;
    double u = 0.0, v = 0.0, n = 0.0;
    for (int e = 1; e <= st.nelements; ++e) {
      const double x = c.mesh.elements.xc[e] - kXc, y = c.mesh.elements.yc[e] - kYc;
      if (std::abs(x) > 30000.0 || std::abs(y) > 30000.0) continue;
      u += st.u[e], v += st.v[e], n += 1.0;
    }
    EXPECT_NEAR(u / n / ug, 1.0, 0.02) << u / n;
    EXPECT_LT(std::abs(v / n), 0.02 * std::abs(ug)) << v / n;
  }
}

// A closed basin forced only by the tidal potential of one semi-diurnal
// constituent: 2 degrees of longitude on the equator, 1000 m deep, so that
// its gravest seiche (about 75 min) is far shorter than the constituent's
// 12.42 h and the surface follows the equilibrium tide quasi-statically. The
// east-west difference of the surface, fitted at the constituent's frequency
// over its second and third periods, has the amplitude and phase of that of
// the equilibrium tide (minus its basin mean, which a closed basin cannot
// follow).
TEST(ForcingTidePotential, ClosedBasinRespondsAtTheConstituentsPeriod) {
  constexpr double kRad = kPi / 180.0;
  SwCase c;
  RectangleMeshSpec spec =
      RectSpec(0.0, 2.0 * kRad, -kRad, kRad, 16, 16, CellLayout::kMixed, 0, 1, [](double, double) { return -1000.0; });
  spec.projection = "LONG/LAT";
  MakeCase(c, spec, 600.0);
  SetScheme(c.hd, 1, 2);
  HdTidalPotential& tp = c.hd.forcing.tide;
  tp.type = 1;
  TidalConstituent m2;
  m2.species = 2;
  m2.amplitude = 0.24;
  m2.period = 12.42 * 3600.0;
  tp.constituents = {m2};
  StartCase(c, [](double, double) { return 0.0; });
  const HdState& st = c.hd.state;
  const double w = 2.0 * kPi / m2.period;
  // East minus west mean of a field over the outer columns of elements.
  auto difference = [&](const Array1<double>& q) {
    double east = 0, west = 0, ne = 0, nw = 0;
    for (int e = 1; e <= st.nelements; ++e) {
      const double x = c.mesh.elements.xc[e];
      if (x > 1.8 * kRad) east += q[e], ne += 1;
      if (x < 0.2 * kRad) west += q[e], nw += 1;
    }
    return east / ne - west / nw;
  };
  // Projections on cos(wt) and sin(wt) over the second and third periods
  // (two whole periods: the mean drops out) of the surface and of the
  // equilibrium tide.
  double proj[2][2] = {};
  for (int k = 1; k <= static_cast<int>(3 * m2.period / 600.0); ++k) {
    RunTo(c, k * 600.0);
    if (c.t < m2.period) continue;
    const double y[2] = {difference(st.eta), difference(tp.eta_eq)};
    for (int m = 0; m < 2; ++m) proj[m][0] += std::cos(w * c.t) * y[m], proj[m][1] += std::sin(w * c.t) * y[m];
  }
  ASSERT_GE(c.run_status, 0);
  double amp[2], phase[2];
  for (int m = 0; m < 2; ++m) amp[m] = std::hypot(proj[m][0], proj[m][1]), phase[m] = std::atan2(proj[m][1], proj[m][0]);
  EXPECT_GT(amp[1], 1e-3 * m2.period / 600.0);  // half the samples times 1 mm
  EXPECT_NEAR(amp[0] / amp[1], 1.0, 0.05) << amp[0] << " " << amp[1];
  EXPECT_NEAR(std::remainder(phase[0] - phase[1], 2.0 * kPi), 0.0, 0.05);
}

// ---- depth correction, ice and radiation stress -----------------------------------------

constexpr double g = 9.81;

// File name stem + n + ".zrnu".
std::string MapName(const char* stem, int n) { return stem + std::to_string(n) + ".zrnu"; }

// A map file on the case's mesh with nitems element items and nsteps steps
// dt apart from the case's start (2004-01-01): value(item, step, x, y). The
// case's time axis ends at the last step, and the input definition is
// opened on the elements with the items 1 .. nitems.
void ElementMap(SwCase& c, DataSpec& spec, const std::string& path, int nitems, int nsteps, double dt,
                const std::function<double(int, int, double, double)>& value) {
  const ElementTable& el = c.mesh.elements;
  WriteMeshFile(path, c.mesh, nitems, nsteps, dt,
                [&](int k, int step, int e) { return value(k, step, el.xc[e], el.yc[e]); });
  c.hd.time_axis.dt = (nsteps - 1) * dt;
  c.hd.time_axis.last_step = 1;
  const int soft = spec.type_of_soft_start;
  const double interval = spec.soft_time_interval;
  InitDataSpec(spec, nitems);
  spec.format = kDataFileMap;
  spec.file_name = path;
  spec.type_of_soft_start = soft;
  spec.soft_time_interval = interval;
  FemDataRequest request;
  request.expect = FemDataExpect::kArea;
  request.location = FemDataLocation::kElements;
  request.mesh = &c.mesh;
  FemDataOpen(spec, request, c.hd.time_axis);
}

// Largest |P|, |Q| and |eta - eta0| over the elements with water.
double LargestMotion(const SwCase& c, double eta0) {
  const HdState& st = c.hd.state;
  double worst = 0.0;
  for (int e = 1; e <= st.nelements; ++e) {
    if (st.h[e] > 0) worst = std::max({worst, std::abs(st.P[e]), std::abs(st.Q[e]), std::abs(st.eta[e] - eta0)});
  }
  return worst;
}

struct LayoutOrder {
  CellLayout layout;
  int order;
};
constexpr LayoutOrder kLayouts[] = {
    {CellLayout::kRandomTriangles, 2}, {CellLayout::kQuadrilaterals, 1}, {CellLayout::kMixed, 2}};

// Forces uniform in space leave a lake at rest with a film of 1 cm over the
// flanks of a steep emerged island at rest to round-off: a depth correction
// rising in time (0 to 0.5 m), uniform radiation stresses (no force, to the
// bit), an air pressure away from the neutral one, and Coriolis.
TEST(ForcingLakeAtRest, UniformForcesKeepTheLakeAtRest) {
  TempDir dir;
  int n = 0;
  for (const LayoutOrder& lo : kLayouts) {
    SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(lo.layout) << " order " << lo.order);
    SwCase c;
    // Coriolis needs a mesh with a geographic reference.
    MakeCase(c, BumpLakeSpec(lo.layout, 16, 500000.0, 6000000.0, "UTM-32"), 20.0);
    SetScheme(c.hd, 1, lo.order);
    SetFloodDry(c.hd, 0.005, 0.05, 0.1);
    HdForcing& fc = c.hd.forcing;
    fc.depth.type = 1;
    ElementMap(c, fc.depth.data, dir.file(MapName("k", n)), 1, 2, 2000.0,
               [](int, int step, double, double) { return 0.5 * step; });
    fc.radiation.type = 1;
    ElementMap(c, fc.radiation.data, dir.file(MapName("s", n++)), 3, 2, 2000.0,
               [](int k, int, double, double) { return k == 2 ? -350.0 : 1200.0; });
    fc.wind.type = 1;
    fc.wind.format = 3;
    InitDataSpec(fc.wind.data, 3, {985.0, 0.0, 0.0});
    fc.wind.data.type_of_soft_start = kSoftStartNone;
    fc.coriolis.type = 1;
    fc.coriolis.coefficient_given = true;
    fc.coriolis.coefficient = 1.2e-4;
    StartCase(c, [](double, double) { return 0.01; });
    RunTo(c, 2000.0);
    EXPECT_EQ(c.solver.depth_correction[1], 0.5);
    const BoundaryForcingFields& ff = c.hd.boundary.forcing;
    int wet = 0;
    for (int e = 1; e <= c.hd.state.nelements; ++e) {
      ASSERT_EQ(ff.radiation_x[e], 0.0) << e;
      ASSERT_EQ(ff.radiation_y[e], 0.0) << e;
      wet += c.hd.state.wetdry[e] == kWet ? 1 : 0;
    }
    EXPECT_GT(wet, 0);
    EXPECT_LT(wet, c.hd.state.nelements);  // the island's top is dry
    EXPECT_LT(LargestMotion(c, 0.01), 1e-12);
  }
}

// A bump of the bed correction k (0.3 m high, 1.5 km wide) raised slowly in a
// closed basin 10 km long and 4 to 5 m deep: the water settles with eta + k
// uniform, at the level the volume gives, sum A (c - (d - k)) = V, and the
// volume does not change; at first and second order (whose reconstruction
// takes the gradient of eta + k: with that of eta the surface stayed 2.5 %
// of the bump off on triangles).
TEST(DepthCorrection, SurfaceSettlesAtTheLevelOfTheCorrectedBed) {
  TempDir dir;
  int n = 0;
  for (const LayoutOrder& lo : kLayouts) {
    SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(lo.layout) << " order " << lo.order);
    SwCase c;
    MakeCase(c, RectSpec(0, 10000.0, 0, 1000.0, 50, 5, lo.layout, 0, 1, [](double x, double) { return -5.0 + 1e-4 * x; }),
             600.0);
    SetScheme(c.hd, 1, lo.order);
    SetBed(c.hd, kBedDragCoefficient, 0.01);
    HdDepthCorrection& dc = c.hd.forcing.depth;
    dc.type = 1;
    auto k = [](double x) { return 0.3 * std::exp(-(x - 6000.0) * (x - 6000.0) / (1500.0 * 1500.0)); };
    ElementMap(c, dc.data, dir.file(MapName("bump", n++)), 1, 3, 12000.0,
               [&](int, int step, double x, double) { return step == 0 ? 0.0 : k(x); });
    StartCase(c, [](double, double) { return 0.0; });
    const double v0 = Volume(c);
    RunTo(c, 24000.0);
    EXPECT_NEAR(Volume(c) / v0, 1.0, 1e-13);
    const HdState& st = c.hd.state;
    double area = 0.0, sum = 0.0;
    for (int e = 1; e <= st.nelements; ++e) {
      const double a = c.mesh.elements.area[e];
      area += a;
      sum += a * (st.d[e] - c.solver.depth_correction[e]);
    }
    const double level = (v0 - sum) / area;
    double worst = 0.0;
    for (int e = 1; e <= st.nelements; ++e) {
      worst = std::max(worst, std::abs(st.eta[e] + c.solver.depth_correction[e] - level));
    }
    // Within 0.2 % of the bump's height (what is left of the seiches).
    EXPECT_LT(worst, 6e-4) << "level " << level;
  }
}

// Wind over a small basin with a sloping beach, with ice of the given type
// and constant concentration (or none: type 0).
std::unique_ptr<SwCase> WindyBasin(int ice_type, double concentration, double wind_speed) {
  auto c = std::make_unique<SwCase>();
  MakeCase(*c, RectSpec(0, 2000.0, 0, 1000.0, 12, 6, CellLayout::kMixed, 0.2, 1,
                        [](double x, double) { return -2.0 + 3.0 * x / 2000.0; }),
           30.0);
  SetScheme(c->hd, 1, 2);
  SetFloodDry(c->hd, 0.005, 0.05, 0.1);
  HdWindForcing& w = c->hd.forcing.wind;
  w.type = wind_speed > 0.0 ? 1 : 0;
  w.format = 0;
  w.constant_speed = wind_speed;
  w.constant_direction = 240.0;
  HdIce& ice = c->hd.forcing.ice;
  ice.type = ice_type;
  ice.c_cut_off_lower = 0.5;
  InitDataSpec(ice.data, ice_type == 3 ? 2 : 1, {concentration, 0.0});
  ice.roughness.values.assign(c->hd.state.nelements, 0.0);
  StartCase(*c, [](double, double) { return 0.0; });
  RunTo(*c, 600.0);
  return c;
}

void ExpectSameState(const SwCase& a, const SwCase& b) {
  EXPECT_EQ(a.hd.state.h.raw(), b.hd.state.h.raw());
  EXPECT_EQ(a.hd.state.P.raw(), b.hd.state.P.raw());
  EXPECT_EQ(a.hd.state.Q.raw(), b.hd.state.Q.raw());
}

// Ice at or below the lower cut-off leaves the wind and the flow as without
// ice, to the bit; ice above the upper cut-off takes the wind away
// entirely (a type-3 cover without thickness has no surface drag). Between
// the cut-offs the wind components are scaled by
// sqrt(1 - (c - c_l) / (c_u - c_l)): half way, by sqrt(1/2), and the stress
// follows the friction law at the reduced speed.
TEST(IceCover, ConcentrationCutOffs) {
  const auto open = WindyBasin(0, 0.0, 15.0);
  const auto thin = WindyBasin(1, 0.5, 15.0);
  ExpectSameState(*open, *thin);
  const auto calm = WindyBasin(0, 0.0, 0.0);
  const auto closed = WindyBasin(3, 0.95, 15.0);
  ExpectSameState(*calm, *closed);
  const Array1<double>& P = open->hd.state.P;
  EXPECT_TRUE(std::any_of(P.begin(), P.end(), [](double p) { return std::abs(p) > 1e-4; }));
  const auto half = WindyBasin(1, 0.7, 20.0);
  const double W = 20.0 * std::sqrt(0.5);
  const BoundaryForcingFields& ff = half->hd.boundary.forcing;
  EXPECT_NEAR(std::hypot(ff.wind_x[3], ff.wind_y[3]), (0.0016 + 0.001 * W / 24.0) / 800.0 * W * W, 1e-15);
}

// Set-up in a closed basin 10 km long, 800 m wide and 5 m deep (bed drag
// damps the seiches; the steady state has no current): the steady slope of
// the surface balances the force. A steady wind of 20 m/s along the basin:
// tau / (rho g h), tau / rho = c_w W^2 with c from the default linear
// friction law. A linear Sxx falling along it: -(dSxx/dx) / (rho0 g h); the
// same force given as components (type 3) does the same.
TEST(ForcingSetUp, SteadySlopeInAClosedBasinBalancesTheForce) {
  TempDir dir;
  const double gradient = -0.1;  // dSxx/dx (N/m2)
  const double cw = (0.0016 + 0.001 * 20.0 / 24.0) / 800.0;
  struct Row {
    int radiation;  // 0: wind, else the radiation-stress type
    CellLayout layout;
  } rows[] = {{0, CellLayout::kQuadrilaterals}, {0, CellLayout::kMixed}, {1, CellLayout::kQuadrilaterals},
              {1, CellLayout::kRandomTriangles}, {3, CellLayout::kMixed}};
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(r.layout) << " radiation " << r.radiation);
    SwCase c;
    MakeCase(c, RectSpec(0, 10000.0, 0, 800.0, 50, 4, r.layout, 0, 1, Flat(5.0)), 600.0);
    SetScheme(c.hd, 1, 2);
    SetBed(c.hd, kBedDragCoefficient, 0.01);
    HdWindForcing& w = c.hd.forcing.wind;
    HdRadiationStress& rs = c.hd.forcing.radiation;
    if (r.radiation == 0) {
      w.type = 1;
      w.format = 0;
      w.constant_speed = 20.0;
      w.constant_direction = 270.0;  // from the west
      w.soft_time_interval = 12000.0;
    } else {
      rs.type = r.radiation;
      rs.data.type_of_soft_start = kSoftStartSine;
      rs.data.soft_time_interval = 12000.0;
      ElementMap(c, rs.data, dir.file(MapName("g", n++)), r.radiation == 1 ? 3 : 2, 2, 30000.0,
                 [&](int k, int, double x, double) {
                   if (r.radiation == 3) return k == 1 ? -gradient : 0.0;
                   return k == 1 ? 1000.0 + gradient * x : k == 2 ? 50.0 : 400.0;
                 });
    }
    StartCase(c, [](double, double) { return 0.0; });
    RunTo(c, 30000.0);
    const double slope = r.radiation ? -gradient / (kPhysical.rho0 * g * 5.0) : cw * 400.0 / (kPhysical.g * 5.0);
    // Least-squares slope of eta(x) between 1 and 9 km.
    const double fitted = SurfaceSlopeX(c, 1000.0, 9000.0);
    EXPECT_NEAR(fitted / slope, 1.0, 0.02) << fitted << " " << slope;
  }
}

// A basin 2 km by 4 km, 10 m deep, open to the west through a level
// boundary held at the datum, under a uniform radiation-stress force along
// the boundary (north, F = rho0 g h s). With the boundary's radiation
// correction the level along the boundary tilts with the force and the
// water settles nearly at rest with the slope s; without it the flat
// boundary level drives a circulation through the boundary (mean speed
// 0.07 m/s after 4000 s, against 4e-4 m/s with it after 24000 s).
TEST(RadiationStress, LevelBoundaryTiltsWithTheForce) {
  const double s = 1e-5;
  double mean_speed[2] = {0.0, 0.0};
  for (int correction : {1, 0}) {
    SCOPED_TRACE(correction);
    BoundCase b;
    RectangleMeshSpec spec = Channel(10, 20, 200.0, 200.0, Flat(10.0), 2, 1);
    spec.layout = CellLayout::kMixed;
    b.Make(spec, 600.0, 40,
           CodeSection(2, "type = 6\nconstant_value = 0.0\ntype_of_soft_start = 0\n"
                          "type_of_radiation_stress_correction = " + std::to_string(correction) + "\n"));
    SwCase& c = b.c;
    SetScheme(c.hd, 1, 2);
    SetBed(c.hd, kBedDragCoefficient, 0.003);
    HdRadiationStress& rs = c.hd.forcing.radiation;
    rs.type = 3;
    rs.data.type_of_soft_start = kSoftStartSine;
    rs.data.soft_time_interval = 6000.0;
    ElementMap(c, rs.data, b.dir.file("force.zrnu"), 2, 2, 24000.0,
               [&](int k, int, double, double) { return k == 2 ? kPhysical.rho0 * g * 10.0 * s : 0.0; });
    b.Start([](double, double) { return 0.0; });
    RunTo(c, correction == 1 ? 24000.0 : 4000.0);
    ASSERT_EQ(c.run_status, 0);
    const HdState& st = c.hd.state;
    double m = 0, sy = 0, se = 0, syy = 0, sye = 0;
    for (int e = 1; e <= st.nelements; ++e) {
      const double y = c.mesh.elements.yc[e];
      mean_speed[correction] += std::hypot(st.u[e], st.v[e]) / st.nelements;
      m += 1, sy += y, se += st.eta[e], syy += y * y, sye += y * st.eta[e];
    }
    if (correction == 1) {
      const double fitted = (m * sye - sy * se) / (m * syy - sy * sy);
      EXPECT_NEAR(fitted / s, 1.0, 0.02) << fitted;
    }
  }
  EXPECT_LT(mean_speed[1], 1e-3);
  EXPECT_GT(mean_speed[0], 50.0 * mean_speed[1]) << mean_speed[0] << " " << mean_speed[1];
}

// ---- forcing terms in the element update --------------------------------------------------

// The usual forcing terms (map wind, air pressure, Coriolis) formed in the
// element update of a one-stage step give the bits of the separate forcing
// pass, and the rain written without clearing src_h first gives the bits of
// clearing it.

struct Scheme {
  int space, time;
};

// A basin in UTM zone 32 over a steep emerged bump with a film on its flank,
// under wind and pressure from a map varying in time and space (a file map
// with one element without wind on triangles and quadrilaterals; a constant
// map on the mixed mesh, which the map file does not take), Coriolis from
// the latitude, and rain.
// more, when given, adds to the case before its start.
void MakeForcedCase(SwCase& c, CellLayout layout, Scheme scheme, bool fused, const TempDir& dir,
                    const std::function<void(SwCase&)>& more = {}) {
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
  if (more) more(c);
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

// Wind, air pressure, Coriolis, rain, depth correction, ice and radiation
// stress with bed drag over the bump give the same bits on one and two
// threads.
TEST(ForcingThreads, SameBitsOnOneAndTwoThreads) {
  TempDir dir;
  auto run = [&](int threads) {
    auto c = std::make_unique<SwCase>();
    MakeForcedCase(*c, CellLayout::kMixed, Scheme{2, 2}, false, dir, [&](SwCase& k) {
      SetBed(k.hd, kBedManning, 0.01);
      HdIce& ice = k.hd.forcing.ice;
      ice.type = 3;
      ice.c_cut_off_lower = 0.5;
      InitDataSpec(ice.data, 2, {0.7, 0.2});
      ice.roughness.values.assign(k.hd.state.nelements, 0.05);
      k.hd.forcing.depth.type = 1;
      ElementMap(k, k.hd.forcing.depth.data, dir.file(MapName("k", threads)), 1, 2, 300.0,
                 [](int, int step, double x, double y) { return 0.1 * step * std::sin(x / 300.0 + y / 200.0); });
      k.hd.forcing.radiation.type = 1;
      ElementMap(k, k.hd.forcing.radiation.data, dir.file(MapName("s", threads)), 3, 2, 300.0,
                 [](int i, int, double x, double y) { return i * 100.0 * std::cos(x / 500.0 - y / 400.0); });
    });
    OmpSetThreads(threads);
    RunTo(*c, 300.0);
    OmpSetThreads(1);
    return c;
  };
  const auto a = run(1), b = run(2);
  ExpectSameState(*a, *b);
  EXPECT_TRUE(std::any_of(a->hd.state.P.begin(), a->hd.state.P.end(), [](double p) { return p != 0.0; }));
}

}  // namespace
}  // namespace vhd::test
