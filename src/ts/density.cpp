// Density of water from temperature and salinity (DENSITY): the setup of the
// density record, the equation of state in its one-atmosphere and pressure
// forms, and its field forms over the elements.

#include "ts/density.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/omp.hpp"
#include "io/setup.hpp"
#include "log/log.hpp"

namespace vhd {

namespace {

// The density of pure water at 0 degrees Celsius, held in single precision
// as it has always been (999.842594 rounded to float).
constexpr double kPureWater = static_cast<double>(999.842594f);
// 999.842594 rounded to float and widened back gives exactly this double. The assert stops the
// build if it ever differs.
static_assert(kPureWater == 999.8425903320313);

// Density at one atmosphere for S >= 0 (sqrt(S) given).
inline double Rho0(double T, double S, double sqS) {
  // rw is the pure-water polynomial in T, and a and b are the salinity coefficients. Density adds
  // terms in S, S to the power 1.5 and S squared. sqS is passed in so that callers with one
  // salinity take the root only once.
  const double rw = kPureWater + T * (6.793952e-2 + T * (-9.095290e-3 + T * (1.001685e-4 + T * (-1.120083e-6 + T * 6.536332e-9))));
  const double a = 0.824493 + T * (-4.0899e-3 + T * (7.6438e-5 + T * (-8.2467e-7 + T * 5.3875e-9)));
  const double b = -5.72466e-3 + T * (1.0227e-4 - T * 1.6546e-6);
  return rw + a * S + b * S * sqS + 4.8314e-4 * S * S;
}

inline double Rho0(double T, double S) {
  // Negative salinity is clamped to 0 so that the square root is defined.
  const double s = std::max(S, 0.0);
  return Rho0(T, s, std::sqrt(s));
}

std::string Where(const char* key, const std::string& value) {
  // Builds the suffix for error messages, naming the key, its value and the current section path.
  return " (" + std::string(key) + " = " + value + " in " + SktSectionPath() + ")";
}

std::string Text(double v) {
  const std::string t = NumberText(v);
  // Strips the leading blanks. If the text is all blanks, npos is clamped to the size and the
  // result is empty.
  return t.substr(std::min(t.find_first_not_of(' '), t.size()));
}

}  // namespace

double DensityTSP0(double T, double S) { return Rho0(T, S); }

// Density is divided by (1 - p/K). At p = 0 this equals DensityTSP0, and as p grows toward K the
// density rises.
double DensityTSP(double T, double S, double p) {
  const double s = std::max(S, 0.0);
  const double sqS = std::sqrt(s);
  // Secant bulk modulus K(S, T, p) in bar.
  const double kw = 19652.21 + T * (148.4206 + T * (-2.327105 + T * (1.360477e-2 - T * 5.155288e-5)));
  const double k0 = kw + (54.6746 + T * (-0.603459 + T * (1.09987e-2 - T * 6.1670e-5))) * s +
                    (7.944e-2 + T * (1.6483e-2 - T * 5.3009e-4)) * s * sqS;
  const double a = 3.239908 + T * (1.43713e-3 + T * (1.16092e-4 - T * 5.77905e-7)) +
                   (2.2838e-3 + T * (-1.0981e-5 - T * 1.6078e-6)) * s + 1.91075e-4 * s * sqS;
  const double b = 8.50935e-5 + T * (-6.12293e-6 + T * 5.2787e-8) + (-9.9348e-7 + T * (2.0816e-8 + T * 9.1697e-10)) * s;
  const double k = k0 + p * (a + p * b);
  return Rho0(T, s, sqS) / (1.0 - p / k);
}

void SetupDensityTS(DensityTS& d, int nelements) {
  // The record is reset to its defaults before anything is read. Without a DENSITY section, type
  // keeps the default from DensityTS().
  d = DensityTS();
  const bool open = SktSectionExists("DENSITY");
  if (open) {
    SktOpenSection("DENSITY");
    SktReadKeyword("type", d.type, 0);
  }
  if (d.type < 0 || d.type > 3) {
    FatalError("Type not supported for density" + Where("type", std::to_string(d.type)) +
               "; 0 barotropic, 1 temperature and salinity, 2 temperature, 3 salinity");
  }
  if (d.type == 0) {
    // Barotropic: the references are fixed, not read.
    d.temperature_reference = 10.0;
    d.salinity_reference = 13.2;
  } else {
    SktReadKeyword("temperature_reference", d.temperature_reference, 10.0);
    SktReadKeyword("salinity_reference", d.salinity_reference, 32.0);
    // The test is written negated so that a NaN reference is rejected as well.
    if (!(d.temperature_reference >= -10.0 && d.temperature_reference <= 100.0)) {
      FatalError("SetupDensityTS: the temperature reference must be between -10 and 100 degrees Celsius" +
                 Where("temperature_reference", Text(d.temperature_reference)));
    }
    // Only an upper bound is checked. A negative value is clamped to 0 by Rho0 when rho0 is
    // computed below.
    if (!(d.salinity_reference <= 100.0)) {
      FatalError("SetupDensityTS: the salinity reference must not exceed 100 PSU" +
                 Where("salinity_reference", Text(d.salinity_reference)));
    }
  }
  if (open) {
    // One equation of state and one way of forming the buoyancy exist; any
    // other value would be ignored, so it is refused.
    SktReadKeyword("formula", d.formula, 1);
    if (d.formula != 1) {
      FatalError("Type not supported for density formula" + Where("formula", std::to_string(d.formula)) +
                 "; 1 the international equation of state of sea water");
    }
    // The buoyancy keyword is read only for non-barotropic types.
    if (d.type > 0) {
      SktReadKeyword("type_of_buoyancy_calculation", d.type_of_buoyancy_calculation, 1);
      if (d.type_of_buoyancy_calculation != 1) {
        FatalError("Type not supported for buoyancy calculation" +
                   Where("type_of_buoyancy_calculation", std::to_string(d.type_of_buoyancy_calculation)) +
                   "; 1 the density of the element");
      }
    }
    SktCloseSection();
  }
  // The reference density uses the one-atmosphere form at the reference temperature and salinity.
  d.rho0 = DensityTSP0(d.temperature_reference, d.salinity_reference);
  if (d.type > 0) {
    try {
      // Every element starts at the reference density. A negative element count gives an empty
      // field.
      d.field.assign(std::max(nelements, 0), d.rho0);
    } catch (const std::bad_alloc&) {
      FatalError("SetupDensityTS: Out of memory");
    }
  }
}

void EQSTATESTSA(int n, const double* T, const double* S, double* rho) {
  // Elements are independent, so the loop is split across threads.
  VHD_OMP_PARALLEL_FOR
  for (int i = 0; i < n; ++i) rho[i] = Rho0(T[i], S[i]);
}

void EQSTATESTSB(int n, const double* T, double S, double* rho) {
  // The salinity is shared by all elements, so it is clamped and its root taken once.
  const double s = std::max(S, 0.0), sqS = std::sqrt(s);
  VHD_OMP_PARALLEL_FOR
  for (int i = 0; i < n; ++i) rho[i] = Rho0(T[i], s, sqS);
}

void EQSTATESTSC(int n, double T, const double* S, double* rho) {
  VHD_OMP_PARALLEL_FOR
  for (int i = 0; i < n; ++i) rho[i] = Rho0(T, S[i]);
}

void UpdateDensityTS(DensityTS& d, const Array1<double>& T, const Array1<double>& S, int n) {
  // A barotropic setup or an empty request leaves the field untouched.
  if (d.type == 0 || n <= 0) return;
  // Type 3 needs no temperature and type 2 needs no salinity, so only the inputs in use are
  // checked for size.
  const bool short_input = (d.type != 3 && T.size() < n) || (d.type != 2 && S.size() < n);
  if (d.field.size() < n || short_input) {
    FatalError("UpdateDensityTS: " + std::to_string(n) + " elements asked for, the density field holds " +
               std::to_string(d.field.size()) + ", temperature " + std::to_string(T.size()) + ", salinity " +
               std::to_string(S.size()));
  }
  // The arrays are indexed from 1, so rho[0..n-1] and the offset inputs cover elements 1..n.
  double* rho = d.field.data() + 1;
  // Type 1 uses both fields. Type 2 uses temperature with the reference salinity. Type 3 uses
  // salinity with the reference temperature.
  switch (d.type) {
    case 1:
      EQSTATESTSA(n, T.data() + 1, S.data() + 1, rho);
      break;
    case 2:
      EQSTATESTSB(n, T.data() + 1, d.salinity_reference, rho);
      break;
    default:
      EQSTATESTSC(n, d.temperature_reference, S.data() + 1, rho);
      break;
  }
}

}  // namespace vhd
