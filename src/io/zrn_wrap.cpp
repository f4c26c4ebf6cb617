// Data-file wrappers: opening inputs, the unit check of input items, one-call
// reads, and the "Data File Summary" block written when a file is closed.

#include <cstdio>

#include "io/units.hpp"
#include "io/zrn.hpp"
#include "io/zrn_internal.hpp"
#include "log/log.hpp"

namespace vhd {

// Reads the file through zrnFileRead and hands back its result code. When status is given, the
// caller gets every code, including errors, and nothing is stopped or finished here. Without
// status, success returns at once. An open error ends the run through StopRun, which exits through
// kwoExit, so it never reaches Finish. Any other error goes to zrn_detail::Finish.
int ZrnOpenInput(ZrnFile& f, const std::string& file_name, int* status) {
  int code = kZrnOk;
  zrnFileRead(f, file_name, &code);
  if (status != nullptr) {
    *status = code;
    return code;
  }
  if (code == kZrnOk) return code;
  if (code == kZrnErrOpen) StopRun("ZRN open error on file: " + ZrnLogName(file_name));
  return zrn_detail::Finish(f, code, nullptr);
}

// Checks dynamic item `item` (1-based, so it must be in 1 .. items.size()) and returns an empty
// string when it can be used, or otherwise a message. On success, a raw value v becomes v * scale
// + shift in the user unit of the quantity.
std::string ZrnItemConversion(const ZrnFile& f, int item, int required, double& scale, double& shift) {
  // Identity defaults, so that every return (error, untyped SI item, item with no unit) leaves
  // values unchanged.
  scale = 1.0;
  shift = 0.0;
  // No text on the way through: element fields are read in the time loop.
  const ZrnItemInfo& it = f.items[static_cast<std::size_t>(item - 1)];
  const auto which = [&] { return "item " + std::to_string(item) + " '" + it.name + "'"; };
  // With no unit and no unit text, the values are taken as they are. Unit text the table did not
  // resolve is reported.
  if (it.unit == kUvqUnitUndefined) {
    if (it.unit_text.empty()) return {};
    return which() + " is in '" + it.unit_text + "', a unit the unit table does not know";
  }
  // A required quantity, when given, takes precedence over the item's own type.
  const int type = required != kUvqItemUndefined ? required : it.item_type;
  if (type == kUvqItemUndefined) {
    // An untyped item passes only when its unit's SI conversion maps 0 to 0 and 1 to 1, that is,
    // when the values are already SI.
    if (uvqToSI(it.unit, 0.0) == 0.0 && uvqToSI(it.unit, 1.0) == 1.0) return {};
    return which() + " is in " + uvqGetUnitName(it.unit) +
           ", and neither the item nor its use names a quantity to convert it for; give the item its type, "
           "or its values in SI units";
  }
  if (!uvqItemUnitEqv(type, it.unit)) return which() + ": " + uvqCheckUnitType(type, it.item_type, it.unit);
  const int to = uvqGetItemUserUnit(type);
  double zero = 0.0, one = 1.0;
  // The conversion is taken as linear and fixed by two points. If 0 converts to 10 and 1 to 12,
  // then shift is 10 and scale is 2.
  uvqConvertUnit(it.unit, to, zero);
  uvqConvertUnit(it.unit, to, one);
  shift = zero;
  scale = one - zero;
  return {};
}

// Groups the places into reads of contiguous ranges: first[k] starts a range and count[k] spans
// from its first to its last place, gaps included. Places {10, 20, 5000} give first {10, 5000} and
// count {11, 1}, because 20 - 10 ≤ 4096 but 5000 - 20 > 4096. Empty input gives empty output.
void ZrnStretches(const std::vector<long>& places, std::vector<long>& first, std::vector<long>& count) {
  constexpr long kGap = 4096, kLongest = 1L << 20;
  first.clear();
  count.clear();
  for (std::size_t i = 0; i < places.size();) {
    std::size_t j = i;
    while (j + 1 < places.size() && places[j + 1] - places[j] <= kGap && places[j + 1] - places[i] < kLongest) ++j;
    first.push_back(places[i]);
    count.push_back(places[j] - places[i] + 1);
    i = j + 1;
  }
}

// Positions the file at the item and step, then reads. The item number and time that the read
// reports back are discarded.
int ZrnReadItemAtStep(ZrnFile& f, int step, int item, double* data, long n, int* status) {
  int code = zrnFindItemDynamic(f, step, item, status);
  if (code != kZrnOk) return code;
  int read_item = 0;
  double time = 0;
  return zrnReadItemTimeStep(f, read_item, time, data, n, status);
}

namespace {

std::string AxisText(const ZrnFile& f) {
  switch (f.time.type) {
    case kZrnTimeEqCalendar: return "Equidistant Calendar Axis";
    case kZrnTimeNeqCalendar: return "Non Equidistant Calendar Axis";
    case kZrnTimeEqRelative: return "Equidistant Time Axis";
    case kZrnTimeNeqRelative: return "Non Equidistant Time Axis";
    default: return "No Time Axis";
  }
}

// Truncates name and type to their column widths so that the rows stay aligned under the header
// built in ZrnSummaryLines. Minimum and maximum are shown only when the item has values; otherwise
// dashes fill those columns.
std::string ItemLine(const ZrnItemInfo& it) {
  char buf[512];
  const std::string name = it.name.size() > 28 ? it.name.substr(0, 28) : it.name;
  std::string type = uvqGetItemTypeName(it.item_type);
  if (type.size() > 24) type.resize(24);
  if (it.nvalues > 0)
    std::snprintf(buf, sizeof buf, "    %-28s %-24s %14.6g %14.6g  %s", name.c_str(), type.c_str(),
                  it.minimum, it.maximum, uvqGetUnitName(it.unit).c_str());
  else
    std::snprintf(buf, sizeof buf, "    %-28s %-24s %14s %14s  %s", name.c_str(), type.c_str(), "-",
                  "-", uvqGetUnitName(it.unit).c_str());
  return buf;
}

}  // namespace

std::vector<std::string> ZrnSummaryLines(const ZrnFile& f) {
  std::vector<std::string> out;
  out.push_back("");
  out.push_back("Data File Summary");
  out.push_back("  Creator             : " + f.creator);
  out.push_back("  File                : " + ZrnLogName(f.name));
  out.push_back("  Title               : " + f.title);
  out.push_back("  Axis                : " + AxisText(f));
  char head[256];
  std::snprintf(head, sizeof head, "    %-28s %-24s %14s %14s  %s", "Name", "Type", "Minimum",
                "Maximum", "Unit");
  out.push_back("  Static items        : " + std::to_string(f.statics.size()));
  // The column header is written only above a non-empty table.
  if (!f.statics.empty()) out.push_back(head);
  for (const auto& it : f.statics) out.push_back(ItemLine(it));
  out.push_back("  Dynamic items       : " + std::to_string(f.items.size()));
  if (!f.items.empty()) out.push_back(head);
  for (const auto& it : f.items) out.push_back(ItemLine(it));
  // A calendar axis gives a start date. A relative axis gives a start offset in seconds. An
  // undefined axis gives neither.
  const bool calendar = f.time.type == kZrnTimeEqCalendar || f.time.type == kZrnTimeNeqCalendar;
  if (calendar) out.push_back("  Start date and time : " + zrnDateTimeText(f.time.start));
  else if (f.time.type != kZrnTimeUndefined)
    out.push_back("  Start time          : " + NumberText(f.time.start_offset, 14) + " s");
  double first = 0, last = 0;
  // With no steps, first and last stay 0, so the span reads "0 s in 0 time steps". Steps are
  // indexed from 0.
  if (f.time.nsteps > 0) {
    zrnGetStepTime(f, 0, first, nullptr);
    zrnGetStepTime(f, f.time.nsteps - 1, last, nullptr);
  }
  char span[128];
  std::snprintf(span, sizeof span, "  Time span           : %.6g s in %d time steps", last - first,
                f.time.nsteps);
  out.push_back(span);
  if (calendar && f.time.nsteps > 0)
    out.push_back("  End date and time   : " + zrnDateTimeText(zrnAddSeconds(f.time.start, last)));
  out.push_back("");
  return out;
}

}  // namespace vhd
