// Reading of the OUTPUTS section and the setup of each output's domain.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "io/setup.hpp"
#include "io/units.hpp"
#include "log/log.hpp"
#include "mesh/interpolation.hpp"
#include "mesh/reorder.hpp"
#include "output/output_spec.hpp"

namespace vhd {

namespace {

// Degrees per radian, the inverse of kDegToRad. A geographic mesh holds its coordinates in
// radians, and the setup file and the log give them in degrees.
constexpr double kRadToDeg = 57.29577951308232;

// Suffix naming the output's section, appended to the error and warning messages below.
std::string Where(const OutputSpec& spec) { return " (section " + spec.section + ")"; }

// True only when there is an active sub-communicator. Each collective reduction below runs only
// then; otherwise this process's own values are taken as the whole.
bool Several(const OutputList& list) { return list.sub != nullptr && list.sub->Active(); }

// Bounding box of the nodes of the whole mesh in setup-file coordinates.
void MeshBox(const Mesh& mesh, const OutputList& list, double& xmin, double& xmax, double& ymin, double& ymax) {
  // Start from the extreme values so that the first node replaces them. A process without nodes
  // keeps an inverted box, which the reductions below then override with the other processes'
  // values.
  xmin = ymin = std::numeric_limits<double>::max();
  xmax = ymax = std::numeric_limits<double>::lowest();
  for (int n = 1; n <= mesh.nodes.nnodes; ++n) {
    xmin = std::min(xmin, mesh.nodes.x[n]);
    xmax = std::max(xmax, mesh.nodes.x[n]);
    ymin = std::min(ymin, mesh.nodes.y[n]);
    ymax = std::max(ymax, mesh.nodes.y[n]);
  }
  if (Several(list)) {
    // Minimum over processes taken as minus the maximum of the negated values. For example, local
    // minima 3 and 5 give max(-3, -5) = -3, so the minimum is 3.
    xmin = -MaxOverProcesses(-xmin, *list.sub);
    ymin = -MaxOverProcesses(-ymin, *list.sub);
    xmax = MaxOverProcesses(xmax, *list.sub);
    ymax = MaxOverProcesses(ymax, *list.sub);
  }
  // Converted only after the reduction, so the box is in setup-file units (degrees on a geographic
  // mesh). The AREA keyword defaults read against it are in the same units.
  xmin = FromMeshCoordinate(mesh, xmin);
  xmax = FromMeshCoordinate(mesh, xmax);
  ymin = FromMeshCoordinate(mesh, ymin);
  ymax = FromMeshCoordinate(mesh, ymax);
}

// Builds the search tree once per output list; every later output of the list reuses it.
void EnsureTree(OutputList& list, const Mesh& mesh) {
  if (list.have_tree) return;
  BuildSearchTree2D(mesh, list.tree);
  list.have_tree = true;
}

// Points at (x[k], y[k]) of an output: the element holding each (over all
// processes, collective), and the points this process owns for the gather
// of their values.
void LocateOutputPoints(OutputSpec& spec, const Mesh& mesh, OutputList& list, const std::vector<double>& x,
                        const std::vector<double>& y, const std::vector<std::string>* names) {
  // LocatePoints receives list.sub, so every process must call this with the same points in the
  // same order.
  EnsureTree(list, mesh);
  std::vector<PointLocation> at;
  LocatePoints(mesh, list.tree, list.sub, x, y, at);
  spec.points.clear();
  spec.points.reserve(x.size());
  spec.point_values.mine.clear();
  for (std::size_t k = 0; k < x.size(); ++k) {
    const PointLocation& a = at[k];
    // Only the owning process keeps the element (the others store 0), so each point's value comes
    // from one process. place is kept on every process, and place > 0 marks a point inside the
    // mesh.
    spec.points.push_back(OutputPoint{names ? (*names)[k] : std::string(), x[k], y[k], a.owned ? a.element : 0,
                                      a.place});
    // Indices into the point list of the points this process owns; the gather set up below sends
    // their values.
    if (a.owned) spec.point_values.mine.push_back(static_cast<int>(k));
  }
  // Called after mine is complete, because the gather is built from it.
  SetupSlotGather(list.sub, spec.point_values);
}

int CountInside(const std::vector<OutputPoint>& points) {
  int n = 0;
  // A point counts as inside when its place is positive, whichever process owns it.
  for (const auto& p : points) n += p.place > 0 ? 1 : 0;
  return n;
}

std::string Coordinates(const Mesh& mesh, double x, double y) {
  // Both coordinates are converted back to setup-file units before they are printed.
  return NumberText(FromMeshCoordinate(mesh, x), 14) + " " + NumberText(FromMeshCoordinate(mesh, y), 14);
}

// The SktArg with &flag makes the keyword required: a nonzero flag means it was not found, which
// is fatal here.
void ReadRequiredDouble(const std::string& routine, std::string_view key, double& value) {
  int flag = 0;
  SktReadKeyword(key, value, std::nullopt, SktArg{1, 1, &flag});
  if (flag != 0)
    FatalError(routine + ": keyword " + std::string(key) + " missing in section " + SktSectionPath());
}

// The polyline of a LINE section (first and last point, or a point file).
void ReadLinePolyline(const Mesh& mesh, bool sampled, int& npoints, std::vector<double>& x, std::vector<double>& y) {
  // sampled is true for a LINE output, which also reads npoints (default 2). A discharge section
  // uses only the vertices.
  int input_format = 1;
  SktReadKeyword("input_format", input_format, 1);
  if (sampled) SktReadKeyword("npoints", npoints, 2);
  x.clear();
  y.clear();
  if (input_format == 1) {
    double xf = 0, yf = 0, xl = 0, yl = 0;
    ReadRequiredDouble("SetupLineDomain", "x_first", xf);
    ReadRequiredDouble("SetupLineDomain", "y_first", yf);
    ReadRequiredDouble("SetupLineDomain", "x_last", xl);
    ReadRequiredDouble("SetupLineDomain", "y_last", yl);
    // The two end points become a two-vertex polyline in mesh coordinates.
    x = {ToMeshCoordinate(mesh, xf), ToMeshCoordinate(mesh, xl)};
    y = {ToMeshCoordinate(mesh, yf), ToMeshCoordinate(mesh, yl)};
  } else if (input_format == 2) {
    int number_of_points = 0;
    SktReadKeyword("number_of_points", number_of_points, 0);
    std::string file;
    int flag = 0;
    SktReadFileName("input_file_name", file, std::nullopt, SktArg{1, 1, &flag});
    if (flag != 0) FatalError("SetupLineDomain: keyword input_file_name missing in section " + SktSectionPath());
    ReadPointFile("SetupLineDomain", file, x, y);
    // A positive number_of_points keeps only the first that many points of the file, and fewer
    // points in the file is fatal. 0 keeps every point.
    if (number_of_points > 0) {
      if (static_cast<int>(x.size()) < number_of_points)
        FatalError("SetupLineDomain: Too few points on line - " + file + " holds " + std::to_string(x.size()) +
                   " points, number_of_points is " + std::to_string(number_of_points));
      x.resize(static_cast<std::size_t>(number_of_points));
      y.resize(static_cast<std::size_t>(number_of_points));
    }
    for (std::size_t k = 0; k < x.size(); ++k) {
      x[k] = ToMeshCoordinate(mesh, x[k]);
      y[k] = ToMeshCoordinate(mesh, y[k]);
    }
  } else {
    FatalError("SetupLineDomain: input_format must be 1 (first and last point) or 2 (point file), section " +
               SktSectionPath() + " gives " + std::to_string(input_format));
  }
  // A polyline needs two vertices. A sampled line also needs two samples, because SetupLineDomain
  // divides by npoints - 1.
  if (x.size() < 2 || (sampled && npoints < 2)) FatalError("SetupLineDomain: Too few points on line");
}

void SetupDischargeDomain(OutputSpec& spec, const Mesh& mesh, const OutputList& list) {
  // A discharge is written as a time series, so only file kinds 0 and -1 are accepted.
  if (spec.file_kind != 0 && spec.file_kind != -1) FatalError("SetupLineDomain: Wrong file type");
  SktOpenSection("LINE");
  int npoints = 0;
  std::vector<double> x, y;
  ReadLinePolyline(mesh, false, npoints, x, y);
  SktCloseSection();
  // The faces crossed that this process owns (their element1): each face
  // counts on one process.
  MeshSection& s = spec.discharge.section;
  // CalcSection2D fills s with the faces the polyline crosses and the sign of each.
  CalcSection2D(mesh, x, y, s);
  // Elements numbered up to nown belong to this process. nelements_int is used when it is
  // positive, else every element.
  const int nown = mesh.elements.nelements_int > 0 ? mesh.elements.nelements_int : mesh.elements.nelements;
  int kept = 0;
  // In-place compaction of the 1-based arrays (slot 0 unused, hence the size kept + 1). For
  // example, faces [_, a, b, c] with only b owned become [_, b].
  for (int k = 1; k <= s.faces.size(); ++k)
    if (mesh.faces.element1[s.faces[k]] <= nown) {
      s.faces[++kept] = s.faces[k];
      s.sign[kept] = s.sign[k];
    }
  s.faces.raw().resize(static_cast<std::size_t>(kept) + 1);
  s.sign.raw().resize(static_cast<std::size_t>(kept) + 1);
  // Number of faces over all processes. The check against zero then gives the same result on every
  // process.
  const long long n = Several(list) ? SumOverProcesses(static_cast<long long>(kept), *list.sub) : kept;
  if (n == 0) FatalError("SetupSection2D: Number of faces is zero in section" + Where(spec));
  // The polyline is kept with the section, besides the end points logged below.
  s.x = x;
  s.y = y;
  WriteLogLine("");
  WriteLogLine("  Discharge Output Information");
  WriteLogLine("    From                : " + Coordinates(mesh, x.front(), y.front()));
  WriteLogLine("    To                  : " + Coordinates(mesh, x.back(), y.back()));
  WriteValueLine("  Faces in section    : %", static_cast<int>(n));
}

// Each row of kItems gives the keyword, the item's name, its code, its value type and whether it
// is on by default. Only the two plain discharge items are on unless selected.
void ReadDischargeItems(OutputSpec& spec) {
  SktOpenSection("DISCHARGE");
  static const struct {
    const char* key;
    const char* name;
    int code;
    int value_type;
    bool def;
  } kItems[] = {
      {"DISCHARGE", "Discharge", kDischarge, kZrnInstantaneous, true},
      {"ACCUMULATED_DISCHARGE", "Accumulated discharge", kDischargeAccumulated, kZrnAccumulated, true},
      {"POSITIVE_ACCUMULATED_DISCHARGE", "Positive accumulated discharge", kDischargePositive, kZrnAccumulated,
       false},
      {"NEGATIVE_ACCUMULATED_DISCHARGE", "Negative accumulated discharge", kDischargeNegative, kZrnAccumulated,
       false},
  };
  for (const auto& it : kItems) {
    bool on = it.def;
    // The keyword overrides the row's default.
    SktReadKeyword(it.key, on, it.def);
    if (!on) continue;
    OutputItem item;
    item.code = it.code;
    item.name = it.name;
    // The instantaneous discharge is a rate in m3/s; the three accumulated items are volumes in
    // m3.
    item.item_type = it.code == kDischarge ? kUvqIDischarge : kUvqIVolume;
    item.unit = it.code == kDischarge ? kUvqUm3PerSec : kUvqUm3;
    item.value_type = it.value_type;
    spec.items.push_back(item);
  }
  SktCloseSection();
}

// Builds one item per selected component and per selected budget item. The code is c * 100 + k, so
// component position 1 with Transport (5) gives code 105.
void BudgetItems(OutputSpec& spec) {
  const MassBudgetSpec& b = spec.budget;
  for (std::size_t c = 0; c < b.components.size(); ++c) {
    for (int k = 1; k <= kBudgetItems; ++k) {
      // item_flags is 0-based, while the items are numbered 1 .. 9.
      if (b.item_flags[static_cast<std::size_t>(k - 1)] != 1) continue;
      OutputItem item;
      item.code = static_cast<int>(c) * 100 + k;
      item.name = std::string(BudgetItemLabel(k)) + b.components[c].name;
      // Position 0 with index 0 is the flow, a volume in m3; the other components are masses in
      // kg.
      item.item_type = b.components[c].index == 0 ? kUvqIVolume : kUvqIMass;
      item.unit = b.components[c].index == 0 ? kUvqUm3 : kUvqUkilogram;
      // Only Transport, Source, Proces and Defect (5 .. 8) are accumulated. Error is written as
      // instantaneous, like the amounts.
      item.value_type = k >= kBudgetTransport && k <= kBudgetDefect ? kZrnAccumulated : kZrnInstantaneous;
      spec.items.push_back(item);
    }
  }
}

void ReadOutput(OutputSpec& spec, OutputList& list, const OutputModuleInfo& info, const Mesh& mesh,
                const RunControl& run, const TimeAxis& time) {
  // The module's name is appended to the routine name shown in the messages.
  const std::string routine = "SpecOutputFile" + info.module;
  int flag = 0;
  SktReadFileName("file_name", spec.file_name, std::nullopt, SktArg{1, 1, &flag});
  if (flag != 0) FatalError(routine + ": keyword file_name missing in section " + spec.section);
  SktReadKeyword("title", spec.title, std::string());
  // Titles longer than 40 characters are cut to 40.
  if (spec.title.size() > 40) spec.title.resize(40);
  SktReadKeyword("type", spec.type, 1);
  SktReadKeyword("format", spec.format, 2);
  SktReadKeyword("delete_value", spec.delete_value, 1e-35);
  // The file kind follows from the file name. Each domain setup below accepts only certain kinds,
  // with -1 accepted by all.
  spec.file_kind = zrnFileKind(spec.file_name);
  // land_value is read only for file kinds 2 and 3.
  if (spec.file_kind == 2 || spec.file_kind == 3) SktReadKeyword("land_value", spec.land_value, 10.0);
  SktReadKeyword("flood_and_dry", spec.flood_and_dry, 1);
  // ordering matters only for a kind-4 file of format 2 or 3 written by several processes; every
  // other output uses 1.
  if (run.nprocesses > 1 && spec.file_kind == 4 && (spec.format == 2 || spec.format == 3))
    SktReadKeyword("ordering", spec.ordering, 2);
  else
    spec.ordering = 1;
  SktReadKeyword("precision", spec.precision, 2);
  // The step window defaults to the whole time axis.
  SktReadKeyword("first_time_step", spec.first_time_step, time.first_step);
  SktReadKeyword("last_time_step", spec.last_time_step, time.last_step);
  SktReadKeyword("time_step_frequency", spec.time_step_frequency, 1);
  SktReadKeyword("number_of_variables", spec.number_of_variables, 0);
  // Reads number_of_variables integers, defaulting to zeros, and only when that count is positive.
  if (spec.number_of_variables > 0)
    SktReadKeyword("type_of_variables", spec.type_of_variables, spec.number_of_variables,
                   std::vector<int>(static_cast<std::size_t>(spec.number_of_variables), 0));
  SktReadKeyword("interpolation_type", spec.interpolation_type, 1);
  // The subtype is read only when interpolation_type is not 1.
  if (spec.interpolation_type != 1) SktReadKeyword("interpolation_subtype", spec.interpolation_subtype, 1);

  if (spec.precision != 1 && spec.precision != 2)
    FatalError(routine + ": precision must be 1 (single) or 2 (double), found " + std::to_string(spec.precision) +
               Where(spec));
  if (spec.time_step_frequency < 1)
    FatalError(routine + ": time_step_frequency must be at least 1, found " +
               std::to_string(spec.time_step_frequency) + Where(spec));
  if (spec.flood_and_dry < 0 || spec.flood_and_dry > 2)
    FatalError(routine + ": flood_and_dry must be 0, 1 or 2, found " + std::to_string(spec.flood_and_dry) +
               Where(spec));
  if (spec.interpolation_type != 1 && spec.interpolation_type != 2)
    FatalError("ExtractData: Interpolation is not implemented - interpolation_type " +
               std::to_string(spec.interpolation_type) + Where(spec) + "; 1 interpolates, 2 takes element values");
  // Only a warning: OutputStepDue still answers true for step -1, so such an output writes just
  // that record.
  if (spec.first_time_step > spec.last_time_step)
    Warning(routine + ": first_time_step is after last_time_step in " + spec.section +
            ": only a record after a failure will be written");

  // The items are read before the domain. A 2D field hands the reading of PARAMETERS_2D to the
  // module's read_items callback.
  switch (spec.type) {
    case kOutputField2D:
      SktOpenSection("PARAMETERS_2D");
      info.read_items(spec, info.context);
      SktCloseSection();
      if (spec.items.empty())
        FatalError(routine + ": No items selected in " + spec.section + "/PARAMETERS_2D");
      break;
    case kOutputMassBudget:
      // The budget's components are the module's budget_components. Its own section file is named
      // after spec.file_name.
      SpecMassBudget(spec.budget, info.budget_components, mesh, spec.file_name);
      BudgetItems(spec);
      break;
    case kOutputDischarge:
      // Only a module that sets info.discharge can have a discharge output.
      if (!info.discharge)
        FatalError(routine + ": Output type not supported - type 4 (a discharge is an output of the flow)" +
                   Where(spec));
      ReadDischargeItems(spec);
      if (spec.items.empty()) FatalError(routine + ": No items selected in " + spec.section + "/DISCHARGE");
      break;
    default:
      FatalError(routine + ": Output type not supported - type " + std::to_string(spec.type) + Where(spec));
  }

  // SpecOutputDomain is fatal for a format the mesh dimension does not have.
  spec.domain = SpecOutputDomain(spec, mesh.ndim);
  switch (spec.type) {
    case kOutputMassBudget:
      // A mass budget needs no domain setup here, because SpecMassBudget has already found its
      // polygon. Only its file kind is checked.
      if (spec.file_kind != 0 && spec.file_kind != -1)
        FatalError("SpecMassBudget: Wrong file type - a mass budget is a time series (.zrn0)" + Where(spec));
      break;
    case kOutputDischarge:
      if (spec.domain != OutputDomain::kLine)
        FatalError(routine + ": a discharge output needs a line (format 1)" + Where(spec));
      SetupDischargeDomain(spec, mesh, list);
      break;
    default:
      // kPlane and kVolume reach the fatal else, since no setup exists for them.
      if (spec.domain == OutputDomain::kPoints) SetupPointDomain(spec, mesh, list);
      else if (spec.domain == OutputDomain::kLine) SetupLineDomain(spec, mesh, list);
      else if (spec.domain == OutputDomain::kArea) SetupAreaDomain(spec, mesh, list);
      else FatalError("SpecOutputDomain: Output format not supported - no 3D outputs in a 2D run" + Where(spec));
  }
  // Process 0 writes the whole file: the other processes send it their
  // values (and write nothing), so there are no per-process files to merge.
  spec.path = spec.file_name;
  // Process 0, and a run whose process_id is negative, write the file.
  spec.write = run.process_id <= 0;
  spec.merge = list.merge_data;
}

}  // namespace

// Setup-file coordinates on a geographic mesh are degrees; the mesh holds radians.
double ToMeshCoordinate(const Mesh& mesh, double value) {
  return IsGeographic(mesh.projection) ? value * kDegToRad : value;
}
double FromMeshCoordinate(const Mesh& mesh, double value) {
  return IsGeographic(mesh.projection) ? value * kRadToDeg : value;
}

// Even-odd ray casting. Edge j→i starts at the last vertex, so the polygon closes implicitly. The
// straddle test excludes horizontal edges and so avoids division by zero. For example, (0.5, 0.5)
// in the unit square crosses one edge to its right, so it is inside. An empty polygon gives false.
bool PointInPolygon(double x, double y, const std::vector<double>& px, const std::vector<double>& py) {
  bool in = false;
  const std::size_t n = px.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    if ((py[i] > y) != (py[j] > y) && x < (px[j] - px[i]) * (y - py[i]) / (py[j] - py[i]) + px[i]) in = !in;
  }
  return in;
}

