// Forcings of the HD step: the mesh-dependent data made once (Coriolis
// parameter, north rotation, geographic positions, gradient weights), the
// wind update (UPDATEWIND of PROPERTYWIND) and the momentum sources of the
// owned elements (see forcing.hpp for the terms).

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "core/omp.hpp"
#include "hydro/forcing.hpp"
#include "hydro/forcing_terms.hpp"
#include "hydro/hd_module.hpp"
#include "hydro/sw_fluxes.hpp"
#include "io/units.hpp"
#include "log/log.hpp"
#include "mesh/cartography.hpp"
#include "mesh/femdata.hpp"
#include "mesh/mesh.hpp"

namespace vhd {

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// Geographic longitude and latitude (rad) of the point (x, y) of the mesh;
// false when the mesh's coordinates have no geographic reference.
bool MeshPointGeographic(const Mesh& mesh, const CTqCartography& cart, double x, double y, double& lon,
                         double& lat) {
  if (IsGeographic(mesh.projection)) {
    lon = x, lat = y;
    return true;
  }
  if (!cart.established) return false;
  int status = 0;
  TqCartXy2Geo(cart, x, y, lon, lat, &status);
  lon *= kDeg, lat *= kDeg;
  return status == kCartOk;
}

void MakeCartography(const Mesh& mesh, CTqCartography& cart) {
  if (IsGeographic(mesh.projection) || IsNonUtm(mesh.projection)) return;
  int status = 0;
  TqCartCreate(cart, mesh.projection, 0.0, 0.0, 0.0, &status);
  if (status != kCartOk) cart.established = false;
}

void PrepareCoriolis(HdModule& hd, const Mesh& mesh, const CTqCartography& cart) {
  HdCoriolis& c = hd.forcing.coriolis;
  const int ne = LocalElements(mesh.elements);
  c.f.assign(ne, 0.0);
  if (c.type == 0) return;
  if (IsNonUtm(mesh.projection)) FatalError("NON-UTM not allowed in case of coriolis forcing");
  const double omega2 = 2.0 * kPhysical.earth_rotation;
  if (c.type == 1) {
    if (!c.coefficient_given) {
      if (!c.latitude_given) {
        // The centre of the bounding box of the whole mesh (over every process).
        double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
        for (int n = 1; n <= mesh.nodes.nnodes; ++n) {
          xmin = std::min(xmin, mesh.nodes.x[n]), xmax = std::max(xmax, mesh.nodes.x[n]);
          ymin = std::min(ymin, mesh.nodes.y[n]), ymax = std::max(ymax, mesh.nodes.y[n]);
        }
        if (hd.subdomain) {
          xmax = MaxOverProcesses(xmax, *hd.subdomain), xmin = -MaxOverProcesses(-xmin, *hd.subdomain);
          ymax = MaxOverProcesses(ymax, *hd.subdomain), ymin = -MaxOverProcesses(-ymin, *hd.subdomain);
        }
        double lon = 0, lat = 0;
        if (!MeshPointGeographic(mesh, cart, 0.5 * (xmin + xmax), 0.5 * (ymin + ymax), lon, lat)) {
          FatalError("NON-UTM not allowed in case of coriolis forcing (the centre of the mesh has no latitude in " +
                     mesh.projection + ")");
        }
        c.latitude = lat / kDeg;
        WriteValueLine("Coriolis forcing, latitude of the mesh centre (degrees) : %", c.latitude);
      }
      c.coefficient = omega2 * std::sin(c.latitude * kDeg);
    }
    for (int e = 1; e <= ne; ++e) c.f[e] = c.coefficient;
    return;
  }
  for (int e = 1; e <= ne; ++e) {
    double lon = 0, lat = 0;
    if (!MeshPointGeographic(mesh, cart, mesh.elements.xc[e], mesh.elements.yc[e], lon, lat)) {
      FatalError("NON-UTM not allowed in case of coriolis forcing (element " + std::to_string(mesh.elements.id[e]) +
                 " has no latitude in " + mesh.projection + ")");
    }
    c.f[e] = omega2 * std::sin(lat);
  }
}

// Rotation from true north to the mesh's y axis per element (projected
// meshes whose grid north is not true north).
void PrepareNorth(HdWindForcing& w, const Mesh& mesh, const CTqCartography& cart) {
  if (!cart.established) return;
  const int ne = LocalElements(mesh.elements);
  w.north_cos.assign(ne, 1.0);
  w.north_sin.assign(ne, 0.0);
  bool turned = false;
  for (int e = 1; e <= ne; ++e) {
    double angle = 0.0;
    int status = 0;
    TqCartGetTrueNorth(cart, mesh.elements.xc[e], mesh.elements.yc[e], angle, &status);
    if (status != kCartOk) angle = 0.0;
    w.north_cos[e] = std::cos(angle * kDeg);
    w.north_sin[e] = std::sin(angle * kDeg);
    turned = turned || angle != 0.0;
  }
  if (!turned) {
    w.north_cos.clear();
    w.north_sin.clear();
  }
}

void PrepareWind(HdModule& hd, const Mesh& mesh, const CTqCartography& cart) {
  HdWindForcing& w = hd.forcing.wind;
  const int ne = LocalElements(mesh.elements);
  PrepareNorth(w, mesh, cart);
  FemDataRequest request;
  // The map's pressure in hPa (the update turns it into Pa), speeds in m/s,
  // directions in degrees, whatever units the file declares.
  request.item_types = w.format == 3 ? std::vector<int>{kUvqIAirPressure, kUvqIUVelocity, kUvqIVVelocity}
                                     : std::vector<int>{kUvqIWindSpeed, kUvqIWindDirection};
  // Pressures as for neutral_pressure; winds below 150 m/s.
  constexpr double kMaxWind = 150.0;
  constexpr std::pair<double, double> kAny{-std::numeric_limits<double>::infinity(),
                                           std::numeric_limits<double>::infinity()};
  request.ranges = w.format == 3 ? std::vector<std::pair<double, double>>{{444.0, 1999.0},
                                                                          {-kMaxWind, kMaxWind},
                                                                          {-kMaxWind, kMaxWind}}
                                 : std::vector<std::pair<double, double>>{{0.0, kMaxWind}, kAny};
  if (w.format == 3) {
    request.expect = FemDataExpect::kArea;
    request.location = FemDataLocation::kElements;
    request.mesh = &mesh;
    w.map_p.assign(ne, 0.0);
    w.map_u.assign(ne, 0.0);
    w.map_v.assign(ne, 0.0);
  } else {
    request.expect = FemDataExpect::kPoint;
    request.location = FemDataLocation::kPoints;
  }
  if (w.format != 0) FemDataOpen(w.data, request, hd.time_axis);
  w.pressure.assign(ne, w.neutral_pressure);
  if (w.format == 3) {
    for (Array1<double>* a : {&w.grad_ax, &w.grad_ay, &w.grad_bx, &w.grad_by}) a->assign(ne, 0.0);
    w.level_generation = w.step_generation = 0;
  }
}

void PrepareTide(HdModule& hd, const Mesh& mesh, const CTqCartography& cart) {
  HdTidalPotential& tp = hd.forcing.tide;
  const int ne = LocalElements(mesh.elements);
  tp.eta_eq.assign(ne, 0.0);
  tp.grad_x.assign(ne, 0.0);
  tp.grad_y.assign(ne, 0.0);
  if (tp.type == 2) {
    FemDataRequest request;
    request.expect = FemDataExpect::kArea;
    request.location = FemDataLocation::kElements;
    request.mesh = &mesh;
    request.item_types = {kUvqIWaterLevel};
    FemDataOpen(tp.data, request, hd.time_axis);
    return;
  }
  tp.lat.assign(ne, 0.0);
  tp.lon.assign(ne, 0.0);
  for (int e = 1; e <= ne; ++e) {
    if (!MeshPointGeographic(mesh, cart, mesh.elements.xc[e], mesh.elements.yc[e], tp.lon[e], tp.lat[e])) {
      FatalError("SetupTide: wrong projection (" + mesh.projection + " has no geographic coordinates)");
    }
  }
  tp.amp.assign(tp.constituents.size(), 0.0);
  tp.arg.assign(tp.constituents.size(), 0.0);
}

// Weights of the face-difference gradient of every element: least squares
// over the neighbours, w_k = M^-1 d_k with d_k the vector from the element's
// centre to neighbour k (metres) and M = sum d_k d_k^T, exact for a linear
// field. An element whose neighbours do not span the plane (one neighbour,
// or all in a line) takes the weights n len / (2 A) of the mean face value.
void PrepareGradient(HdForcing& fc, const Mesh& mesh, int nlocal) {
  const ElementTable& E = mesh.elements;
  const FaceTable& F = mesh.faces;
  const int ne = LocalElements(E);
  const bool geographic = IsGeographic(mesh.projection);
  const int nslots = E.face_start[ne + 1] - 1;
  fc.grad_neighbour.assign(nslots, 0);
  fc.grad_wx.assign(nslots, 0.0);
  fc.grad_wy.assign(nslots, 0.0);
  for (int e = 1; e <= ne; ++e) {
    const int k0 = E.face_start[e], k1 = E.face_start[e + 1];
    double mxx = 0.0, mxy = 0.0, myy = 0.0;
    for (int k = k0; k < k1; ++k) {
      const int f = ElementFace(E, e, k - k0 + 1);
      const int nb = F.element1[f] == e ? F.element2[f] : F.element1[f];
      if (nb <= 0 || nb > nlocal) continue;
      fc.grad_neighbour[k] = nb;
      // Centre to centre in metres (east, north).
      double dx = E.xc[nb] - E.xc[e], dy = E.yc[nb] - E.yc[e];
      if (geographic) dx *= kMeshEarthRadius * F.cos_lat[f], dy *= kMeshEarthRadius;
      fc.grad_wx[k] = dx, fc.grad_wy[k] = dy;
      mxx += dx * dx, mxy += dx * dy, myy += dy * dy;
    }
    const double det = mxx * myy - mxy * mxy;
    if (det > 1e-8 * (mxx + myy) * (mxx + myy)) {
      for (int k = k0; k < k1; ++k) {
        const double dx = fc.grad_wx[k], dy = fc.grad_wy[k];
        fc.grad_wx[k] = (myy * dx - mxy * dy) / det;
        fc.grad_wy[k] = (mxx * dy - mxy * dx) / det;
      }
      continue;
    }
    const double a2 = 2.0 * ElementAreaMetres(mesh, e);
    for (int k = k0; k < k1; ++k) {
      fc.grad_wx[k] = fc.grad_wy[k] = 0.0;
      const int f = ElementFace(E, e, k - k0 + 1);
      if (fc.grad_neighbour[k] == 0) continue;
      double nx, ny, len;
      FaceMetres(mesh, f, nx, ny, len);
      const double sign = F.element1[f] == e ? 1.0 : -1.0;
      fc.grad_wx[k] = sign * nx * len / a2;
      fc.grad_wy[k] = sign * ny * len / a2;
    }
  }
}

// Face-difference gradient of q at element e.
inline void Gradient(const HdForcing& fc, const ElementTable& E, const double* q, int e, double& gx, double& gy) {
  gx = 0.0, gy = 0.0;
  const double qe = q[e];
  for (int k = E.face_start[e]; k < E.face_start[e + 1]; ++k) {
    const int nb = fc.grad_neighbour[k];
    const double dq = nb > 0 ? q[nb] - qe : 0.0;
    gx += fc.grad_wx[k] * dq;
    gy += fc.grad_wy[k] * dq;
  }
}

// Face-difference gradient of the density at the wet element e, over its
// wet neighbours only (any other neighbour counts as holding rho_e).
inline void WetGradient(const HdForcing& fc, const ElementTable& E, const double* q, const int* code, int e,
                        double& gx, double& gy) {
  gx = 0.0, gy = 0.0;
  const double qe = q[e];
  for (int k = E.face_start[e]; k < E.face_start[e + 1]; ++k) {
    const int nb = fc.grad_neighbour[k];
    const double dq = nb > 0 && code[nb] == kWet ? q[nb] - qe : 0.0;
    gx += fc.grad_wx[k] * dq;
    gy += fc.grad_wy[k] * dq;
  }
}


// Whether the pressure of a step pair (every local element) holds a value
// everywhere and no value in time between them can be the delete value.
bool StepsUsable(const DataSpec& d, const FemDataBracket& br) {
  const double del = d.state.file.delete_value;
  double lo = 1e300, hi = -1e300;
  for (const Array1<double>* level : {br.a, br.b}) {
    for (const double x : *level) {
      if (!std::isfinite(x) || IsDeleteValue(x, del)) return false;
      lo = std::min(lo, x), hi = std::max(hi, x);
    }
  }
  if (!d.no_soft_start[1]) {
    lo = std::min(lo, d.reference_values[1]);
    hi = std::max(hi, d.reference_values[1]);
  }
  return del < lo || del > hi;
}

// The weights of this update's pressure gradient on the gradients of the
// file steps (format 3), with the soft start s of the wind: p = 100 s p_map
// + (1 - s) p_n where p_map = (1 - w) p_a + w p_b (hPa), so grad(p) = 100 s
// ((1 - w) grad p_a + w grad p_b). A constant map: zero gradients.
void PressureLevels(HdWindForcing& w, double s, double t) {
  DataSpec& d = w.data;
  w.pressure_levels = true;
  if (d.format != kDataFile && d.format != kDataFileOnce && d.format != kDataFileMap) {
    w.level_a = w.level_b = 0.0;
    return;
  }
  const FemDataBracket br = FemDataBracketAt(d, 1, t);
  if (br.generation != w.step_generation) {
    w.step_generation = br.generation;
    w.steps_usable = StepsUsable(d, br);
  }
  if (!w.steps_usable || d.time_interpolation[1] != kTimeInterpolationLinear) {
    w.pressure_levels = false;
    return;
  }
  const double f = d.no_soft_start[1] ? 1.0 : SoftStartFactor(d, t);
  w.level_a = 100.0 * s * f * (1.0 - br.w);
  w.level_b = 100.0 * s * f * br.w;
}

// The gradients of the two file steps of the pressure map, when the steps
// changed since they were formed.
void FormPressureLevels(HdForcing& fc, const ElementTable& E, int nown) {
  HdWindForcing& w = fc.wind;
  if (!w.pressure_levels || w.level_generation == w.step_generation) return;
  const DataFileState& st = w.data.state;
  const double *a = st.a[1].data(), *b = st.b[1].data();
  double *ax = w.grad_ax.data(), *ay = w.grad_ay.data(), *bx = w.grad_bx.data(), *by = w.grad_by.data();
  VHD_OMP_PARALLEL_FOR
  for (int e = 1; e <= nown; ++e) {
    Gradient(fc, E, a, e, ax[e], ay[e]);
    Gradient(fc, E, b, e, bx[e], by[e]);
  }
  w.level_generation = w.step_generation;
}


// The usual forcings of a sub-step, wind, air pressure (from the file
// steps' gradients) and Coriolis, in one pass without branches on the
// forcing kinds (they are template arguments) or on the element (the wet
// test, calm air, thin water and the friction clamp are selects), so that
// the compiler vectorises it. The terms and their order of summation are
// those of the general loop of UpdateForcingHD.
struct UsualFields {
  const int* code;
  const double *h, *P, *Q;
  const unsigned char* edge;
  double *wx, *wy, *px, *py, *src_P, *src_Q;
};

// Elements e0..e1 (the terms by value, so that the loop keeps them in
// registers).
template <int kMap, bool kTurn, int kCoriolis>
void UsualForcingRange(const UsualTerms in, const UsualFields io, int e0, int e1) {
  const int* code = io.code;
  const double *h = io.h, *P = io.P, *Q = io.Q;
  const unsigned char* edge = io.edge;
  double *wx = io.wx, *wy = io.wy, *px = io.px, *py = io.py, *src_P = io.src_P, *src_Q = io.src_Q;
  VHD_OMP_SIMD
  for (int e = e0; e <= e1; ++e) {
    double wsx, wsy, pgx, pgy, sx, sy;
    UsualWindAt<kMap, kTurn>(in, e, wsx, wsy, pgx, pgy);
    if (edge[e]) {
      wx[e] = wsx, wy[e] = wsy;
      if constexpr (kMap > 0) px[e] = pgx, py[e] = pgy;
    }
    UsualSourceAt<kMap, kCoriolis>(in, e, h[e], P[e], Q[e], wsx, wsy, pgx, pgy, sx, sy);
    const bool wet = code[e] == kWet;
    src_P[e] = wet ? sx : 0.0;
    src_Q[e] = wet ? sy : 0.0;
  }
}

template <int kMap, bool kTurn, int kCoriolis>
void UsualForcingTerms(const UsualTerms& in, const UsualFields& io, int nown) {
  constexpr int kBlock = 4096;
  const int nblocks = (nown + kBlock - 1) / kBlock;
  VHD_OMP_PARALLEL_FOR
  for (int b = 0; b < nblocks; ++b)
    UsualForcingRange<kMap, kTurn, kCoriolis>(in, io, 1 + b * kBlock, std::min(nown, (b + 1) * kBlock));
}

// The fields the boundary tilting reads, on the elements behind a boundary
// face only (the element update forms the terms).
template <int kMap, bool kTurn>
void UsualBoundaryFields(const UsualTerms& in, const UsualFields& io, const Array1<int>& list) {
  const int n = list.size();
  const int* el = list.data();
  for (int i = 1; i <= n; ++i) {
    const int e = el[i];
    double wsx, wsy, pgx, pgy;
    UsualWindAt<kMap, kTurn>(in, e, wsx, wsy, pgx, pgy);
    io.wx[e] = wsx, io.wy[e] = wsy;
    if constexpr (kMap > 0) io.px[e] = pgx, io.py[e] = pgy;
  }
}

// Whether the forcings are wind, air pressure from the file steps'
// gradients and Coriolis only (the usual terms).
bool UsualForcing(const HdForcing& fc) {
  const bool wind = fc.wind.type > 0, pressure = wind && fc.wind.format == 3;
  return fc.tide.type == 0 && fc.radiation.type == 0 && !fc.density && !(wind && fc.ice.Concentration()) &&
         (!pressure || fc.wind.pressure_levels);
}

// Where the usual terms take the map wind from (HdWindForcing::map_source).
int MapWindSource(const HdForcing& fc) {
  const HdWindForcing& w = fc.wind;
  const DataSpec& d = w.data;
  if (w.air_fields_read || !UsualForcing(fc)) return 1;
  if (d.format == kDataConstant) return 2;
  const bool file = d.format == kDataFile || d.format == kDataFileOnce || d.format == kDataFileMap;
  const bool linear = d.time_interpolation[2] < kTimeInterpolationCircular &&
                      d.time_interpolation[3] < kTimeInterpolationCircular;
  return file && linear ? 3 : 1;
}

}  // namespace

