// Heat exchange between the water and the atmosphere: setup of HEAT_EXCHANGE
// and its forcing inputs, the sun's position, the four fluxes per element and
// the temperature source they make.

#include "ts/heat_exchange.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "core/omp.hpp"
#include "hydro/hd_module.hpp"
#include "hydro/hd_setup_fields.hpp"
#include "io/setup.hpp"
#include "log/log.hpp"
#include "mesh/cartography.hpp"
#include "mesh/femdata.hpp"
#include "mesh/mesh.hpp"
#include "io/zrn.hpp"
#include "transport/tr_module.hpp"

namespace vhd {

namespace {

// Pi in double precision, used for the sun's angles: the hour angle, the day length and the year
// angle of Spencer's series.
constexpr double kPi = std::numbers::pi;
constexpr double kRadPerDegree = 0.017453292519943295;
constexpr double kKelvin = 273.15;
constexpr double kAirDensity = 1.3;         // kg/m3
constexpr double kAirHeat = 1007.0;         // J/(kg K)
constexpr double kWaterHeat = 4217.0;       // J/(kg K)
constexpr double kLatentHeat = 2.5e6;       // J/kg
constexpr double kGravity = 9.81;           // m/s2
constexpr double kStefanBoltzmann = 5.6697e-8;
// Multiplied by 1e6 / 3600 in the short-wave formula, which turns it into W/m2: 4.9212 MJ/(m2 h)
// is about 1367 W/m2.
constexpr double kSolarConstant = 4.9212;  // MJ/(m2 h)

// Formats a number for messages with %g, six significant digits; an open range bound HUGE_VAL
// prints as "inf".
std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Days from 1970-01-01 to the civil date y-m-d (proleptic Gregorian).
long DaysFromCivil(long y, int m, int d) {
  // Counts years from March, so January and February belong to the year before and the leap day
  // falls at the end of the year. Example 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080;
  // 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The year of the day `days` after 1970-01-01.
long YearOfDays(long days) {
  days += 719468;
  const long era = (days >= 0 ? days : days - 146096) / 146097;
  const long doe = days - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Inverse of DaysFromCivil: adds one year back for January and February, whose March-based year
  // is the one before. Example days 0: era 4, doe 135080, yoe 369, doy 306, mp 10, m 1, so 369 +
  // 1600 + 1 = 1970.
  return yoe + era * 400 + (m <= 2);
}

// Reads one forcing input from the subsection `name` (absent: the default
// constant) with the formats 0, 1 and 3. A constant outside [lo, hi] stops
// the run with invalid_message.
void ReadInput(HeatInputTS& in, const char* name, const char* what, double def, double scale,
               const std::string& format_message, double lo = -HUGE_VAL, double hi = HUGE_VAL,
               const std::string& invalid_message = std::string()) {
  // Formats 0, 1 and 3: a constant, a time series, or a map on the elements.
  static constexpr int kFormats[] = {kDataConstant, kDataFile, kDataFileMap};
  in.on = true;
  in.scale = scale;
  // The default in the engine's unit: humidity 88 with scale 0.01 falls back to 0.88.
  in.fallback = def * scale;
  in.lo = lo;
  in.hi = hi;
  in.what = what;
  // Recorded before the subsection is opened, so later messages about file values name the
  // subsection even after it is closed.
  in.section = SktSectionPath() + "/" + name;
  // An absent subsection leaves the default constant and is not opened, so it must not be closed
  // either.
  if (!OpenOptionalSectionHD(name)) {
    InitDataSpec(in.data, 1, {def});
    return;
  }
  ReadDataSpec(in.data, 1, kFormats, format_message, {def});
  // The range is checked in the file's unit, before scaling; the negated test also stops on a
  // constant that is not a number. Values of files are checked each step in UpdateInput instead.
  const double v = in.data.constant_values[1];
  if (in.data.format == kDataConstant && !(v >= lo && v <= hi)) {
    FatalError(invalid_message + " (constant_value = " + Number(v) + " in " + SktSectionPath() + "; valid " +
               Number(lo) + " to " + Number(hi) + ")");
  }
  SktCloseSection();
}

// Inputs never read (on false) are skipped. Only a map gets a per-element store, so an empty
// `values` marks the single-value formats in InputAt.
void OpenInput(HeatInputTS& in, const HdModule& hd, const Mesh& mesh) {
  if (!in.on) return;
  FemDataRequest request;
  request.expect = in.data.format == kDataFileMap ? FemDataExpect::kArea : FemDataExpect::kPoint;
  request.location = FemDataLocation::kElements;
  request.mesh = &mesh;
  FemDataOpen(in.data, request, hd.time_axis);
  if (in.data.format == kDataFileMap) in.values.assign(LocalElements(mesh.elements), 0.0);
}

// An input never opened as a file has the default delete value.
double DeleteValue(const DataSpec& d) { return d.state.open ? d.state.file.delete_value : kZrnDefaultDeleteValue; }

// A value of a series or a map (file's unit) outside the input's range
// stops the run naming the file, item and element (0: a series, at time t).
void CheckInputValue(const HeatInputTS& in, double v, int e, double t) {
  if (v >= in.lo && v <= in.hi) return;
  FatalError("CalcHeatExchange: Invalid " + in.what + " " + Number(v) + " in item " +
             std::to_string(in.data.item_numbers[1]) + " of file " + ZrnLogName(in.data.file_name) +
             (e > 0 ? " at element " + std::to_string(e) : " at " + Number(t) + " s") + " (" + in.section +
             "; valid " + Number(in.lo) + " to " + Number(in.hi) + ")");
}

// Brings the input to time t: one value (formats 0, 1) or the map. Values
// the data do not give (delete value) take the default; the others must lie
// in the input's range.
void UpdateInput(HeatInputTS& in, double t) {
  if (!in.on) return;
  const double del = DeleteValue(in.data);
  if (in.data.format == kDataFileMap) {
    // Map values stay in the file's unit; InputAt scales them, so the range check here uses the
    // file's unit as lo and hi do.
    FemDataRead(in.data, 1, t, in.values);
    const int n = in.values.size();
    for (int e = 1; e <= n; ++e) {
      const double v = in.values[e];
      // Delete values and non-numbers are not checked; InputAt gives them the fallback.
      if (v != del && std::isfinite(v)) CheckInputValue(in, v, e, t);
    }
    return;
  }
  const double v = FemDataValue(in.data, 1, t);
  const bool given = v != del && std::isfinite(v);
  // A constant was already checked when it was read.
  if (given && in.data.format != kDataConstant) CheckInputValue(in, v, 0, t);
  // Example: a humidity series value 75 becomes 0.75; a delete value becomes the fallback 0.88.
  in.value = given ? v * in.scale : in.fallback;
}

// The value of the input at element e (engine's unit).
inline double InputAt(const HeatInputTS& in, double del, int e) {
  // Formats 0 and 1: the one current value for every element, so e is not used.
  if (in.values.empty()) return in.value;
  const double v = in.values[e];
  return v != del && std::isfinite(v) ? v * in.scale : in.fallback;
}

// Latitude and longitude (rad) of every element centre.
void ElementPositions(HeatExchangeTS& hx, const Mesh& mesh) {
  const int ne = LocalElements(mesh.elements);
  // A NON-UTM mesh has no geographic position, which the sun's hour angle and declination need.
  if (IsNonUtm(mesh.projection)) {
    FatalError("CalvHeatExchange: Wrong projection (the mesh projection NON-UTM has no geographic position "
               "for the sun)");
  }
  hx.lat.assign(ne, 0.0);
  hx.lon.assign(ne, 0.0);
  if (IsGeographic(mesh.projection)) {
    for (int e = 1; e <= ne; ++e) {
      hx.lon[e] = mesh.elements.xc[e];
      hx.lat[e] = mesh.elements.yc[e];
    }
    return;
  }
  CTqCartography cart;
  int status = 0;
  // A projection the cartography does not know stops the run before any element is converted.
  TqCartCreate(cart, mesh.projection, 0.0, 0.0, 0.0, &status);
  if (status != kCartOk) {
    FatalError("CalvHeatExchange: Wrong projection (\"" + mesh.projection + "\" is not a known projection)");
  }
  for (int e = 1; e <= ne; ++e) {
    double lon = 0.0, lat = 0.0;
    TqCartXy2Geo(cart, mesh.elements.xc[e], mesh.elements.yc[e], lon, lat, &status);
    if (status != kCartOk) {
      FatalError("CalvHeatExchange: Wrong projection (element " + std::to_string(e) + " at (" +
                 Number(mesh.elements.xc[e]) + ", " + Number(mesh.elements.yc[e]) +
                 ") has no geographic position in " + mesh.projection + ")");
    }
    // The converted positions are in degrees; multiplying by kRadPerDegree stores radians, as
    // HeatFluxesAtTS expects.
    hx.lon[e] = lon * kRadPerDegree;
    hx.lat[e] = lat * kRadPerDegree;
  }
}

}  // namespace

// ---- formulas ----------------------------------------------------------------

SunTimeTS SunTimeAtTS(const std::array<int, 6>& start, double t) {
  SunTimeTS s;
  const long day0 = DaysFromCivil(start[0], start[1], start[2]);
  // Seconds since midnight of the start day: the start's clock time plus t.
  const double seconds = start[3] * 3600.0 + start[4] * 60.0 + start[5] + t;
  // The floor keeps hours within 0 .. 24 even for a negative t, which moves back to the day
  // before.
  const double days = std::floor(seconds / 86400.0);
  const long day = day0 + static_cast<long>(days);
  s.hours = (seconds - days * 86400.0) / 3600.0;
  // Day number within its year, 0 on 1 January. Example: a start of 1 March 2001 at t 0 gives 31 +
  // 28 = 59.
  s.day = static_cast<int>(std::min(365L, day - DaysFromCivil(YearOfDays(day), 1, 1)));
  const double g = 2.0 * kPi * (s.day - 1) / 365.0;
  s.E0 = 1.000110 + 0.034221 * std::cos(g) + 0.001280 * std::sin(g) + 0.000719 * std::cos(2 * g) +
         0.000077 * std::sin(2 * g);
  // 229.18 turns the series in radians into minutes; dividing by 60 gives hours, the unit
  // subtracted from the clock hours for the hour angle.
  s.Et = 229.18 *
         (0.000075 + 0.001868 * std::cos(g) - 0.032077 * std::sin(g) - 0.014615 * std::cos(2 * g) -
          0.04089 * std::sin(2 * g)) /
         60.0;
  s.declination = 0.006918 - 0.399912 * std::cos(g) + 0.070257 * std::sin(g) - 0.006758 * std::cos(2 * g) +
                  0.000907 * std::sin(2 * g) - 0.002697 * std::cos(3 * g) + 0.00148 * std::sin(3 * g);
  return s;
}

double WindAt2mTS(double W, int* rounds) {
  int k = 0;
  if (W > 0.5) {
    double z0 = 0.1, z0n = z0;
    // Charnock iteration: u* from the log profile at 10 m (von Karman 0.4), then z0 = 0.014 u*^2 /
    // g; it stops at a 0.1 % change or at a roughness of 2 m. Example W 10: z0 0.1, 0.00108,
    // 0.00027, then near 0.0002; the factor ln(2 / 0.0002) / ln(10 / 0.0002) is about 0.85, so
    // about 8.5 m/s.
    while (k < 51) {
      ++k;
      const double ustar = 0.4 * W / std::log(10.0 / z0);
      z0n = 0.014 * ustar * ustar / kGravity;
      if (std::abs(z0 - z0n) < 0.001 * z0n || !(z0n < 2.0)) break;
      z0 = z0n;
    }
    // A roughness that reaches 2 m (winds far above any storm) has no
    // profile to follow down to 2 m: the wind is then not moved.
    if (z0n < 2.0) W *= std::log(2.0 / z0n) / std::log(10.0 / z0n);
  }
  // Zero rounds when W <= 0.5, since the loop never ran.
  if (rounds) *rounds = k;
  return W;
}

// Linear from 0 at the horizon to 0.48 at 5 degrees, then linear down to 0.05 at 30 degrees, and
// 0.05 above. Example alpha 17.5: 0.05 + 0.43 * 12.5 / 25 = 0.265.
double SurfaceReflectionTS(double alpha) {
  if (alpha < 5.0) return 0.48 * alpha / 5.0;
  if (alpha <= 30.0) return 0.05 + 0.43 * (30.0 - alpha) / 25.0;
  return 0.05;
}

HeatFluxesTS HeatFluxesAtTS(const HeatExchangeTS& hx, const SunTimeTS& sun, const HeatPointTS& p) {
  HeatFluxesTS q;
  const double Tw = p.Tw, Ta = p.Ta, R = p.R;
  // Outside 0 .. 1 the clearness is clamped, so a map value above 100 % cannot brighten the sky
  // further.
  const double c = std::min(std::max(p.clearness, 0.0), 1.0);  // sunshine fraction n/N

  // Types other than 1 leave the latent flux 0.
  if (hx.type_of_latent_heat == 1) {
    // The critical wind speed is a floor on the 10 m wind before it is brought to 2 m.
    const double W = WindAt2mTS(std::max(p.wind, hx.latent_heat_critical_wind_speed));
    // e(0) is 1 and e grows with temperature. The flux is negative (the water loses heat) when the
    // water's term exceeds the air's; with Tw = Ta and R = 1 it is zero.
    const auto e = [](double T) { return std::exp(5418.0 * (1.0 / kKelvin - 1.0 / (T + kKelvin))); };
    q.latent = -(hx.Daltons_law_A + hx.Daltons_law_B * W) * 4370.0 *
               (e(Tw) / (Tw + kKelvin) - R * e(Ta) / (Ta + kKelvin));
  }

  // The heating coefficient applies when the air is at least as warm as the water.
  const double k = Tw <= Ta ? hx.sensible_heat_transfer_coefficient_heating
                            : hx.sensible_heat_transfer_coefficient_cooling;
  if (hx.type_of_sensible_heat == 1) {
    // Positive when the air is warmer. Example: wind 1 m/s raised to the critical 2, Ta - Tw = 5:
    // 1.3 * 1007 * 0.0011 * 2 * 5 is about 14.4 W/m2.
    q.sensible = kAirDensity * kAirHeat * k * std::max(p.wind, hx.sensible_heat_critical_wind_speed) * (Ta - Tw);
  } else if (hx.type_of_sensible_heat == 2) {
    // Saturation vapour pressure in Pa (100 times the series value).
    const auto vapour = [](double T) { return 100.0 * std::pow(10.0, (0.7859 + 0.03477 * T) / (1.0 + 0.00412 * T)); };
    const double ew = vapour(Tw), ea = R * vapour(Ta);
    // Moist-air density from the partial pressures of vapour and dry air over their gas constants,
    // at the water's temperature (saturated) and at the air's temperature with humidity R.
    const double rw = (ew / 461.495 + (p.pa - ew) / 287.05) / (Tw + kKelvin);
    const double ra = (ea / 461.495 + (p.pa - ea) / 287.05) / (Ta + kKelvin);
    const double rm = 0.5 * (rw + ra);
    // Free convection only in an unstable layer: water warmer than the air,
    // so that the air at the surface (at the water's temperature, saturated)
    // is lighter than the air above it. Over water colder than the air the
    // layer is stable, nothing rises, and the term (with ra - rw < 0) would
    // carry heat from the cold water up into the warm air.
    const double buoyancy = Tw > Ta ? std::max(0.0, ra - rw) : 0.0;
    // The forced term here uses the wind as given, without the critical floor of type 1.
    q.sensible = (kAirDensity * kAirHeat * p.wind * k +
                  140.98 * rm * std::cbrt(buoyancy * kGravity * 5.224489795918368e-10 / (1.6e-5 * rm))) *
                 (Ta - Tw);
  }

  const int sw = hx.type_of_short_wave_radiation;
  if (sw == 1 || sw == 2) {
    const double phi = p.lat, delta = sun.declination;
    // Sunset hour angle; the clamp keeps acos defined in polar day (product >= 1, ws = pi, no
    // sunset) and polar night (product <= -1, ws = 0).
    const double ws = std::acos(-std::clamp(std::tan(phi) * std::tan(delta), -1.0, 1.0));
    // Day length in hours: ws = pi / 2 gives 12 hours.
    const double N = 24.0 * ws / kPi;
    // Hour angle, taken into (-pi, pi] so that the day test holds at every
    // longitude and hour of the time zone.
    double omega = ((hx.standard_meridian - p.lon / kRadPerDegree) / 15.0 + 12.0 + hx.displacement_hours - sun.hours -
                    sun.Et) * kPi / 12.0;
    // Example: a raw hour angle of 4 pi / 3 becomes -2 pi / 3. The angle is 0 at local solar noon.
    omega = std::remainder(omega, 2.0 * kPi);
    const double cosz = std::clamp(
        std::sin(phi) * std::sin(delta) + std::cos(phi) * std::cos(delta) * std::cos(omega), -1.0, 1.0);
    double I = 0.0;
    bool day = true;
    if (sw == 1) {
      // Sun above the horizon only while |omega| < ws; polar night (ws = 0) is never day.
      day = ws > 0.0 && -ws < omega && omega < ws && N > 0.0;
      if (day) {
        // a + b cos(omega) shares the day's radiation over its hours according to the day length.
        const double a = 0.409 + 0.5016 * std::sin(ws - kPi / 3.0);
        const double b = 0.6609 - 0.4767 * std::sin(ws - kPi / 3.0);
        // Clipped at zero so that hours near sunrise and sunset cannot give negative radiation.
        I = std::max(0.0, (a + b * std::cos(omega)) * (hx.Angstroms_law_A + hx.Angstroms_law_B * c) *
                              kSolarConstant * sun.E0 * (1e6 / 3600.0) *
                              (0.9971466573496368 * std::cos(phi) * std::cos(delta) * std::cos(omega) +
                               std::sin(phi) * std::sin(delta)));
      }
    } else {
      // Type 2 keeps day true, so the reflection is applied at every hour; with the sun below the
      // horizon alpha is 0 and so is the reflection.
      I = p.short_wave;
    }
    if (day) {
      // Solar altitude in degrees (90 minus the zenith angle), not below 0.
      const double alpha = std::max(0.0, 90.0 - std::acos(cosz) / kRadPerDegree);
      q.short_wave = I * (1.0 - SurfaceReflectionTS(alpha));
    }
  } else if (sw == 3) {
    // Type 3 gives the net short wave, which enters without reflection.
    q.short_wave = p.short_wave;
  }

  const int lw = hx.type_of_long_wave_radiation;
  if (lw == 1) {
    // ed grows with R and Ta and is clipped at zero before the square root.
    const double ed = 10.0 * 3.38639 * R *
                      (std::pow(0.00738 * Ta + 0.8072, 8) - 1.9e-5 * std::abs(1.8 * Ta + 48.0) + 0.001316);
    // Net loss (negative) scaled by the cloud factor C + D * clearness.
    q.long_wave = -(hx.long_wave_radiation_C + hx.long_wave_radiation_D * c) * kStefanBoltzmann *
                  std::pow(Ta + kKelvin, 4) *
                  (hx.long_wave_radiation_A - hx.long_wave_radiation_B * std::sqrt(std::max(ed, 0.0)));
  } else if (lw == 2) {
    // Incoming long wave minus the water's own emission: at Tw 10 that is about 5.6697e-8 *
    // 283.15^4 * 0.95545, about 348 W/m2 out.
    q.long_wave = p.long_wave - kStefanBoltzmann * 0.95545 * std::pow(Tw + kKelvin, 4);
  } else if (lw == 3) {
    // Type 3: the given net long wave as it stands.
    q.long_wave = p.long_wave;
  }
  return q;
}

// ---- setup -------------------------------------------------------------------

void SetupHeatExchangeTS(HeatExchangeTS& hx, const HdModule& hd, const Mesh& mesh) {
  // Kept even when the section is absent or the exchange is off.
  hx.time = hd.time_axis;
  if (!OpenOptionalSectionHD("HEAT_EXCHANGE")) return;
  SktReadKeyword("type", hx.type, 0);
  if (hx.type < 0) {
    FatalError("Type not supported for heat exchange (type = " + std::to_string(hx.type) + " in " +
               SktSectionPath() + "; 0 none, above 0 heat exchange)");
  }
  // Type 0 skips the remaining keys of the section unread, so none of them is checked.
  if (hx.type == 0) {
    SktSkipSection();
    SktCloseSection();
    return;
  }
  if (hd.ndim == 3) {
    FatalError("SetupHeatExchangeTS: heat exchange over the layers of a 3D model is not available in this build");
  }
  // Defaults come from the struct's initialisers, so a new default is set there.
  const HeatExchangeTS def;
  SktReadKeyword("type_of_latent_heat", hx.type_of_latent_heat, def.type_of_latent_heat);
  SktReadKeyword("Daltons_law_A", hx.Daltons_law_A, def.Daltons_law_A);
  SktReadKeyword("Daltons_law_B", hx.Daltons_law_B, def.Daltons_law_B);
  SktReadKeyword("latent_heat_critical_wind_speed", hx.latent_heat_critical_wind_speed,
                 def.latent_heat_critical_wind_speed);
  SktReadKeyword("type_of_sensible_heat", hx.type_of_sensible_heat, def.type_of_sensible_heat);
  SktReadKeyword("sensible_heat_transfer_coefficient_heating", hx.sensible_heat_transfer_coefficient_heating,
                 def.sensible_heat_transfer_coefficient_heating);
  SktReadKeyword("sensible_heat_transfer_coefficient_cooling", hx.sensible_heat_transfer_coefficient_cooling,
                 def.sensible_heat_transfer_coefficient_cooling);
  SktReadKeyword("sensible_heat_critical_wind_speed", hx.sensible_heat_critical_wind_speed,
                 def.sensible_heat_critical_wind_speed);
  SktReadKeyword("type_of_short_wave_radiation", hx.type_of_short_wave_radiation, def.type_of_short_wave_radiation);
  const int sw = hx.type_of_short_wave_radiation;
  // Angstrom's coefficients are read only where the sun's radiation is computed (type 1); types 1
  // and 2 both need the time zone for the hour angle.
  if (sw == 1) {
    SktReadKeyword("Angstroms_law_A", hx.Angstroms_law_A, def.Angstroms_law_A);
    SktReadKeyword("Angstroms_law_B", hx.Angstroms_law_B, def.Angstroms_law_B);
  }
  if (sw == 1 || sw == 2) {
    SktReadKeyword("displacement_hours", hx.displacement_hours, def.displacement_hours);
    SktReadKeyword("standard_meridian", hx.standard_meridian, def.standard_meridian);
  }
  SktReadKeyword("Beers_law_beta", hx.Beers_law_beta, def.Beers_law_beta);
  SktReadKeyword("light_extinction", hx.light_extinction, def.light_extinction);
  SktReadKeyword("type_of_solar_radiation", hx.type_of_solar_radiation, def.type_of_solar_radiation);
  // They share the short wave out over the layers of a 3D model; in 2D the
  // one column takes it all.
  for (const char* key : {"Beers_law_beta", "light_extinction", "type_of_solar_radiation"})
    SktMarkInert(key, "a 2D model takes the whole short wave into its one layer");
  SktReadKeyword("type_of_long_wave_radiation", hx.type_of_long_wave_radiation, def.type_of_long_wave_radiation);
  const int lw = hx.type_of_long_wave_radiation;
  if (lw == 1) {
    SktReadKeyword("long_wave_radiation_A", hx.long_wave_radiation_A, def.long_wave_radiation_A);
    SktReadKeyword("long_wave_radiation_B", hx.long_wave_radiation_B, def.long_wave_radiation_B);
    SktReadKeyword("long_wave_radiation_C", hx.long_wave_radiation_C, def.long_wave_radiation_C);
    SktReadKeyword("long_wave_radiation_D", hx.long_wave_radiation_D, def.long_wave_radiation_D);
  }
  // Storage 1 keeps the four fluxes and their sum, storage 2 also their accumulations.
  SktReadKeyword("storage", hx.storage, 0);
  if (hx.storage < 0 || hx.storage > 2) {
    FatalError("SetupHeatExchangeTS: storage = " + std::to_string(hx.storage) + " in " + SktSectionPath() +
               " must be 0 (none), 1 (fluxes) or 2 (fluxes and their accumulation)");
  }
  if (hx.storage > 0)
    Warning(SktSectionPath() + ": storage = " + std::to_string(hx.storage) +
            " keeps the heat fluxes in memory, but no output item of this build writes them");

  // Radiation given as data: short wave (incoming or net) cannot be
  // negative, nor can incoming long wave; net long wave has either sign.
  if (sw > 1) {
    ReadInput(hx.short_wave, "SHORT_WAVE_RADIATION_DATA", "short wave radiation", 0.0, 1.0,
              "Format not supported for short wave radiation", 0.0, HUGE_VAL,
              "Invalid constant short wave radiation");
  }
  if (lw > 1) {
    ReadInput(hx.long_wave, "LONG_WAVE_RADIATION_DATA", "long wave radiation", 0.0, 1.0,
              "Format not supported for long wave radiation", lw == 2 ? 0.0 : -HUGE_VAL, HUGE_VAL,
              "Invalid constant long wave radiation");
  }
  // Read for every type: the latent and sensible formulas use it whatever their types.
  ReadInput(hx.air_temperature, "AIR_TEMPERATURE", "air temperature", 15.0, 1.0,
            "Format not supported for air temperature", -273.0, 100.0, "Invalid constant air temperature");
  ReadInput(hx.relative_humidity, "RELATIVE_HUMIDITY", "relative humidity", 88.0, 0.01,
            "Format not supported for humidity", 0.0, 100.0, "Invalid constant relative humidity");
  // Only the computed short wave and long wave of type 1 use the clearness.
  if (sw == 1 || lw == 1) {
    ReadInput(hx.clearness, "CLEARNESS_COEFFICIENT", "clearness", 70.0, 0.01, "Format not supported for clearness",
              0.0, 100.0, "Invalid constant clearness");
  }
  // HEAT_EXCHANGE is closed before the inputs are opened on the mesh and time axis.
  SktCloseSection();

  // Only the sun's position needs the geographic position of the elements.
  if (sw == 1 || sw == 2) ElementPositions(hx, mesh);
  // Inputs never read (on false) are skipped by OpenInput.
  for (HeatInputTS* in : {&hx.short_wave, &hx.long_wave, &hx.air_temperature, &hx.relative_humidity, &hx.clearness})
    OpenInput(*in, hd, mesh);
  const int ne = LocalElements(mesh.elements);
  if (hx.storage >= 1) {
    for (Array1<double>* a : {&hx.q_latent, &hx.q_sensible, &hx.q_short_wave, &hx.q_long_wave, &hx.q_total})
      a->assign(ne, 0.0);
  }
  if (hx.storage >= 2) {
    for (Array1<double>* a : {&hx.acc_latent, &hx.acc_sensible, &hx.acc_short_wave, &hx.acc_long_wave, &hx.acc_total})
      a->assign(ne, 0.0);
  }
}

bool HeatExchangeActiveTS(const HeatExchangeTS& hx) { return hx.type > 0; }

// ---- one step ----------------------------------------------------------------

void CALCHEATEXCHANGE(HeatExchangeTS& hx, const HdModule& hd, const Mesh& mesh, double t, double dt,
                      const Array1<double>& T, const Array1<double>& density, double rho0,
                      Array1<double>& temperature_source, Array1<double>* evaporation) {
  (void)mesh;
  // With the exchange off, the source and evaporation arrays are left untouched.
  if (hx.type <= 0) return;
  // Inputs are brought to t once, before the parallel loop, which only reads them.
  for (HeatInputTS* in : {&hx.short_wave, &hx.long_wave, &hx.air_temperature, &hx.relative_humidity, &hx.clearness})
    UpdateInput(*in, t);
  // One sun position for every element of the step.
  const SunTimeTS sun = SunTimeAtTS(hx.time.start, t);

  // Wind and air pressure of the HD forcing: one wind for every element
  // (formats 0, 1) or the map's (format 3, calm where it gives none); no
  // wind forcing: calm air at the neutral pressure.
  const HdWindForcing& w = hd.forcing.wind;
  const bool wind = w.type > 0;
  // A format-3 wind without a map falls back to the single u, v wind.
  const bool map = wind && w.format == 3 && !w.map_u.empty();
  const double wind_all = wind && !map ? std::sqrt(w.u * w.u + w.v * w.v) : 0.0;
  const double *mu = w.map_u.data(), *mv = w.map_v.data();
  // w.soft scales the map winds only.
  const double ws = w.soft, wdel = w.map_delete, pn = w.neutral_pressure;
  // Per-element pressure only with a wind map; otherwise every element takes the neutral pressure.
  const double* pressure = map && !w.pressure.empty() ? w.pressure.data() : nullptr;

  const HdIce& ice = hd.forcing.ice;
  const double* cover = ice.type > 0 && !ice.cover.empty() ? ice.cover.data() : nullptr;
  const double ice_threshold = hx.ice_cover_threshold;

  const double del_sw = DeleteValue(hx.short_wave.data), del_lw = DeleteValue(hx.long_wave.data);
  const double del_ta = DeleteValue(hx.air_temperature.data), del_rh = DeleteValue(hx.relative_humidity.data);
  const double del_c = DeleteValue(hx.clearness.data);
  // Empty unless the short wave is of type 1 or 2, the only types that read lat and lon.
  const bool positions = !hx.lat.empty();
  // Only owned elements are computed.
  const int nown = hd.state.nelements_owned;
  const int* code = hd.state.wetdry.data();
  const double* Tw = T.data();
  const double* rho = density.empty() ? nullptr : density.data();
  double* source = temperature_source.data();
  double* evap = evaporation ? evaporation->data() : nullptr;
  const int storage = hx.storage;
  // Example: dt 60 s gives 6e-4, so 100 W/m2 adds 0.06 per step, energy in units of 1e5 J/m2.
  const double acc = 1e-5 * dt;
  const HeatExchangeTS& h = hx;

  // Each iteration writes only index e of the shared arrays, so the threads do not overlap.
  VHD_OMP_PARALLEL_FOR
  for (int e = 1; e <= nown; ++e) {
    HeatFluxesTS q;
    // Dry elements and elements under ice keep zero fluxes, so their source, evaporation and
    // stored fluxes are 0.
    if (code[e] == 1 && !(cover && cover[e] > ice_threshold)) {
      HeatPointTS p;
      p.Tw = Tw[e];
      p.Ta = InputAt(h.air_temperature, del_ta, e);
      p.R = InputAt(h.relative_humidity, del_rh, e);
      // Inputs not read contribute 0.
      p.clearness = h.clearness.on ? InputAt(h.clearness, del_c, e) : 0.0;
      p.short_wave = h.short_wave.on ? InputAt(h.short_wave, del_sw, e) : 0.0;
      p.long_wave = h.long_wave.on ? InputAt(h.long_wave, del_lw, e) : 0.0;
      if (map) {
        // Either component missing or not a number makes the element calm.
        const bool calm = !(mu[e] != wdel && std::isfinite(mu[e]) && mv[e] != wdel && std::isfinite(mv[e]));
        p.wind = calm ? 0.0 : ws * std::sqrt(mu[e] * mu[e] + mv[e] * mv[e]);
      } else {
        p.wind = wind_all;
      }
      p.pa = pressure ? pressure[e] : pn;
      if (positions) {
        p.lat = h.lat[e];
        p.lon = h.lon[e];
      }
      q = HeatFluxesAtTS(h, sun, p);
    }
    const double total = q.Total();
    const double r = rho ? rho[e] : rho0;
    // Example: 100 W/m2 with r 1025 gives 100 / (1025 * 4217), about 2.3e-5 K m/s.
    source[e] = total / (r * kWaterHeat);
    // Only a loss of latent heat evaporates; condensation gives 0. Example: -100 W/m2 with r 1000
    // gives 4e-8 m/s.
    if (evap) evap[e] = q.latent < 0.0 ? q.latent / (-kLatentHeat * r) : 0.0;
    if (storage >= 1) {
      hx.q_latent[e] = q.latent;
      hx.q_sensible[e] = q.sensible;
      hx.q_short_wave[e] = q.short_wave;
      hx.q_long_wave[e] = q.long_wave;
      hx.q_total[e] = total;
    }
    if (storage >= 2) {
      // Accumulations grow over the run and are never reset here.
      hx.acc_latent[e] += q.latent * acc;
      hx.acc_sensible[e] += q.sensible * acc;
      hx.acc_short_wave[e] += q.short_wave * acc;
      hx.acc_long_wave[e] += q.long_wave * acc;
      hx.acc_total[e] += total * acc;
    }
  }
}

void AirTemperatureAtTS(HeatExchangeTS& hx, double t, Array1<double>& values, int n) {
  HeatInputTS& in = hx.air_temperature;
  // Updates the shared input, so a later CALCHEATEXCHANGE at the same t finds the same value.
  UpdateInput(in, t);
  const double del = DeleteValue(in.data);
  for (int e = 1; e <= n; ++e) values[e] = InputAt(in, del, e);
}

// on is cleared, so a second close, or a later update, skips the inputs.
void CloseHeatExchangeTS(HeatExchangeTS& hx) {
  for (HeatInputTS* in : {&hx.short_wave, &hx.long_wave, &hx.air_temperature, &hx.relative_humidity, &hx.clearness}) {
    if (in->on) FemDataClose(in->data);
    in->on = false;
  }
}

}  // namespace vhd
