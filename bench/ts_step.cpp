// The HD step with temperature and salinity against the HD step with two
// transported components, on the HD case of bench_hd_step (second order):
//   mode 0  per HD sub-step: the HD step, the gathering of its water
//           movement and one transport step of each of two components;
//   mode 1  per HD sub-step: the HD step with the baroclinic force of the
//           density field and the temperature-salinity step (both
//           quantities carried, the density field formed from them);
//   mode 2  as 1 with heat exchange (latent, sensible and long-wave fluxes).
// Both quantities and both components use the same scheme (midpoint, second
// order, dispersion from a constant coefficient). Time is CPU time of the
// process (all threads): the machine is shared.
//
//   bench_ts_step [--benchmark_filter=...]
// Counter: cpu_ms_per_substep (HD step and what follows it); the ratio of
// mode 1 or 2 to mode 0 is the cost of the module against two plain
// components.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/omp.hpp"
#include "hd_case.hpp"
#include "io/setup.hpp"
#include "log/log.hpp"
#include "transport/ad_solver.hpp"
#include "ts/ts_module.hpp"

namespace {

using namespace vhd;

const char* kSetup = R"([VantorHD]
[VantorHD.HYDRODYNAMIC_MODULE]
[VantorHD.HYDRODYNAMIC_MODULE.TEMPERATURE_SALINITY_MODULE]
temperature_mode = 2
salinity_mode = 2
[VantorHD.HYDRODYNAMIC_MODULE.TEMPERATURE_SALINITY_MODULE.DENSITY]
type = 1
[VantorHD.HYDRODYNAMIC_MODULE.TEMPERATURE_SALINITY_MODULE.SOLUTION_TECHNIQUE]
scheme_of_time_integration = 2
scheme_of_space_discretization_horizontal = 2
[VantorHD.HYDRODYNAMIC_MODULE.TEMPERATURE_SALINITY_MODULE.DISPERSION.TEMPERATURE.HORIZONTAL_DISPERSION]
type = 2
[VantorHD.HYDRODYNAMIC_MODULE.TEMPERATURE_SALINITY_MODULE.DISPERSION.TEMPERATURE.HORIZONTAL_DISPERSION.DISPERSION_COEFFICIENT]
constant_value = 0.1
[VantorHD.HYDRODYNAMIC_MODULE.TEMPERATURE_SALINITY_MODULE.DISPERSION.SALINITY.HORIZONTAL_DISPERSION]
type = 2
[VantorHD.HYDRODYNAMIC_MODULE.TEMPERATURE_SALINITY_MODULE.DISPERSION.SALINITY.HORIZONTAL_DISPERSION.DISPERSION_COEFFICIENT]
constant_value = 0.1
)";

const char* kHeat = R"([VantorHD.HYDRODYNAMIC_MODULE.TEMPERATURE_SALINITY_MODULE.HEAT_EXCHANGE]
type = 1
type_of_short_wave_radiation = 0
storage = 0
)";

void BM_TsStep(benchmark::State& state) {
  const int elements = static_cast<int>(state.range(0));
  const int mode = static_cast<int>(state.range(1));
  OmpSetThreads(static_cast<int>(state.range(2)));
  // Modes 1, 2: the module from a setup file, read where the HD setup reads
  // it (before the HD solver setup, which takes the density field for the
  // baroclinic force).
  TsModule ts;
  const std::string dir = (std::filesystem::temp_directory_path() / "vhd_bench_ts").string();
  std::function<void(HdModule&, const Mesh&)> prepare;
  if (mode != 0) {
    prepare = [&](HdModule& hd, const Mesh& mesh) {
      std::filesystem::create_directories(dir);
      const std::string path = dir + "/setup.toml";
      std::ofstream(path) << kSetup << (mode == 2 ? kHeat : "");
      SktOpenFile(path, true);
      SktOpenTarget("VantorHD");
      SktOpenSection("HYDRODYNAMIC_MODULE");
      hd.mode = 2;
      SetupStructureTS(ts, hd, mesh);
      ConnectDensityTS(ts, hd);
      SktCloseSection();
    };
  }
  auto c = bench::MakeHdCase(elements, 2, prepare);
  const ElementTable& E = c->mesh.elements;
  auto field = [&](int e, double a, double b) { return a + b * std::sin(E.xc[e] / 500.0) * std::cos(E.yc[e] / 700.0); };

  // Mode 0: two components on the solver directly.
  AdSolutionTechnique technique;
  technique.scheme_of_time_integration = 2;
  technique.scheme_of_space_discretization_horizontal = 2;
  AdSolver ad;
  AdFlow flow;
  AdComponent comp[2];
  if (mode == 0) {
    ad.Setup(c->hd, c->solver, c->mesh, technique);
    AllocateFlowAD(c->hd, flow);
    for (int k = 0; k < 2; ++k) {
      AllocateComponentAD(c->hd, comp[k]);
      for (int e = 1; e <= E.nelements; ++e) comp[k].c[e] = field(e, 10.0 + 20.0 * k, 2.0);
      comp[k].dispersion.assign(E.nelements, 0.1);
    }
    BeginFlowAD(c->hd, flow);
  } else {
    SetupSolverTS(ts, c->hd, c->solver, c->mesh);
    InitialStepTS(ts, c->hd);
    for (int e = 1; e <= E.nelements; ++e) {
      ts.tr.data[kTsTemperature].ad.c[e] = field(e, 10.0, 2.0);
      ts.tr.data[kTsSalinity].ad.c[e] = field(e, 30.0, 2.0);
    }
    UpdateDensityTS(ts.density, TemperatureTS(ts), SalinityTS(ts), c->hd.state.nelements_local);
  }

  int status = 0;
  double t = 0;
  std::clock_t cpu = 0;
  for (auto _ : state) {
    const std::clock_t c0 = std::clock();
    const double dt = CALCTIMESTEPHD(c->hd, c->solver, c->mesh, t, t + 1e9);
    StepHD(c->hd, c->solver, c->mesh, t, dt, status);
    t += dt;
    if (mode == 0) {
      GatherFlowAD(c->hd, c->solver, c->mesh, dt, flow);
      for (AdComponent& k : comp) ad.Step(flow, k);
    } else {
      StepTS(ts, c->hd, c->solver, c->mesh, t, dt);
    }
    cpu += std::clock() - c0;
  }
  if (status < 0) state.SkipWithError("the HD state blew up");
  state.counters["cpu_ms_per_substep"] =
      1e3 * static_cast<double>(cpu) / CLOCKS_PER_SEC / static_cast<double>(state.iterations());
  state.counters["elements"] = E.nelements;
  if (mode != 0) {
    CloseInputsTS(ts);
    SktClose();
    CloseLogFile();
    std::filesystem::remove_all(dir);
  }
  OmpSetThreads(1);
}

BENCHMARK(BM_TsStep)
    ->ArgNames({"elements", "mode", "threads"})
    ->Args({200'000, 0, 1})
    ->Args({200'000, 1, 1})
    ->Args({200'000, 2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
