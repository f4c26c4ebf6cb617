#pragma once
// Heat exchange between the water and the atmosphere (section HEAT_EXCHANGE
// of TEMPERATURE_SALINITY_MODULE): latent, sensible, short-wave and
// long-wave fluxes per element (W/m2, positive into the water) and the
// temperature source they make.

#include "core/array1.hpp"
#include "hydro/element_field.hpp"

namespace vhd {

struct HdModule;
struct Mesh;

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
  ElementField short_wave, long_wave, air_temperature, relative_humidity, clearness;

  // Per element: the four fluxes and their sum (storage >= 1), and their
  // accumulations (storage 2), W/m2 and flux * 1e-5 * dt.
  Array1<double> q_latent, q_sensible, q_short_wave, q_long_wave, q_total;
  Array1<double> acc_latent, acc_sensible, acc_short_wave, acc_long_wave, acc_total;
  // Per element: latitude and longitude (rad) of the element centre.
  Array1<double> lat, lon;
};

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

// Closes the forcing input files.
void CloseHeatExchangeTS(HeatExchangeTS& hx);

}  // namespace vhd
