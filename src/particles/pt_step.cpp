// The PT step: release from the sources, the per-particle integration
// (current, drift, dispersion, settling, decay, ageing, erosion) and the
// element walk; the statistics.

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "core/omp.hpp"
#include "log/log.hpp"
#include "mesh/femdata.hpp"
#include "mesh/gradient_detail.hpp"
#include "mesh/interpolation.hpp"
#include "particles/pt_inputs.hpp"
#include "particles/pt_module.hpp"
#include "particles/pt_random.hpp"

namespace vhd {

namespace {

constexpr int kMaxWalkElements = 100000;

// Draws of one particle in one step (the counter's last key).
constexpr std::uint64_t kDrawHorizontal = 0;  // and 1
constexpr std::uint64_t kDrawVertical = 2;    // and 3
constexpr std::uint64_t kDrawRelease = 0;     // release step 0: placement

// Linear interpolation weights of the element's nodes at a point: in a
// triangle its area coordinates; in a quadrilateral those of the triangle
// (1, 2, 3) or (1, 3, 4) that holds the point, their mean when both do, the
// nearer one when neither does (the rule of CalcPointValue2D, with the
// weights formed once for all fields at the point).
struct NodeWeights {
  int n = 0;
  int node[4] = {0, 0, 0, 0};
  double w[4] = {0, 0, 0, 0};
  // The weighted sum of one field of the nodes' records.
  template <class Field>
  double Of(const Array1<PtNodeFlow>& f, Field field) const {
    double r = 0.0;
    for (int j = 0; j < n; ++j) r += w[j] * field(f[node[j]]);
    return r;
  }
};

// Prefetches of what a particle in element e reads: its element's record,
// and (once that is in) its nodes' flow and its neighbours' records.
constexpr int kAhead = 8;

void PrefetchElementPT(const PtModule& pt, int e) {
  const char* k = reinterpret_cast<const char*>(&pt.cells[e]);
  __builtin_prefetch(k);
  __builtin_prefetch(k + 64);
}

void PrefetchNodesPT(const PtModule& pt, int e) {
  const PtCell& k = pt.cells[e];
  for (int j = 0; j < k.n; ++j) __builtin_prefetch(&pt.node_flow[k.node[j]]);
  // Most particles cross a face per walk.
  for (int j = 0; j < k.nf; ++j)
    if (k.next[j] > 0) PrefetchElementPT(pt, k.next[j]);
}

// The line of face j of an element (see PtCell).
struct FaceLine {
  double ax, ay, ex, ey;
  double Side(double px, double py) const { return ex * (py - ay) - ey * (px - ax); }
};

FaceLine LineOf(const PtCell& k, int j) {
  FaceLine g{k.x[k.a[j]], k.y[k.a[j]], k.x[k.b[j]] - k.x[k.a[j]], k.y[k.b[j]] - k.y[k.a[j]]};
  if (k.flip & (1u << j)) g.ex = -g.ex, g.ey = -g.ey;
  return g;
}

double Bed(const PtNodeFlow& f) { return f.bed; }
double Eta(const PtNodeFlow& f) { return f.eta; }

NodeWeights WeightsAt(const PtModule& pt, double x, double y, int e) {
  NodeWeights nw;
  const PtCell& k = pt.cells[e];
  nw.n = k.n;
  double px[4] = {}, py[4] = {};
  for (int j = 0; j < 4; ++j) {
    nw.node[j] = k.node[j];
    px[j] = k.x[j] - k.x[0];
    py[j] = k.y[j] - k.y[0];
  }
  const double qx = x - k.x[0], qy = y - k.y[0];
  // Area coordinates (xi, eta) of q in the triangle (0, b, c); worst: the
  // smallest of the three.
  auto tri = [&](int b, int c, double& xi, double& eta) {
    const double det = px[b] * py[c] - px[c] * py[b];
    if (det == 0.0) {
      xi = eta = 0.0;
      return -1e300;
    }
    xi = (qx * py[c] - px[c] * qy) / det;
    eta = (px[b] * qy - qx * py[b]) / det;
    return std::min({xi, eta, 1.0 - xi - eta});
  };
  double xi1 = 0, eta1 = 0;
  const double worst1 = tri(1, 2, xi1, eta1);
  if (nw.n == 3) {
    nw.w[0] = 1.0 - xi1 - eta1, nw.w[1] = xi1, nw.w[2] = eta1;
    return nw;
  }
  double xi2 = 0, eta2 = 0;
  const double worst2 = tri(2, 3, xi2, eta2);
  constexpr double kTol = -1e-10;
  const bool in1 = worst1 >= kTol, in2 = worst2 >= kTol;
  const double f1 = in1 && in2 ? 0.5 : in1 ? 1.0 : in2 ? 0.0 : worst1 >= worst2 ? 1.0 : 0.0;
  const double f2 = 1.0 - f1;
  nw.w[0] = f1 * (1.0 - xi1 - eta1) + f2 * (1.0 - xi2 - eta2);
  nw.w[1] = f1 * xi1;
  nw.w[2] = f1 * eta1 + f2 * xi2;
  nw.w[3] = f2 * eta2;
  return nw;
}

}  // namespace

int FindElementPT(const PtModule& pt, double x, double y) {
  const Mesh& m = *pt.mesh;
  int best = 0;
  for (const int e : SearchTreeLeaf(pt.tree, x, y))
    if ((best == 0 || RunOrder(m.elements, e) < RunOrder(m.elements, best)) && PointInElement2D(m, pt.tree, e, x, y))
      best = e;
  return best;
}

void SetupMeshTablesPT(PtModule& pt) {
  const Mesh& m = *pt.mesh;
  const ElementTable& el = m.elements;
  const FaceTable& fa = m.faces;
  const NodeTable& nd = m.nodes;
  pt.cells.assign(el.nelements);
  for (int e = 1; e <= el.nelements; ++e) {
    PtCell& k = pt.cells[e];
    k.n = static_cast<unsigned char>(std::min(ElementNodeCount(el, e), 4));
    for (int j = 0; j < k.n; ++j) {
      k.node[j] = ElementNode(el, e, j + 1);
      k.x[j] = nd.x[k.node[j]];
      k.y[j] = nd.y[k.node[j]];
    }
    auto corner = [&](int node) {
      for (int j = 0; j < k.n; ++j)
        if (k.node[j] == node) return j;
      FatalError("SetupPT: a face of element " + std::to_string(el.id[e]) + " has a node that is not a corner");
    };
    k.nf = static_cast<unsigned char>(std::min(ElementFaceCount(el, e), 4));
    for (int j = 0; j < k.nf; ++j) {
      const int f = ElementFace(el, e, j + 1);
      if (f == 0) continue;  // no face: a line of length 0 that nothing crosses
      k.a[j] = static_cast<unsigned char>(corner(FaceNode(fa, f, 1)));
      k.b[j] = static_cast<unsigned char>(corner(FaceNode(fa, f, 2)));
      if (LineOf(k, j).Side(el.xc[e], el.yc[e]) < 0.0) k.flip = static_cast<unsigned char>(k.flip | (1u << j));
      const int other = fa.element1[f] == e ? fa.element2[f] : fa.element1[f];
      k.next[j] = other > 0 ? other : fa.code[f] >= 2 ? -1 : 0;
      if (other > 0) {
        int q = 0;
        while (q < std::min(ElementFaceCount(el, other), 4) && ElementFace(el, other, q + 1) != f) ++q;
        if (q == std::min(ElementFaceCount(el, other), 4))
          FatalError("SetupPT: face " + std::to_string(j + 1) + " of element " + std::to_string(el.id[e]) +
                     " is not a face of the element across it");
        k.back = static_cast<unsigned char>(k.back | (q << (2 * j)));
      }
    }
  }
}

int WalkPT(const PtModule& pt, const Array1<int>& wetdry, bool avoid_dry, int& e, double x0, double y0, double& x1,
           double& y1) {
  const ElementTable& el = pt.mesh->elements;
  double px = x0, py = y0;
  const int e_start = e;
  int entry = -1;  // the face the walk came in through
  for (int visited = 0; visited < kMaxWalkElements; ++visited) {
    // The exit face: of the faces with the target outside, the one whose
    // line the path from (px, py) crosses first. The face of entry is not
    // one: the target was outside it in the element before, and the two
    // elements of a face see the negation of each other's measure.
    const PtCell& k = pt.cells[e];
    double t_exit = 2.0;
    int j_exit = -1;
    FaceLine g_exit{};
    for (int j = 0; j < k.nf; ++j) {
      if (j == entry) continue;
      const FaceLine g = LineOf(k, j);
      const double s1 = g.Side(x1, y1);
      // The target is on the inner side of this face (or as close outside
      // as 1e-12 of the face's length squared).
      if (s1 >= -1.0e-12 * (g.ex * g.ex + g.ey * g.ey)) continue;
      const double s0 = std::max(g.Side(px, py), 0.0);
      const double t = s0 / (s0 - s1);
      if (t < t_exit) {
        t_exit = t;
        j_exit = j;
        g_exit = g;
      }
    }
    if (j_exit < 0) return kWalkInside;
    const int next = k.next[j_exit];
    double xc = px + t_exit * (x1 - px), yc = py + t_exit * (y1 - py);
    if (next < 0) {
      x1 = xc;
      y1 = yc;
      return kWalkLost;
    }
    if (next == 0 || (avoid_dry && wetdry[next] == kDry)) {
      // The move ends on the face; a crossing point that rounding put
      // outside goes back towards the centre until it is inside.
      const double cx = el.xc[e], cy = el.yc[e];
      for (double frac = 1.0e-12; g_exit.Side(xc, yc) < 0.0 && frac < 1.0; frac *= 16.0) {
        xc += frac * (cx - xc);
        yc += frac * (cy - yc);
      }
      x1 = xc;
      y1 = yc;
      return kWalkClosed;
    }
    entry = (k.back >> (2 * j_exit)) & 3;
    e = next;
    px = xc;
    py = yc;
  }
  // The walk did not end: the search tree decides.
  const int found = FindElementPT(pt, x1, y1);
  if (found > 0 && !(avoid_dry && wetdry[found] == kDry)) {
    e = found;
    return kWalkSearched;
  }
  e = e_start;
  x1 = x0;
  y1 = y0;
  return kWalkNotFound;
}

double WindDriftAnglePT(const PtDriftProfile& drift, double w) {
  return drift.wind_drift_angle_parameter * std::exp(-3.0e-9 * w * w * w / (kPhysical.g * drift.kinematic_viscosity));
}

void WindDriftPT(const PtDriftProfile& drift, double wx, double wy, double s, double& ud, double& vd) {
  const double w = std::hypot(wx, wy);
  double factor = drift.wind_drift_factor * std::max(0.0, 1.0 - s / drift.depth_of_wind_influence);
  if (s <= 0.0) factor += drift.wind_weight;
  // Turned clockwise (to the right of the wind) by the deflection angle.
  const double theta = WindDriftAnglePT(drift, w) * kDegToRad;
  const double c = std::cos(theta), sn = std::sin(theta);
  ud = factor * (wx * c + wy * sn);
  vd = factor * (-wx * sn + wy * c);
}

namespace {

// Factor of the logarithmic current profile at height zb above the bed in
// water of depth h: u(zb) = U * factor, with U the depth-averaged current.
// z0 from the roughness Reynolds number of u* (a few fixed-point rounds: u*
// depends on z0 through the depth average of the profile).
double LogProfileFactor(const PtDriftProfile& d, double speed, double h, double zb) {
  const double ks = d.bed_roughness, nu = d.kinematic_viscosity;
  double z0 = ks / 30.0;
  for (int it = 0; it < 4; ++it) {
    const double ustar = std::max(speed * 0.4 / std::max(std::log(h / z0) - 1.0, 1.0), 1.0e-12);
    const double re = ustar * ks / nu;
    if (re < 5.0) z0 = nu / (9.0 * ustar);
    else if (re > 70.0) z0 = ks / 30.0;
    else z0 = ks / 30.0 * (1.0 - std::exp(-re / 27.0)) + nu / (9.0 * ustar);
    z0 = std::min(z0, 0.1 * h);
  }
  const double mean = std::log(h / z0) - 1.0;
  if (mean <= 0.0) return 1.0;
  return std::max(0.0, std::log(std::max(zb, z0) / z0)) / mean;
}

// Metres to mesh units at latitude y (radians on a "LONG/LAT" mesh).
void MetresToMesh(const PtModule& pt, double y, double& dx, double& dy) {
  if (!pt.geographic) return;
  dx /= kMeshEarthRadius * std::cos(y);
  dy /= kMeshEarthRadius;
}

// Position of a moving source at time t.
void SourcePosition(const PtSource& s, double t, double& x, double& y, double& z) {
  const std::size_t n = s.times.size();
  if (n == 1 || t <= s.times.front()) {
    x = s.xs.front(), y = s.ys.front(), z = s.zs.front();
    return;
  }
  if (t >= s.times.back()) {
    x = s.xs.back(), y = s.ys.back(), z = s.zs.back();
    return;
  }
  std::size_t i = 1;
  while (s.times[i] < t) ++i;
  const double w = (t - s.times[i - 1]) / (s.times[i] - s.times[i - 1]);
  x = s.xs[i - 1] + w * (s.xs[i] - s.xs[i - 1]);
  y = s.ys[i - 1] + w * (s.ys[i] - s.ys[i - 1]);
  z = s.zs[i - 1] + w * (s.zs[i] - s.zs[i - 1]);
}

// Places a new particle; false when the point is outside the mesh. Every
// process places every particle alike (its id and statistics); the owner of
// its element keeps it.
bool Release(PtModule& pt, const Array1<int>& wet, int source, int cls, double x, double y, double z, int vertical_type,
             double mass, int e_hint) {
  const int e = e_hint > 0 ? e_hint : FindElementPT(pt, x, y);
  if (e == 0) return false;
  Particle p;
  p.id = ++pt.released;
  p.state = kParticleSuspended;
  p.element = e;
  p.cls = cls;
  p.source = source;
  p.x = x;
  p.y = y;
  const NodeWeights nw = WeightsAt(pt, x, y, e);
  const double bed = nw.Of(pt.node_flow, Bed);
  const double surface = wet[e] == kDry ? bed : nw.Of(pt.node_flow, Eta);
  switch (vertical_type) {
    case 0: p.z = std::clamp(z, bed, std::max(bed, surface)); break;
    case 1: p.z = std::max(bed, surface); break;
    case 2: p.z = bed; break;
    default:
      p.z = bed + RandomUniformPT(pt.seed, static_cast<std::uint64_t>(p.id), 0, kDrawRelease + 2) *
                      std::max(0.0, surface - bed);
  }
  p.mass = mass;
  pt.stats.from_sources += 1;
  pt.stats.amount_sources[static_cast<std::size_t>(cls)] += mass;
  if (pt.par.active && pt.par.sub->owner[e] != pt.par.sub->process) return true;
  ReservePoolPT(pt, pt.nparticles + 1);
  pt.particles[++pt.nparticles] = p;
  return true;
}

void ReleaseSources(PtModule& pt, const Array1<int>& wet, int n) {
  const double t_start = (n - 1) * pt.dt;
  bool misplaced = false;
  for (std::size_t si = 0; si < pt.sources.size(); ++si) {
    const PtSource& s = pt.sources[si];
    const int source = static_cast<int>(si) + 1;
    if (!s.include) continue;
    if (s.type == kSourceFile) {
      // Sorted by step at setup: the particles of step n.
      auto fp = std::lower_bound(s.file_particles.begin(), s.file_particles.end(), n,
                                 [](const PtSource::FileParticle& p, int step) { return p.step < step; });
      for (; fp != s.file_particles.end() && fp->step == n; ++fp)
        if (pt.classes[static_cast<std::size_t>(fp->cls - 1)].include)
          misplaced |= !Release(pt, wet, source, fp->cls, fp->x, fp->y, fp->z, 0, fp->mass, 0);
      continue;
    }
    if (n < s.first_step || n > s.last_step) continue;
    for (std::size_t k = 1; k <= s.classes.size(); ++k) {
      const PtSourceClass& sc = s.classes[k - 1];
      if (!pt.classes[k - 1].include) continue;
      const int cls = static_cast<int>(k);
      for (int i = 0; i < sc.number_of_particles_per_timestep; ++i) {
        const std::uint64_t id = static_cast<std::uint64_t>(pt.released) + 1;
        double x = 0, y = 0, z = 0;
        int e = 0;
        if (s.type == kSourcePoint) {
          SourcePosition(s, t_start, x, y, z);
        } else if (!s.tri.empty()) {
          // A random point of the area: a triangle by its area, then uniform in it.
          const double r = RandomUniformPT(pt.seed, id, 0, kDrawRelease);
          const std::size_t tri =
              static_cast<std::size_t>(std::lower_bound(s.tri_cumulative.begin(), s.tri_cumulative.end(), r) -
                                       s.tri_cumulative.begin());
          const double* c = &s.tri[6 * std::min(tri, s.tri_cumulative.size() - 1)];
          double a = RandomUniformPT(pt.seed, id, 0, kDrawRelease + 1);
          double b = RandomUniformPT(pt.seed, id, 0, kDrawRelease + 3);
          if (a + b > 1.0) a = 1.0 - a, b = 1.0 - b;
          x = c[0] + a * (c[2] - c[0]) + b * (c[4] - c[0]);
          y = c[1] + a * (c[3] - c[1]) + b * (c[5] - c[1]);
        } else {
          const std::size_t j = static_cast<std::size_t>(i) % s.px.size();
          x = s.px[j];
          y = s.py[j];
          e = s.pelement[j];
        }
        misplaced |= !Release(pt, wet, source, cls, x, y, z, s.vertical_type, SourceValuePT(pt, sc, cls, id), e);
      }
    }
  }
  if (misplaced) Warning("Source, particle placed out of domain");
}

// The element fields the particles read: the flow module's own on one
// process, the replicated ones of the whole mesh on several (every node
// value is then formed from the same element values as on one process).
struct Flow {
  const Array1<double>& u;
  const Array1<double>& v;
  const Array1<double>& eta;
  const Array1<double>& d;
  const Array1<int>& wet;
};

Flow FlowOf(PtModule& pt, const HdState& hd) {
  if (!pt.par.active) return Flow{hd.u, hd.v, hd.eta, hd.d, hd.wetdry};
  ReplicateFlowPT(pt, hd);
  return Flow{pt.par.u, pt.par.v, pt.par.eta, pt.par.d, pt.par.wet};
}

// Node values of the current (into slot) and of the surface elevation:
// CALCNODEVALUES2WETPL2D's pseudo-Laplacian average over a node's wet
// elements (over all of them when none is wet), with its arithmetic to the
// bit, the weights of a node formed once for the three fields. (The delete
// value of that routine never occurs in a flow field.) The bed of a node
// moves by the mean bed change of its elements, as the flow's node bed
// does; it stays the mesh's to the bit while the bed does not move.
void NodeFlowPT(PtModule& pt, const Flow& f, int slot) {
  const Mesh& mesh = *pt.mesh;
  const NodeTable& nd = mesh.nodes;
  const double* xc = mesh.elements.xc.data();
  const double* yc = mesh.elements.yc.data();
  const int* list = nd.element_list.data();
  const int* wet = f.wet.data();
  const double* u = f.u.data();
  const double* v = f.v.data();
  const double* eta = f.eta.data();
  const double* d = f.d.data();
  const double* d0 = pt.d0.data();
  const double* bed0 = pt.bed0.data();
  const bool geo = IsGeographic(mesh.projection);
  PtNodeFlow* out = pt.node_flow.data();
  VHD_OMP_PARALLEL_FOR
  for (int i = 1; i <= nd.nnodes; ++i) {
    const int b = nd.element_start[i], e = nd.element_start[i + 1];
    const double xn = nd.x[i], yn = nd.y[i];
    double rise = 0.0;
    for (int q = b; q < e; ++q) rise += d0[list[q]] - d[list[q]];
    out[i].bed = e > b ? bed0[i] + rise / (e - b) : bed0[i];
    bool all = true;  // no wet element: every element takes part
    for (int q = b; q < e && all; ++q) all = wet[list[q]] != 1;
    double rx = 0, ry = 0, ixx = 0, iyy = 0, ixy = 0;
    int count = 0;
    for (int q = b; q < e; ++q) {
      const int c = list[q];
      if (!all && wet[c] != 1) continue;
      ++count;
      const double dx = detail::DeltaX(xn, xc[c], geo), dy = yc[c] - yn;
      rx += dx;
      ry += dy;
      ixx += dx * dx;
      iyy += dy * dy;
      ixy += dx * dy;
    }
    if (count == 0) {
      out[i].u[slot] = out[i].v[slot] = out[i].eta = 0.0;
      continue;
    }
    const double det = ixx * iyy - ixy * ixy;
    double sw = 0, su = 0, sv = 0, se = 0;
    if (std::abs(det) > 1e-10 * ixx * iyy) {
      const double lx = (ixy * ry - iyy * rx) / det, ly = (ixy * rx - ixx * ry) / det;
      for (int q = b; q < e; ++q) {
        const int c = list[q];
        if (!all && wet[c] != 1) continue;
        const double dx = detail::DeltaX(xn, xc[c], geo), dy = yc[c] - yn;
        const double w = std::clamp(1.0 + lx * dx + ly * dy, 0.0, 2.0);
        sw += w;
        su += w * u[c];
        sv += w * v[c];
        se += w * eta[c];
      }
    }
    if (!(std::abs(sw) > 1e-10)) {
      // Inverse-distance weights; a centre on the node decides alone.
      sw = su = sv = se = 0;
      for (int q = b; q < e; ++q) {
        const int c = list[q];
        if (!all && wet[c] != 1) continue;
        const double dx = detail::DeltaX(xn, xc[c], geo), dy = yc[c] - yn;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d == 0) {
          sw = 1;
          su = u[c], sv = v[c], se = eta[c];
          break;
        }
        sw += 1 / d;
        su += u[c] / d;
        sv += v[c] / d;
        se += eta[c] / d;
      }
    }
    out[i].u[slot] = su / sw;
    out[i].v[slot] = sv / sw;
    out[i].eta = se / sw;
  }
}

}  // namespace

