// Local time stepping against the global step on a dam break into a graded
// valley: a V-shaped valley (sides 10 %, Manning 32) of jittered triangles
// falling 0.5 % along its length, the elements growing 24-fold from the
// reservoir at the head to the far end; a reservoir 5 m above the valley
// floor released at t = 0 onto the dry valley, run for 120 s, HLLC.
//
//   bench_local_steps [--benchmark_filter=...]
// Each case runs once (one thread). Counters: element updates (millions),
// the share saved against the global step, and at five gauges along the
// valley floor the largest depth difference from the global step over
// every 5 s, in % of the largest depth the global step gives there.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "core/omp.hpp"
#include "hydro/hd_module.hpp"
#include "hydro/sw_fluxes.hpp"
#include "hydro/time_step.hpp"
#include "log/log.hpp"
#include "mesh/generate.hpp"
#include "mesh/mesh.hpp"

namespace {

using namespace vhd;

constexpr double kLength = 4000.0, kWidth = 200.0, kRatio = 24.0;
constexpr double kReservoir = 400.0, kTime = 120.0, kSample = 5.0;
constexpr int kGauges = 5;

double Bed(double x, double y) { return -0.005 * x + 0.1 * std::abs(y - 0.5 * kWidth); }

struct ValleyCase {
  Mesh mesh;
  HdModule hd;
  HdSolver solver;
  std::array<int, kGauges> gauge{};
};

std::unique_ptr<ValleyCase> MakeValley(int order, bool levels) {
  auto c = std::make_unique<ValleyCase>();
  RectangleMeshSpec spec;
  spec.x1 = kLength, spec.y1 = kWidth;
  spec.nx = 260, spec.ny = 50;  // 26,000 triangles
  spec.layout = CellLayout::kRandomTriangles;
  spec.jitter = 0.1;
  spec.bed = Bed;
  GenerateRectangleMesh(spec, c->mesh);
  // Element sizes growing geometrically along the valley, 24:1.
  Mesh& m = c->mesh;
  const double a = std::log(kRatio);
  for (int n = 1; n <= m.nodes.nnodes; ++n) {
    const double xi = m.nodes.x[n] / kLength;
    m.nodes.x[n] = kLength * (std::exp(a * xi) - 1.0) / (kRatio - 1.0);
    m.nodes.z[n] = Bed(m.nodes.x[n], m.nodes.y[n]);
  }
  SetupMeshGeometry(m);
  HdModule& hd = c->hd;
  hd.eddy.horizontal.type = kEddyNone;
  hd.overall_dt = kSample;
  hd.time_step.dt_max_HD = kSample;
  hd.time_step.dt_min_HD = 1e-4;
  hd.time_step.CFL_critical_HD = 0.8;
  hd.flood_dry.elevation_limit = 1e6;
  hd.flood_dry.type = 1;
  hd.flood_dry.drying_depth = 0.005;
  hd.flood_dry.flooding_depth = 0.05;
  hd.flood_dry.mass_depth = 0.1;
  HdSolutionTechnique& s = hd.solution;
  s.type_of_Riemann_solver = 3;
  s.scheme_of_space_discretization_horizontal = order;
  s.scheme_of_time_integration = order;
  s.face_value_limiter = order == 2 ? 2 : 0;
  s.preserve_dU = order == 2;
  s.face_average_d = order == 2 ? 1 : 0;
  s.face_limit_dry = order == 2;
  s.type_of_local_time_stepping = levels ? 1 : 0;
  s.maximum_number_of_levels = 4;
  AllocateStateHD(hd, m);
  HdState& st = hd.state;
  // Manning number 32 m^(1/3)/s.
  hd.bed.type = kBedManning;
  hd.bed.K.assign(st.nelements, kPhysical.g / (32.0 * 32.0));
  for (int e = 1; e <= st.nelements; ++e) {
    const bool full = m.elements.xc[e] < kReservoir;
    st.eta[e] = full ? 5.0 - 0.005 * kReservoir : -st.d[e];
    st.h[e] = std::max(0.0, st.eta[e] + st.d[e]);
    st.eta[e] = st.h[e] - st.d[e];
    st.P[e] = st.Q[e] = 0.0;
  }
  InitialFloodDryCodesHD(hd, m);
  SetupSolverHD(hd, m, c->solver);
  InitialStepHD(hd, c->solver, m);
  // Gauges on the valley floor.
  const double xs[kGauges] = {200.0, 400.0, 600.0, 800.0, 1000.0};
  for (int g = 0; g < kGauges; ++g) {
    int best = 1;
    for (int e = 2; e <= m.elements.nelements; ++e) {
      if (std::hypot(m.elements.xc[e] - xs[g], m.elements.yc[e] - 0.5 * kWidth) <
          std::hypot(m.elements.xc[best] - xs[g], m.elements.yc[best] - 0.5 * kWidth))
        best = e;
    }
    c->gauge[g] = best;
  }
  return c;
}

// Depths at the gauges every kSample seconds, per order, of the global step.
std::map<int, std::vector<std::array<double, kGauges>>> global_depths;

void BM_ValleyDamBreak(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  const bool levels = state.range(1) != 0;
  OmpSetThreads(1);
  for (auto _ : state) {
    state.PauseTiming();
    auto c = MakeValley(order, levels);
    std::vector<std::array<double, kGauges>> depths;
    state.ResumeTiming();
    double t = 0.0;
    int status = 0;
    while (t < kTime - 1e-9 && status >= 0) {
      AdvanceHD(c->hd, c->solver, c->mesh, t, t + kSample, status);
      t += kSample;
      std::array<double, kGauges> d{};
      for (int g = 0; g < kGauges; ++g) d[g] = c->hd.state.h[c->gauge[g]];
      depths.push_back(d);
    }
    state.PauseTiming();
    if (status < 0) state.SkipWithError("blow-up");
    const long long updates =
        levels ? c->hd.levels.updates : c->hd.n_steps * static_cast<long long>(c->hd.state.nelements_owned);
    state.counters["Mupdates"] = 1e-6 * static_cast<double>(updates);
    state.counters["sub_steps"] = static_cast<double>(c->hd.n_steps);
    if (!levels) {
      global_depths[order] = depths;
    } else {
      for (int k = 0; k < c->hd.solution.maximum_number_of_levels; ++k)
        state.counters["level" + std::to_string(k)] =
            static_cast<double>(c->hd.levels.per_level[k]) / static_cast<double>(c->hd.levels.cycles);
      state.counters["saved"] = 1.0 - static_cast<double>(c->hd.levels.updates) / c->hd.levels.updates_global;
      auto it = global_depths.find(order);
      if (it != global_depths.end()) {
        for (int g = 0; g < kGauges; ++g) {
          double hmax = 0.0, diff = 0.0;
          for (std::size_t k = 0; k < depths.size() && k < it->second.size(); ++k) {
            hmax = std::max(hmax, it->second[k][g]);
            diff = std::max(diff, std::abs(depths[k][g] - it->second[k][g]));
          }
          state.counters["gauge" + std::to_string(g + 1) + "_pct"] = hmax > 0 ? 100.0 * diff / hmax : 0.0;
        }
      }
    }
    state.ResumeTiming();
  }
}
// The global step first (the reference of the gauges), then the levels.
BENCHMARK(BM_ValleyDamBreak)
    ->ArgNames({"order", "levels"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