void ReadPointFile(const std::string& routine, const std::string& file, std::vector<double>& x,
                   std::vector<double>& y, std::vector<std::string>* names) {
  std::ifstream in(file);
  if (!in) FatalError(routine + ": Unable to open point file " + file);
  x.clear();
  y.clear();
  if (names) names->clear();
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const auto first = line.find_first_not_of(" \t\r");
    // Blank lines and lines starting with '#' are skipped. number still counts them, so error
    // messages give the file's line number.
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream s(line);
    double a = 0, b = 0;
    // Both coordinates must parse and be finite; anything else on the line is fatal.
    if (!(s >> a >> b) || !std::isfinite(a) || !std::isfinite(b))
      FatalError(routine + ": point file " + file + ", line " + std::to_string(number) +
                 ": expected \"x y [name]\", found \"" + line + "\"");
    x.push_back(a);
    y.push_back(b);
    if (names) {
      std::string name;
      // The rest of the line after the blanks is the name, with trailing CR and spaces cut. An
      // empty name becomes "Point n", with n the 1-based count of points read so far.
      std::getline(s >> std::ws, name);
      while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
      names->push_back(name.empty() ? "Point " + std::to_string(x.size()) : name);
    }
  }
}

void ReadPointInput(const std::string& routine, const Mesh& mesh, std::vector<double>& x, std::vector<double>& y,
                    std::vector<std::string>* names) {
  // Format 1 reads POINT sections 1 .. number_of_points, each with a default name "Point j".
  // Format 2 reads a point file.
  int input_format = 1;
  SktReadKeyword("input_format", input_format, 1);
  x.clear();
  y.clear();
  if (names) names->clear();
  if (input_format == 1) {
    int n = 0;
    // A count of 0 leaves the lists empty; each caller decides whether that is an error.
    SktReadKeyword("number_of_points", n, 0);
    for (int j = 1; j <= n; ++j) {
      SktOpenSection("POINT", j);
      std::string name;
      SktReadKeyword("name", name, "Point " + std::to_string(j));
      double px = 0, py = 0;
      ReadRequiredDouble(routine, "x", px);
      ReadRequiredDouble(routine, "y", py);
      SktCloseSection();
      x.push_back(ToMeshCoordinate(mesh, px));
      y.push_back(ToMeshCoordinate(mesh, py));
      if (names) names->push_back(name);
    }
  } else if (input_format == 2) {
    std::string file;
    int flag = 0;
    SktReadFileName("input_file_name", file, std::nullopt, SktArg{1, 1, &flag});
    if (flag != 0) FatalError(routine + ": keyword input_file_name missing in section " + SktSectionPath());
    ReadPointFile(routine, file, x, y, names);
    // File points are converted to mesh coordinates like the POINT sections are.
    for (std::size_t k = 0; k < x.size(); ++k) {
      x[k] = ToMeshCoordinate(mesh, x[k]);
      y[k] = ToMeshCoordinate(mesh, y[k]);
    }
  } else {
    FatalError(routine + ": input_format must be 1 (POINT sections) or 2 (point file), section " +
               SktSectionPath() + " gives " + std::to_string(input_format));
  }
}

