// Equation of state against the published check values (the pressure form
// has no caller and no test); the field forms against the scalar form; the DENSITY setup, its read conditions and messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "io/setup.hpp"
#include "test_support.hpp"
#include "ts/density.hpp"

namespace vhd {
namespace {

TEST(DensityEquationOfState, PublishedCheckValues) {
  struct Case {
    double S, T, rho;
  } cases[] = {{0.0, 5.0, 999.96675}, {0.0, 25.0, 997.04796}, {35.0, 5.0, 1027.67547}, {35.0, 25.0, 1023.34306}};
  for (const Case& c : cases) EXPECT_NEAR(DensityTSP0(c.T, c.S), c.rho, 1e-4) << "S " << c.S << " T " << c.T;
  // Salt makes water denser; near 4 degrees fresh water is densest.
  EXPECT_GT(DensityTSP0(10.0, 30.0), DensityTSP0(10.0, 20.0));
  EXPECT_GT(DensityTSP0(4.0, 0.0), DensityTSP0(0.0, 0.0));
  EXPECT_GT(DensityTSP0(4.0, 0.0), DensityTSP0(8.0, 0.0));
}

// The record's field by its type, from Array1 temperature and salinity (the
// field forms of the equation of state, one negative salinity among them).
TEST(DensityEquationOfState, UpdateByType) {
  const int n = 5;
  Array1<double> T(n), S(n);
  for (int e = 1; e <= n; ++e) T[e] = 2.0 * e, S[e] = 7.0 * e - 10.0;
  for (int type : {0, 1, 2, 3}) {
    DensityTS d;
    d.type = type;
    d.temperature_reference = 11.0;
    d.salinity_reference = 29.0;
    d.rho0 = DensityTSP0(11.0, 29.0);
    d.field.assign(type > 0 ? n : 0, d.rho0);
    UpdateDensityTS(d, T, S, n);
    ASSERT_EQ(d.field.size(), type > 0 ? n : 0);
    for (int e = 1; e <= d.field.size(); ++e) {
      const double s = std::max(0.0, S[e]);  // negative salinity as fresh water
      const double want = type == 1 ? DensityTSP0(T[e], s) : type == 2 ? DensityTSP0(T[e], 29.0) : DensityTSP0(11.0, s);
      EXPECT_EQ(d.field[e], want) << "type " << type << " element " << e;
    }
  }
  DensityTS d;
  d.type = 1;
  d.field.assign(3, 1000.0);
  EXPECT_FATAL(UpdateDensityTS(d, T, S, 4), "UpdateDensityTS: 4 elements asked for, the density field holds 3");
}

// ---- setup --------------------------------------------------------------------

// Opens a setup file whose TEMPERATURE_SALINITY_MODULE section holds `body`
// (no log: messages go to standard output), and runs the DENSITY setup.
class DensitySetup {
public:
  ~DensitySetup() { SktClose(); }
  void Run(const std::string& body, int nelements = 4) {
    test::WriteTextFile(path_, "[VantorHD]\n[VantorHD.TEMPERATURE_SALINITY_MODULE]\ntemperature_mode = 1\n" + body);
    SktOpenFile(path_, false);
    SktOpenTarget("VantorHD");
    SktOpenSection("TEMPERATURE_SALINITY_MODULE", kNoIndex, nullptr, false);
    SetupDensityTS(d, nelements);
    after_level = SktLevel();
  }
  DensityTS d;
  int after_level = -1;

private:
  test::TempDir dir_;
  std::string path_ = dir_.file("model.toml");
};

const std::string kDensity = "[VantorHD.TEMPERATURE_SALINITY_MODULE.DENSITY]\n";

TEST(DensitySetup, TypesAndReferences) {
  struct Case {
    std::string body;
    int type;
    double t_ref, s_ref;
  } cases[] = {
      // No section, or type 0: the fixed references, whatever is written.
      {"", 0, 10.0, 13.2},
      {kDensity, 0, 10.0, 13.2},
      {kDensity + "type = 0\ntemperature_reference = 20.0\nsalinity_reference = 0.0\n", 0, 10.0, 13.2},
      // Types 1 to 3 read the references, with their defaults.
      {kDensity + "type = 1\n", 1, 10.0, 32.0},
      {kDensity + "type = 2\ntemperature_reference = 4.0\n", 2, 4.0, 32.0},
      {kDensity + "type = 3\nsalinity_reference = -2.0\nformula = 1\ntype_of_buoyancy_calculation = 1\n", 3, 10.0,
       -2.0},
  };
  for (const Case& c : cases) {
    DensitySetup f;
    f.Run(c.body, 6);
    const DensityTS& d = f.d;
    EXPECT_EQ(d.type, c.type) << c.body;
    EXPECT_EQ(d.temperature_reference, c.t_ref) << c.body;
    EXPECT_EQ(d.salinity_reference, c.s_ref) << c.body;
    // The reference density without pressure; negative salinity as fresh.
    EXPECT_EQ(d.rho0, DensityTSP0(c.t_ref, std::max(0.0, c.s_ref))) << c.body;
    EXPECT_EQ(d.field.size(), c.type > 0 ? 6 : 0) << c.body;
    for (double rho : d.field) EXPECT_EQ(rho, d.rho0);
    // The caller's section is current again.
    EXPECT_EQ(f.after_level, 1);
  }
}

TEST(DensitySetup, Messages) {
  const std::string where = " in VantorHD/TEMPERATURE_SALINITY_MODULE/DENSITY";
  struct Case {
    std::string keys, message;
  } cases[] = {
      {"type = 4\n", "Type not supported for density (type = 4" + where},
      {"type = -1\n", "Type not supported for density (type = -1" + where},
      {"type = 1\ntemperature_reference = 120.0\n",
       "SetupDensityTS: the temperature reference must be between -10 and 100 degrees Celsius "
       "(temperature_reference = 120"},
      {"type = 2\ntemperature_reference = -11.0\n", "(temperature_reference = -11"},
      {"type = 3\nsalinity_reference = 250.0\n", "SetupDensityTS: the salinity reference must not exceed 100 PSU"},
      {"type = 0\nformula = 2\n", "Type not supported for density formula (formula = 2" + where},
      {"type = 1\ntype_of_buoyancy_calculation = 0\n",
       "Type not supported for buoyancy calculation (type_of_buoyancy_calculation = 0" + where},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    EXPECT_FATAL(
        {
          DensitySetup f;
          f.Run(kDensity + c.keys);
        },
        c.message);
  }
}

}  // namespace
}  // namespace vhd
