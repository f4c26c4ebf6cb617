// Setup of HEAT_EXCHANGE: defaults, which keys and inputs are read when, the
// element positions, and every message of the setup a user can provoke.

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "heat_support.hpp"

namespace vhd::test {
namespace {

// Builds a format 0 input section from std::to_string, so -273.5 is written as "-273.500000"; the
// expected messages below still show -273.5 and 120, as the setup prints the value it read back.
std::string Constant(const char* section, double v) {
  return HxData(section, "format = 0\nconstant_value = " + std::to_string(v) + "\n");
}

TEST(HeatSetup, AbsentOrSwitchedOffSectionsGiveNoHeatExchange) {
  const Mesh mesh = MakeMesh(2, 2, 50.0, 50.0, Flat(2.0));
  // The empty body has no HEAT_EXCHANGE section at all; the second switches it off while holding a
  // key that an active section would read.
  for (const std::string& body : {std::string(), Hx("type = 0\nstorage = 7\n")}) {
    HeatFixture f;
    f.SetupHeat(body, mesh);
    EXPECT_FALSE(HeatExchangeActiveTS(f.hx));
    EXPECT_TRUE(f.hx.q_total.empty());
    // The search below only means something after unused keys have been written to the log.
    SktReportUnusedKeywords();
    // A section switched off is not read and not reported.
    EXPECT_EQ(f.Log().find("storage"), std::string::npos) << f.Log();
  }
}

TEST(HeatSetup, DefaultsOfEveryKeyAndInput) {
  const Mesh mesh = GeoMesh(5.0, 50.0, CellLayout::kMixed);
  HeatFixture f;
  f.SetupHeat(Hx("type = 1\n"), mesh);
  const HeatExchangeTS& hx = f.hx;
  // Without storage no total flux is kept; with storage = 1, as in the test below, q_total holds
  // one value per element.
  EXPECT_TRUE(hx.q_total.empty());
  EXPECT_FALSE(hx.short_wave.on || hx.long_wave.on);
  // Humidity and clearness in percent, held as fractions.
  Array1<double> T(mesh.elements.nelements, 10.0), source(mesh.elements.nelements, 0.0), density;
  // With no element owned, the call only brings the inputs to t = 0, so their values show the
  // defaults: 15 degrees, and 88 and 70 percent held as 0.88 and 0.70.
  f.hd.state.nelements_owned = 0;
  CALCHEATEXCHANGE(f.hx, f.hd, mesh, 0.0, 30.0, T, density, 1000.0, source, nullptr);
  EXPECT_DOUBLE_EQ(f.hx.air_temperature.value, 15.0);
  EXPECT_DOUBLE_EQ(f.hx.relative_humidity.value, 0.88);
  EXPECT_DOUBLE_EQ(f.hx.clearness.value, 0.70);
  // The element centres of a LONG/LAT mesh are the positions.
  for (int e = 1; e <= mesh.elements.nelements; ++e) {
    // Exact equality: GeoMesh already places the centres in radians, and they are taken as they
    // are.
    EXPECT_EQ(hx.lon[e], mesh.elements.xc[e]);
    EXPECT_EQ(hx.lat[e], mesh.elements.yc[e]);
  }
}

TEST(HeatSetup, PositionsOfAProjectedMesh) {
  // On the central meridian of UTM zone 32 (9 degrees east), 6 200 km north
  // of the equator: 6 200 000 / 0.9996 m of meridian arc, which the series
  // of the WGS 84 meridian arc (111 132.954 phi - 16 038.509 sin 2 phi + ...)
  // reaches at 55.945 degrees.
  const Mesh mesh = MakeMesh(2, 1, 100.0, 100.0, Flat(2.0), CellLayout::kQuadrilaterals, "UTM-32", 499900.0,
                             6199950.0);
  HeatFixture f;
  // Short wave radiation of type 2 still asks for the sun position, so positions are computed
  // here; type 3 in the next test needs none.
  f.SetupHeat(Hx("type = 1\ntype_of_short_wave_radiation = 2\n"), mesh);
  ASSERT_EQ(f.hx.lat.size(), 2);
  for (int e = 1; e <= 2; ++e) {
    // A tolerance of 0.002 degrees of longitude is about 124 m at 56 degrees north, which covers
    // the 100 m cells near the meridian.
    EXPECT_NEAR(f.hx.lon[e] / ref::kDeg, 9.0, 0.002);
    EXPECT_NEAR(f.hx.lat[e] / ref::kDeg, 55.945, 0.01);
  }
}

TEST(HeatSetup, KeysAndInputsReadOnlyWhereTheyAreUsed) {
  const Mesh mesh = MakeMesh(2, 2, 50.0, 50.0, Flat(2.0), CellLayout::kMixed);
  HeatFixture f;
  // Given radiation: no sun position (a mesh without geographic reference is
  // fine), no clearness and none of the constants of the computed radiation.
  f.SetupHeat(Hx("type = 1\nstorage = 1\ntype_of_short_wave_radiation = 3\ntype_of_long_wave_radiation = 3\n"
                 "Angstroms_law_A = 0.3\nlong_wave_radiation_A = 0.5\nstandard_meridian = 15.0\n") +
                  HxData("CLEARNESS_COEFFICIENT", "constant_value = 50.0\n"),
              mesh);
  EXPECT_TRUE(f.hx.short_wave.on);
  EXPECT_TRUE(f.hx.long_wave.on);
  EXPECT_FALSE(f.hx.clearness.on);
  EXPECT_TRUE(f.hx.lat.empty());
  // storage = 1 keeps q_total per element, but acc_total stays empty in this setup.
  EXPECT_EQ(f.hx.q_total.size(), mesh.elements.nelements);
  EXPECT_TRUE(f.hx.acc_total.empty());
  SktReportUnusedKeywords();
  const std::string log = f.Log();
  // Each key or section that given radiation leaves unread must be named in the log as unused.
  for (const char* key : {"Angstroms_law_A", "long_wave_radiation_A", "standard_meridian", "CLEARNESS_COEFFICIENT"})
    EXPECT_NE(log.find(key), std::string::npos) << key << "\n" << log;
}

TEST(HeatSetup, ConstantsAtTheEdgesOfTheirRangesAreAccepted) {
  const Mesh mesh = GeoMesh(5.0, 50.0, CellLayout::kMixed);
  // The ranges are inclusive: -273 and 100 degrees for air, 0 and 100 percent for humidity and
  // clearness.
  for (const auto& [air, humidity, clearness] : {std::tuple{-273.0, 0.0, 0.0}, std::tuple{100.0, 100.0, 100.0}}) {
    HeatFixture f;
    f.SetupHeat(Hx("type = 1\n") + Constant("AIR_TEMPERATURE", air) + Constant("RELATIVE_HUMIDITY", humidity) +
                    Constant("CLEARNESS_COEFFICIENT", clearness),
                mesh);
    // The raw constant stays as written: 100 percent is not converted into a fraction here.
    EXPECT_EQ(f.hx.air_temperature.data.constant_values[1], air);
    EXPECT_EQ(f.hx.clearness.data.constant_values[1], clearness);
  }
}

// name becomes the test's name suffix, message is a text expected in the stop, and geographic
// chooses the LONG/LAT mesh over a local one.
struct MessageCase {
  const char* name;
  std::string body;
  std::string message;
  bool geographic = true;
};

class HeatSetupMessage : public testing::TestWithParam<MessageCase> {};

TEST_P(HeatSetupMessage, StopsTheRun) {
  const MessageCase& c = GetParam();
  const Mesh mesh = c.geographic ? GeoMesh(5.0, 50.0, CellLayout::kMixed)
                                 : MakeMesh(2, 2, 50.0, 50.0, Flat(2.0), CellLayout::kMixed);
  HeatFixture f;
  f.ExpectHeatSetupStops(c.body, mesh, c.message);
}

const std::string kOn = Hx("type = 1\n");
// Both radiations given (type 2): as the last case shows, this still needs a geographic mesh.
const std::string kGiven = Hx("type = 1\ntype_of_short_wave_radiation = 2\ntype_of_long_wave_radiation = 2\n");

// The format cases show that each input accepts only its own formats: air temperature rejects 2,
// and humidity 5, while long wave data rejects 4.
const MessageCase kMessages[] = {
    {"NegativeType", Hx("type = -1\n"), "Type not supported for heat exchange (type = -1"},
    {"Storage", Hx("type = 1\nstorage = 3\n"), "SetupHeatExchangeTS: storage = 3"},
    {"ShortWaveFormat", kGiven + HxData("SHORT_WAVE_RADIATION_DATA", "format = 2\n"),
     "Format not supported for short wave radiation (format = 2"},
    {"LongWaveFormat", kGiven + HxData("LONG_WAVE_RADIATION_DATA", "format = 4\n"),
     "Format not supported for long wave radiation (format = 4"},
    {"AirTemperatureFormat", kOn + HxData("AIR_TEMPERATURE", "format = 2\n"),
     "Format not supported for air temperature (format = 2"},
    {"HumidityFormat", kOn + HxData("RELATIVE_HUMIDITY", "format = 5\n"), "Format not supported for humidity (format = 5"},
    {"ClearnessFormat", kOn + HxData("CLEARNESS_COEFFICIENT", "format = -1\n"),
     "Format not supported for clearness (format = -1"},
    {"AirBelowAbsoluteZero", kOn + Constant("AIR_TEMPERATURE", -273.5),
     "Invalid constant air temperature (constant_value = -273.5 in "
     "VantorHD/TEMPERATURE_SALINITY_MODULE/HEAT_EXCHANGE/AIR_TEMPERATURE; valid -273 to 100)"},
    {"AirBoiling", kOn + Constant("AIR_TEMPERATURE", 100.5), "Invalid constant air temperature"},
    {"HumidityNegative", kOn + Constant("RELATIVE_HUMIDITY", -0.1), "Invalid constant relative humidity"},
    {"HumidityAbove100", kOn + Constant("RELATIVE_HUMIDITY", 100.01), "Invalid constant relative humidity"},
    {"ClearnessAbove100", kOn + Constant("CLEARNESS_COEFFICIENT", 120.0),
     "Invalid constant clearness (constant_value = 120 in "
     "VantorHD/TEMPERATURE_SALINITY_MODULE/HEAT_EXCHANGE/CLEARNESS_COEFFICIENT; valid 0 to 100)"},
    {"ClearnessNegative", kOn + Constant("CLEARNESS_COEFFICIENT", -5.0), "Invalid constant clearness"},
    {"MissingFile", kOn + HxData("AIR_TEMPERATURE", "format = 1\n"),
     "Missing data file name: keyword file_name in section VantorHD/TEMPERATURE_SALINITY_MODULE/HEAT_EXCHANGE/"
     "AIR_TEMPERATURE"},
    {"SunOnALocalMesh", kOn, "CalvHeatExchange: Wrong projection", false},
    {"GivenIncomingOnALocalMesh", kGiven, "CalvHeatExchange: Wrong projection", false},
};

// The generator names each case by its name field, so the names must be unique valid identifiers.
INSTANTIATE_TEST_SUITE_P(Messages, HeatSetupMessage, testing::ValuesIn(kMessages),
                         [](const testing::TestParamInfo<MessageCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace vhd::test