bool OutputStepDue(const OutputSpec& spec, int n) {
  // Step -1 is always due. Otherwise the step must lie in the window and on the frequency grid:
  // with first 10 and frequency 5, steps 10, 15 and 20 are due, 12 is not.
  if (n == -1) return true;
  return n >= spec.first_time_step && n <= spec.last_time_step &&
         (n - spec.first_time_step) % spec.time_step_frequency == 0;
}

OutputDomain SpecOutputDomain(const OutputSpec& spec, int dim) {
  // The format's meaning depends on the mesh dimension: 1D has points and area, 2D adds line, and
  // 3D has points, line, plane and volume.
  const int f = spec.format;
  if (dim == 1) {
    if (f == 0) return OutputDomain::kPoints;
    if (f == 1) return OutputDomain::kArea;
  } else if (dim == 2) {
    if (f == 0) return OutputDomain::kPoints;
    if (f == 1) return OutputDomain::kLine;
    if (f == 2) return OutputDomain::kArea;
  } else if (dim == 3) {
    if (f == 0) return OutputDomain::kPoints;
    if (f == 1) return OutputDomain::kLine;
    if (f == 2) return OutputDomain::kPlane;
    if (f == 3) return OutputDomain::kVolume;
  }
  FatalError("SpecOutputDomain: Output format not supported - format " + std::to_string(f) + " on a mesh of " +
             "dimension " + std::to_string(dim) + Where(spec));
}

