/*
 * Reads, accumulates and writes the transport module's outputs: element fields of component
 * concentrations and flow items, and mass budgets of components and of the water volume.
 * SetupOutputsTR hands ReadItemsTR to the shared setup and sizes face_mass for budgeted
 * components, so the solver books face masses. StartBudgetsTR records the initial amounts and sets
 * started. UpdateOutputsTR adds each step's face transport and the water's source, process and
 * defect terms, and WriteOutputTR forms fields through TrItemValues and budget values from amounts
 * recomputed as needed. The amount, rate and values arrays are scratch space reused across specs
 * and items.
 */
#include "output/tr_output.hpp"

#include <new>

#include "core/omp.hpp"
#include "hydro/time_step.hpp"
#include "io/setup.hpp"
#include "io/units.hpp"
#include "log/log.hpp"
#include "parallel/message_passing.hpp"

namespace vhd {

namespace {

// Carries the module to ReadItemsTR through the untyped context slot.
struct ReaderContext {
  const TrModule* tr = nullptr;
};

// Each component is probed with its own name as keyword and gets a code from 1 to
// number_of_components. Flow items get negative codes, so a positive code always means a
// concentration.
void ReadItemsTR(OutputSpec& spec, void* context) {
  const TrModule& tr = *static_cast<ReaderContext*>(context)->tr;
  for (int k = 1; k <= tr.number_of_components; ++k) {
    const TrComponent& c = tr.components[k];
    bool on = false;
    SktReadKeyword(c.name, on, false);
    if (!on) continue;
    // A type of 999 means the component gave no output type, and its UVQ type and unit are used
    // instead.
    const bool given = c.output_item_type != 999;
    spec.items.push_back(MakeOutputItem(k, c.description, given ? c.output_item_type : c.UVQ_type,
                                        given ? c.output_unit : c.UVQ_unit));
  }
  static const struct {
    const char* key;
    int code;
    const char* name;
    int type;
    int unit;
  } kFlowItems[] = {
      {"U_VELOCITY", kTrUVelocity, "U-velocity", kUvqIUVelocity, kUvqUmeterPerSec},
      {"V_VELOCITY", kTrVVelocity, "V-velocity", kUvqIVVelocity, kUvqUmeterPerSec},
      {"CFL_NUMBER", kTrCflNumber, "CFL number (AD)", kUvqItemUndefined, kUvqUnonDim},
  };
  for (const auto& f : kFlowItems) {
    bool on = false;
    SktReadKeyword(f.key, on, false);
    if (on) spec.items.push_back(MakeOutputItem(f.code, f.name, f.type, f.unit));
  }
  // A field output needs at least one item; the section path names the section that lacks them.
  if (spec.items.empty()) FatalError("No output items specified (section " + SktSectionPath() + ")");
}

// Falls back to all elements when the mesh has no separate count of interior elements.
int Owned(const Mesh& mesh) {
  return mesh.elements.nelements_int > 0 ? mesh.elements.nelements_int : mesh.elements.nelements;
}

// Amounts c h A of component k (k = 0: the water volume h A) on the owned elements.
void Amounts(TrOutputs& out, const TrModule& tr, const HdState& s, int k, int nown) {
  // Index 0 has no concentration and uses a factor of 1, giving the water volume: h of 2 m on an
  // area of 50 m2 gives 100 m3, and with c = 0.3 the amount is 30.
  const double* c = k > 0 ? tr.data[k].ad.c.data() : nullptr;
  VHD_OMP_PARALLEL_FOR
  for (int e = 1; e <= nown; ++e) out.amount[e] = (c ? c[e] : 1.0) * s.h[e] * out.area[e];
}

// The element terms of every component of a budget (the transport is
// accumulated per step by UpdateOutputsTR).
void ComponentTerms(MassBudgetSpec& budget, const TrModule& tr) {
  // The water (index 0) is skipped; its terms are accumulated per step in UpdateOutputsTR.
  for (std::size_t c = 0; c < budget.components.size(); ++c) {
    const int index = budget.components[c].index;
    if (index > 0) ComponentBudgetTermsTR(budget, static_cast<int>(c), tr.data[index].ad);
  }
}

}  // namespace

void ComponentBudgetTermsTR(MassBudgetSpec& budget, int c, const AdComponent& ad) {
  BudgetComponent& b = budget.components[static_cast<std::size_t>(c)];
  // The terms are rebuilt from the solver's running totals each time, so earlier sums are cleared
  // first.
  b.source.Clear();
  b.process.Clear();
  b.defect.Clear();
  for (int e : budget.elements) {
    if (ad.source_total[e] != 0.0) b.source += ad.source_total[e];
    // Process is surface exchange minus decay, and defect is the clamp plus the drying correction,
    // each summed over the budget's elements.
    b.process += ad.surface_total[e];
    b.process += -ad.decay_total[e];
    b.defect += ad.clamp_total[e];
    b.defect += ad.drying_total[e];
  }
}

void SetupOutputsTR(TrOutputs& out, TrModule& tr, const Mesh& mesh, const RunControl& run, const TimeAxis& time) {
  out.run = run;
  // info.context points at this local, so the items can be read only while SetupOutputs runs.
  ReaderContext context{&tr};
  OutputModuleInfo info;
  info.module = "TR";
  info.read_items = ReadItemsTR;
  info.context = &context;
  info.discharge = false;
  // Budget components are offered by name in the order 1 to number_of_components.
  for (int k = 1; k <= tr.number_of_components; ++k) info.budget_components.push_back(tr.components[k].name);
  SktOpenSection("TRANSPORT_MODULE", kNoIndex, nullptr, false);
  SetupOutputs(out.list, info, mesh, run, time);
  SktCloseSection();
  // The transport term of a component's budget is the mass the solver
  // carried through the border faces: it books its face masses for them.
  for (const OutputSpec& spec : out.list.outputs) {
    if (spec.type != kOutputMassBudget) continue;
    for (const BudgetComponent& b : spec.budget.components) {
      // Index 0 is the water volume, which has no solver face masses.
      if (b.index == 0) continue;
      AdComponent& ad = tr.data[b.index].ad;
      // The array is zeroed to one entry per face only when its size differs, so a second budget
      // on the same component reuses the sizing already done.
      if (ad.face_mass.size() != mesh.faces.nfaces) ad.face_mass.assign(mesh.faces.nfaces, 0.0);
    }
  }
}

void OpenOutputFilesTR(TrOutputs& out, const Mesh& mesh) {
  // Area, amount and rate cover the local elements; values covers every element, because
  // TrItemValues writes the delete value past the owned ones.
  const int ne = LocalElements(mesh.elements);
  try {
    out.area.assign(ne, 0.0);
    out.values.assign(mesh.elements.nelements, 0.0);
    out.amount.assign(ne, 0.0);
    out.rate.assign(ne, 0.0);
  } catch (const std::bad_alloc&) {
    FatalError("SetupOutputTR: Out of memory");
  }
  for (int e = 1; e <= ne; ++e) out.area[e] = ElementAreaMetres(mesh, e);
  OpenOutputFiles(out.list, mesh);
}

void StartBudgetsTR(TrOutputs& out, const TrModule& tr, const HdModule& hd, const Mesh& mesh) {
  const int nown = Owned(mesh);
  for (OutputSpec& spec : out.list.outputs) {
    if (spec.type != kOutputMassBudget) continue;
    for (std::size_t c = 0; c < spec.budget.components.size(); ++c) {
      // Amounts reuses out.amount, so each component's amounts are handed to StartBudget before
      // the next component overwrites them.
      Amounts(out, tr, hd.state, spec.budget.components[c].index, nown);
      StartBudget(spec.budget, static_cast<int>(c), out.amount);
    }
  }
  // Until this is set, WriteOutputTR reports zero for the transport term and the terms after it.
  out.started = true;
}

void UpdateOutputsTR(TrOutputs& out, const TrModule& tr, const HdModule& hd, const Mesh& mesh, double dt) {
  const int nown = Owned(mesh);
  const bool process = hd.precipitation.Active();
  bool rate_done = false;
  for (OutputSpec& spec : out.list.outputs) {
    if (spec.type != kOutputMassBudget) continue;
    for (std::size_t c = 0; c < spec.budget.components.size(); ++c) {
      const int k = static_cast<int>(c);
      const int index = spec.budget.components[c].index;
      if (index > 0) {
        // The mass through each face over the step.
        AccumulateBudgetTransport(spec.budget, k, tr.data[index].ad.face_mass, 1.0);
        continue;
      }
      // The water volume, as the hydrodynamic budgets book it.
      AccumulateBudgetTransport(spec.budget, k, hd.state.face_flux_len, dt);
      if (hd.sources.Active()) AccumulateBudgetSource(spec.budget, k, hd.sources.element_rate, dt);
      if (process) {
        // The precipitation rate is the same for every budget, so it is formed once per call. For
        // example, a gain of 2e-8 m/s less a loss of 5e-9 m/s on 1000 m2 gives 1.5e-5 m3/s.
        if (!rate_done) {
          const HdPrecipitation& p = hd.precipitation;
          for (int e = 1; e <= nown; ++e) out.rate[e] = (p.gain[e] - p.loss[e]) * out.area[e];
          rate_done = true;
        }
        AccumulateBudgetProcess(spec.budget, k, out.rate, dt);
      }
      // The cut mass is booked only when flooding and drying is on and the array covers every
      // owned element.
      if (hd.flood_dry.type > 0 && hd.flood_dry.mass_cut.size() >= nown)
        AccumulateBudgetDefect(spec.budget, k, hd.flood_dry.mass_cut);
    }
  }
}

void TrItemValues(const TrModule& tr, const HdModule& hd, const Mesh& mesh, int code, int flood_and_dry,
                  double delete_value, Array1<double>& values) {
  const HdState& s = hd.state;
  const int ne = mesh.elements.nelements;
  const int nown = Owned(mesh);
  // A positive code reads that component's concentration; a negative code picks a flow item below.
  const double* c = code > 0 ? tr.data[code].ad.c.data() : nullptr;
  const Array1<double>& cfl = tr.solver.Cfl();
  VHD_OMP_PARALLEL_FOR
  for (int e = 1; e <= nown; ++e) {
    if (flood_and_dry > 0 && (s.wetdry[e] == kDry || (flood_and_dry == 2 && s.wetdry[e] != kWet))) {
      values[e] = delete_value;
      continue;
    }
    double v = 0.0;
    if (c) {
      v = c[e];
    } else if (code == kTrUVelocity) {
      v = s.u[e];
    } else if (code == kTrVVelocity) {
      v = s.v[e];
    } else if (code == kTrCflNumber) {
      // The solver's CFL array may be shorter than the owned range; elements beyond it read 0.
      v = e <= cfl.size() ? cfl[e] : 0.0;
    }
    values[e] = v;
  }
  // Elements past the owned range always get the delete value.
  for (int e = nown + 1; e <= ne; ++e) values[e] = delete_value;
}

void WriteOutputTR(TrOutputs& out, const TrModule& tr, const HdModule& hd, const Mesh& mesh, int n, double t) {
  for (OutputSpec& spec : out.list.outputs) {
    if (!BeginOutputRecord(spec, n, t)) continue;
    switch (spec.type) {
      case kOutputField2D:
        for (const OutputItem& item : spec.items) {
          TrItemValues(tr, hd, mesh, item.code, spec.flood_and_dry, spec.delete_value, out.values);
          WriteFieldItem(out.list, spec, mesh, item, out.values, t);
        }
        break;
      case kOutputMassBudget: {
        // Before the budgets start, the element terms are not collected from the solver.
        if (out.started) ComponentTerms(spec.budget, tr);
        // Starting at the component count, which no item can name, forces the first item to
        // compute its amounts.
        std::size_t current = spec.budget.components.size();
        BudgetAmounts now;
        for (const OutputItem& item : spec.items) {
          // A budget item code is the component times 100 plus the term, so 203 is term 3 of
          // component 2. Amounts are recomputed only when the component changes from one item to
          // the next.
          const std::size_t c = static_cast<std::size_t>(item.code / 100);
          if (c != current) {
            Amounts(out, tr, hd.state, spec.budget.components[c].index, Owned(mesh));
            now = BudgetAmountsOf(spec.budget, out.amount, hd.state.wetdry, out.run);
            current = c;
          }
          // Before the transport starts its budget terms are all zero.
          const double v = out.started || item.code % 100 < kBudgetTransport
                               ? BudgetItemValue(spec.budget, static_cast<int>(c), item.code % 100, now, out.run)
                               : 0.0;
          WriteValueItem(spec, v, t);
        }
        break;
      }
      default:
        FatalError("WriteOutputTR: Output type not supported - type " + std::to_string(spec.type) + " (section " +
                   spec.section + ")");
    }
    EndOutputRecord(spec, t);
  }
}

void CloseOutputFilesTR(TrOutputs& out) { CloseOutputFiles(out.list); }

void OutputStatisticsTR(const TrOutputs& out, const RunControl& run) {
  // With a single process the statistics are not logged.
  if (run.nprocesses <= 1) return;
  WriteBanner("Output Statistics " + out.list.module);
  for (const OutputSpec& spec : out.list.outputs) {
    // A spec whose write flag is off is noted as written by process 0.
    WriteLogLine("  Output " + std::to_string(spec.number) + " : " + ZrnLogName(spec.path) +
                 (spec.write ? "" : " (written by process 0)"));
    WriteValueLine("    Records written : %", spec.records);
  }
  WriteBanner("");
}

}  // namespace vhd