WindFrictionLaw WindFrictionLawHD(const HdWindForcing& w) {
  WindFrictionLaw law;
  if (w.friction_type == 0) {
    law.friction_low = law.c_min = law.c_max = w.constant_friction;
    return law;
  }
  law.friction_low = w.friction_low, law.speed_low = w.speed_low;
  law.slope = (w.friction_high - w.friction_low) / (w.speed_high - w.speed_low);
  law.c_min = std::min(w.friction_low, w.friction_high), law.c_max = std::max(w.friction_low, w.friction_high);
  return law;
}

void WindComponentsHD(double speed, double direction, double& u, double& v) {
  u = -speed * std::sin(direction * kDeg);
  v = -speed * std::cos(direction * kDeg);
}

void PrepareForcingHD(HdModule& hd, const Mesh& mesh, HdSolver& solver) {
  HdForcing& fc = hd.forcing;
  fc.prepared = false;
  if (!ForcingActiveHD(hd)) return;
  const int ne = LocalElements(mesh.elements);
  if (fc.density) {
    if (fc.density->size() < ne) {
      FatalError("PrepareForcingHD: the density field holds " + std::to_string(fc.density->size()) +
                 " values for " + std::to_string(ne) + " elements");
    }
    if (!(fc.density_reference > 0.0 && std::isfinite(fc.density_reference))) {
      FatalError("PrepareForcingHD: the reference density must be positive (" + NumberText(fc.density_reference) +
                 " kg/m3)");
    }
  }
  CTqCartography cart;
  MakeCartography(mesh, cart);
  try {
    PrepareCoriolis(hd, mesh, cart);
    if (fc.wind.type > 0) PrepareWind(hd, mesh, cart);
    if (fc.tide.type > 0) PrepareTide(hd, mesh, cart);
    PrepareForcingFieldsHD(hd, solver, ne);
    PrepareGradient(fc, mesh, ne);
    BoundaryForcingFields& ff = hd.boundary.forcing;
    for (Array1<double>* a : {&ff.coriolis, &ff.wind_x, &ff.wind_y, &ff.pressure_x, &ff.pressure_y,
                              &ff.radiation_x, &ff.radiation_y}) {
      if (a->size() != ne) a->assign(ne, 0.0);
    }
    for (int e = 1; e <= ne; ++e) ff.coriolis[e] = fc.coriolis.f[e];
    fc.boundary_element.assign(ne, 0);
    const FaceTable& F = mesh.faces;
    for (int f = 1; f <= LocalFaces(F); ++f) {
      const int e1 = F.element1[f], e2 = F.element2[f];
      if (e1 > 0 && e1 <= ne && e2 <= 0) fc.boundary_element[e1] = 1;
      if (e2 > 0 && e2 <= ne && e1 <= 0) fc.boundary_element[e2] = 1;
    }
    const int nown = mesh.elements.nelements_int > 0 ? mesh.elements.nelements_int : ne;
    int nedge = 0;
    for (int e = 1; e <= nown; ++e) nedge += fc.boundary_element[e];
    fc.boundary_list.assign(nedge, 0);
    for (int e = 1, i = 0; e <= nown; ++e)
      if (fc.boundary_element[e]) fc.boundary_list[++i] = e;
    if (!SourcesActive(solver)) {
      solver.src_h.assign(ne, 0.0);
      solver.src_P.assign(ne, 0.0);
      solver.src_Q.assign(ne, 0.0);
    }
  } catch (const std::bad_alloc&) {
    FatalError("PrepareForcingHD: Out of memory");
  }
  fc.prepared = true;
}

