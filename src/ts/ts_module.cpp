// Temperature-salinity module: setup and the step after every HD sub-step.

#include "ts/ts_module.hpp"

#include <algorithm>
#include <new>
#include <string>

#include "core/omp.hpp"
#include "hydro/hd_module.hpp"
#include "hydro/hd_setup_fields.hpp"
#include "io/setup.hpp"
#include "io/units.hpp"
#include "log/log.hpp"
#include "mesh/mesh.hpp"
#include "parallel/subdomain.hpp"

namespace vhd {

namespace {

constexpr const char* kModuleSection = "TEMPERATURE_SALINITY_MODULE";

// The sections of the transport set-up, each with a subsection per quantity.
constexpr const char* kTransportSections[] = {"DISPERSION", "DECAY", "PRECIPITATION_EVAPORATION", "INFILTRATION",
                                              "SOURCES"};

// Builds the mode part of every refusal message, for example "temperature_mode = 2, salinity_mode
// = 0".
std::string ModeText(const TsModule& ts) {
  return "temperature_mode = " + std::to_string(ts.temperature_mode) +
         ", salinity_mode = " + std::to_string(ts.salinity_mode);
}

// A section of the current one that the modes leave unread.
void RefuseSection(const TsModule& ts, std::string_view name, std::string_view needs) {
  // An absent section is accepted, so only a section that is actually present in the set-up is
  // refused.
  if (!SktSectionExists(name)) return;
  FatalError("SetupStructureTS: section " + SktSectionPath() + "/" + std::string(name) + " is not read with " +
             ModeText(ts) + "; it needs " + std::string(needs));
}

// The subsection of quantity k in section `section` of the current one,
// when the quantity's mode leaves it unread.
void RefuseQuantitySection(const TsModule& ts, std::string_view section, int k, int mode, int needed) {
  // Nothing is checked once the mode reaches the needed level or the section is missing. For
  // example, salinity_mode 1 with needed 2 and a DISPERSION section present leads on to a look for
  // DISPERSION/SALINITY.
  if (mode >= needed || !SktSectionExists(section)) return;
  SktOpenSection(section);
  const std::string& name = ts.tr.components[k].name;
  const bool present = SktSectionExists(name);
  const std::string path = SktSectionPath() + "/" + name;
  // The path is taken while the section is still open, so it names section/quantity. The section
  // is closed before either outcome, so the caller's current section is unchanged.
  SktCloseSection();
  if (present)
    FatalError("SetupStructureTS: section " + path + " is not read with " + ModeText(ts) + "; it needs " +
               (k == kTsTemperature ? "temperature_mode" : "salinity_mode") + " " + std::to_string(needed) +
               " or more");
}

void SetupQuantity(TrModule& tr, int k, int mode, const char* name, const char* description, int uvq_type,
                   int uvq_unit, double initial) {
  TrComponent& c = tr.components[k];
  c.name = name;
  c.description = description;
  // Only a carried quantity (mode 2 or more) is a type 2 component. Modes 0 and 1 both give type
  // 1, held at the initial value. Each component lands in exactly one of the two index lists
  // below.
  c.type = mode >= 2 ? 2 : 1;
  c.dimension = 2;
  c.UVQ_type = uvq_type;
  c.UVQ_unit = uvq_unit;
  c.output_item_type = uvq_type;
  c.output_unit = uvq_unit;
  (c.type == 2 ? tr.type2_2d : tr.type1_2d).push_back(k);
  tr.data[k].initial_default = initial;
  if (k == kTsTemperature) {
    // Evaporating water leaves at the water's own temperature (evaporation
    // alone changes no temperature; its heat is the latent flux of the heat
    // exchange), and rain falls at the water's temperature unless the heat
    // exchange knows the air's (SetupStructureTS). Salt stays behind when
    // water evaporates and rain is fresh: the substance defaults (0).
    tr.data[k].precipitation_default = kAdExchangeAmbient;
    tr.data[k].evaporation_default = kAdExchangeAmbient;
  }
}

}  // namespace

void SetupStructureTS(TsModule& ts, const HdModule& hd, const Mesh& mesh) {
  // Without the section nothing is opened or set, and both modes keep their default 0.
  if (!OpenOptionalSectionHD(kModuleSection)) return;
  SktReadKeyword("temperature_mode", ts.temperature_mode, 0);
  SktReadKeyword("salinity_mode", ts.salinity_mode, 0);
  // The larger mode decides what is read. Temperature 2 with salinity 0 gives top 2, so the module
  // is active and transporting, while salinity is still set up as a held type 1 component.
  const int top = std::max(ts.temperature_mode, ts.salinity_mode);
  ts.active = top >= 1;
  ts.transport = top >= 2;
  if (!ts.active) {
    // Switched off: nothing of the module is read.
    SktSkipSection();
    SktCloseSection();
    return;
  }
  const int ne = LocalElements(mesh.elements);
  // The density record is sized to the local elements (owned and halo), the same count that
  // UpdateDensityTS later fills.
  SetupDensityTS(ts.density, ne);

  TrModule& tr = ts.tr;
  tr.mode = top;
  tr.ndim = 2;
  tr.time_axis = hd.time_axis;
  tr.start_time_step = hd.time_axis.first_step;
  // The start time is the first HD step times its length. First step 10 with dt 30 gives 300.
  tr.start_time = tr.start_time_step * hd.time_axis.dt;
  tr.number_of_components = 2;
  tr.named_sections = true;
  tr.module_section = "HYDRODYNAMIC_MODULE/" + std::string(kModuleSection);
  // An allocation failure is turned into the module's fatal message.
  try {
    tr.components.assign(2);
    tr.data.assign(2);
  } catch (const std::bad_alloc&) {
    FatalError("SetupStructureTS: Out of memory");
  }
  SetupQuantity(tr, kTsTemperature, ts.temperature_mode, "TEMPERATURE", "Temperature", kUvqITemperature,
                kUvqUdegreeCelsius, ts.density.temperature_reference);
  SetupQuantity(tr, kTsSalinity, ts.salinity_mode, "SALINITY", "Salinity", kUvqISalinity, kUvqUpsu,
                ts.density.salinity_reference);

  const std::string transport_needs = "temperature_mode or salinity_mode 2 or more";
  if (ts.transport) {
    SetupSolutionMethodTR(tr);
    // The per-quantity subsections of the transport sections are checked before SetupPropertyTR
    // reads those sections.
    for (const char* section : kTransportSections) {
      RefuseQuantitySection(ts, section, kTsTemperature, ts.temperature_mode, 2);
      RefuseQuantitySection(ts, section, kTsSalinity, ts.salinity_mode, 2);
    }
    SetupPropertyTR(tr, hd, mesh);
  } else {
    // When nothing is carried, every transport section is refused whole, including
    // BOUNDARY_CONDITIONS, whatever its subsections.
    RefuseSection(ts, "SOLUTION_TECHNIQUE", transport_needs);
    for (const char* section : kTransportSections) RefuseSection(ts, section, transport_needs);
    RefuseSection(ts, "BOUNDARY_CONDITIONS", transport_needs);
  }
  // Initial conditions are refused only for a mode below 1. A held quantity (mode 1) may still be
  // given a starting field.
  RefuseQuantitySection(ts, "INITIAL_CONDITIONS", kTsTemperature, ts.temperature_mode, 1);
  RefuseQuantitySection(ts, "INITIAL_CONDITIONS", kTsSalinity, ts.salinity_mode, 1);
  SetupInitialConditionsTR(tr, hd, mesh);
  if (ts.transport) {
    RefuseQuantitySection(ts, "BOUNDARY_CONDITIONS", kTsTemperature, ts.temperature_mode, 2);
    RefuseQuantitySection(ts, "BOUNDARY_CONDITIONS", kTsSalinity, ts.salinity_mode, 2);
    if (SktSectionExists("BOUNDARY_CONDITIONS")) {
      // The quantity subsections sit one level down, in CODE_c.
      SktOpenSection("BOUNDARY_CONDITIONS");
      // Only codes 1 to hd.boundary.ncodes are looked at. A code section that is absent is passed
      // over.
      for (int code = 1; code <= hd.boundary.ncodes; ++code) {
        if (!SktSectionExists("CODE", code)) continue;
        SktOpenSection("CODE", code);
        for (int k : {kTsTemperature, kTsSalinity}) {
          const int mode = k == kTsTemperature ? ts.temperature_mode : ts.salinity_mode;
          // This is the same refusal as RefuseQuantitySection, one level deeper. The path here
          // already includes BOUNDARY_CONDITIONS/CODE_c.
          if (mode < 2 && SktSectionExists(tr.components[k].name))
            FatalError("SetupStructureTS: section " + SktSectionPath() + "/" + tr.components[k].name +
                       " is not read with " + ModeText(ts) + "; it needs " +
                       (k == kTsTemperature ? "temperature_mode" : "salinity_mode") + " 2 or more");
        }
        SktCloseSection();
      }
      SktCloseSection();
    }
    SetupBoundCondTR(tr, hd, mesh);
  }

  if (ts.temperature_mode >= 2) {
    SetupHeatExchangeTS(ts.heat, hd, mesh);
    ts.heat_exchange = HeatExchangeActiveTS(ts.heat);
    TrWaterConcentration& rain = tr.data[kTsTemperature].precipitation;
    // When the heat exchange is on and no rain temperature was given, rain switches to an external
    // value. StepTS then fills it with the air temperature before each transport step.
    if (ts.heat_exchange && !rain.given) {
      rain.type = kAdExchangeValue;
      rain.external = true;
      WriteLogLine("  TEMPERATURE: rain falls at the air temperature of HEAT_EXCHANGE");
    }
  } else {
    RefuseSection(ts, "HEAT_EXCHANGE", "temperature_mode 2 or more");
  }
  // Closes TEMPERATURE_SALINITY_MODULE, which was opened at the start of this function.
  SktCloseSection();

  // ts.timing reuses the transport timer numbers: the forcings slot times the heat exchange and
  // the solve slot times the density, as StepTS starts and stops them.
  InitTiming(ts.timing, "Temperature and Salinity", kTrTimerTotal);
  AddTiming(ts.timing, kTrTimerForcings, "Heat exchange");
  AddTiming(ts.timing, kTrTimerSolve, "Density");
  AddTiming(ts.timing, kTrTimerTotal, "Total");
  InitTiming(tr.timing, "Temperature and Salinity transport", kTrTimerTotal);
  AddTiming(tr.timing, kTrTimerForcings, "Update forcings");
  AddTiming(tr.timing, kTrTimerSolve, "Solve Advection-Dispersion eq.");
  AddTiming(tr.timing, kTrTimerTotal, "Total");
}

void ConnectDensityTS(TsModule& ts, HdModule& hd) {
  // Evaporation type 2 takes its field from the heat exchange, so ts.evaporation points into hd.
  // CALCHEATEXCHANGE writes that field in StepTS.
  if (hd.precipitation.type_of_evaporation == 2) {
    if (!ts.heat_exchange)
      FatalError("SetupPrecipitationHD: type_of_evaporation = 2 takes the evaporation from the heat exchange, "
                 "which is off (it needs TEMPERATURE_SALINITY_MODULE with temperature_mode 2 or more and "
                 "HEAT_EXCHANGE type above 0)");
    ts.evaporation = &hd.precipitation.evaporation_field;
  }
  // The heat exchange reads the air pressure and map wind of the wind forcing.
  if (ts.heat_exchange) hd.forcing.wind.air_fields_read = true;
  // An empty density field means the density is constant (DensityAtTS gives rho0), so the HD
  // forcing gets no field. When a field is handed over, hd keeps its address.
  if (!ts.active || ts.density.field.empty()) return;
  hd.forcing.density = &ts.density.field;
  hd.forcing.density_reference = ts.density.rho0;
}

void SetupSolverTS(TsModule& ts, const HdModule& hd, const HdSolver& hd_solver, const Mesh& mesh) {
  if (!ts.active) return;
  if (ts.transport) SetupSolverTR(ts.tr, hd, hd_solver, mesh);
  const int ne = LocalElements(mesh.elements);
  // External rain gets a value array of zeros over the local elements. StepTS overwrites the owned
  // entries with the air temperature on each sub-step.
  if (ts.transport && ts.tr.data[kTsTemperature].precipitation.external) {
    AdExchange& rain = ts.tr.data[kTsTemperature].ad.precipitation;
    rain.type = kAdExchangeValue;
    rain.values.assign(ne, 0.0);
  }
  try {
    // heat_total starts at zero here and only grows over the run, in StepTS.
    ts.heat_source.assign(ne, 0.0);
    ts.heat_total.assign(ne, 0.0);
  } catch (const std::bad_alloc&) {
    FatalError("SetupStructureTS: Out of memory");
  }
}

void InitialStepTS(TsModule& ts, const HdModule& hd) {
  if (!ts.active) return;
  if (ts.transport) {
    InitialStepTR(ts.tr, hd);
  } else {
    // Without transport, both quantities are copied from their initial values into the
    // concentration arrays, indexed from 1. They then stay fixed.
    for (int k : {kTsTemperature, kTsSalinity}) {
      TrComponentData& d = ts.tr.data[k];
      for (int e = 1; e <= hd.state.nelements; ++e) d.ad.c[e] = d.initial.values[e];
    }
  }
  // This is the only density update for held quantities, because StepTS returns at once without
  // transport.
  UpdateDensityTS(ts.density, TemperatureTS(ts), SalinityTS(ts), hd.state.nelements_local);
}

void StepTS(TsModule& ts, const HdModule& hd, const HdSolver& hd_solver, const Mesh& mesh, double t, double dt) {
  if (!ts.transport) return;
  StartTiming(ts.timing, kTrTimerTotal);
  AdComponent& T = ts.tr.data[kTsTemperature].ad;
  if (ts.tr.data[kTsTemperature].precipitation.external)
    AirTemperatureAtTS(ts.heat, t - 0.5 * dt, T.precipitation.values, hd.state.nelements_owned);
  // Transport runs first. The heat source below is then added to the transported temperature.
  StepTR(ts.tr, hd, hd_solver, mesh, t, dt);
  if (ts.heat_exchange) {
    StartTiming(ts.timing, kTrTimerForcings);
    CALCHEATEXCHANGE(ts.heat, hd, mesh, t, dt, T.c, ts.density.field, ts.density.rho0, ts.heat_source,
                     ts.evaporation);
    // The source is a rate per unit area: over the sub-step it changes the
    // temperature of a column of depth h by dt source / h.
    const HdState& s = hd.state;
    const double h_min = ts.tr.solution.h_min;
    const double* area = ElementAreasHD(hd_solver, mesh);
    const int nown = s.nelements_owned;
    VHD_OMP_PARALLEL_FOR
    for (int e = 1; e <= nown; ++e) {
      // Dry elements and those no deeper than h_min are left alone; the negated test also skips a
      // NaN depth. For example, dt 60, source 1e-4 and h 2 give +0.003 K, then the result is
      // clamped to the component's limits.
      if (s.wetdry[e] != kWet || !(s.h[e] > h_min)) continue;
      const double before = T.c[e];
      const double c = std::clamp(before + dt * ts.heat_source[e] / s.h[e], T.minimum, T.maximum);
      T.c[e] = c;
      // The recorded heat uses the clamped change times the volume h·area. A clamp therefore
      // lowers it: 0.003 × 2 × 100 m2 gives 0.6 K m3.
      ts.heat_total[e] += (c - before) * s.h[e] * area[e];
    }
    // The loop changed only owned elements, and the density below reads the halo too, so halo
    // temperatures are refreshed first.
    if (hd.subdomain && hd.subdomain->Active()) ExchangeHalo(*hd.subdomain, {&T.c});
    StopTiming(ts.timing, kTrTimerForcings);
  }
  StartTiming(ts.timing, kTrTimerSolve);
  // The density follows the heat source, so the next HD sub-step feels both transport and
  // exchange.
  UpdateDensityTS(ts.density, TemperatureTS(ts), SalinityTS(ts), hd.state.nelements_local);
  StopTiming(ts.timing, kTrTimerSolve);
  StopTiming(ts.timing, kTrTimerTotal);
}

void CloseInputsTS(TsModule& ts) {
  if (!ts.active) return;
  CloseInputsTR(ts.tr);
  // The heat-exchange inputs exist only for temperature_mode 2 or more, matching their setup.
  if (ts.temperature_mode >= 2) CloseHeatExchangeTS(ts.heat);
}

}  // namespace vhd
