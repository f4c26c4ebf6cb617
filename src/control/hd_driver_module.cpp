/*
 * Fits the hydrodynamics, together with temperature, salinity and density (the TS part), to the
 * driver's Module calls. Setup builds the HD record on all of the domain's meshes, then picks the
 * velocity mesh that the solver, the TS part and the outputs use from then on. Each step runs HD
 * first and TS after it. The time of the state reached is kept, so that an output asked for
 * outside the step grid still carries the right time. Every method after Setup dereferences mesh_,
 * so Setup must come first.
 */
#include "control/hd_driver_module.hpp"

#include <vector>

#include "hydro/time_step.hpp"
#include "log/log.hpp"

namespace vhd {

void HdDriverModule::Setup(const ModuleContext& context) {
  std::vector<const Mesh*> meshes;
  for (const DomainMesh& dm : context.domain.meshes) meshes.push_back(&dm.mesh);
  // The subdomain must be known before SetupHD reads the meshes.
  hd_.subdomain = &context.subdomain;
  SetupHD(hd_, context.run, context.time, context.selection, meshes,
          [this](HdModule& hd, const Mesh& mesh) {
            SetupStructureTS(ts_, hd, mesh);
            ConnectDensityTS(ts_, hd);
          });
  // The setting is 1-based: number_of_2D_mesh_velocity = 1 picks meshes[0].
  mesh_ = meshes[static_cast<std::size_t>(hd_.number_of_2D_mesh_velocity - 1)];
  run_ = &context.run;
  dt_overall_ = context.time.dt;
  SetupSolverHD(hd_, *mesh_, solver_);
  SetupSolverTS(ts_, hd_, solver_, *mesh_);
  // The outputs need TS and the subdomain before SetupOutputsHD reads the output sections.
  outputs_.ts = &ts_;
  outputs_.list.sub = &context.subdomain;
  SetupOutputsHD(outputs_, *mesh_, context.run, context.time);
}

void HdDriverModule::InitialStep(double t, int& /*run_status*/) {
  InitialiseStateHD(hd_, *mesh_);
  InitialStepHD(hd_, solver_, *mesh_);
  InitialStepTS(ts_, hd_);
  t_state_ = t;
}

void HdDriverModule::OpenOutputs() {
  OpenOutputFilesHD(outputs_, hd_, *mesh_);
  OpenSourceOutputHD(hd_);
}

void HdDriverModule::WriteOutput(int n) {
  // Step -1 writes the current state at the time it was reached.
  const double t = n >= 0 ? n * dt_overall_ : t_state_;
  WriteOutputHD2D(outputs_, hd_, *mesh_, n, t);
  WriteSourceOutputHD(hd_, n, t);
}

double HdDriverModule::TimeStep(double t, double t_end) {
  return CALCTIMESTEPHD(hd_, solver_, *mesh_, t, t_end);
}

void HdDriverModule::Step(const StepTimes& times, int& run_status) {
  // The driver hands the time reached at the end of the sub-step.
  StepHD(hd_, solver_, *mesh_, times.t - times.dt, times.dt, run_status);
  // TS does not step on a flow state that HD has flagged as failed.
  if (run_status >= 0) StepTS(ts_, hd_, solver_, *mesh_, times.t, times.dt);
  t_state_ = times.t;
  UpdateOutputsHD(outputs_, hd_, solver_, *mesh_, times.dt);
}

void HdDriverModule::CloseOutputs() { CloseOutputFilesHD(outputs_); }

void HdDriverModule::CloseInputs() {
  CloseBoundaryDataHD(hd_.boundary);
  ClosePrecipitationHD(hd_.precipitation);
  CloseForcingDataHD(hd_);
  CloseSourcesHD(hd_);
  CloseInputsTS(ts_);
}

void HdDriverModule::OutputStatistics() { OutputStatisticsHD(outputs_, *run_); }

void HdDriverModule::PrintStatistics() {
  PrintTimeStepStatisticsHD(hd_);
  // The driver reads this value later through VolumeBalanceError for the terminal summary.
  volume_error_ = RelativeContinuityError(PrintVolumeBalanceHD(outputs_, hd_, *mesh_, *run_));
}

void HdDriverModule::PrintTimings() {
  vhd::PrintTimings(hd_.timing);
  // TS timings exist only when transport is active.
  if (ts_.transport) {
    vhd::PrintTimings(ts_.tr.timing);
    vhd::PrintTimings(ts_.timing);
  }
}

double HdDriverModule::MeshSizeFigure() const {
  // Owned elements: the figure is summed over the processes.
  return mesh_ ? static_cast<double>(mesh_->elements.nelements_int) : 0.0;
}

}  // namespace vhd
