#include "hydro/local_steps.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "hydro/time_step.hpp"
#include "log/log.hpp"
#include "parallel/subdomain.hpp"

namespace vhd {

void PrepareLevelsHD(HdModule& hd, const HdSolver& solver, const Mesh& mesh) {
  if (hd.solution.type_of_local_time_stepping != 1) return;
  HdLevels& L = hd.levels;
  const int ne = LocalElements(mesh.elements);
  const int nf = LocalFaces(mesh.faces);
  const int ni = solver.interior_faces.size();
  L.level.assign(ne, 0);
  L.distance.assign(ne, 0);
  L.queue.assign(ne, 0);
  L.elements.assign(hd.state.nelements_owned, 0);
  L.previous.assign(ne, -1);
  L.interface.assign(hd.state.nelements_owned, 0);
  L.formed = false;
  L.face_level.assign(nf, 0);
  L.face_step.assign(nf, 0.0);
  L.face_sum.assign(nf, 0.0);
  L.faces.assign(ni, 0);
  for (Array1<double>* a : {&L.ex, &L.ey, &L.nn, &L.len}) a->assign(ni, 0.0);
  for (Array1<double>* a : {&L.acc_h, &L.acc_P, &L.acc_Q}) a->assign(ne, 0.0);
}

int FormLevelsHD(HdModule& hd, const HdSolver& solver, const Mesh& mesh, double dt_min, double remainder) {
  HdLevels& L = hd.levels;
  const HdState& st = hd.state;
  const int ne = st.nelements_local, nown = st.nelements_owned;
  const int K = hd.solution.maximum_number_of_levels - 1;
  const int* e1 = mesh.faces.element1.data();
  const int* e2 = mesh.faces.element2.data();
  const int ni = solver.interior_faces.size();
  const int* interior = solver.interior_faces.data();
  const int* code = st.wetdry.data();
  int* level = L.level.data();
  int* dist = L.distance.data();

  // Own levels: the largest k with 2^k dt_min within the element's CFL
  // step; elements that are not wet take the top level for now.
  const double cfl = hd.time_step.CFL_critical_HD, dt_max = hd.time_step.dt_max_HD;
  const double* rate = st.cfl_rate.data();
  double step[HdLevels::kMax + 1];
  for (int k = 0; k <= HdLevels::kMax; ++k) step[k] = std::ldexp(dt_min, k);
  for (int e = 1; e <= ne; ++e) {
    int k = K;
    if (code[e] == kWet && e <= nown && rate[e] > 0) {
      const double dt_e = std::min(dt_max, cfl / rate[e]);
      k = std::clamp(std::ilogb(dt_e / dt_min), 0, K);
      while (k > 0 && step[k] > dt_e) --k;
      while (k < K && step[k + 1] <= dt_e) ++k;
    }
    level[e] = k;
  }
  const bool flood_dry = hd.flood_dry.type > 0;
  const bool distributed = hd.subdomain && hd.subdomain->Active();
  if (flood_dry) {
    // Fronts: wet elements beside elements that are not wet, and every
    // element that is not wet within 2^K rings of a wet or flooded one, an
    // open boundary or a source (breadth first from the water's edge), so
    // that a front running one ring per micro step meets only elements
    // checked every micro step.
    const int rings = 1 << K;
    const ElementTable& E = mesh.elements;
    ++L.stamp;
    int* mark = dist;  // the cycle's stamp where an element has been reached
    int n = 0;
    for (int e = 1; e <= ne; ++e)
      if (code[e] != kWet) level[e] = code[e] == kDry ? K : 0;
    for (int i = 1; i <= ni; ++i) {
      const int f = interior[i], a = e1[f], b = e2[f];
      const bool wa = code[a] == kWet, wb = code[b] == kWet;
      if (wa != wb) level[a] = level[b] = 0;
      const bool da = code[a] == kDry, db = code[b] == kDry;
      if (da == db) continue;
      const int water = da ? b : a;
      if (mark[water] != L.stamp) mark[water] = L.stamp, L.queue[++n] = water;
    }
    // Water comes in through open boundaries and sources too, wet or dry
    // as their elements may be: a discharge onto dry ground runs from its
    // boundary elements one ring per micro step. (Without these as origins
    // the dry valley beyond a discharge stayed at the top level and took
    // the inflow unchecked for a whole cycle: 314 km of water in one
    // element.)
    auto origin = [&](int e) {
      if (e > 0 && e <= ne && mark[e] != L.stamp) mark[e] = L.stamp, L.queue[++n] = e;
    };
    for (const BoundaryFaceRecord& rec : solver.boundary_faces)
      if (rec.kind != kBoundaryLand) origin(rec.element);
    for (const SourceRecord& src : hd.sources.sources) {
      origin(src.element);
      origin(src.jet.end_element);
    }
    if (!distributed) {
      int first = 1;
      for (int ring = 1; ring <= rings && first <= n; ++ring) {
        const int last = n;
        for (int q = first; q <= last; ++q) {
          const int e = L.queue[q];
          for (int j = E.face_start[e]; j < E.face_start[e + 1]; ++j) {
            const int f = E.face_list[j];
            if (f <= 0) continue;
            const int nb = e1[f] == e ? e2[f] : e1[f];
            if (nb <= 0 || nb > ne || code[nb] != kDry || mark[nb] == L.stamp) continue;
            mark[nb] = L.stamp;
            level[nb] = 0;
            L.queue[++n] = nb;
          }
        }
        first = last + 1;
      }
    } else {
      // The same rings over the processes: ring by ring over the faces, the
      // halo taking its owners' rings after each (an owned element's faces
      // are all here, so its ring is the one of a single process). The
      // ring numbers go in queue: 0 at the origins.
      int* ring_of = L.queue.data();
      for (int e = 1; e <= ne; ++e) ring_of[e] = mark[e] == L.stamp ? 0 : rings + 1;
      ExchangeHalo(*hd.subdomain, {}, {&L.queue});
      for (int ring = 1; ring <= rings; ++ring) {
        for (int i = 1; i <= ni; ++i) {
          const int f = interior[i], a = e1[f], b = e2[f];
          if (ring_of[a] < ring && code[b] == kDry && ring_of[b] > ring) ring_of[b] = ring;
          if (ring_of[b] < ring && code[a] == kDry && ring_of[a] > ring) ring_of[a] = ring;
        }
        ExchangeHalo(*hd.subdomain, {}, {&L.queue});
      }
      for (int e = 1; e <= ne; ++e)
        if (ring_of[e] > 0 && ring_of[e] <= rings) level[e] = 0;
    }
  }
  // Open boundaries and sources.
  for (const BoundaryFaceRecord& rec : solver.boundary_faces)
    if (rec.kind != kBoundaryLand) level[rec.element] = 0;
  for (const SourceRecord& src : hd.sources.sources) {
    if (src.element > 0 && src.element <= ne) level[src.element] = 0;
    if (src.jet.end_element > 0 && src.jet.end_element <= ne) level[src.jet.end_element] = 0;
  }
  // Face neighbours differ by at most one level: the levels become
  // min over elements j of (level_j + rings to j), reached within K sweeps
  // (on several processes a sweep of each, then the halo takes its owners'
  // levels: the values only fall towards that fixed point, and an owned
  // element's is exact after K rounds).
  if (distributed) ExchangeHalo(*hd.subdomain, {}, {&L.level});
  for (int sweep = 0; sweep < K; ++sweep) {
    bool changed = false;
    for (int i = 1; i <= ni; ++i) {
      const int f = interior[i], a = e1[f], b = e2[f];
      if (level[a] + 1 < level[b]) level[b] = level[a] + 1, changed = true;
      if (level[b] + 1 < level[a]) level[a] = level[b] + 1, changed = true;
    }
    if (distributed) {
      ExchangeHalo(*hd.subdomain, {}, {&L.level});
    } else if (!changed) {
      break;
    }
  }
  int top = 0;
  for (int e = 1; e <= nown; ++e) top = std::max(top, level[e]);
  if (distributed) top = MaxOverProcesses(top, *hd.subdomain);
  int count[HdLevels::kMax + 1] = {};
  for (int e = 1; e <= nown; ++e) ++count[level[e]];
  bool same = L.formed;
  for (int e = 1; e <= ne && same; ++e) same = level[e] == L.previous[e];
  L.top = top;
  // The lists change only with the levels (the halo's too: they set the
  // levels of the faces to it).
  if (!same) {
    for (int e = 1; e <= ne; ++e) L.previous[e] = level[e];
    L.formed = true;
    // Owned elements by level, each level in element order, and those with
    // a face neighbour one level finer (the interface).
    int end = 0;
    for (int k = 0; k <= HdLevels::kMax; ++k) {
      end += count[k];
      L.element_end[k] = end;
    }
    int next[HdLevels::kMax + 1];
    for (int k = 0; k <= HdLevels::kMax; ++k) next[k] = k == 0 ? 0 : L.element_end[k - 1];
    for (int e = 1; e <= nown; ++e) L.elements[++next[level[e]]] = e;
    const ElementTable& E = mesh.elements;
    int n = 0;
    for (int k = 0; k <= HdLevels::kMax; ++k) {
      L.interface_end[k] = n;
      if (k == 0) continue;
      for (int i = L.element_end[k - 1] + 1; i <= L.element_end[k]; ++i) {
        const int e = L.elements[i];
        bool finer = false;
        for (int j = E.face_start[e]; j < E.face_start[e + 1] && !finer; ++j) {
          const int f = E.face_list[j];
          if (f <= 0 || e2[f] <= 0) continue;
          finer = level[e1[f] == e ? e2[f] : e1[f]] == k - 1;
        }
        if (finer) L.interface[++n] = e;
      }
      L.interface_end[k] = n;
    }
    // Faces: the level of the finer side; interior faces by level, each
    // level in the solver's order, with their geometry.
    int* face_level = L.face_level.data();
    face_level[0] = HdLevels::kMax + 1;  // the spare slot of missing faces: never evaluated
    int fcount[HdLevels::kMax + 1] = {};
    for (int i = 1; i <= ni; ++i) {
      const int f = interior[i];
      face_level[f] = std::min(level[e1[f]], level[e2[f]]);
      ++fcount[face_level[f]];
    }
    for (const BoundaryFaceRecord& rec : solver.boundary_faces) face_level[rec.face] = level[rec.element];
    end = 0;
    for (int k = 0; k <= HdLevels::kMax; ++k) {
      end += fcount[k];
      L.face_end[k] = end;
    }
    for (int k = 0; k <= HdLevels::kMax; ++k) next[k] = k == 0 ? 0 : L.face_end[k - 1];
    for (int i = 1; i <= ni; ++i) {
      const int f = interior[i];
      const int p = ++next[face_level[f]];
      L.faces[p] = f;
      L.ex[p] = solver.interior_ex[i];
      L.ey[p] = solver.interior_ey[i];
      L.nn[p] = solver.interior_nn[i];
      L.len[p] = solver.interior_len[i];
    }
  }
  // Statistics: element steps of the cycle, and those of the global step.
  for (int k = 0; k <= top; ++k) {
    L.per_level[k] += count[k];
    L.updates += static_cast<long long>(count[k]) << (top - k);
  }
  // The global step would take this cycle in steps of dt_min split against
  // the same remainder.
  const double global_steps =
      remainder > 0 ? SplitTimeStepHD(step[top], remainder) / SplitTimeStepHD(dt_min, remainder) : std::ldexp(1.0, top);
  L.updates_global += nown * global_steps;
  ++L.cycles;
  return top;
}

void SetCycleHD(HdModule& hd, double dt) {
  HdLevels& L = hd.levels;
  L.dt_micro = std::ldexp(dt, -L.top);
  const int nf = L.face_level.size();
  const int* face_level = L.face_level.data();
  double table[HdLevels::kMax + 2];
  for (int k = 0; k <= HdLevels::kMax; ++k) table[k] = std::ldexp(L.dt_micro, k);
  table[HdLevels::kMax + 1] = 0.0;
  double* step = L.face_step.data();
  step[0] = 0.0;
  for (int f = 1; f <= nf; ++f) step[f] = table[face_level[f]];
}

void PrintLevelStatisticsHD(const HdModule& hd) {
  if (hd.solution.type_of_local_time_stepping != 1) return;
  const HdLevels& L = hd.levels;
  // Every process's owned elements (collective on several processes).
  auto total = [&](long long v) { return hd.subdomain ? SumOverProcesses(v, *hd.subdomain) : v; };
  const long long updates = total(L.updates), updates_global = total(std::llround(L.updates_global));
  long long per_level[HdLevels::kMax];
  for (int k = 0; k < HdLevels::kMax; ++k) per_level[k] = total(L.per_level[k]);
  WriteLogLine("");
  WriteBanner("HD Local Time Stepping");
  WriteValueLine("Number of cycles      : %", L.cycles);
  for (int k = 0; k < hd.solution.maximum_number_of_levels; ++k) {
    const double mean = L.cycles > 0 ? static_cast<double>(per_level[k]) / static_cast<double>(L.cycles) : 0.0;
    WriteLogLine(fmt::format("Elements of level {} (step 2^{} dt_min), mean over cycles : {:.1f}", k, k, mean));
  }
  WriteValueLine("Element updates       : %", updates);
  if (hd.subdomain && hd.subdomain->Active()) WriteValueLine("Updates, this process : %", L.updates);
  WriteValueLine("With the global step  : %", updates_global);
  const double saved =
      updates_global > 0 ? 1.0 - static_cast<double>(updates) / static_cast<double>(updates_global) : 0.0;
  WriteLogLine(fmt::format("Element updates saved : {:.1f} %", 100.0 * saved));
  WriteBanner("");
}

}  // namespace vhd
