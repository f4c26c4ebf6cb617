// Initial amounts of the particles a source releases: LAGRANGE_STATE_VARIABLE_1
// of a source class (a constant, a normal or uniform spread, or a spectrum of
// bins with frequencies), the flux form, and the class's mass bounds.

#include <algorithm>
#include <cmath>
#include <string>

#include "io/setup.hpp"
#include "log/log.hpp"
#include "particles/pt_module.hpp"
#include "particles/pt_random.hpp"

namespace vhd {

namespace {

// Draws of step 0 of a particle: 0 to 3 place it (pt_step.cpp), 4 and 5 give
// its initial amount.
constexpr std::uint64_t kDrawValue = 4;

[[noreturn]] void ValueError(std::string_view text, std::string_view key, const std::string& value) {
  FatalError(std::string(text) + " (" + SktSectionPath() + ", " + std::string(key) + " = " + value + ")");
}

// SPECTRUM: number_of_bins n, bin_limits (n + 1 values, not decreasing) and
// frequencies (n values, not negative, a positive sum).
void ReadSpectrum(PtInitialValue& v) {
  if (!SktSectionExists("SPECTRUM")) ValueError("No frequency spectrum defined!", "spread", "3");
  SktOpenSection("SPECTRUM");
  int n = 0;
  SktReadKeyword("number_of_bins", n, 0);
  if (n < 1) ValueError("At least one spectrum bin must be defined!", "number_of_bins", std::to_string(n));
  if (n > 100000) ValueError("A spectrum has at most 100000 bins", "number_of_bins", std::to_string(n));
  SktReadKeyword("bin_limits", v.bin_limits, n + 1);
  for (int i = 1; i <= n; ++i)
    if (v.bin_limits[static_cast<std::size_t>(i)] < v.bin_limits[static_cast<std::size_t>(i - 1)])
      ValueError("The bin limits of a spectrum must not decrease", "bin_limits",
                 NumberText(v.bin_limits[static_cast<std::size_t>(i)]));
  if (!SktHasKeyword("frequencies")) ValueError("No frequency spectrum defined!", "frequencies", "");
  std::vector<double> f;
  SktReadKeyword("frequencies", f, n);
  double total = 0.0;
  for (double x : f) {
    if (x < 0.0) ValueError("The frequencies of a spectrum must not be negative", "frequencies", NumberText(x));
    total += x;
    v.cumulative.push_back(total);
  }
  if (total <= 0.0) ValueError("No frequency spectrum defined!", "frequencies", "all 0");
  for (double& c : v.cumulative) c /= total;
  v.cumulative.back() = 1.0;
  SktCloseSection();
}

}  // namespace

double ClipToClassPT(PtModule& pt, int cls, double value) {
  const PtClass& c = pt.classes[static_cast<std::size_t>(cls - 1)];
  if (value < c.minimum_particle_mass) {
    if (!(pt.clip_warned & 1u)) Warning("WARNING: At least one source value smaller than minimum, source value clipped!");
    pt.clip_warned |= 1u;
    return c.minimum_particle_mass;
  }
  if (value > c.maximum_particle_mass) {
    if (!(pt.clip_warned & 2u)) Warning("WARNING: At least one source value larger than maximum, source value clipped!");
    pt.clip_warned |= 2u;
    return c.maximum_particle_mass;
  }
  return value;
}

void SetupSourceValuePT(PtModule& pt, PtSourceClass& sc, int cls) {
  PtInitialValue& v = sc.value;
  double constant = sc.type_value;
  if (SktSectionExists("LAGRANGE_STATE_VARIABLE", 1)) {
    SktOpenSection("LAGRANGE_STATE_VARIABLE", 1);
    SktReadKeyword("spread", v.spread, kSpreadConstant);
    if (v.spread < kSpreadConstant || v.spread > kSpreadSpectrum)
      ValueError("Option not implemented yet!", "spread", std::to_string(v.spread));
    // Values from the source's time series are not built.
    int item = 0;
    SktReadKeyword("item_number", item, 0);
    if (item != 0) ValueError("Option not implemented yet!", "item_number", std::to_string(item));
    SktReadKeyword("isflux", v.isflux, false);
    switch (v.spread) {
      case kSpreadConstant: SktReadKeyword("constant_value", constant, sc.type_value); break;
      case kSpreadNormal:
        SktReadKeyword("mean", v.mean);
        SktReadKeyword("stddev", v.stddev);
        if (v.stddev < 0.0) ValueError("The standard deviation must not be negative", "stddev", NumberText(v.stddev));
        SktReadKeyword("minimum", v.minimum, -1.0e300);
        SktReadKeyword("maximum", v.maximum, 1.0e300);
        break;
      case kSpreadUniform:
        SktReadKeyword("minimum", v.minimum);
        SktReadKeyword("maximum", v.maximum);
        break;
      default: {
        // The spectrum's bin may be shared with another state variable that
        // has a spectrum of its own; a class of this build has one state
        // variable, so only the variable itself (or none, 0) can be named.
        int linked = 0;
        SktReadKeyword("linked_variable", linked, 0);
        if (linked != 0 && linked != 1)
          ValueError("Can not link source spectrum of undefined variable!", "linked_variable", std::to_string(linked));
        ReadSpectrum(v);
        SktReadKeyword("minimum", v.minimum, -1.0e300);
        SktReadKeyword("maximum", v.maximum, 1.0e300);
      }
    }
    if (v.minimum > v.maximum) ValueError("minimum is larger than maximum", "minimum", NumberText(v.minimum));
    SktCloseSection();
  }
  if (v.spread != kSpreadConstant) return;
  // A constant: its amount per particle once for all.
  const int n = sc.number_of_particles_per_timestep;
  if (v.isflux && n > 0) constant *= pt.dt / n;
  sc.type_value = ClipToClassPT(pt, cls, constant);
}

double SourceValuePT(PtModule& pt, const PtSourceClass& sc, int cls, std::uint64_t id) {
  const PtInitialValue& v = sc.value;
  if (v.spread == kSpreadConstant) return sc.type_value;
  double x = 0.0;
  if (v.spread == kSpreadNormal) {
    double r1 = 0.0, r2 = 0.0;
    RandomNormalPairPT(pt.seed, id, 0, kDrawValue, r1, r2);
    x = v.mean + v.stddev * r1;
  } else if (v.spread == kSpreadUniform) {
    x = v.minimum + (v.maximum - v.minimum) * RandomUniformPT(pt.seed, id, 0, kDrawValue);
  } else {
    // A bin by its frequency, then uniform within the bin.
    const double r = RandomUniformPT(pt.seed, id, 0, kDrawValue);
    const std::size_t bin = std::min<std::size_t>(
        static_cast<std::size_t>(std::lower_bound(v.cumulative.begin(), v.cumulative.end(), r) - v.cumulative.begin()),
        v.cumulative.size() - 1);
    const double lo = v.bin_limits[bin], hi = v.bin_limits[bin + 1];
    x = lo + (hi - lo) * RandomUniformPT(pt.seed, id, 0, kDrawValue + 1);
  }
  x = std::clamp(x, v.minimum, v.maximum);
  if (v.isflux) x *= pt.dt / sc.number_of_particles_per_timestep;
  return ClipToClassPT(pt, cls, x);
}

}  // namespace vhd
