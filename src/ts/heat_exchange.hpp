#pragma once
// Heat exchange between the water and the atmosphere (section HEAT_EXCHANGE
// of TEMPERATURE_SALINITY_MODULE): latent, sensible, short-wave and
// long-wave fluxes per element (W/m2, positive into the water) and the
// temperature source they make.

#include <array>
#include <cmath>
#include <string>

#include "core/array1.hpp"
#include "core/run.hpp"
#include "io/dataspec.hpp"

namespace vhd {

struct HdModule;
struct Mesh;

// One forcing input of the heat exchange: format 0 (constant) or 1 (time
// series) is one value for every element, format 3 a map per element.
// Values are scaled from the file's unit (percent for humidity and
// clearness) by `scale`; a value the data do not give (the file's delete
// value, not a number) is taken as the input's default constant.
struct HeatInputTS {
  bool on = false;  // read and opened (the heat exchange needs it)
  DataSpec data;
  double scale = 1.0;
  double fallback = 0.0;  // default constant, in the engine's unit
  double value = 0.0;     // formats 0, 1: the current value (engine's unit)
  Array1<double> values;  // format 3: per element, as read (file's unit)
  // Valid range in the file's unit, what the input is and where it was read
  // (messages about values outside the range).
  double lo = -HUGE_VAL, hi = HUGE_VAL;
  std::string what, section;
};

struct HeatExchangeTS {
  int type = 0;  // 0 none, > 0 on
  int type_of_latent_heat = 1;
  double Daltons_law_A = 0.5, Daltons_law_B = 0.9;
  double latent_heat_critical_wind_speed = 2.0;
  int type_of_sensible_heat = 1;
  double sensible_heat_transfer_coefficient_heating = 0.0011;
  double sensible_heat_transfer_coefficient_cooling = 0.0011;
  double sensible_heat_critical_wind_speed = 2.0;
  int type_of_short_wave_radiation = 1;
  double Angstroms_law_A = 0.295, Angstroms_law_B = 0.371;
  double displacement_hours = 0.0, standard_meridian = 0.0;
  double Beers_law_beta = 0.3;
  double light_extinction = 1.0;
  int type_of_solar_radiation = 0;
  int type_of_long_wave_radiation = 1;
  double long_wave_radiation_A = 0.56, long_wave_radiation_B = 0.077;
  double long_wave_radiation_C = 0.1, long_wave_radiation_D = 0.9;
  int storage = 0;

  // Forcing inputs (constant, time series or maps): their current values
  // per element. Relative humidity and clearness as fractions.
  HeatInputTS short_wave, long_wave, air_temperature, relative_humidity, clearness;

  // Per element: the four fluxes and their sum (storage >= 1), and their
  // accumulations (storage 2), W/m2 and flux * 1e-5 * dt.
  Array1<double> q_latent, q_sensible, q_short_wave, q_long_wave, q_total;
  Array1<double> acc_latent, acc_sensible, acc_short_wave, acc_long_wave, acc_total;
  // Per element: latitude and longitude (rad) of the element centre (only
  // when the short-wave radiation needs the sun's position: types 1, 2).
  Array1<double> lat, lon;
  // Elements whose ice cover (hd.forcing.ice.cover, 0 open .. 1 covered)
  // exceeds this get no fluxes.
  double ice_cover_threshold = 0.5;
  TimeAxis time;  // the run's start date-time for the sun's position
};

// ---- the formulas of one element (also used by the tests) -------------------

// Calendar and sun quantities of one instant: hours of the day, day number
// (0 on 1 January, at most 365), eccentricity factor, equation of time
// (hours) and declination (rad) by Spencer's series.
struct SunTimeTS {
  double hours = 0.0;
  int day = 0;
  double E0 = 1.0, Et = 0.0, declination = 0.0;
};
// At t seconds after the start date-time start (Y M D h m s).
SunTimeTS SunTimeAtTS(const std::array<int, 6>& start, double t);

// Wind speed W (m/s at 10 m) brought to 2 m over a sea surface whose
// roughness follows Charnock's relation (at most 51 rounds); *rounds (when
// given) receives the rounds taken. W <= 0.5 is returned unchanged.
double WindAt2mTS(double W, int* rounds = nullptr);

// Part of the short-wave radiation reflected at a solar altitude of alpha
// degrees (alpha >= 0).
double SurfaceReflectionTS(double alpha);

// The state of one element at one instant.
struct HeatPointTS {
  double Tw = 0.0, Ta = 0.0;  // water and air temperature (deg C)
  double R = 0.0;             // relative humidity (fraction)
  double clearness = 0.0;     // fraction (capped at 1 here)
  double wind = 0.0;          // wind speed at 10 m (m/s)
  double pa = 101300.0;       // air pressure (Pa)
  double short_wave = 0.0, long_wave = 0.0;  // given radiation (W/m2)
  double lat = 0.0, lon = 0.0;               // rad
};
struct HeatFluxesTS {
  double latent = 0.0, sensible = 0.0, short_wave = 0.0, long_wave = 0.0;
  double Total() const { return latent + sensible + short_wave + long_wave; }
};
// The four fluxes (W/m2, positive into the water) of one element.
HeatFluxesTS HeatFluxesAtTS(const HeatExchangeTS& hx, const SunTimeTS& sun, const HeatPointTS& p);

// Reads HEAT_EXCHANGE inside the current section (TEMPERATURE_SALINITY_MODULE)
// with every key, default, check and message, opens its forcing inputs
// (formats 0, 1, 3) on the mesh and the run's time axis, and allocates the
// per-element stores. Absent section: type 0 (no heat exchange).
void SetupHeatExchangeTS(HeatExchangeTS& hx, const HdModule& hd, const Mesh& mesh);

// Whether heat exchange is on (type > 0).
bool HeatExchangeActiveTS(const HeatExchangeTS& hx);

// One step of length dt ending at t (s since the simulation start): the four
// fluxes of every owned wet element (code 1 of hd.state) from the wind and
// air pressure of the HD forcing (none: calm, the neutral pressure), the
// forcing inputs at t and the water temperature T (Array1 layout 1 .. n);
// elements under ice above the cover threshold get none. Writes per element
// temperature_source[e] = (q_latent + q_sensible + q_sw + q_lw) / (rho cp)
// in K m/s (rho = density[e], or rho0 when density is empty), and, when
// evaporation is not null, the evaporation rate (m/s) of the latent flux.
void CALCHEATEXCHANGE(HeatExchangeTS& hx, const HdModule& hd, const Mesh& mesh, double t, double dt,
                      const Array1<double>& T, const Array1<double>& density, double rho0,
                      Array1<double>& temperature_source, Array1<double>* evaporation);

// The air temperature (degrees Celsius) of the heat exchange at time t on
// elements 1 .. n (the temperature of the rain).
void AirTemperatureAtTS(HeatExchangeTS& hx, double t, Array1<double>& values, int n);

// Closes the forcing input files.
void CloseHeatExchangeTS(HeatExchangeTS& hx);

}  // namespace vhd