void SetupPointDomain(OutputSpec& spec, const Mesh& mesh, OutputList& list) {
  // Point outputs are time series, so only file kinds 0 and -1 are accepted.
  if (spec.file_kind != 0 && spec.file_kind != -1) FatalError("SetupPointDomain: Wrong file type");
  std::vector<double> x, y;
  std::vector<std::string> names;
  ReadPointInput("SetupPointDomain", mesh, x, y, &names);
  if (x.empty()) FatalError("SetupPointDomain: no points given" + Where(spec));
  LocateOutputPoints(spec, mesh, list, x, y, &names);
  const int inside = CountInside(spec.points);
  // The identifier of each point's element, from its owner.
  std::vector<int> ids(spec.points.size(), std::numeric_limits<int>::max());
  for (std::size_t k = 0; k < spec.points.size(); ++k)
    if (spec.points[k].element > 0) ids[k] = mesh.elements.id[spec.points[k].element];
  // Collective, so every process runs it with the same number of ids.
  if (Several(list)) MinOverProcesses(ids.data(), static_cast<int>(ids.size()), *list.sub);
  WriteLogLine("");
  WriteLogLine("  Point Output Information");
  for (std::size_t k = 0; k < spec.points.size(); ++k) {
    const OutputPoint& p = spec.points[k];
    WriteLogLine("    " + p.name + " : " + Coordinates(mesh, p.x, p.y) + "  element " +
                 (p.place > 0 ? std::to_string(ids[k]) : std::string("outside")));
  }
  // Points outside the mesh only raise a warning; the output is kept.
  if (inside == 0) Warning("SetupPointDomain: No points inside domain");
  else if (inside < static_cast<int>(spec.points.size()))
    Warning(SubstituteValue("SetupPointDomain: Only % points inside domain", inside));
}

