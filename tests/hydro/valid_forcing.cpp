// Forcings against physical solutions: the force of a pressure map, wind
// set-up, the inverse barometer, inertial oscillation, geostrophic balance
// and the response to the tidal potential (the lake at rest under uniform
// forces and the thread test are in valid_forcing_fields.cpp).

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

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

// Wind set-up in a closed basin 10 km long and 5 m deep under a steady wind
// of 20 m/s along it: the steady slope of the surface is tau / (rho g h),
// tau / rho = c_w W^2 with c from the default linear friction law.
TEST(ForcingWind, SetUpInAClosedBasinMatchesTheStressBalance) {
  for (CellLayout layout : {CellLayout::kQuadrilaterals, CellLayout::kMixed}) {
    SCOPED_TRACE(static_cast<int>(layout));
    SwCase c;
    MakeCase(c, RectSpec(0, 10000.0, 0, 800.0, 50, 4, layout, 0, 1, [](double, double) { return -5.0; }), 600.0);
    SetScheme(c.hd, 1, 2);
    HdWindForcing& w = c.hd.forcing.wind;
    w.type = 1;
    w.format = 0;
    w.constant_speed = 20.0;
    w.constant_direction = 270.0;  // from the west
    w.soft_time_interval = 12000.0;
    // Bed drag damps the seiches; the steady state has no current.
    c.hd.bed.type = kBedDragCoefficient;
    c.hd.bed.K.assign(c.hd.state.nelements, 0.01);
    StartCase(c, [](double, double) { return 0.0; });
    RunTo(c, 30000.0);
    const double cw = (0.0016 + 0.001 * 20.0 / 24.0) / 800.0;
    const double slope = cw * 400.0 / (kPhysical.g * 5.0);
    // Least-squares slope of eta(x) between 1 and 9 km.
    const double fitted = SurfaceSlopeX(c, 1000.0, 9000.0);
    EXPECT_NEAR(fitted / slope, 1.0, 0.02) << fitted << " " << slope;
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
    c.hd.bed.type = kBedDragCoefficient;
    c.hd.bed.K.assign(c.hd.state.nelements, 0.005);
    StartCase(c, [](double, double) { return 0.0; });
    RunTo(c, t_end);
    const HdState& st = c.hd.state;
    // The element nearest the centre against the mean of the corner region.
    int centre = 1;
    double best = 1e300, far = 0.0, nfar = 0.0;
    for (int e = 1; e <= st.nelements; ++e) {
      const double x = c.mesh.elements.xc[e] - 20500, y = c.mesh.elements.yc[e] - 20500;
      if (x * x + y * y < best) best = x * x + y * y, centre = e;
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

int CentreElement(const SwCase& c) {
  int best_e = 1;
  double best = 1e300;
  for (int e = 1; e <= c.hd.state.nelements; ++e) {
    const double x = c.mesh.elements.xc[e] - kXc, y = c.mesh.elements.yc[e] - kYc;
    if (x * x + y * y < best) best = x * x + y * y, best_e = e;
  }
  return best_e;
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
    const int e = CentreElement(c);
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

}  // namespace
}  // namespace vhd::test
