/*
 * Connects the sand-transport computation to the driver. Setup finds the hydrodynamic module and
 * keeps pointers to its mutable record and its mesh. It then reads this module's section and its
 * field outputs, and with morphology on it prepares the hydrodynamic module for bed change.
 * InitialStep computes the bed load of the initial flow, and Step advances sand transport over
 * each sub-step, recording its time. WriteOutput fills one work array per item, sized in
 * OpenOutputs, using that recorded time for the record written with step -1.
 */
#include "control/st_driver_module.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "control/hd_driver_module.hpp"
#include "hydro/bed_change.hpp"
#include "io/setup.hpp"
#include "io/units.hpp"
#include "log/log.hpp"
#include "parallel/subdomain.hpp"

namespace vhd {

namespace {

// Ties an input key to the output item that the key switches on.
struct StItemDefinition {
  const char* key;
  OutputItem item;
};

// No bed load is a value in a dry element.
OutputItem Item(int code, const char* name, int type, int unit) {
  return MakeOutputItem(code, name, type, unit, 1, false, false);
}

const std::vector<StItemDefinition>& StOutputItems() {
  // Built once on first use; its order is the order in which the chosen items are written.
  static const std::vector<StItemDefinition> kItems = {
      {"BED_LOAD_X", Item(kStBedLoadX, "Bed load x", kUvqIBedLoad, kUvqUm2PerSec)},
      {"BED_LOAD_Y", Item(kStBedLoadY, "Bed load y", kUvqIBedLoad, kUvqUm2PerSec)},
      {"BED_LOAD_MAGNITUDE", Item(kStBedLoadMagnitude, "Bed load magnitude", kUvqIBedLoad, kUvqUm2PerSec)},
      {"BED_LEVEL", Item(kStBedLevel, "Bed level", kUvqIBathymetry, kUvqUmeter)},
      {"BED_LEVEL_CHANGE", Item(kStBedLevelChange, "Bed level change", kUvqIBathymetry, kUvqUmeter)},
  };
  return kItems;
}

void ReadItemsST(OutputSpec& spec, void* /*context*/) {
  for (const StItemDefinition& def : StOutputItems()) {
    bool on = false;
    // Each key is a boolean that defaults to off, so an output naming no keys has no items.
    SktReadKeyword(def.key, on, false);
    if (on) spec.items.push_back(def.item);
  }
}

void ItemValues(const StModule& st, const HdState& s, int code, int nown, int ne, double delete_value,
                Array1<double>& values) {
  // Elements are numbered from 1. Owned elements 1..nown get values and the rest get the delete
  // value; e.g. with nown 3 and ne 5, elements 4 and 5 get delete_value.
  for (int e = 1; e <= nown; ++e) {
    double v = 0.0;
    switch (code) {
      case kStBedLoadX: v = st.qx[e]; break;
      case kStBedLoadY: v = st.qy[e]; break;
      // Example: qx 3 and qy 4 give a magnitude of 5.
      case kStBedLoadMagnitude: v = std::sqrt(st.qx[e] * st.qx[e] + st.qy[e] * st.qy[e]); break;
      // Bed level is the negated depth, so a depth of 2 m gives -2.
      case kStBedLevel: v = -s.d[e]; break;
      case kStBedLevelChange: v = st.bed_change[e]; break;
      // An unknown code writes 0.
      default: break;
    }
    values[e] = v;
  }
  for (int e = nown + 1; e <= ne; ++e) values[e] = delete_value;
}

}  // namespace

void StDriverModule::Setup(const ModuleContext& context) {
  // A context without a module set is treated like a missing hydrodynamic module.
  Module* hd_slot = context.modules ? context.modules->Get(ModuleKind::HD) : nullptr;
  auto* hd = dynamic_cast<HdDriverModule*>(hd_slot);
  if (!hd)
    FatalError("SetupST: the sand transport module moves sand with the computed flow: "
               "mode_of_hydrodynamic_module in MODULE_SELECTION must select the hydrodynamic module");
  hd_ = &hd->mutable_hd();
  mesh_ = &hd->mesh();
  run_ = &context.run;
  dt_overall_ = context.time.dt;
  // The section stays open through SetupST and SetupOutputs, which read its keys, and is closed
  // only after the output types are checked.
  SktOpenSection(ModuleSectionName(ModuleKind::ST));
  SetupST(st_, *hd_, *mesh_);
  if (st_.morphology == 1) PrepareBedChangeHD(*hd_);
  OutputModuleInfo info;
  info.module = "ST";
  info.read_items = ReadItemsST;
  outputs_.sub = hd_->subdomain;
  SetupOutputs(outputs_, info, *mesh_, context.run, context.time);
  for (const OutputSpec& spec : outputs_.outputs)
    if (spec.type != kOutputField2D)
      FatalError("SetupOutputsST: Output type not supported - type " + std::to_string(spec.type) + " in " +
                 spec.section + "; the sand transport outputs are field outputs (type 1)");
  SktCloseSection();
}

void StDriverModule::InitialStep(double t, int& /*run_status*/) {
  // The bed load of the initial flow, for the first output.
  CalcBedLoadInputsST(st_, *hd_);
  CalcBedLoadST(st_, *hd_);
  t_state_ = t;
}

void StDriverModule::OpenOutputs() {
  // The work array covers all local elements, owned and halo.
  values_.assign(mesh_->elements.nelements, 0.0);
  OpenOutputFiles(outputs_, *mesh_);
}

void StDriverModule::WriteOutput(int n) {
  // Step n >= 0 is written at n*dt_overall_; e.g. step 10 with dt 30 s is written at 300 s. Step
  // -1 uses the time of the last state computed.
  const double t = n >= 0 ? n * dt_overall_ : t_state_;
  for (OutputSpec& spec : outputs_.outputs) {
    if (!BeginOutputRecord(spec, n, t)) continue;
    for (const OutputItem& item : spec.items) {
      ItemValues(st_, hd_->state, item.code, st_.nowned, mesh_->elements.nelements, spec.delete_value, values_);
      WriteFieldItem(outputs_, spec, *mesh_, item, values_, t);
    }
    EndOutputRecord(spec, t);
  }
}

void StDriverModule::Step(const StepTimes& times, int& /*run_status*/) {
  StepST(st_, *hd_, *mesh_, times.t, times.dt);
  t_state_ = times.t;
}

void StDriverModule::CloseOutputs() { CloseOutputFiles(outputs_); }

void StDriverModule::PrintStatistics() { PrintStatisticsST(st_, *run_); }

void StDriverModule::PrintTimings() { vhd::PrintTimings(st_.timing); }

}  // namespace vhd
