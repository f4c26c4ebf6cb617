/*
 * Reads the SOURCES section of the setup, places each source in the mesh and, at every time step,
 * turns source discharges into mass and momentum terms of the hydrodynamic solver. SetupSourcesHD
 * must run first: it reads the records, checks connected pairs, locates the sources, opens their
 * data and sizes the arrays the step code shares. UpdateSourcesHD moves sources whose position
 * comes from a file, refreshes their values and runs the jet near-field model. It then applies all
 * withdrawals before any release, so a connected source releases only what it actually withdrew.
 * With several processes, a value held by an element's owner reaches every process by summing an
 * array in which the other processes contribute zero. OpenSourceOutputHD, WriteSourceOutputHD and
 * CloseSourcesHD write the discharges to a file and close the data.
 */
#include "hydro/sources.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "hydro/hd_module.hpp"
#include "hydro/hd_setup_fields.hpp"
#include "hydro/sw_fluxes.hpp"
#include "io/setup.hpp"
#include "io/units.hpp"
#include "log/log.hpp"
#include "mesh/cartography.hpp"
#include "mesh/femdata.hpp"
#include "mesh/mesh.hpp"

namespace vhd {

namespace {


// Label for error messages: source 3, named SOURCE_3 by SetupSourcesHD, gives "source 3,
// SOURCE_3".
std::string Describe(const SourceRecord& s) { return "source " + std::to_string(s.number) + ", " + s.name; }

// A coordinate or time in a message, without padding.
std::string Number(double v) {
  char text[32];
  // %.10g drops trailing zeros, so 2.5 prints as "2.5", and it switches to exponent form for very
  // large or small values; 32 characters hold any such output.
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// Number of values a source of a type carries.
int ValueCount(int type) { return type == kSourceSimple ? 1 : type == kSourceNoData ? 0 : 3; }

// Locates a source at its position (x, y, mesh coordinates); outside the mesh
// stops the run. t < 0: at setup.
void Locate(const HdSources& src, const Mesh& mesh, const Subdomain* sub, SourceRecord& s, double t) {
  // Fills the element, the place code and the ownership flag of the source from the search tree
  // built in SetupSourcesHD.
  const PointLocation at = LocatePoint(mesh, src.tree, sub, s.x, s.y);
  s.element = at.element;
  s.place = at.place;
  s.owned = at.owned;
  // Only a positive place code counts as inside the mesh; every other code reaches the error.
  if (s.place > 0) return;
  // Geographic positions are held in radians, so the message converts them back to the degrees
  // written in the setup.
  const double scale = IsGeographic(mesh.projection) ? 1.0 / kDegToRad : 1.0;
  FatalError("Point outside domain (" + Describe(s) + " at x = " + Number(s.x * scale) + ", y = " +
             Number(s.y * scale) + (t >= 0 ? ", time " + Number(t) + " s" : std::string()) + ")");
}

// Reads the source position: format 0 is a fixed pair, format 1 a time series of two items in a
// file; geographic values are converted from degrees to radians.
void ReadPosition(HdModule& hd, const Mesh& mesh, SourceRecord& s) {
  const double scale = IsGeographic(mesh.projection) ? kDegToRad : 1.0;
  SktReadKeyword("format_coordinates", s.format_coordinates, 0);
  if (s.format_coordinates == 0) {
    std::vector<double> xy;
    SktReadKeyword("coordinates", xy, 2);
    if (xy.size() != 2) FatalError("SetupSourcesHD: coordinates (x, y) are missing in " + SktSectionPath());
    s.x = xy[0] * scale;
    s.y = xy[1] * scale;
  } else if (s.format_coordinates == 1) {
    InitDataSpec(s.position, 2);
    s.position.format = kDataFile;
    s.position.type_of_soft_start = kSoftStartNone;
    // An empty default name lets the missing keyword be detected and reported.
    SktReadFileName("file_name_coordinates", s.position.file_name, std::string());
    if (s.position.file_name.empty())
      FatalError("SetupSourcesHD: file_name_coordinates is missing in " + SktSectionPath());
    std::vector<int> items;
    // The two item numbers default to items 1 and 2 of the file, stored in slots 1 and 2 of
    // item_numbers.
    SktReadKeyword("item_numbers_coordinates", items, 2, std::vector<int>{1, 2});
    s.position.item_numbers[1] = items[0];
    s.position.item_numbers[2] = items[1];
    FemDataRequest request;
    request.expect = FemDataExpect::kPoint;
    request.location = FemDataLocation::kPoints;
    request.mesh = &mesh;
    request.x = {0.0};
    request.y = {0.0};
    FemDataOpen(s.position, request, hd.time_axis);
    // The starting position is the file's value at time 0; UpdateSourcesHD reads it again at each
    // step and relocates the source.
    s.x = FemDataValue(s.position, 1, 0.0) * scale;
    s.y = FemDataValue(s.position, 2, 0.0) * scale;
  } else {
    FatalError("Format not supported for source coordinates (format_coordinates " +
               std::to_string(s.format_coordinates) + " in " + SktSectionPath() + "; 0 fixed, 1 from a file)");
  }
}

// The jet parameters of the current section, checked.
void ReadJet(JetModel& j) {
  SktReadKeyword("diameter", j.diameter, 0.2);
  SktReadKeyword("sigma", j.sigma, 0.0);
  SktReadKeyword("theta", j.theta, 0.0);
  SktReadKeyword("maximum_distance", j.maximum_distance, 500.0);
  SktReadKeyword("gamma", j.gamma, 0.01);
  SktReadKeyword("epsilon", j.epsilon, 0.1);
  SktReadKeyword("position", j.position, 2);
  SktReadKeyword("distribution", j.distribution, 2);
  SktReadKeyword("delta", j.delta, 5.0);
  SktReadKeyword("entrainment", j.entrainment, 0.07);
  SktReadKeyword("upstream", j.upstream, 1);
  SktReadKeyword("distance_upstream", j.distance_upstream, 10.0);
  SktReadKeyword("number_of_sections_radius", j.number_of_sections_radius, 3);
  SktReadKeyword("number_of_sections_circle", j.number_of_sections_circle, 12);
  SktReadKeyword("number_of_sections", j.number_of_sections, 5);
  // Written as !(v > 0) so that NaN also fails, not only zero and negative values.
  const auto positive = [](const char* key, double v) {
    if (!(v > 0.0)) FatalError("SetupSourcesHD: " + std::string(key) + " = " + Number(v) + " in " + SktSectionPath() + " must be greater than 0");
  };
  positive("diameter", j.diameter);
  positive("maximum_distance", j.maximum_distance);
  positive("entrainment", j.entrainment);
  // number_of_sections is converted to double here; at least one section is required.
  positive("number_of_sections", j.number_of_sections);
  if (j.gamma < 0.0 || j.epsilon < 0.0 || j.distance_upstream < 0.0 || std::abs(j.theta) > 90.0) {
    FatalError("SetupSourcesHD: gamma, epsilon and distance_upstream must not be negative and theta lie in -90 "
               "to 90 degrees in " + SktSectionPath());
  }
  // One JetPoint per section, so points.back(), used in UpdateJets, always exists because
  // number_of_sections is at least 1.
  j.points.resize(static_cast<std::size_t>(j.number_of_sections));
}

// Reads one included source record: type, position, jet parameters, partner and its data
// specification.
void ReadSource(HdModule& hd, const Mesh& mesh, SourceRecord& s, int nsources) {
  SktReadKeyword("type", s.type, kSourceSimple);
  // Types run from kSourceSimple to kSourceNoData, which the message gives as 1 to 5.
  if (s.type < kSourceSimple || s.type > kSourceNoData) {
    FatalError("Type not supported for sources (type " + std::to_string(s.type) + " in " + SktSectionPath() +
               "; 1 to 5)");
  }
  if (s.type == kSourceJet) {
    JetModel& j = s.jet;
    // The keyword interpolation_type fills vertical_position; its default 1 fails the check below,
    // so a jet must state it.
    SktReadKeyword("interpolation_type", j.vertical_position, 1);
    if (j.vertical_position < 2 || j.vertical_position > 4) {
      FatalError("Type of vertical position must be 2, 3 or 4 (interpolation_type " +
                 std::to_string(j.vertical_position) + " in " + SktSectionPath() + ")");
    }
  }
  ReadPosition(hd, mesh, s);
  if (s.type == kSourceJet) ReadJet(s.jet);
  if (s.type == kSourceConnected) {
    SktReadKeyword("connected_source", s.connected_source, 0);
    // Only the number range and self-reference can be checked here; whether the partner is
    // included is checked in CheckConnections after all sources are read.
    if (s.connected_source < 1 || s.connected_source > nsources || s.connected_source == s.number) {
      FatalError("Illegal source number (connected_source " + std::to_string(s.connected_source) + " in " +
                 SktSectionPath() + "; another source of 1 to " + std::to_string(nsources) + ")");
    }
  }
  // Simple sources carry one value, no-data sources none, the others three: discharge and the two
  // velocity components used when releasing.
  const int n = ValueCount(s.type);
  if (n == 0) return;
  ReadDataSpec(s.data, n);
  if (s.data.format == kDataSoftStartFactor && (s.type == kSourceStandard || s.type == kSourceConnected)) {
    FatalError("The format=4 is not allowed for the present type of source (" + Describe(s) + ", type " +
               std::to_string(s.type) + ")");
  }
}

// Connected pairs: each source named by one partner at most, and included.
void CheckConnections(const std::vector<SourceRecord>& sources) {
  // named_by[i] holds the number of the source naming source i+1, 0 while none does.
  std::vector<int> named_by(sources.size(), 0);
  for (const SourceRecord& s : sources) {
    if (!s.include || s.type != kSourceConnected) continue;
    // Indexing is valid because ReadSource kept connected_source within 1 to number_of_sources.
    const SourceRecord& partner = sources[static_cast<std::size_t>(s.connected_source - 1)];
    int& by = named_by[static_cast<std::size_t>(s.connected_source - 1)];
    // If sources 1 and 2 both name source 3, the second one stops the run with "(1 and 2)".
    if (by != 0) {
      FatalError("Source no. " + std::to_string(s.connected_source) + " is connected to more than one source (" +
                 std::to_string(by) + " and " + std::to_string(s.number) + ")");
    }
    by = s.number;
    if (!partner.include) {
      FatalError("Connected source not included (source " + std::to_string(s.number) + " names source " +
                 std::to_string(partner.number) + ", which has include = 0)");
    }
  }
}

void OpenData(HdModule& hd, const Mesh& mesh, SourceRecord& s) {
  if (ValueCount(s.type) == 0) return;
  FemDataRequest request;
  const int format = s.data.format;
  // Once-only and map formats are area data sampled at the source point; other formats are point
  // series.
  request.expect = format == kDataFileOnce || format == kDataFileMap ? FemDataExpect::kArea : FemDataExpect::kPoint;
  request.location = FemDataLocation::kPoints;
  request.mesh = &mesh;
  request.x = {s.x};
  request.y = {s.y};
  // Set only when subdomains are active.
  request.points_elsewhere = hd.subdomain != nullptr && hd.subdomain->Active();
  FemDataOpen(s.data, request, hd.time_axis);
}

// Values of a map at the source come from the owner of its element (the
// other processes may not hold it); a time series is read alike everywhere.
void ReadValues(const HdModule& hd, SourceRecord& s, double t) {
  const int n = ValueCount(s.type);
  const int format = s.data.format;
  const bool shared = (format == kDataFileOnce || format == kDataFileMap) && hd.subdomain != nullptr &&
                      hd.subdomain->Active();
  for (int k = 0; k < n; ++k) {
    // The previous values are kept in values_old before being replaced.
    s.values_old[k] = s.values_new[k];
    // For shared maps only the process owning the source's element reads; the others write 0, so
    // the sum below gives the owner's value everywhere.
    s.values_new[k] = !shared || s.owned ? FemDataValue(s.data, k + 1, t) : 0.0;
  }
  if (shared) SumOverProcesses(s.values_new, n, *hd.subdomain);
}

// Direction of true north at (x, y), degrees clockwise from the mesh's y
// axis (0 where the projection gives none).
double TrueNorth(const Mesh& mesh, double x, double y) {
  // Returns 0 for geographic meshes, unknown projections, or when either cartography call reports
  // a nonzero status.
  if (IsGeographic(mesh.projection) || !ProjectionCrsInfo(mesh.projection).known) return 0.0;
  CTqCartography cart;
  int status = 0;
  TqCartCreate(cart, mesh.projection, 0.0, 0.0, 0.0, &status);
  double angle = 0.0;
  if (status == 0) TqCartGetTrueNorth(cart, x, y, angle, &status);
  return status == 0 ? angle : 0.0;
}

// Gives every process the values of one element per jet: fill(s, v) writes
// the values v[0 .. 3] of jet s on the process that owns its element, the
// sum over the processes (0 elsewhere) hands them to all.
template <class Fill>
void ShareJetValues(HdModule& hd, Fill&& fill) {
  HdSources& src = hd.sources;
  // Zeroed first so the sum over processes adds only the owner's contribution.
  std::fill(src.jet_values.begin(), src.jet_values.end(), 0.0);
  for (SourceRecord& s : src.sources)
    if (s.include && s.type == kSourceJet) fill(s, &src.jet_values[4 * static_cast<std::size_t>(s.number - 1)]);
  if (hd.subdomain && hd.subdomain->Active())
    SumOverProcesses(src.jet_values.data(), static_cast<int>(src.jet_values.size()), *hd.subdomain);
}

// The report of jet s at time t; end: its end element, -1 on land, -2
// outside the mesh; upstream: its upstream point 0 in water, 1 on land, 2
// outside the mesh.
void ReportJet(const Mesh& mesh, const SourceRecord& s, double t, int end, int upstream, int end_id) {
  const JetModel& j = s.jet;
  const double scale = IsGeographic(mesh.projection) ? 1.0 / kDegToRad : 1.0;
  const std::string number = std::to_string(s.number);
  // Upstream code 1 is land and 2 outside the mesh; both only warn, and the model still runs.
  if (upstream != 0) {
    Warning(SubstituteValue("Time % (s).", t) + " " +
            SubstituteValue(upstream == 1 ? "Upstream ambient point of jet % on land"
                                          : "Upstream ambient point of jet % outside domain",
                            number));
  }
  if (end < 0) {
    Warning(SubstituteValue("Time % (s).", t) + " " +
            SubstituteValue(end == -1 ? "Position of jet % on land" : "Position of jet % outside domain", number));
  }
  WriteLogLine("");
  WriteLogLine("Source information");
  WriteValueLine("Source number            : %", s.number);
  WriteValueLine("Time                     : %", t);
  WriteValueLine("Receiving element        : %", end_id);
  // The upstream point and distance are repeated under every point of the jet.
  for (std::size_t k = 0; k < j.points.size(); ++k) {
    const JetPoint& p = j.points[k];
    WriteValueLine("Point %", static_cast<int>(k + 1));
    WriteValueLine("  x end position          : %", p.x * scale);
    WriteValueLine("  y end position          : %", p.y * scale);
    WriteValueLine("  z end position          : %", p.z);
    WriteValueLine("  Discharge               : %", p.discharge);
    WriteValueLine("  Characteristic width    : %", p.width);
    WriteValueLine("  Dilution factor         : %", p.dilution);
    WriteValueLine("  Distance                : %", p.distance);
    WriteValueLine("  Stop code               : %", p.stop);
    WriteValueLine("  x end upstream position : %", j.x_upstream * scale);
    WriteValueLine("  y end upstream position : %", j.y_upstream * scale);
    WriteValueLine("  upstream distance       : %", j.distance_to_upstream);
  }
}

// The near field of every jet with a discharge: the current at the source,
// the ambient current upstream, the model, and the element where the jet
// ends (the source's own when the end lies on land or outside the mesh).
void UpdateJets(HdModule& hd, const Mesh& mesh, double t) {
  HdSources& src = hd.sources;
  const HdState& st = hd.state;
  const int nown = st.nelements_owned;
  // Element indices 1 to nelements_owned belong to this process; 0 and higher indices do not.
  const auto owned = [nown](int e) { return e >= 1 && e <= nown; };
  const bool geographic = IsGeographic(mesh.projection);
  // Only included jets with a positive discharge are modelled.
  const auto active = [](const SourceRecord& s) { return s.include && s.type == kSourceJet && s.values_new[0] > 0; };
  ShareJetValues(hd, [&](SourceRecord& s, double* v) {
    if (!active(s) || !owned(s.element)) return;
    // Bed level is stored as minus the depth d; eta is the surface level.
    v[0] = st.u[s.element], v[1] = st.v[s.element], v[2] = -st.d[s.element], v[3] = st.eta[s.element];
  });
  for (SourceRecord& s : src.sources) {
    if (!active(s)) continue;
    JetModel& j = s.jet;
    const double* v = &src.jet_values[4 * static_cast<std::size_t>(s.number - 1)];
    j.u_source = v[0], j.v_source = v[1], j.z_bed = v[2], j.z_surface = v[3];
    const double speed = std::hypot(j.u_source, j.v_source);
    // In geographic meshes mx and my convert metres to radians: one metre eastward is 1 / (R cos
    // y) radians.
    const double mx = geographic ? hd.metric_radius * std::cos(s.y) : 1.0;
    const double my = geographic ? hd.metric_radius : 1.0;
    // The upstream point lies distance_upstream metres against the current: with u = 1, v = 0 and
    // a distance of 10 in a projected mesh, x_upstream is x - 10 and y_upstream is y; without
    // current it is the source itself.
    j.distance_to_upstream = speed > 0 ? j.distance_upstream : 0.0;
    j.x_upstream = s.x - (speed > 0 ? j.distance_upstream * j.u_source / speed / mx : 0.0);
    j.y_upstream = s.y - (speed > 0 ? j.distance_upstream * j.v_source / speed / my : 0.0);
    const PointLocation at = LocatePoint(mesh, src.tree, hd.subdomain, j.x_upstream, j.y_upstream);
    j.upstream_element = at.element;
    j.upstream_place = at.place;
  }
  ShareJetValues(hd, [&](SourceRecord& s, double* v) {
    const int e = s.jet.upstream_element;
    if (!active(s) || !owned(e)) return;
    // The third value flags whether the upstream element is wet.
    v[0] = st.u[e], v[1] = st.v[e], v[2] = st.wetdry[e] == kWet ? 1.0 : 0.0;
  });
  std::vector<int>& keys = src.jet_keys;
  for (SourceRecord& s : src.sources) {
    if (!active(s)) continue;
    JetModel& j = s.jet;
    const double* v = &src.jet_values[4 * static_cast<std::size_t>(s.number - 1)];
    // Outside the mesh the current at the source serves; on land there is none.
    double ua = j.u_source, va = j.v_source;
    int upstream = 0;
    // Place 0 means outside the mesh; a dry upstream element means land.
    if (j.upstream_place == 0) {
      upstream = 2;
    } else if (v[2] == 0.0) {
      upstream = 1, ua = va = 0.0;
    } else {
      ua = v[0], va = v[1];
    }
    const double mx = geographic ? hd.metric_radius * std::cos(s.y) : 1.0;
    const double my = geographic ? hd.metric_radius : 1.0;
    RunJetModel(s, ua, va, j.z_bed, j.z_surface, mx, my);
    // The jet ends at its last point, located for the receiving element.
    const PointLocation at = LocatePoint(mesh, src.tree, hd.subdomain, j.points.back().x, j.points.back().y);
    j.end_element = at.element;
    j.end_place = at.place;
    // The upstream code is kept in jet_keys because the next sharing pass overwrites jet_values.
    keys[static_cast<std::size_t>(s.number - 1)] = upstream;
  }
  // The end element's state and the ids of both elements, for the report.
  ShareJetValues(hd, [&](SourceRecord& s, double* v) {
    if (!active(s)) return;
    if (owned(s.jet.end_element)) {
      v[0] = st.wetdry[s.jet.end_element] == kWet ? 1.0 : 0.0;
      v[1] = mesh.elements.id[s.jet.end_element];
    }
    if (owned(s.element)) v[2] = mesh.elements.id[s.element];
  });
  for (SourceRecord& s : src.sources) {
    if (!active(s)) continue;
    JetModel& j = s.jet;
    const double* v = &src.jet_values[4 * static_cast<std::size_t>(s.number - 1)];
    const bool wet = v[0] != 0.0;
    // End code: -2 outside the mesh, -1 on a dry element, otherwise the positive place of the end
    // element.
    const int end = j.end_place == 0 ? -2 : wet ? j.end_place : -1;
    if (end < 0) {
      // The water goes in at the source.
      j.end_element = s.element;
      j.end_place = s.place;
      // When the end is lost, the water is released with the current at the source.
      j.release_u = j.u_source, j.release_v = j.v_source;
    }
    const int upstream = keys[static_cast<std::size_t>(s.number - 1)];
    // upstream is 0 to 2, so 4 * end + upstream is unique per pair: end -1 with upstream 1 gives
    // -3. Reporting only on a change logs a steady situation once.
    const int key = 4 * end + upstream;
    // The element id is the source's own (v[2]) when the end was replaced, otherwise the end
    // element's (v[1]).
    if (key != j.report_key) ReportJet(mesh, s, t, end, upstream, static_cast<int>(end < 0 ? v[2] : v[1]));
    j.report_key = key;
  }
}

}  // namespace

// Reads the optional SOURCES section, locates every included source, opens its data, reads its
// values at time 0 and sizes the arrays used by UpdateSourcesHD.
void SetupSourcesHD(HdModule& hd, const Mesh& mesh) {
  HdSources& src = hd.sources;
  // Without the section no sources exist, and Active() is expected to stop the step code.
  if (!OpenOptionalSectionHD("SOURCES")) return;
  SktReadKeyword("number_of_sources", src.number_of_sources, 0);
  if (src.number_of_sources < 0) {
    FatalError("SetupSourcesHD: number_of_sources = " + std::to_string(src.number_of_sources) + " in " +
               SktSectionPath() + " must not be negative");
  }
  SktReadKeyword("output_type", src.output_type, 0);
  if (src.output_type != 0) {
    SktReadFileName("output_file_name", src.output_file_name, std::string("source_data.zrn0"));
    SktReadKeyword("output_frequency", src.output_frequency, 1);
    if (src.output_frequency < 1) {
      FatalError("SetupSourcesHD: output_frequency = " + std::to_string(src.output_frequency) + " in " +
                 SktSectionPath() + " must be 1 or more");
    }
    SktReadKeyword("merge_data", src.merge_data, 0);
  }
  // No sources: the subsections are not read.
  if (src.number_of_sources == 0) SktSkipSection();
  // The search tree is built only when there is something to locate.
  if (src.number_of_sources > 0) BuildSearchTree2D(mesh, src.tree);
  src.sources.resize(static_cast<std::size_t>(src.number_of_sources));
  for (int i = 1; i <= src.number_of_sources; ++i) {
    SourceRecord& s = src.sources[static_cast<std::size_t>(i - 1)];
    s.number = i;
    s.name = "SOURCE_" + std::to_string(i);
    SktOpenSection("SOURCE", i);
    // Sources are included unless include = 0; excluded ones keep only their number and name.
    int include = 1;
    SktReadKeyword("include", include, 1);
    s.include = include != 0;
    if (s.include) {
      ReadSource(hd, mesh, s, src.number_of_sources);
    } else {
      SktSkipSection();
    }
    SktCloseSection();
  }
  SktCloseSection();
  // Runs after the loop because a source may name one read later.
  CheckConnections(src.sources);
  for (SourceRecord& s : src.sources) {
    if (!s.include) continue;
    // t = -1 leaves the time out of the error message.
    Locate(src, mesh, hd.subdomain, s, -1.0);
    if (s.type == kSourceJet) {
      s.jet.north = TrueNorth(mesh, s.x, s.y);
      // A jet starts out releasing at its own element until UpdateJets finds its end.
      s.jet.end_element = s.element;
      s.jet.end_place = s.place;
      src.has_jets = true;
    }
    OpenData(hd, mesh, s);
    ReadValues(hd, s, 0.0);
    // The first value is the discharge.
    s.discharge = s.type == kSourceNoData ? 0.0 : s.values_new[0];
  }
  src.withdrawn.assign(src.sources.size(), 0.0);
  src.jet_values.assign(4 * src.sources.size(), 0.0);
  src.jet_keys.assign(src.sources.size(), 0);
  // One rate per element, cleared and accumulated by UpdateSourcesHD.
  src.element_rate.assign(mesh.elements.nelements, 0.0);  // sources anywhere in the mesh held here
}

// Adds this step's source terms to the solver arrays src_h, src_P and src_Q, which already hold
// other contributions.
void UpdateSourcesHD(HdModule& hd, HdSolver& solver, const Mesh& mesh, double t, double dt) {
  HdSources& src = hd.sources;
  if (!src.Active()) return;
  const HdState& st = hd.state;
  const int nown = st.nelements_owned;
  const double* area = ElementAreasHD(solver, mesh);
  const auto owned = [nown](int e) { return e >= 1 && e <= nown; };
  const auto source = [&src](int number) -> SourceRecord& {
    return src.sources[static_cast<std::size_t>(number - 1)];
  };
  // Element 0 is not held by this process, so nothing is cleared there.
  const auto clear_rate = [&src](int e) {
    if (e > 0) src.element_rate[e] = 0.0;
  };
  for (SourceRecord& s : src.sources) {
    if (!s.include) continue;
    // The rate is cleared at the old element and, after a move, at the new one, so neither keeps a
    // stale rate.
    clear_rate(s.element);
    if (s.format_coordinates == 1) {
      s.x = FemDataValue(s.position, 1, t) * (IsGeographic(mesh.projection) ? kDegToRad : 1.0);
      s.y = FemDataValue(s.position, 2, t) * (IsGeographic(mesh.projection) ? kDegToRad : 1.0);
      Locate(src, mesh, hd.subdomain, s, t);
      clear_rate(s.element);
    }
    ReadValues(hd, s, t);
  }
  if (src.has_jets) {
    // End elements are cleared before and after the jet model because the end may move between
    // them.
    for (const SourceRecord& s : src.sources)
      if (s.include && s.type == kSourceJet) clear_rate(s.jet.end_element);
    UpdateJets(hd, mesh, t);
    for (const SourceRecord& s : src.sources)
      if (s.include && s.type == kSourceJet) clear_rate(s.jet.end_element);
  }
  // The element giving water for a source's discharge q, and the one
  // receiving it: positions here, 0 where this process does not hold it;
  // every source with q >= 0 and every connected one has a receiver.
  const auto receives = [](const SourceRecord& s, double q) { return s.type == kSourceConnected || q >= 0; };
  // Connected, q = 5: the source's element gives and the partner's element takes; q = -5 reverses
  // them. Any other source with q < 0 only gives, and a jet with q >= 0 releases at its end
  // element.
  const auto sides = [&](const SourceRecord& s, double q, int& giver, int& taker) {
    giver = taker = 0;
    if (s.type == kSourceConnected) {
      const int other = source(s.connected_source).element;
      giver = q >= 0 ? s.element : other;
      taker = q >= 0 ? other : s.element;
    } else if (q < 0) {
      giver = s.element;
    } else {
      taker = s.type == kSourceJet ? s.jet.end_element : s.element;
    }
  };
  // Withdrawals first, each limited by the water its element holds then.
  std::fill(src.withdrawn.begin(), src.withdrawn.end(), 0.0);
  for (SourceRecord& s : src.sources) {
    if (!s.include || s.type == kSourceNoData) continue;
    const double q = s.values_new[0];
    int giver, taker;
    sides(s, q, giver, taker);
    if (!owned(giver)) continue;
    // Water the giver can supply as a rate: h = 0.1 m, dt = 10 s, nothing else in src_h and area
    // 100 m² gives 1 m³/s, so q = -3 withdraws only 1.
    const double held = std::max(0.0, st.h[giver] / dt + solver.src_h[giver]) * area[giver];
    const double w = std::min(std::abs(q), held);
    if (w == 0.0) continue;
    src.withdrawn[static_cast<std::size_t>(s.number - 1)] = w;
    solver.src_h[giver] -= w / area[giver];
    // Momentum leaves with the element's own velocity only when the element is wet.
    if (st.wetdry[giver] == kWet) {
      solver.src_P[giver] -= w * st.u[giver] / area[giver];
      solver.src_Q[giver] -= w * st.v[giver] / area[giver];
    }
    src.element_rate[giver] -= w;
    // Accumulates the withdrawn volume as a negative outflow.
    src.outflow += -w * dt;
  }
  // Afterwards every process knows each withdrawal, even when the giver lies on another process.
  if (hd.subdomain && hd.subdomain->Active())
    SumOverProcesses(src.withdrawn.data(), static_cast<int>(src.withdrawn.size()), *hd.subdomain);
  // Releases: a connected source gives what it withdrew.
  for (SourceRecord& s : src.sources) {
    if (!s.include || s.type == kSourceNoData) continue;
    const double q = s.values_new[0];
    const double w = src.withdrawn[static_cast<std::size_t>(s.number - 1)];
    int giver, taker;
    sides(s, q, giver, taker);
    // A connected source releases only what it withdrew; other sources release q when it is not
    // negative, otherwise nothing.
    const double released = s.type == kSourceConnected ? w : (receives(s, q) ? q : 0.0);
    // A limited withdrawal is recorded as -w, so the discharge written shows what was really
    // taken.
    s.discharge = s.type == kSourceConnected ? (q >= 0 ? w : -w) : (receives(s, q) ? q : -w);
    if (!owned(taker) || released == 0.0) continue;
    solver.src_h[taker] += released / area[taker];
    // Simple sources add mass only; jets use the release velocity, other types the second and
    // third values.
    if (st.wetdry[taker] == kWet && s.type != kSourceSimple) {
      const bool jet = s.type == kSourceJet;
      solver.src_P[taker] += released * (jet ? s.jet.release_u : s.values_new[1]) / area[taker];
      solver.src_Q[taker] += released * (jet ? s.jet.release_v : s.values_new[2]) / area[taker];
    }
    src.element_rate[taker] += released;
    src.inflow += released * dt;
  }
}

void OpenSourceOutputHD(HdModule& hd) {
  HdSources& src = hd.sources;
  // Only process 0 writes the file.
  if (!src.Active() || src.output_type == 0 || hd.process_id > 0) return;
  ZrnFile& f = src.file;
  bool ok = zrnHeaderCreate(f, src.output_file_name, kZrnFileData, "Sources") == 0;
  // The file's time step is the model step times output_frequency.
  ok = ok && zrnSetEqCalendarAxis(f, zrnDateTime(hd.time_axis.start), hd.time_axis.dt * src.output_frequency) == 0;
  // k numbers the items 1, 2, ... over included sources only.
  int k = 0;
  for (const SourceRecord& s : src.sources) {
    if (!s.include) continue;
    ++k;
    ok = ok && zrnSetItemInfo(f, k, "Discharge " + s.name, kUvqIDischarge, kUvqUm3PerSec, kZrnDouble) == 0;
    ok = ok && zrnSetItemAxisEqD0(f, k) == 0;
  }
  // A file with no included source fails and stops the run.
  ok = ok && k > 0 && zrnFileCreate(f) == 0;
  if (!ok) FatalError("OpenSourceOutputHD: Unable to create " + ZrnLogName(src.output_file_name));
  src.file_open = true;
}

void WriteSourceOutputHD(HdModule& hd, int n, double t) {
  HdSources& src = hd.sources;
  // n is the step counter: with output_frequency 3, steps 0, 3, 6 and so on are written.
  if (!src.file_open || n < 0 || n % src.output_frequency != 0) return;
  for (const SourceRecord& s : src.sources) {
    if (!s.include) continue;
    // One value per item, in the same order as the items were created.
    if (zrnWriteItemTimeStep(src.file, t, &s.discharge, 1) != 0)
      FatalError("WriteSourceOutputHD: Unable to write " + ZrnLogName(src.output_file_name));
  }
}

void CloseSourcesHD(HdModule& hd) {
  HdSources& src = hd.sources;
  // The file is closed at most once.
  if (src.file_open) zrnFileClose(src.file);
  src.file_open = false;
  for (SourceRecord& s : src.sources) {
    if (!s.include) continue;
    // Data was opened only for sources with values, and a position file only for format 1.
    if (ValueCount(s.type) > 0) FemDataClose(s.data);
    if (s.format_coordinates == 1) FemDataClose(s.position);
  }
}

}  // namespace vhd
