// The PT step: release from the sources, the per-particle integration
// (current, drift, dispersion, settling, decay, ageing, erosion) and the
// element walk; the statistics.

#include <algorithm>
#include <cmath>
#include <limits>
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
  return FindFirstElement2D(x, y, *pt.mesh, pt.tree, pt.par.active ? pt.par.sub->nowned : 0);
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

int WalkOnPT(const PtModule& pt, const Array1<int>& wetdry, bool avoid_dry, int exact, PtWalk& w, double& x1,
             double& y1) {
  const ElementTable& el = pt.mesh->elements;
  int e = w.e;
  double px = w.px, py = w.py;
  int entry = w.entry;  // the face the walk came in through
  for (int visited = w.visited; visited < pt.max_walk_elements; ++visited) {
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
    w.e = e;
    w.visited = visited;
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
    if (e > exact) {
      // Beyond what this process evaluates: the walk goes on elsewhere.
      w = PtWalk{e, entry, visited + 1, px, py};
      return kWalkOn;
    }
  }
  w.e = e;
  w.visited = pt.max_walk_elements;
  return kWalkSearch;
}

int WalkPT(const PtModule& pt, const Array1<int>& wetdry, bool avoid_dry, int& e, double x0, double y0, double& x1,
           double& y1) {
  PtWalk w;
  w.e = e;
  w.px = x0;
  w.py = y0;
  const int walked = WalkOnPT(pt, wetdry, avoid_dry, pt.mesh->elements.nelements, w, x1, y1);
  if (walked != kWalkSearch) {
    e = w.e;
    return walked;
  }
  // The walk did not end: the search tree decides.
  const int found = FindElementPT(pt, x1, y1);
  if (found > 0 && !(avoid_dry && wetdry[found] == kDry)) {
    e = found;
    return kWalkSearched;
  }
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

constexpr int kNoPlace = std::numeric_limits<int>::max();

// A random point of an area source for the particle with id: a triangle by
// its area, then uniform in it.
void AreaPoint(const PtModule& pt, const PtSource& s, std::uint64_t id, double& x, double& y) {
  const double r = RandomUniformPT(pt.seed, id, 0, kDrawRelease);
  const std::size_t tri = static_cast<std::size_t>(
      std::lower_bound(s.tri_cumulative.begin(), s.tri_cumulative.end(), r) - s.tri_cumulative.begin());
  const double* c = &s.tri[6 * std::min(tri, s.tri_cumulative.size() - 1)];
  double a = RandomUniformPT(pt.seed, id, 0, kDrawRelease + 1);
  double b = RandomUniformPT(pt.seed, id, 0, kDrawRelease + 3);
  if (a + b > 1.0) a = 1.0 - a, b = 1.0 - b;
  x = c[0] + a * (c[2] - c[0]) + b * (c[4] - c[0]);
  y = c[1] + a * (c[3] - c[1]) + b * (c[5] - c[1]);
}

// One release of a step.
struct PtRelease {
  int source = 0, cls = 0;
  int group = 0;         // its source and class
  bool random = false;   // a random point of an area, drawn with the particle's id
  bool located = false;  // since setup (else: located in the step)
  bool inside = false;
  int element = 0;       // where this process owns it, else 0
  double x = 0, y = 0, z = 0;
  double mass = 0;       // a file source's amount
  int vertical_type = 0;
};

// Where the enumeration of a step's releases stands: the source, its class
// and the particle of the class (a file source: its record).
struct ReleaseCursor {
  std::size_t source = 0, cls = 0;
  std::size_t record = 0;
  int i = 0;
  bool started = false;  // the source's first record of the step is found
};

// The next release of step n in the run's release order (source by source,
// class by class, particle by particle; a file source's records of step n
// in file order) into r, with its point where that is known without a draw
// or a search; false after the last.
bool NextRelease(const PtModule& pt, int n, ReleaseCursor& c, PtRelease& r) {
  for (; c.source < pt.sources.size(); ++c.source, c.cls = 0, c.i = 0, c.started = false) {
    const PtSource& s = pt.sources[c.source];
    if (!s.include) continue;
    r = PtRelease{};
    r.source = static_cast<int>(c.source) + 1;
    if (s.type == kSourceFile) {
      // Sorted by step at setup: the records of step n.
      if (!c.started) {
        c.record = static_cast<std::size_t>(
            std::lower_bound(s.file_particles.begin(), s.file_particles.end(), n,
                             [](const PtSource::FileParticle& p, int step) { return p.step < step; }) -
            s.file_particles.begin());
        c.started = true;
      }
      for (; c.record < s.file_particles.size() && s.file_particles[c.record].step == n; ++c.record) {
        const PtSource::FileParticle& fp = s.file_particles[c.record];
        if (!pt.classes[static_cast<std::size_t>(fp.cls - 1)].include) continue;
        r.cls = fp.cls;
        r.group = -r.source;
        r.located = true;
        r.inside = fp.place > 0;
        r.element = fp.element;
        r.x = fp.x, r.y = fp.y, r.z = fp.z;
        r.mass = fp.mass;
        ++c.record;
        return true;
      }
      continue;
    }
    if (n < s.first_step || n > s.last_step) continue;
    for (; c.cls < s.classes.size(); ++c.cls, c.i = 0) {
      if (!pt.classes[c.cls].include || c.i >= s.classes[c.cls].number_of_particles_per_timestep) continue;
      r.cls = static_cast<int>(c.cls) + 1;
      r.group = r.source * 65536 + r.cls;
      r.vertical_type = s.vertical_type;
      if (s.type == kSourcePoint) {
        double x = 0, y = 0, z = 0;
        SourcePosition(s, (n - 1) * pt.dt, x, y, z);
        r.x = x, r.y = y, r.z = z;
        // A fixed point was located at setup; a moving one is each step.
        r.located = r.inside = s.format == 0;
        r.element = r.located ? s.pelement[0] : 0;
      } else if (!s.tri.empty()) {
        r.random = true;
      } else {
        const std::size_t j = static_cast<std::size_t>(c.i) % s.px.size();
        r.x = s.px[j];
        r.y = s.py[j];
        r.located = r.inside = true;
        r.element = s.pelement[j];
      }
      ++c.i;
      return true;
    }
  }
  return false;
}

// Locates the points (collective; every process holds the same list): of
// the elements holding a point, the first in the mesh file (LocatePoint's
// rule), found by each process among its owned elements.
void LocateReleasePoints(PtModule& pt) {
  std::vector<PtReleasePoint>& points = pt.release_points;
  std::vector<int>& places = pt.release_places;
  const ElementTable& el = pt.mesh->elements;
  places.clear();
  for (PtReleasePoint& q : points) {
    q.element = FindElementPT(pt, q.x, q.y);
    places.push_back(q.element > 0 ? FileIndex(el.file_index, q.element) : kNoPlace);
  }
  if (places.empty()) return;
  if (pt.par.active) MinOverProcesses(places.data(), static_cast<int>(places.size()), *pt.par.sub);
  for (std::size_t k = 0; k < points.size(); ++k) {
    PtReleasePoint& q = points[k];
    q.inside = places[k] != kNoPlace;
    if (q.element > 0 && FileIndex(el.file_index, q.element) != places[k]) q.element = 0;
  }
}

// Gives a located release the next id; the owner of its element holds the
// new particle. Every process counts every release alike (ids, amounts).
void Release(PtModule& pt, const Array1<int>& wet, const PtRelease& r, double mass) {
  Particle p;
  p.id = ++pt.released;
  pt.stats.from_sources += 1;
  pt.stats.amount_sources[static_cast<std::size_t>(r.cls)] += mass;
  if (r.element == 0) return;  // another process owns its element
  const int e = r.element;
  p.state = kParticleSuspended;
  p.element = e;
  p.cls = r.cls;
  p.source = r.source;
  p.x = r.x;
  p.y = r.y;
  const NodeWeights nw = WeightsAt(pt, r.x, r.y, e);
  const double bed = nw.Of(pt.node_flow, Bed);
  const double surface = wet[e] == kDry ? bed : nw.Of(pt.node_flow, Eta);
  switch (r.vertical_type) {
    case 0: p.z = std::clamp(r.z, bed, std::max(bed, surface)); break;
    case 1: p.z = std::max(bed, surface); break;
    case 2: p.z = bed; break;
    default:
      p.z = bed + RandomUniformPT(pt.seed, static_cast<std::uint64_t>(p.id), 0, kDrawRelease + 2) *
                      std::max(0.0, surface - bed);
  }
  p.mass = mass;
  ReservePoolPT(pt, pt.nparticles + 1);
  pt.particles[++pt.nparticles] = p;
}

// The releases of step n, in rounds. The points known since setup need
// nothing; the others are located over all processes, all of a round in one
// exchange. A random point of an area is drawn with the id the particle
// gets, which depends on how many releases before it found the mesh: a
// round draws the points as if every release from its first on does, and
// ends at the first random point whose id came out otherwise, where the
// next round begins. A random point that misses the mesh leaves its id to
// the next particle of its source and class, which draws the same point:
// the rest of them miss too.
void ReleaseSources(PtModule& pt, const Array1<int>& wet, int n) {
  std::vector<PtReleasePoint>& points = pt.release_points;
  bool misplaced = false;
  ReleaseCursor start;
  for (bool round = true; round;) {
    round = false;
    // The points to locate, with the ids their releases get if every
    // release from the round's first on finds the mesh.
    points.clear();
    ReleaseCursor c = start;
    PtRelease r;
    for (std::uint64_t id = static_cast<std::uint64_t>(pt.released) + 1; NextRelease(pt, n, c, r); ++id) {
      if (r.located) continue;
      PtReleasePoint q;
      q.id = id;
      if (r.random) AreaPoint(pt, pt.sources[static_cast<std::size_t>(r.source - 1)], id, q.x, q.y);
      else q.x = r.x, q.y = r.y;
      points.push_back(q);
    }
    LocateReleasePoints(pt);
    c = start;
    std::size_t j = 0;
    for (ReleaseCursor at = c; NextRelease(pt, n, c, r); at = c) {
      const std::uint64_t next = static_cast<std::uint64_t>(pt.released) + 1;
      if (!r.located) {
        const PtReleasePoint& q = points[j++];
        if (r.random && q.id != next) {
          start = at;  // drawn with another id: the next round draws it again
          round = true;
          break;
        }
        r.x = q.x, r.y = q.y;
        r.inside = q.inside;
        r.element = q.element;
      }
      const PtSource& s = pt.sources[static_cast<std::size_t>(r.source - 1)];
      const double mass = s.type == kSourceFile
                              ? r.mass
                              : SourceValuePT(pt, s.classes[static_cast<std::size_t>(r.cls - 1)], r.cls, next);
      if (r.inside) {
        Release(pt, wet, r, mass);
        continue;
      }
      misplaced = true;
      if (!r.random) continue;
      // The rest of the source's class this step draw the same point.
      PtRelease rest;
      for (ReleaseCursor after = c; NextRelease(pt, n, after, rest) && rest.group == r.group; c = after) ++j;
    }
  }
  if (misplaced) Warning("Source, particle placed out of domain");
}

// The element fields the particles read: the flow module's own on one
// process; on several, those of the held elements, the halo taking the
// owners' values (every node value of an owned or first-layer element is
// then formed from the same element values as on one process).
struct Flow {
  const Array1<double>& u;
  const Array1<double>& v;
  const Array1<double>& eta;
  const Array1<double>& d;
  const Array1<int>& wet;
};

Flow FlowOf(PtModule& pt, const HdState& hd) {
  if (!pt.par.active) return Flow{hd.u, hd.v, hd.eta, hd.d, hd.wetdry};
  ExchangeFlowPT(pt, hd);
  return Flow{pt.par.u, pt.par.v, pt.par.eta, pt.par.d, pt.par.wet};
}

// Node values of the current (into slot) and of the surface elevation:
// CALCNODEVALUES2WETPL2D's pseudo-Laplacian average over a node's wet
// elements (over all of them when none is wet), with its arithmetic to the
// bit, the weights of a node formed once for the three fields. (The delete
// value of that routine never occurs in a flow field.) The bed of a node
// moves by the mean bed change of its elements, as the flow's node bed
// does; it stays the mesh's to the bit while the bed does not move. On
// several processes, the nodes of the owned and first-layer elements only:
// those have every element around them held.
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
  const int nnodes = pt.par.nnodes_near;
  VHD_OMP_PARALLEL_FOR
  for (int i = 1; i <= nnodes; ++i) {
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

namespace {

// What the steps of the particles read besides the particles.
struct StepContext {
  const PtModule& pt;
  const Flow& flow;
  std::uint64_t n = 0;
  double dt = 0;
  bool has_drift = false;
  std::uint64_t seed_key = 0;
  int slot1 = 1;     // the end current's slot of the node records
  int nnear = 0;     // elements 1 .. nnear: where this process evaluates a step
  int nowned = 0;
  bool several = false;
  const Subdomain* sub = nullptr;
};

// Counts of the steps that end here.
struct StepCounts {
  long long lost = 0, searched = 0, active = 0;
  int longest = 0;  // elements of the longest walk to an end
};

// What a flight does next.
constexpr int kLegDone = 0;    // its step is over (dest: the owner of its element)
constexpr int kLegSend = 1;    // it goes on at process dest
constexpr int kLegSearch = 2;  // the search over all processes ends its walk

bool Evaluates(const StepContext& c, int e) { return e >= 1 && e <= c.nnear; }

// Heun's corrector, the wind drift, dispersion and settling, once the
// current at the predicted position (ub, vb) is known: the velocity of the
// step and the new level, and the walk to the end from the start position.
[[gnu::always_inline]] inline void Correct(const StepContext& c, const PtClass& cls, const Particle& p, PtFlight& f,
                                           double ub, double vb) {
  const double dt = c.dt;
  double u = 0.5 * (f.ua + ub), v = 0.5 * (f.va + vb);
  if (c.has_drift) {
    u += f.ud;
    v += f.vd;
  }
  double dx = u * dt, dy = v * dt;
  // Dispersion: a random walk step sqrt(2 D dt) r with r standard normal;
  // none where the water column has no height.
  const double column = f.surface - f.bed;
  const bool horizontal = cls.horizontal_dispersion > 0.0 && column > 0.0;
  const bool vertical = cls.vertical_dispersion > 0.0 && column > 0.0;
  const std::uint64_t key =
      horizontal || vertical ? ParticleKeyPT(c.seed_key, static_cast<std::uint64_t>(p.id)) : 0;
  if (horizontal) {
    double r1 = 0, r2 = 0;
    RandomNormalPairPT(key, c.n, kDrawHorizontal, r1, r2);
    const double step = std::sqrt(2.0 * cls.horizontal_dispersion * dt);
    dx += r1 * step;
    dy += r2 * step;
  }
  double w = -cls.settling_velocity;
  double z = p.z + w * dt;
  if (vertical) {
    double r3 = 0, r4 = 0;
    RandomNormalPairPT(key, c.n, kDrawVertical, r3, r4);
    z += r3 * std::sqrt(2.0 * cls.vertical_dispersion * dt);
    // Reflected at the surface and, without settling, at the bed.
    if (z > f.surface) z = std::max(f.bed, 2.0 * f.surface - z);
    if (z < f.bed && cls.settling_velocity <= 0.0) z = std::min(f.surface, 2.0 * f.bed - z);
  }
  MetresToMesh(c.pt, p.y, dx, dy);
  f.u = u;
  f.v = v;
  f.z = z;
  f.stage = kStageFinal;
  f.result = kWalkOn;
  f.at = p.element;
  f.entry = -1;
  f.visited = 0;
  f.px = p.x;
  f.py = p.y;
  f.tx = p.x + dx;
  f.ty = p.y + dy;
}

// The end of the step where the walk to the end ended (an element this
// process evaluates): the new position, level, state and amount.
[[gnu::always_inline]] inline void Finish(const StepContext& c, const PtClass& cls, Particle& p, PtFlight& f,
                                          StepCounts& k) {
  const int status = f.result;
  f.stage = kStageDone;
  p.move_status = status;
  p.u = f.u;
  p.v = f.v;
  p.w = (f.z - p.z) / c.dt;
  if (status == kWalkSearched) ++k.searched;
  p.x = f.tx;
  p.y = f.ty;
  if (status == kWalkLost) {
    p.state = kParticleLost;
    ++k.lost;
    return;
  }
  p.element = f.at;
  const NodeWeights w1 = WeightsAt(c.pt, p.x, p.y, p.element);
  const double bed1 = w1.Of(c.pt.node_flow, Bed);
  const double surface1 = std::max(bed1, w1.Of(c.pt.node_flow, Eta));
  double z = f.z;
  if (z <= bed1 && cls.settling_velocity > 0.0) {
    z = bed1;
    p.state = kParticleSedimented;
  }
  p.z = std::clamp(z, bed1, surface1);
  if (cls.decay_rate > 0.0) p.mass *= std::exp(-cls.decay_rate * c.dt);
  ++k.active;
}

// Takes a particle's step from where its flight stands as far as this
// process can evaluate it with the bits of one process: to its end
// (kLegDone), to an element beyond (kLegSend: the walk goes on at the
// owner of that element, or at the process that began the step when the
// walk to the end starts from, or falls back to, a start element not held
// here), or to the search over all processes (kLegSearch). The particle p
// is the flight's own or, where the step began here, the pool's (it
// changes only when the step ends); wa: the weights of the start position,
// where the step began here (else null: the flight carries the end current
// there, ub0 and vb0).
[[gnu::always_inline]] inline int Advance(const StepContext& c, Particle& p, PtFlight& f, StepCounts& k,
                                          const NodeWeights* wa) {
  const PtModule& pt = c.pt;
  const PtClass& cls = pt.classes[static_cast<std::size_t>(p.cls - 1)];
  const bool avoid_dry = cls.flood_dry_type == 1;
  for (;;) {
    if (f.result == kWalkOn) {
      PtWalk w{f.at, f.entry, f.visited, f.px, f.py};
      double x1 = f.tx, y1 = f.ty;
      int walked = WalkOnPT(pt, c.flow.wet, avoid_dry, c.nnear, w, x1, y1);
      if (walked == kWalkOn) {
        f.at = w.e;
        f.entry = w.entry;
        f.visited = w.visited;
        f.px = w.px;
        f.py = w.py;
        f.dest = c.sub->owner[w.e];
        return kLegSend;
      }
      if (f.stage == kStageFinal) k.longest = std::max(k.longest, std::min(w.visited + 1, pt.max_walk_elements));
      if (walked == kWalkSearch) {
        // The walk did not end: the search tree decides.
        if (c.several) {
          f.result = kWalkSearch;
          f.dest = -1;
          return kLegSearch;
        }
        const int found = FindElementPT(pt, x1, y1);
        walked = found > 0 && !(avoid_dry && c.flow.wet[found] == kDry) ? kWalkSearched : kWalkNotFound;
        w.e = found;
      }
      f.result = walked;
      f.at = w.e;
      f.tx = x1;
      f.ty = y1;
    }
    // The walk ended; one the search did not end stays where it began.
    if (f.result == kWalkNotFound) {
      f.at = p.element;
      f.tx = p.x;
      f.ty = p.y;
    }
    if (f.stage == kStagePredict) {
      // A predicted position that left the water takes the end current at
      // the start position.
      double ub = f.ub0, vb = f.vb0;
      const bool moved = f.result == kWalkInside || f.result == kWalkSearched;
      if (moved || wa != nullptr) {
        const NodeWeights wb = moved ? WeightsAt(pt, f.tx, f.ty, f.at) : *wa;
        const int slot1 = c.slot1;
        ub = f.factor * wb.Of(pt.node_flow, [slot1](const PtNodeFlow& q) { return q.u[slot1]; });
        vb = f.factor * wb.Of(pt.node_flow, [slot1](const PtNodeFlow& q) { return q.v[slot1]; });
      }
      Correct(c, cls, p, f, ub, vb);
      if (!Evaluates(c, f.at)) {
        f.dest = f.origin;
        return kLegSend;
      }
      continue;
    }
    if (f.result != kWalkLost && !Evaluates(c, f.at)) {
      f.dest = f.origin;  // put back to the start element
      return kLegSend;
    }
    Finish(c, cls, p, f, k);
    return kLegDone;
  }
}

// Puts a flight into a thread's outbox. The flight comes by value: the
// loop over the pool then never takes its flight's address, and the flight
// of the particles that stay (nearly all) lives in registers.
[[gnu::noinline]] void Enqueue(std::vector<PtFlight>& box, PtFlight f) { box.push_back(f); }

// Where a particle whose step ended goes: the owner of its element (it
// stays where it ended when it left the mesh).
int OwnerAtEnd(const StepContext& c, const Particle& p) {
  const bool moving = p.state == kParticleSuspended || p.state == kParticleSedimented;
  return c.several && moving && p.element > c.nowned ? c.sub->owner[p.element] : (c.sub ? c.sub->process : 0);
}

}  // namespace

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
  PtParallel& par = pt.par;
  const double dt = pt.dt;
  const PtDriftProfile& drift = pt.drift;
  const bool log_profile = drift.type == 1 || drift.type == 3;
  StepContext ctx{pt, flow};
  ctx.n = static_cast<std::uint64_t>(n);
  ctx.dt = dt;
  ctx.has_drift = drift.type >= 1 && drift.type <= 5 && pt.wind;
  ctx.seed_key = SeedKeyPT(pt.seed);
  ctx.slot1 = 1 - pt.start;
  ctx.nnear = par.nnear;
  ctx.several = par.active;
  ctx.sub = par.sub;
  ctx.nowned = par.active ? par.sub->nowned : pt.mesh->elements.nelements;
  const int process = par.active ? par.sub->process : 0;
  const int np = pt.nparticles;
  const Array1<PtNodeFlow>& nf = pt.node_flow;
  const int slot0 = pt.start, slot1 = 1 - pt.start;
  auto u_start = [slot0](const PtNodeFlow& f) { return f.u[slot0]; };
  auto v_start = [slot0](const PtNodeFlow& f) { return f.v[slot0]; };
  auto u_end = [slot1](const PtNodeFlow& f) { return f.u[slot1]; };
  auto v_end = [slot1](const PtNodeFlow& f) { return f.v[slot1]; };
  if (par.outbox.size() < static_cast<std::size_t>(OmpMaxThreads()))
    par.outbox.resize(static_cast<std::size_t>(OmpMaxThreads()));
  // active: the particles in the water or on the bed after the step,
  // counted where the step ends (each particle once, on any number of
  // processes).
  long long lost = 0, dead = 0, searched = 0, active = 0;
  int longest = 0;
#pragma omp parallel for schedule(static) reduction(+ : lost, dead, searched, active) reduction(max : longest)
  for (int i = 1; i <= np; ++i) {
    // The mesh tables of the particles a few places ahead are fetched while
    // this one is moved (the order of the work does not change).
    if (i + 2 * kAhead <= np) PrefetchElementPT(pt, pt.particles[i + 2 * kAhead].element);
    if (i + kAhead <= np) PrefetchNodesPT(pt, pt.particles[i + kAhead].element);
    Particle& p = pt.particles[i];
    if (p.state != kParticleSuspended && p.state != kParticleSedimented) continue;
    const PtClass& c = pt.classes[static_cast<std::size_t>(p.cls - 1)];
    p.age += dt;
    if (p.age > c.maximum_particle_age) {
      p.state = kParticleDead;
      ++dead;
      continue;
    }
    const int e = p.element;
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
    PtFlight f;
    f.origin = process;
    const double zb = p.z - bed;
    if (log_profile && h > 0.0) {
      const double speed = std::hypot(flow.u[e], flow.v[e]);
      f.factor = LogProfileFactor(drift, speed, h, zb);
    }
    f.ua = f.factor * wa.Of(nf, u_start);
    f.va = f.factor * wa.Of(nf, v_start);
    f.bed = bed;
    f.surface = surface;
    if (ctx.has_drift) WindDriftPT(drift, WindXPT(pt, e), WindYPT(pt, e), surface - p.z, f.ud, f.vd);
    double dxa = f.ua * dt, dya = f.va * dt;
    MetresToMesh(pt, p.y, dxa, dya);
    f.at = e;
    f.px = p.x;
    f.py = p.y;
    f.tx = p.x + dxa;
    f.ty = p.y + dya;
    StepCounts k;
    const int leg = Advance(ctx, p, f, k, &wa);
    lost += k.lost;
    searched += k.searched;
    active += k.active;
    longest = std::max(longest, k.longest);
    if (leg == kLegDone) {
      f.dest = OwnerAtEnd(ctx, p);
      if (f.dest == process) continue;
    }
    // The step goes on, or the particle ends it, at another process; before
    // its corrector, with the end current at the start position.
    f.p = p;  // as at the start of the step, or at its end
    f.start_place = FileIndex(pt.mesh->elements.file_index, e);
    if (f.stage == kStagePredict) {
      f.ub0 = f.factor * wa.Of(nf, u_end);
      f.vb0 = f.factor * wa.Of(nf, v_end);
    }
    Enqueue(par.outbox[static_cast<std::size_t>(OmpThreadNum())], f);
    p.state = kParticleFree;
  }
  if (par.active) {
    // The flights, thread by thread (slot order).
    for (std::vector<PtFlight>& box : par.outbox) {
      for (const PtFlight& f : box) (f.dest < 0 ? par.searching : par.leaving).push_back(f);
      box.clear();
    }
    // Rounds until every step has ended and every particle is with the
    // owner of its element.
    while (ExchangeFlightsPT(pt)) {
      const int na = static_cast<int>(par.arrived.size());
#pragma omp parallel for schedule(static) reduction(+ : lost, searched, active) reduction(max : longest)
      for (int j = 0; j < na; ++j) {
        PtFlight& f = par.arrived[static_cast<std::size_t>(j)];
        StepCounts k;
        if (Advance(ctx, f.p, f, k, nullptr) == kLegDone) f.dest = OwnerAtEnd(ctx, f.p);
        lost += k.lost;
        searched += k.searched;
        active += k.active;
        longest = std::max(longest, k.longest);
      }
      for (const PtFlight& f : par.arrived) {
        if (f.stage == kStageDone && f.dest == process) par.incoming.push_back(f.p);
        else (f.dest < 0 ? par.searching : par.leaving).push_back(f);
      }
      par.arrived.clear();
    }
  }
  SettlePoolPT(pt);
  pt.start = 1 - pt.start;  // the end current is the next step's start current
  pt.t_state = n * dt;
  pt.stats.lost_boundary += lost;
  pt.stats.dead += dead;
  pt.stats.walk_searched += searched;
  pt.stats.longest_walk = std::max(pt.stats.longest_walk, longest);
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
  // The particles whose step ended here after it began at another process:
  // those that left through an open boundary are booked, the others merged
  // in from the back.
  std::vector<Particle>& in = pt.par.incoming;
  std::size_t moving = 0;
  for (const Particle& p : in) {
    if (p.state == kParticleLost) pt.stats.amount_lost[static_cast<std::size_t>(p.cls)] += p.mass;
    else in[moving++] = p;
  }
  in.resize(moving);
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
    stats.continued_other_domain = SumOverProcesses(stats.continued_other_domain, sub);
    stats.walk_searched = SumOverProcesses(stats.walk_searched, sub);
    stats.longest_walk = MaxOverProcesses(stats.longest_walk, sub);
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
  // Steps that another process finished: their walk left what the process
  // that began them evaluates.
  WriteValueLine("Number of steps continued in other domain : %", stats.continued_other_domain);
  // Elements the longest walk to the end of a step crossed (its start too).
  WriteValueLine("Longest walk of a step (elements)         : %", static_cast<long long>(stats.longest_walk));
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