void UpdateInitStepPT(PtModule& pt, const HdState& hd) {
  const Flow f = FlowOf(pt, hd);
  // The bed of the start: the particles' bed moves with the flow's from here.
  const int ne = pt.mesh->elements.nelements;
  pt.d0.assign(ne);
  for (int e = 1; e <= ne; ++e) pt.d0[e] = f.d[e];
  NodeFlowPT(pt, f, pt.start);
  pt.have_start_current = true;
}

void StepPT(PtModule& pt, const HdState& hd, int n) {
  StartTiming(pt.timing, kPtTimerTotal);
  StartTiming(pt.timing, kPtTimerStep);
  StartTiming(pt.timing, kPtTimerForcings);
  if (!pt.have_start_current) UpdateInitStepPT(pt, hd);
  const Flow flow = FlowOf(pt, hd);
  NodeFlowPT(pt, flow, 1 - pt.start);
  UpdateInputsPT(pt, (n - 0.5) * pt.dt);
  StopTiming(pt.timing, kPtTimerForcings);

  ReleaseSources(pt, flow.wet, n);

  StartTiming(pt.timing, kPtTimerTracks);
  const double dt = pt.dt;
  const PtDriftProfile& drift = pt.drift;
  const bool log_profile = drift.type == 1 || drift.type == 3;
  const bool has_drift = drift.type >= 1 && drift.type <= 5 && pt.wind;
  const int np = pt.nparticles;
  const std::uint64_t seed_key = SeedKeyPT(pt.seed);
  const Array1<PtNodeFlow>& nf = pt.node_flow;
  const int slot0 = pt.start, slot1 = 1 - pt.start;
  auto u_start = [slot0](const PtNodeFlow& f) { return f.u[slot0]; };
  auto v_start = [slot0](const PtNodeFlow& f) { return f.v[slot0]; };
  auto u_end = [slot1](const PtNodeFlow& f) { return f.u[slot1]; };
  auto v_end = [slot1](const PtNodeFlow& f) { return f.v[slot1]; };
  // active: the particles in the water or on the bed after the step (their
  // sum over the processes does not change with the handover).
  long long lost = 0, dead = 0, searched = 0, active = 0;
#pragma omp parallel for schedule(static) reduction(+ : lost, dead, searched, active)
  for (int i = 1; i <= np; ++i) {
    // The mesh tables of the particles a few places ahead are fetched while
    // this one is moved (the order of the work does not change).
    if (i + 2 * kAhead <= np) PrefetchElementPT(pt, pt.particles[i + 2 * kAhead].element);
    if (i + kAhead <= np) PrefetchNodesPT(pt, pt.particles[i + kAhead].element);
    Particle& p = pt.particles[i];
    if (p.state != kParticleSuspended && p.state != kParticleSedimented) continue;
    const PtClass& c = pt.classes[static_cast<std::size_t>(p.cls - 1)];
    const std::uint64_t key = ParticleKeyPT(seed_key, static_cast<std::uint64_t>(p.id));
    p.age += dt;
    if (p.age > c.maximum_particle_age) {
      p.state = kParticleDead;
      ++dead;
      continue;
    }
    int e = p.element;
    const double h = hd.h[e];
    const NodeWeights wa = WeightsAt(pt, p.x, p.y, e);
    const double bed = wa.Of(nf, Bed);
    const double surface = std::max(bed, wa.Of(nf, Eta));
    if (p.state == kParticleSedimented) {
      const double critical = pt.critical_shear_given ? pt.critical_shear[e] : c.critical_shear;
      if (c.erosion && hd.wetdry[e] == kWet && !hd.tau_x.empty() && std::hypot(hd.tau_x[e], hd.tau_y[e]) > critical) {
        p.state = kParticleSuspended;
      } else {
        p.z = bed;  // on the bed as it moves
        p.u = p.v = p.w = 0.0;
        if (c.decay_rate > 0.0) p.mass *= std::exp(-c.decay_rate * dt);
        ++active;
        continue;
      }
    }
    // Heun's method: velocity at the start position (start current), at the
    // predicted position (end current), their mean.
    const double zb = p.z - bed;
    double factor = 1.0;
    if (log_profile && h > 0.0) {
      const double speed = std::hypot(flow.u[e], flow.v[e]);
      factor = LogProfileFactor(drift, speed, h, zb);
    }
    const double ua = factor * wa.Of(nf, u_start), va = factor * wa.Of(nf, v_start);
    double dxa = ua * dt, dya = va * dt;
    MetresToMesh(pt, p.y, dxa, dya);
    double xp = p.x + dxa, yp = p.y + dya;
    int ep = e;
    const int wp = WalkPT(pt, flow.wet, c.flood_dry_type == 1, ep, p.x, p.y, xp, yp);
    // A predicted position that left the water takes the end current at the
    // start position.
    const NodeWeights wb =
        wp == kWalkInside || wp == kWalkSearched ? WeightsAt(pt, xp, yp, ep) : wa;
    const double ub = factor * wb.Of(nf, u_end), vb = factor * wb.Of(nf, v_end);
    double u = 0.5 * (ua + ub), v = 0.5 * (va + vb);
    if (has_drift) {
      double ud = 0, vd = 0;
      WindDriftPT(drift, WindXPT(pt, e), WindYPT(pt, e), surface - p.z, ud, vd);
      u += ud;
      v += vd;
    }
    double dx = u * dt, dy = v * dt;
    // Dispersion: a random walk step sqrt(2 D dt) r with r standard normal;
    // none where the water column has no height.
    const double column = surface - bed;
    if (c.horizontal_dispersion > 0.0 && column > 0.0) {
      double r1 = 0, r2 = 0;
      RandomNormalPairPT(key, static_cast<std::uint64_t>(n), kDrawHorizontal, r1, r2);
      const double step = std::sqrt(2.0 * c.horizontal_dispersion * dt);
      dx += r1 * step;
      dy += r2 * step;
    }
    double w = -c.settling_velocity;
    double z = p.z + w * dt;
    if (c.vertical_dispersion > 0.0 && column > 0.0) {
      double r3 = 0, r4 = 0;
      RandomNormalPairPT(key, static_cast<std::uint64_t>(n), kDrawVertical, r3, r4);
      z += r3 * std::sqrt(2.0 * c.vertical_dispersion * dt);
      // Reflected at the surface and, without settling, at the bed.
      if (z > surface) z = std::max(bed, 2.0 * surface - z);
      if (z < bed && c.settling_velocity <= 0.0) z = std::min(surface, 2.0 * bed - z);
    }
    MetresToMesh(pt, p.y, dx, dy);
    double x1 = p.x + dx, y1 = p.y + dy;
    const int status = WalkPT(pt, flow.wet, c.flood_dry_type == 1, e, p.x, p.y, x1, y1);
    p.move_status = status;
    p.u = u;
    p.v = v;
    p.w = (z - p.z) / dt;
    if (status == kWalkSearched) ++searched;
    if (status == kWalkLost) {
      p.x = x1;
      p.y = y1;
      p.state = kParticleLost;
      ++lost;
      continue;
    }
    p.x = x1;
    p.y = y1;
    p.element = e;
    const NodeWeights w1 = WeightsAt(pt, p.x, p.y, e);
    const double bed1 = w1.Of(nf, Bed);
    const double surface1 = std::max(bed1, w1.Of(nf, Eta));
    if (z <= bed1 && c.settling_velocity > 0.0) {
      z = bed1;
      p.state = kParticleSedimented;
    }
    p.z = std::clamp(z, bed1, surface1);
    if (c.decay_rate > 0.0) p.mass *= std::exp(-c.decay_rate * dt);
    ++active;
  }
  pt.stats.moved_other_domain += HandOverPT(pt);
  SettlePoolPT(pt);
  pt.start = 1 - pt.start;  // the end current is the next step's start current
  pt.t_state = n * dt;
  pt.stats.lost_boundary += lost;
  pt.stats.dead += dead;
  pt.stats.walk_searched += searched;
  if (searched > 0)
    Warning("Did not find an element for the particle. Global search      applied.");
  pt.stats.max_active =
      std::max(pt.stats.max_active, pt.par.active ? SumOverProcesses(active, *pt.par.sub) : active);
  StopTiming(pt.timing, kPtTimerTracks);
  StopTiming(pt.timing, kPtTimerStep);
  StopTiming(pt.timing, kPtTimerTotal);
}

