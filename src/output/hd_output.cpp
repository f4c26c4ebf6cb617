/*
 * Turns the hydrodynamic state into output: it reads which items each output section asks for,
 * prepares per-element helpers (real areas, true-north angles, running maxima), feeds mass budgets
 * and section discharges every sub-step, computes item values per element for field records, and
 * sums the volume balance. SetupOutputsHD comes first and fills the flags and budget-quantity map;
 * OpenOutputFilesHD sizes the arrays those flags call for and starts the budgets; UpdateOutputsHD
 * runs each sub-step; WriteOutputHD2D writes records; CloseOutputFilesHD ends the run. All of them
 * share one HdOutputs, and the discharge and balance sums are collective across processes.
 */
#include "output/hd_output.hpp"

#include <cmath>
#include <limits>

#include "core/omp.hpp"
#include "io/setup.hpp"
#include "io/units.hpp"
#include "log/log.hpp"
#include "mesh/cartography.hpp"
#include "output/tr_output.hpp"
#include "hydro/time_step.hpp"
#include "parallel/message_passing.hpp"

namespace vhd {

namespace {

// Converts the atan2 result of the current direction from radians to degrees (180 / pi).
constexpr double kRadToDeg = 57.29577951308232;
// Start value of the maximum elevation: it is only raised where an element is wet, so an element
// still holding it was never wet and is written as the delete value.
constexpr double kNeverWet = std::numeric_limits<double>::lowest();

// Relies on the three maximum item codes forming one contiguous range; any code placed between
// them would also switch on the tracking of maxima.
bool IsMaximum(int code) { return code >= kHdMaximumWaterDepth && code <= kHdMaximumSurfaceElevation; }

// Callback that SetupOutputs calls for each output section, with the HdOutputs as context. Each
// definition's keyword is a boolean that defaults to false, so items are appended in table order,
// not file order. It also sets the flags that make OpenOutputFilesHD allocate the maxima and
// true-north arrays.
void ReadItemsHD(OutputSpec& spec, void* context) {
  HdOutputs& out = *static_cast<HdOutputs*>(context);
  for (const HdItemDefinition& def : HdOutputItems()) {
    bool on = false;
    SktReadKeyword(def.key, on, false);
    if (!on) continue;
    const int code = def.item.code;
    // These items read the temperature/salinity module through out.ts in HdItemValues, so they are
    // refused unless that module exists and is active.
    if ((code == kHdTemperature || code == kHdSalinity || code == kHdDensity) && !(out.ts && out.ts->active))
      FatalError("ReadItemsHD: " + std::string(def.key) + " in " + SktSectionPath() +
                 " needs temperature or salinity: set temperature_mode or salinity_mode to 1 or more in "
                 "HYDRODYNAMIC_MODULE/TEMPERATURE_SALINITY_MODULE");
    spec.items.push_back(def.item);
    if (IsMaximum(def.item.code)) out.track_maxima = true;
    if (def.item.code == kHdCurrentDirection) out.need_north = true;
  }
}

// Elements this process owns, which come first in the element table; when nelements_int is 0 every
// element counts as owned.
int Owned(const Mesh& mesh) {
  return mesh.elements.nelements_int > 0 ? mesh.elements.nelements_int : mesh.elements.nelements;
}

// Angle of true north per element, which the current direction subtracts. It stays 0 (grid north)
// for geographic coordinates or an unknown CRS, and for each element whose angle could not be
// found. One warning covers every failure.
void SetupTrueNorth(HdOutputs& out, const Mesh& mesh) {
  const int ne = LocalElements(mesh.elements);
  out.true_north.assign(ne, 0.0);
  if (IsGeographic(mesh.projection) || !ProjectionCrsInfo(mesh.projection).known) return;
  CTqCartography cart;
  int status = 0;
  TqCartCreate(cart, mesh.projection, 0.0, 0.0, 0.0, &status);
  int failed = 0;
  // If creating the cartography failed, status is nonzero and no element is tried.
  for (int e = 1; e <= ne && status == 0; ++e) {
    int st = 0;
    double angle = 0.0;
    TqCartGetTrueNorth(cart, mesh.elements.xc[e], mesh.elements.yc[e], angle, &st);
    if (st == 0) out.true_north[e] = angle;
    else ++failed;
  }
  if (status != 0 || failed > 0)
    Warning("SetupOutputsHD: the direction of true north is not known for " +
            (status != 0 ? std::string("the projection ") + mesh.projection
                         : std::to_string(failed) + " elements") +
            "; current directions there are taken from grid north");
}

double Speed(const HdState& s, int e) { return std::sqrt(s.u[e] * s.u[e] + s.v[e] * s.v[e]); }

// Each iteration touches only element e, so the parallel loop is race-free. Depth is tracked
// everywhere, speed only where fully wet (kWet), and elevation for any positive wet/dry code.
void UpdateMaxima(HdOutputs& out, const HdState& s, int nown) {
  VHD_OMP_PARALLEL_FOR
  for (int e = 1; e <= nown; ++e) {
    out.max_depth[e] = std::max(out.max_depth[e], s.h[e]);
    if (s.wetdry[e] == kWet) out.max_speed[e] = std::max(out.max_speed[e], Speed(s, e));
    if (s.wetdry[e] > 0) out.max_elevation[e] = std::max(out.max_elevation[e], s.eta[e]);
  }
}

// Volume h A of each owned element, with A the metric area from OpenOutputFilesHD.
void ElementVolumes(HdOutputs& out, const HdState& s, int nown) {
  VHD_OMP_PARALLEL_FOR
  for (int e = 1; e <= nown; ++e) out.volume[e] = s.h[e] * out.area[e];
}

// Discharge through a section, summed over all processes (collective): each
// face counts on the process that owns its element1 (the only one that
// lists it), in one exact sum.
double Discharge(const DischargeSpec& d, const HdState& s, const RunControl& run) {
  ExactSum q;
  const int n = d.section.faces.size();
  // The sign orients each face flux with the section direction, so a flux against it reduces q.
  for (int k = 1; k <= n; ++k) q += d.section.sign[k] * s.face_flux_len[d.section.faces[k]];
  q.SumOverProcesses(run);
  return q.Value();
}

}  // namespace

// HdItemValues looks items up at position code - 1, so the entry order must match the item codes
// 1, 2, 3 and so on. The table is built once, on the first call.
const std::vector<HdItemDefinition>& HdOutputItems() {
  static const std::vector<HdItemDefinition> kItems = {
      {"SURFACE_ELEVATION", MakeOutputItem(kHdSurfaceElevation, "Surface elevation", kUvqIWaterLevel, kUvqUmeter)},
      {"TOTAL_WATER_DEPTH",
       MakeOutputItem(kHdTotalWaterDepth, "Total water depth", kUvqIWaterDepth, kUvqUmeter, 1, false, false)},
      {"STILL_WATER_DEPTH",
       MakeOutputItem(kHdStillWaterDepth, "Still water depth", kUvqIWaterDepth, kUvqUmeter, 1, false, false)},
      {"U_VELOCITY", MakeOutputItem(kHdUVelocity, "U velocity", kUvqIUVelocity, kUvqUmeterPerSec)},
      {"V_VELOCITY", MakeOutputItem(kHdVVelocity, "V velocity", kUvqIVVelocity, kUvqUmeterPerSec)},
      {"CURRENT_SPEED", MakeOutputItem(kHdCurrentSpeed, "Current speed", kUvqICurrentSpeed, kUvqUmeterPerSec)},
      {"CURRENT_DIRECTION",
       MakeOutputItem(kHdCurrentDirection, "Current direction", kUvqICurrentDirection, kUvqUdegree, 2)},
      {"P_FLUX", MakeOutputItem(kHdPFlux, "P flux", kUvqIFlowFlux, kUvqUm2PerSec)},
      {"Q_FLUX", MakeOutputItem(kHdQFlux, "Q flux", kUvqIFlowFlux, kUvqUm2PerSec)},
      {"WET_DRY_CODE", MakeOutputItem(kHdWetDryCode, "Wet dry code", kUvqItemUndefined, kUvqUnonDim, 1, true, false)},
      {"CFL_NUMBER", MakeOutputItem(kHdCflNumber, "CFL number", kUvqItemUndefined, kUvqUnonDim)},
      {"BED_SHEAR_STRESS", MakeOutputItem(kHdBedShearStress, "Bed shear stress", kUvqIPressure, kUvqUpascal)},
      {"BED_SHEAR_STRESS_X", MakeOutputItem(kHdBedShearStressX, "Bed shear stress x", kUvqIPressure, kUvqUpascal)},
      {"BED_SHEAR_STRESS_Y", MakeOutputItem(kHdBedShearStressY, "Bed shear stress y", kUvqIPressure, kUvqUpascal)},
      {"DRAG_COEFFICIENT", MakeOutputItem(kHdDragCoefficient, "Drag coefficient", kUvqItemUndefined, kUvqUnonDim)},
      {"EDDY_VISCOSITY", MakeOutputItem(kHdEddyViscosity, "Eddy viscosity", kUvqIEddyViscosity, kUvqUm2PerSec)},
      {"MAXIMUM_WATER_DEPTH",
       MakeOutputItem(kHdMaximumWaterDepth, "Maximum water depth", kUvqIWaterDepth, kUvqUmeter, 1, false, false)},
      {"MAXIMUM_CURRENT_SPEED",
       MakeOutputItem(kHdMaximumCurrentSpeed, "Maximum current speed", kUvqICurrentSpeed, kUvqUmeterPerSec, 1, false, false)},
      {"MAXIMUM_SURFACE_ELEVATION", MakeOutputItem(kHdMaximumSurfaceElevation, "Maximum surface elevation", kUvqIWaterLevel,
                                         kUvqUmeter, 1, false, false)},
      {"TEMPERATURE", MakeOutputItem(kHdTemperature, "Temperature", kUvqITemperature, kUvqUdegreeCelsius)},
      {"SALINITY", MakeOutputItem(kHdSalinity, "Salinity", kUvqISalinity, kUvqUpsu)},
      {"DENSITY", MakeOutputItem(kHdDensity, "Density", kUvqIDensity, kUvqUkgPerM3)},
  };
  return kItems;
}

// budget_quantity maps a budget component index to a temperature/salinity component: entry 0 is
// the water itself. Only temperature and salinity of component type 2 are added, in that order,
// and each is also named as a budget component.
void SetupOutputsHD(HdOutputs& out, const Mesh& mesh, const RunControl& run, const TimeAxis& time) {
  out.run = run;
  OutputModuleInfo info;
  info.module = "HD";
  info.read_items = ReadItemsHD;
  info.context = &out;
  // Called from the module's setup, or afterwards with the target current.
  // Carried temperature and salinity are budget components beside the
  // water (a quantity held at its initial value moves nothing).
  out.budget_quantity = {0};
  if (out.ts && out.ts->transport) {
    for (int k : {kTsTemperature, kTsSalinity}) {
      const TrComponent& q = out.ts->tr.components[k];
      if (q.type != 2) continue;
      info.budget_components.push_back(q.name);
      out.budget_quantity.push_back(k);
    }
  }
  // Level 0 means no input section is open (a call after module setup). HYDRODYNAMIC_MODULE is
  // then opened so SetupOutputs reads its outputs there, and it is closed again afterwards.
  const bool reopen = SktLevel() == 0;
  if (reopen) SktOpenSection("HYDRODYNAMIC_MODULE", kNoIndex, nullptr, false);
  SetupOutputs(out.list, info, mesh, run, time);
  if (reopen) SktCloseSection();
  // The transport term of a quantity's budget is the amount the solver
  // carried through the border faces: it books its face amounts for them.
  for (const OutputSpec& spec : out.list.outputs) {
    if (spec.type != kOutputMassBudget) continue;
    for (const BudgetComponent& b : spec.budget.components) {
      if (b.index == 0) continue;
      // Only quantities that some budget uses get a face_mass array; it is sized to the face
      // count, and an array that already has that size is kept as it is.
      AdComponent& ad = out.ts->tr.data[out.budget_quantity[static_cast<std::size_t>(b.index)]].ad;
      if (ad.face_mass.size() != mesh.faces.nfaces) ad.face_mass.assign(mesh.faces.nfaces, 0.0);
    }
  }
}

namespace {

// Amounts c h A of budget component index (a carried quantity) on the owned
// elements.
void QuantityAmounts(HdOutputs& out, const HdState& s, int index, int nown) {
  // Concentrations of the carried quantity, indexed by element like h and area.
  const double* c = out.ts->tr.data[out.budget_quantity[static_cast<std::size_t>(index)]].ad.c.data();
  VHD_OMP_PARALLEL_FOR
  for (int e = 1; e <= nown; ++e) out.amount[e] = c[e] * s.h[e] * out.area[e];
}

// The element terms of budget component c (a carried quantity): the
// solver's totals, and for the temperature the heat exchange as a process.
void QuantityTerms(const HdOutputs& out, MassBudgetSpec& budget, int c) {
  // The budget component's index is turned into the temperature/salinity component through
  // budget_quantity.
  const int k = out.budget_quantity[static_cast<std::size_t>(budget.components[static_cast<std::size_t>(c)].index)];
  ComponentBudgetTermsTR(budget, c, out.ts->tr.data[k].ad);
  if (k == kTsTemperature && out.ts->heat_exchange) {
    BudgetComponent& b = budget.components[static_cast<std::size_t>(c)];
    // The heat exchanged by each budget element is added to the component's process term.
    for (int e : budget.elements) b.process += out.ts->heat_total[e];
  }
}

}  // namespace

void OpenOutputFilesHD(HdOutputs& out, const HdModule& hd, const Mesh& mesh) {
  const HdState& s = hd.state;
  // Sized for every element, halo included, because HdItemValues writes the delete value beyond
  // the owned ones.
  out.values.assign(mesh.elements.nelements, 0.0);
  const int ne = LocalElements(mesh.elements);
  const int nown = Owned(mesh);
  // Projection 2 scales the stored element area by metric_radius squared and the element's
  // cos_lat; any other projection uses the area as stored.
  const bool geographic = hd.projection == 2;
  out.area.assign(ne, 0.0);
  for (int e = 1; e <= ne; ++e)
    out.area[e] = geographic ? mesh.elements.area[e] * hd.metric_radius * hd.metric_radius * s.cos_lat[e]
                             : mesh.elements.area[e];
  out.volume.assign(ne, 0.0);
  out.rate.assign(ne, 0.0);
  // Amounts are needed only when a carried quantity is a budget component, since entry 0 of
  // budget_quantity is always water.
  if (out.budget_quantity.size() > 1) out.amount.assign(ne, 0.0);
  if (out.need_north) SetupTrueNorth(out, mesh);
  if (out.track_maxima) {
    out.max_depth.assign(ne, 0.0);
    out.max_speed.assign(ne, 0.0);
    out.max_elevation.assign(ne, kNeverWet);
    // The initial state counts toward the maxima, so a field that only falls still reports its
    // starting peak.
    UpdateMaxima(out, s, nown);
  }

  int nb = 0;
  const FaceTable& fc = mesh.faces;
  // Two passes (count, then fill) list only boundary faces of owned elements, so no boundary face
  // is counted by two processes.
  for (int f = 1; f <= fc.nfaces; ++f) nb += fc.element2[f] == 0 && fc.element1[f] <= nown ? 1 : 0;
  out.boundary_faces.assign(nb);
  nb = 0;
  for (int f = 1; f <= fc.nfaces; ++f)
    if (fc.element2[f] == 0 && fc.element1[f] <= nown) out.boundary_faces[++nb] = f;

  ElementVolumes(out, s, nown);
  out.initial_volume.Clear();
  // Local sum only; VolumeBalanceHD adds it up over all processes.
  for (int e = 1; e <= nown; ++e) out.initial_volume += out.volume[e];
  out.boundaries.Clear();
  // Snapshot of the flood/dry mass correction, so the balance reports only the defect made after
  // opening.
  out.defect_start = hd.flood_dry.mass_correction;
  for (OutputSpec& spec : out.list.outputs) {
    if (spec.type != kOutputMassBudget) continue;
    for (std::size_t c = 0; c < spec.budget.components.size(); ++c) {
      const int index = spec.budget.components[c].index;
      if (index > 0) QuantityAmounts(out, s, index, nown);
      // Water components start from element volumes, carried quantities from their amounts c h A.
      StartBudget(spec.budget, static_cast<int>(c), index > 0 ? out.amount : out.volume);
    }
  }
  OpenOutputFiles(out.list, mesh);
}

void UpdateOutputsHD(HdOutputs& out, const HdModule& hd, const HdSolver& solver, const Mesh& mesh, double dt) {
  const HdState& s = hd.state;
  const int nown = Owned(mesh);
  // Volume through the model boundary: a positive face flux leaves element1.
  for (int f : out.boundary_faces)
    if (s.face_flux_len[f] != 0.0) out.boundaries += -s.face_flux_len[f] * dt;

  // Sources (their discharge per element) and precipitation less
  // evaporation (the process term) of the sub-step.
  const bool sources = hd.sources.Active();
  const bool process = hd.precipitation.Active();
  if (process) {
    const double* area = ElementAreasHD(solver, mesh);
    const HdPrecipitation& p = hd.precipitation;
    // Net gain per element for the sub-step's process term, using the solver's element areas.
    for (int e = 1; e <= nown; ++e) out.rate[e] = (p.gain[e] - p.loss[e]) * area[e];
  }

  // Mass cuts are booked only with flooding and drying on, and only when mass_cut covers every
  // owned element.
  const bool cuts = hd.flood_dry.type > 0 && hd.flood_dry.mass_cut.size() >= nown;
  for (OutputSpec& spec : out.list.outputs) {
    if (spec.type == kOutputMassBudget) {
      for (std::size_t c = 0; c < spec.budget.components.size(); ++c) {
        const int k = static_cast<int>(c);
        const int index = spec.budget.components[c].index;
        if (index > 0) {
          // The amount through each face over the step.
          const int q = out.budget_quantity[static_cast<std::size_t>(index)];
          // face_mass already holds amounts over the step, hence the factor 1.0 instead of dt.
          AccumulateBudgetTransport(spec.budget, k, out.ts->tr.data[q].ad.face_mass, 1.0);
          continue;
        }
        AccumulateBudgetTransport(spec.budget, k, s.face_flux_len, dt);
        if (sources) AccumulateBudgetSource(spec.budget, k, hd.sources.element_rate, dt);
        if (process) AccumulateBudgetProcess(spec.budget, k, out.rate, dt);
        if (cuts) AccumulateBudgetDefect(spec.budget, k, hd.flood_dry.mass_cut);
      }
    } else if (spec.type == kOutputDischarge) {
      // Discharge is collective, so every process must reach this call for the same discharge
      // outputs in the same order.
      const double q = Discharge(spec.discharge, s, out.run);
      spec.discharge.accumulated += q * dt;
      // The step's volume goes to positive or negative by the sign of q; q = 0 adds nothing to
      // negative.
      if (q > 0) spec.discharge.positive += q * dt;
      else spec.discharge.negative += q * dt;
    }
  }
  if (out.track_maxima) UpdateMaxima(out, s, nown);
}

void HdItemValues(const HdOutputs& out, const HdModule& hd, const Mesh& mesh, int code, int flood_and_dry,
                  double delete_value, Array1<double>& values) {
  const HdState& s = hd.state;
  const int ne = mesh.elements.nelements;
  const int nown = Owned(mesh);
  const OutputItem& item = HdOutputItems()[static_cast<std::size_t>(code - 1)].item;
  // Only items marked wet_only are masked. Mode 1 hides dry elements; mode 2 hides every element
  // that is not fully wet.
  const bool mask = item.wet_only && flood_and_dry > 0;
  VHD_OMP_PARALLEL_FOR
  for (int e = 1; e <= nown; ++e) {
    if (mask && (s.wetdry[e] == kDry || (flood_and_dry == 2 && s.wetdry[e] != kWet))) {
      values[e] = delete_value;
      continue;
    }
    double v = 0.0;
    switch (code) {
      case kHdSurfaceElevation: v = s.eta[e]; break;
      case kHdTotalWaterDepth: v = s.h[e]; break;
      case kHdStillWaterDepth: v = s.d[e]; break;
      case kHdUVelocity: v = s.u[e]; break;
      case kHdVVelocity: v = s.v[e]; break;
      case kHdCurrentSpeed: v = Speed(s, e); break;
      case kHdCurrentDirection: {
        // Still water gives the direction 0.
        if (s.u[e] == 0.0 && s.v[e] == 0.0) break;
        // atan2(u, v) measures clockwise from north: u = 1, v = 0 gives 90 (east). Subtracting
        // true north and wrapping turns -30 into 330.
        v = std::atan2(s.u[e], s.v[e]) * kRadToDeg - out.true_north[e];
        v = std::fmod(v, 360.0);
        if (v < 0) v += 360.0;
        break;
      }
      case kHdPFlux: v = s.P[e]; break;
      case kHdQFlux: v = s.Q[e]; break;
      case kHdWetDryCode: v = s.wetdry[e]; break;
      case kHdCflNumber: v = CflNumber(s.cfl_rate[e], hd.dt_last); break;
      case kHdBedShearStress: v = std::sqrt(s.tau_x[e] * s.tau_x[e] + s.tau_y[e] * s.tau_y[e]); break;
      case kHdBedShearStressX: v = s.tau_x[e]; break;
      case kHdBedShearStressY: v = s.tau_y[e]; break;
      case kHdDragCoefficient: v = s.cf[e]; break;
      case kHdEddyViscosity: v = s.nu_t[e]; break;
      case kHdMaximumWaterDepth: v = out.max_depth[e]; break;
      case kHdMaximumCurrentSpeed: v = out.max_speed[e]; break;
      case kHdMaximumSurfaceElevation:
        // An element never wet since opening is written as the delete value.
        v = out.max_elevation[e] == kNeverWet ? delete_value : out.max_elevation[e];
        break;
      case kHdTemperature: v = TemperatureTS(*out.ts)[e]; break;
      case kHdSalinity: v = SalinityTS(*out.ts)[e]; break;
      case kHdDensity: v = DensityAtTS(*out.ts, e); break;
      default: break;
    }
    values[e] = v;
  }
  // Halo elements belong to other processes and get the delete value.
  for (int e = nown + 1; e <= ne; ++e) values[e] = delete_value;
}

void WriteOutputHD2D(HdOutputs& out, const HdModule& hd, const Mesh& mesh, int n, double t) {
  bool volumes = false;
  for (OutputSpec& spec : out.list.outputs) {
    if (!BeginOutputRecord(spec, n, t)) continue;
    switch (spec.type) {
      case kOutputField2D:
        for (const OutputItem& item : spec.items) {
          HdItemValues(out, hd, mesh, item.code, spec.flood_and_dry, spec.delete_value, out.values);
          WriteFieldItem(out.list, spec, mesh, item, out.values, t);
        }
        break;
      case kOutputMassBudget: {
        // Volumes are computed once per call and shared by all budget outputs of the record.
        if (!volumes) ElementVolumes(out, hd.state, Owned(mesh));
        volumes = true;
        // The start value is no valid component index, so the first item always computes amounts.
        // An item code holds component c times 100 plus the budget item: 203 is item 3 of
        // component 2. Amounts are recomputed whenever the component changes from the previous
        // item.
        std::size_t current = spec.budget.components.size();
        BudgetAmounts now;
        for (const OutputItem& item : spec.items) {
          const std::size_t c = static_cast<std::size_t>(item.code / 100);
          if (c != current) {
            const int index = spec.budget.components[c].index;
            if (index > 0) {
              QuantityTerms(out, spec.budget, static_cast<int>(c));
              QuantityAmounts(out, hd.state, index, Owned(mesh));
            }
            now = BudgetAmountsOf(spec.budget, index > 0 ? out.amount : out.volume, hd.state.wetdry, out.run);
            current = c;
          }
          WriteValueItem(spec, BudgetItemValue(spec.budget, static_cast<int>(c), item.code % 100, now, out.run), t);
        }
        break;
      }
      case kOutputDischarge:
        for (const OutputItem& item : spec.items) {
          const DischargeSpec& d = spec.discharge;
          // Only the instantaneous discharge is computed here, collectively; the other values are
          // the running sums from UpdateOutputsHD.
          const double v = item.code == kDischarge ? Discharge(d, hd.state, out.run)
                           : item.code == kDischargeAccumulated ? d.accumulated
                           : item.code == kDischargePositive    ? d.positive
                                                                : d.negative;
          WriteValueItem(spec, v, t);
        }
        break;
      default: FatalError("WriteOutputHD2D: Output type not supported");
    }
    EndOutputRecord(spec, t);
  }
}

void CloseOutputFilesHD(HdOutputs& out) { CloseOutputFiles(out.list); }

void OutputStatisticsHD(HdOutputs& out, const RunControl& run) {
  // Per-process statistics are printed only in multi-process runs.
  if (run.nprocesses <= 1) return;
  WriteBanner("Output Statistics " + out.list.module);
  for (const OutputSpec& spec : out.list.outputs) {
    WriteLogLine("  Output " + std::to_string(spec.number) + " : " + ZrnLogName(spec.path) +
                 (spec.write ? "" : " (written by process 0)"));
    WriteValueLine("    Records written : %", spec.records);
  }
  WriteBanner("");
}

// Every sum is exact and added up over all processes, so each process must call this. Volumes are
// split into wet and dry by a positive wet/dry code.
VolumeBalance VolumeBalanceHD(const HdOutputs& out, const HdModule& hd, const Mesh& mesh, const RunControl& run) {
  const HdState& s = hd.state;
  const int nown = Owned(mesh);
  ExactSum wet, dry;
  for (int e = 1; e <= nown; ++e) {
    const double v = s.h[e] * out.area[e];
    if (s.wetdry[e] > 0) wet += v;
    else dry += v;
  }
  ExactSum defect = hd.flood_dry.mass_correction;
  // Defect made since OpenOutputFilesHD.
  defect.Subtract(out.defect_start);
  auto total = [&](ExactSum part) {
    part.SumOverProcesses(run);
    return part.Value();
  };
  VolumeBalance b;
  b.initial = total(out.initial_volume);
  b.final_wet = total(wet);
  b.final_dry = total(dry);
  b.source_inflow = total(hd.sources.inflow);
  b.source_outflow = total(hd.sources.outflow);
  ExactSum precipitation, evaporation;
  PrecipitationVolumesHD(hd.precipitation, nown, precipitation, evaporation);
  b.precipitation = total(precipitation);
  b.evaporation = total(evaporation);
  b.boundaries = total(out.boundaries);
  b.defect = total(defect);
  ExactSum bed_change;
  // bed_volume_total holds one entry per element, read from 1 to its size; when it is empty the
  // bed change is 0 and hidden.
  for (int e = 1; e <= static_cast<int>(hd.bed_volume_total.size()); ++e) bed_change += hd.bed_volume_total[e];
  b.bed_change = total(bed_change);
  b.show_bed_change = !hd.bed_volume_total.empty();
  b.show_sources = hd.mode > 1;
  b.show_defect = hd.flood_dry.type > 0;
  return b;
}

VolumeBalance PrintVolumeBalanceHD(const HdOutputs& out, const HdModule& hd, const Mesh& mesh,
                                   const RunControl& run) {
  const VolumeBalance b = VolumeBalanceHD(out, hd, mesh, run);
  PrintVolumeBalance(b);
  // The report file is written only for hd.mode above 1, and only by a process whose id is 0 or
  // less.
  if (hd.mode > 1 && run.process_id <= 0) WriteVolumeBalanceReport(b);
  return b;
}

}  // namespace vhd
