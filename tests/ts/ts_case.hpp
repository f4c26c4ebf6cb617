#pragma once
// Helpers of the temperature-salinity tests: the HD module and its
// temperature-salinity section read from a setup text on a generated mesh,
// the real HD solver stepped with the module after every sub-step, and the
// heat and salt content of the water.

#include <algorithm>
#include <cmath>
#include <string>

#include "../hydro/setup_support.hpp"
#include "hydro/sw_fluxes.hpp"
#include "hydro/time_step.hpp"
#include "parallel/exact_sum.hpp"
#include "ts/ts_module.hpp"

namespace vhd::test {

// A subsection of TEMPERATURE_SALINITY_MODULE (path "" for the section).
inline std::string TsSection(const std::string& path, const std::string& keys) {
  return std::string("[VantorHD.HYDRODYNAMIC_MODULE.TEMPERATURE_SALINITY_MODULE")
      .append(path.empty() ? "" : "." + path)
      .append("]\n")
      .append(keys);
}

class TsCase : public HdSetupFixture {
 public:
  // HD and TS setup from the text; overall steps of dt, nsteps of them.
  void SetupTs(const std::string& body, const Mesh& mesh, double dt = 30.0, int nsteps = 10) {
    Open(body);
    time.dt = dt;
    time.last_step = nsteps;
    modules.ndim = 2;
    meshes.clear();
    meshes.push_back(mesh);
    SetupHD(hd, run, time, modules, meshes, [this](HdModule& h, const Mesh& m) {
      SetupStructureTS(ts, h, m);
      ConnectDensityTS(ts, h);
    });
  }

  // Solver tables, initial HD state and the initial step of the module.
  void Start() {
    const Mesh& mesh = meshes[0];
    SetupSolverHD(hd, mesh, solver);
    SetupSolverTS(ts, hd, solver, mesh);
    InitialiseStateHD(hd, mesh);
    InitialStepHD(hd, solver, mesh);
    InitialStepTS(ts, hd);
  }

  // Sets temperature and salinity of every element from functions of the
  // centroid (and their density).
  template <class FT, class FS>
  void Fill(FT temperature, FS salinity) {
    const Mesh& mesh = meshes[0];
    Array1<double>& T = ts.tr.data[kTsTemperature].ad.c;
    Array1<double>& S = ts.tr.data[kTsSalinity].ad.c;
    for (int e = 1; e <= hd.state.nelements; ++e) {
      T[e] = temperature(mesh.elements.xc[e], mesh.elements.yc[e]);
      S[e] = salinity(mesh.elements.xc[e], mesh.elements.yc[e]);
    }
    UpdateDensityTS(ts.density, T, S, hd.state.nelements_local);
  }

  // One overall step: HD sub-steps, each followed by the module.
  void Step() {
    const Mesh& mesh = meshes[0];
    const double t1 = t + time.dt;
    while (std::abs(t1 - t) > 1e-6 && run_status >= 0) {
      const double dt = std::min(CALCTIMESTEPHD(hd, solver, mesh, t, t1), t1 - t);
      StepHD(hd, solver, mesh, t, dt, run_status);
      t += dt;
      StepTS(ts, hd, solver, mesh, t, dt);
      ++substeps;
    }
  }

  // Content c h A of quantity k over the owned elements (K m3 or PSU m3).
  double Content(int k) const {
    ExactSum m;
    const double* area = ElementAreasHD(solver, meshes[0]);
    const Array1<double>& c = ts.tr.data[k].ad.c;
    for (int e = 1; e <= hd.state.nelements_owned; ++e) m.Add(c[e] * hd.state.h[e] * area[e]);
    return m.Value();
  }

  // What the solver booked for quantity k since the start: boundaries,
  // sources, clamp, drying, surface, decay and heat exchange.
  double Booked(int k) const {
    const AdComponent& a = ts.tr.data[k].ad;
    ExactSum s;
    s.Add(a.boundary_inflow);
    s.Subtract(a.boundary_outflow);
    s.Add(a.source_inflow);
    s.Subtract(a.source_outflow);
    for (int e = 1; e <= hd.state.nelements_owned; ++e) {
      s.Add(a.clamp_total[e]);
      s.Add(a.drying_total[e]);
      s.Add(a.surface_total[e]);
      s.Add(-a.decay_total[e]);
      if (k == kTsTemperature) s.Add(ts.heat_total[e]);
    }
    return s.Value();
  }

  // Largest |c - value| of quantity k over the local elements.
  double Deviation(int k, double value) const {
    double d = 0.0;
    const Array1<double>& c = ts.tr.data[k].ad.c;
    for (int e = 1; e <= hd.state.nelements_local; ++e) d = std::max(d, std::abs(c[e] - value));
    return d;
  }

  TsModule ts;
  HdSolver solver;
  double t = 0.0;
  int run_status = 0;
  long long substeps = 0;
};

}  // namespace vhd::test