long long ActiveParticlesPT(const PtModule& pt) {
  long long active = 0;
  for (int i = 1; i <= pt.nparticles; ++i) {
    const int s = pt.particles[i].state;
    if (s == kParticleSuspended || s == kParticleSedimented) ++active;
  }
  return active;
}

void ReservePoolPT(PtModule& pt, int n) {
  if (n <= pt.capacity) return;
  const long long grown = std::max<long long>({n, 2LL * pt.capacity, 64});
  const int capacity = static_cast<int>(std::min<long long>(grown, 2000000000LL));
  try {
    pt.particles.raw().resize(static_cast<std::size_t>(capacity) + 1);
  } catch (const std::bad_alloc&) {
    FatalError("StepPT: Out of memory (a pool of " + std::to_string(capacity) + " particles)");
  }
  pt.capacity = capacity;
}

void SettlePoolPT(PtModule& pt) {
  // Compaction in slot order keeps the ids increasing.
  int kept = 0;
  for (int i = 1; i <= pt.nparticles; ++i) {
    const Particle& p = pt.particles[i];
    const std::size_t k = static_cast<std::size_t>(p.cls);
    if (p.state == kParticleLost) pt.stats.amount_lost[k] += p.mass;
    if (p.state == kParticleDead) pt.stats.amount_aged[k] += p.mass;
    if (p.state != kParticleSuspended && p.state != kParticleSedimented) continue;
    if (++kept != i) pt.particles[kept] = p;
  }
  pt.nparticles = kept;
  // The received particles, merged from the back.
  std::vector<Particle>& in = pt.par.incoming;
  if (in.empty()) return;
  std::sort(in.begin(), in.end(), [](const Particle& a, const Particle& b) { return a.id < b.id; });
  const int nin = static_cast<int>(in.size());
  ReservePoolPT(pt, kept + nin);
  int i = kept, j = nin - 1;
  for (int to = kept + nin; j >= 0; --to)
    pt.particles[to] = i >= 1 && pt.particles[i].id > in[static_cast<std::size_t>(j)].id
                           ? pt.particles[i--]
                           : in[static_cast<std::size_t>(j--)];
  pt.nparticles = kept + nin;
  in.clear();
}

