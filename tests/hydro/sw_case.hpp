#pragma once
// A small HD run without a setup file, for the solver's validation tests: a
// generated mesh, the module settings set in code, the state from a function
// of position, and the HD advance over overall steps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

#include "core/omp.hpp"
#include "hydro/hd_module.hpp"
#include "hydro/sw_fluxes.hpp"
#include "hydro/time_step.hpp"
#include "mesh/generate.hpp"
#include "mesh/mesh.hpp"

namespace vhd::test {

struct SwCase {
  Mesh mesh;
  HdModule hd;
  HdSolver solver;
  double t = 0.0;
  int run_status = 0;
};

// The rectangle [x0, x1] x [y0, y1] in nx x ny cells of `layout`, jittered by
// `jitter` with `seed`, over the bed level bed(x, y).
inline RectangleMeshSpec RectSpec(double x0, double x1, double y0, double y1, int nx, int ny, CellLayout layout,
                                  double jitter, std::uint64_t seed, std::function<double(double, double)> bed) {
  RectangleMeshSpec s;
  s.x0 = x0, s.x1 = x1, s.y0 = y0, s.y1 = y1;
  s.nx = nx, s.ny = ny;
  s.layout = layout;
  s.jitter = jitter;
  s.seed = seed;
  s.bed = std::move(bed);
  return s;
}

// Settings of a scheme: first order one stage, or second order two stages
// with the second-order presets.
inline void SetScheme(HdModule& hd, int solver_type, int order) {
  HdSolutionTechnique& s = hd.solution;
  s.type_of_Riemann_solver = solver_type;
  s.type_of_entropy_fix = 1;
  s.scheme_of_space_discretization_horizontal = order;
  s.scheme_of_time_integration = order;
  s.face_value_limiter = order == 2 ? 2 : 0;
  s.preserve_dU = order == 2;
  s.face_average_d = order == 2 ? 1 : 0;
  s.face_limit_dry = order == 2;
  s.type_of_land_condition = 2;
}

inline void SetFloodDry(HdModule& hd, double h_dry, double h_flood, double h_mass) {
  hd.flood_dry.type = 1;
  hd.flood_dry.drying_depth = h_dry;
  hd.flood_dry.flooding_depth = h_flood;
  hd.flood_dry.mass_depth = h_mass;
}

// Completes the filled mesh c.mesh and allocates the state. Defaults: no bed
// resistance, no eddy viscosity, no flooding and drying, CFL 0.9, dt_max =
// overall step.
inline void MakeCaseOnMesh(SwCase& c, double overall_dt) {
  // Validation runs use one thread: the machine is shared, and the thread
  // test sets its own counts.
  OmpSetThreads(1);
  SetupMeshGeometry(c.mesh);
  HdModule& hd = c.hd;
  hd.bed.type = kBedNone;
  hd.eddy.horizontal.type = kEddyNone;
  hd.flood_dry.type = 0;
  hd.overall_dt = overall_dt;
  hd.time_step.CFL_critical_HD = 0.9;
  hd.time_step.dt_max_HD = overall_dt;
  hd.time_step.dt_min_HD = std::min(0.01, overall_dt / 100);
  hd.time_step.CFL_correction_HD = 0;
  hd.flood_dry.elevation_limit = 1e6;
  // As the module setup sets them from the mesh's projection.
  hd.projection = IsGeographic(c.mesh.projection) ? 2 : 1;
  hd.metric_radius = hd.projection == 2 ? kPhysical.earth_radius : 1.0;
  AllocateStateHD(hd, c.mesh);
}

// Generates the mesh (the bed from spec.bed) and makes the case on it.
inline void MakeCase(SwCase& c, const RectangleMeshSpec& spec, double overall_dt) {
  GenerateRectangleMesh(spec, c.mesh);
  MakeCaseOnMesh(c, overall_dt);
}

// Initial surface and velocity as functions of the centroid; depths below
// zero are cut (dry, surface on the bed). Then codes, solver setup and the
// initial step.
inline void StartCase(SwCase& c, const std::function<double(double, double)>& eta0,
                      const std::function<double(double, double)>& u0 = {},
                      const std::function<double(double, double)>& v0 = {}) {
  HdState& st = c.hd.state;
  for (int e = 1; e <= st.nelements; ++e) {
    const double x = c.mesh.elements.xc[e], y = c.mesh.elements.yc[e];
    st.h[e] = std::max(0.0, eta0(x, y) + st.d[e]);
    st.eta[e] = st.h[e] - st.d[e];
    st.u[e] = u0 ? u0(x, y) : 0.0;
    st.v[e] = v0 ? v0(x, y) : 0.0;
  }
  CALCFLUXFROMVELOCITY(st);
  InitialFloodDryCodesHD(c.hd, c.mesh);
  SetupSolverHD(c.hd, c.mesh, c.solver);
  InitialStepHD(c.hd, c.solver, c.mesh);
}

// Advances over overall steps of hd.overall_dt until t_end.
inline void RunTo(SwCase& c, double t_end) {
  const double t0 = c.t, dt = c.hd.overall_dt;
  const int n = static_cast<int>(std::ceil((t_end - t0) / dt - 1e-9));
  for (int k = 1; k <= n && c.run_status >= 0; ++k) {
    const double t1 = k == n ? t_end : t0 + k * dt;
    AdvanceHD(c.hd, c.solver, c.mesh, c.t, t1, c.run_status);
    c.t = t1;
  }
}

// Bed resistance of one type with the coefficient K on every element.
inline void SetBed(HdModule& hd, int type, double K) {
  hd.bed.type = type;
  hd.bed.K.assign(hd.state.nelements, K);
}

// Volume of water sum h A over the owned elements (m3, also on the sphere).
inline double Volume(const SwCase& c) {
  double v = 0.0;
  for (int e = 1; e <= c.hd.state.nelements_owned; ++e) v += c.hd.state.h[e] * ElementAreaMetres(c.mesh, e);
  return v;
}

// Largest departure from a lake at rest at `level` over the elements that are
// not dry: |u|, |v| and |eta - level|.
inline double DepartureFromRest(const SwCase& c, double level) {
  const HdState& st = c.hd.state;
  double worst = 0.0;
  for (int e = 1; e <= st.nelements; ++e) {
    if (st.wetdry[e] != kDry) worst = std::max({worst, std::abs(st.u[e]), std::abs(st.v[e]), std::abs(st.eta[e] - level)});
  }
  return worst;
}

// A started lake at rest at `level`: some elements are dry, the initial
// derivatives vanish to `tolerance`, and after running to t_end (at least
// min_steps steps) nothing has moved.
inline void ExpectLakeStaysAtRest(SwCase& c, double level, double tolerance, double t_end, long long min_steps) {
  const HdState& st = c.hd.state;
  int n_dry = 0;
  for (int e = 1; e <= st.nelements; ++e) n_dry += st.wetdry[e] == kDry;
  ASSERT_GT(n_dry, 0);
  Array1<double> dhdt, dPdt, dQdt;
  CalcDerivativesOnlySW2D(c.hd, c.solver, c.mesh, &dhdt, &dPdt, &dQdt);
  double dmax = 0.0;
  for (int e = 1; e <= st.nelements; ++e) dmax = std::max({dmax, std::abs(dhdt[e]), std::abs(dPdt[e]), std::abs(dQdt[e])});
  EXPECT_LT(dmax, tolerance);
  RunTo(c, t_end);
  EXPECT_GE(c.hd.n_steps, min_steps);
  EXPECT_LT(DepartureFromRest(c, level), 1e-10);
}

// Exact depth of the dam break from 1 m onto hR >= 0 at xi = (x - x_dam) / t
// (Stoker; Ritter when hR = 0).
struct DamBreak {
  double hR, cL = std::sqrt(kPhysical.g), hs = 0, us = 0, cs = 0, shock = 0;
  explicit DamBreak(double h_right) : hR(h_right) {
    if (hR <= 0) return;
    // Middle state: the rarefaction u* = 2 (cL - c*) meets the shock
    // u* = (h* - hR) sqrt(g/2 (h* + hR) / (h* hR)); bisection on h*.
    const double g = kPhysical.g;
    double lo = hR, hi = 1.0;
    for (int k = 0; k < 200; ++k) {
      const double h = 0.5 * (lo + hi);
      const double f = 2 * (cL - std::sqrt(g * h)) - (h - hR) * std::sqrt(0.5 * g * (h + hR) / (h * hR));
      (f > 0 ? lo : hi) = h;
    }
    hs = 0.5 * (lo + hi);
    cs = std::sqrt(g * hs);
    us = 2 * (cL - cs);
    shock = hs * us / (hs - hR);
  }
  double Depth(double xi) const {
    if (xi <= -cL) return 1.0;
    if (hR <= 0 && xi >= 2 * cL) return 0.0;
    if (hR <= 0 || xi <= us - cs) return (2 * cL - xi) * (2 * cL - xi) / (9 * kPhysical.g);
    return xi < shock ? hs : hR;
  }
};

// The element whose centroid is nearest to (x, y).
inline int NearestElement(const Mesh& m, double x, double y) {
  int best = 1;
  for (int e = 2; e <= m.elements.nelements; ++e) {
    if (std::hypot(m.elements.xc[e] - x, m.elements.yc[e] - y) <
        std::hypot(m.elements.xc[best] - x, m.elements.yc[best] - y))
      best = e;
  }
  return best;
}

// Least-squares slope d(eta)/dx over the elements whose centroid lies in
// [x0, x1].
inline double SurfaceSlopeX(const SwCase& c, double x0, double x1) {
  const HdState& st = c.hd.state;
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int e = 1; e <= st.nelements; ++e) {
    const double x = c.mesh.elements.xc[e];
    if (x < x0 || x > x1) continue;
    n += 1, sx += x, sy += st.eta[e], sxx += x * x, sxy += x * st.eta[e];
  }
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

}  // namespace vhd::test
