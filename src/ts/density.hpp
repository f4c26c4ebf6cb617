#pragma once
// Density of water from temperature and salinity (section DENSITY of
// TEMPERATURE_SALINITY_MODULE).
//
//   type 0  barotropic: one constant density from temperature 10.0 and
//           salinity 13.2 (the references are not read), no density field;
//   type 1  rho(T, S) per element;
//   type 2  rho(T, S_ref) per element;
//   type 3  rho(T_ref, S) per element.
//
// The equation of state is the one-atmosphere international equation of
// state of sea water (1980), with the secant bulk modulus K(S, T, p) for the
// form with pressure: rho = rho(S, T, 0) / (1 - p / K), p in bar above one
// atmosphere (1 bar = 1e5 Pa; about 10 m of sea water), so that density
// grows with pressure. The pure-water constant 999.842594 is held in single
// precision (999.8425903320313). Salinity below 0 is taken as 0. The 2D
// engine forms buoyancy from the one-atmosphere form; the pressure form
// serves layered water columns and checks.

#include "core/array1.hpp"

namespace vhd {

struct DensityTS {
  int type = 0;                         // 0 .. 3 (see above)
  double temperature_reference = 10.0;  // degrees Celsius
  double salinity_reference = 32.0;     // PSU
  int formula = 1;
  int type_of_buoyancy_calculation = 1;
  double rho0 = 0.0;     // density at the references, without pressure (kg/m3)
  Array1<double> field;  // per element 1 .. nelements for type > 0 (kg/m3), initially rho0
};

// Reads DENSITY inside the current section (TEMPERATURE_SALINITY_MODULE),
// with its defaults when the section is absent, and allocates the field of
// nelements elements for type > 0. "Type not supported for density" for a
// type outside 0 .. 3. Keys: type; temperature_reference (-10 .. 100) and
// salinity_reference (up to 100) for type > 0; formula (only 1, this
// equation of state) when the section exists; type_of_buoyancy_calculation
// (only 1, the density of the element) for type > 0. Other values stop the
// run naming the key, its value and the section.
void SetupDensityTS(DensityTS& density, int nelements);

// Equation of state: density (kg/m3) at temperature T (degrees Celsius),
// salinity S (PSU) and, in the second form, pressure p (bar above one
// atmosphere).
double DensityTSP0(double T, double S);
double DensityTSP(double T, double S, double p);

// Field forms over n elements (arrays from index 0), threads over elements:
// A from T and S, B from T with one salinity, C from S with one temperature.
void EQSTATESTSA(int n, const double* T, const double* S, double* rho);
void EQSTATESTSB(int n, const double* T, double S, double* rho);
void EQSTATESTSC(int n, double T, const double* S, double* rho);

// The field of the density record from the temperature and salinity of the
// elements 1 .. n (Array1 layout), by its type; nothing for type 0. Type 2
// reads only T, type 3 only S. Arrays shorter than n stop the run.
void UpdateDensityTS(DensityTS& density, const Array1<double>& T, const Array1<double>& S, int n);

}  // namespace vhd
