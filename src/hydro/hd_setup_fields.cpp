/*
 * Reads per-element coefficient fields, given either by a constant or by one value per element in
 * a mesh data file, and keeps time-varying fields interpolated between file steps.
 * HeldElementPlaces turns a renumbered mesh's file places into stretches to read, plus each
 * element's position in the read buffer. ReadElementItemHD reads one item at one step, whole or
 * stretch by stretch, rejects missing values, converts units and maps the values into the run's
 * element order. ReadElementFieldHD reads the section keys and, for format 3, opens the file into
 * the field and leaves it open. UpdateElementFieldHD, which must follow it, only ever moves that
 * field's bracket of steps forward.
 */
#include "hydro/hd_setup_fields.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/omp.hpp"
#include "io/setup.hpp"
#include "io/units.hpp"
#include "log/log.hpp"

namespace vhd {

namespace {

std::string FileText(const ZrnFile& file, int item) {
  return "file " + ZrnLogName(file.name) + ", item " + std::to_string(item);
}

// Seconds of the file's step `step` measured from the simulation start.
double StepTime(const ZrnFile& file, int step, double offset) {
  double seconds = 0.0;
  zrnGetStepTime(file, step, seconds);
  // The offset, nonzero only for calendar time axes, shifts file time so that 0 is the simulation
  // start.
  return seconds - offset;
}

}  // namespace

ElementPlaces HeldElementPlaces(const Array1<int>& file_index, int nfile) {
  ElementPlaces p;
  p.file_index = file_index;
  p.nfile = nfile;
  // An empty file_index means the mesh is not renumbered: read_first stays empty and the reader
  // reads the whole item.
  if (file_index.empty()) return p;
  std::vector<long> places;
  for (int e = 1; e <= file_index.size(); ++e) places.push_back(file_index[e] - 1);
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  ZrnStretches(places, p.read_first, p.read_count);
  std::vector<long> before(p.read_count.size(), 0);  // values read before stretch r
  // Prefix sums of the counts, so before[r] is where stretch r begins in the read buffer.
  for (std::size_t r = 1; r < before.size(); ++r) before[r] = before[r - 1] + p.read_count[r - 1];
  p.read_at.assign(file_index.size(), 0);
  for (int e = 1; e <= file_index.size(); ++e) {
    const long place = file_index[e] - 1;
    // upper_bound minus one picks the last stretch starting at or before the 0-based place.
    const auto r = static_cast<std::size_t>(
        std::upper_bound(p.read_first.begin(), p.read_first.end(), place) - p.read_first.begin() - 1);
    // Example: with read_first {1,4} and read_count {2,1}, before is {0,2}, so place 4 gets r = 1
    // and read_at 2 + 0 + 1 = 3 (the buffer is 1-based).
    p.read_at[e] = static_cast<int>(before[r] + place - p.read_first[r]) + 1;
  }
  return p;
}

bool OpenOptionalSectionHD(std::string_view name) {
  if (!SktSectionExists(name)) return false;
  SktOpenSection(name);
  return true;
}

void ReadElementItemHD(ZrnFile& file, int item, int step, const ElementPlaces& places, int nelements,
                       Array1<double>& values, Array1<double>& file_values, std::string_view who) {
  // Messages are formed only on failure: this also runs inside the time loop.
  const auto w = [who] { return std::string(who); };
  int nitems = 0;
  zrnGetNoOfItems(file, nitems);
  if (item < 1 || item > nitems) {
    FatalError(w() + ": item_number " + std::to_string(item) + " is not an item of file " +
               ZrnLogName(file.name) + " (it has " + std::to_string(nitems) + " items)");
  }
  // The file holds every element of the mesh in the mesh file's order;
  // values take the first nelements of the run's order (owned and halo).
  const Array1<int>& file_index = places.file_index;
  const bool renumbered = !file_index.empty();
  // nfile 0 means the file's element count is taken to be nelements.
  const int nfile = places.nfile > 0 ? places.nfile : nelements;
  ZrnSpatialAxis axis;
  zrnGetItemDim(file, item, axis);
  if (axis.type != kZrnAxisD4 || axis.location != kZrnLocationFace || axis.Count() != nfile) {
    FatalError(w() + ": " + FileText(file, item) + " does not hold one value per element of the mesh (" +
               std::to_string(axis.Count()) + " values, " + std::to_string(nfile) + " elements)");
  }
  // Steps count from 0, so step == nsteps is already past the end.
  if (step >= file.time.nsteps) {
    FatalError(w() + ": " + FileText(file, item) + " has no time step " + std::to_string(step));
  }
  // A renumbered mesh reads the stretches that hold its elements (all of
  // them on one process) into file_values, value read_at[e] of element e.
  const bool stretches = renumbered && !places.read_first.empty();
  long nread = nfile;
  if (stretches) {
    nread = 0;
    for (long n : places.read_count) nread += n;
  }
  Array1<double>& read = renumbered ? file_values : values;
  // Only a size change reallocates, which keeps the time-loop calls free of allocation once the
  // sizes settle.
  if (read.size() != nread) read.assign(static_cast<int>(nread), 0.0);
  if (!stretches) {
    ZrnReadItemAtStep(file, step, item, read.begin(), nfile);
  } else {
    // Stretches are read back to back in order, so the buffer layout matches the before offsets
    // used for read_at.
    double* at = read.begin();
    for (std::size_t r = 0; r < places.read_first.size(); ++r) {
      int status = 0;
      if (zrnReadItemRange(file, step, item, places.read_first[r], places.read_count[r], at, &status) != kZrnOk)
        FatalError(w() + ": " + FileText(file, item) + ": " + zrnErrorText(status));
      at += places.read_count[r];
    }
  }
  // The item's declared unit, converted to the engine's unit of its type.
  double scale = 1.0, shift = 0.0;
  // A non-empty returned text describes why the conversion failed.
  const std::string problem = ZrnItemConversion(file, item, kUvqItemUndefined, scale, shift);
  if (!problem.empty())
    FatalError(w() + ": unit of a data file item not converted: file " + ZrnLogName(file.name) + ", " + problem);
  const double del = file.delete_value;
  // Place in the file of the k-th value read.
  auto place = [&](int k) {
    if (!stretches) return static_cast<long>(k);
    for (std::size_t r = 0;; ++r) {
      if (k <= places.read_count[r]) return places.read_first[r] + k;
      k -= static_cast<int>(places.read_count[r]);
    }
  };
  for (int k = 1; k <= nread; ++k) {
    // NaN, infinity and the file's delete value are all treated as a missing element value.
    if (!std::isfinite(read[k]) || read[k] == del) {
      FatalError(w() + ": " + FileText(file, item) + " has no value for element " + std::to_string(place(k)));
    }
    read[k] = read[k] * scale + shift;
  }
  if (renumbered) {
    if (values.size() != nelements) values.assign(nelements, 0.0);
    // Without stretches the whole file was read, so file_index[e] indexes it directly as a 1-based
    // place.
    for (int e = 1; e <= nelements; ++e) values[e] = file_values[stretches ? places.read_at[e] : file_index[e]];
  }
}

void ReadElementFileHD(const std::string& file_name, int item, const ElementPlaces& places, int nelements,
                       Array1<double>& values, std::string_view who) {
  ZrnFile file;
  ZrnOpenInput(file, file_name);
  Array1<double> file_values;
  ReadElementItemHD(file, item, 0, places, nelements, values, file_values, who);
  zrnFileClose(file);
  zrnHeaderDestroy(file);
}

void ReadElementFieldHD(ElementField& field, double def, const ElementPlaces& places, int nelements,
                        bool time_varying,
                        std::string_view format_message, std::string_view who, const TimeAxis& time) {
  SktReadKeyword("format", field.format, 0);
  // Format 3 is accepted only for time-varying fields.
  const bool known = field.format == 0 || field.format == 2 || (time_varying && field.format == 3);
  if (!known) FatalError(format_message);
  if (field.format == 0) {
    SktReadKeyword("constant_value", field.constant_value, def);
    field.values.assign(nelements, field.constant_value);
    return;
  }
  SktReadFileName("file_name", field.file_name, std::string());
  SktReadKeyword("item_number", field.item_number, 1);
  if (field.file_name.empty()) {
    FatalError(std::string(who) + ": file_name missing in " + SktSectionPath());
  }
  if (field.format == 2) {
    ReadElementFileHD(field.file_name, field.item_number, places, nelements, field.values, who);
    return;
  }
  // Format 3: open the file, check that it covers the simulation and read the
  // first two steps.
  ZrnOpenInput(field.file, field.file_name);
  field.nsteps = field.file.time.nsteps;
  field.file_offset = 0.0;
  // Calendar axes carry a start date, so the offset is the seconds from the file start to the
  // simulation start.
  if (field.file.time.type == kZrnTimeEqCalendar || field.file.time.type == kZrnTimeNeqCalendar) {
    field.file_offset = zrnSecondsBetween(field.file.time.start, zrnDateTime(time.start));
  }
  const double end = time.EndTime();
  if (field.nsteps < 1) {
    FatalError(std::string(who) + ": file " + ZrnLogName(field.file_name) + " holds no time step");
  }
  const double first = StepTime(field.file, 0, field.file_offset);
  const double last = StepTime(field.file, field.nsteps - 1, field.file_offset);
  if (field.nsteps == 1) {
    // A single step covers the run only if it lies at time 0 and the run ends there (tolerance
    // 1e-6 s).
    if (std::fabs(end - first) > 1e-6 || first > 1e-6) {
      FatalError("The data does not cover the entire simulation - only one time step in file");
    }
  } else if (first > 1e-6 || last < end - 1e-6) {
    FatalError("The data does not cover the entire simulation");
  }
  field.places = places;
  ReadElementItemHD(field.file, field.item_number, 0, field.places, nelements, field.values_a, field.file_values,
                    who);
  // Both bracket ends hold step 0, so the field is constant until the update reads a later step.
  field.values_b = field.values_a;
  field.time_a = field.time_b = first;
  field.step_b = 0;
  field.values = field.values_a;
  // Moves the bracket past steps before time 0. Example: steps at -3600 and 0 read step 1, and w =
  // 3600/3600 = 1.
  UpdateElementFieldHD(field, 0.0, who);
}

bool UpdateElementFieldHD(ElementField& field, double t, std::string_view who) {
  if (field.format != 3) return false;
  const int n = field.values.size();
  // Move forward until time_a <= t <= time_b (or the file ends).
  while (t > field.time_b && field.step_b + 1 < field.nsteps) {
    std::swap(field.values_a, field.values_b);
    field.time_a = field.time_b;
    ++field.step_b;
    field.time_b = StepTime(field.file, field.step_b, field.file_offset);
    ReadElementItemHD(field.file, field.item_number, field.step_b, field.places, n, field.values_b,
                      field.file_values, who);
  }
  const double span = field.time_b - field.time_a;
  // w is clamped to [0,1], so after the last step the field holds it. A zero span gives b.
  // Example: time_a 0, time_b 3600 and t 900 give w = 0.25.
  const double w = span > 0.0 ? std::fmin(1.0, std::fmax(0.0, (t - field.time_a) / span)) : 1.0;
  const double* a = field.values_a.data();
  const double* b = field.values_b.data();
  double* v = field.values.data();
  VHD_OMP_PARALLEL_FOR
  for (int e = 1; e <= n; ++e) v[e] = a[e] * (1.0 - w) + b[e] * w;
  // Returns true for every format-3 field, whether or not a new step was read.
  return true;
}

}  // namespace vhd