void SetupLineDomain(OutputSpec& spec, const Mesh& mesh, OutputList& list) {
  // Line outputs accept file kinds 1 and -1.
  if (spec.file_kind != 1 && spec.file_kind != -1) FatalError("SetupLineDomain: Wrong file type");
  SktOpenSection("LINE");
  int npoints = 2;
  std::vector<double> x, y;
  ReadLinePolyline(mesh, true, npoints, x, y);
  SktCloseSection();
  // Points spaced evenly along the polyline.
  std::vector<double> along(x.size(), 0.0);
  // along[k] is the arc length from the first vertex to vertex k, so along.back() is the line's
  // length.
  for (std::size_t k = 1; k < x.size(); ++k) along[k] = along[k - 1] + std::hypot(x[k] - x[k - 1], y[k] - y[k - 1]);
  spec.line_length = along.back();
  // Written as !(> 0) so that a NaN length is fatal as well as a zero one.
  if (!(spec.line_length > 0.0)) FatalError("SetupLineDomain: Too few points on line - the line has no length");
  std::vector<double> sx, sy;
  std::size_t seg = 1;
  // Sample i lies at arc length s = L i / (npoints - 1). seg only moves forward because s grows.
  // For example, vertices (0,0), (3,0), (3,4) give along 0, 3, 7, and npoints 3 gives s = 3.5 on
  // segment 2 with w = 0.125, that is (3, 0.5).
  for (int i = 0; i < npoints; ++i) {
    const double s = spec.line_length * i / (npoints - 1);
    while (seg + 1 < x.size() && along[seg] < s) ++seg;
    const double len = along[seg] - along[seg - 1];
    // A zero-length segment gives w = 0. The clamp keeps rounding from pushing w past the
    // segment's ends.
    const double w = len > 0 ? std::clamp((s - along[seg - 1]) / len, 0.0, 1.0) : 0.0;
    sx.push_back(x[seg - 1] + w * (x[seg] - x[seg - 1]));
    sy.push_back(y[seg - 1] + w * (y[seg] - y[seg - 1]));
  }
  LocateOutputPoints(spec, mesh, list, sx, sy, nullptr);
  spec.x0 = 0.0;
  // The spacing is converted back to setup-file units, so a geographic line has its spacing in
  // degrees.
  spec.dx = FromMeshCoordinate(mesh, spec.line_length) / (npoints - 1);
  const int inside = CountInside(spec.points);
  WriteLogLine("");
  WriteLogLine("  Line Output Information");
  WriteLogLine("    From                : " + Coordinates(mesh, x.front(), y.front()));
  WriteLogLine("    To                  : " + Coordinates(mesh, x.back(), y.back()));
  WriteValueLine("  Number of points    : %", npoints);
  WriteValueLine("  Points inside       : %", inside);
  WriteValueLine("  Point spacing       : %", spec.dx);
  if (inside == 0) Warning("SetupLineDomain: No points inside domain");
  else if (inside < npoints) Warning(SubstituteValue("SetupLineDomain: % points outside domain", npoints - inside));
}

