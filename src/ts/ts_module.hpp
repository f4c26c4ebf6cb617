#pragma once
// The temperature-salinity (TS) module: water temperature and salinity
// carried by the flow, the density they give, and the heat exchanged with the
// atmosphere. It belongs to the hydrodynamic module: its section
// TEMPERATURE_SALINITY_MODULE sits inside HYDRODYNAMIC_MODULE and is read
// after the HD boundary conditions.
//
// Setup (SetupStructureTS), inside TEMPERATURE_SALINITY_MODULE:
//   temperature_mode, salinity_mode   default 0; below 1: the quantity is not
//                                     modelled, 1: held at its initial value,
//                                     2 or more: carried by the flow
//   Both modes below 1: nothing is set up and the section is skipped whole.
//   Either mode 1 or more:
//     DENSITY                         the density record (density.hpp)
//     INITIAL_CONDITIONS              TEMPERATURE and SALINITY subsections:
//                                     type, format, constant_value,
//                                     file_name, item_number; without one the
//                                     quantity starts at the density record's
//                                     reference value
//   Either mode 2 or more, in addition (the transport module's readers and
//   keys, with the subsections TEMPERATURE and SALINITY where the transport
//   module has COMPONENT_k):
//     SOLUTION_TECHNIQUE              the advection-dispersion scheme
//     DISPERSION, DECAY, PRECIPITATION_EVAPORATION, INFILTRATION,
//     SOURCES (SOURCE_i per HD source)
//     BOUNDARY_CONDITIONS             CODE_c with TEMPERATURE and SALINITY
//   temperature_mode 2 or more, in addition:
//     HEAT_EXCHANGE                   heat_exchange.hpp
// A section that the modes leave unread is refused with a fatal message
// naming it (a quantity's subsection for a mode below 1, the transport
// sections when nothing is carried, HEAT_EXCHANGE without carried
// temperature).
//
// A quantity whose mode is below 2 keeps its initial value (mode 0: the
// density record's reference); both quantities are always present as fields,
// so the density, the outputs and the budgets read them alike.
//
// Time: after every HD sub-step (StepTS) the carried quantities take one
// transport step over the volumes that sub-step moved, exactly as the
// transport module's components; the heat-exchange temperature source
// (K m/s, per unit area) is then added to the temperature of every owned wet
// element deeper than h_min, the halo temperatures are exchanged between
// processes, and the density field is formed on every local element
// (owned and halo) from the temperature and salinity, so that the next HD
// sub-step feels it.

#include "core/array1.hpp"
#include "core/run.hpp"
#include "log/log.hpp"
#include "transport/tr_module.hpp"
#include "ts/density.hpp"
#include "ts/heat_exchange.hpp"

namespace vhd {

struct HdModule;
struct HdSolver;
struct Mesh;

// Component numbers of the two quantities in TsModule::tr.
inline constexpr int kTsTemperature = 1;
inline constexpr int kTsSalinity = 2;

struct TsModule {
  int temperature_mode = 0;
  int salinity_mode = 0;
  bool active = false;     // either mode >= 1: density record, fields
  bool transport = false;  // either mode >= 2: the transport set-up
  DensityTS density;
  HeatExchangeTS heat;
  bool heat_exchange = false;  // temperature carried and HEAT_EXCHANGE type > 0
  // The two quantities as transport components (1 TEMPERATURE, 2 SALINITY;
  // type 2 when carried, 1 when held).
  TrModule tr;
  Array1<double> heat_source;  // per element: temperature source of the step (K m/s)
  // Evaporation type 2 of the HD module: its field, which the heat exchange
  // fills with the rate of its latent flux (null otherwise).
  Array1<double>* evaporation = nullptr;
  // Per owned element, over the run: heat added by the exchange (K m3).
  Array1<double> heat_total;
  TimingSet timing;
};

// The temperature of element e (degrees Celsius), the salinity (PSU) and
// the density (kg/m3) of an active module.
inline const Array1<double>& TemperatureTS(const TsModule& ts) { return ts.tr.data[kTsTemperature].ad.c; }
inline const Array1<double>& SalinityTS(const TsModule& ts) { return ts.tr.data[kTsSalinity].ad.c; }
inline double DensityAtTS(const TsModule& ts, int e) {
  return ts.density.field.empty() ? ts.density.rho0 : ts.density.field[e];
}

// Reads TEMPERATURE_SALINITY_MODULE inside the current section
// (HYDRODYNAMIC_MODULE), for the flow of hd on mesh. An absent section: both
// modes 0.
void SetupStructureTS(TsModule& ts, const HdModule& hd, const Mesh& mesh);

// Hands the HD forcing the density field and its reference density (the
// baroclinic force), when the density varies (DENSITY type above 0), and
// marks the air pressure and map wind of the wind forcing as read when the
// heat exchange is on (HdWindForcing::air_fields_read). Called
// in the HD setup, after SetupStructureTS and before the HD solver setup;
// ts must stay where it is for the run.
void ConnectDensityTS(TsModule& ts, HdModule& hd);

// After the HD solver setup: the advection-dispersion solver, the flow
// record and the work arrays.
void SetupSolverTS(TsModule& ts, const HdModule& hd, const HdSolver& hd_solver, const Mesh& mesh);

// The initial values of temperature and salinity, their density, and the
// current depths as the start of the first transport step.
void InitialStepTS(TsModule& ts, const HdModule& hd);

// The HD sub-step of length dt ending at t, just taken by StepHD.
void StepTS(TsModule& ts, const HdModule& hd, const HdSolver& hd_solver, const Mesh& mesh, double t, double dt);

// Closes the input data files.
void CloseInputsTS(TsModule& ts);

}  // namespace vhd