void PrintStatisticsPT(PtModule& pt) {
  // Every process counts what it holds; process 0 reports the totals.
  PtStatistics stats = pt.stats;
  const std::size_t nc = pt.classes.size() + 1;
  long long suspended = 0, sedimented = 0;
  std::vector<ExactSum> held(nc);
  for (int i = 1; i <= pt.nparticles; ++i) {
    const Particle& p = pt.particles[i];
    if (p.state == kParticleSuspended) ++suspended;
    if (p.state == kParticleSedimented) ++sedimented;
    if (p.state == kParticleSuspended || p.state == kParticleSedimented)
      held[static_cast<std::size_t>(p.cls)] += p.mass;
  }
  long long allocated = pt.capacity;
  if (pt.par.active) {
    const Subdomain& sub = *pt.par.sub;
    RunControl run;
    run.nprocesses = sub.nprocesses;
    run.process_id = sub.process;
    stats.lost_boundary = SumOverProcesses(stats.lost_boundary, sub);
    stats.dead = SumOverProcesses(stats.dead, sub);
    stats.moved_other_domain = SumOverProcesses(stats.moved_other_domain, sub);
    stats.walk_searched = SumOverProcesses(stats.walk_searched, sub);
    suspended = SumOverProcesses(suspended, sub);
    sedimented = SumOverProcesses(sedimented, sub);
    allocated = MaxOverProcesses(pt.capacity, sub);
    SumOverProcesses(stats.amount_moved.data(), static_cast<int>(stats.amount_moved.size()), sub);
    for (std::size_t k = 1; k < nc; ++k) {
      held[k].SumOverProcesses(run);
      stats.amount_lost[k].SumOverProcesses(run);
      stats.amount_aged[k].SumOverProcesses(run);
    }
    if (!sub.Root()) return;
  }
  std::vector<double> in_domain(nc, 0.0), lost(nc, 0.0), aged(nc, 0.0), decayed(nc, 0.0);
  // What decay removed: released minus what is left anywhere.
  for (std::size_t k = 1; k < nc; ++k) {
    in_domain[k] = held[k].Value();
    lost[k] = stats.amount_lost[k].Value();
    aged[k] = stats.amount_aged[k].Value();
    decayed[k] = stats.amount_sources[k] - in_domain[k] - lost[k] - aged[k];
  }
  WriteLogLine("");
  WriteBanner("Particle Tracking Statistics");
  WriteValueLine("Number of particles from sources          : %", stats.from_sources);
  WriteValueLine("Number of dynamic spawned particles       : %", 0LL);
  WriteValueLine("Maximum number of active particles        : %", stats.max_active);
  WriteValueLine("Number of suspended particles             : %", suspended);
  WriteValueLine("Number of sedimented particles            : %", sedimented);
  WriteValueLine("Number of particles lost at boundary      : %", stats.lost_boundary);
  WriteValueLine("Number of dead particles                  : %", stats.dead);
  WriteValueLine("Number of particles moved to other domain : %", stats.moved_other_domain);
  // The largest pool of a process (slots allocated).
  WriteValueLine("Maximum number of allocated particles     : %", allocated);
  for (std::size_t k = 1; k < nc; ++k) {
    WriteLogLine(SubstituteValue("Class %", static_cast<int>(k)));
    WriteValueLine("Total amount from sources                 : %", stats.amount_sources[k]);
    // Summed over the processes, what one hands over another receives.
    WriteValueLine("Total amount from other domains           : %", stats.amount_moved[k]);
    WriteValueLine("Total amount in domain                    : %", in_domain[k]);
    WriteValueLine("Total amount lost at boundary             : %", lost[k]);
    WriteValueLine("Total amount lost due to ageing           : %", aged[k]);
    WriteValueLine("Total amount lost due to process          : %", decayed[k]);
    WriteValueLine("Total amount moved to other domain        : %", stats.amount_moved[k]);
  }
}

}  // namespace vhd
