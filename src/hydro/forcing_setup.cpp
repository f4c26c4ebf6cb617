// Setup of the forcings: the sections CORIOLIS, WIND_FORCING (with
// WIND_FRICTION), TIDAL_POTENTIAL, DEPTH, ICE (with ROUGHNESS) and
// RADIATION_STRESS of the HD module, their checks and messages.

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "hydro/forcing.hpp"
#include "hydro/hd_module.hpp"
#include "hydro/hd_setup_fields.hpp"
#include "io/setup.hpp"
#include "io/units.hpp"
#include "log/log.hpp"
#include "mesh/femdata.hpp"
#include "mesh/mesh.hpp"

namespace vhd {

namespace {

// " (key = value in section; expected)".
std::string Where(std::string_view key, const std::string& value, std::string_view expected = {}) {
  // Builds the suffix that setup errors append. For key "format", value "5" and expected "0 or 1",
  // it gives " (format = 5 in " + the current section path + "; 0 or 1 expected)". With an empty
  // expected, the "; ..." part is left out.
  return " (" + std::string(key) + " = " + value + " in " + SktSectionPath() +
         (expected.empty() ? "" : "; " + std::string(expected)) + ")";
}

std::string Text(int v) { return std::to_string(v); }
std::string Text(double v) {
  // NumberText may pad its result with leading spaces; those are cut off here, so "   1.5" becomes
  // "1.5".
  const std::string t = NumberText(v);
  // For an all-blank string find_first_not_of returns npos; taking the min with size turns that
  // into an empty substring instead of an out-of-range throw.
  return t.substr(std::min(t.find_first_not_of(' '), t.size()));
}

// The data file of the current section: keyword file_name, which the
// chosen format needs.
void ReadRequiredFileName(std::string& path) {
  // The empty default lets an absent keyword be told apart from a given one.
  SktReadFileName("file_name", path, std::string());
  if (path.empty()) FatalError("Missing data file name: keyword file_name in section " + SktSectionPath());
}

// Reads the data keys of a field of n components from the current section:
// format (default 0); for format 0 constant_value (n = 1) or constant_values
// (default 0); for formats 1 to 3 file_name and one item key per component
// (defaults 1, 2, ...). Any other format stops the run with format_message.
// No soft start.
void ReadFieldData(DataSpec& spec, const std::vector<const char*>& item_keys, const std::string& format_message) {
  // The number of item keys fixes the component count n. The spec's per-component arrays are
  // indexed 1 .. n.
  const int n = static_cast<int>(item_keys.size());
  InitDataSpec(spec, n);
  SktReadKeyword("format", spec.format, kDataConstant);
  // Formats from kDataConstant up to kDataFileMap are accepted; anything else stops the run.
  if (spec.format < kDataConstant || spec.format > kDataFileMap) {
    FatalError(format_message + Where("format", Text(spec.format), "0 constant, 1 or 3 read at every time, 2 read once"));
  }
  if (spec.format == kDataConstant) {
    if (n == 1) {
      SktReadKeyword("constant_value", spec.constant_values[1], 0.0);
    } else {
      // The same zero vector serves as the target and as the default, so a missing constant_values
      // leaves every component at 0.
      std::vector<double> v(static_cast<std::size_t>(n), 0.0);
      SktReadKeyword("constant_values", v, n, v);
      // Copies the 0-based vector into the 1-based spec: with n = 2, v[0] goes to
      // constant_values[1] and v[1] to constant_values[2].
      for (int k = 1; k <= n; ++k) spec.constant_values[k] = v[static_cast<std::size_t>(k - 1)];
    }
  } else {
    ReadRequiredFileName(spec.file_name);
    // Item k defaults to k. For ice with both parts, item_number_concentration defaults to 1 and
    // item_number_thickness to 2; with only thickness, thickness defaults to 1.
    for (int k = 1; k <= n; ++k) SktReadKeyword(item_keys[static_cast<std::size_t>(k - 1)], spec.item_numbers[k], k);
  }
  spec.type_of_soft_start = kSoftStartNone;
}

// Opens the data of a field on the elements of the mesh: a point series
// gives one value for the whole mesh, a grid or mesh file one per element.
// item_types: the quantity of each component, for the units of the file
// (empty: each item's own type).
void OpenElementData(HdModule& hd, const Mesh& mesh, DataSpec& spec, std::vector<int> item_types = {}) {
  // Every field is requested as area data on the elements. An empty item_types is moved in as is,
  // which leaves each item's own type for the units.
  FemDataRequest request;
  request.item_types = std::move(item_types);
  request.expect = FemDataExpect::kArea;
  request.location = FemDataLocation::kElements;
  request.mesh = &mesh;
  FemDataOpen(spec, request, hd.time_axis);
}

}  // namespace

// True as soon as any forcing has a positive type or a density is attached, so callers can skip
// the forcing work when nothing is on.
bool ForcingActiveHD(const HdModule& hd) {
  const HdForcing& f = hd.forcing;
  return f.wind.type > 0 || f.coriolis.type > 0 || f.tide.type > 0 || f.depth.type > 0 || f.ice.type > 0 ||
         f.radiation.type > 0 || f.density != nullptr;
}

void SetupCoriolisHD(HdModule& hd) {
  HdCoriolis& c = hd.forcing.coriolis;
  // Without the section there is no Coriolis force, so that setups written
  // before it existed run as they did.
  c.type = 0;
  if (!OpenOptionalSectionHD("CORIOLIS")) return;
  // When the section is present but type is not given, the type defaults to 2.
  SktReadKeyword("type", c.type, 2);
  if (c.type < 0 || c.type > 2) FatalError("Type not supported for Coriolis forcing" + Where("type", Text(c.type)));
  if (c.type == 1) {
    // latitude and coriolis_coefficient are read only for type 1, and the flags record whether
    // each one was given.
    c.latitude_given = SktHasKeyword("latitude");
    if (c.latitude_given) {
      SktReadKeyword("latitude", c.latitude, 0.0);
      // The negated range test also rejects a NaN latitude.
      if (!(c.latitude >= -90.0 && c.latitude <= 90.0)) {
        FatalError("wrong latitude specified for coriolis forcing" + Where("latitude", Text(c.latitude)));
      }
    }
    c.coefficient_given = SktHasKeyword("coriolis_coefficient");
    if (c.coefficient_given) SktReadKeyword("coriolis_coefficient", c.coefficient, 0.0);
  }
  SktCloseSection();
}

void SetupWindHD(HdModule& hd) {
  HdWindForcing& w = hd.forcing.wind;
  w.type = 0;
  if (!OpenOptionalSectionHD("WIND_FORCING")) return;
  SktReadKeyword("type", w.type, 0);
  // A zero or negative type is normalised to 0, and the rest of the section is skipped before it
  // is closed.
  if (w.type <= 0) {
    w.type = 0;
    SktSkipSection();
    SktCloseSection();
    return;
  }
  SktReadKeyword("format", w.format, 1);
  // Format 3 carries three components (pressure, x and y velocity); formats 0 and 1 carry two.
  InitDataSpec(w.data, w.format == 3 ? 3 : 2);
  switch (w.format) {
    case 0:
      SktReadKeyword("constant_speed", w.constant_speed, 0.0);
      SktReadKeyword("constant_direction", w.constant_direction, 0.0);
      // The negated test rejects NaN as well as negative speeds, and isfinite rejects infinity.
      if (!(w.constant_speed >= 0.0 && std::isfinite(w.constant_speed))) {
        FatalError("SetupWindHD: the wind speed must not be negative" + Where("constant_speed", Text(w.constant_speed)));
      }
      break;
    case 1:
      ReadRequiredFileName(w.file_name);
      SktReadKeyword("item_number_for_speed", w.item_speed, 1);
      SktReadKeyword("item_number_for_direction", w.item_direction, 2);
      break;
    case 3:
      ReadRequiredFileName(w.file_name);
      SktReadKeyword("item_number_for_pressure", w.item_pressure, 1);
      SktReadKeyword("item_number_for_x_velocity", w.item_x, 2);
      SktReadKeyword("item_number_for_y_velocity", w.item_y, 3);
      break;
    default:
      FatalError("Format not supported for wind conditions." + Where("format", Text(w.format)));
  }
  // neutral_pressure is given in hPa and stored in Pa. The default 1013 hPa becomes 101300 Pa.
  double neutral_hpa = 1013.0;
  SktReadKeyword("neutral_pressure", neutral_hpa, 1013.0);
  w.neutral_pressure = 100.0 * neutral_hpa;
  // 44400 to 199900 Pa is the 444 to 1999 hPa range named in the message; NaN also fails this
  // test.
  if (!(w.neutral_pressure >= 44400.0 && w.neutral_pressure <= 199900.0)) {
    FatalError("Invalid neutral pressure" + Where("neutral_pressure", Text(neutral_hpa), "444 to 1999 hPa expected"));
  }
  // The wind's own soft start defaults to the sine shape.
  ReadSoftStart(w.type_of_soft_start, w.soft_time_interval, kSoftStartSine);

  // WIND_FRICTION is nested in WIND_FORCING, so it is opened and closed before the outer section
  // is closed below.
  const bool friction = OpenOptionalSectionHD("WIND_FRICTION");
  if (friction) {
    SktReadKeyword("type", w.friction_type, 1);
    if (w.friction_type != 0 && w.friction_type != 1) {
      FatalError("Wind friction type not" + Where("type", Text(w.friction_type), "0 or 1 expected"));
    }
    if (w.friction_type == 0) {
      SktReadKeyword("constant_friction", w.constant_friction, 0.0026);
    } else {
      SktReadKeyword("linear_friction_low", w.friction_low, 0.0016);
      SktReadKeyword("linear_speed_low", w.speed_low, 0.0);
      SktReadKeyword("linear_friction_high", w.friction_high, 0.0026);
      SktReadKeyword("linear_speed_high", w.speed_high, 24.0);
      // Equal speeds are rejected, as are NaN values, because the test requires a strict excess.
      if (!(w.speed_high > w.speed_low)) {
        FatalError("SetupWindHD: linear_speed_high must exceed linear_speed_low (" + Text(w.speed_high) +
                   " and " + Text(w.speed_low) + " in " + SktSectionPath() + ")");
      }
    }
    SktCloseSection();
  }
  SktCloseSection();

  // The data of formats 1 and 3 (opened on the mesh when the solver is set
  // up); the soft start of the section is applied by the wind update itself.
  DataSpec& d = w.data;
  // Format 0 becomes a constant spec; the other accepted formats are read from file_name.
  d.format = w.format == 0 ? kDataConstant : kDataFile;
  d.file_name = w.file_name;
  if (w.format == 1) {
    d.item_numbers[1] = w.item_speed;
    d.item_numbers[2] = w.item_direction;
    // The direction item uses circular time interpolation, so values on either side of the wrap of
    // an angle are not interpolated through the long way round.
    d.time_interpolation[2] = kTimeInterpolationCircular;
  } else if (w.format == 3) {
    d.item_numbers[1] = w.item_pressure;
    d.item_numbers[2] = w.item_x;
    d.item_numbers[3] = w.item_y;
  }
  d.type_of_soft_start = kSoftStartNone;
  // Besides the spec-level setting, each of the d.n components is flagged, so the data reader
  // ramps none of them and the section's ramp is applied only once.
  for (int k = 1; k <= d.n; ++k) d.no_soft_start[k] = 1;
}

void SetupTideHD(HdModule& hd) {
  HdTidalPotential& tp = hd.forcing.tide;
  tp.type = 0;
  if (!OpenOptionalSectionHD("TIDAL_POTENTIAL")) return;
  SktReadKeyword("type", tp.type, 0);
  // Type 0 skips the section before the range check, so only nonzero types are validated.
  if (tp.type == 0) {
    SktSkipSection();
    SktCloseSection();
    return;
  }
  if (tp.type < 0 || tp.type > 3) FatalError("Type not supported for tide conditions" + Where("type", Text(tp.type)));
  // The six fields of the time axis start are turned into days from the tide epoch; the
  // constituents are evaluated relative to that point.
  const std::array<int, 6>& s = hd.time_axis.start;
  tp.start_days = DaysFromTideEpoch(s[0], s[1], s[2], s[3], s[4], s[5]);
  if (tp.type == 1) {
    SktReadKeyword("format", tp.format, 0);
    if (tp.format != 0) {
      FatalError("Format not supported for tide conditions" + Where("format", Text(tp.format), "0: constituents in CONSTITUENT sections"));
    }
    SktReadKeyword("period_scaling", tp.period_scaling, 1.0);
    int n = 0;
    // number_of_constituents defaults to 0, so leaving it out stops the run below.
    SktReadKeyword("number_of_constituents", n, 0);
    if (n < 1) {
      FatalError("SetupTide: number_of_constituents = " + std::to_string(n) + " in " + SktSectionPath() +
                 " (at least 1 expected)");
    }
    // The constituents are stored 0-based, while the CONSTITUENT sections are numbered 1 .. n,
    // hence index k - 1.
    tp.constituents.assign(static_cast<std::size_t>(n), TidalConstituent{});
    for (int k = 1; k <= n; ++k) {
      if (!SktSectionExists("CONSTITUENT", k)) {
        FatalError("SetupTide: section CONSTITUENT_" + std::to_string(k) + " missing in " + SktSectionPath());
      }
      SktOpenSection("CONSTITUENT", k);
      TidalConstituent& c = tp.constituents[static_cast<std::size_t>(k - 1)];
      SktReadKeyword("name", c.name, std::string());
      SktReadKeyword("species", c.species, 1);
      SktReadKeyword("constituent", c.constituent, 1);
      SktReadKeyword("amplitude", c.amplitude, 0.0);
      SktReadKeyword("period", c.period, 0.0);
      SktReadKeyword("earthtide", c.earthtide, 1.0);
      SktReadKeyword("nodal_number_1", c.nodal_number_1, 1.0);
      SktReadKeyword("nodal_number_2", c.nodal_number_2, 0.0);
      SktReadKeyword("nodal_number_3", c.nodal_number_3, 0.0);
      // arguments is read only when it has parameters, with as many values as the file gives.
      const int nargs = SktNumberOfParams("arguments");
      if (nargs > 0) SktReadKeyword("arguments", c.arguments, nargs);
      SktReadKeyword("phase", c.phase, 0.0);
      // Read for the log; the argument is 2 pi t / period + phase.
      for (const char* key : {"constituent", "nodal_number_3", "arguments"})
        SktMarkInert(key, "the argument and the nodal factor of a constituent take period, phase, "
                          "nodal_number_1 and nodal_number_2 only");
      if (c.species < 0 || c.species > 2) {
        FatalError("SetupTide: species = " + std::to_string(c.species) + " in " + SktSectionPath() +
                   " is not supported (0 long-period, 1 diurnal, 2 semi-diurnal)");
      }
      // The period is scaled before the check, so the check applies to the product. A scaling of 0
      // yields period 0, which fails; NaN fails as well.
      c.period *= tp.period_scaling;
      if (!(c.period > 0.0) || !std::isfinite(c.period)) {
        FatalError("SetupTide: period = " + Text(c.period) + " s in " + SktSectionPath() +
                   " (period times period_scaling must be positive)");
      }
      SktCloseSection();
    }
  } else if (tp.type == 2) {
    // Type 2 reads one elevation-potential item as a time series from a file, with no soft start.
    ReadRequiredFileName(tp.file_name);
    SktReadKeyword("item_number", tp.item_number, 1);
    InitDataSpec(tp.data, 1);
    tp.data.format = kDataFile;
    tp.data.file_name = tp.file_name;
    tp.data.item_numbers[1] = tp.item_number;
    tp.data.type_of_soft_start = kSoftStartNone;
  } else {
    // Type 3 takes the built-in constituent list and reads no further keys.
    tp.constituents = BuiltinConstituents();
  }
  SktCloseSection();
  // The per-constituent work arrays are sized to the constituent list and zeroed.
  tp.amp.assign(tp.constituents.size(), 0.0);
  tp.arg.assign(tp.constituents.size(), 0.0);
}

void SetupDepthHD(HdModule& hd, const Mesh& mesh) {
  HdDepthCorrection& dc = hd.forcing.depth;
  dc.type = 0;
  if (!OpenOptionalSectionHD("DEPTH")) return;
  SktReadKeyword("type", dc.type, 0);
  // Only negative types are rejected; any positive value switches the correction on.
  if (dc.type < 0) FatalError("Type not supported" + Where("type", Text(dc.type), "0 none, 1 or more: depth correction"));
  if (dc.type == 0) {
    SktSkipSection();
    SktCloseSection();
    return;
  }
  // One correction per element of the mesh: not with separate geometry,
  // velocity and elevation meshes.
  if (hd.mesh_flag == 1) FatalError("SetupDepth do not support discretization=1 (separate 2D meshes in SPACE)");
  // A single component keyed item_number. Format 0 keeps a constant, and no file is opened below.
  ReadFieldData(dc.data, {"item_number"}, "Format not supported");
  SktCloseSection();
  if (dc.data.format != kDataConstant) OpenElementData(hd, mesh, dc.data, {kUvqIBathymetry});
}

void SetupIceHD(HdModule& hd, const Mesh& mesh) {
  HdIce& ice = hd.forcing.ice;
  ice.type = 0;
  // hd.ice_type is reset together with ice.type, so an absent or zero ICE section leaves both at
  // 0; it is set only after the range check.
  hd.ice_type = 0;
  if (!OpenOptionalSectionHD("ICE")) return;
  SktReadKeyword("type", ice.type, 0);
  if (ice.type == 0) {
    SktSkipSection();
    SktCloseSection();
    return;
  }
  if (ice.type < 0 || ice.type > 3) {
    FatalError("Type not supported for ice conditions." +
               Where("type", Text(ice.type), "1 concentration, 2 thickness, 3 concentration and thickness"));
  }
  hd.ice_type = ice.type;
  if (ice.Thickness()) {
    // The thickness cut-off is read only when thickness is part of the chosen type.
    SktReadKeyword("thickness_cut_off", ice.thickness_cut_off, 1e-6);
    if (!(ice.thickness_cut_off >= 0.0)) {
      FatalError("SetupIceHD: the thickness cut-off must not be negative" +
                 Where("thickness_cut_off", Text(ice.thickness_cut_off)));
    }
  }
  SktReadKeyword("c_cut_off", ice.c_cut_off, 0.9);
  // The lower cut-off defaults to c_cut_off, so the two are equal unless it is given. The check
  // rejects a lower value above the upper, and NaN.
  SktReadKeyword("c_cut_off_lower", ice.c_cut_off_lower, ice.c_cut_off);
  if (!(ice.c_cut_off_lower <= ice.c_cut_off)) {
    FatalError("Illegal lower cut off value (c_cut_off_lower = " + Text(ice.c_cut_off_lower) + " exceeds c_cut_off = " +
               Text(ice.c_cut_off) + " in " + SktSectionPath() + ")");
  }
  std::vector<const char*> items;
  // Components are numbered in push order: with both parts, concentration is component 1 and
  // thickness component 2.
  if (ice.Concentration()) items.push_back("item_number_concentration");
  if (ice.Thickness()) items.push_back("item_number_thickness");
  ReadFieldData(ice.data, items, "Format not supported for ice conditions.");
  // The ice roughness: a roughness height, 0 (no surface drag) by default.
  ElementField& r = ice.roughness;
  // Defaults set before ROUGHNESS is read, so that a missing section gives a constant 0.
  r.format = 0;
  r.constant_value = 0.0;
  const int ne = LocalElements(mesh.elements);
  if (OpenOptionalSectionHD("ROUGHNESS")) {
    SktReadKeyword("type", ice.roughness_type, 0);
    if (ice.roughness_type != 0) {
      FatalError("SetupIceHD: the ice roughness type is not supported" +
                 Where("type", Text(ice.roughness_type), "0: roughness height in m"));
    }
    ReadElementFieldHD(r, 0.0, hd.state.element_places, ne, true, "Format not supported for roughness.",
                       "SetupIceHD", hd.time_axis);
    SktCloseSection();
  } else {
    // Without the section, every element gets roughness 0.
    r.values.assign(ne, 0.0);
  }
  for (int e = 1; e <= ne; ++e) {
    // The negated test also rejects NaN. The message names the element by its mesh id, not by its
    // local index.
    if (!(r.values[e] >= 0.0)) {
      FatalError("SetupIceHD: the ice roughness of element " + std::to_string(mesh.elements.id[e]) + " is " +
                 Text(r.values[e]) + " m (a roughness height must not be negative)");
    }
  }
  SktCloseSection();
  // No item types are passed, so each item keeps its own type for the units.
  if (ice.data.format != kDataConstant) OpenElementData(hd, mesh, ice.data);
}

void SetupRadiationStressHD(HdModule& hd, const Mesh& mesh) {
  HdRadiationStress& rs = hd.forcing.radiation;
  rs.type = 0;
  if (!OpenOptionalSectionHD("RADIATION_STRESS")) return;
  SktReadKeyword("type", rs.type, 0);
  if (rs.type == 0) {
    SktSkipSection();
    SktCloseSection();
    return;
  }
  if (rs.type < 0 || rs.type > 5) {
    FatalError("Type not supported for radiation stress variation." +
               Where("type", Text(rs.type), "1 stresses or 3 force components from a file"));
  }
  // Types 2, 4 and 5 pass the range check but are refused here; only 1 and 3 can be read from a
  // file.
  if (rs.type != 1 && rs.type != 3) {
    FatalError("SetupHD: Radiation stress from the wave module is not available in this build" +
               Where("type", Text(rs.type), "1 stresses or 3 force components from a file"));
  }
  SktReadKeyword("format", rs.format, 1);
  if (rs.format != kDataFileMap) {
    FatalError("Format not supported for radiation stress." + Where("format", Text(rs.format), "3 varying in time and domain"));
  }
  DataSpec& d = rs.data;
  // Type 1 reads three stress components (sxx, sxy, syy); type 3 reads two force components (rx,
  // ry).
  InitDataSpec(d, rs.type == 1 ? 3 : 2);
  d.format = kDataFileMap;
  SktReadKeyword("soft_time_interval", d.soft_time_interval, 0.0);
  // The negated test also rejects a NaN interval.
  if (!(d.soft_time_interval >= 0.0)) {
    FatalError("SetupRadiationStressHD: the soft time interval must not be negative" +
               Where("soft_time_interval", Text(d.soft_time_interval)));
  }
  // Unlike the wind, this data spec keeps a sine soft start, which the data reader applies.
  d.type_of_soft_start = kSoftStartSine;
  ReadRequiredFileName(d.file_name);
  if (rs.type == 1) {
    SktReadKeyword("item_number_for_sxx", d.item_numbers[1], 1);
    SktReadKeyword("item_number_for_sxy", d.item_numbers[2], 2);
    SktReadKeyword("item_number_for_syy", d.item_numbers[3], 3);
  } else {
    SktReadKeyword("item_number_for_rx", d.item_numbers[1], 1);
    SktReadKeyword("item_number_for_ry", d.item_numbers[2], 2);
  }
  SktCloseSection();
  // The radiation stress data is opened immediately on the elements, because format 3 is the only
  // one accepted.
  OpenElementData(hd, mesh, d);
}

void CloseForcingDataHD(HdModule& hd) {
  HdForcing& f = hd.forcing;
  // Only the depth, ice and radiation specs are closed here, each only if its state says open.
  // That covers constant formats and absent sections, whose data was never opened.
  for (DataSpec* d : {&f.depth.data, &f.ice.data, &f.radiation.data}) {
    if (d->state.open) FemDataClose(*d);
  }
}

}  // namespace vhd
