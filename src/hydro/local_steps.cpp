#include "hydro/local_steps.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "log/log.hpp"

namespace vhd {

void PrepareLevelsHD(HdModule& hd, const HdSolver& solver, const Mesh& mesh) {
  if (hd.solution.type_of_local_time_stepping != 1) return;
  if (hd.subdomain && hd.subdomain->Active()) {
    FatalError("SOLUTION_TECHNIQUE: type_of_local_time_stepping = 1 runs on one process only (threads are "
               "fine); run on one process or set type_of_local_time_stepping = 0");
  }
  if (IsGeographic(mesh.projection)) {
    FatalError("SOLUTION_TECHNIQUE: type_of_local_time_stepping = 1 is not available on geographic (LONG/LAT) "
               "meshes; set type_of_local_time_stepping = 0");
  }
  if (hd.solution.scheme_of_space_discretization_horizontal == 2 && hd.solution.type_of_filtering >= 1) {
    FatalError("SOLUTION_TECHNIQUE: type_of_local_time_stepping = 1 does not take the velocity filter "
               "(type_of_filtering = 1); set one of them to 0");
  }
  HdLevels& L = hd.levels;
  const int ne = LocalElements(mesh.elements);
  const int nf = LocalFaces(mesh.faces);
  const int ni = solver.interior_faces.size();
  L.level.assign(ne, 0);
  L.distance.assign(ne, 0);
  L.elements.assign(hd.state.nelements_owned, 0);
  L.face_level.assign(nf, 0);
  L.face_step.assign(nf, 0.0);
  L.face_sum.assign(nf, 0.0);
  L.faces.assign(ni, 0);
  for (Array1<double>* a : {&L.ex, &L.ey, &L.nn, &L.len}) a->assign(ni, 0.0);
  for (Array1<double>* a : {&L.acc_h, &L.acc_P, &L.acc_Q}) a->assign(ne, 0.0);
}

int FormLevelsHD(HdModule& hd, const HdSolver& solver, const Mesh& mesh, double dt_min) {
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

  // Rings from water: every element that is not wet within 2^K rings of a
  // wet or flooded one takes level 0, so a front that runs one ring per
  // micro step meets only elements checked every micro step.
  const int rings = 1 << K;
  const bool flood_dry = hd.flood_dry.type > 0;
  if (flood_dry) {
    const int far = std::numeric_limits<int>::max() / 2;
    for (int e = 1; e <= ne; ++e) dist[e] = code[e] != kDry ? 0 : far;
    for (int sweep = 0; sweep < rings; ++sweep) {
      bool changed = false;
      for (int i = 1; i <= ni; ++i) {
        const int f = interior[i], a = e1[f], b = e2[f];
        if (dist[a] + 1 < dist[b]) dist[b] = dist[a] + 1, changed = true;
        if (dist[b] + 1 < dist[a]) dist[a] = dist[b] + 1, changed = true;
      }
      if (!changed) break;
    }
  }
  // Own levels: the largest k with 2^k dt_min within the element's CFL step.
  const double cfl = hd.time_step.CFL_critical_HD, dt_max = hd.time_step.dt_max_HD;
  const double* rate = st.cfl_rate.data();
  for (int e = 1; e <= ne; ++e) {
    int k = 0;
    if (code[e] == kWet && e <= nown && rate[e] > 0) {
      const double dt_e = std::min(dt_max, cfl / rate[e]);
      while (k < K && std::ldexp(dt_min, k + 1) <= dt_e) ++k;
    } else if (code[e] == kWet || !flood_dry || dist[e] > rings) {
      k = K;  // at rest with no depth, or dry land far from water: nothing moves
    }
    level[e] = k;
  }
  // Fronts: a wet element beside one that is not wet.
  if (flood_dry) {
    for (int i = 1; i <= ni; ++i) {
      const int f = interior[i], a = e1[f], b = e2[f];
      if ((code[a] == kWet) != (code[b] == kWet)) level[a] = level[b] = 0;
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
  // min over elements j of (level_j + rings to j), reached within K sweeps.
  for (int sweep = 0; sweep < K; ++sweep) {
    bool changed = false;
    for (int i = 1; i <= ni; ++i) {
      const int f = interior[i], a = e1[f], b = e2[f];
      if (level[a] + 1 < level[b]) level[b] = level[a] + 1, changed = true;
      if (level[b] + 1 < level[a]) level[a] = level[b] + 1, changed = true;
    }
    if (!changed) break;
  }
  int top = 0;
  int count[HdLevels::kMax + 1] = {};
  for (int e = 1; e <= nown; ++e) {
    top = std::max(top, level[e]);
    ++count[level[e]];
  }
  L.top = top;
  // Owned elements by level, each level in element order.
  int end = 0;
  for (int k = 0; k <= HdLevels::kMax; ++k) {
    end += count[k];
    L.element_end[k] = end;
  }
  int next[HdLevels::kMax + 1];
  for (int k = 0; k <= HdLevels::kMax; ++k) next[k] = k == 0 ? 0 : L.element_end[k - 1];
  for (int e = 1; e <= nown; ++e) L.elements[++next[level[e]]] = e;
  // Faces: the level of the finer side; interior faces by level, each level
  // in the solver's order, with their geometry.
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
  // Statistics: element steps of the cycle, and those of the global step.
  for (int k = 0; k <= top; ++k) {
    L.per_level[k] += count[k];
    L.updates += static_cast<long long>(count[k]) << (top - k);
  }
  L.updates_global += static_cast<long long>(nown) << top;
  ++L.cycles;
  return top;
}

void SetCycleHD(HdModule& hd, double dt) {
  HdLevels& L = hd.levels;
  L.dt_micro = std::ldexp(dt, -L.top);
  const int nf = L.face_level.size();
  const int* face_level = L.face_level.data();
  double* step = L.face_step.data();
  step[0] = 0.0;
  for (int f = 1; f <= nf; ++f) step[f] = std::ldexp(L.dt_micro, std::min(face_level[f], HdLevels::kMax));
}

void PrintLevelStatisticsHD(const HdModule& hd) {
  if (hd.solution.type_of_local_time_stepping != 1) return;
  const HdLevels& L = hd.levels;
  WriteLogLine("");
  WriteBanner("HD Local Time Stepping");
  WriteValueLine("Number of cycles      : %", L.cycles);
  for (int k = 0; k < hd.solution.maximum_number_of_levels; ++k) {
    const double mean = L.cycles > 0 ? static_cast<double>(L.per_level[k]) / static_cast<double>(L.cycles) : 0.0;
    WriteLogLine(fmt::format("Elements of level {} (step 2^{} dt_min), mean over cycles : {:.1f}", k, k, mean));
  }
  WriteValueLine("Element updates       : %", L.updates);
  WriteValueLine("With the global step  : %", L.updates_global);
  const double saved = L.updates_global > 0 ? 1.0 - static_cast<double>(L.updates) / L.updates_global : 0.0;
  WriteLogLine(fmt::format("Element updates saved : {:.1f} %", 100.0 * saved));
  WriteBanner("");
}

}  // namespace vhd
