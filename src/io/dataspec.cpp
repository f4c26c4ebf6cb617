// Time-varying input data: reading an input definition, the soft start,
// interpolation in time, the coverage check and the table lookup.

#include "io/dataspec.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "io/setup.hpp"
#include "log/log.hpp"

namespace vhd {

// Fills every field so that ReadDataSpec can pass the current values as defaults to each keyword
// read; per-component arrays hold components at indices 1..n, and an n below 1 is a fatal error.
void InitDataSpec(DataSpec& spec, int n, const std::vector<double>& default_values,
                  const std::vector<int>& default_items) {
  if (n < 1) FatalError("InitDataSpec: number of components must be >= 1");
  spec.format = kDataConstant;
  spec.n = n;
  spec.constant_values.assign(n, 0.0);
  spec.item_numbers.assign(n, 0);
  for (int k = 1; k <= n; ++k) {
    const auto j = static_cast<std::size_t>(k - 1);
    // Component k takes default entry k - 1; past the end of the given defaults a value falls to 0
    // and an item number to k, so n = 2 with default values {5} and no default items gives
    // constants 5, 0 and items 1, 2.
    spec.constant_values[k] = j < default_values.size() ? default_values[j] : 0.0;
    spec.item_numbers[k] = j < default_items.size() ? default_items[j] : k;
  }
  // The file name and per-component settings are reset here, but the open-file state in spec.state
  // is left as it was.
  spec.file_name.clear();
  spec.no_soft_start.assign(n, 0);
  spec.type_of_soft_start = kSoftStartSine;
  spec.soft_time_interval = 0.0;
  spec.reference_values.assign(n, 0.0);
  spec.time_interpolation.assign(n, kTimeInterpolationLinear);
  spec.type_of_space_interpolation = 0;
}

namespace {

// Reads a keyword of n doubles into components 1..n: the singular form with
// one value when n = 1, the plural form with n values otherwise.
void ReadComponents(const char* singular, const char* plural, Array1<double>& values) {
  // The current contents act as the default, so an absent keyword leaves what InitDataSpec set.
  const int n = values.size();
  if (n == 1) {
    // With one component the singular keyword is read, with the value as its own default.
    SktReadKeyword(singular, values[1], values[1]);
    return;
  }
  // The array is copied into a vector for the reader, with a copy of that vector as the n-value
  // default, and copied back; the reader stops fatally when a default's size differs from n.
  std::vector<double> v(values.begin(), values.end());
  SktReadKeyword(plural, v, n, std::vector<double>(v));
  std::copy(v.begin(), v.end(), values.begin());
}

// Same reading as the double form, for item numbers.
void ReadComponents(const char* singular, const char* plural, Array1<int>& values) {
  const int n = values.size();
  if (n == 1) {
    SktReadKeyword(singular, values[1], values[1]);
    return;
  }
  std::vector<int> v(values.begin(), values.end());
  SktReadKeyword(plural, v, n, std::vector<int>(v));
  std::copy(v.begin(), v.end(), values.begin());
}

void ReadFileName(DataSpec& spec) {
  int flag = 0;
  // The reader sets the flag to 1 before looking and back to 0 only after a successful read; with
  // no default, an absent or unreadable keyword leaves 1. A name that is read is resolved against
  // the setup file's folder.
  SktReadFileName("file_name", spec.file_name, std::nullopt, SktArg{.flag = &flag});
  if (flag != 0 || spec.file_name.empty())
    StopRun("Missing data file name: keyword file_name in section " + SktSectionPath());
}

}  // namespace

void ReadDataSpec(DataSpec& spec, int n, const std::vector<double>& default_values,
                  const std::vector<int>& default_items) {
  // An empty format list skips the caller's filter; only the switch below then limits the format.
  ReadDataSpec(spec, n, {}, std::string(), default_values, default_items);
}

void ReadDataSpec(DataSpec& spec, int n, std::span<const int> formats, const std::string& format_message,
                  const std::vector<double>& default_values, const std::vector<int>& default_items) {
  // Resetting first makes every read below start from the caller's defaults and drops any file
  // name from an earlier read.
  InitDataSpec(spec, n, default_values, default_items);
  SktReadKeyword("format", spec.format, kDataConstant);
  // The caller's list is checked before the switch, so its message is the one given even for
  // formats outside 0..4.
  if (!formats.empty() && std::find(formats.begin(), formats.end(), spec.format) == formats.end())
    FatalError(format_message + " (format = " + std::to_string(spec.format) + " in " + SktSectionPath() + ")");
  switch (spec.format) {
    case kDataConstant:
      ReadComponents("constant_value", "constant_values", spec.constant_values);
      break;
    case kDataFile:
    case kDataFileOnce:
    case kDataFileMap:
      ReadFileName(spec);
      ReadComponents("item_number", "item_numbers", spec.item_numbers);
      break;
    // The factor format needs no values and no file: only the soft start and the keywords after
    // the switch apply.
    case kDataSoftStartFactor:
      break;
    default:
      StopRun("Format not supported for data input: format = " + std::to_string(spec.format) + " in section " +
              SktSectionPath());
  }
  // Read for every format, with sine as the default type.
  ReadSoftStart(spec.type_of_soft_start, spec.soft_time_interval, kSoftStartSine);
  ReadComponents("reference_value", "reference_values", spec.reference_values);
  int time_interpolation = kTimeInterpolationLinear;
  SktReadKeyword("type_of_time_interpolation", time_interpolation, kTimeInterpolationLinear);
  // Zero and negative types stop the run; any type from 2 up counts as circular.
  if (time_interpolation < 1)
    StopRun("Type not supported for time interpolation: type_of_time_interpolation = " +
            std::to_string(time_interpolation) + " in section " + SktSectionPath());
  // One type is read and given to every component alike.
  for (int& t : spec.time_interpolation) t = time_interpolation;
  // Only the formats read once or mapped take a space interpolation type; the others keep 0.
  if (spec.format == kDataFileOnce || spec.format == kDataFileMap)
    SktReadKeyword("type_of_space_interpolation", spec.type_of_space_interpolation, 0);
}

void ReadSoftStart(int& type, double& interval, int default_type) {
  SktReadKeyword("type_of_soft_start", type, default_type);
  if (type != kSoftStartNone && type != kSoftStartLinear && type != kSoftStartSine)
    StopRun("Type not supported for soft start: type_of_soft_start = " + std::to_string(type) + " in section " +
            SktSectionPath() + " (0 none, 1 linear, 2 sine)");
  SktReadKeyword("soft_time_interval", interval, 0.0);
  // The negated comparison also stops the run for a NaN interval.
  if (!(interval >= 0.0))
    StopRun(SubstituteValue("Invalid soft time interval: soft_time_interval = %", interval) + " in section " +
            SktSectionPath() + " (0 or more seconds)");
}

double SoftStartFactor(int type, double interval, double t) {
  // A zero, negative or NaN interval means no soft start; t equal to the interval still passes and
  // yields 1 for both linear and sine.
  if (type == kSoftStartNone || !(interval > 0.0) || t > interval) return 1.0;
  // Before the start the factor stays at its start value.
  const double s = std::max(t, 0.0) / interval;
  switch (type) {
    case kSoftStartLinear:
      return s;
    case kSoftStartSine:
      // Rises from 0 at s = 0 through 0.5 at s = 0.5 to 1 at s = 1; with an interval of 100 s and
      // t = 25 s, s = 0.25 and the factor is (sin(-pi/4) + 1) / 2, about 0.146.
      return (std::sin((s - 0.5) * std::numbers::pi) + 1.0) / 2.0;
    // Any other type gives no soft start.
    default:
      return 1.0;
  }
}

double InterpolateInTime(int type, double a, double b, double w) {
  if (type >= kTimeInterpolationCircular) {
    const double d = b - a;
    // b moves by a full turn towards a: a = 350, b = 10 gives d = -340, so b becomes 370 and w =
    // 0.5 yields 360; a = 10, b = 350 gives b = -10 and w = 0.5 yields 0.
    if (std::abs(d) > 180.0) b += d >= 180.0 ? -360.0 : 360.0;
  }
  return a * (1.0 - w) + b * w;
}

int CheckDataCoverage(int nsteps, double first, double last, double start, double end,
                      const std::string& file_name, int* status) {
  constexpr double kTolerance = 1e-6;
  int code = 0;
  // One step can cover only a simulation whose start and end lie within the tolerance of each
  // other, whatever that step's time.
  if (nsteps <= 1) {
    if (std::abs(end - start) > kTolerance) code = 1;
  } else if (first > start || last < end - kTolerance) {
    code = 2;
  }
  // With status the code is only handed back and the caller decides what to do.
  if (status) {
    *status = code;
    return code;
  }
  if (code == 1)
    FatalError("The data does not cover the entire simulation - only one time step in file: " +
               ZrnLogName(file_name));
  if (code == 2)
    FatalError("The data does not cover the entire simulation: " + ZrnLogName(file_name));
  return code;
}

double TableLookup(std::span<const double> x, std::span<const double> y, double v) {
  // Entries past the shorter of the two spans are ignored.
  const std::size_t m = std::min(x.size(), y.size());
  if (m == 0) return 0.0;
  // Out of range the end values hold; a single pair therefore always gives y[0].
  if (v <= x[0]) return y[0];
  if (v >= x[m - 1]) return y[m - 1];
  // The last pair whose interval holds v; intervals of zero width hold nothing.
  for (std::size_t i = m - 1; i-- > 0;) {
    if (x[i] <= v && v <= x[i + 1] && x[i + 1] > x[i]) {
      const double w = (v - x[i]) / (x[i + 1] - x[i]);
      return y[i] * (1.0 - w) + y[i + 1] * w;
    }
  }
  // Reached when no pair holds v, as for a NaN v or an x that is not non-decreasing.
  return y[m - 1];
}

}  // namespace vhd
