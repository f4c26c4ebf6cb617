#include "hydro/reconstruction.hpp"

#include <algorithm>
#include <cmath>

#include "core/omp.hpp"
#include "mesh/gradient.hpp"
#include "mesh/gradient_detail.hpp"
#include "mesh/gradient_limiter.hpp"

namespace vhd {

namespace {

// Gradient of one field limited by ENO or the weighted limiter, with the
// wet/dry codes as activity flags: the limiters read the neighbours'
// unlimited gradients from the work arrays.
void LimitedGradient(const HdModule& hd, HdSolver& s, const Mesh& mesh, const Array1<double>& phi,
                     Array1<double>& gx, Array1<double>& gy) {
  CALCGRADIENTELEMENT2D(s.gradient, phi, s.gradient_x, s.gradient_y);
  if (hd.subdomain) ExchangeHalo(*hd.subdomain, {&s.gradient_x, &s.gradient_y});
  CALCLIMITEDGRADIENT2D(hd.solution.gradient_limiter, mesh, phi, hd.state.wetdry, Array1<int>(), s.gradient_x,
                        s.gradient_y, gx, gy, s.limiter_epsilon);
}

// Without a gradient limiter, the gradient of element e moves the value at
// face f by sum_k w_k . (x_f - x_e) (phi_k - phi_e): at most gain(e) times
// the largest difference to a stencil neighbour, gain(e) the largest over
// e's faces of sum_k |w_k . (x_f - x_e)|. On a regular mesh the gain is at
// most 1; on jittered meshes a few elements beside walls, whose stencils
// reach out to one side, exceed 2 (3.0 at most in the case below), and
// clipping each face value to the range of its two centre values does not
// keep them stable. A wave tank of jittered triangles (second order, every
// solver) drained two wall elements of 0.1 m of water to 6 mm at 30 m/s
// within a second of the wave's arrival; with the gain bounded at 1.0 to 2.0
// it ran at 0.30 m/s (bounded at 2.5 it still failed), as with a gradient
// limiter (0.29 to 0.32) and at first order (0.29). The weights of an
// element whose gain exceeds kMaxGain are scaled down to it: elements of
// regular meshes, and all but about 1 % of jittered ones, keep their bits.
// (Bounded at 1.5, the wall elements of a narrow channel lost enough of their
// gradients to put the second-order Ritter front a further element behind.)
constexpr double kMaxGain = 2.0;

void BoundReconstructionGain(const Mesh& mesh, GradientStencil& g) {
  const ElementTable& E = mesh.elements;
  const FaceTable& F = mesh.faces;
  const bool geographic = IsGeographic(mesh.projection);
  for (int e = 1; e <= g.nowned; ++e) {
    double gain = 0.0;
    for (int j = E.face_start[e]; j < E.face_start[e + 1]; ++j) {
      const int f = E.face_list[j];
      if (f <= 0) continue;
      const double ax = detail::DeltaX(E.xc[e], F.xf[f], geographic), ay = F.yf[f] - E.yc[e];
      double sum = 0.0;
      for (int k = g.start[e]; k < g.start[e + 1]; ++k)
        if (g.index[k] != e) sum += std::abs(g.wx[k] * ax + g.wy[k] * ay);
      gain = std::max(gain, sum);
    }
    if (gain <= kMaxGain) continue;
    const double scale = kMaxGain / gain;
    for (int k = g.start[e]; k < g.start[e + 1]; ++k) g.wx[k] *= scale, g.wy[k] *= scale;
  }
}

}  // namespace

void SetupReconstructionHD(const HdModule& hd, const Mesh& mesh, HdSolver& s) {
  const HdSolutionTechnique& sol = hd.solution;
  // A gradient stencil reaches two rings of neighbours (the second ring
  // where the first is short, at boundaries and for the wider stencils).
  if (hd.subdomain && hd.subdomain->Active() && hd.subdomain->halo_layers < 2)
    FatalError("SetupReconstructionHD: type_of_halo_layer 1 is too thin for the gradients of the "
               "second-order scheme and of the eddy viscosity; use type_of_halo_layer 2");
  // The permanent layout: every element active, every face open.
  SetupGradient(mesh, sol.gradient_calculation, Array1<int>(), Array1<int>(), 2, sol.boundary_correction, 0,
                s.gradient);
  const bool second = sol.scheme_of_space_discretization_horizontal == 2;
  if (second && sol.gradient_limiter == kLimiterNone) BoundReconstructionGain(mesh, s.gradient);
  if (second && sol.gradient_limiter == kLimiterBarthJespersen) SetupLimiterGeometry2D(mesh, s.limiter_geometry);
  if (second && (sol.gradient_limiter == kLimiterENO || sol.gradient_limiter == kLimiterWeighted)) {
    s.gradient_x.assign(LocalElements(mesh.elements), 0.0);
    s.gradient_y.assign(LocalElements(mesh.elements), 0.0);
  }
}

void UpdateReconstructionHD(HdModule& hd, HdSolver& s, const Mesh& mesh) {
  const HdState& st = hd.state;
  const int limiter = hd.solution.gradient_limiter;
  // With a depth correction k the surface that drives the flow is eta + k;
  // reconstructing its gradient keeps a lake at rest (eta + k uniform) at
  // rest where k varies.
  const Array1<double>* surface = &st.eta;
  if (!s.depth_correction.empty()) {
    const int n = st.nelements;
    const double *eta = st.eta.data(), *k = s.depth_correction.data();
    double* x = s.surface_k.data();
    VHD_OMP_PARALLEL_FOR
    for (int e = 1; e <= n; ++e) x[e] = eta[e] + k[e];
    surface = &s.surface_k;
  }
  if (limiter == kLimiterNone || limiter == kLimiterBarthJespersen) {
    // The three fields in one pass over the stencil and the limiter table.
    const GradientField fields[3] = {
        {surface, &s.eta_x, &s.eta_y}, {&st.P, &s.P_x, &s.P_y}, {&st.Q, &s.Q_x, &s.Q_y}};
    CALCGRADIENTALLELEMENT2D(s.gradient, fields);
    if (limiter == kLimiterBarthJespersen)
      CALCLIMITEDGRADIENTALLBJ2D(s.limiter_geometry, st.wetdry, fields, s.limiter_epsilon);
  } else {
    LimitedGradient(hd, s, mesh, *surface, s.eta_x, s.eta_y);
    LimitedGradient(hd, s, mesh, st.P, s.P_x, s.P_y);
    LimitedGradient(hd, s, mesh, st.Q, s.Q_x, s.Q_y);
  }
  // An element with an open boundary face carries its centre P and Q to
  // every face (first order in the velocity; its surface stays
  // reconstructed, which holds thin water on a slope). Its least-squares
  // gradient is formed from its interior neighbours alone: a velocity it
  // gains from the boundary above theirs then rises towards the boundary,
  // and the reconstruction put the neighbours' own P and Q on its interior
  // faces, where the solver saw no jump and damped nothing, while the
  // boundary face (first order) kept feeding it. A tide through a level
  // boundary grew that way from 0.1 to 190 m/s in an element beside the
  // corner of the mouth within 1.5 hours, with the Roe and HLLC solvers on
  // every mesh kind. The face neighbours of such elements take the same
  // rule: where the bank beside a mouth corner floods, the velocity of the
  // second row grew the same way (an estuary of right triangles, graded
  // 4:1, reached 194 m/s; 0.95 m/s with the neighbours included). Flat
  // slivers take it too: their stencil lies almost along one line
  // (FlatSliver in sw_fluxes.cpp).
  for (const int e : s.first_order_velocity) {
    s.P_x[e] = s.P_y[e] = 0.0;
    s.Q_x[e] = s.Q_y[e] = 0.0;
  }
  // Gradients are formed for the owned elements; the faces to the halo read
  // the owners' ones.
  if (hd.subdomain) ExchangeHalo(*hd.subdomain, {&s.eta_x, &s.eta_y, &s.P_x, &s.P_y, &s.Q_x, &s.Q_y});
}

void UpdateReconstructionListHD(HdModule& hd, HdSolver& s, const Mesh& mesh, const int* list, int n,
                                const int* more, int nmore) {
  if (hd.solution.gradient_limiter != kLimiterNone || !s.depth_correction.empty()) {
    UpdateReconstructionHD(hd, s, mesh);
    return;
  }
  const HdState& st = hd.state;
  const GradientStencil& g = s.gradient;
  const int* start = g.start.data();
  const int* index = g.index.data();
  const double* wx = g.wx.data();
  const double* wy = g.wy.data();
  const double *eta = st.eta.data(), *P = st.P.data(), *Q = st.Q.data();
  double *eta_x = s.eta_x.data(), *eta_y = s.eta_y.data();
  double *P_x = s.P_x.data(), *P_y = s.P_y.data(), *Q_x = s.Q_x.data(), *Q_y = s.Q_y.data();
  // The stencil's sums in its order, as the whole-mesh pass forms them.
  VHD_OMP_PARALLEL_FOR
  for (int i = 1; i <= n + nmore; ++i) {
    const int e = i <= n ? list[i] : more[i - n];
    double ax0 = 0.0, ay0 = 0.0, ax1 = 0.0, ay1 = 0.0, ax2 = 0.0, ay2 = 0.0;
    for (int k = start[e]; k < start[e + 1]; ++k) {
      const int j = index[k];
      const double cx = wx[k], cy = wy[k];
      ax0 += cx * eta[j], ay0 += cy * eta[j];
      ax1 += cx * P[j], ay1 += cy * P[j];
      ax2 += cx * Q[j], ay2 += cy * Q[j];
    }
    eta_x[e] = ax0, eta_y[e] = ay0;
    P_x[e] = ax1, P_y[e] = ay1;
    Q_x[e] = ax2, Q_y[e] = ay2;
  }
  for (const int e : s.first_order_velocity) {
    s.P_x[e] = s.P_y[e] = 0.0;
    s.Q_x[e] = s.Q_y[e] = 0.0;
  }
  if (hd.subdomain) ExchangeHalo(*hd.subdomain, {&s.eta_x, &s.eta_y, &s.P_x, &s.P_y, &s.Q_x, &s.Q_y});
}

namespace {

// Per radian of longitude and latitude -> per metre east and north.
inline void GradientsPerMetre(const Mesh& mesh, HdState& st, int e) {
  const double east = 1.0 / (kMeshEarthRadius * mesh.elements.cos_lat[e]), north = 1.0 / kMeshEarthRadius;
  st.ux[e] *= east;
  st.vx[e] *= east;
  st.uy[e] *= north;
  st.vy[e] *= north;
}

}  // namespace

void UpdateGradientsHD(HdModule& hd, HdSolver& s, const Mesh& mesh) {
  HdState& st = hd.state;
  CALCGRADIENTVELOCITYELEMENT2D(s.gradient, st.u, st.v, st.ux, st.uy, st.vx, st.vy);
  if (!IsGeographic(mesh.projection)) return;
  const int ne = st.nelements_owned;
  for (int e = 1; e <= ne; ++e) GradientsPerMetre(mesh, st, e);
}

void UpdateGradientsListHD(HdModule& hd, HdSolver& s, const Mesh& mesh, const int* list, int n, const int* more,
                           int nmore) {
  HdState& st = hd.state;
  const GradientStencil& g = s.gradient;
  const int* start = g.start.data();
  const int* index = g.index.data();
  const double* wx = g.wx.data();
  const double* wy = g.wy.data();
  const int* code = st.wetdry.data();
  const double *h = st.h.data(), *P = st.P.data(), *Q = st.Q.data();
  const bool geographic = IsGeographic(mesh.projection);
  VHD_OMP_PARALLEL_FOR
  for (int i = 1; i <= n + nmore; ++i) {
    const int e = i <= n ? list[i] : more[i - n];
    double ax0 = 0.0, ay0 = 0.0, ax1 = 0.0, ay1 = 0.0;
    for (int k = start[e]; k < start[e + 1]; ++k) {
      const int j = index[k];
      const double u = VelocityFromFluxHD(code[j], h[j], P[j]), v = VelocityFromFluxHD(code[j], h[j], Q[j]);
      ax0 += wx[k] * u, ay0 += wy[k] * u;
      ax1 += wx[k] * v, ay1 += wy[k] * v;
    }
    st.ux[e] = ax0, st.uy[e] = ay0;
    st.vx[e] = ax1, st.vy[e] = ay1;
    if (geographic) GradientsPerMetre(mesh, st, e);
  }
}

}  // namespace vhd
