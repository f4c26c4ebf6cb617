/*
 * Adapts the particle-tracking library to the driver's module calls. Setup builds the PT record
 * from every domain mesh, along with its mesh outputs. CheckCoupling then finds the hydrodynamic
 * module, requires it to compute velocities on the particles' mesh, copies its bed roughness and
 * keeps a pointer to its flow state. InitialStep, Step and WriteOutput read that flow through hd_,
 * so they depend on CheckCoupling having succeeded first. The remaining calls only hand pt_ and
 * mesh_outputs_ to the library.
 */
#include "control/pt_driver_module.hpp"

#include <vector>

#include "control/hd_driver_module.hpp"
#include "log/log.hpp"
#include "mesh/femdata.hpp"
#include "particles/pt_inputs.hpp"

namespace vhd {

void PtDriverModule::Setup(const ModuleContext& context) {
  std::vector<const Mesh*> meshes;
  for (const DomainMesh& dm : context.domain.meshes) meshes.push_back(&dm.mesh);
  SetupPT(pt_, mode_, context.run, context.time, meshes, &context.subdomain);
  SetupOutputsPTMesh(mesh_outputs_, pt_, context.run, context.time);
}

bool PtDriverModule::CheckCoupling(const ModuleSet& modules) {
  const auto* hd = dynamic_cast<const HdDriverModule*>(modules.Get(ModuleKind::HD));
  if (!hd) FatalError("SetupPT: particle tracking needs the hydrodynamic module (mode_of_hydrodynamic_module)");
  if (hd->hd().number_of_2D_mesh_velocity != pt_.mesh_number)
    FatalError("SetupPT: the particles move on mesh " + std::to_string(pt_.mesh_number) +
               " but the hydrodynamic module computes on mesh " +
               std::to_string(hd->hd().number_of_2D_mesh_velocity) + " (number_of_2D_mesh_velocity)");
  // hd_ points into the hydrodynamic module's record, so it is only usable while that module
  // remains in the module set.
  hd_ = &hd->hd().state;
  BedRoughnessFromHdPT(pt_, hd->hd().bed);
  return true;
}

void PtDriverModule::InitialStep(double /*t*/, int& /*run_status*/) { UpdateInitStepPT(pt_, *hd_); }

void PtDriverModule::OpenOutputs() {
  OpenOutputsPT(pt_);
  OpenOutputFilesPTMesh(mesh_outputs_, pt_);
}

void PtDriverModule::WriteOutput(int n) {
  WriteOutputsPT(pt_, n);
  WriteOutputPTMesh(mesh_outputs_, pt_, *hd_, n);
}

// Particles move once per call, using only the step number, on the flow the hydrodynamic module
// left after its sub-steps.
void PtDriverModule::Step(const StepTimes& times, int& /*run_status*/) { StepPT(pt_, *hd_, times.n); }

void PtDriverModule::CloseOutputs() {
  CloseOutputsPT(pt_);
  CloseOutputFilesPTMesh(mesh_outputs_);
}

void PtDriverModule::CloseInputs() {
  CloseInputsPT(pt_);
}

void PtDriverModule::PrintStatistics() { PrintStatisticsPT(pt_); }

void PtDriverModule::PrintTimings() { vhd::PrintTimings(pt_.timing); }

}  // namespace vhd
