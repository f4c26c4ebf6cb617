// PT module setup: the sections of PARTICLE_TRACKING_MODULE (classes and their
// processes, sources, drift profile, wind, bed roughness, outputs), the
// search tree and the particle pool.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <new>
#include <sstream>
#include <string>

#include "core/omp.hpp"
#include "io/setup.hpp"
#include "io/units.hpp"
#include "log/log.hpp"
#include "mesh/cartography.hpp"
#include "mesh/femdata.hpp"
#include "mesh/interpolation.hpp"
#include "particles/pt_concentration.hpp"
#include "particles/pt_inputs.hpp"
#include "particles/pt_module.hpp"
#include "particles/pt_random.hpp"

namespace vhd {

namespace {

// A setup error: the message, then where it was found.
[[noreturn]] void SetupError(std::string_view text, std::string_view key = {}, const std::string& value = {}) {
  // E.g. "Type not supported for decay (…/DECAY, type = 3)". The key and value are omitted when no
  // key is given.
  std::string where = " (" + SktSectionPath();
  if (!key.empty()) where += ", " + std::string(key) + " = " + value;
  FatalError(std::string(text) + where + ")");
}

// Opens the section only if it exists. Callers must close it only when this returns true.
bool OpenOptional(std::string_view name, int index = kNoIndex) {
  if (!SktSectionExists(name, index)) return false;
  SktOpenSection(name, index);
  return true;
}

// Converts a point from the source's projection to the mesh's coordinates.
void ToMesh(const PtModule& pt, const std::string& coordinate_type, double& x, double& y) {
  // No conversion is needed. A geographic mesh holds its coordinates in radians, so degrees from
  // the setup are scaled.
  const bool same = coordinate_type == pt.mesh->projection;
  if (same) {
    if (pt.geographic) {
      x *= kDegToRad;
      y *= kDegToRad;
    }
    return;
  }
  // Different projections: the point goes from the source's projection to longitude/latitude, then
  // into the mesh's projection.
  CTqMapProjection from, to;
  std::string reason;
  if (from.Establish(coordinate_type, &reason) != kCartOk)
    SetupError("Unable to establish projection: " + coordinate_type, "coordinate_type", coordinate_type);
  to.Establish(pt.mesh->projection);
  double lon = 0.0, lat = 0.0;
  if (from.Proj2Geo(x, y, lon, lat) != kCartOk || to.Geo2Proj(lon, lat, x, y) != kCartOk)
    SetupError("Source coordinates cannot be converted from " + coordinate_type + " to the mesh projection " +
                   pt.mesh->projection,
               "coordinate_type", coordinate_type);
  // Same scaling as above, applied to the converted point.
  if (pt.geographic) {
    x *= kDegToRad;
    y *= kDegToRad;
  }
}

// Every process section is optional. Type 0 leaves the PtClass default in place, and type 1 reads
// a constant. The sign checks run after the read, so they apply to the default as well.
void SetupProcesses(PtClass& c, bool three_d) {
  if (OpenOptional("DECAY")) {
    int type = 0;
    SktReadKeyword("type", type, 0);
    if (type < 0 || type > 1) SetupError("Type not supported for decay", "type", std::to_string(type));
    if (type == 1) SktReadKeyword("constant_value", c.decay_rate, 0.0);
    if (c.decay_rate < 0.0) SetupError("Decay rate must not be negative", "constant_value", NumberText(c.decay_rate));
    SktCloseSection();
  }
  if (OpenOptional("SETTLING")) {
    int type = 0, format = 0;
    SktReadKeyword("type", type, 0);
    if (type < 0 || type > 1) SetupError("Type not supported for settling", "type", std::to_string(type));
    // Only format 0 (a constant) is accepted for settling. No sign check is made, so a negative
    // velocity passes.
    if (type == 1) {
      SktReadKeyword("format", format, 0);
      if (format != 0) SetupError("Format not supported for settling", "format", std::to_string(format));
      SktReadKeyword("constant_value", c.settling_velocity, 0.0);
    }
    SktCloseSection();
  }
  if (OpenOptional("DISPERSION")) {
    if (OpenOptional("HORIZONTAL_DISPERSION")) {
      int type = 0;
      SktReadKeyword("type", type, 0);
      if (type < 0 || type > 1)
        SetupError("Type not supported for horizontal dispersion", "type", std::to_string(type));
      if (type == 1) SktReadKeyword("constant_value", c.horizontal_dispersion, 0.0);
      if (c.horizontal_dispersion < 0.0)
        SetupError("Dispersion coefficient must not be negative", "constant_value",
                   NumberText(c.horizontal_dispersion));
      SktCloseSection();
    }
    if (OpenOptional("VERTICAL_DISPERSION")) {
      int type = 0;
      SktReadKeyword("type", type, 0);
      // Checked before the general range check, so that in a 2D run type 2 gets this specific
      // message; in a 3D run type 2 falls through to "Type not supported".
      if (type == 2 && !three_d) SetupError("Vertical dispersion cannot use Eddy Viscosity formulation in VX7KX");
      if (type < 0 || type > 1)
        SetupError("Type not supported for vertical dispersion", "type", std::to_string(type));
      if (type == 1) SktReadKeyword("constant_value", c.vertical_dispersion, 0.0);
      if (c.vertical_dispersion < 0.0)
        SetupError("Dispersion coefficient must not be negative", "constant_value",
                   NumberText(c.vertical_dispersion));
      SktCloseSection();
    }
    SktCloseSection();
  }
  if (OpenOptional("EROSION")) {
    int type = 0;
    SktReadKeyword("type", type, 0);
    if (type < 0 || type > 1) SetupError("Type not supported for erosion", "type", std::to_string(type));
    // The critical shear stress, with default 0.1, is read only when erosion is on.
    c.erosion = type == 1;
    if (c.erosion) SktReadKeyword("critical_shear_stress", c.critical_shear, 0.1);
    SktCloseSection();
  }
}

// UVQ_type and UVQ_unit of a class's quantity (999 undefined, the unit
// also 0): a known item type and a unit of its dimension; a type without a
// unit takes the type's default unit.
void ReadItemTypeAndUnit(PtClass& c) {
  SktReadKeyword("UVQ_type", c.uvq_type, kUvqItemUndefined);
  SktReadKeyword("UVQ_unit", c.uvq_unit, 999);
  // The setup writes 999 for no unit; it becomes the internal undefined-unit constant.
  if (c.uvq_unit == 999) c.uvq_unit = kUvqUnitUndefined;
  if (c.uvq_type != kUvqItemUndefined && !uvqIsItemType(c.uvq_type))
    SetupError("Unknown item type of a particle class", "UVQ_type", std::to_string(c.uvq_type));
  if (c.uvq_unit != kUvqUnitUndefined && !uvqIsUnit(c.uvq_unit))
    SetupError("Unknown unit of a particle class", "UVQ_unit", std::to_string(c.uvq_unit));
  // A type given without a unit takes that type's user unit.
  if (c.uvq_type != kUvqItemUndefined && c.uvq_unit == kUvqUnitUndefined) c.uvq_unit = uvqGetItemUserUnit(c.uvq_type);
  // The unit must belong to the type's dimension; uvqCheckUnitType supplies the message text.
  if (c.uvq_unit != kUvqUnitUndefined && !uvqItemUnitEqv(c.uvq_type, c.uvq_unit))
    SetupError(uvqCheckUnitType(c.uvq_type, c.uvq_type, c.uvq_unit), "UVQ_unit", std::to_string(c.uvq_unit));
}

// Setup numbers classes from 1 (CLASS 1..n), and they are stored at index k-1. assign resets every
// class to PtClass defaults before reading.
void SetupClasses(PtModule& pt, bool three_d) {
  SktOpenSection("CLASSES");
  int n = 1;
  SktReadKeyword("number_of_classes", n, 1);
  if (n < 1) SetupError("Number of classes must be a positive number", "number_of_classes", std::to_string(n));
  pt.classes.assign(static_cast<std::size_t>(n), PtClass{});
  for (int k = 1; k <= n; ++k) {
    PtClass& c = pt.classes[static_cast<std::size_t>(k - 1)];
    SktOpenSection("CLASS", k);
    WriteLogLine(SubstituteValue("Class %", k));
    SktReadKeyword("include", c.include, true);
    SktReadKeyword("name", c.name, std::string());
    SktReadKeyword("description", c.description, std::string());
    SktReadKeyword("flood_dry_type", c.flood_dry_type, 1);
    if (c.flood_dry_type < 0 || c.flood_dry_type > 1)
      SetupError("Type not supported for flood and dry of particles", "flood_dry_type",
                 std::to_string(c.flood_dry_type));
    ReadItemTypeAndUnit(c);
    SktReadKeyword("minimum_particle_mass", c.minimum_particle_mass, 0.0);
    SktReadKeyword("maximum_particle_mass", c.maximum_particle_mass, 1.0e30);
    SktReadKeyword("maximum_particle_age", c.maximum_particle_age, 1.0e30);
    // An empty mass range is rejected. Equal limits are allowed.
    if (c.minimum_particle_mass > c.maximum_particle_mass)
      SetupError("minimum_particle_mass is larger than maximum_particle_mass", "minimum_particle_mass",
                 NumberText(c.minimum_particle_mass));
    SetupProcesses(c, three_d);
    SktCloseSection();
  }
  SktCloseSection();
}

// Where a point of a source lies, over all processes (collective); a point
// outside the mesh gives the warning or error of a misplaced source.
PointLocation PlacePoint(const PtModule& pt, const PtSource& s, double x, double y) {
  // A point inside the mesh (place > 0) is returned at once. Otherwise the source's
  // fail_on_misplaced decides between a fatal error and a warning, and the unplaced location is
  // returned to the caller.
  const PointLocation at = LocatePoint(*pt.mesh, pt.tree, pt.par.sub, x, y);
  if (at.place > 0) return at;
  if (s.fail_on_misplaced) SetupError("Source, particle placed out of domain", "coordinates", "");
  Warning("Source, particle placed out of domain (" + SktSectionPath() + ")");
  return at;
}

// The element of a located point where this process holds the particles
// released there (it owns the element), else 0.
int OwnedElement(const PointLocation& at) { return at.owned ? at.element : 0; }

// Format 0 builds a rotated regular grid and format 1 lists points. Both convert to mesh
// coordinates, then drop points outside the domain, leaving px, py and pelement aligned index by
// index.
void SetupGridded(PtModule& pt, PtSource& s, const std::string& coordinate_type) {
  SktOpenSection("GRIDDED_SOURCE");
  int format = 0, rows = 1, columns = 1, fillmode = 1;
  SktReadKeyword("format", format, 0);
  if (format == 0) {
    std::vector<double> origin;
    double rotation = 0.0, width = 0.0, height = 0.0;
    SktReadKeyword("origin", origin, 2);
    SktReadKeyword("rotation", rotation, 0.0);
    SktReadKeyword("width", width);
    SktReadKeyword("height", height);
    SktReadKeyword("rows", rows, 1);
    SktReadKeyword("columns", columns, 1);
    SktReadKeyword("fillmode", fillmode, 1);
    if (rows < 1 || columns < 1)
      SetupError("A gridded source must have at least one column/row", rows < 1 ? "rows" : "columns",
                 std::to_string(rows < 1 ? rows : columns));
    if (fillmode < 1 || fillmode > 2)
      SetupError("Unknown fillmode for gridded source", "fillmode", std::to_string(fillmode));
    // fillmode 1: the cell centres of the grid; 2: its corners.
    const int nr = fillmode == 1 ? rows : rows + 1, nc = fillmode == 1 ? columns : columns + 1;
    // The product is formed in long long, so large rows and columns cannot overflow int before the
    // limit is tested.
    if (static_cast<long long>(nr) * nc > 100000000LL)
      SetupError("A gridded source has at most 100000000 points", "rows", std::to_string(rows));
    const double off = fillmode == 1 ? 0.5 : 0.0;
    // The rotation is in degrees, counter-clockwise about the origin.
    const double c = std::cos(rotation * kDegToRad), sn = std::sin(rotation * kDegToRad);
    for (int i = 0; i < nr; ++i)
      for (int j = 0; j < nc; ++j) {
        // E.g. width 100, columns 2, fillmode 1: lx is 25 and 75. With fillmode 2 it is 0, 50 and
        // 100.
        const double lx = (j + off) * width / columns, ly = (i + off) * height / rows;
        // The grid is rotated and translated in the source's projection, then converted to the
        // mesh's.
        double x = origin[0] + lx * c - ly * sn, y = origin[1] + lx * sn + ly * c;
        ToMesh(pt, coordinate_type, x, y);
        s.px.push_back(x);
        s.py.push_back(y);
      }
  } else if (format == 1) {
    int npoints = 0;
    SktReadKeyword("npoints", npoints, 0);
    if (npoints > 0) {
      SktOpenSection("POINTS");
      for (int i = 1; i <= npoints; ++i) {
        std::vector<double> p;
        SktReadKeyword("point", p, 2, {}, SktArg{i});
        double x = p[0], y = p[1];
        ToMesh(pt, coordinate_type, x, y);
        s.px.push_back(x);
        s.py.push_back(y);
      }
      SktCloseSection();
    }
  } else {
    SetupError("Unknown format for gridded source!", "format", std::to_string(format));
  }
  // Points outside the domain take no part.
  std::vector<double> px, py;
  std::vector<PointLocation> at;
  // All points are located in one collective call. Points outside (place 0) are dropped without a
  // warning, unlike PlacePoint. pelement is 0 where another process owns the element.
  LocatePoints(*pt.mesh, pt.tree, pt.par.sub, s.px, s.py, at);
  for (std::size_t i = 0; i < s.px.size(); ++i) {
    if (at[i].place == 0) continue;
    px.push_back(s.px[i]);
    py.push_back(s.py[i]);
    s.pelement.push_back(OwnedElement(at[i]));
  }
  if (px.empty()) SetupError("No valid point definitions found for gridded source!");
  s.px = std::move(px);
  s.py = std::move(py);
  SktCloseSection();
}

// With distribute off, the listed points are release points, each placed through PlacePoint. With
// it on, the points are vertices of polygons, and releases are spread by area over their
// triangles.
void SetupGeometric(PtModule& pt, PtSource& s, const std::string& coordinate_type) {
  SktOpenSection("GEOMETRIC_SOURCE");
  bool distribute = true;
  int npoints = 0, nelements = 0;
  SktReadKeyword("distribute", distribute, true);
  SktReadKeyword("npoints", npoints, 0);
  SktReadKeyword("nelements", nelements, 0);
  if (npoints < 1) SetupError("A geometric source must have at least one point!", "npoints", std::to_string(npoints));
  if (distribute && nelements < 1)
    SetupError("A geometric source must have at least one element!", "nelements", std::to_string(nelements));
  std::vector<double> gx, gy;
  SktOpenSection("POINTS");
  for (int i = 1; i <= npoints; ++i) {
    std::vector<double> p;
    SktReadKeyword("point", p, 2, {}, SktArg{i});
    double x = p[0], y = p[1];
    ToMesh(pt, coordinate_type, x, y);
    gx.push_back(x);
    gy.push_back(y);
  }
  SktCloseSection();
  if (!distribute) {
    for (std::size_t i = 0; i < gx.size(); ++i) {
      const PointLocation at = PlacePoint(pt, s, gx[i], gy[i]);
      if (at.place == 0) continue;
      s.px.push_back(gx[i]);
      s.py.push_back(gy[i]);
      s.pelement.push_back(OwnedElement(at));
    }
    if (s.px.empty()) SetupError("No valid point definitions found for geometric source!");
    SktCloseSection();
    return;
  }
  // Elements: polygons of point numbers, split into fans of triangles.
  SktOpenSection("ELEMENTS");
  double total = 0.0;
  for (int k = 1; k <= nelements; ++k) {
    // The number of point numbers on line k; it gives the polygon's vertex count.
    const int np = SktNumberOfParams("element", k);
    if (np < 1) SetupError("An element must have one point!", "element", SubstituteValue("E_%", k));
    std::vector<int> ids;
    SktReadKeyword("element", ids, np, {}, SktArg{k});
    for (int id : ids)
      if (id < 1 || id > npoints)
        SetupError("Point number of a geometric source element out of range", "element", std::to_string(id));
    double area = 0.0;
    // A fan from the first vertex: np vertices give np-2 triangles, e.g. 1,2,3,4 gives (1,2,3) and
    // (1,3,4). Elements of one or two points give none, so their area stays 0 and they are
    // rejected below.
    for (int j = 1; j + 1 < np; ++j) {
      const int a = ids[0] - 1, b = ids[static_cast<std::size_t>(j)] - 1, c = ids[static_cast<std::size_t>(j + 1)] - 1;
      // Half the absolute cross product of two edges, so the vertex order does not matter.
      const double ta = 0.5 * std::abs((gx[b] - gx[a]) * (gy[c] - gy[a]) - (gx[c] - gx[a]) * (gy[b] - gy[a]));
      s.tri.insert(s.tri.end(), {gx[a], gy[a], gx[b], gy[b], gx[c], gy[c]});
      total += ta;
      area += ta;
      // The running total over all elements, not only this one.
      s.tri_cumulative.push_back(total);
    }
    if (area <= 0.0) SetupError(SubstituteValue("Can not distribute particles to zero area element: E_%", k));
  }
  // Normalised so the last entry is 1. A triangle's share of the whole area is the difference to
  // the previous entry, e.g. areas 1 and 3 give 0.25 and 1.
  for (double& c : s.tri_cumulative) c /= total;
  SktCloseSection();
  SktCloseSection();
}

// One particle a line: step, class, x, y, z, amount. A record of step n is
// released in step n (at its start); step 0 is the start time, released
// with step 1. Records of steps outside the run are counted and warned about.
void ReadPlainTextSource(PtModule& pt, PtSource& s, const std::string& file, const std::string& coordinate_type) {
  // Step and class are read as doubles and truncated after checking, e.g. class 1.7 is class 1.
  // Any line with fewer than six numbers is fatal.
  std::ifstream in(file);
  if (!in) SetupError("An error occured when loading plaintext particle data", "file_name", file);
  std::string line;
  int line_no = 0, records = 0, outside = 0;
  while (std::getline(in, line)) {
    ++line_no;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::istringstream is(line);
    PtSource::FileParticle p;
    double step = 0.0, cls = 0.0;
    if (!(is >> step >> cls >> p.x >> p.y >> p.z >> p.mass))
      SetupError("unknown error while reading data from plaintext source", "file_name",
                 file + ", line " + std::to_string(line_no));
    ++records;
    // The class is checked before the step, so a bad class is fatal even on a line whose step lies
    // outside the run.
    if (!(cls >= 1.0 && cls <= static_cast<double>(pt.classes.size())))
      SetupError("Wrong number of classes defined in plaintext source", "file_name",
                 file + ", line " + std::to_string(line_no));
    p.cls = static_cast<int>(cls);
    if (!(step >= pt.time.first_step && step <= pt.time.last_step)) {
      ++outside;
      continue;
    }
    // A record of the run's first step is released at the step after it. E.g. with first_step 0,
    // step 0 gives 1 and step 5 gives 5; step 2.5 gives 2.
    p.step = std::max(static_cast<int>(step), pt.time.first_step + 1);
    ToMesh(pt, coordinate_type, p.x, p.y);
    p.mass = ClipToClassPT(pt, p.cls, p.mass);
    s.file_particles.push_back(p);
  }
  // The error fires if the file was empty or held only blank lines.
  if (records == 0) SetupError("No particles defined in plaintext source", "file_name", file);
  if (outside > 0)
    Warning("SetupPT: " + std::to_string(outside) + " of the " + std::to_string(records) +
            " particles of the plain-text source file " + file + " have a step outside the run (" +
            std::to_string(pt.time.first_step) + " to " + std::to_string(pt.time.last_step) +
            ") and are not released (" + SktSectionPath() + ", file_name)");
}

// A file source of format 4: FILESOURCE with type "TRACK" (a track file of
// this engine, the only kind), filename, and number_of_particles (default:
// every particle of the file; the first ones in order of release).
void SetupReplay(PtModule& pt, PtSource& s) {
  SktOpenSection("FILESOURCE");
  std::string kind, file;
  SktReadKeyword("type", kind, std::string("TRACK"));
  if (kind != "TRACK") SetupError("Unknown type for file source", "type", kind);
  SktReadFileName("filename", file);
  if (file.empty()) SetupError("filename missing for a file source", "filename", "");
  int wanted = 0;
  SktReadKeyword("number_of_particles", wanted, 0);
  if (wanted < 0) SetupError("number_of_particles must not be negative", "number_of_particles", std::to_string(wanted));
  // Particles come back in release order, along with the projection named by the file.
  const std::string projection = ReadTrackFilePT(pt, file, s.file_particles);
  // 0 means every particle. Asking for more than the file releases within the run is fatal.
  if (static_cast<std::size_t>(wanted) > s.file_particles.size())
    SetupError("More particles requested from source than acutally available!", "number_of_particles",
               std::to_string(wanted) + ", the file holds " + std::to_string(s.file_particles.size()) +
                   " to release in the run");
  // Keeps the first particles in release order, because the file's TimeSteps increase.
  if (wanted > 0) s.file_particles.resize(static_cast<std::size_t>(wanted));
  for (PtSource::FileParticle& p : s.file_particles) {
    // Positions are converted from the file's own projection, not from coordinate_type.
    ToMesh(pt, projection, p.x, p.y);
    p.mass = ClipToClassPT(pt, p.cls, p.mass);
  }
  WriteLogLine(SubstituteValue("Particles replayed from the track file: %", static_cast<int>(s.file_particles.size())));
  SktCloseSection();
}

void SetupSource(PtModule& pt, PtSource& s) {
  SktReadKeyword("include", s.include, true);
  SktReadKeyword("type", s.type, 1);
  SktReadKeyword("format", s.format, 0);
  // Allowed formats: point sources take 0 (fixed) or 1 (moving), area sources take 2 (gridded) or
  // 3 (geometric), and file sources take 4 (track) or 5 (plain text).
  if (s.type == kSourcePoint && s.format != 0 && s.format != 1)
    SetupError("Illegal format for point sources!", "format", std::to_string(s.format));
  if (s.type == kSourceArea && s.format != 2 && s.format != 3)
    SetupError("Illegal format for area sources!", "format", std::to_string(s.format));
  if (s.type == kSourceFile && s.format != 4 && s.format != 5)
    SetupError("Illegal format for file sources!", "format", std::to_string(s.format));
  if (s.type < 1 || s.type > 3) SetupError("Unknown source type!", "type", std::to_string(s.type));

  std::string coordinate_type;
  SktReadKeyword("coordinate_type", coordinate_type, std::string("UTM-32"));
  SktReadKeyword("vertical_type", s.vertical_type, 1);
  if (s.vertical_type < 0 || s.vertical_type > 3)
    SetupError("Type not supported for the vertical placement of a source", "vertical_type",
               std::to_string(s.vertical_type));
  // Read here for PlacePoint, which makes a misplaced point fatal when this is set.
  SktReadKeyword("fail_on_misplaced", s.fail_on_misplaced, false);
  // Release window: steps first_time_step .. last_time_step; an initial
  // source releases on its first step only.
  SktReadKeyword("first_time_step", s.first_step, 1);
  SktReadKeyword("last_time_step", s.last_step, pt.time.last_step);
  bool initial = false;
  SktReadKeyword("initial_source", initial, false);
  // An initial source releases on first_time_step only.
  if (initial) s.last_step = s.first_step;
  if (s.first_step > s.last_step)
    SetupError("first_time_step is after last_time_step", "first_time_step", std::to_string(s.first_step));

  if (s.type == kSourcePoint) {
    // Fixed: coordinates = [x, y, z]; moving: coordinates = [[t, x, y, z], ...].
    if (s.format == 0) {
      std::vector<double> c;
      int flag = 0;
      SktReadKeyword("coordinates", c, 3, {}, SktArg{.flag = &flag});
      if (flag != 0) SetupError("A point source needs coordinates = [x, y, z]", "coordinates", "");
      // A fixed source is stored as a one-entry track at time 0, so fixed and moving sources share
      // times, xs, ys and zs.
      s.times = {0.0};
      s.xs = {c[0]};
      s.ys = {c[1]};
      s.zs = {c[2]};
    } else {
      // Reads coordinate entries 1, 2, … while each has exactly four numbers, and stops at the
      // first that does not. Times must strictly increase.
      for (int i = 1; SktNumberOfParams("coordinates", i) == 4; ++i) {
        std::vector<double> c;
        SktReadKeyword("coordinates", c, 4, {}, SktArg{i});
        if (!s.times.empty() && c[0] <= s.times.back())
          SetupError("The times of a moving source must increase", "coordinates", NumberText(c[0]));
        s.times.push_back(c[0]);
        s.xs.push_back(c[1]);
        s.ys.push_back(c[2]);
        s.zs.push_back(c[3]);
      }
      if (s.times.empty())
        SetupError("A moving source needs coordinates = [[t, x, y, z], ...]", "coordinates", "");
    }
    // Every point is converted, but only a fixed source is located now. If it lies outside the
    // domain without being fatal, the whole source is switched off.
    for (std::size_t i = 0; i < s.xs.size(); ++i) {
      ToMesh(pt, coordinate_type, s.xs[i], s.ys[i]);
      if (s.format == 0) {
        const PointLocation at = PlacePoint(pt, s, s.xs[i], s.ys[i]);
        if (at.place == 0) s.include = false;
        s.pelement = {OwnedElement(at)};
      }
    }
  } else if (s.type == kSourceArea) {
    if (s.format == 2) SetupGridded(pt, s, coordinate_type);
    else SetupGeometric(pt, s, coordinate_type);
  } else if (s.format == 5) {
    std::string file;
    SktReadFileName("file_name", file);
    if (file.empty()) SetupError("file_name missing for a file source", "file_name", "");
    ReadPlainTextSource(pt, s, file, coordinate_type);
  } else {
    // A replayed track file names its own projection, so a coordinate_type written here would have
    // no effect.
    if (SktHasKeyword("coordinate_type"))
      Warning("coordinate_type is not used by a replayed track file, which names its projection (" +
              SktSectionPath() + ")");
    SetupReplay(pt, s);
  }
  // Released step by step in file order.
  std::stable_sort(s.file_particles.begin(), s.file_particles.end(),
                   [](const PtSource::FileParticle& a, const PtSource::FileParticle& b) { return a.step < b.step; });
  if (s.type == kSourceFile) {
    std::vector<double> x, y;
    for (const PtSource::FileParticle& p : s.file_particles) {
      x.push_back(p.x);
      y.push_back(p.y);
    }
    std::vector<PointLocation> at;
    // Each file particle is located once, collectively. A particle outside the domain keeps place
    // 0, and element is 0 where another process owns it.
    LocatePoints(*pt.mesh, pt.tree, pt.par.sub, x, y, at);
    for (std::size_t i = 0; i < at.size(); ++i) {
      s.file_particles[i].place = at[i].place;
      s.file_particles[i].element = OwnedElement(at[i]);
    }
  }

  // One release setting per run class. File sources carry a class on each particle, so they read
  // no CLASS sections.
  s.classes.assign(pt.classes.size(), PtSourceClass{});
  if (s.type == kSourceFile) return;
  for (std::size_t k = 1; k <= pt.classes.size(); ++k) {
    // A class without a CLASS section keeps PtSourceClass defaults.
    if (!OpenOptional("CLASS", static_cast<int>(k))) continue;
    PtSourceClass& sc = s.classes[k - 1];
    int format = 0;
    SktReadKeyword("format_particle", format, 0);
    if (format != 0) SetupError("Unknown format for particles per time step", "format_particle", std::to_string(format));
    SktReadKeyword("number_of_particles_per_timestep", sc.number_of_particles_per_timestep, 0);
    if (sc.number_of_particles_per_timestep < 0)
      SetupError("Unknown format for particles per time step", "number_of_particles_per_timestep",
                 std::to_string(sc.number_of_particles_per_timestep));
    SktReadKeyword("type_value", sc.type_value, 1.0);
    SetupSourceValuePT(pt, sc, static_cast<int>(k));
    SktCloseSection();
  }
}

void SetupSources(PtModule& pt) {
  // SOURCES is preferred when both names exist.
  const char* name = SktSectionExists("SOURCES") ? "SOURCES" : "PARTICLE_SOURCES";
  if (!OpenOptional(name)) return;
  int n = 0;
  SktReadKeyword("number_of_Sources", n, 0);
  if (n < 0) SetupError("number_of_Sources must not be negative", "number_of_Sources", std::to_string(n));
  pt.sources.assign(static_cast<std::size_t>(n), PtSource{});
  for (int k = 1; k <= n; ++k) {
    SktOpenSection("SOURCE", k);
    SetupSource(pt, pt.sources[static_cast<std::size_t>(k - 1)]);
    SktCloseSection();
  }
  SktCloseSection();
}

// Returns whether DRIFT_PROFILE gives its type.
bool SetupDrift(PtModule& pt) {
  PtDriftProfile& d = pt.drift;
  bool type_given = false;
  if (OpenOptional("DRIFT_PROFILE")) {
    // Recorded before reading, because the default 0 cannot be told apart from an explicit type =
    // 0 afterwards; CheckWindDrift needs the difference.
    type_given = SktHasKeyword("type");
    SktReadKeyword("type", d.type, 0);
    if (d.type < 0 || d.type > 6) SetupError("Driftprofile type not supported", "type", std::to_string(d.type));
    if (OpenOptional("WIND_INDUCED_PROFILE")) {
      SktReadKeyword("wind_drift_factor", d.wind_drift_factor, 0.0);
      SktReadKeyword("depth_of_wind_influence", d.depth_of_wind_influence, 100.0);
      SktReadKeyword("offshore_limit", d.offshore_limit, 100.0);
      // Read for completeness but marked inert, since nothing uses it.
      SktMarkInert("offshore_limit", "no process of the particles uses an offshore limit");
      if (d.depth_of_wind_influence <= 0.0)
        SetupError("depth_of_wind_influence must be positive", "depth_of_wind_influence",
                   NumberText(d.depth_of_wind_influence));
      SktCloseSection();
    }
    if (OpenOptional("SURFACE_WIND_ACCELERATION")) {
      SktReadKeyword("wind_weight", d.wind_weight, 0.0);
      SktReadKeyword("wind_drift_angle_parameter", d.wind_drift_angle_parameter, 28.0);
      SktReadKeyword("kinematic_viscosity", d.kinematic_viscosity, 1.0e-6);
      SktReadKeyword("dynamic_viscosity", d.dynamic_viscosity, 0.001);
      SktMarkInert("dynamic_viscosity",
                   "the deflection angle and the roughness Reynolds number take kinematic_viscosity");
      if (d.kinematic_viscosity <= 0.0)
        SetupError("kinematic_viscosity must be positive", "kinematic_viscosity", NumberText(d.kinematic_viscosity));
      SktCloseSection();
    }
    SktCloseSection();
  }
  return type_given;
}

// The wind drift acts through a drift profile: a wind with a drift factor
// (or a wind weight) and no profile type takes the uniform current profile
// (type 2); a profile type of 0 or 6 written beside them, a wind without
// either, or either without a wind move nothing, and a warning says so.
void CheckWindDrift(PtModule& pt, bool type_given) {
  PtDriftProfile& d = pt.drift;
  const std::string where = SktSectionPath();
  const bool factor = d.wind_drift_factor != 0.0 || d.wind_weight != 0.0;
  const bool profile = d.type >= 1 && d.type <= 5;
  // E.g. a wind with wind_drift_factor 0.03 and no DRIFT_PROFILE type becomes type 2 here.
  if (pt.wind && factor && !profile && !type_given) {
    d.type = 2;
    WriteLogLine("  Drift profile: type 2 (uniform current), for the wind drift of wind_drift_factor and wind_weight");
  } else if (pt.wind && factor && !profile) {
    Warning("SetupPT: the wind moves no particle: " + where + "/DRIFT_PROFILE type = " + std::to_string(d.type) +
            " has no drift profile, so wind_drift_factor and wind_weight are not used (type 1 to 5 applies them)");
  } else if (pt.wind && !factor) {
    Warning("SetupPT: the wind moves no particle: wind_drift_factor and wind_weight of " + where +
            "/DRIFT_PROFILE are 0 (" + where + "/WIND_FORCING type = 1)");
  } else if (!pt.wind && factor) {
    Warning("SetupPT: wind_drift_factor and wind_weight of " + where +
            "/DRIFT_PROFILE move no particle without a wind (" + where + "/WIND_FORCING type = 1)");
  }
}

void SetupBedRoughness(PtModule& pt) {
  PtDriftProfile& d = pt.drift;
  if (OpenOptional("BED_ROUGHNESS")) {
    // Records that the section exists. Otherwise d.bed_roughness keeps its default.
    pt.bed_roughness_given = true;
    int format = 0;
    SktReadKeyword("format", format, 0);
    if (format != 0) SetupError("Format not supported for bed roughness", "format", std::to_string(format));
    SktReadKeyword("constant_value", d.bed_roughness, 0.05);
    if (d.bed_roughness <= 0.0) SetupError("The bed roughness must be positive", "constant_value", NumberText(d.bed_roughness));
    SktCloseSection();
  }
}

void SetupWind(PtModule& pt) {
  if (!OpenOptional("WIND_FORCING")) return;
  int type = 0;
  SktReadKeyword("type", type, 0);
  if (type < 0 || type > 1) SetupError("Type not supported for PT Wind forcing", "type", std::to_string(type));
  // Type 1 reads a two-component data spec (default 0, 0) and opens it. Type 0 skips the rest of
  // the section.
  pt.wind = type == 1;
  if (pt.wind) {
    // A constant, a point series or a map (format 3).
    static constexpr int kFormats[] = {kDataConstant, kDataFile, kDataFileOnce, kDataFileMap};
    ReadDataSpec(pt.wind_spec, 2, kFormats, "Format not supported for PT wind forcing", {0.0, 0.0});
    OpenWindPT(pt);
  } else {
    SktSkipSection();
  }
  SktCloseSection();
}

// Excluded outputs are skipped. Outputs with PARAMETERS_2D are kept only by number for the output
// layer. The rest become particle track outputs.
void SetupOutputs(PtModule& pt) {
  if (!OpenOptional("OUTPUTS")) return;
  int n = 0;
  SktReadKeyword("number_of_outputs", n, 0);
  for (int k = 1; k <= n; ++k) {
    SktOpenSection("OUTPUT", k);
    PtOutput o;
    SktReadKeyword("include", o.include, true);
    if (!o.include) {
      SktSkipSection();
      SktCloseSection();
      continue;
    }
    if (SktSectionExists("PARAMETERS_2D")) {  // an output on the mesh, read by the output layer
      pt.mesh_outputs.push_back(k);
      SktCloseSection();
      continue;
    }
    SktReadFileName("file_name", o.file_name);
    if (o.file_name.empty()) SetupError("file_name missing for a particle track output", "file_name", "");
    // NetCDF when the name ends in ".nc" and is longer than that: "a.nc" qualifies, ".nc" does
    // not.
    o.netcdf = o.file_name.size() > 3 && o.file_name.compare(o.file_name.size() - 3, 3, ".nc") == 0;
    SktReadKeyword("first_time_step", o.first_step, 0);
    SktReadKeyword("last_time_step", o.last_step, pt.time.last_step);
    SktReadKeyword("time_step_frequency", o.frequency, 1);
    if (o.frequency < 1) SetupError("time_step_frequency must be at least 1", "time_step_frequency", std::to_string(o.frequency));
    if (o.first_step > o.last_step)
      SetupError("first_time_step is after last_time_step", "first_time_step", std::to_string(o.first_step));
    SktOpenSection("PARTICLE_TRACK");
    SktReadKeyword("first_particle", o.first_particle, 1);
    // The default upper bound is 1 << 30 (1073741824), which in practice takes every particle.
    SktReadKeyword("last_particle", o.last_particle, 1 << 30);
    SktReadKeyword("particle_frequency", o.particle_frequency, 1);
    if (o.particle_frequency < 1)
      SetupError("Invalid particle frequency specified!", "particle_frequency", std::to_string(o.particle_frequency));
    SktReadKeyword("COMPRESSED", o.compressed, false);
    SktReadKeyword("INCLUDE_XSL", o.include_xsl, false);
    SktReadKeyword("HORIZONTAL_DIRECTION", o.horizontal_direction, false);
    SktReadKeyword("HORIZONTAL_SPEED", o.horizontal_speed, false);
    SktReadKeyword("VERTICAL_SPEED", o.vertical_speed, false);
    SktReadKeyword("AGE", o.age, false);
    SktReadKeyword("STATE_VARIABLE_1", o.mass, true);
    SktCloseSection();
    SktCloseSection();
    pt.outputs.push_back(std::move(o));
  }
  SktCloseSection();
}

// Particles the sources release over the whole run.
long long CountReleases(const PtModule& pt) {
  // File sources count each stored particle. Other sources count particles per step times the
  // steps of their window, clipped to the run, starting at first_step+1. E.g. run 0..100, window
  // 1..1000, 10 per step: 100 steps, 1000 particles.
  long long total = 0;
  const long long steps = pt.time.last_step - pt.time.first_step;
  for (const PtSource& s : pt.sources) {
    if (!s.include) continue;
    if (s.type == kSourceFile) {
      total += static_cast<long long>(s.file_particles.size());
      continue;
    }
    long long per_step = 0;
    for (const PtSourceClass& c : s.classes) per_step += c.number_of_particles_per_timestep;
    const long long first = std::max<long long>(s.first_step, pt.time.first_step + 1);
    const long long last = std::min<long long>(s.last_step, pt.time.last_step);
    total += per_step * std::max<long long>(0, std::min(steps, last - first + 1));
  }
  return total;
}

}  // namespace

// The order is required: the mesh is chosen first, the search tree and parallel setup come before
// the sources, which locate points, and the classes before the sources, which check class numbers.
// Drift and wind come before CheckWindDrift.
void SetupPT(PtModule& pt, int selected_mode, const RunControl& /*run*/, const TimeAxis& time,
             const std::vector<const Mesh*>& meshes, Subdomain* sub) {
  pt.time = time;
  pt.dt = time.dt;
  SktOpenSection("PARTICLE_TRACKING_MODULE");
  SktReadKeyword("mode", pt.mode, 0);
  // The mode must equal the mode the run selected, and lie in 0..2.
  if (pt.mode != selected_mode || pt.mode < 0 || pt.mode > 2) FatalError("mode is illegal");
  const bool space = OpenOptional("SPACE");
  if (space) SktReadKeyword("number_of_2D_mesh_velocity", pt.mesh_number, 1);
  if (pt.mesh_number < 1 || pt.mesh_number > static_cast<int>(meshes.size()))
    SetupError("SetupPT: the run has no such mesh", "number_of_2D_mesh_velocity", std::to_string(pt.mesh_number));
  const Mesh& mesh = *meshes[static_cast<std::size_t>(pt.mesh_number - 1)];
  pt.mesh = &mesh;
  if (space) {
    ReadSpaceMeshesPT(pt);
    SktCloseSection();
  }
  pt.geographic = IsGeographic(mesh.projection);
  int discretization = 1;
  SktReadKeyword("discretization", discretization, 1);
  if (discretization != 1) FatalError("Only finite volume discretization supported for PT");
  int seed = 1;
  SktReadKeyword("seed", seed, 1);
  // The int is reinterpreted as unsigned 32 bits, so negative seeds stay valid, e.g. -1 becomes
  // 4294967295.
  pt.seed = static_cast<std::uint64_t>(static_cast<std::uint32_t>(seed));
  if (OpenOptional("SOLUTION_TECHNIQUE")) {
    // The current is depth-averaged (its vertical shape is the drift
    // profile's), and z moves by settling and vertical dispersion only.
    SktReadKeyword("type_of_vertical_interpolation", pt.type_of_vertical_interpolation, 1);
    SktMarkInert("type_of_vertical_interpolation", "the particles move in a depth-averaged current");
    SktReadKeyword("type_of_vertical_transport", pt.type_of_vertical_transport, 1);
    SktMarkInert("type_of_vertical_transport", "the particles move in a depth-averaged current");
    SktCloseSection();
  }
  BuildSearchTree2D(mesh, pt.tree);
  SetupParallelPT(pt, sub);
  SetupClasses(pt, mesh.ndim == 3);
  SetupSources(pt);
  const bool drift_type_given = SetupDrift(pt);
  SetupBedRoughness(pt);
  SetupWind(pt);
  CheckWindDrift(pt, drift_type_given);
  SetupOutputs(pt);
  SetupTotalConcentrationPT(pt);
  SetupInputsPT(pt);
  SktCloseSection();

  // Ids are ints: the sources may release at most 2000000000 particles.
  const long long releases = CountReleases(pt);
  if (releases > 2000000000LL)
    FatalError("SetupPT: the sources would release " + std::to_string(releases) +
               " particles; at most 2000000000 can be tracked");
  // Fits in int after the check above; it bounds the ids the sources may hand out.
  pt.max_id = static_cast<int>(releases);
  pt.released = 0;
  pt.nparticles = 0;
  pt.capacity = 0;
  // The pool starts with the first step's releases and grows as they come.
  ReservePoolPT(pt, static_cast<int>(std::min<long long>(releases, 1024)));
  const int nnodes = mesh.nodes.nnodes;
  pt.node_flow.assign(nnodes);
  pt.bed0.assign(nnodes);
  // Node arrays are 1-based. bed0 keeps the initial bed level, and node_flow starts from the same
  // values.
  for (int i = 1; i <= nnodes; ++i) pt.node_flow[i].bed = pt.bed0[i] = mesh.nodes.z[i];
  SetupMeshTablesPT(pt);
  // Sized one more than the number of classes, so class numbers 1..n are valid indexes.
  const std::size_t nc = pt.classes.size() + 1;
  pt.stats.amount_sources.assign(nc, 0.0);
  pt.stats.amount_moved.assign(nc, 0.0);
  // Lost and aged amounts use ExactSum accumulators; the other two use plain doubles.
  pt.stats.amount_lost.assign(nc, ExactSum());
  pt.stats.amount_aged.assign(nc, ExactSum());
  WriteValueLine("Particles the sources release in the run: %", static_cast<long long>(pt.max_id));

  // Four timers are registered with the names shown.
  InitTiming(pt.timing, "PT", 4);
  AddTiming(pt.timing, kPtTimerStep, "Particle Track Simulation");
  AddTiming(pt.timing, kPtTimerForcings, "Update forcings");
  AddTiming(pt.timing, kPtTimerTracks, "Calculate particle tracks");
  AddTiming(pt.timing, kPtTimerTotal, "Total");
}

}  // namespace vhd
