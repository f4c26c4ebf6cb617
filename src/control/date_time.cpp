#include "control/date_time.hpp"

#include <cmath>

#include "io/zrn.hpp"

// The time axis's rules (years of four digits, no leap second, a step time
// taken to the whole second at or below it) on the calendar arithmetic of the
// data files (io/zrn.hpp).

namespace vhd {

namespace {

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

}  // namespace

bool IsValidDateTime(const DateTime& dt) {
  const auto [y, mo, d, h, mi, s] = dt;
  if (y < 1 || y > 9999 || mo < 1 || mo > 12) return false;
  if (d < 1 || d > DaysInMonth(y, mo)) return false;
  return h >= 0 && h <= 23 && mi >= 0 && mi <= 59 && s >= 0 && s <= 59;
}

DateTime AddSeconds(const DateTime& start, double seconds) {
  // A step time such as 3*0.1 s may lie a hair below the whole second it
  // stands for; the small guard keeps it on that second.
  const ZrnDateTime t = zrnAddSeconds(zrnDateTime(start), std::floor(seconds + 1e-6));
  return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

std::string FormatDateTime(const DateTime& dt) { return zrnDateTimeText(zrnDateTime(dt)); }

}  // namespace vhd