void UPDATEWIND(HdModule& hd, double t, bool lean) {
  HdWindForcing& w = hd.forcing.wind;
  const int nown = hd.state.nelements_owned;
  const double s = SoftStartFactor(w.type_of_soft_start, w.soft_time_interval, t);
  w.soft = s;
  if (w.format != 3) {
    const bool constant = w.format == 0;
    double speed_read = constant ? w.constant_speed : FemDataValue(w.data, 1, t);
    double direction = constant ? w.constant_direction : FemDataValue(w.data, 2, t);
    // A series without a value at t (its delete value, or a step pair with
    // one) gives calm air, as a map does: the delete value is no wind.
    const double del = w.data.state.open ? w.data.state.file.delete_value : kZrnDefaultDeleteValue;
    if (!constant && (!MapValueGiven(speed_read, del) || !MapValueGiven(direction, del))) {
      speed_read = 0.0;
      direction = 0.0;
    }
    const double speed = s * speed_read;
    WindComponentsHD(speed, direction, w.u, w.v);
    w.stress_factor = WindFrictionHD(w, speed) / kWaterOverAirDensity * speed;
    return;
  }
  w.map_delete = w.data.state.open ? w.data.state.file.delete_value : kZrnDefaultDeleteValue;
  PressureLevels(w, s, t);
  // The map wind: read per element, unless the usual terms form it from
  // the map's one value or its file steps (and nothing else reads it).
  w.map_source = lean ? MapWindSource(hd.forcing) : 1;
  if (w.map_source == 1) {
    FemDataRead(w.data, 2, t, w.map_u);
    FemDataRead(w.data, 3, t, w.map_v);
  } else if (w.map_source == 2) {
    const double f = SoftStartFactor(w.data, t);
    w.map_u0 = ApplySoftStart(w.data, 2, f, w.data.constant_values[2]);
    w.map_v0 = ApplySoftStart(w.data, 3, f, w.data.constant_values[3]);
  }
  // The per-element pressure, for its gradient where the file steps' cannot
  // be taken and for the modules that read it (air_fields_read).
  if (lean && w.pressure_levels && !w.air_fields_read) return;
  FemDataRead(w.data, 1, t, w.map_p);
  const double pn = w.neutral_pressure, del = w.map_delete;
  double* p = w.pressure.data();
  const double* mp = w.map_p.data();
  VHD_OMP_PARALLEL_FOR
  for (int e = 1; e <= nown; ++e) p[e] = MapValueGiven(mp[e], del) ? 100.0 * s * mp[e] + (1.0 - s) * pn : pn;
  // The pressure gradient of the per-element pressure reads the neighbours'.
  if (!w.pressure_levels && hd.subdomain) ExchangeHalo(*hd.subdomain, {&w.pressure});
}

