#pragma once
// The usual forcings of a sub-step (wind, air pressure from the gradients of
// the map's file steps, Coriolis; no tide, radiation stress, density or ice)
// per element, shared by the forcing pass and the element update of a
// one-stage step, which forms them in place (see UpdateForcingHD).

#include <cmath>
#include <type_traits>

#include "hydro/forcing.hpp"
#include "mesh/femdata.hpp"

namespace vhd {

// Whether a map value is given (not the file's delete value, a number).
inline bool MapValueGiven(double x, double del) { return x != del && std::isfinite(x); }

// Crank-Nicolson rotation by a = f dt, over dt: c - 1 = -a^2/2 / (1 + a^2/4),
// s = a / (1 + a^2/4).
inline void CoriolisRotation(double fe, double dt, double inv_dt, double& cm1, double& sn) {
  const double a = fe * dt;
  const double q = inv_dt / (1.0 + 0.25 * a * a);
  cm1 = -0.5 * a * a * q, sn = a * q;
}

// A map value between file steps a and b (weight w of b) as the data input
// forms it: the delete value del where a step that counts has it, else the
// linear interpolation with the soft start (factor f from the reference r)
// when soft.
inline double StepValue(double a, double b, double w, double del, bool soft, double f, double r) {
  const bool gone = (IsDeleteValue(a, del) & (w < 1.0)) | (IsDeleteValue(b, del) & (w > 0.0));
  const double v = w == 0.0 ? a : w == 1.0 ? b : a * (1.0 - w) + b * w;
  const double s = soft ? r + f * (v - r) : v;
  return gone ? del : s;
}

// Wind stress (wsx, wsy) and air-pressure gradient (pgx, pgy) of element e.
template <int kMap, bool kTurn>
inline void UsualWindAt(const UsualTerms& in, int e, double& wsx, double& wsy, double& pgx, double& pgy) {
  const double ca = kTurn ? in.nc[e] : 1.0, sa = kTurn ? in.ns[e] : 0.0;
  pgx = 0.0, pgy = 0.0;
  if constexpr (kMap > 0) {
    const double ws = in.ws, del = in.del;
    double me, ve;
    if constexpr (kMap == 1) {
      me = in.mu[e], ve = in.mv[e];
    } else if constexpr (kMap == 2) {
      me = in.mu0, ve = in.mv0;
    } else {
      me = StepValue(in.mua[e], in.mub[e], in.mw, del, in.su, in.mf, in.ru);
      ve = StepValue(in.mva[e], in.mvb[e], in.mw, del, in.sv, in.mf, in.rv);
    }
    const bool calm = !(MapValueGiven(me, del) && MapValueGiven(ve, del));
    const double u = calm ? 0.0 : ws * (me * ca + ve * sa);
    const double v = calm ? 0.0 : ws * (ve * ca - me * sa);
    const double speed = std::sqrt(u * u + v * v);
    const double c = WindFrictionHD(in.law, speed) * in.inv_air * speed;
    wsx = c * u, wsy = c * v;
    pgx = in.la * in.gax[e] + in.lb * in.gbx[e];
    pgy = in.la * in.gay[e] + in.lb * in.gby[e];
  } else {
    const double wc = in.wc, wu = in.wu, wv = in.wv;
    wsx = wc * (wu * ca + wv * sa), wsy = wc * (wv * ca - wu * sa);
  }
}

// Momentum terms (sx, sy) of element e for a wet element with depth he and
// fluxes Pe, Qe at the start of the sub-step, from its wind stress and
// pressure gradient; the terms and their order of summation are those of
// the general loop of UpdateForcingHD.
template <int kMap, int kCoriolis>
inline void UsualSourceAt(const UsualTerms& in, int e, double he, double Pe, double Qe, double wsx, double wsy,
                          double pgx, double pgy, double& sx, double& sy) {
  const double scale = he < in.hc2 ? he * he * in.thin : 1.0;
  sx = scale * wsx, sy = scale * wsy;
  if constexpr (kMap > 0) {
    sx -= he * pgx * in.inv_rho;
    sy -= he * pgy * in.inv_rho;
  }
  if constexpr (kCoriolis > 0) {
    double cm1 = in.cm1, sn = in.sn;
    if constexpr (kCoriolis == 2) CoriolisRotation(in.f[e], in.dt, in.inv_dt, cm1, sn);
    sx += cm1 * Pe + sn * Qe;
    sy += cm1 * Qe - sn * Pe;
  }
}

// Calls fn(std::integral_constant<int, map>, std::bool_constant<turn>,
// std::integral_constant<int, coriolis>) for the kind k.
template <class Fn>
inline void WithUsualKind(const UsualKind& k, Fn&& fn) {
  auto coriolis = [&](auto map, auto turn) {
    if (k.coriolis == 0) fn(map, turn, std::integral_constant<int, 0>{});
    if (k.coriolis == 1) fn(map, turn, std::integral_constant<int, 1>{});
    if (k.coriolis == 2) fn(map, turn, std::integral_constant<int, 2>{});
  };
  auto turn = [&](auto map) {
    if (k.turn) coriolis(map, std::true_type{});
    if (!k.turn) coriolis(map, std::false_type{});
  };
  if (k.map == 0) turn(std::integral_constant<int, 0>{});
  if (k.map == 1) turn(std::integral_constant<int, 1>{});
  if (k.map == 2) turn(std::integral_constant<int, 2>{});
  if (k.map == 3) turn(std::integral_constant<int, 3>{});
}

}  // namespace vhd