// Area outputs accept file kinds 4 (mesh elements), 2 (regular grid) and -1.
void SetupAreaDomain(OutputSpec& spec, const Mesh& mesh, OutputList& list) {
  if (spec.file_kind != 4 && spec.file_kind != 2 && spec.file_kind != -1)
    FatalError("SetupAreaDomain: Wrong file type");
  double xmin, xmax, ymin, ymax;
  MeshBox(mesh, list, xmin, xmax, ymin, ymax);
  const ElementTable& el = mesh.elements;
  // With several processes, only the first list.sub->nowned elements are this process's own.
  const int nown = Several(list) ? list.sub->nowned : el.nelements;

  if (spec.file_kind == 2) {
    // A regular grid sampled from the mesh.
    const double extent = std::max(xmax - xmin, ymax - ymin);
    double ds_default = extent > 0 ? extent / 100.0 : 1.0;
    const bool has_area = SktSectionExists("AREA");
    // Without an AREA section, the grid keywords are read in the output section itself.
    if (has_area) SktOpenSection("AREA");
    SktReadKeyword("x_origo", spec.x0, xmin);
    SktReadKeyword("x_ds", spec.dx, ds_default);
    SktReadKeyword("x_npoints", spec.nx, static_cast<int>(std::floor((xmax - xmin) / ds_default)) + 1);
    SktReadKeyword("y_origo", spec.y0, ymin);
    SktReadKeyword("y_ds", spec.dy, ds_default);
    SktReadKeyword("y_npoints", spec.ny, static_cast<int>(std::floor((ymax - ymin) / ds_default)) + 1);
    SktReadKeyword("orientation", spec.orientation, 0.0);
    if (has_area) SktCloseSection();
    if (!(spec.dx > 0) || !(spec.dy > 0) || spec.nx < 1 || spec.ny < 1)
      FatalError("SetupAreaDomain: the grid needs x_ds, y_ds > 0 and x_npoints, y_npoints >= 1" + Where(spec));
    // orientation is in degrees and turns the grid about its origin. At 90° the i axis points
    // along -y, so a positive angle turns it clockwise.
    const double o = spec.orientation * kDegToRad;
    std::vector<double> gx, gy;
    gx.reserve(static_cast<std::size_t>(spec.nx) * static_cast<std::size_t>(spec.ny));
    gy.reserve(gx.capacity());
    for (int j = 0; j < spec.ny; ++j) {
      for (int i = 0; i < spec.nx; ++i) {
        const double a = i * spec.dx, b = j * spec.dy;
        gx.push_back(ToMeshCoordinate(mesh, spec.x0 + a * std::cos(o) + b * std::sin(o)));
        gy.push_back(ToMeshCoordinate(mesh, spec.y0 - a * std::sin(o) + b * std::cos(o)));
      }
    }
    // The grid points are located like point outputs; points outside the mesh stay in the grid.
    LocateOutputPoints(spec, mesh, list, gx, gy, nullptr);
    if (CountInside(spec.points) == 0) Warning("SetupAreaDomain: No elements in selected area");
    return;
  }

  // Elements of the mesh: all, or those whose centroid lies in a polygon or box.
  SktReadKeyword("compress", spec.compress, 1);
  std::vector<double> px, py;
  double bx0 = xmin, bx1 = xmax, by0 = ymin, by1 = ymax;
  if (SktSectionExists("AREA")) {
    SktOpenSection("AREA");
    // Points in AREA form a polygon; without points, the x/y min/max keywords give a box. One or
    // two points is fatal. Without AREA, the box is the whole mesh.
    ReadPointInput("SetupAreaDomain", mesh, px, py);
    if (px.empty()) {
      SktReadKeyword("x_min", bx0, xmin);
      SktReadKeyword("x_max", bx1, xmax);
      SktReadKeyword("y_min", by0, ymin);
      SktReadKeyword("y_max", by1, ymax);
    } else if (px.size() < 3) {
      FatalError("SetupAreaDomain: a polygon needs at least 3 points, section " + SktSectionPath() + " gives " +
                 std::to_string(px.size()));
    }
    SktCloseSection();
  }
  // Only the box is converted here; ReadPointInput has already converted the polygon.
  bx0 = ToMeshCoordinate(mesh, bx0);
  bx1 = ToMeshCoordinate(mesh, bx1);
  by0 = ToMeshCoordinate(mesh, by0);
  by1 = ToMeshCoordinate(mesh, by1);
  // Each process selects its owned elements; the file holds them in the mesh
  // file's order of the elements (all of them, the others with the delete
  // value, without compression).
  struct Selected {
    int place, element;
    bool inside;
  };
  std::vector<Selected> mine;
  // Filled for every element, owned or not, and indexed from 1.
  spec.area_written.assign(static_cast<std::size_t>(el.nelements) + 1, 0);
  for (int e = 1; e <= el.nelements; ++e) {
    const double x = el.xc[e], y = el.yc[e];
    // Elements are selected by centroid. The box test includes its edges.
    const bool in = px.empty() ? (x >= bx0 && x <= bx1 && y >= by0 && y <= by1) : PointInPolygon(x, y, px, py);
    spec.area_written[static_cast<std::size_t>(e)] = in || spec.compress != 1;
    // Only owned elements are collected, each with its place in the mesh file's order.
    if (e <= nown && (in || spec.compress != 1)) mine.push_back({FileIndex(el.file_index, e), e, in});
  }
  // Sorted by place so that area_position ascends, which the part loop below relies on.
  std::sort(mine.begin(), mine.end(), [](const Selected& a, const Selected& b) { return a.place < b.place; });
  long long inside = 0;
  for (const Selected& m : mine) inside += m.inside ? 1 : 0;
  // Selected elements over all processes.
  const long long count = Several(list) ? SumOverProcesses(inside, *list.sub) : inside;
  spec.owned_area.clear();
  spec.area_position.clear();
  spec.area_inside.clear();
  spec.area_elements = 0;
  // An empty selection leaves area_elements 0; SetupOutputs then drops a kind-4 output.
  if (count == 0) {
    Warning("SetupAreaDomain: No elements in selected area");
    return;
  }
  // A compressed file holds only the selected elements; an uncompressed one holds every element of
  // the mesh.
  spec.area_elements = spec.compress == 1 ? static_cast<int>(count) : GlobalElements(el);
  std::vector<int> places;
  for (const Selected& m : mine) {
    spec.owned_area.push_back(m.element);
    spec.area_inside.push_back(m.inside ? 1 : 0);
    places.push_back(m.place);
  }
  if (spec.compress == 1) {
    // With compression, each element's position in the file comes from RanksOfPlaces over the
    // places of all processes. Without it, the 1-based place becomes a 0-based position.
    RanksOfPlaces(list.sub, places, spec.area_position);
  } else {
    for (int& p : places) --p;
    spec.area_position = std::move(places);
  }
  // The parts a record is gathered and written in.
  const int part = AreaPartLength();
  spec.area_part = part;
  const int nparts = (spec.area_elements - 1) / part + 1;
  spec.area_part_end.assign(static_cast<std::size_t>(nparts), 0);
  std::size_t k = 0, largest = 0;
  // area_part_end[c] is the index past this process's last position below (c + 1) * part. largest
  // is the most owned entries in any one part.
  for (int c = 0; c < nparts; ++c) {
    const std::size_t begin = k;
    const long long end = static_cast<long long>(c + 1) * part;
    while (k < spec.area_position.size() && spec.area_position[k] < end) ++k;
    spec.area_part_end[static_cast<std::size_t>(c)] = static_cast<int>(k);
    largest = std::max(largest, k - begin);
  }
  // Two doubles per entry. Only the writing process of a multi-process run gets a buffer for a
  // whole part.
  spec.area_pairs.assign(2 * largest, 0.0);
  if (spec.write && Several(list)) spec.area_buffer.assign(2 * static_cast<std::size_t>(part), 0.0);
}

