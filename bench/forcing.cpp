// The HD sub-step with wind, air pressure and Coriolis on against the same
// step without forcing, on generated meshes of random triangles.
//
//   bench_forcing [--benchmark_filter=...]
// Counters: Melem_stages_per_s (elements x stages / wall-clock s) and
// Melem_stages_per_cpu_s (per CPU-second of all threads). Argument forcing:
// 0 none; 1 wind and air pressure as a map of format 3 (values per element
// at every step; a constant map, so the time is that of the update, not of
// reading a file) and Coriolis of type 1; 2 Coriolis only; 3 a uniform wind
// (format 0) only; 4 as 1 with rain of 100 mm/h (format 0). A constant
// map costs what a file map does between its steps (the pressure gradients
// of the steps are read at every update all the same). BM_ForcingShare
// times the steps with and without forcing in turn; BM_StreamTriad gives
// one thread's memory bandwidth, the floor of a streaming pass.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <time.h>
#include <memory>
#include <vector>

#include "core/omp.hpp"
#include "hd_case.hpp"
#include "hydro/hd_module.hpp"
#include "hydro/time_step.hpp"

namespace {

using namespace vhd;

using Case = bench::HdCase;

// The basin of bench_hd_step in UTM zone 32 (Coriolis allowed, the wind
// turned per element to the mesh axes) with the forcing of the argument.
std::unique_ptr<Case> MakeCase(int elements, int order, int forcing) {
  auto prepare = [forcing](HdModule& hd, const Mesh& mesh) {
    HdWindForcing& w = hd.forcing.wind;
    if (forcing == 1 || forcing == 4) {
      w.type = 1;
      w.format = 3;
      InitDataSpec(w.data, 3, {990.0, 12.0, -5.0});
      w.data.type_of_soft_start = kSoftStartNone;
    } else if (forcing == 3) {
      w.type = 1;
      w.format = 0;
      w.constant_speed = 13.0;
      w.constant_direction = 290.0;
    }
    if (forcing == 4) {
      HdPrecipitation& rain = hd.precipitation;
      rain.type_of_precipitation = 1;
      InitDataSpec(rain.precipitation, 1, {2400.0});
      rain.precipitation.type_of_soft_start = kSoftStartNone;
      for (Array1<double>* a : {&rain.gain, &rain.loss, &rain.gain_total, &rain.loss_total})
        a->assign(mesh.elements.nelements, 0.0);
    }
    if (forcing == 1 || forcing == 2 || forcing == 4) {
      hd.forcing.coriolis.type = 1;
      hd.forcing.coriolis.coefficient_given = true;
      hd.forcing.coriolis.coefficient = 1.2e-4;
    }
  };
  return bench::MakeHdCase(elements, order, prepare, "UTM-32");
}

void BM_HdStepForcing(benchmark::State& state) {
  const int elements = static_cast<int>(state.range(0));
  const int order = static_cast<int>(state.range(1));
  const int threads = static_cast<int>(state.range(2));
  const int forcing = static_cast<int>(state.range(3));
  OmpSetThreads(threads);
  auto c = MakeCase(elements, order, forcing);
  int status = 0;
  double t = 0;
  const std::clock_t cpu0 = std::clock();
  for (auto _ : state) {
    const double dt = CALCTIMESTEPHD(c->hd, c->solver, c->mesh, t, t + 1e9);
    StepHD(c->hd, c->solver, c->mesh, t, dt, status);
    t += dt;
  }
  const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
  if (status < 0) state.SkipWithError("the HD state blew up");
  const int ne = c->hd.state.nelements;
  const double stages = order == 2 ? 2.0 : 1.0;
  state.counters["Melem_stages_per_cpu_s"] = ne * stages * 1e-6 * static_cast<double>(state.iterations()) / cpu;
  state.counters["Melem_stages_per_s"] =
      benchmark::Counter(ne * stages * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
  OmpSetThreads(1);
}

// The cost of the forcing on a loaded host: the step without forcing and the
// step with wind, pressure map, Coriolis and rain (forcing 4) taken in turn,
// one sub-step each per iteration; the counters are the shortest wall-clock
// time of each over the run (ms) and the forcing's cost relative to the
// plain step, min_with / min_without - 1. Other work on the host lengthens some steps
// but hardly the shortest.
void BM_ForcingShare(benchmark::State& state) {
  const int elements = static_cast<int>(state.range(0));
  const int order = static_cast<int>(state.range(1));
  OmpSetThreads(1);
  auto plain = MakeCase(elements, order, 0), forced = MakeCase(elements, order, 4);
  int status = 0;
  double t_plain = 0, t_forced = 0, best_plain = 1e300, best_forced = 1e300;
  double cpu_plain = 0, cpu_forced = 0, best_cpu_plain = 1e300, best_cpu_forced = 1e300;
  auto thread_cpu_ms = [] {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return 1e3 * static_cast<double>(ts.tv_sec) + 1e-6 * static_cast<double>(ts.tv_nsec);
  };
  auto step = [&status, &thread_cpu_ms](Case& c, double& t, double& best, double& cpu, double& best_cpu) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu0 = thread_cpu_ms();
    const double dt = CALCTIMESTEPHD(c.hd, c.solver, c.mesh, t, t + 1e9);
    StepHD(c.hd, c.solver, c.mesh, t, dt, status);
    t += dt;
    const double used = thread_cpu_ms() - cpu0;
    cpu += used;
    best_cpu = std::min(best_cpu, used);
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  };
  for (auto _ : state) {
    step(*plain, t_plain, best_plain, cpu_plain, best_cpu_plain);
    step(*forced, t_forced, best_forced, cpu_forced, best_cpu_forced);
  }
  if (status < 0) state.SkipWithError("the HD state blew up");
  state.counters["min_without_ms"] = best_plain;
  state.counters["min_with_ms"] = best_forced;
  state.counters["cost_percent"] = 100.0 * (best_forced / best_plain - 1.0);
  // The same from the thread's CPU time: shortest step and the sums.
  state.counters["cpu_min_without_ms"] = best_cpu_plain;
  state.counters["cpu_min_with_ms"] = best_cpu_forced;
  state.counters["cpu_min_cost_percent"] = 100.0 * (best_cpu_forced / best_cpu_plain - 1.0);
  state.counters["cpu_sum_cost_percent"] = 100.0 * (cpu_forced / cpu_plain - 1.0);
}

// The memory bandwidth of one thread, for the floor of a streaming pass:
// a = b + s c over three arrays of n doubles (24 bytes read and written per
// element, 32 with the write-allocate of a). Counter: GB/s over the 32 bytes,
// by the thread's CPU time.
void BM_StreamTriad(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  OmpSetThreads(1);
  std::vector<double> a(n, 0.0), b(n, 1.0), c(n, 2.0);
  const std::clock_t cpu0 = std::clock();
  for (auto _ : state) {
    double* pa = a.data();
    const double *pb = b.data(), *pc = c.data();
    for (int i = 0; i < n; ++i) pa[i] = pb[i] + 0.5 * pc[i];
    benchmark::DoNotOptimize(a.data());
    benchmark::ClobberMemory();
  }
  const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
  state.counters["GB_per_cpu_s"] = 32.0 * n * static_cast<double>(state.iterations()) / cpu * 1e-9;
}

BENCHMARK(BM_StreamTriad)->Arg(4'000'000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ForcingShare)
    ->ArgNames({"elements", "order"})
    ->Args({1'000'000, 1})
    ->Args({1'000'000, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

BENCHMARK(BM_HdStepForcing)
    ->ArgNames({"elements", "order", "threads", "forcing"})
    ->Args({1'000'000, 1, 1, 0})
    ->Args({1'000'000, 1, 1, 1})
    ->Args({1'000'000, 1, 1, 2})
    ->Args({1'000'000, 1, 1, 3})
    ->Args({1'000'000, 1, 1, 4})
    ->Args({1'000'000, 2, 1, 0})
    ->Args({1'000'000, 2, 1, 1})
    ->Args({1'000'000, 2, 1, 4})
    ->Args({1'000'000, 2, 2, 0})
    ->Args({1'000'000, 2, 2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
