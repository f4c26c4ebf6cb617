// One heat-exchange step (the four fluxes and the temperature source of
// every element) on generated meshes of random triangles in UTM zone 32.
//
//   bench_heat_exchange [--benchmark_filter=...]
// Counters: Melem_per_s (elements / wall-clock s) and Melem_per_cpu_s (per
// CPU-second of all threads). Sensible heat with free convection (type 2),
// latent heat with the wind profile. Argument radiation: 1 short and long
// wave computed (the sun's position per element), 3 both given as
// constants.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include "hydro/hd_module.hpp"
#include "io/setup.hpp"
#include "mesh/generate.hpp"
#include "mesh/mesh.hpp"
#include "ts/heat_exchange.hpp"

namespace {

using namespace vhd;

struct Case {
  Mesh mesh;
  HdModule hd;
  HeatExchangeTS hx;
  Array1<double> T, source, evaporation, density;
};

std::unique_ptr<Case> MakeCase(int elements, int radiation) {
  auto c = std::make_unique<Case>();
  RectangleMeshSpec spec;
  const int n = static_cast<int>(std::lround(std::sqrt(elements / 2.0)));
  spec.nx = spec.ny = n;
  spec.x0 = 500000.0, spec.y0 = 6000000.0;
  spec.x1 = spec.x0 + n * 10.0, spec.y1 = spec.y0 + n * 10.0;
  spec.layout = CellLayout::kRandomTriangles;
  spec.jitter = 0.2;
  spec.projection = "UTM-32";
  spec.bed = [](double, double) { return -5.0; };
  GenerateRectangleMesh(spec, c->mesh);
  SetupMeshGeometry(c->mesh);
  const int ne = c->mesh.elements.nelements;
  HdModule& hd = c->hd;
  hd.time_axis.start = {2021, 6, 21, 6, 0, 0};
  hd.state.nelements_owned = ne;
  hd.state.wetdry.assign(ne, 1);
  hd.forcing.wind.type = 1;
  hd.forcing.wind.u = 3.0, hd.forcing.wind.v = -4.0;

  const std::string r = std::to_string(radiation);
  const std::string path = "/tmp/bench_heat_exchange_" + std::to_string(static_cast<long>(::getpid())) + ".toml";
  std::ofstream(path) << "[VantorHD.TEMPERATURE_SALINITY_MODULE.HEAT_EXCHANGE]\ntype = 1\nstorage = 2\n"
                      << "type_of_sensible_heat = 2\ntype_of_short_wave_radiation = " << r
                      << "\ntype_of_long_wave_radiation = " << r << "\n";
  SktOpenFile(path, false);
  SktOpenTarget("VantorHD");
  SktOpenSection("TEMPERATURE_SALINITY_MODULE", kNoIndex, nullptr, false);
  SetupHeatExchangeTS(c->hx, hd, c->mesh);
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
  const int ne = c->mesh.elements.nelements;
  double t = 0.0;
  const std::clock_t cpu0 = std::clock();
  for (auto _ : state) {
    CALCHEATEXCHANGE(c->hx, c->hd, c->mesh, t, 30.0, c->T, c->density, 1000.0, c->source, &c->evaporation);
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