int AreaPartLength() {
  // VHD_OUTPUT_PART is used only when it is a whole decimal number from 1 to 2^30. Otherwise the
  // part length is 2^19 = 524,288.
  const char* text = std::getenv("VHD_OUTPUT_PART");
  if (text != nullptr) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && n > 0 && n <= (1L << 30)) return static_cast<int>(n);
  }
  return 1 << 19;
}

void SetupOutputSection(OutputSpec& spec, OutputList& list, const OutputModuleInfo& info, const Mesh& mesh,
                        const RunControl& run, const TimeAxis& time) {
  // Reads one output from the section that is already open.
  ReadOutput(spec, list, info, mesh, run, time);
}

void SetupOutputs(OutputList& list, const OutputModuleInfo& info, const Mesh& mesh, const RunControl& run,
                  const TimeAxis& time) {
  list.module = info.module;
  list.process_id = run.process_id;
  list.nprocesses = run.nprocesses;
  list.time = time;
  list.outputs.clear();
  int status = 0;
  // A nonzero status means there is no OUTPUTS section. The return then leaves outputs empty, with
  // nothing to close.
  SktOpenSection("OUTPUTS", kNoIndex, &status);
  if (status != 0) return;  // a module without outputs
  SktReadKeyword("number_of_outputs", list.number_of_outputs, 0);
  SktReadKeyword("merge_data", list.merge_data, run.merge_data_default);
  // Clamped so that a negative count reserves nothing.
  list.outputs.reserve(static_cast<std::size_t>(std::max(0, list.number_of_outputs)));
  for (int i = 1; i <= list.number_of_outputs; ++i) {
    SktOpenSection("OUTPUT", i);
    OutputSpec spec;
    spec.number = i;
    // Kept for error messages, which are issued after the section has been closed.
    spec.section = SktSectionPath();
    SktReadKeyword("include", spec.include, 1);
    // An excluded output's section is skipped but still closed below.
    if (spec.include != 1) SktSkipSection();
    if (spec.include == 1) {
      ReadOutput(spec, list, info, mesh, run, time);
      // A kind-4 area output with no elements is dropped. spec.number keeps its section index, so
      // the numbers of the kept outputs can have gaps.
      const bool empty_area = spec.domain == OutputDomain::kArea && spec.file_kind == 4 && spec.area_elements == 0;
      if (!empty_area) list.outputs.push_back(std::move(spec));
    }
    SktCloseSection();
  }
  SktCloseSection();
}

}  // namespace vhd
