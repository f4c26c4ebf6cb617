// Fluxes through open boundary faces: the outer (ghost) state of each
// boundary type formed from the face's prepared values and the inner element,
// then either the approximate Riemann solver between inner and outer state or
// the boundary flux written directly.

#include <algorithm>
#include <cmath>

#include "hydro/bound.hpp"
#include "hydro/hd_module.hpp"
#include "hydro/riemann.hpp"
#include "hydro/sw_fluxes.hpp"
#include "mesh/mesh.hpp"

namespace vhd {

namespace {

// Face state of the inner element (first order).
struct Inner {
  RiemannSide side;
  double un, ut;  // normal (outward) and tangential velocity, m/s
  double c;       // sqrt(g h)
};

// Face depth and face d of a side from a face still water depth df: where the
// surface lies below the face bed the side's d is raised with it, so that the
// pre-balanced pressure stays zero for water at rest.
void FaceDepth(double eta, double df, double& d, double& h) {
  d = std::max(df, -eta);
  h = eta + d;
}

RiemannSide MakeSide(const HdState& st, int e, double d, double h, double k, double h_min) {
  RiemannSide s;
  s.wet = st.wetdry[e] == kWet ? 1 : 0;
  s.h = h;
  s.d = d;
  s.hp = h + k;
  // Only a side with a velocity moves water (P = Q = 0 otherwise).
  if (s.wet == 1 && h >= h_min && h > 0) {
    s.P = st.P[e];
    s.Q = st.Q[e];
    s.u = s.P / h;
    s.v = s.Q / h;
  }
  return s;
}

// Sets the velocity and the fluxes of an outer side from normal and
// tangential velocity at its depth.
void SetVelocity(RiemannSide& s, double un, double ut, double nx, double ny) {
  s.u = un * nx - ut * ny;
  s.v = un * ny + ut * nx;
  s.P = s.u * s.h;
  s.Q = s.v * s.h;
}

// Sets the fluxes of an outer side from normal and tangential flux; the
// velocity is flux / h, 0 when the depth is at most h_min.
void SetFlux(RiemannSide& s, double qn, double qt, double nx, double ny, double h_min) {
  s.P = qn * nx - qt * ny;
  s.Q = qn * ny + qt * nx;
  if (s.h > h_min && s.h > 0) {
    s.u = s.P / s.h;
    s.v = s.Q / s.h;
  } else {
    s.u = s.v = 0.0;
  }
}

// Tangential velocity of the outer state of a level boundary: the inner one,
// except that water flowing in (unb <= 0) brings none when still_inflow.
double LevelTangential(double unb, double ut, bool still_inflow) { return still_inflow && unb <= 0.0 ? 0.0 : ut; }

// Flux of an outer state of depth hb with normal and tangential velocity unb,
// utb, written directly (the physical flux of that state through the face).
RiemannFlux DirectFlux(double hb, double unb, double utb, double d, double k, double nx, double ny, double len,
                       double g) {
  const double hp = hb + k;
  const double p = 0.5 * g * (hp * hp - d * d);
  const double ubx = unb * nx - utb * ny, uby = unb * ny + utb * nx;
  RiemannFlux F;
  F.Fh = hb * unb;
  F.mass = F.Fh * len;
  F.momx = (F.Fh * ubx + p * nx) * len;
  F.momy = (F.Fh * uby + p * ny) * len;
  F.d = d;
  return F;
}

// Face slots of the inner element, whose surface plus depth correction at
// the centre is X: the bed-slope term g X d len with the face d of the flux
// (F.d), so that pressure and bed slope cancel for water at rest. theta
// (0..1] multiplies the flux when the outflow of the inner element is
// limited: the mass flux, and of the momentum terms only their part beyond
// the hydrostatic one -g/2 X^2 n len, as at interior faces. The pressure in
// the flux, g/2 (h^2 - d^2), carries g X d against the unscaled bed-slope
// term; scaled with the flux it pushed the draining water by g X d
// (1 - theta): thin water leaving through a transmissive or weakly reflecting
// boundary left 15 % of its volume in 40 s at the datum, 35 % at 30 m below
// it and 57 % at 30 m above it.
void WriteFace(HdState& st, HdSolver& s, int f, RiemannFlux F, bool wet, double X, double nx, double ny,
               double len, double theta) {
  const double g = kPhysical.g;
  if (theta < 1.0) {
    F.Fh *= theta;
    F.mass *= theta;
  }
  st.face_flux_len[f] = F.mass;
  if (!wet) {
    SetBoundaryFaceTerms(s, f, 0.0, 0.0);
    return;
  }
  const double bedslope = g * X * F.d * len;
  double mx = -F.momx + bedslope * nx, my = -F.momy + bedslope * ny;
  if (theta < 1.0) {
    const double hydrostatic = -0.5 * g * X * X * len;
    mx = hydrostatic * nx + theta * (mx - hydrostatic * nx);
    my = hydrostatic * ny + theta * (my - hydrostatic * ny);
  }
  SetBoundaryFaceTerms(s, f, mx, my);
}

void ZeroFace(HdState& st, HdSolver& s, int f) {
  SetBoundaryFaceTerms(s, f, 0.0, 0.0);
  st.face_flux_len[f] = 0.0;
}

// Cyclic face: the Riemann problem between the inner element and the element
// behind the partner face, both seen over the mean of their still water
// depths; a wet element facing a dry partner meets a wall.
void CyclicFace(HdModule& hd, HdSolver& s, const Mesh& mesh, const BoundaryFaceRecord& rec,
                const BoundaryFaceCondition& fc, double theta) {
  HdState& st = hd.state;
  const int f = rec.face, c = rec.element;
  const int p = static_cast<int>(OldValue(fc, 1));
  const int cc = st.wetdry[c], cp = st.wetdry[p];
  if (cc != kWet && cp != kWet) {
    ZeroFace(st, s, f);
    return;
  }
  const bool second = hd.solution.scheme_of_space_discretization_horizontal == 2;
  if (!RiemannFaceCase(cc, cp, st.eta[c], st.d[c], st.eta[p], st.d[p], second)) {
    if (cc == kWet) {
      BoundaryFaceRecord wall = rec;
      wall.kind = kBoundaryLand;
      BoundaryFaceTerms(hd, s, mesh, wall);
      st.face_flux_len[f] = 0.0;
    } else {
      ZeroFace(st, s, f);
    }
    return;
  }
  const double g = kPhysical.g, h_min = hd.flood_dry.mass_depth;
  double nx, ny, len;
  FaceMetres(mesh, f, nx, ny, len);
  const double dm = 0.5 * (st.d[c] + st.d[p]);
  double dc, hc, dp, hp;
  FaceDepth(st.eta[c], dm, dc, hc);
  FaceDepth(st.eta[p], dm, dp, hp);
  const double kc = DepthCorrection(s, c);
  const RiemannSide L = MakeSide(st, c, dc, hc, kc, h_min);
  const RiemannSide R = MakeSide(st, p, dp, hp, DepthCorrection(s, p), h_min);
  const HdSolutionTechnique& sol = hd.solution;
  const RiemannFlux F =
      RiemannFaceFlux(L, R, nx, ny, h_min, sol.type_of_Riemann_solver, sol.type_of_entropy_fix, len, g);
  WriteFace(st, s, f, F, cc == kWet, st.eta[c] + kc, nx, ny, len, theta);
}

}  // namespace

double DischargeCelerity(double q, double R, double g) {
  const double gq = g * q;
  auto f = [&](double c) { return (2.0 * c - R) * c * c - gq; };
  const double c_min = std::max(R, 0.0) / 3.0;
  if (f(c_min) > 0.0) return c_min;  // no subcritical root: critical flow
  // Inflow: below the critical celerity (g q)^(1/3) the root is a
  // supercritical state, whose speed q / h grows without bound as the inner
  // water runs away from the boundary (R falls): the faster the inner
  // element flowed, the faster the inflow that pushed it. In a discharge onto
  // a steep dry valley that fed a boundary element from 3 to 53 m/s within a
  // quarter hour. Such an inflow enters at critical flow.
  if (gq > 0.0) {
    const double c_critical = std::cbrt(gq);
    if (f(c_critical) >= 0.0) return c_critical;
  }
  // Newton from the right of the largest root, where f is convex and
  // increasing, converges monotonically.
  double c = std::max(R, 0.0) / 2.0 + std::cbrt(0.5 * std::abs(gq));
  if (c <= 0.0) return 0.0;
  for (int it = 0; it < 60; ++it) {
    const double fc = f(c);
    const double slope = 6.0 * c * c - 2.0 * R * c;
    if (fc <= 0.0 || slope <= 0.0) break;
    const double step = fc / slope;
    c -= step;
    if (step <= 1e-14 * c) break;
  }
  return std::max(c, c_min);
}

void BoundaryFaceFluxHD(HdModule& hd, HdSolver& s, const Mesh& mesh, const BoundaryFaceRecord& rec,
                        double theta) {
  HdState& st = hd.state;
  const BoundaryFaceCondition& fc = hd.boundary.faces[hd.boundary.face_condition[rec.face]];
  if (fc.type == kBcCyclic) {
    CyclicFace(hd, s, mesh, rec, fc, theta);
    return;
  }
  const int f = rec.face, c = rec.element;
  const bool wet = st.wetdry[c] == kWet;
  if (!wet && fc.type != kBcDischarge) {
    ZeroFace(st, s, f);
    return;
  }
  const HdSolutionTechnique& sol = hd.solution;
  const double g = kPhysical.g, h_min = hd.flood_dry.mass_depth;
  double nx, ny, len;
  FaceMetres(mesh, f, nx, ny, len);
  const double df = st.face_d[f];
  const double k = DepthCorrection(s, c);

  // Inner state at the face, first order.
  double d = st.d[c], h = st.h[c];
  if (sol.face_average_d != 0) FaceDepth(st.eta[c], df, d, h);
  const RiemannSide in = MakeSide(st, c, d, h, k, h_min);
  const double un = in.u * nx + in.v * ny, ut = -in.u * ny + in.v * nx;
  const double qt_in = -in.P * ny + in.Q * nx;
  const double cel = std::sqrt(g * std::max(0.0, h));

  RiemannSide out = in;
  RiemannFlux F;
  bool riemann = true;
  switch (fc.type) {
    case kBcVelocity: {
      const double ub = OldValue(fc, 1), vb = OldValue(fc, 2);
      const double ubn = ub * nx + vb * ny;
      const double ubt = ubn > 0.0 ? ut : -ub * ny + vb * nx;
      SetVelocity(out, ubn, ubt, nx, ny);
      break;
    }
    case kBcFlux: {
      const double pb = OldValue(fc, 1), qb = OldValue(fc, 2);
      const double qbn = pb * nx + qb * ny;
      const double qbt = qbn > 0.0 ? qt_in : -pb * ny + qb * nx;
      SetFlux(out, qbn, qbt, nx, ny, h_min);
      break;
    }
    case kBcLevel: {
      const double hb = std::max(0.0, OldValue(fc, 1) + d);
      const double unb = un + 2.0 * (cel - std::sqrt(g * hb));
      F = DirectFlux(hb, unb, LevelTangential(unb, ut, fc.type_secondary == 2), d, k, nx, ny, len, g);
      riemann = false;
      break;
    }
    case kBcDischarge: {
      // The outer depth joins the discharge with the outgoing characteristic
      // of the inner element. Approach 2, and any approach whose inner
      // element has no velocity (not wet, or below h_min: the Riemann solver
      // would see a side at rest and pass about half the discharge), write
      // the flux of that state directly; approaches 1 and 3 otherwise pass it
      // to the Riemann solver, which then has a single wave running into the
      // domain and passes the outer flux. The central flux (solver 0) would
      // pass the mean of the inner and the outer flux, and the two-rarefaction
      // star state of solver 4 misses the outer state where the wave into
      // the domain is a bore: with those the flux is written directly too.
      const double q = OldValue(fc, 1);  // per unit width, into the domain
      const double cb = DischargeCelerity(q, un + 2.0 * cel, g);
      const double hb = cb * cb / g;
      const double unb = hb > 0.0 ? -q / hb : 0.0;
      const bool single_wave = sol.type_of_Riemann_solver >= 1 && sol.type_of_Riemann_solver <= 3;
      if (fc.approach == 2 || !single_wave || !wet || h < h_min) {
        const double utb = (unb > 0.0 || fc.type_secondary == 3) ? ut : 0.0;
        F = DirectFlux(hb, unb, utb, d, k, nx, ny, len, g);
        riemann = false;
      } else {
        const double qbn = -q;
        const double qbt = (qbn > 0.0 || fc.type_secondary == 3) ? qt_in : 0.0;
        out.h = hb;
        out.hp = hb + k;
        SetFlux(out, qbn, qbt, nx, ny, h_min);
      }
      break;
    }
    case kBcTransmissive:  // the incoming characteristic of the start of the run
    case kBcLevelWeak: {
      const double Rminus = OldValue(fc, 2);
      const double Rplus = un + 2.0 * cel;
      const double cb = std::max(0.0, 0.25 * (Rplus - Rminus));
      const double unb = 0.5 * (Rplus + Rminus);
      F = DirectFlux(cb * cb / g, unb, LevelTangential(unb, ut, fc.type == kBcLevelWeak), d, k, nx, ny, len, g);
      riemann = false;
      break;
    }
    case kBcVelocityWeak: {
      const double ud = OldValue(fc, 1), vd = OldValue(fc, 2);
      const double udn = ud * nx + vd * ny, udt = -ud * ny + vd * nx;
      const double q = -udn * std::max(0.0, df);
      const double cb = DischargeCelerity(q, un + 2.0 * cel, g);
      const double hb = cb * cb / g;
      const double unb = hb > 0.0 ? -q / hb : 0.0;
      F = DirectFlux(hb, unb, unb > 0.0 ? ut : udt, d, k, nx, ny, len, g);
      riemann = false;
      break;
    }
    case kBcFlather: {
      const double h_ext = std::max(0.0, d + OldValue(fc, 1));
      const double c_ext = std::sqrt(g * h_ext);
      const double corr = h > h_min && h > 0 ? c_ext * (h - h_ext) / h : 0.0;
      const double ub = OldValue(fc, 2) + nx * corr, vb = OldValue(fc, 3) + ny * corr;
      const double ubn = ub * nx + vb * ny;
      const double ubt = ubn > 0.0 ? ut : -ub * ny + vb * nx;
      SetVelocity(out, ubn, ubt, nx, ny);
      break;
    }
    default:
      break;
  }
  if (riemann) {
    F = RiemannFaceFlux(in, out, nx, ny, h_min, sol.type_of_Riemann_solver, sol.type_of_entropy_fix, len, g);
    if (fc.type == kBcDischarge && fc.approach == 3) {
      F.Fh = -OldValue(fc, 1);
      F.mass = F.Fh * len;
    }
  }
  WriteFace(st, s, f, F, wet, st.eta[c] + k, nx, ny, len, theta);
}

}  // namespace vhd
