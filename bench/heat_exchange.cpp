// One heat-exchange step (the four fluxes and the temperature source of
// every element) on generated meshes of random triangles in UTM zone 32.
//
//   bench_heat_exchange [--benchmark_filter=...]
// Counters: Melem_per_s (elements / wall-clock s) and Melem_per_cpu_s (per
// CPU-second of all threads). Sensible heat with free convection (type 2),
// latent heat with the wind profile. Argument radiation: 1 short and long
// wave computed (the sun's position per element), 3 both given as
// constants.

#include "ts/heat_exchange.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include "hd_case.hpp"
#include "hydro/hd_module.hpp"
#include "io/setup.hpp"

namespace {

using namespace vhd;

struct Case {
  std::unique_ptr<bench::HdCase> basin;  // the mesh and the HD module
  HeatExchangeTS hx;
  Array1<double> T, source, evaporation, density;
};

// The basin of bench_hd_step in UTM zone 32 (the sun's position per element),
// every element wet, with a uniform wind of 5 m/s.
std::unique_ptr<Case> MakeCase(int elements, int radiation) {
  auto c = std::make_unique<Case>();
  c->basin = bench::MakeHdCase(elements, 1, {}, "UTM-32");
  const Mesh& mesh = c->basin->mesh;
  const int ne = mesh.elements.nelements;
  HdModule& hd = c->basin->hd;
  hd.time_axis.start = {2021, 6, 21, 6, 0, 0};
  hd.forcing.wind.type = 1;
  hd.forcing.wind.u = 3.0, hd.forcing.wind.v = -4.0;

  const std::string r = std::to_string(radiation);
  const std::string path =
      "/tmp/bench_heat_exchange_" + std::to_string(static_cast<long>(::getpid())) + ".toml";
  std::ofstream(path)
      << "[VantorHD.TEMPERATURE_SALINITY_MODULE.HEAT_EXCHANGE]\ntype = 1\nstorage = 2\n"
      << "type_of_sensible_heat = 2\ntype_of_short_wave_radiation = " << r
      << "\ntype_of_long_wave_radiation = " << r << "\n";
  SktOpenFile(path, false);
  SktOpenTarget("VantorHD");
  SktOpenSection("TEMPERATURE_SALINITY_MODULE", kNoIndex, nullptr, false);
  SetupHeatExchangeTS(c->hx, hd, mesh);
  SktCloseSection();
  SktClose();
  std::remove(path.c_str());

  c->T.assign(ne, 0.0);
  for (int e = 1; e <= ne; ++e) c->T[e] = 8.0 + 10.0 * (e % 7) / 7.0;
  c->source.assign(ne, 0.0);
  c->evaporation.assign(ne, 0.0);
  c->density.assign(ne, 1010.0);
  return c;
}

void BM_HeatExchange(benchmark::State& state) {
  auto c = MakeCase(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const int ne = c->basin->mesh.elements.nelements;
  double t = 0.0;
  const std::clock_t cpu0 = std::clock();
  for (auto _ : state) {
    CALCHEATEXCHANGE(c->hx, c->basin->hd, c->basin->mesh, t, 30.0, c->T, c->density, 1000.0,
                     c->source, &c->evaporation);
    t += 30.0;
    benchmark::DoNotOptimize(c->source.data());
  }
  const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
  const double work = static_cast<double>(ne) * static_cast<double>(state.iterations());
  state.counters["Melem_per_s"] = benchmark::Counter(work * 1e-6, benchmark::Counter::kIsRate);
  state.counters["Melem_per_cpu_s"] = cpu > 0 ? work * 1e-6 / cpu : 0.0;
  state.counters["elements"] = ne;
}

BENCHMARK(BM_HeatExchange)
    ->ArgNames({"elements", "radiation"})
    ->Args({20000, 1})
    ->Args({20000, 3})
    ->Args({200000, 1})
    ->Args({200000, 3})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
