// Data-file layer: creating, opening and closing files, static and dynamic
// records, meshes. Everything below talks to netCDF-C directly; netCDF
// failures are carried as NcFailure inside this file and become the numbered
// codes at each entry point.

#include <netcdf.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <type_traits>
#include <utility>

#include "io/units.hpp"
#include "io/zrn.hpp"
#include "io/zrn_internal.hpp"
#include "log/log.hpp"

namespace vhd {

using zrn_detail::Fail;
using zrn_detail::Finish;

namespace {

// The text is written as the global "source" attribute of each created file and copied to
// f.creator. VHD_VERSION must expand to a string literal, or the adjacent-literal concatenation
// does not compile.
constexpr const char* kSource = "VantorHD " VHD_VERSION;
// Name of the mesh topology variable. DefineMesh creates it, and every mesh item's "mesh"
// attribute points to it. The fixed "mesh2d_..." dimension and variable names use the same stem,
// which OpenFile relies on when it adds suffixes to the topology name.
constexpr const char* kMesh = "mesh2d";
// Attributes of a coordinate variable x, y or z holding the axis exactly: the
// coordinate values cannot give the spacing of a single-cell axis.
constexpr const char* kAxisOrigin = "zrn_axis_origin";
constexpr const char* kAxisSpacing = "zrn_axis_spacing";

// Thrown by Check and by the checks in this file, and caught at each entry point or helper that
// calls Fail. Its text is context for the error message, such as "variable x" or "time values do
// not increase at step 3".
struct NcFailure {
  std::string what;
};

// Any status other than NC_NOERR throws. The message is the caller's context, a colon, and the
// library's own text from nc_strerror.
void Check(int nc_status, const std::string& what) {
  if (nc_status != NC_NOERR) throw NcFailure{what + ": " + nc_strerror(nc_status)};
}

// The writer holds no HDF5 file lock, so that a result file can be opened by
// another program while the run goes on (the reader sees every flushed step).
void AllowConcurrentReaders() { setenv("HDF5_USE_FILE_LOCKING", "FALSE", 0); }

// ---- attributes ------------------------------------------------------------------------

void PutText(int ncid, int var, const char* name, const std::string& value) {
  // Writes value.size() characters with no terminating NUL. GetText strips trailing NULs, so it
  // also reads files of other tools that include them.
  Check(nc_put_att_text(ncid, var, name, value.size(), value.c_str()),
        std::string("attribute ") + name);
}
void PutInt(int ncid, int var, const char* name, int value) {
  Check(nc_put_att_int(ncid, var, name, NC_INT, 1, &value), std::string("attribute ") + name);
}
void PutDouble(int ncid, int var, const char* name, double value) {
  Check(nc_put_att_double(ncid, var, name, NC_DOUBLE, 1, &value),
        std::string("attribute ") + name);
}

// CF standard name written with the items of these types (the sea-water
// quantities of the temperature-salinity module); null: none.
const char* StandardNameOfItemType(int item_type) {
  switch (item_type) {
    case kUvqITemperature: return "sea_water_temperature";
    case kUvqISalinity: return "sea_water_salinity";
    case kUvqIDensity: return "sea_water_density";
    default: return nullptr;
  }
}

// Only the attribute's presence matters: it is true for an attribute of any type, and the id found
// is discarded.
bool HasAtt(int ncid, int var, const char* name) {
  int id = -1;
  return nc_inq_attid(ncid, var, name, &id) == NC_NOERR;
}

// Takes a character attribute, or a string attribute of exactly one element. Any other type, or a
// failed read, returns false and leaves value as it was. Callers rely on that to keep a preset
// default, as OpenFile does for f.title.
bool GetText(int ncid, int var, const char* name, std::string& value) {
  nc_type type;
  size_t len;
  if (nc_inq_att(ncid, var, name, &type, &len) != NC_NOERR) return false;
  if (type == NC_CHAR) {
    std::string s(len, '\0');
    // A zero-length attribute skips the read and gives an empty string.
    if (len > 0 && nc_get_att_text(ncid, var, name, s.data()) != NC_NOERR) return false;
    while (!s.empty() && s.back() == '\0') s.pop_back();
    value = s;
    return true;
  }
  if (type == NC_STRING && len == 1) {
    char* p = nullptr;
    if (nc_get_att_string(ncid, var, name, &p) != NC_NOERR) return false;
    value = p != nullptr ? p : "";
    // The library allocates the string it hands back, so it must be released with nc_free_string
    // after it is copied into value.
    nc_free_string(1, &p);
    return true;
  }
  return false;
}

// Any numeric attribute type is converted to double by the library. Text and empty attributes give
// false. If the final read fails, values has already been resized but the result is still false.
bool GetDoubles(int ncid, int var, const char* name, std::vector<double>& values) {
  nc_type type;
  size_t len;
  if (nc_inq_att(ncid, var, name, &type, &len) != NC_NOERR) return false;
  if (type == NC_CHAR || type == NC_STRING || len == 0) return false;
  values.resize(len);
  return nc_get_att_double(ncid, var, name, values.data()) == NC_NOERR;
}

// Only the first element is used, so an attribute holding several numbers still yields a value
// here.
bool GetDouble(int ncid, int var, const char* name, double& value) {
  std::vector<double> v;
  if (!GetDoubles(ncid, var, name, v)) return false;
  value = v[0];
  return true;
}

// Accepts any numeric type and rounds to nearest, with halves going away from zero: 2.5 becomes 3
// and -2.5 becomes -3. NaN and infinities give false and leave value unchanged.
bool GetInt(int ncid, int var, const char* name, int& value) {
  double v;
  if (!GetDouble(ncid, var, name, v) || !std::isfinite(v)) return false;
  value = static_cast<int>(std::lround(v));
  return true;
}

std::string Lower(std::string s) {
  // tolower needs a value representable as unsigned char. Passing a negative char from a non-ASCII
  // byte directly would be undefined, hence the cast.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Splits on any run of whitespace. For example, "  mesh2d_node_x\tmesh2d_node_y " gives two words,
// and an all-blank string gives none. Used for attributes that list variable names.
std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    std::size_t j = i;
    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// ---- names -------------------------------------------------------------------------------

// Variable name from an item name: lower case, '_' for other characters,
// unique in the file.
std::string VariableName(int ncid, const std::string& item_name) {
  // Each byte maps on its own. For example, "Water level (m)" gives "water_level__m_". Bytes of
  // 128 and above, such as those in UTF-8 letters, become '_' because of the u < 128 test.
  std::string base;
  for (char c : item_name) {
    const auto u = static_cast<unsigned char>(c);
    base += std::isalnum(u) && u < 128 ? static_cast<char>(std::tolower(u)) : '_';
  }
  // A name must begin with a letter: "2D speed" becomes "2d_speed" and then "item_2d_speed". An
  // empty item name becomes "item_".
  if (base.empty() || !std::isalpha(static_cast<unsigned char>(base[0]))) base = "item_" + base;
  std::string name = base;
  int id = -1;
  // Tries base, then base_2, base_3, and so on. Both variable and dimension names count as taken,
  // so an item named "X" in a grid file with dimension "x" becomes "x_2".
  for (int k = 2; nc_inq_varid(ncid, name.c_str(), &id) == NC_NOERR ||
                  nc_inq_dimid(ncid, name.c_str(), &id) == NC_NOERR;
       ++k)
    name = base + "_" + std::to_string(k);
  return name;
}

// Whether a mesh reader would take a variable with this long_name for one
// part of a vector (x or y component, magnitude or direction) and look for
// the other part in the file: QGIS's mesh reader does, matching these words
// in the long_name, and refuses the whole file when the partner is missing.
bool LooksLikeVectorPart(const std::string& long_name) {
  // Matched in lower case against the lowered long_name. For example, "Velocity, X-Component"
  // matches ", x-component", and "Wind direction" matches "direction".
  static const char* const kParts[] = {", x-component", ", y-component", "u component of ",
                                       "v component of ", " magnitude", "direction"};
  const std::string name = Lower(long_name);
  for (const char* part : kParts)
    if (name.find(part) != std::string::npos) return true;
  return false;
}

bool IsLongLat(const std::string& projection) {
  const std::string p = Lower(projection);
  // Only these three spellings, in any letter case, count as geographic. Every other projection
  // text is treated as projected coordinates in metres by AxisDims, DefineMesh and DefineCrs.
  return p == "long/lat" || p == "lat/long" || p == "longlat";
}

// UTM zone of a projection string "UTM-32" (south zones "UTM-32S"); 0 when not UTM.
int UtmZone(const std::string& projection, bool& south) {
  int zone = 0;
  char hemi = 'N';
  south = false;
  const std::string p = Lower(projection);
  if (p.rfind("utm-", 0) != 0) return 0;
  // The text is already lowered, so "UTM-32S" and "utm-32s" both give zone 32 with hemi 's' and n
  // == 2, which means south. "utm-32" gives n == 1, which means north. "utm-61" or "utm-x" give 0.
  const int n = std::sscanf(p.c_str() + 4, "%d%c", &zone, &hemi);
  if (n < 1 || zone < 1 || zone > 60) return 0;
  south = n == 2 && hemi == 's';
  return zone;
}

// ---- record shapes --------------------------------------------------------------------

// netCDF start/count of one record of an axis (after the time index when timed).
int RecordShape(const ZrnSpatialAxis& a, bool timed, int step, size_t* start, size_t* count) {
  int nd = 0;
  if (timed) {
    start[nd] = static_cast<size_t>(step);
    count[nd++] = 1;
  }
  switch (a.type) {
    case kZrnAxisD0: break;
    case kZrnAxisD1:
    case kZrnAxisD4:
      start[nd] = 0;
      count[nd++] = static_cast<size_t>(a.n[0]);
      break;
    case kZrnAxisD2:
      start[nd] = 0;
      count[nd++] = static_cast<size_t>(a.n[1]);
      start[nd] = 0;
      count[nd++] = static_cast<size_t>(a.n[0]);
      break;
    case kZrnAxisD3:
      for (int k = 2; k >= 0; --k) {
        start[nd] = 0;
        count[nd++] = static_cast<size_t>(a.n[k]);
      }
      break;
    default: break;
  }
  return nd;
}

bool SameAxis(const ZrnSpatialAxis& a, const ZrnSpatialAxis& b) {
  if (a.type != b.type) return false;
  // Mesh axes compare only location and length. Grid axes compare count, origin and spacing
  // exactly, with no tolerance, for each of their a.type dimensions.
  if (a.type == kZrnAxisD4) return a.location == b.location && a.n[0] == b.n[0];
  const int nk = a.type == kZrnAxisD0 ? 0 : a.type == kZrnAxisD4 ? 1 : a.type;
  for (int k = 0; k < nk; ++k)
    if (a.n[k] != b.n[k] || a.x0[k] != b.x0[k] || a.dx[k] != b.dx[k]) return false;
  return true;
}

// Values that mean "no data": the delete value (compared in the item's precision) and NaN.
bool IsDelete(double v, double delete_value, int precision) {
  if (std::isnan(v)) return true;
  // Comparing in float means a value that has been through float storage still matches. For
  // example, float(1e-35) read back as a double is not equal to the double 1e-35, but both round
  // to the same float.
  if (precision == kZrnFloat) return static_cast<float>(v) == static_cast<float>(delete_value);
  return v == delete_value;
}

// Values as a file stores them: no data as NaN, the fill value. A delete
// value near zero (the default 1e-35) stored as such would make QGIS's mesh
// reader, which takes every value within 2.2e-16 of the fill value for no
// data, blank every zero as well.
template <class T>
void StoreValues(const T* data, long n, double delete_value, int precision, T* stored) {
  // Each value that IsDelete flags becomes a quiet NaN of T, and the others are copied unchanged.
  // The caller's data is never modified, which is why a separate stored buffer is needed.
  for (long i = 0; i < n; ++i)
    stored[i] = IsDelete(static_cast<double>(data[i]), delete_value, precision)
                    ? std::numeric_limits<T>::quiet_NaN()
                    : data[i];
}

// Writes values of either type (no conversion, so that a float infinity
// stays one; netCDF refuses it from a double).
int PutValues(int ncid, int var, const size_t* start, const size_t* count, const float* v) {
  return nc_put_vara_float(ncid, var, start, count, v);
}
int PutValues(int ncid, int var, const size_t* start, const size_t* count, const double* v) {
  return nc_put_vara_double(ncid, var, start, count, v);
}

// The record buffer of the values' type.
std::vector<float>& RecordBuffer(ZrnFile& f, const float*) { return f.record_float; }
std::vector<double>& RecordBuffer(ZrnFile& f, const double*) { return f.record; }

// A list of values (one per node or element of a mesh, or along a line),
// which may be written in parts.
bool IsList(const ZrnSpatialAxis& a) { return a.type == kZrnAxisD1 || a.type == kZrnAxisD4; }

// The values of a list stored per netCDF call: bounds the stored copy of a
// record on a large mesh.
constexpr long kStoredPart = 1L << 19;

// Sizes the record buffers of a file open for writing to its largest item
// (a list: at most kStoredPart values).
void SizeRecord(ZrnFile& f) {
  long n = 0;
  for (const ZrnItemInfo& it : f.items)
    n = std::max(n, IsList(it.axis) ? std::min(it.axis.Count(), kStoredPart) : it.axis.Count());
  f.record.assign(static_cast<size_t>(n), 0.0);
  f.record_float.assign(static_cast<size_t>(n), 0.0f);
  // part_written counts the values of the current record already written. 0 means the next write
  // must start a new record at value 0.
  f.part_written = 0;
}

// Keeps a running minimum, maximum and count of valid values over every record written or read for
// this item. Delete values and NaN are skipped, so a record of only no-data values leaves the
// statistics unchanged.
template <class T>
void AddStatistics(ZrnItemInfo& it, const T* data, long n, double delete_value) {
  for (long i = 0; i < n; ++i) {
    const double v = static_cast<double>(data[i]);
    if (IsDelete(v, delete_value, it.precision)) continue;
    // The first valid value seeds both bounds. Without this, the defaults of minimum and maximum
    // would take part in the comparison.
    if (it.nvalues == 0) {
      it.minimum = it.maximum = v;
    } else {
      it.minimum = std::min(it.minimum, v);
      it.maximum = std::max(it.maximum, v);
    }
    ++it.nvalues;
  }
}

// ---- creating a file ------------------------------------------------------------------

// A coordinate variable defined in this define-mode pass; its values are
// written once the definitions end.
struct NewCoordinate {
  // Always a string literal ("x", "y" or "z") handed over by AxisDims, so the pointer outlives the
  // define pass.
  const char* name;
  int n;
  double x0, dx;
};

// Dimension ids, or -1 while a dimension does not yet exist. One instance is shared by all items
// of one define pass, so a second item with the same axis reuses the dimensions of the first.
// zrnStaticCreate fills it from the open file for the same reason.
struct SpatialDims {
  int x = -1, y = -1, z = -1;
  int nodes = -1, faces = -1, volumes = -1, max_face_nodes = -1, edges = -1, two = -1;
  std::vector<NewCoordinate> new_coordinates;
};

// Dimension ids of an axis, creating dimensions and coordinate variables as
// needed (define mode). Returns the count of ids written to ids.
int AxisDims(ZrnFile& f, SpatialDims& d, const ZrnSpatialAxis& a, int* ids) {
  const int ncid = f.ncid;
  const bool geo = IsLongLat(f.projection);
  // Returns the id of a grid dimension, defining it on first use. When it is defined, it also gets
  // a one-dimensional coordinate variable of the same name, its exact origin and spacing
  // attributes, and CF standard_name and units. The coordinate values are only queued, because
  // define mode cannot write data.
  auto coordinate = [&](int& dim, const char* name, int k, const char* axis_name) {
    const int n = a.n[k];
    // Only the length of an existing dimension is compared here. Origin and spacing are checked
    // earlier, by SameAxis in CheckForCreate and by OtherAxisInFile in zrnStaticCreate.
    if (dim >= 0) {
      size_t len = 0;
      Check(nc_inq_dimlen(ncid, dim, &len), "dimension");
      if (static_cast<int>(len) != n) throw NcFailure{std::string("axis ") + name + " size"};
      return dim;
    }
    Check(nc_def_dim(ncid, name, static_cast<size_t>(n), &dim), std::string("dimension ") + name);
    int var = -1;
    Check(nc_def_var(ncid, name, NC_DOUBLE, 1, &dim, &var), std::string("variable ") + name);
    PutDouble(ncid, var, kAxisOrigin, a.x0[k]);
    PutDouble(ncid, var, kAxisSpacing, a.dx[k]);
    d.new_coordinates.push_back(NewCoordinate{name, n, a.x0[k], a.dx[k]});
    const std::string ax = axis_name;
    if (ax == "X") {
      PutText(ncid, var, "standard_name", geo ? "longitude" : "projection_x_coordinate");
      PutText(ncid, var, "units", geo ? "degrees_east" : "m");
    } else if (ax == "Y") {
      PutText(ncid, var, "standard_name", geo ? "latitude" : "projection_y_coordinate");
      PutText(ncid, var, "units", geo ? "degrees_north" : "m");
    } else {
      PutText(ncid, var, "units", "m");
      PutText(ncid, var, "positive", "up");
    }
    PutText(ncid, var, "axis", axis_name);
    return dim;
  };
  // Same as the coordinate lambda for mesh dimensions, but with no coordinate variable: DefineMesh
  // supplies the node and face coordinate variables.
  auto mesh_dim = [&](int& dim, const char* name, int n) {
    if (dim < 0) {
      Check(nc_def_dim(ncid, name, static_cast<size_t>(n), &dim), std::string("dimension ") + name);
    } else {
      size_t len = 0;
      Check(nc_inq_dimlen(ncid, dim, &len), "dimension");
      if (static_cast<int>(len) != n) throw NcFailure{std::string("mesh dimension ") + name};
    }
    return dim;
  };
  // The ids are written slowest first (z, y, x), matching RecordShape, so that a[0] (x) varies
  // fastest in the caller's buffer.
  switch (a.type) {
    case kZrnAxisD0: return 0;
    case kZrnAxisD1: ids[0] = coordinate(d.x, "x", 0, "X"); return 1;
    case kZrnAxisD2:
      ids[0] = coordinate(d.y, "y", 1, "Y");
      ids[1] = coordinate(d.x, "x", 0, "X");
      return 2;
    case kZrnAxisD3:
      ids[0] = coordinate(d.z, "z", 2, "Z");
      ids[1] = coordinate(d.y, "y", 1, "Y");
      ids[2] = coordinate(d.x, "x", 0, "X");
      return 3;
    case kZrnAxisD4:
      // Any location other than face or node uses the volume dimension. DefineMesh never creates
      // that dimension, so the first such item defines it with its own length.
      if (a.location == kZrnLocationFace) ids[0] = mesh_dim(d.faces, "mesh2d_nFaces", a.n[0]);
      else if (a.location == kZrnLocationNode) ids[0] = mesh_dim(d.nodes, "mesh2d_nNodes", a.n[0]);
      else ids[0] = mesh_dim(d.volumes, "mesh2d_nVolumes", a.n[0]);
      return 1;
    default: throw NcFailure{"undefined spatial axis"};
  }
}

// Values of the coordinate variables defined by AxisDims (data mode).
void PutCoordinateValues(int ncid, const SpatialDims& d) {
  for (const NewCoordinate& c : d.new_coordinates) {
    int var = -1;
    Check(nc_inq_varid(ncid, c.name, &var), std::string("variable ") + c.name);
    std::vector<double> v(static_cast<size_t>(c.n));
    // Values are x0 + i*dx. For example, x0 = 100, dx = 25 and n = 4 give 100, 125, 150, 175. This
    // must run after nc_enddef, because values can only be written in data mode.
    for (int i = 0; i < c.n; ++i) v[static_cast<size_t>(i)] = c.x0 + i * c.dx;
    Check(nc_put_var_double(ncid, var, v.data()), std::string("values of ") + c.name);
  }
}

// The attributes and variable of one item (define mode).
int DefineItemVariable(ZrnFile& f, SpatialDims& d, int time_dim, ZrnItemInfo& it, bool timed,
                       int number, bool have_crs) {
  const int ncid = f.ncid;
  // Room for a time dimension plus up to three spatial dimensions.
  int dims[4];
  int nd = 0;
  if (timed) dims[nd++] = time_dim;
  nd += AxisDims(f, d, it.axis, dims + nd);
  // Named only after AxisDims, so that dimensions and coordinate variables just defined, such as
  // "x" or "mesh2d_nFaces", already count as taken names.
  it.var_name = VariableName(ncid, it.name);
  // kZrnDouble is stored as double. Any other precision value is stored as float.
  const nc_type type = it.precision == kZrnDouble ? NC_DOUBLE : NC_FLOAT;
  int var = -1;
  Check(nc_def_var(ncid, it.var_name.c_str(), type, nd, dims, &var), "variable " + it.var_name);
  // A variable with no dimensions cannot be compressed, so a scalar item stays uncompressed
  // whatever its compression level. Shuffle is always switched on together with deflate.
  if (it.compression > 0 && nd > 0)
    Check(nc_def_var_deflate(ncid, var, 1, 1, it.compression), "compression of " + it.var_name);
  // No data is stored as NaN (see StoreValues); the delete value itself is the
  // global zrn_delete_value.
  if (type == NC_FLOAT) {
    const float fill = std::numeric_limits<float>::quiet_NaN();
    Check(nc_put_att_float(ncid, var, "_FillValue", NC_FLOAT, 1, &fill), "fill value");
  } else {
    const double fill = std::numeric_limits<double>::quiet_NaN();
    Check(nc_put_att_double(ncid, var, "_FillValue", NC_DOUBLE, 1, &fill), "fill value");
  }
  // A mesh item named like a vector part keeps its name in zrn_item_name only,
  // so that every item opens as a dataset of its own.
  PutText(ncid, var, "zrn_item_name", it.name);
  // When long_name is left out, ItemOfVariable still recovers the name, because it reads
  // zrn_item_name before long_name.
  if (it.axis.type != kZrnAxisD4 || !LooksLikeVectorPart(it.name))
    PutText(ncid, var, "long_name", it.name);
  // Units with no UDUNITS text get no units attribute at all. The raw key is still kept in
  // zrn_unit.
  const std::string units = uvqGetUnitUdunits(it.unit);
  if (!units.empty()) PutText(ncid, var, "units", units);
  // Dynamic items are numbered in zrn_item and static items in zrn_static, both from 1. OpenFile
  // orders items by these numbers and requires them to run 1..n without gaps.
  PutInt(ncid, var, timed ? "zrn_item" : "zrn_static", number);
  if (const char* sn = StandardNameOfItemType(it.item_type)) PutText(ncid, var, "standard_name", sn);
  // Raw keys are written so that reading back does not depend on the standard-name or units text,
  // which are only the fallbacks in ItemOfVariable.
  PutInt(ncid, var, "zrn_item_type", it.item_type);
  PutInt(ncid, var, "zrn_unit", it.unit);
  PutInt(ncid, var, "zrn_value_type", it.value_type);
  if (it.axis.type == kZrnAxisD4) {
    PutText(ncid, var, "mesh", kMesh);
    if (it.axis.location == kZrnLocationFace) {
      PutText(ncid, var, "location", "face");
      PutText(ncid, var, "coordinates", "mesh2d_face_x mesh2d_face_y");
    } else if (it.axis.location == kZrnLocationNode) {
      PutText(ncid, var, "location", "node");
      PutText(ncid, var, "coordinates", "mesh2d_node_x mesh2d_node_y");
    }
  }
  // Scalar items get no grid_mapping, because they have no position to map.
  if (have_crs && it.axis.type != kZrnAxisD0) PutText(ncid, var, "grid_mapping", "crs");
  return var;
}

// Checks a mesh before anything is written.
std::string MeshProblem(const ZrnMeshData& m) {
  // The mesh arrays are indexed from 1. node_start holds ne + 1 entries, where entry e is the
  // first place of element e in node_list and entry ne + 1 is one past the last. The other node
  // arrays must match nnodes() in length.
  const int nn = m.nnodes(), ne = m.nelements();
  if (nn < 1 || ne < 1) return "mesh has no nodes or no elements";
  if (m.y.size() != nn || m.z.size() != nn || m.node_id.size() != nn || m.node_code.size() != nn)
    return "node arrays differ in length";
  if (m.element_type.size() != ne || m.node_start.size() != ne + 1)
    return "element arrays differ in length";
  // Example: two triangles give node_start {1, 4, 7}, and node_list must then hold 7 - 1 = 6
  // entries.
  if (m.node_start[1] != 1 || m.node_start[ne + 1] - 1 != m.node_list.size())
    return "element node list is inconsistent";
  for (int e = 1; e <= ne; ++e) {
    const int k = m.node_start[e + 1] - m.node_start[e];
    // Each element needs 1 to 9 nodes, and every referenced node must lie in 1..nn.
    if (k < 1 || k > 9) return "element " + std::to_string(e) + " has " + std::to_string(k) + " nodes";
    for (int j = m.node_start[e]; j < m.node_start[e + 1]; ++j)
      if (m.node_list[j] < 1 || m.node_list[j] > nn)
        return "element " + std::to_string(e) + " refers to node " + std::to_string(m.node_list[j]);
  }
  // Element centres are optional: either both arrays are empty, or both hold exactly ne values.
  if ((!m.face_x.empty() && m.face_x.size() != ne) || m.face_x.size() != m.face_y.size())
    return "element centre arrays differ in length";
  return "";
}

// Edges (0-based node pairs) of a mesh of 3- and 4-node elements; empty when
// the mesh has other elements.
std::vector<std::pair<int, int>> MeshEdges(const ZrnMeshData& m) {
  std::vector<std::pair<int, int>> edges;
  for (int e = 1; e <= m.nelements(); ++e) {
    // k is the node count of element e. Any element that is not a triangle or a quadrilateral
    // drops the edge table entirely, and DefineMesh then defines no edge dimension or variable.
    const int first = m.node_start[e], k = m.node_start[e + 1] - first;
    if (k != 3 && k != 4) return {};
    for (int j = 0; j < k; ++j) {
      // The modulo closes the ring from the last node back to the first, and subtracting 1 makes
      // the nodes 0-based to match start_index 0. Storing (min, max) makes an edge shared by two
      // elements compare equal from both sides.
      const int a = m.node_list[first + j] - 1, b = m.node_list[first + (j + 1) % k] - 1;
      edges.emplace_back(std::min(a, b), std::max(a, b));
    }
  }
  // Sorting then unique removes the shared edges. For example, two triangles sharing one side give
  // 6 pairs and then 5 edges.
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  return edges;
}

struct MeshVars {
  // Variable ids of the mesh, or -1 when not defined. edge_nodes stays -1 when the mesh has no
  // edge table.
  int topology = -1, node_x = -1, node_y = -1, node_z = -1, node_id = -1, node_code = -1;
  int face_nodes = -1, edge_nodes = -1, face_id = -1, face_type = -1, face_x = -1, face_y = -1;
};

// The node and element counts of the mesh of a file to be created: the mesh
// handed over whole (zrnSetMesh) or the counts of one written in parts
// (zrnSetMeshSize).
bool MeshInParts(const ZrnFile& f) { return f.mesh.nelements() == 0 && f.mesh_nelements > 0; }
// The in-parts counts apply only while f.mesh has no elements. A whole mesh handed to zrnSetMesh
// after zrnSetMeshSize therefore takes precedence.
long MeshNodes(const ZrnFile& f) { return MeshInParts(f) ? f.mesh_nnodes : f.mesh.nnodes(); }
long MeshElements(const ZrnFile& f) { return MeshInParts(f) ? f.mesh_nelements : f.mesh.nelements(); }

// Defines the UGRID dimensions, the scalar topology variable and the node and face variables, in
// define mode. It writes no values: WriteMesh does that for a whole mesh, and zrnWriteMesh* do it
// for a mesh written in parts.
MeshVars DefineMesh(ZrnFile& f, SpatialDims& d, int max_nodes, long nedges, bool have_crs) {
  const int ncid = f.ncid;
  const bool geo = IsLongLat(f.projection);
  MeshVars v;
  Check(nc_def_dim(ncid, "mesh2d_nNodes", static_cast<size_t>(MeshNodes(f)), &d.nodes), "nodes");
  Check(nc_def_dim(ncid, "mesh2d_nFaces", static_cast<size_t>(MeshElements(f)), &d.faces), "faces");
  Check(nc_def_dim(ncid, "mesh2d_nMax_face_nodes", static_cast<size_t>(max_nodes),
                   &d.max_face_nodes),
        "face nodes");
  // The edge dimension and the helper dimension "two" exist only when there are edges, so a mesh
  // of other element types has no edge variable.
  if (nedges > 0) {
    Check(nc_def_dim(ncid, "mesh2d_nEdges", static_cast<size_t>(nedges), &d.edges), "edges");
    Check(nc_def_dim(ncid, "two", 2, &d.two), "two");
  }
  // A scalar integer that carries only attributes. Its cf_role is how OpenFile and
  // FindMeshTopology find the mesh again.
  Check(nc_def_var(ncid, kMesh, NC_INT, 0, nullptr, &v.topology), "mesh topology");
  PutText(ncid, v.topology, "cf_role", "mesh_topology");
  PutText(ncid, v.topology, "long_name", "Topology data of 2D mesh");
  PutInt(ncid, v.topology, "topology_dimension", 2);
  PutText(ncid, v.topology, "node_coordinates", "mesh2d_node_x mesh2d_node_y");
  PutText(ncid, v.topology, "node_dimension", "mesh2d_nNodes");
  PutText(ncid, v.topology, "face_node_connectivity", "mesh2d_face_nodes");
  PutText(ncid, v.topology, "face_dimension", "mesh2d_nFaces");
  PutText(ncid, v.topology, "max_face_nodes_dimension", "mesh2d_nMax_face_nodes");
  if (nedges > 0) {
    PutText(ncid, v.topology, "edge_node_connectivity", "mesh2d_edge_nodes");
    PutText(ncid, v.topology, "edge_dimension", "mesh2d_nEdges");
  }
  PutText(ncid, v.topology, "face_coordinates", "mesh2d_face_x mesh2d_face_y");

  // Defines a one-dimensional mesh variable with a long_name and returns its id.
  auto def = [&](const char* name, nc_type type, int dim, const char* long_name) {
    int var = -1;
    Check(nc_def_var(ncid, name, type, 1, &dim, &var), std::string("variable ") + name);
    PutText(ncid, var, "long_name", long_name);
    return var;
  };
  // Gives the same attributes as the grid coordinates in AxisDims: longitude/latitude in degrees
  // for long/lat projections, projected metres otherwise.
  auto coord = [&](int var, bool is_x) {
    PutText(ncid, var, "standard_name",
            geo ? (is_x ? "longitude" : "latitude")
                : (is_x ? "projection_x_coordinate" : "projection_y_coordinate"));
    PutText(ncid, var, "units", geo ? (is_x ? "degrees_east" : "degrees_north") : "m");
    if (have_crs) PutText(ncid, var, "grid_mapping", "crs");
  };
  v.node_x = def("mesh2d_node_x", NC_DOUBLE, d.nodes, "x-coordinate of mesh nodes");
  coord(v.node_x, true);
  v.node_y = def("mesh2d_node_y", NC_DOUBLE, d.nodes, "y-coordinate of mesh nodes");
  coord(v.node_y, false);
  // Bed level carries item-type and unit attributes like an item. OpenFile still excludes it from
  // the items through the "_node_z" suffix.
  v.node_z = def("mesh2d_node_z", NC_DOUBLE, d.nodes, "bed level at mesh nodes");
  PutText(ncid, v.node_z, "units", "m");
  PutInt(ncid, v.node_z, "zrn_item_type", kUvqIBathymetry);
  PutInt(ncid, v.node_z, "zrn_unit", kUvqUmeter);
  PutText(ncid, v.node_z, "mesh", kMesh);
  PutText(ncid, v.node_z, "location", "node");
  PutText(ncid, v.node_z, "coordinates", "mesh2d_node_x mesh2d_node_y");
  if (have_crs) PutText(ncid, v.node_z, "grid_mapping", "crs");
  v.node_id = def("mesh2d_node_id", NC_INT, d.nodes, "node id");
  v.node_code = def("mesh2d_node_code", NC_INT, d.nodes, "node boundary code");
  // The face node table has one row per element and max_nodes columns.
  int fdims[2] = {d.faces, d.max_face_nodes};
  Check(nc_def_var(ncid, "mesh2d_face_nodes", NC_INT, 2, fdims, &v.face_nodes), "face nodes");
  PutText(ncid, v.face_nodes, "cf_role", "face_node_connectivity");
  PutText(ncid, v.face_nodes, "long_name", "vertex nodes of mesh faces (counterclockwise)");
  PutInt(ncid, v.face_nodes, "start_index", 0);
  // Columns beyond an element's node count hold -1. WriteMesh prefills its table with -1, and
  // in-parts callers must do the same.
  const int fill = -1;
  Check(nc_put_att_int(ncid, v.face_nodes, "_FillValue", NC_INT, 1, &fill), "face node fill");
  if (nedges > 0) {
    int edims[2] = {d.edges, d.two};
    Check(nc_def_var(ncid, "mesh2d_edge_nodes", NC_INT, 2, edims, &v.edge_nodes), "edge nodes");
    PutText(ncid, v.edge_nodes, "cf_role", "edge_node_connectivity");
    PutText(ncid, v.edge_nodes, "long_name", "start and end nodes of mesh edges");
    PutInt(ncid, v.edge_nodes, "start_index", 0);
  }
  v.face_id = def("mesh2d_face_id", NC_INT, d.faces, "element id");
  v.face_type = def("mesh2d_face_type", NC_INT, d.faces, "element type code");
  v.face_x = def("mesh2d_face_x", NC_DOUBLE, d.faces, "x-coordinate of face centres");
  coord(v.face_x, true);
  v.face_y = def("mesh2d_face_y", NC_DOUBLE, d.faces, "y-coordinate of face centres");
  coord(v.face_y, false);
  return v;
}

void WriteMesh(const ZrnFile& f, const MeshVars& v, int max_nodes,
               const std::vector<std::pair<int, int>>& edges) {
  const int ncid = f.ncid;
  const ZrnMeshData& m = f.mesh;
  const int ne = m.nelements();
  Check(nc_put_var_double(ncid, v.node_x, m.x.begin()), "node x");
  Check(nc_put_var_double(ncid, v.node_y, m.y.begin()), "node y");
  Check(nc_put_var_double(ncid, v.node_z, m.z.begin()), "node z");
  Check(nc_put_var_int(ncid, v.node_id, m.node_id.begin()), "node ids");
  Check(nc_put_var_int(ncid, v.node_code, m.node_code.begin()), "node codes");
  // A row-major table of ne × max_nodes, prefilled with -1. Nodes are stored 0-based. For example,
  // element nodes {5, 8, 10} in a table 4 wide give the row {4, 7, 9, -1}.
  std::vector<int> fn(static_cast<size_t>(ne) * static_cast<size_t>(max_nodes), -1);
  std::vector<double> cx(static_cast<size_t>(ne)), cy(static_cast<size_t>(ne));
  for (int e = 1; e <= ne; ++e) {
    const int first = m.node_start[e], k = m.node_start[e + 1] - first;
    double sx = 0, sy = 0;
    for (int j = 0; j < k; ++j) {
      const int node = m.node_list[first + j];
      fn[static_cast<size_t>(e - 1) * static_cast<size_t>(max_nodes) + static_cast<size_t>(j)] =
          node - 1;
      sx += m.x[node];
      sy += m.y[node];
    }
    // Without given centres, the centre is the mean of the node coordinates. For example, a
    // triangle at (0,0), (3,0) and (0,3) gets (1,1).
    cx[static_cast<size_t>(e - 1)] = m.face_x.empty() ? sx / k : m.face_x[e];
    cy[static_cast<size_t>(e - 1)] = m.face_y.empty() ? sy / k : m.face_y[e];
  }
  Check(nc_put_var_int(ncid, v.face_nodes, fn.data()), "face nodes");
  if (!edges.empty()) {
    std::vector<int> en;
    en.reserve(edges.size() * 2);
    // The pairs are flattened into a list of (start, end) node pairs, matching the edges × two
    // shape.
    for (const auto& [a, b] : edges) {
      en.push_back(a);
      en.push_back(b);
    }
    Check(nc_put_var_int(ncid, v.edge_nodes, en.data()), "edge nodes");
  }
  Check(nc_put_var_int(ncid, v.face_id, m.element_id.begin()), "element ids");
  Check(nc_put_var_int(ncid, v.face_type, m.element_type.begin()), "element types");
  Check(nc_put_var_double(ncid, v.face_x, cx.data()), "face x");
  Check(nc_put_var_double(ncid, v.face_y, cy.data()), "face y");
}

// The grid mapping `crs` (define mode); false when nothing is known of the projection.
bool DefineCrs(const ZrnFile& f) {
  // Writes the crs variable in define mode from the projection text, the WKT and the EPSG code.
  // Geographic and UTM projections also get CF parameters. The result tells callers whether items
  // may name crs as their grid_mapping.
  bool south = false;
  const int zone = UtmZone(f.projection, south);
  const bool geo = IsLongLat(f.projection);
  // With no WKT, no UTM zone and no long/lat projection, no crs variable is defined at all.
  if (f.crs_wkt.empty() && zone == 0 && !geo) return false;
  int epsg = f.epsg;
  if (epsg == 0 && geo) epsg = 4326;
  // An explicit EPSG code is kept. Otherwise a UTM zone gives 32600 + zone for north or 32700 +
  // zone for south: zone 32 gives 32632 in the north and 32732 in the south.
  if (epsg == 0 && zone > 0) epsg = (south ? 32700 : 32600) + zone;
  int var = -1;
  Check(nc_def_var(f.ncid, "crs", NC_INT, 0, nullptr, &var), "crs");
  if (geo) {
    PutText(f.ncid, var, "grid_mapping_name", "latitude_longitude");
    PutDouble(f.ncid, var, "semi_major_axis", 6378137.0);
    PutDouble(f.ncid, var, "inverse_flattening", 298.257223563);
  } else if (zone > 0) {
    PutText(f.ncid, var, "grid_mapping_name", "transverse_mercator");
    PutDouble(f.ncid, var, "scale_factor_at_central_meridian", 0.9996);
    // The central meridian is -183 + 6 × zone degrees. For example, zone 32 gives 9 and zone 1
    // gives -177.
    PutDouble(f.ncid, var, "longitude_of_central_meridian", -183.0 + 6.0 * zone);
    PutDouble(f.ncid, var, "latitude_of_projection_origin", 0.0);
    PutDouble(f.ncid, var, "false_easting", 500000.0);
    PutDouble(f.ncid, var, "false_northing", south ? 10000000.0 : 0.0);
    PutDouble(f.ncid, var, "semi_major_axis", 6378137.0);
    PutDouble(f.ncid, var, "inverse_flattening", 298.257223563);
  }
  // The same WKT is written under both attribute names, so readers looking for either one find it.
  // OpenFile reads crs_wkt first.
  if (!f.crs_wkt.empty()) {
    PutText(f.ncid, var, "crs_wkt", f.crs_wkt);
    PutText(f.ncid, var, "wkt", f.crs_wkt);
  }
  if (epsg > 0) {
    PutInt(f.ncid, var, "epsg", epsg);
    PutText(f.ncid, var, "EPSG_code", "EPSG:" + std::to_string(epsg));
  }
  // The projection text is also stored on crs, besides the global zrn_projection.
  PutText(f.ncid, var, "zrn_projection", f.projection);
  return true;
}

// Which axis type a file kind holds (kind from the extension or the items).
int KindAxis(int kind) { return kind == 4 ? kZrnAxisD4 : kind; }

// Returns "" when a file can be created, and the file kind through kind. The kind comes from the
// name's extension (zrnFileKind, which is negative when it says nothing), then from a mesh file
// type as 4, then from the first item's axis type, and otherwise 0.
std::string CheckForCreate(const ZrnFile& f, int& kind) {
  if (f.time.type == kZrnTimeUndefined) return "no time axis";
  kind = zrnFileKind(f.name);
  const bool mesh_type = zrnIsMeshFileType(f.file_type);
  if (kind < 0) {
    kind = mesh_type ? 4 : (f.items.empty() ? 0 : f.items.front().axis.type);
    if (kind < 0) kind = 0;
  }
  // A kind of 4 (mesh) and a mesh file type must come together. For example, a mesh file type with
  // a grid extension is refused.
  if ((kind == 4) != mesh_type) return "file type " + std::to_string(f.file_type) + " for this file";
  if (kind == 4 && !MeshInParts(f)) {
    const std::string problem = MeshProblem(f.mesh);
    if (!problem.empty()) return problem;
  }
  for (std::size_t k = 0; k < f.items.size(); ++k) {
    const ZrnItemInfo& it = f.items[k];
    const std::string which = "item " + std::to_string(k + 1);
    if (it.name.empty()) return which + " has no name";
    if (it.axis.type != KindAxis(kind)) return which + " has a spatial axis of another file kind";
    if (kind == 4) {
      // Face items must have one value per element and node items one per node. Other locations
      // are only compared with their own length, so they always pass.
      const long n = it.axis.location == kZrnLocationFace ? MeshElements(f)
                     : it.axis.location == kZrnLocationNode ? MeshNodes(f)
                                                            : it.axis.n[0];
      if (it.axis.n[0] != n) return which + " does not fit the mesh";
    } else if (!SameAxis(it.axis, f.items.front().axis)) {
      return which + " has another spatial axis than item 1";
    }
  }
  return "";
}

int CreateFile(ZrnFile& f) {
  // Needs a header being built for writing, not yet turned into a file, and no file already open.
  if (!f.writing || f.header_ready || f.ncid >= 0)
    return Fail(f, kZrnErrCreateFile, "no header to create the file from");
  int kind = 0;
  const std::string problem = CheckForCreate(f, kind);
  if (!problem.empty()) {
    // The error code is chosen from the message wording, so rewording a message in CheckForCreate
    // or MeshProblem can change its code. Any text with "axis" or "fit" comes before the prefix
    // tests: "item 2 does not fit the mesh" gives the spatial-axis code, while "item 3 has no
    // name" gives the item code.
    const int code = problem == "no time axis" ? kZrnErrTimeAxis
                     : problem.find("axis") != std::string::npos || problem.find("fit") != std::string::npos
                         ? kZrnErrSpatialAxis
                     : problem.rfind("file type", 0) == 0 ? kZrnErrFileType
                     : problem.rfind("item", 0) == 0      ? kZrnErrItem
                                                          : kZrnErrCreateFile;
    return Fail(f, code, problem);
  }
  // Set before nc_create so that the library reads it when the file is created.
  AllowConcurrentReaders();
  int ncid = -1;
  // NC_CLOBBER replaces any existing file of that name. The netCDF-4 format is needed for
  // nc_def_var_deflate, and the classic model limits the file to classic data types.
  int nc = nc_create(f.name.c_str(), NC_NETCDF4 | NC_CLASSIC_MODEL | NC_CLOBBER, &ncid);
  if (nc != NC_NOERR) return Fail(f, kZrnErrCreateFile, nc_strerror(nc));
  // The id is stored at once so that the catch below can close the file. On failure the file is
  // closed but stays on disk with whatever was defined so far.
  f.ncid = ncid;
  try {
    const bool mesh = kind == 4;
    PutText(ncid, NC_GLOBAL, "Conventions", mesh ? "CF-1.8 UGRID-1.0" : "CF-1.8");
    PutText(ncid, NC_GLOBAL, "title", f.title);
    PutText(ncid, NC_GLOBAL, "source", kSource);
    PutInt(ncid, NC_GLOBAL, "zrn_file_type", f.file_type);
    PutInt(ncid, NC_GLOBAL, "zrn_data_type", f.data_type);
    PutDouble(ncid, NC_GLOBAL, "zrn_delete_value", f.delete_value);
    PutText(ncid, NC_GLOBAL, "zrn_projection", f.projection);
    const double origin[2] = {f.origin_x, f.origin_y};
    Check(nc_put_att_double(ncid, NC_GLOBAL, "zrn_origin", NC_DOUBLE, 2, origin), "origin");
    PutDouble(ncid, NC_GLOBAL, "zrn_orientation", f.orientation);
    // Each custom block becomes a global "zrn_block_<name>" attribute. Integer blocks are rounded
    // with lround, so 2.6 is stored as 3. OpenFile reads these attributes back by their prefix.
    for (const auto& b : f.blocks) {
      const std::string att = "zrn_block_" + b.name;
      if (b.integer) {
        std::vector<int> iv(b.values.size());
        for (std::size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<int>(std::lround(b.values[i]));
        Check(nc_put_att_int(ncid, NC_GLOBAL, att.c_str(), NC_INT, iv.size(), iv.data()), att);
      } else {
        Check(nc_put_att_double(ncid, NC_GLOBAL, att.c_str(), NC_DOUBLE, b.values.size(),
                                b.values.data()),
              att);
      }
    }

    int time_dim = -1;
    // An unlimited time dimension lets WriteRecordPart add one step after another, and lets
    // zrnFileAppend continue an existing file.
    Check(nc_def_dim(ncid, "time", NC_UNLIMITED, &time_dim), "time dimension");
    Check(nc_def_var(ncid, "time", NC_DOUBLE, 1, &time_dim, &f.time_varid), "time variable");
    const bool calendar = f.time.type == kZrnTimeEqCalendar || f.time.type == kZrnTimeNeqCalendar;
    PutText(ncid, f.time_varid, "standard_name", "time");
    PutText(ncid, f.time_varid, "long_name", "time");
    // Calendar axes store seconds after the start date, so step 0 is time 0. Relative axes store
    // plain seconds, counted from the start offset.
    PutText(ncid, f.time_varid, "units",
            calendar ? "seconds since " + zrnDateTimeText(f.time.start) : std::string("seconds"));
    if (calendar) PutText(ncid, f.time_varid, "calendar", "standard");
    PutText(ncid, f.time_varid, "axis", "T");
    PutText(ncid, f.time_varid, "zrn_time_axis", zrn_detail::TimeAxisText(f.time.type));
    // The step length is stored only for equidistant axes, and the start offset only for relative
    // axes. ReadTimeAxis looks for both.
    if (f.time.type == kZrnTimeEqCalendar || f.time.type == kZrnTimeEqRelative)
      PutDouble(ncid, f.time_varid, "zrn_time_step", f.time.dt);
    if (!calendar) PutDouble(ncid, f.time_varid, "zrn_time_start_offset", f.time.start_offset);

    // The crs is defined before items and mesh, because they name it as grid_mapping only when it
    // exists.
    const bool have_crs = DefineCrs(f);
    SpatialDims dims;
    MeshVars mesh_vars;
    std::vector<std::pair<int, int>> edges;
    int max_nodes = 0;
    // In parts mode only the definitions are made here. The values come later through
    // zrnWriteMeshNodes, zrnWriteMeshElements and zrnWriteMeshEdges, which find the variables
    // through f.mesh_varid.
    if (mesh && MeshInParts(f)) {
      max_nodes = f.mesh_max_nodes;
      mesh_vars = DefineMesh(f, dims, max_nodes, f.mesh_nedges, have_crs);
      // The order of these ids must match the MeshVar enumeration, because MeshVarId indexes
      // f.mesh_varid by it.
      f.mesh_varid = {mesh_vars.node_x,  mesh_vars.node_y,    mesh_vars.node_z,    mesh_vars.node_id,
                      mesh_vars.node_code, mesh_vars.face_nodes, mesh_vars.edge_nodes, mesh_vars.face_id,
                      mesh_vars.face_type, mesh_vars.face_x,     mesh_vars.face_y};
    } else if (mesh) {
      // The widest element sets the width of the face node table. For example, a mix of triangles
      // and quadrilaterals gives 4.
      for (int e = 1; e <= f.mesh.nelements(); ++e)
        max_nodes = std::max(max_nodes, f.mesh.node_start[e + 1] - f.mesh.node_start[e]);
      edges = MeshEdges(f.mesh);
      mesh_vars = DefineMesh(f, dims, max_nodes, static_cast<long>(edges.size()), have_crs);
    }
    // All items are defined in the same pass, so the SpatialDims instance shares grid or mesh
    // dimensions among them.
    f.item_varid.clear();
    for (std::size_t k = 0; k < f.items.size(); ++k)
      f.item_varid.push_back(DefineItemVariable(f, dims, time_dim, f.items[k], true,
                                                static_cast<int>(k + 1), have_crs));
    // Ends define mode. Coordinate and mesh values can only be written after this.
    Check(nc_enddef(ncid), "end of definitions");
    PutCoordinateValues(ncid, dims);
    if (mesh && !MeshInParts(f)) WriteMesh(f, mesh_vars, max_nodes, edges);
    // Flushes so that a concurrent reader sees the complete header before the first step is
    // written.
    Check(nc_sync(ncid), "flush");
  } catch (const NcFailure& e) {
    nc_close(ncid);
    f.ncid = -1;
    return Fail(f, kZrnErrCreateFile, e.what);
  }
  // The whole mesh is released once written. The in-parts counts stay, because the zrnWriteMesh*
  // calls still check against them.
  f.mesh = ZrnMeshData{};
  // Sized only now, because SizeRecord needs the final item axes.
  SizeRecord(f);
  f.creator = kSource;
  f.header_ready = true;
  f.can_write = true;
  f.next_item = 1;
  f.current_step = 0;
  // A new file starts with no steps and no static items. Static items can only be added afterwards
  // with zrnStaticCreate.
  f.time.nsteps = 0;
  f.step_times.clear();
  f.dynamic_started = false;
  f.statics.clear();
  f.static_varid.clear();
  return kZrnOk;
}

// ---- opening a file --------------------------------------------------------------------

double TimeUnitSeconds(const std::string& unit) {
  // Only these lower-case words are known, each as a factor to seconds. Any other word gives 0,
  // which ReadTimeAxis rejects.
  static const std::pair<const char*, double> kUnits[] = {
      {"s", 1.0},          {"sec", 1.0},        {"secs", 1.0},      {"second", 1.0},
      {"seconds", 1.0},    {"min", 60.0},       {"mins", 60.0},     {"minute", 60.0},
      {"minutes", 60.0},   {"h", 3600.0},       {"hr", 3600.0},     {"hrs", 3600.0},
      {"hour", 3600.0},    {"hours", 3600.0},   {"d", 86400.0},     {"day", 86400.0},
      {"days", 86400.0}};
  for (const auto& [name, factor] : kUnits)
    if (unit == name) return factor;
  return 0.0;
}

// Item type from a CF standard name, for files written by other tools.
int ItemTypeFromStandardName(const std::string& sn) {
  // Maps CF standard names to item types for files of other tools. Several names can share one
  // type, and the first exact match wins.
  static const std::pair<const char*, int> kNames[] = {
      {"sea_surface_height", kUvqIWaterLevel},
      {"sea_surface_height_above_geoid", kUvqIWaterLevel},
      {"sea_surface_height_above_mean_sea_level", kUvqIWaterLevel},
      {"water_surface_height_above_reference_datum", kUvqIWaterLevel},
      {"sea_floor_depth_below_sea_surface", kUvqIWaterDepth},
      {"wind_speed", kUvqIWindSpeed},
      {"wind_from_direction", kUvqIWindDirection},
      {"sea_water_temperature", kUvqITemperature},
      {"sea_water_salinity", kUvqISalinity},
      {"water_volume_transport_in_river_channel", kUvqIDischarge},
      {"air_pressure", kUvqIAirPressure},
      {"air_pressure_at_mean_sea_level", kUvqIAirPressure},
      {"air_temperature", kUvqIAirTemperature},
      {"relative_humidity", kUvqIRelativeHumidity},
      {"sea_water_speed", kUvqICurrentSpeed},
      {"eastward_sea_water_velocity", kUvqIUVelocity},
      {"northward_sea_water_velocity", kUvqIVVelocity},
      {"eastward_wind", kUvqIUVelocity},
      {"northward_wind", kUvqIVVelocity},
      {"altitude", kUvqIBathymetry},
  };
  for (const auto& [name, key] : kNames)
    if (sn == name) return key;
  return kUvqItemUndefined;
}

// Id, name, type and dimension ids of one variable, as listed by ListVariables.
struct VarInfo {
  int id = -1;
  std::string name;
  nc_type type = NC_NAT;
  std::vector<int> dims;
};

// In the root group variable ids run from 0 to nvars - 1, so the loop index is the variable id.
std::vector<VarInfo> ListVariables(int ncid) {
  int nvars = 0;
  Check(nc_inq_nvars(ncid, &nvars), "variables");
  std::vector<VarInfo> out;
  for (int v = 0; v < nvars; ++v) {
    VarInfo vi;
    vi.id = v;
    char name[NC_MAX_NAME + 1];
    int nd = 0;
    // NC_MAX_NAME + 1 leaves room for the terminating NUL of the longest name the library allows.
    Check(nc_inq_var(ncid, v, name, &vi.type, &nd, nullptr, nullptr), "variable");
    vi.dims.resize(static_cast<size_t>(nd));
    if (nd > 0) Check(nc_inq_vardimid(ncid, v, vi.dims.data()), "variable dimensions");
    vi.name = name;
    out.push_back(std::move(vi));
  }
  return out;
}

std::string DimName(int ncid, int dim) {
  char name[NC_MAX_NAME + 1];
  Check(nc_inq_dimname(ncid, dim, name), "dimension name");
  return name;
}

int DimLen(int ncid, int dim) {
  size_t len = 0;
  Check(nc_inq_dimlen(ncid, dim, &len), "dimension length");
  // The length is narrowed to int, which holds every count handled in this file.
  return static_cast<int>(len);
}

// Origin and spacing of the axis along dimension dim (0 and 1 without a
// coordinate variable). Our files keep both as attributes of the coordinate
// variable: exact, and the only record of the spacing of a single-cell axis.
// Files of other tools give them by the coordinate values (spacing over the
// whole span); so do ours once another tool has cut or reversed the axis:
// attributes that disagree with the values give way to them.
void AxisFromCoordinate(int ncid, int dim, int n, double& x0, double& dx) {
  // Defaults: origin 0 and spacing 1 for a dimension without a usable coordinate variable, or of
  // length 0.
  x0 = 0.0;
  dx = 1.0;
  const std::string name = DimName(ncid, dim);
  int var = -1, ndims = 0, vdim = -1;
  if (n < 1 || nc_inq_varid(ncid, name.c_str(), &var) != NC_NOERR) return;
  Check(nc_inq_varndims(ncid, var, &ndims), "coordinate " + name);
  if (ndims != 1) return;  // not a coordinate variable (a curvilinear grid's 2D x)
  Check(nc_inq_vardimid(ncid, var, &vdim), "coordinate " + name);
  // The variable is used only when its one dimension is this dimension.
  if (vdim != dim) return;
  std::vector<double> v(static_cast<size_t>(n));
  Check(nc_get_var_double(ncid, var, v.data()), "values of coordinate " + name);
  const double first = v.front(), last = v.back();
  if (!std::isfinite(first) || !std::isfinite(last))
    throw NcFailure{"coordinate " + name + " has values missing"};
  x0 = first;
  // The spacing is taken over the whole span. For example, values 10, 20, 30, 40, 50 give dx = (50
  // - 10) / 4 = 10. A single value, or identical first and last values, keep dx = 1.
  if (n >= 2 && last != first) dx = (last - first) / (n - 1);
  double origin = 0.0, spacing = 0.0;
  if (!GetDouble(ncid, var, kAxisOrigin, origin) || !GetDouble(ncid, var, kAxisSpacing, spacing) ||
      !std::isfinite(origin) || !std::isfinite(spacing) || spacing == 0.0)
    return;
  // The tolerance is relative to the largest magnitude involved, so rounding in the stored
  // coordinate values does not reject the exact attributes.
  const double tol = 1e-9 * std::max({std::fabs(first), std::fabs(last), std::fabs(spacing)});
  const bool same_origin = std::fabs(origin - first) <= tol;
  // For a single cell the values cannot give a spacing, so the attribute spacing is always taken.
  // The attribute origin is used only when it matches the lone value.
  if (n == 1) {
    dx = spacing;
    if (same_origin) x0 = origin;
  } else if (same_origin && std::fabs(spacing - dx) <= tol) {
    x0 = origin;
    dx = spacing;
  }
}

struct MeshDims {
  // Ids of the mesh node, face and volume dimensions, or -1 when the file has none. AxisOfVariable
  // uses them to recognise mesh items.
  int nodes = -1, faces = -1, volumes = -1;
};

std::string AxisText(int n, double x0, double dx) {
  char text[96];
  // %.10g keeps enough digits to show small differences in an axis, for example "4 from 100 by
  // 25".
  std::snprintf(text, sizeof text, "%d from %.10g by %.10g", n, x0, dx);
  return text;
}

// How a grid axis differs from the coordinates x, y, z the file already has
// ("" when it fits them or the file has none of them).
std::string OtherAxisInFile(int ncid, const ZrnSpatialAxis& a) {
  // Used only for grid axes (D1..D3). For each of x, y and z that the file already has, it
  // compares count, origin and spacing with tolerance. An axis absent from the file passes,
  // because AxisDims will create it.
  static const char* const kNames[3] = {"x", "y", "z"};
  if (a.type < kZrnAxisD1 || a.type > kZrnAxisD3) return "";
  try {
    for (int k = 0; k < a.type; ++k) {
      int dim = -1;
      if (nc_inq_dimid(ncid, kNames[k], &dim) != NC_NOERR) continue;
      const int n = DimLen(ncid, dim);
      double x0 = 0.0, dx = 0.0;
      AxisFromCoordinate(ncid, dim, n, x0, dx);
      // The tolerance is 1e-9 of the largest of origin, far end and spacing, the same scale as
      // AxisFromCoordinate's.
      const double tol = 1e-9 * std::max({std::fabs(x0), std::fabs(x0 + (n - 1) * dx), std::fabs(dx)});
      if (n != a.n[k] || std::fabs(x0 - a.x0[k]) > tol || std::fabs(dx - a.dx[k]) > tol)
        return std::string("axis ") + kNames[k] + " (" + AxisText(a.n[k], a.x0[k], a.dx[k]) +
               ") differs from the file's (" + AxisText(n, x0, dx) + ")";
    }
  } catch (const NcFailure& e) {
    return e.what;
  }
  return "";
}

// first is the index of the first spatial dimension: 1 for timed variables and 0 for static ones.
ZrnSpatialAxis AxisOfVariable(int ncid, const VarInfo& v, std::size_t first,
                              const MeshDims& md) {
  ZrnSpatialAxis a;
  const std::size_t nd = v.dims.size() - first;
  std::string location;
  GetText(ncid, v.id, "location", location);
  // A single spatial dimension that is one of the mesh dimensions, or that has a location of
  // "face" or "node", makes a mesh axis. Everything else is read as a grid.
  if (nd == 1 && (v.dims[first] == md.faces || v.dims[first] == md.nodes ||
                  v.dims[first] == md.volumes || location == "face" || location == "node")) {
    a.type = kZrnAxisD4;
    a.n[0] = DimLen(ncid, v.dims[first]);
    // A node dimension or location gives a node item, and the volume dimension gives a volume
    // item. Anything else, including location "face" on a dimension the mesh does not name, gives
    // a face item.
    a.location = v.dims[first] == md.nodes || location == "node" ? kZrnLocationNode
                 : v.dims[first] == md.volumes                   ? kZrnLocationVolume
                                                                 : kZrnLocationFace;
    return a;
  }
  if (nd > 3) throw NcFailure{"variable " + v.name + " has more than three spatial dimensions"};
  // The axis type is the count of spatial dimensions, from 0 to 3.
  a.type = static_cast<int>(nd);
  for (std::size_t k = 0; k < nd; ++k) {
    // Dimensions are stored slowest first: (z, y, x).
    const int dim = v.dims[first + nd - 1 - k];
    a.n[k] = DimLen(ncid, dim);
    AxisFromCoordinate(ncid, dim, a.n[k], a.x0[k], a.dx[k]);
  }
  return a;
}

// Builds an item from a variable's attributes. Values this file writes are preferred, and CF
// attributes are the fallbacks for files of other tools.
ZrnItemInfo ItemOfVariable(const ZrnFile& f, const VarInfo& v, std::size_t first,
                           const MeshDims& md) {
  const int ncid = f.ncid;
  ZrnItemInfo it;
  it.var_name = v.name;
  // The name comes from zrn_item_name first, then long_name, then the variable name itself. An
  // empty attribute counts as absent.
  if ((!GetText(ncid, v.id, "zrn_item_name", it.name) || it.name.empty()) &&
      (!GetText(ncid, v.id, "long_name", it.name) || it.name.empty()))
    it.name = v.name;
  std::string units, standard_name;
  GetText(ncid, v.id, "units", units);
  GetText(ncid, v.id, "standard_name", standard_name);
  if (!GetInt(ncid, v.id, "zrn_item_type", it.item_type))
    it.item_type = ItemTypeFromStandardName(standard_name);
  // Without zrn_unit, the units text is mapped to a key. An unknown text is kept in unit_text
  // instead.
  if (!GetInt(ncid, v.id, "zrn_unit", it.unit)) {
    it.unit = uvqGetUnitKey(units);
    if (it.unit == kUvqUnitUndefined) it.unit_text = units;
  }
  if (!GetInt(ncid, v.id, "zrn_value_type", it.value_type)) it.value_type = kZrnInstantaneous;
  // Variables of double or wide integer types read as double. Float, short and byte variables read
  // as float, which sets how IsDelete compares values.
  it.precision = v.type == NC_DOUBLE || v.type == NC_INT || v.type == NC_INT64 ||
                         v.type == NC_UINT || v.type == NC_UINT64
                     ? kZrnDouble
                     : kZrnFloat;
  int shuffle = 0, deflate = 0, level = 0;
  // The compression level is kept only when deflate is on.
  if (nc_inq_var_deflate(ncid, v.id, &shuffle, &deflate, &level) == NC_NOERR && deflate)
    it.compression = level;
  it.axis = AxisOfVariable(ncid, v, first, md);
  return it;
}

// The library's default fill value for each type. Other types give NaN, which Unpack treats as no
// data anyway.
double DefaultFill(nc_type type) {
  switch (type) {
    case NC_BYTE: return NC_FILL_BYTE;
    case NC_CHAR: return NC_FILL_CHAR;
    case NC_SHORT: return NC_FILL_SHORT;
    case NC_INT: return NC_FILL_INT;
    case NC_FLOAT: return NC_FILL_FLOAT;
    case NC_DOUBLE: return NC_FILL_DOUBLE;
    case NC_UBYTE: return NC_FILL_UBYTE;
    case NC_USHORT: return NC_FILL_USHORT;
    case NC_UINT: return NC_FILL_UINT;
    default: return std::numeric_limits<double>::quiet_NaN();
  }
}

// Fill value, missing value and packing of a variable.
void Packing(int ncid, int var, nc_type type, double& fill, double& missing, double& scale,
             double& offset) {
  // Each attribute falls back in turn: the fill value to the type default, the missing value to
  // the fill value, and scale and offset to 1 and 0, which leave values unchanged.
  if (!GetDouble(ncid, var, "_FillValue", fill)) fill = DefaultFill(type);
  if (!GetDouble(ncid, var, "missing_value", missing)) missing = fill;
  if (!GetDouble(ncid, var, "scale_factor", scale)) scale = 1.0;
  if (!GetDouble(ncid, var, "add_offset", offset)) offset = 0.0;
}

bool SameStored(double v, double fill, nc_type type) {
  // Float variables are compared at float precision, because a value read into a double differs
  // from a fill value written as a double.
  if (type == NC_FLOAT) return static_cast<float>(v) == static_cast<float>(fill);
  return v == fill;
}

// Turns stored values into values: fill and missing values become the delete
// value, packed values are unpacked.
void Unpack(double* data, long n, double fill, double missing, double scale, double offset,
            nc_type type, double delete_value) {
  // Fill and missing values are compared with the stored values before scaling, and only valid
  // values are unpacked. For example, with scale 0.01 and offset 10, a stored 250 becomes 12.5,
  // while the fill value becomes the file's delete value.
  for (long i = 0; i < n; ++i) {
    const double v = data[i];
    if (std::isnan(v) || SameStored(v, fill, type) || SameStored(v, missing, type))
      data[i] = delete_value;
    else
      data[i] = v * scale + offset;
  }
}

// Finds the time variable, checks its units, calendar and values, and fills f.time and
// f.step_times in seconds. time_dim returns the time dimension id, or -1 when there is none.
void ReadTimeAxis(ZrnFile& f, const std::vector<VarInfo>& vars, int& time_dim) {
  const int ncid = f.ncid;
  time_dim = -1;
  int unlimited = -1;
  nc_inq_unlimdim(ncid, &unlimited);
  const VarInfo* tv = nullptr;
  // A one-dimensional variable named "time" is taken first, whatever its attributes say.
  for (const auto& v : vars)
    if (v.name == "time" && v.dims.size() == 1) tv = &v;
  // Otherwise the first coordinate variable (named like its dimension) with axis T, standard_name
  // time, or units containing " since " is used.
  for (const auto& v : vars) {
    if (tv != nullptr) break;
    std::string units, axis, sn;
    if (v.dims.size() != 1) continue;
    GetText(ncid, v.id, "units", units);
    GetText(ncid, v.id, "axis", axis);
    GetText(ncid, v.id, "standard_name", sn);
    const bool coord = DimName(ncid, v.dims[0]) == v.name;
    if (coord && (axis == "T" || sn == "time" || Lower(units).find(" since ") != std::string::npos))
      tv = &v;
  }
  f.time = ZrnTimeAxis{};
  f.step_times.clear();
  // Without a time variable the axis stays undefined and time_dim stays -1. Every variable is then
  // a static candidate, and zrnFileAppend refuses the file.
  if (tv == nullptr) return;  // no time axis: static data only
  time_dim = tv->dims[0];
  f.time_varid = tv->id;
  std::string units, calendar, axis_text;
  if (!GetText(ncid, tv->id, "units", units))
    throw NcFailure{"time variable " + tv->name + " has no units"};
  const std::string lu = Lower(units);
  const auto since = lu.find(" since ");
  // The unit is the first word before " since ". For example, "Hours since 2000-01-01" gives
  // "hours", which is 3600 s. Without " since ", the first word of the whole units text is used.
  const std::string unit_word = Words(lu.substr(0, since)).empty() ? "" : Words(lu.substr(0, since))[0];
  const double to_seconds = TimeUnitSeconds(unit_word);
  if (to_seconds <= 0.0) throw NcFailure{"time unit '" + units + "' is not supported"};
  const bool is_calendar = since != std::string::npos;
  ZrnDateTime reference;
  // since + 7 skips the seven characters of " since ". The date is parsed from the original text,
  // not the lowered one.
  if (is_calendar && !zrnParseDateTime(units.substr(since + 7), reference))
    throw NcFailure{"time units '" + units + "'"};
  // A calendar attribute is optional. If present, it must name the standard Gregorian calendar in
  // one of these three spellings, in any letter case.
  if (GetText(ncid, tv->id, "calendar", calendar)) {
    const std::string c = Lower(calendar);
    if (c != "standard" && c != "gregorian" && c != "proleptic_gregorian")
      throw NcFailure{"calendar '" + calendar + "' is not supported"};
  }
  const int n = DimLen(ncid, time_dim);
  std::vector<double> t(static_cast<size_t>(n));
  if (n > 0) Check(nc_get_var_double(ncid, tv->id, t.data()), "time values");
  for (auto& v : t) {
    // Values above 1e30 in magnitude are taken as fill values, and the file is refused rather than
    // read with a gap in time.
    if (!std::isfinite(v) || std::fabs(v) > 1e30) throw NcFailure{"time value missing"};
    v *= to_seconds;
  }
  // Times must rise strictly. Equal or falling values stop the opening, naming the first bad step.
  for (int k = 1; k < n; ++k)
    if (!(t[static_cast<size_t>(k)] > t[static_cast<size_t>(k - 1)]))
      throw NcFailure{"time values do not increase at step " + std::to_string(k)};
  // Calendar axes start at the first step; step times count from there.
  if (is_calendar) {
    // The start is rounded down to a whole second of the first step. For example, with "hours
    // since" a reference, values 6 and 12 become 21600 and 43200 s, so the start is reference +
    // 21600 s and the step times are 0 and 21600.
    const double origin = n > 0 ? std::floor(t[0]) : 0.0;
    f.time.start = zrnAddSeconds(reference, origin);
    for (auto& v : t) v -= origin;
  }
  f.step_times = t;
  f.time.nsteps = n;
  double dt = 0.0;
  // An axis type recorded by this program is trusted, including its dt attribute, which stays 0
  // when absent. Other files are tested for equal spacing instead.
  const bool known = GetText(ncid, tv->id, "zrn_time_axis", axis_text) &&
                     zrn_detail::TimeAxisFromText(axis_text) != kZrnTimeUndefined;
  bool equidistant = true;
  if (known) {
    const int type = zrn_detail::TimeAxisFromText(axis_text);
    equidistant = type == kZrnTimeEqCalendar || type == kZrnTimeEqRelative;
    GetDouble(ncid, tv->id, "zrn_time_step", dt);
  } else if (n >= 2) {
    // The mean step is compared with each gap using a tolerance of 1e-6 × (1 + |dt|). For example,
    // times 0, 3600 and 7201 give dt = 3600.5 and gaps that differ from it by 0.5, so the axis is
    // not equidistant.
    dt = (t.back() - t.front()) / (n - 1);
    for (int k = 1; k < n && equidistant; ++k)
      equidistant = std::fabs(t[static_cast<size_t>(k)] - t[static_cast<size_t>(k - 1)] - dt) <=
                    1e-6 * (1.0 + std::fabs(dt));
  }
  // A " since " in the units makes a calendar axis. The spacing test then decides between
  // equidistant and non-equidistant.
  f.time.type = is_calendar ? (equidistant ? kZrnTimeEqCalendar : kZrnTimeNeqCalendar)
                            : (equidistant ? kZrnTimeEqRelative : kZrnTimeNeqRelative);
  f.time.dt = equidistant ? dt : 0.0;
  // Relative axes take the stored start offset. Without one, they take the first time, or 0 for an
  // empty axis.
  if (!is_calendar && !GetDouble(ncid, tv->id, "zrn_time_start_offset", f.time.start_offset))
    f.time.start_offset = n > 0 ? t[0] : 0.0;
}

// Opens any netCDF file and rebuilds the header from it: globals, custom blocks, crs, mesh
// topology, time axis, dynamic items with their packing, and static items. On success the read
// position is set to step 0, item 1, and static item 1.
int OpenFile(ZrnFile& f, const std::string& file_name, bool write_access) {
  // Any earlier state of f is cleared first, so a failed open leaves no items from a previous
  // file.
  zrnHeaderDestroy(f, nullptr);
  f.name = file_name;
  AllowConcurrentReaders();
  int ncid = -1;
  const int nc = nc_open(file_name.c_str(), write_access ? NC_WRITE : NC_NOWRITE, &ncid);
  if (nc != NC_NOERR) return Fail(f, kZrnErrOpen, nc_strerror(nc));
  f.ncid = ncid;
  // The error code follows the current phase (open, time axis, item numbering, spatial axis), so a
  // netCDF failure is reported with the code of the stage where it happened.
  int code = kZrnErrOpen;
  try {
    const auto vars = ListVariables(ncid);
    std::string text;
    f.title.clear();
    GetText(ncid, NC_GLOBAL, "title", f.title);
    if (GetText(ncid, NC_GLOBAL, "source", text)) f.creator = text;
    else f.creator.clear();
    GetInt(ncid, NC_GLOBAL, "zrn_data_type", f.data_type);
    GetDouble(ncid, NC_GLOBAL, "zrn_delete_value", f.delete_value);
    GetText(ncid, NC_GLOBAL, "zrn_projection", f.projection);
    std::vector<double> origin;
    if (GetDoubles(ncid, NC_GLOBAL, "zrn_origin", origin) && origin.size() == 2) {
      f.origin_x = origin[0];
      f.origin_y = origin[1];
    }
    GetDouble(ncid, NC_GLOBAL, "zrn_orientation", f.orientation);
    int natts = 0;
    Check(nc_inq_natts(ncid, &natts), "global attributes");
    // Every global "zrn_block_" attribute becomes a custom block. substr(10) drops the
    // ten-character prefix. Any type other than float or double is marked integer.
    for (int a = 0; a < natts; ++a) {
      char name[NC_MAX_NAME + 1];
      Check(nc_inq_attname(ncid, NC_GLOBAL, a, name), "attribute name");
      const std::string s = name;
      if (s.rfind("zrn_block_", 0) != 0) continue;
      ZrnCustomBlock b;
      b.name = s.substr(10);
      nc_type type;
      Check(nc_inq_atttype(ncid, NC_GLOBAL, name, &type), "attribute type");
      b.integer = type != NC_DOUBLE && type != NC_FLOAT;
      if (GetDoubles(ncid, NC_GLOBAL, name, b.values)) f.blocks.push_back(std::move(b));
    }
    int crs = -1;
    if (nc_inq_varid(ncid, "crs", &crs) == NC_NOERR) {
      // The WKT is taken from crs_wkt, or from spatial_ref as written by other tools.
      if (!GetText(ncid, crs, "crs_wkt", f.crs_wkt)) GetText(ncid, crs, "spatial_ref", f.crs_wkt);
      GetInt(ncid, crs, "epsg", f.epsg);
    }

    // Mesh topology.
    MeshDims md;
    const VarInfo* topology = nullptr;
    // Only the first variable with cf_role mesh_topology is used. A second mesh in the file is
    // read as if it held ordinary variables.
    for (const auto& v : vars) {
      std::string role;
      if (GetText(ncid, v.id, "cf_role", role) && role == "mesh_topology") {
        topology = &v;
        break;
      }
    }
    // Collects every variable named in the topology's connectivity and coordinate attributes, plus
    // the fixed-suffix variables DefineMesh writes. These describe the mesh and must not become
    // items.
    std::set<std::string> geometry;  // variables that describe the mesh, not items
    if (topology != nullptr) {
      geometry.insert(topology->name);
      std::string s;
      for (const char* att : {"node_coordinates", "face_node_connectivity", "edge_node_connectivity",
                              "face_coordinates", "edge_coordinates", "face_edge_connectivity",
                              "face_face_connectivity", "edge_face_connectivity", "boundary_node_connectivity"})
        if (GetText(ncid, topology->id, att, s))
          for (const auto& w : Words(s)) geometry.insert(w);
      const std::string p = topology->name;
      for (const char* suffix : {"_node_z", "_node_id", "_node_code", "_face_id", "_face_type"})
        geometry.insert(p + suffix);
      int fnv = -1;
      // The face dimension is the first dimension of the face node table, and the node dimension
      // is the only dimension of the node x variable.
      if (GetText(ncid, topology->id, "face_node_connectivity", s) && !Words(s).empty() &&
          nc_inq_varid(ncid, Words(s)[0].c_str(), &fnv) == NC_NOERR) {
        int fd[2];
        Check(nc_inq_vardimid(ncid, fnv, fd), "face nodes");
        md.faces = fd[0];
      }
      int xv = -1;
      if (GetText(ncid, topology->id, "node_coordinates", s) && !Words(s).empty() &&
          nc_inq_varid(ncid, Words(s)[0].c_str(), &xv) == NC_NOERR) {
        Check(nc_inq_vardimid(ncid, xv, &md.nodes), "node dimension");
      }
      nc_inq_dimid(ncid, "mesh2d_nVolumes", &md.volumes);
      // A topology without both node and face dimensions cannot place mesh items, so the file is
      // refused.
      if (md.nodes < 0 || md.faces < 0) throw NcFailure{"mesh topology without nodes or faces"};
    }
    int file_type = 0;
    const bool has_type = GetInt(ncid, NC_GLOBAL, "zrn_file_type", file_type);
    // A mesh file keeps its recorded type when that is a mesh type. Otherwise it becomes
    // kZrnFileMesh2D, and any file without a topology becomes kZrnFileData.
    if (topology != nullptr) f.file_type = has_type && zrnIsMeshFileType(file_type) ? file_type : kZrnFileMesh2D;
    else f.file_type = kZrnFileData;
    // A name whose kind is 4 promises a mesh, so a file with that name but no topology gets the
    // file-type code.
    if (zrnFileKind(file_name) == 4 && topology == nullptr) {
      code = kZrnErrFileType;
      throw NcFailure{"no mesh topology in a .zrnu file"};
    }
    // When the file type's custom block is TANO_KX but the file lacks it, the block is rebuilt as
    // nodes, faces, topology dimension, 0, 0. ReadMeshRows reads values 3 to 5 from it.
    if (topology != nullptr && zrnCustomBlockName(f.file_type) == "TANO_KX") {
      bool have_block = false;
      for (const auto& b : f.blocks) have_block = have_block || b.name == "TANO_KX";
      if (!have_block) {
        int tdim = 2;
        GetInt(ncid, topology->id, "topology_dimension", tdim);
        f.blocks.push_back(ZrnCustomBlock{
            "TANO_KX", true,
            {double(DimLen(ncid, md.nodes)), double(DimLen(ncid, md.faces)), double(tdim), 0.0, 0.0}});
      }
    }

    code = kZrnErrTimeAxis;
    int time_dim = -1;
    ReadTimeAxis(f, vars, time_dim);

    // Items: variables numbered by zrn_item / zrn_static, or, in files of
    // other tools, every non-coordinate variable along time in file order.
    code = kZrnErrItem;
    std::string bounds;
    // The time bounds variable, if any, is excluded from the items.
    if (f.time_varid >= 0) GetText(ncid, f.time_varid, "bounds", bounds);
    bool numbered = false;
    // If any variable carries zrn_item, the file counts as one of this program's. Only numbered
    // variables then become items, and unnumbered ones are ignored.
    for (const auto& v : vars) numbered = numbered || HasAtt(ncid, v.id, "zrn_item");
    std::vector<std::pair<int, const VarInfo*>> dyn, sta;
    for (const auto& v : vars) {
      if (v.id == f.time_varid || v.name == bounds || geometry.count(v.name) > 0 || v.name == "crs")
        continue;
      // Text variables are never items.
      if (v.type == NC_CHAR || v.type == NC_STRING) continue;
      const bool timed = !v.dims.empty() && v.dims[0] == time_dim;
      int number = 0;
      // A zrn_static attribute still numbers static items in files without zrn_item. A timed
      // variable lacking zrn_item, or an untimed one lacking zrn_static, is then skipped.
      if (numbered || HasAtt(ncid, v.id, "zrn_static")) {
        if (timed && GetInt(ncid, v.id, "zrn_item", number)) dyn.emplace_back(number, &v);
        else if (!timed && GetInt(ncid, v.id, "zrn_static", number)) sta.emplace_back(number, &v);
      } else if (timed && !(v.dims.size() == 1 && DimName(ncid, v.dims[0]) == v.name)) {
        dyn.emplace_back(static_cast<int>(dyn.size()) + 1, &v);
      }
    }
    // Sorts by number and requires exactly 1..n. Numbers {1, 3} fail at the second entry, and so
    // do duplicates such as {1, 1}.
    auto order = [&](std::vector<std::pair<int, const VarInfo*>>& list, const char* what) {
      std::sort(list.begin(), list.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      for (std::size_t k = 0; k < list.size(); ++k)
        if (list[k].first != static_cast<int>(k) + 1)
          throw NcFailure{std::string(what) + " numbers are not 1.." + std::to_string(list.size())};
    };
    order(dyn, "item");
    order(sta, "static item");
    // From here on a failure comes from reading an item's axis, so it gets the spatial-axis code.
    code = kZrnErrSpatialAxis;
    for (const auto& [number, v] : dyn) {
      // first = 1 skips the time dimension. The packing attributes are kept per item,
      // index-aligned with f.items, for the later reads.
      f.items.push_back(ItemOfVariable(f, *v, 1, md));
      f.item_varid.push_back(v->id);
      double fill, missing, scale, offset;
      Packing(ncid, v->id, v->type, fill, missing, scale, offset);
      f.fill.push_back(fill);
      f.missing.push_back(missing);
      f.scale.push_back(scale);
      f.offset.push_back(offset);
    }
    // Static items need no packing kept: zrnStaticGetData reads it again on each call.
    for (const auto& [number, v] : sta) {
      f.statics.push_back(ItemOfVariable(f, *v, 0, md));
      f.static_varid.push_back(v->id);
    }
  } catch (const NcFailure& e) {
    nc_close(ncid);
    f.ncid = -1;
    return Fail(f, code, e.what);
  }
  // can_write follows the access mode, so zrnFileEdit allows static writes and block edits while
  // zrnFileRead does not.
  f.header_ready = true;
  f.can_write = write_access;
  f.next_item = 1;
  f.current_step = 0;
  f.next_static = 0;
  f.dynamic_started = false;
  return kZrnOk;
}

// ---- records ------------------------------------------------------------------------------

void Advance(ZrnFile& f) {
  // After the last item the position wraps to item 1 of the next step. For example, with 3 items,
  // step 0 item 3 moves to step 1 item 1.
  if (++f.next_item > static_cast<int>(f.items.size())) {
    f.next_item = 1;
    ++f.current_step;
  }
}

// Writes values first .. first + n - 1 of the next dynamic item's record:
// the parts of a record follow one another from value 0, and the record is
// complete, and the position moves on, with its last value. Only a list is
// written in parts; any other record is written whole.
template <class T>
int WriteRecordPart(ZrnFile& f, double time, const T* data, long first, long n) {
  // Needs a file created by zrnFileCreate or continued by zrnFileAppend. f.writing is what
  // distinguishes these from files opened by zrnFileEdit.
  if (f.ncid < 0 || !f.writing || !f.header_ready)
    return Fail(f, kZrnErrWriteDynamic, "file is not open for writing");
  if (f.items.empty()) return Fail(f, kZrnErrDynamicBlock, "file has no dynamic items");
  const int item = f.next_item;
  ZrnItemInfo& it = f.items[static_cast<size_t>(item - 1)];
  const long count = it.axis.Count();
  const bool list = IsList(it.axis);
  // Refuses missing data, an empty part, a part that does not start where the last one ended, or
  // one that runs past the record. For example, with 400 of 1000 written, first = 500 fails. A
  // non-list must be written whole in one call.
  if (data == nullptr || n < 1 || first != f.part_written || first + n > count || (!list && n != count)) {
    // The message depends on where the failure happens. At the start of a record it gives the
    // expected size, for example "item 2 takes 6000 values, got 5999". Otherwise it gives the
    // part's position.
    if (first == 0 && f.part_written == 0)
      return Fail(f, kZrnErrWriteDynamic, "item " + std::to_string(item) + " takes " + std::to_string(count) +
                                              " values, got " + std::to_string(n));
    return Fail(f, kZrnErrWriteDynamic, "item " + std::to_string(item) + ": values " + std::to_string(first) +
                                            " to " + std::to_string(first + n - 1) + " do not follow the " +
                                            std::to_string(f.part_written) + " of " + std::to_string(count) +
                                            " written");
  }
  const int step = f.current_step;
  // The step's time is written once, with the first part of item 1. For the other items the time
  // argument is ignored.
  if (item == 1 && first == 0) {
    double t = time;
    // Equidistant axes ignore the time argument. Calendar axes count from 0, and relative axes
    // from the start offset: an offset of 600 with dt = 60 gives 780 at step 3.
    if (f.time.type == kZrnTimeEqCalendar) t = step * f.time.dt;
    else if (f.time.type == kZrnTimeEqRelative) t = f.time.start_offset + step * f.time.dt;
    if (!std::isfinite(t)) return Fail(f, kZrnErrTimeAxis, "time of step is not finite");
    // Times must rise strictly across steps. After zrnFileAppend this includes the last step
    // already in the file.
    if (step > 0 && !(t > f.last_time))
      return Fail(f, kZrnErrTimeAxis, "time " + std::to_string(t) + " s does not follow " +
                                          std::to_string(f.last_time) + " s");
    const size_t index = static_cast<size_t>(step);
    const int nc = nc_put_var1_double(f.ncid, f.time_varid, &index, &t);
    if (nc != NC_NOERR) return Fail(f, kZrnErrWriteDynamic, nc_strerror(nc));
    if (step == 0) f.first_time = t;
    f.last_time = t;
  }
  size_t start[4], cnt[4];
  const int nd = RecordShape(it.axis, true, step, start, cnt);
  std::vector<T>& stored = RecordBuffer(f, data);
  // A list goes out in chunks of the buffer size. For example, 1,200,000 values with a buffer of
  // 524288 take calls of 524288, 524288 and 151424. A grid record goes out whole, because the
  // buffer holds its full count.
  const long piece = list ? static_cast<long>(stored.size()) : n;
  for (long done = 0; done < n; done += piece) {
    const long m = std::min(piece, n - done);
    if (list) {
      // The list dimension is the last one, so only its start and count move from chunk to chunk.
      start[nd - 1] = static_cast<size_t>(first + done);
      cnt[nd - 1] = static_cast<size_t>(m);
    }
    StoreValues(data + done, m, f.delete_value, it.precision, stored.data());
    const int nc = PutValues(f.ncid, f.item_varid[static_cast<size_t>(item - 1)], start, cnt, stored.data());
    if (nc != NC_NOERR) return Fail(f, kZrnErrWriteDynamic, nc_strerror(nc));
  }
  // Statistics come from the caller's values before storage, so delete values are skipped there
  // too.
  AddStatistics(it, data, n, f.delete_value);
  f.dynamic_started = true;
  f.part_written = first + n;
  // A part that leaves the record incomplete keeps the position on the same item, waiting for the
  // next part.
  if (f.part_written < count) return kZrnOk;
  f.part_written = 0;
  Advance(f);
  // Completing the last item of a step sets the step count, and flushes the file when that was
  // asked for at creation or append.
  if (f.next_item == 1) {
    f.time.nsteps = f.current_step;
    if (f.flush_each_step) {
      const int s = nc_sync(f.ncid);
      if (s != NC_NOERR) return Fail(f, kZrnErrFlush, nc_strerror(s));
    }
  }
  return kZrnOk;
}

// Reads the whole record at the current position, converts fill, missing and packed values, adds
// it to the item's statistics and advances. n must equal the item's full count.
int ReadRecord(ZrnFile& f, int& item, double& time, double* data, long n) {
  if (f.ncid < 0 || !f.header_ready) return Fail(f, kZrnErrReadDynamic, "file is not open");
  if (f.items.empty()) return Fail(f, kZrnErrDynamicBlock, "file has no dynamic items");
  const int k = f.next_item;
  const int step = f.current_step;
  // Reading past the last step fails and leaves the position unchanged.
  if (step >= f.time.nsteps)
    return Fail(f, kZrnErrReadDynamic, "no time step " + std::to_string(step) + " (file has " +
                                           std::to_string(f.time.nsteps) + ")");
  ZrnItemInfo& it = f.items[static_cast<size_t>(k - 1)];
  const long count = it.axis.Count();
  if (n != count || data == nullptr)
    return Fail(f, kZrnErrReadDynamic, "item " + std::to_string(k) + " holds " +
                                           std::to_string(count) + " values, asked for " +
                                           std::to_string(n));
  size_t start[4], cnt[4];
  RecordShape(it.axis, true, step, start, cnt);
  const int var = f.item_varid[static_cast<size_t>(k - 1)];
  const int nc = nc_get_vara_double(f.ncid, var, start, cnt, data);
  if (nc != NC_NOERR) return Fail(f, kZrnErrReadDynamic, nc_strerror(nc));
  nc_type type;
  // The stored type decides whether fill values are compared at float precision.
  nc_inq_vartype(f.ncid, var, &type);
  const size_t j = static_cast<size_t>(k - 1);
  Unpack(data, n, f.fill[j], f.missing[j], f.scale[j], f.offset[j], type, f.delete_value);
  AddStatistics(it, data, n, f.delete_value);
  item = k;
  // The time returned is in seconds from the axis start, as prepared by ReadTimeAxis.
  time = f.step_times[static_cast<size_t>(step)];
  f.dynamic_started = true;
  Advance(f);
  return kZrnOk;
}

// Static numbers start at 1. Any number out of range gives -1.
int FindStaticVar(const ZrnFile& f, int static_no) {
  if (static_no < 1 || static_no > static_cast<int>(f.statics.size())) return -1;
  return f.static_varid[static_cast<size_t>(static_no - 1)];
}

template <class T>
int WriteStatic(ZrnFile& f, int static_no, const T* data, long n) {
  // can_write, not writing, is tested, so static items can also be written into a file opened with
  // zrnFileEdit. All of them must come before the first dynamic record.
  if (f.ncid < 0 || !f.can_write) return Fail(f, kZrnErrWriteStatic, "file is not open for writing");
  if (f.dynamic_started) return Fail(f, kZrnErrStaticWriteAfterDynamic, "");
  const int var = FindStaticVar(f, static_no);
  if (var < 0) return Fail(f, kZrnErrStaticBlock, "no static item " + std::to_string(static_no));
  ZrnItemInfo& it = f.statics[static_cast<size_t>(static_no - 1)];
  if (n != it.axis.Count() || data == nullptr)
    return Fail(f, kZrnErrWriteStatic, "static item " + std::to_string(static_no) + " takes " +
                                           std::to_string(it.axis.Count()) + " values, got " +
                                           std::to_string(n));
  size_t start[4], cnt[4];
  RecordShape(it.axis, false, 0, start, cnt);
  // A fresh buffer for each call. Static items do not use the record buffers, which are sized for
  // dynamic items only.
  std::vector<T> stored(static_cast<size_t>(n));
  StoreValues(data, n, f.delete_value, it.precision, stored.data());
  const int nc = PutValues(f.ncid, var, start, cnt, stored.data());
  if (nc != NC_NOERR) return Fail(f, kZrnErrWriteStatic, nc_strerror(nc));
  AddStatistics(it, data, n, f.delete_value);
  return kZrnOk;
}

}  // namespace

// ---- entry points -------------------------------------------------------------------------

int zrnFileCreate(ZrnFile& f, bool flush_each_step, int* status) {
  // The flush flag must be set before CreateFile, which keeps it in f for each completed step.
  f.flush_each_step = flush_each_step;
  return Finish(f, CreateFile(f), status);
}

int zrnFileRead(ZrnFile& f, const std::string& file_name, int* status) {
  return Finish(f, OpenFile(f, file_name, false), status);
}

int zrnFileEdit(ZrnFile& f, const std::string& file_name, int* status) {
  return Finish(f, OpenFile(f, file_name, true), status);
}

int zrnFileAppend(ZrnFile& f, const std::string& file_name, bool flush_each_step, int* status) {
  // Continues an existing file: opens it for writing, puts the write position after its last step,
  // and keeps its last time so the next step must be later.
  int code = OpenFile(f, file_name, true);
  if (code == kZrnOk) {
    if (f.time.type == kZrnTimeUndefined) {
      nc_close(f.ncid);
      f.ncid = -1;
      code = Fail(f, kZrnErrTimeAxis, "file has no time axis to append to");
    } else {
      f.writing = true;
      SizeRecord(f);
      f.flush_each_step = flush_each_step;
      // The next write starts at item 1 of step nsteps, one past the last stored step.
      f.current_step = f.time.nsteps;
      if (f.time.nsteps > 0) {
        f.first_time = f.step_times.front();
        f.last_time = f.step_times.back();
      }
      // Step times are not kept up to date while writing, so the list read at opening is dropped.
      f.step_times.clear();
      // Marking dynamic data as started refuses any further static items or static writes in an
      // existing series.
      f.dynamic_started = true;
    }
  }
  return Finish(f, code, status);
}

int zrnFileFlush(ZrnFile& f, int* status) {
  if (f.ncid < 0) return Finish(f, Fail(f, kZrnErrFlush, "file is not open"), status);
  // Writes buffered data to disk without closing, so a concurrent reader sees the steps so far.
  const int nc = nc_sync(f.ncid);
  return Finish(f, nc == NC_NOERR ? kZrnOk : Fail(f, kZrnErrFlush, nc_strerror(nc)), status);
}

int zrnFileClose(ZrnFile& f, int* status) {
  if (f.ncid < 0) return Finish(f, Fail(f, kZrnErrFlush, "file is not open"), status);
  // The handle and write flags are cleared even when closing fails. The error is still reported
  // afterwards.
  const int nc = nc_close(f.ncid);
  f.ncid = -1;
  f.writing = false;
  f.can_write = false;
  // The summary lines, including statistics gathered during writing or reading, are logged before
  // the status is returned.
  for (const auto& line : ZrnSummaryLines(f)) WriteLogLine(line);
  return Finish(f, nc == NC_NOERR ? kZrnOk : Fail(f, kZrnErrFlush, nc_strerror(nc)), status);
}

int zrnFileDelete(const std::string& file_name, int* status) {
  // A file that does not exist counts as deleted. Any other failure of remove is reported with the
  // system's error text.
  if (std::remove(file_name.c_str()) != 0 && errno != ENOENT)
    return Finish(file_name, std::strerror(errno), kZrnErrOpen, status);
  return Finish(file_name, "", kZrnOk, status);
}

int zrnSetCustomBlockValue(ZrnFile& f, const std::string& name, int k, double value,
                           int* status) {
  // Value places k start at 1. Only the first block of that name is changed.
  for (auto& b : f.blocks) {
    if (b.name != name) continue;
    if (k < 1 || k > static_cast<int>(b.values.size()))
      return Finish(f, Fail(f, kZrnErrSetBlock, "block " + name + " has no value " + std::to_string(k)),
                    status);
    if (f.header_ready && !f.can_write)
      return Finish(f, Fail(f, kZrnErrSetBlock, "file is open for reading only"), status);
    // The value in memory changes before the file is touched, so it stays changed even when
    // writing the attribute fails.
    b.values[static_cast<size_t>(k - 1)] = value;
    if (f.ncid >= 0) {
      const std::string att = "zrn_block_" + name;
      int nc = nc_redef(f.ncid);
      // NC_EINDEFINE means the file is already in define mode, which is accepted the same way. A
      // failure to end define mode is reported only when the attribute write itself succeeded.
      if (nc == NC_NOERR || nc == NC_EINDEFINE) {
        if (b.integer) {
          std::vector<int> iv(b.values.size());
          for (std::size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<int>(std::lround(b.values[i]));
          nc = nc_put_att_int(f.ncid, NC_GLOBAL, att.c_str(), NC_INT, iv.size(), iv.data());
        } else {
          nc = nc_put_att_double(f.ncid, NC_GLOBAL, att.c_str(), NC_DOUBLE, b.values.size(),
                                 b.values.data());
        }
        const int end = nc_enddef(f.ncid);
        if (nc == NC_NOERR) nc = end;
      }
      if (nc != NC_NOERR) return Finish(f, Fail(f, kZrnErrSetBlock, nc_strerror(nc)), status);
    }
    return Finish(f, kZrnOk, status);
  }
  return Finish(f, Fail(f, kZrnErrSetBlock, "no block " + name), status);
}

// The copying form makes its own copy and hands it to the moving form, so both take the same path.
int zrnSetMesh(ZrnFile& f, const ZrnMeshData& mesh, int* status) { return zrnSetMesh(f, ZrnMeshData(mesh), status); }

int zrnSetMesh(ZrnFile& f, ZrnMeshData&& mesh, int* status) {
  if (!f.writing || f.header_ready)
    return Finish(f, Fail(f, kZrnErrCreateHeader, "header is closed"), status);
  if (!zrnIsMeshFileType(f.file_type))
    return Finish(f, Fail(f, kZrnErrFileType, "a mesh needs a file type 2000..2004"), status);
  const std::string problem = MeshProblem(mesh);
  if (!problem.empty()) return Finish(f, Fail(f, kZrnErrCreateHeader, problem), status);
  // The counts must be taken before the move, because mesh is empty afterwards.
  const std::vector<int> kx{mesh.nnodes(), mesh.nelements(), mesh.ndim, mesh.nlayers, mesh.nlayers_sigma};
  f.mesh = std::move(mesh);
  // The TANO_KX block records nodes, elements, dimension, layers and sigma layers, and is written
  // into the file with the other blocks.
  const int code = zrnAddCustomBlock(f, "TANO_KX", kx, status);
  return code != kZrnOk ? code : Finish(f, kZrnOk, status);
}

int zrnSetMeshSize(ZrnFile& f, long nnodes, long nelements, int max_nodes, long nedges, int* status) {
  if (!f.writing || f.header_ready)
    return Finish(f, Fail(f, kZrnErrCreateHeader, "header is closed"), status);
  if (!zrnIsMeshFileType(f.file_type))
    return Finish(f, Fail(f, kZrnErrFileType, "a mesh needs a file type 2000..2004"), status);
  // Counts must fit in int, because the TANO_KX block and the mesh arrays hold ints. An element
  // has 1 to 9 nodes, and nedges may be 0 for a mesh without an edge table.
  const long most = std::numeric_limits<int>::max();
  if (nnodes < 1 || nelements < 1 || nnodes > most || nelements > most || max_nodes < 1 || max_nodes > 9 ||
      nedges < 0)
    return Finish(f, Fail(f, kZrnErrCreateHeader, "mesh of " + std::to_string(nnodes) + " nodes, " +
                                                      std::to_string(nelements) + " elements of at most " +
                                                      std::to_string(max_nodes) + " nodes"),
                  status);
  // Emptying the whole mesh makes MeshInParts true, so CreateFile uses these counts.
  f.mesh = ZrnMeshData{};
  f.mesh_nnodes = nnodes;
  f.mesh_nelements = nelements;
  f.mesh_max_nodes = max_nodes;
  f.mesh_nedges = nedges;
  f.mesh_varid.clear();
  // A mesh written in parts is recorded as 2D with no layers.
  const std::vector<int> kx{static_cast<int>(nnodes), static_cast<int>(nelements), 2, 0, 0};
  const int code = zrnAddCustomBlock(f, "TANO_KX", kx, status);
  return code != kZrnOk ? code : Finish(f, kZrnOk, status);
}

namespace {

// Writes values first .. first + n - 1 of a mesh variable of width columns.
template <class T>
int PutMeshPart(ZrnFile& f, int var, long total, long first, long n, const T* v, int width = 1) {
  // Works only on a mesh defined in parts by CreateFile, since only then are the variable ids in
  // f.mesh_varid.
  if (f.ncid < 0 || f.mesh_varid.empty() || var < 0)
    return Fail(f, kZrnErrWriteStatic, "the file has no mesh to write in parts");
  if (first < 0 || n < 1 || first + n > total || v == nullptr)
    return Fail(f, kZrnErrWriteStatic, "mesh values " + std::to_string(first) + " to " +
                                           std::to_string(first + n - 1) + " of " + std::to_string(total));
  // Two start and count entries cover the wide tables. For one-dimensional variables only the
  // first entry is used, so width must stay 1 for them.
  const size_t start[2] = {static_cast<size_t>(first), 0};
  const size_t count[2] = {static_cast<size_t>(n), static_cast<size_t>(width)};
  int nc;
  // The put call is chosen at compile time from the element type, with no conversion in this code.
  if constexpr (std::is_same_v<T, int>) nc = nc_put_vara_int(f.ncid, var, start, count, v);
  else nc = nc_put_vara_double(f.ncid, var, start, count, v);
  return nc == NC_NOERR ? kZrnOk : Fail(f, kZrnErrWriteStatic, nc_strerror(nc));
}

// Indexes of f.mesh_varid. The order must match the initializer in CreateFile.
enum MeshVar { kNodeX, kNodeY, kNodeZ, kNodeId, kNodeCode, kFaceNodes, kEdgeNodes, kFaceId, kFaceType, kFaceX, kFaceY };

// Gives -1 when no mesh is defined in parts, which PutMeshPart refuses.
int MeshVarId(const ZrnFile& f, MeshVar v) { return f.mesh_varid.empty() ? -1 : f.mesh_varid[v]; }

}  // namespace

int zrnWriteMeshNodes(ZrnFile& f, long first, long n, const double* x, const double* y, const double* z,
                      const int* id, const int* code, int* status) {
  // All five arrays are needed. A null array fails that variable, and the arrays before it stay
  // written, because each put goes straight to the file.
  const long t = f.mesh_nnodes;
  int r = PutMeshPart(f, MeshVarId(f, kNodeX), t, first, n, x);
  if (r == kZrnOk) r = PutMeshPart(f, MeshVarId(f, kNodeY), t, first, n, y);
  if (r == kZrnOk) r = PutMeshPart(f, MeshVarId(f, kNodeZ), t, first, n, z);
  if (r == kZrnOk) r = PutMeshPart(f, MeshVarId(f, kNodeId), t, first, n, id);
  if (r == kZrnOk) r = PutMeshPart(f, MeshVarId(f, kNodeCode), t, first, n, code);
  return Finish(f, r, status);
}

int zrnWriteMeshElements(ZrnFile& f, long first, long n, const int* face_nodes, const int* id, const int* type,
                         const double* cx, const double* cy, int* status) {
  const long t = f.mesh_nelements;
  // The face node rows are mesh_max_nodes wide, 0-based, with -1 in unused columns, as the file
  // declares through start_index and _FillValue.
  int r = PutMeshPart(f, MeshVarId(f, kFaceNodes), t, first, n, face_nodes, f.mesh_max_nodes);
  if (r == kZrnOk) r = PutMeshPart(f, MeshVarId(f, kFaceId), t, first, n, id);
  if (r == kZrnOk) r = PutMeshPart(f, MeshVarId(f, kFaceType), t, first, n, type);
  if (r == kZrnOk) r = PutMeshPart(f, MeshVarId(f, kFaceX), t, first, n, cx);
  if (r == kZrnOk) r = PutMeshPart(f, MeshVarId(f, kFaceY), t, first, n, cy);
  return Finish(f, r, status);
}

int zrnWriteMeshEdges(ZrnFile& f, long first, long n, const int* nodes, int* status) {
  // The edge table takes n pairs of 0-based node numbers, that is 2n ints.
  return Finish(f, PutMeshPart(f, MeshVarId(f, kEdgeNodes), f.mesh_nedges, first, n, nodes, 2), status);
}

namespace {

// The variables of a mesh file's topology: the node coordinates, the element
// (face) node table, the counts and the numbering of that table.
struct MeshTopology {
  // Id of the variable whose cf_role is mesh_topology.
  int topo = -1;       // the topology variable
  std::string prefix;  // its name, the stem of the others
  std::string x_name, y_name, table_name;
  // Ids of the node x and y variables and of the face node table.
  int xv = -1, yv = -1, fv = -1;
  // Node count, element count, and the table width (its second dimension).
  int nn = 0, ne = 0, width = 0;
  // Index base and fill value of the table, kept at 0 and the library's integer default when the
  // attributes are absent.
  int start_index = 0, fill = NC_FILL_INT;
};

// Reads the topology again from the file on each call, so it works on any UGRID file opened here.
// It throws when the topology lacks two node coordinates or a two-dimensional face node table.
MeshTopology FindMeshTopology(int ncid) {
  MeshTopology t;
  for (const auto& v : ListVariables(ncid)) {
    std::string role;
    if (GetText(ncid, v.id, "cf_role", role) && role == "mesh_topology") {
      t.topo = v.id;
      break;
    }
  }
  const int topo = t.topo;
  if (topo < 0) throw NcFailure{"no mesh topology"};
  char tname[NC_MAX_NAME + 1];
  Check(nc_inq_varname(ncid, topo, tname), "topology");
  t.prefix = tname;
  std::string s;
  // node_coordinates must name exactly two variables, x first.
  if (!GetText(ncid, topo, "node_coordinates", s) || Words(s).size() != 2)
    throw NcFailure{"node_coordinates must name two variables"};
  const auto xy = Words(s);
  t.x_name = xy[0];
  t.y_name = xy[1];
  if (!GetText(ncid, topo, "face_node_connectivity", s) || Words(s).empty())
    throw NcFailure{"no face_node_connectivity"};
  t.table_name = Words(s)[0];
  Check(nc_inq_varid(ncid, t.x_name.c_str(), &t.xv), t.x_name);
  Check(nc_inq_varid(ncid, t.y_name.c_str(), &t.yv), t.y_name);
  Check(nc_inq_varid(ncid, t.table_name.c_str(), &t.fv), t.table_name);
  int ndim_nodes, fd[2], fnd = 0;
  // The node count comes from the first dimension of the x variable.
  Check(nc_inq_vardimid(ncid, t.xv, &ndim_nodes), "node dimension");
  Check(nc_inq_varndims(ncid, t.fv, &fnd), "face nodes");
  if (fnd != 2) throw NcFailure{t.table_name + " must have two dimensions"};
  Check(nc_inq_vardimid(ncid, t.fv, fd), "face dimensions");
  t.nn = DimLen(ncid, ndim_nodes);
  t.ne = DimLen(ncid, fd[0]);
  t.width = DimLen(ncid, fd[1]);
  GetInt(ncid, t.fv, "start_index", t.start_index);
  // Read through GetInt, so a fill value of any numeric type is accepted.
  GetInt(ncid, t.fv, "_FillValue", t.fill);
  return t;
}

// Elements first+1 .. first+n of the table: their node places (from 1)
// appended to list, the end of each element's nodes in list to end.
void ReadElementRows(int ncid, const MeshTopology& t, long first, long n, std::vector<int>& end,
                     std::vector<int>& list) {
  // The buffer holds n whole rows of the table.
  std::vector<int> fn(static_cast<size_t>(n) * static_cast<size_t>(t.width));
  const size_t start[2] = {static_cast<size_t>(first), 0};
  const size_t count[2] = {static_cast<size_t>(n), static_cast<size_t>(t.width)};
  Check(nc_get_vara_int(ncid, t.fv, start, count, fn.data()), t.table_name);
  for (long i = 0; i < n; ++i) {
    int k = 0;
    for (int j = 0; j < t.width; ++j) {
      const int node = fn[static_cast<size_t>(i) * static_cast<size_t>(t.width) + static_cast<size_t>(j)];
      // Fill entries, and entries below the index base, such as -1 in a 0-based table, mark unused
      // columns and are skipped.
      if (node == t.fill || node < t.start_index) continue;
      if (node - t.start_index >= t.nn)
        throw NcFailure{"element " + std::to_string(first + i + 1) + " refers to node " + std::to_string(node)};
      // Nodes are stored from 1. For example, with start_index 0, table value 4 becomes 5; with
      // start_index 1, table value 5 stays 5.
      list.push_back(node - t.start_index + 1);
      ++k;
    }
    // An element with fewer than three valid nodes is refused and stops the whole read.
    if (k < 3)
      throw NcFailure{"element " + std::to_string(first + i + 1) + " has " + std::to_string(k) + " nodes"};
    // end holds cumulative counts. For example, rows {0,1,2,-1} and {1,2,3,-1} give end {3, 6} and
    // list {1,2,3,2,3,4}.
    end.push_back(static_cast<int>(list.size()));
  }
}

}  // namespace

int zrnGetMeshSize(ZrnFile& f, long& nnodes, long& nelements, int* status) {
  if (f.ncid < 0 || !zrnIsMeshFileType(f.file_type))
    return Finish(f, Fail(f, kZrnErrFileType, "not an open mesh file"), status);
  try {
    // Reads the topology for its sizes only, so nothing else of the mesh is checked here.
    const MeshTopology t = FindMeshTopology(f.ncid);
    nnodes = t.nn;
    nelements = t.ne;
  } catch (const NcFailure& e) {
    return Finish(f, Fail(f, kZrnErrReadStatic, e.what), status);
  }
  return Finish(f, kZrnOk, status);
}

int zrnReadElementNodes(ZrnFile& f, long first, long n, std::vector<int>& end, std::vector<int>& nodes,
                        int* status) {
  // Both outputs are emptied first, and again on failure, so they never hold a partial result.
  end.clear();
  nodes.clear();
  if (f.ncid < 0 || !zrnIsMeshFileType(f.file_type))
    return Finish(f, Fail(f, kZrnErrFileType, "not an open mesh file"), status);
  try {
    const MeshTopology t = FindMeshTopology(f.ncid);
    // first is 0-based and n must be at least 1. The range must lie inside the table.
    if (first < 0 || n < 1 || first + n > t.ne)
      throw NcFailure{"elements " + std::to_string(first + 1) + " to " + std::to_string(first + n) +
                      " asked of a mesh of " + std::to_string(t.ne)};
    ReadElementRows(f.ncid, t, first, n, end, nodes);
  } catch (const NcFailure& e) {
    end.clear();
    nodes.clear();
    return Finish(f, Fail(f, kZrnErrReadStatic, e.what), status);
  }
  return Finish(f, kZrnOk, status);
}

namespace {

// Nodes nfirst+1 .. nfirst+nn and elements efirst+1 .. efirst+ne of the
// file's mesh into `mesh` (numbered from 1 there; element nodes, node ids
// and element ids as the file gives them, ids defaulting to the places).
void ReadMeshRows(ZrnFile& f, const MeshTopology& t, long nfirst, long nn, long efirst, long ne, ZrnMeshData& mesh) {
  const int ncid = f.ncid;
  const std::string& p = t.prefix;
  double v = 0;
  int st = 0;
  // Dimension and layer counts come from TANO_KX values 3 to 5 and are truncated to int. They
  // default to 2, to 0, and to the layer count.
  mesh.ndim = zrnGetCustomBlockValue(f, "TANO_KX", 3, v, &st) == kZrnOk ? int(v) : 2;
  mesh.nlayers = zrnGetCustomBlockValue(f, "TANO_KX", 4, v, &st) == kZrnOk ? int(v) : 0;
  mesh.nlayers_sigma = zrnGetCustomBlockValue(f, "TANO_KX", 5, v, &st) == kZrnOk ? int(v) : mesh.nlayers;
  const int nodes = static_cast<int>(nn), elements = static_cast<int>(ne);
  mesh.x.assign(nodes);
  mesh.y.assign(nodes);
  mesh.z.assign(nodes);
  mesh.node_id.assign(nodes);
  mesh.node_code.assign(nodes);
  const size_t nstart = static_cast<size_t>(nfirst), ncount = static_cast<size_t>(nn);
  const size_t estart = static_cast<size_t>(efirst), ecount = static_cast<size_t>(ne);
  Check(nc_get_vara_double(ncid, t.xv, &nstart, &ncount, mesh.x.begin()), t.x_name);
  Check(nc_get_vara_double(ncid, t.yv, &nstart, &ncount, mesh.y.begin()), t.y_name);
  int var = -1;
  if (nc_inq_varid(ncid, (p + "_node_z").c_str(), &var) == NC_NOERR)
    Check(nc_get_vara_double(ncid, var, &nstart, &ncount, mesh.z.begin()), "node z");
  // Without an id variable, node ids are their places in the whole mesh. For example, nfirst = 100
  // gives the first node read id 101.
  if (nc_inq_varid(ncid, (p + "_node_id").c_str(), &var) == NC_NOERR)
    Check(nc_get_vara_int(ncid, var, &nstart, &ncount, mesh.node_id.begin()), "node ids");
  else
    for (int i = 1; i <= nodes; ++i) mesh.node_id[i] = static_cast<int>(nfirst) + i;
  if (nc_inq_varid(ncid, (p + "_node_code").c_str(), &var) == NC_NOERR)
    Check(nc_get_vara_int(ncid, var, &nstart, &ncount, mesh.node_code.begin()), "node codes");
  std::vector<int> end, list;
  if (ne > 0) ReadElementRows(ncid, t, efirst, ne, end, list);
  mesh.element_id.assign(elements);
  mesh.element_type.assign(elements);
  mesh.node_start.assign(elements + 1);
  // node_start is built from the cumulative ends. For example, end {3, 7} gives node_start {1, 4,
  // 8}.
  mesh.node_start[1] = 1;
  for (int e = 1; e <= elements; ++e) {
    mesh.node_start[e + 1] = end[static_cast<size_t>(e - 1)] + 1;
    const int k = mesh.node_start[e + 1] - mesh.node_start[e];
    mesh.element_id[e] = static_cast<int>(efirst) + e;
    // The defaults are the element's place as id, and 21 for three nodes, 25 for four, and 0 for
    // any other count. The id and type variables replace them below when the file has them.
    mesh.element_type[e] = k == 3 ? 21 : k == 4 ? 25 : 0;
  }
  // The node list is copied into the mesh's own array, which holds the node places from 1.
  mesh.node_list.assign(static_cast<int>(list.size()));
  std::copy(list.begin(), list.end(), mesh.node_list.begin());
  if (nc_inq_varid(ncid, (p + "_face_id").c_str(), &var) == NC_NOERR)
    Check(nc_get_vara_int(ncid, var, &estart, &ecount, mesh.element_id.begin()), "element ids");
  if (nc_inq_varid(ncid, (p + "_face_type").c_str(), &var) == NC_NOERR)
    Check(nc_get_vara_int(ncid, var, &estart, &ecount, mesh.element_type.begin()), "element types");
}

}  // namespace

int zrnReadMesh(ZrnFile& f, ZrnMeshData& mesh, int* status) {
  if (f.ncid < 0 || !zrnIsMeshFileType(f.file_type))
    return Finish(f, Fail(f, kZrnErrFileType, "not an open mesh file"), status);
  const int ncid = f.ncid;
  mesh = ZrnMeshData{};
  try {
    const MeshTopology t = FindMeshTopology(ncid);
    ReadMeshRows(f, t, 0, t.nn, 0, t.ne, mesh);
    std::string s;
    const int ne = t.ne;
    // Face centres are read only when face_coordinates names exactly two variables that exist.
    // Otherwise face_x and face_y stay empty.
    if (GetText(ncid, t.topo, "face_coordinates", s) && Words(s).size() == 2) {
      const auto fc = Words(s);
      int cxv, cyv;
      if (nc_inq_varid(ncid, fc[0].c_str(), &cxv) == NC_NOERR &&
          nc_inq_varid(ncid, fc[1].c_str(), &cyv) == NC_NOERR) {
        mesh.face_x.assign(ne);
        mesh.face_y.assign(ne);
        Check(nc_get_var_double(ncid, cxv, mesh.face_x.begin()), fc[0]);
        Check(nc_get_var_double(ncid, cyv, mesh.face_y.begin()), fc[1]);
      }
    }
  } catch (const NcFailure& e) {
    mesh = ZrnMeshData{};
    return Finish(f, Fail(f, kZrnErrReadStatic, e.what), status);
  }
  return Finish(f, kZrnOk, status);
}

// Reads part of a mesh. Zero counts are allowed, giving an empty node or element part. Face
// centres are not read here.
int zrnReadMeshRange(ZrnFile& f, long nfirst, long nnodes, long efirst, long nelements, ZrnMeshData& mesh,
                     int* status) {
  if (f.ncid < 0 || !zrnIsMeshFileType(f.file_type))
    return Finish(f, Fail(f, kZrnErrFileType, "not an open mesh file"), status);
  mesh = ZrnMeshData{};
  try {
    const MeshTopology t = FindMeshTopology(f.ncid);
    if (nfirst < 0 || nnodes < 0 || nfirst + nnodes > t.nn || efirst < 0 || nelements < 0 ||
        efirst + nelements > t.ne)
      throw NcFailure{"nodes " + std::to_string(nfirst + 1) + " to " + std::to_string(nfirst + nnodes) +
                      " or elements " + std::to_string(efirst + 1) + " to " + std::to_string(efirst + nelements) +
                      " asked of a mesh of " + std::to_string(t.nn) + " nodes and " + std::to_string(t.ne) +
                      " elements"};
    ReadMeshRows(f, t, nfirst, nnodes, efirst, nelements, mesh);
  } catch (const NcFailure& e) {
    mesh = ZrnMeshData{};
    return Finish(f, Fail(f, kZrnErrReadStatic, e.what), status);
  }
  return Finish(f, kZrnOk, status);
}

// ---- static items ------------------------------------------------------------------------

int zrnStaticCreate(ZrnFile& f, const ZrnItemInfo& info, int& static_no, int* status) {
  // Adds a static item to an open writable file. This works only before any dynamic record, and
  // reopens define mode to add the variable.
  if (f.ncid < 0 || !f.can_write)
    return Finish(f, Fail(f, kZrnErrWriteStatic, "file is not open for writing"), status);
  if (f.dynamic_started) return Finish(f, Fail(f, kZrnErrStaticWriteAfterDynamic, ""), status);
  if (info.name.empty() || (info.precision != kZrnFloat && info.precision != kZrnDouble))
    return Finish(f, Fail(f, kZrnErrItem, "static item '" + info.name + "'"), status);
  const std::string problem = zrn_detail::AxisProblem(info.axis);
  if (!problem.empty())
    return Finish(f, Fail(f, kZrnErrSpatialAxis, "static item '" + info.name + "': " + problem), status);
  // A grid item must agree with x, y and z already in the file. Otherwise it would need dimensions
  // of the same name with other sizes.
  const std::string other = OtherAxisInFile(f.ncid, info.axis);
  if (!other.empty())
    return Finish(f, Fail(f, kZrnErrSpatialAxis, "static item '" + info.name + "': " + other), status);
  // The statistics start empty for the new item, whatever the caller's info holds.
  ZrnItemInfo it = info;
  it.nvalues = 0;
  int code = kZrnOk;
  int nc = nc_redef(f.ncid);
  if (nc != NC_NOERR) return Finish(f, Fail(f, kZrnErrWriteStatic, nc_strerror(nc)), status);
  try {
    SpatialDims d;
    // Existing dimensions are looked up so that AxisDims reuses them. Those absent stay -1 and are
    // created.
    nc_inq_dimid(f.ncid, "x", &d.x);
    nc_inq_dimid(f.ncid, "y", &d.y);
    nc_inq_dimid(f.ncid, "z", &d.z);
    nc_inq_dimid(f.ncid, "mesh2d_nNodes", &d.nodes);
    nc_inq_dimid(f.ncid, "mesh2d_nFaces", &d.faces);
    nc_inq_dimid(f.ncid, "mesh2d_nVolumes", &d.volumes);
    int crs = -1;
    const bool have_crs = nc_inq_varid(f.ncid, "crs", &crs) == NC_NOERR;
    // The item is numbered one past the current static items, which is also the number
    // zrnStaticWrite takes.
    const int var = DefineItemVariable(f, d, -1, it, false,
                                       static_cast<int>(f.statics.size()) + 1, have_crs);
    Check(nc_enddef(f.ncid), "end of definitions");
    PutCoordinateValues(f.ncid, d);
    f.statics.push_back(it);
    f.static_varid.push_back(var);
    static_no = static_cast<int>(f.statics.size());
  } catch (const NcFailure& e) {
    // Define mode is ended after a failure too, so the file stays usable. Nothing is added to
    // f.statics in that case, and any failure gets the spatial-axis code.
    nc_enddef(f.ncid);
    code = Fail(f, kZrnErrSpatialAxis, e.what);
  }
  return Finish(f, code, status);
}

// Values must cover the whole item: n equal to its count.
int zrnStaticWrite(ZrnFile& f, int static_no, const double* data, long n, int* status) {
  return Finish(f, WriteStatic(f, static_no, data, n), status);
}

// Float values are stored through a float buffer, so a float infinity is written without
// conversion.
int zrnStaticWrite(ZrnFile& f, int static_no, const float* data, long n, int* status) {
  return Finish(f, WriteStatic(f, static_no, data, n), status);
}

// Static items are read in order: each call returns the next one's description and advances. Once
// dynamic reading has started, no more are allowed.
int zrnStaticRead(ZrnFile& f, ZrnItemInfo& info, int* status) {
  if (f.ncid < 0) return Finish(f, Fail(f, kZrnErrReadStatic, "file is not open"), status);
  if (f.dynamic_started) return Finish(f, Fail(f, kZrnErrStaticAfterDynamic, ""), status);
  if (f.next_static >= static_cast<int>(f.statics.size()))
    return Finish(f, Fail(f, kZrnErrStaticBlock, "no static item " + std::to_string(f.next_static + 1)),
                  status);
  // Returns a copy, including statistics gathered so far.
  info = f.statics[static_cast<size_t>(f.next_static)];
  ++f.next_static;
  return Finish(f, kZrnOk, status);
}

// Reads the values of the static item last returned by zrnStaticRead, converting fill, missing and
// packed values. Calling it again reads the same item again.
int zrnStaticGetData(ZrnFile& f, double* data, long n, int* status) {
  if (f.ncid < 0 || f.next_static < 1)
    return Finish(f, Fail(f, kZrnErrReadStatic, "no static item read"), status);
  if (f.dynamic_started) return Finish(f, Fail(f, kZrnErrStaticAfterDynamic, ""), status);
  ZrnItemInfo& it = f.statics[static_cast<size_t>(f.next_static - 1)];
  const int var = f.static_varid[static_cast<size_t>(f.next_static - 1)];
  if (n != it.axis.Count() || data == nullptr)
    return Finish(f, Fail(f, kZrnErrReadStatic, "static item " + it.name + " holds " +
                                                    std::to_string(it.axis.Count()) +
                                                    " values, asked for " + std::to_string(n)),
                  status);
  size_t start[4], cnt[4];
  RecordShape(it.axis, false, 0, start, cnt);
  const int nc = nc_get_vara_double(f.ncid, var, start, cnt, data);
  if (nc != NC_NOERR) return Finish(f, Fail(f, kZrnErrReadStatic, nc_strerror(nc)), status);
  nc_type type;
  nc_inq_vartype(f.ncid, var, &type);
  double fill, missing, scale, offset;
  Packing(f.ncid, var, type, fill, missing, scale, offset);
  Unpack(data, n, fill, missing, scale, offset, type, f.delete_value);
  AddStatistics(it, data, n, f.delete_value);
  return Finish(f, kZrnOk, status);
}

// Advances past one static item without reading it. zrnStaticGetData then applies to the item
// before the skip.
int zrnStaticSkip(ZrnFile& f, int* status) {
  if (f.ncid < 0) return Finish(f, Fail(f, kZrnErrSkip, "file is not open"), status);
  if (f.dynamic_started) return Finish(f, Fail(f, kZrnErrStaticAfterDynamic, ""), status);
  if (f.next_static >= static_cast<int>(f.statics.size()))
    return Finish(f, Fail(f, kZrnErrStaticBlock, "no static item " + std::to_string(f.next_static + 1)),
                  status);
  ++f.next_static;
  return Finish(f, kZrnOk, status);
}

// The count is set even when no header is ready. In that case the status is the static-count
// error.
int zrnGetNoOfStatics(const ZrnFile& f, int& nstatics, int* status) {
  nstatics = static_cast<int>(f.statics.size());
  return Finish(f.name, "file is not open", f.header_ready ? kZrnOk : kZrnErrStaticCount, status);
}

// ---- dynamic items -------------------------------------------------------------------------

int zrnWriteItemTimeStep(ZrnFile& f, double time, const double* data, long n, int* status) {
  // Passes first = 0. WriteRecordPart then decides whether n completes the record or, for a list,
  // only starts it.
  return Finish(f, WriteRecordPart(f, time, data, 0, n), status);
}

int zrnWriteItemTimeStep(ZrnFile& f, double time, const float* data, long n, int* status) {
  return Finish(f, WriteRecordPart(f, time, data, 0, n), status);
}

// Parts of a list record in double only. They must follow one another from value 0.
int zrnWriteItemPart(ZrnFile& f, double time, const double* data, long first, long n, int* status) {
  return Finish(f, WriteRecordPart(f, time, data, first, n), status);
}

int zrnReadItemTimeStep(ZrnFile& f, int& item, double& time, double* data, long n, int* status) {
  return Finish(f, ReadRecord(f, item, time, data, n), status);
}

// Random access to part of one list record. It neither moves the read position nor adds to the
// statistics.
int zrnReadItemRange(ZrnFile& f, int step, int item, long first, long n, double* data, int* status) {
  if (f.ncid < 0 || !f.header_ready) return Finish(f, Fail(f, kZrnErrReadDynamic, "file is not open"), status);
  if (item < 1 || item > static_cast<int>(f.items.size()) || step < 0 || step >= f.time.nsteps)
    return Finish(f, Fail(f, kZrnErrReadDynamic, "no item " + std::to_string(item) + " of step " +
                                                     std::to_string(step)), status);
  const ZrnItemInfo& it = f.items[static_cast<size_t>(item - 1)];
  if (it.axis.type != kZrnAxisD1 && it.axis.type != kZrnAxisD4)
    return Finish(f, Fail(f, kZrnErrReadDynamic, "item " + std::to_string(item) + " is not a list of values"),
                  status);
  if (first < 0 || n < 1 || first + n > it.axis.n[0] || data == nullptr)
    return Finish(f, Fail(f, kZrnErrReadDynamic, "values " + std::to_string(first) + " to " +
                                                     std::to_string(first + n - 1) + " asked of item " +
                                                     std::to_string(item) + ", which holds " +
                                                     std::to_string(it.axis.n[0])),
                  status);
  // Two entries: the time step, then the position in the list.
  const size_t start[2] = {static_cast<size_t>(step), static_cast<size_t>(first)};
  const size_t count[2] = {1, static_cast<size_t>(n)};
  const int var = f.item_varid[static_cast<size_t>(item - 1)];
  const int nc = nc_get_vara_double(f.ncid, var, start, count, data);
  if (nc != NC_NOERR) return Finish(f, Fail(f, kZrnErrReadDynamic, nc_strerror(nc)), status);
  nc_type type;
  nc_inq_vartype(f.ncid, var, &type);
  const size_t j = static_cast<size_t>(item - 1);
  Unpack(data, n, f.fill[j], f.missing[j], f.scale[j], f.offset[j], type, f.delete_value);
  return Finish(f, kZrnOk, status);
}

// Moves on like a read without reading. It counts as the start of dynamic reading, so static calls
// fail afterwards.
int zrnSkipItem(ZrnFile& f, int* status) {
  if (f.ncid < 0 || f.items.empty() || f.current_step >= f.time.nsteps)
    return Finish(f, Fail(f, kZrnErrSkip, "no record to skip"), status);
  f.dynamic_started = true;
  Advance(f);
  return Finish(f, kZrnOk, status);
}

// Jumps to item 1 of the next step, even from the middle of a step.
int zrnSkipTimeStep(ZrnFile& f, int* status) {
  if (f.ncid < 0 || f.items.empty() || f.current_step >= f.time.nsteps)
    return Finish(f, Fail(f, kZrnErrSkip, "no time step to skip"), status);
  f.dynamic_started = true;
  f.next_item = 1;
  ++f.current_step;
  return Finish(f, kZrnOk, status);
}

// Steps count from 0 and items from 1. The next zrnReadItemTimeStep reads exactly this record.
int zrnFindItemDynamic(ZrnFile& f, int step, int item, int* status) {
  if (f.ncid < 0 || f.items.empty())
    return Finish(f, Fail(f, kZrnErrDynamicBlock, "file has no dynamic items"), status);
  if (item < 1 || item > static_cast<int>(f.items.size()))
    return Finish(f, Fail(f, kZrnErrItemNumber, "item " + std::to_string(item)), status);
  if (step < 0 || step >= f.time.nsteps)
    return Finish(f, Fail(f, kZrnErrDynamicBlock, "no time step " + std::to_string(step) +
                                                       " (file has " +
                                                       std::to_string(f.time.nsteps) + ")"),
                  status);
  f.dynamic_started = true;
  f.current_step = step;
  f.next_item = item;
  return Finish(f, kZrnOk, status);
}

// Reports the next record to be read or written: step from 0, item from 1.
int zrnGetDynamicPosition(const ZrnFile& f, int& step, int& item, int* status) {
  step = f.current_step;
  item = f.next_item;
  return Finish(f, kZrnOk, status);
}

}  // namespace vhd