void UpdateForcingHD(HdModule& hd, HdSolver& solver, const Mesh& mesh, double t, double dt, bool in_update) {
  HdForcing& fc = hd.forcing;
  fc.terms_in_update = false;
  if (!fc.prepared) {
    if (fc.density) FatalError("UpdateForcingHD: the density forcing was set after PrepareForcingHD");
    return;
  }
  HdState& st = hd.state;
  BoundaryForcingFields& ff = hd.boundary.forcing;
  UpdateDepthCorrectionHD(hd, solver, t);
  // The step's own update (in_update) forms only what is read; other
  // callers find every field filled.
  const bool lean = in_update && fc.fuse_terms;
  if (fc.wind.type > 0) UPDATEWIND(hd, t, lean);
  if (fc.wind.type > 0 && fc.wind.format == 3) FormPressureLevels(fc, mesh.elements, st.nelements_owned);
  UpdateIceHD(hd, t);
  if (fc.tide.type > 0) UPDATETIDE(hd, t);
  UpdateRadiationStressHD(hd, t);

  const int nown = st.nelements_owned;
  const ElementTable& E = mesh.elements;
  const bool wind = fc.wind.type > 0;
  const bool pressure = wind && fc.wind.format == 3;
  const bool tide = fc.tide.type > 0;
  const bool coriolis = fc.coriolis.type > 0;
  const int waves = fc.radiation.type;
  const double g = kPhysical.g, rho = kPhysical.rho0;
  // Wind in thin water: scaled down by h^2 / (2 h_mass)^2 below 2 h_mass.
  const double hc = hd.flood_dry.type > 0 ? hd.flood_dry.mass_depth : 0.0;
  const double thin = hc > 0 ? 1.0 / (4.0 * hc * hc) : 0.0;
  // Wind stress: one wind for the mesh (formats 0, 1) or the map's per
  // element (format 3; calm where the map holds no value), turned to the
  // mesh axes.
  const HdWindForcing& w = fc.wind;
  const bool map = wind && w.format == 3;
  const bool turn = !w.north_cos.empty();
  const double *nc = w.north_cos.data(), *ns = w.north_sin.data();
  const double *mu = w.map_u.data(), *mv = w.map_v.data();
  const double ws = w.soft, wu = w.u, wv = w.v, wc = w.stress_factor, del = w.map_delete;
  const int* code = st.wetdry.data();
  const double *h = st.h.data(), *P = st.P.data(), *Q = st.Q.data();
  double *wx = ff.wind_x.data(), *wy = ff.wind_y.data();
  double *px = ff.pressure_x.data(), *py = ff.pressure_y.data();
  const double* p = fc.wind.pressure.data();
  // The pressure gradient from those of the map's file steps (or uniform).
  const bool levels = pressure && w.pressure_levels;
  const double la = w.level_a, lb = w.level_b;
  const double *gax = w.grad_ax.data(), *gay = w.grad_ay.data(), *gbx = w.grad_bx.data(), *gby = w.grad_by.data();
  const double* eq = fc.tide.eta_eq.data();
  double *tx = fc.tide.grad_x.data(), *ty = fc.tide.grad_y.data();
  // Coriolis of type 1 is one parameter for the whole mesh.
  const double* f = fc.coriolis.type == 1 ? nullptr : fc.coriolis.f.data();
  const double f_uniform = fc.coriolis.coefficient;
  // Ice shelters the water from the wind by a factor on the wind components.
  const bool sheltered = wind && fc.ice.Concentration();
  const double* shelter = fc.ice.wind_factor.data();
  const HdRadiationStress& rs = fc.radiation;
  const double *sxx = rs.sxx.data(), *sxy = rs.sxy.data(), *syy = rs.syy.data();
  const double *fx = rs.fx.data(), *fy = rs.fy.data();
  double *rx = ff.radiation_x.data(), *ry = ff.radiation_y.data();
  const unsigned char* edge = fc.boundary_element.data();
  double *src_P = solver.src_P.data(), *src_Q = solver.src_Q.data();
  // Baroclinic pressure gradient: -g h^2 / (2 rho_ref) grad(rho).
  const bool baroclinic = fc.density != nullptr;
  const double* density = baroclinic ? fc.density->data() : nullptr;
  const double buoyancy = baroclinic ? 0.5 * g / fc.density_reference : 0.0;
  // Divisions hoisted out of the element loop (they dominated its time):
  // the friction law's slope, 1 / rho, 1 / dt and, for one Coriolis
  // parameter, the whole rotation.
  const double inv_rho = 1.0 / rho, inv_dt = 1.0 / dt, inv_air = 1.0 / kWaterOverAirDensity;
  const WindFrictionLaw law = WindFrictionLawHD(w);
  double cm1_uniform = 0.0, sn_uniform = 0.0;
  CoriolisRotation(f_uniform, dt, inv_dt, cm1_uniform, sn_uniform);
  if (UsualForcing(fc)) {
    UsualTerms in{};
    in.nc = nc, in.ns = ns, in.mu = mu, in.mv = mv;
    in.gax = gax, in.gay = gay, in.gbx = gbx, in.gby = gby, in.f = fc.coriolis.f.data();
    in.ws = ws, in.wu = wu, in.wv = wv, in.wc = wc, in.del = del, in.la = la, in.lb = lb;
    in.inv_air = inv_air, in.inv_rho = inv_rho, in.hc2 = 2.0 * hc, in.thin = thin;
    in.dt = dt, in.inv_dt = inv_dt, in.cm1 = cm1_uniform, in.sn = sn_uniform, in.law = law;
    const int source = map ? w.map_source : 0;
    if (source == 2) in.mu0 = w.map_u0, in.mv0 = w.map_v0;
    if (source == 3) {
      // The bracket is where UPDATEWIND brought it; its arrays are taken
      // afresh (a new step swaps them).
      DataSpec& d = fc.wind.data;
      const FemDataBracket bu = FemDataBracketAt(d, 2, t), bv = FemDataBracketAt(d, 3, t);
      in.mua = bu.a->data(), in.mub = bu.b->data(), in.mva = bv.a->data(), in.mvb = bv.b->data();
      in.mw = bu.w, in.mf = SoftStartFactor(d, t);
      in.su = !d.no_soft_start[2], in.sv = !d.no_soft_start[3];
      in.ru = d.reference_values[2], in.rv = d.reference_values[3];
    }
    const UsualFields io{code, h, P, Q, edge, wx, wy, px, py, src_P, src_Q};
    const UsualKind kind{source, turn, !coriolis ? 0 : f ? 2 : 1};
    // The step's element update forms the terms itself from the same state
    // (nothing changes h, P, Q or the codes in between).
    fc.terms_in_update = lean;
    fc.usual = in, fc.usual_kind = kind;
    WithUsualKind(kind, [&](auto kmap, auto kturn, auto kcoriolis) {
      if (fc.terms_in_update) {
        UsualBoundaryFields<kmap, kturn>(in, io, fc.boundary_list);
      } else {
        UsualForcingTerms<kmap, kturn, kcoriolis>(in, io, nown);
      }
    });
    return;
  }
  VHD_OMP_PARALLEL_FOR
  for (int e = 1; e <= nown; ++e) {
    double sx = 0.0, sy = 0.0;
    const double he = h[e];
    double pgx = 0.0, pgy = 0.0, wsx = 0.0, wsy = 0.0, rfx = 0.0, rfy = 0.0;
    if (levels) {
      pgx = la * gax[e] + lb * gbx[e];
      pgy = la * gay[e] + lb * gby[e];
    } else if (pressure) {
      Gradient(fc, E, p, e, pgx, pgy);
    }
    if (tide) Gradient(fc, E, eq, e, tx[e], ty[e]);
    if (wind) {
      const double ca = turn ? nc[e] : 1.0, sa = turn ? ns[e] : 0.0;
      const double a = sheltered ? shelter[e] : 1.0;
      if (map || a < 1.0) {
        const bool calm = map && (!MapValueGiven(mu[e], del) || !MapValueGiven(mv[e], del));
        const double u = calm ? 0.0 : a * (map ? ws * (mu[e] * ca + mv[e] * sa) : wu * ca + wv * sa);
        const double v = calm ? 0.0 : a * (map ? ws * (mv[e] * ca - mu[e] * sa) : wv * ca - wu * sa);
        const double speed = std::sqrt(u * u + v * v);
        const double c = WindFrictionHD(law, speed) * inv_air * speed;
        wsx = c * u, wsy = c * v;
      } else {
        wsx = wc * (wu * ca + wv * sa), wsy = wc * (wv * ca - wu * sa);
      }
    }
    if (waves == 1) {
      // CALCRADIATIONSTRESS: F = -div S.
      double xx_x, xx_y, xy_x, xy_y, yy_x, yy_y;
      Gradient(fc, E, sxx, e, xx_x, xx_y);
      Gradient(fc, E, sxy, e, xy_x, xy_y);
      Gradient(fc, E, syy, e, yy_x, yy_y);
      rfx = -(xx_x + xy_y) * inv_rho;
      rfy = -(xy_x + yy_y) * inv_rho;
    } else if (waves == 3) {
      rfx = fx[e] * inv_rho;
      rfy = fy[e] * inv_rho;
    }
    if (edge[e]) {
      if (wind) wx[e] = wsx, wy[e] = wsy;
      if (pressure) px[e] = pgx, py[e] = pgy;
      if (waves > 0) rx[e] = rfx, ry[e] = rfy;
    }
    if (code[e] == kWet) {
      if (wind) {
        const double scale = he < 2.0 * hc ? he * he * thin : 1.0;
        sx += scale * wsx;
        sy += scale * wsy;
      }
      if (pressure) {
        sx -= he * pgx * inv_rho;
        sy -= he * pgy * inv_rho;
      }
      if (tide) {
        sx += g * he * tx[e];
        sy += g * he * ty[e];
      }
      if (waves > 0) {
        sx += rfx;
        sy += rfy;
      }
      if (baroclinic) {
        double gx, gy;
        WetGradient(fc, E, density, code, e, gx, gy);
        const double c = buoyancy * he * he;
        sx -= c * gx;
        sy -= c * gy;
      }
      if (coriolis) {
        double cm1 = cm1_uniform, sn = sn_uniform;  // over dt
        if (f) CoriolisRotation(f[e], dt, inv_dt, cm1, sn);
        sx += cm1 * P[e] + sn * Q[e];
        sy += cm1 * Q[e] - sn * P[e];
      }
    }
    src_P[e] = sx;
    src_Q[e] = sy;
  }
}

}  // namespace vhd
