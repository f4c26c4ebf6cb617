// Transport module in the time loop: the solver setup, the initial step and
// the step of every HD sub-step.

#include <cmath>

#include "hydro/hd_setup_fields.hpp"
#include "log/log.hpp"
#include "mesh/femdata.hpp"
#include "mesh/mesh.hpp"
#include "transport/tr_module.hpp"

namespace vhd {

namespace {

// Values of an exchange (precipitation, evaporation) at time t.
void UpdateExchange(TrWaterConcentration& w, AdExchange& ex, double t) {
  // External exchanges are left as they are: neither the type nor the values of ex are touched
  // here.
  if (w.external) return;
  ex.type = w.type;
  // Only value-type exchanges carry data. For any other type, the copied type is the only update.
  if (w.type != kAdExchangeValue) return;
  // A constant series empties the per-element vector and keeps one value at t. Otherwise
  // FemDataRead fills the vector that SetupSolverTR sized.
  if (w.data.format == kDataConstant) {
    ex.values.clear();
    ex.constant_value = FemDataValue(w.data, 1, t);
  } else {
    FemDataRead(w.data, 1, t, ex.values);
  }
}

// Everything that varies in time, at t.
void UpdateForcingsTR(TrModule& tr, const HdModule& hd, double t) {
  const HdBoundary& bc = hd.boundary;
  for (int k = 1; k <= tr.number_of_components; ++k) {
    TrComponentData& d = tr.data[k];
    AdComponent& ad = d.ad;
    // The dispersion field is replaced only when UpdateElementFieldHD returns true. Otherwise the
    // field set on an earlier step is kept.
    if (d.dispersion.type == kAdDispersionCoefficient && d.dispersion_map.format == 3 &&
        UpdateElementFieldHD(d.dispersion_map, t, "UpdateForcingsTR"))
      d.dispersion.field = d.dispersion_map.values;
    if (d.decay_type == 1 && d.decay.format == 3) {
      if (UpdateElementFieldHD(d.decay, t, "UpdateForcingsTR")) {
        // New decay values are checked before they are copied into ad.decay.
        CheckDecayTR(d, d.decay.places.file_index);
        ad.decay = d.decay.values;
      }
    }
    for (std::size_t i = 0; i < d.sources.size(); ++i) {
      // sources is indexed from 0 but the ad arrays from 1, so source i goes to slot i+1. For
      // example, sources[0] fills source_c[1].
      const int s = static_cast<int>(i) + 1;
      ad.source_type[s] = d.sources[i].type;
      ad.source_c[s] = FemDataValue(d.sources[i].data, 1, t);
    }
    UpdateExchange(d.precipitation, ad.precipitation, t);
    UpdateExchange(d.evaporation, ad.evaporation, t);
    for (int code = 1; code <= bc.ncodes; ++code) {
      TrBoundaryCode& b = d.codes[code];
      const BoundaryCondition& hb = bc.codes[code];
      // Codes with no faces, and codes whose type is neither value nor along, are skipped and keep
      // their earlier boundary values.
      if (hb.nfaces == 0 || (b.type != kTrBoundaryValue && b.type != kTrBoundaryAlong)) continue;
      FemDataRead(b.data, 1, t, d.work);
      // The faces of a code are contiguous from first_face. With first_face 40 and nfaces 3,
      // work[1..3] lands on faces 40, 41 and 42.
      for (int j = 1; j <= hb.nfaces; ++j) ad.boundary_c[hb.first_face + j - 1] = d.work[j];
    }
  }
}

}  // namespace

void SetupSolverTR(TrModule& tr, const HdModule& hd, const HdSolver& hd_solver, const Mesh& mesh) {
  // The solver is set up before the flow buffers are allocated. The per-component arrays are then
  // sized once for the whole run.
  tr.solver.Setup(hd, hd_solver, mesh, tr.solution);
  AllocateFlowAD(hd, tr.flow);
  const int nsources = hd.sources.number_of_sources;
  for (int k = 1; k <= tr.number_of_components; ++k) {
    TrComponentData& d = tr.data[k];
    AdComponent& ad = d.ad;
    // Each component starts with zero concentration and the concentration type for every HD
    // source. UpdateForcingsTR overwrites these from the source data.
    ad.source_c.assign(nsources, 0.0);
    ad.source_type.assign(nsources, kAdSourceConcentration);
    if (d.decay_type == 1) {
      // Format 0 keeps a single decay constant. Any other format copies the per-element values.
      if (d.decay.format == 0) ad.decay_constant = d.decay.constant_value;
      else ad.decay = d.decay.values;
    }
    // Array sizes of the time-varying inputs are fixed here: the loop does
    // not allocate.
    auto size = [&](const TrWaterConcentration& w, AdExchange& ex) {
      // Only value exchanges with non-constant data get one slot per local element. This matches
      // the branch in UpdateExchange that reads into values.
      if (w.type == kAdExchangeValue && w.data.format != kDataConstant)
        ex.values.assign(LocalElements(mesh.elements), 0.0);
    };
    size(d.precipitation, ad.precipitation);
    size(d.evaporation, ad.evaporation);
  }
}

void InitialStepTR(TrModule& tr, const HdModule& hd) {
  const int ne = hd.state.nelements;
  for (int k = 1; k <= tr.number_of_components; ++k) {
    TrComponentData& d = tr.data[k];
    // Concentrations of elements 1..ne are set from the initial field.
    for (int e = 1; e <= ne; ++e) d.ad.c[e] = d.initial.values[e];
  }
  // The flow record is restarted from the current HD state, so the first StepTR gathers flow from
  // this point on.
  BeginFlowAD(hd, tr.flow);
  tr.started = true;
}

void StepTR(TrModule& tr, const HdModule& hd, const HdSolver& hd_solver, const Mesh& mesh, double t, double dt) {
  // Until InitialStepTR has run, a step only restarts the flow record. Nothing is solved, timed or
  // counted.
  if (!tr.started) {
    // Before the start only the depths are followed.
    BeginFlowAD(hd, tr.flow);
    return;
  }
  StartTiming(tr.timing, kTrTimerTotal);
  StartTiming(tr.timing, kTrTimerForcings);
  // Flow over the step is gathered before the forcings are updated and the components solved.
  GatherFlowAD(hd, hd_solver, mesh, dt, tr.flow);
  // Forcings are taken at the middle of the step. With t = 100 and dt = 10, they are read at 95.
  UpdateForcingsTR(tr, hd, t - 0.5 * dt);
  StopTiming(tr.timing, kTrTimerForcings);

  StartTiming(tr.timing, kTrTimerSolve);
  // Only components listed in type2_2d, then type2_3d, are advanced here, in that order.
  for (const std::vector<int>* list : {&tr.type2_2d, &tr.type2_3d}) {
    for (int k : *list) {
      TrComponentData& d = tr.data[k];
      ComputeDispersionAD(d.dispersion, hd, d.ad.dispersion);
      // Step returns the number of sub-steps it took, which is added to the running total.
      tr.n_substeps += tr.solver.Step(tr.flow, d.ad);
    }
  }
  StopTiming(tr.timing, kTrTimerSolve);
  ++tr.n_steps;
  StopTiming(tr.timing, kTrTimerTotal);
}

void CloseInputsTR(TrModule& tr) {
  for (int k = 1; k <= tr.number_of_components; ++k) {
    TrComponentData& d = tr.data[k];
    for (int code = 1; code <= d.codes.size(); ++code) FemDataClose(d.codes[code].data);
    for (TrSourceConcentration& s : d.sources) FemDataClose(s.data);
    // Infiltration inputs are closed as well, although the time loop here does not update them.
    for (TrWaterConcentration* w : {&d.precipitation, &d.evaporation, &d.infiltration}) FemDataClose(w->data);
  }
}

}  // namespace vhd
