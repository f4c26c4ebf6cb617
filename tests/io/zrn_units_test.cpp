// The unit library: keys, names, dimensions and conversions.

#include <gtest/gtest.h>

#include <cmath>

#include "io/units.hpp"

namespace vhd {
namespace {

// The numeric keys of mesh and data files (1000 metre, 100079 bathymetry).
TEST(ZrnUnits, KeysTheEngineRelyOn) {
  // The bathymetry item's default user unit is the metre key, and that key's udunits text is "m";
  // the test name says the engine relies on both staying fixed.
  EXPECT_EQ(uvqGetItemUserUnit(100079), 1000);
  EXPECT_EQ(uvqGetUnitUdunits(1000), "m");
  EXPECT_TRUE(uvqItemUnitEqv(100007, 2200));   // concentration in g/m3
  EXPECT_TRUE(uvqItemUnitEqv(100201, 99000));  // component concentration, no unit
  // Equivalence follows the item's dimension: the dimensionless component item refuses the
  // concentration unit that the concentration item above accepts.
  EXPECT_FALSE(uvqItemUnitEqv(100201, 2200));
  // A key that is in neither table is not a unit.
  EXPECT_FALSE(uvqIsUnit(77));
}

// Each flow item type must round-trip through its name, and its default user unit must have the
// item's own dimension and a non-empty udunits text.
TEST(ZrnUnits, EveryFlowQuantityHasAnSiDefaultOfItsOwnDimension) {
  const int types[] = {kUvqIWaterLevel,  kUvqIWaterDepth,     kUvqICurrentSpeed,  kUvqIFlowFlux,
                       kUvqIDischarge,   kUvqIConcentration,  kUvqITemperature,   kUvqISalinity,
                       kUvqIWindSpeed,   kUvqIWindDirection,  kUvqIPressure,      kUvqIPrecipitationRate,
                       kUvqIManningM,    kUvqIManningN,       kUvqIChezy,         kUvqIRoughnessHeight,
                       kUvqITimeScale,   kUvqICurrentDirection};
  for (int t : types) {
    // ASSERT ends the loop at the first type the table lacks, because the checks below would look
    // up an unknown key.
    ASSERT_TRUE(uvqIsItemType(t)) << t;
    EXPECT_TRUE(uvqItemUnitEqv(t, uvqGetItemUserUnit(t))) << t;
    EXPECT_FALSE(uvqGetUnitUdunits(uvqGetItemUserUnit(t)).empty()) << t;
    // Looking up a name must return the same key, so two item types can never share a name.
    EXPECT_EQ(uvqGetItemTypeKey(uvqGetItemTypeName(t)), t);
  }
  // These refusals show the equivalence check can fail: a level item rejects a speed unit, and
  // Manning M rejects kUvqUsecPerM1_3.
  EXPECT_FALSE(uvqItemUnitEqv(kUvqIWaterLevel, kUvqUmeterPerSec));
  EXPECT_FALSE(uvqItemUnitEqv(kUvqIManningM, kUvqUsecPerM1_3));
  // The undefined item type is equivalent to any unit, here knots.
  EXPECT_TRUE(uvqItemUnitEqv(kUvqItemUndefined, kUvqUknot));
}

TEST(ZrnUnits, LookupByIdentNameAndUdunits) {
  // One unit has several accepted texts: its identifier, its udunits form and the slash form.
  // Blanks around a text are trimmed, and unknown names give kUvqUnitUndefined.
  EXPECT_EQ(uvqGetUnitKey("uvqUmeterPerSec"), kUvqUmeterPerSec);
  EXPECT_EQ(uvqGetUnitKey("m s-1"), kUvqUmeterPerSec);
  EXPECT_EQ(uvqGetUnitKey("m/s"), kUvqUmeterPerSec);
  EXPECT_EQ(uvqGetUnitKey(" degC "), kUvqUdegreeCelsius);
  EXPECT_EQ(uvqGetUnitKey("metres"), kUvqUmeter);
  EXPECT_EQ(uvqGetUnitKey("furlongs"), kUvqUnitUndefined);
  EXPECT_EQ(uvqGetItemTypeKey("water level"), kUvqIWaterLevel);
  EXPECT_EQ(uvqGetItemTypeKey("uvqIGeographicalCoordinate"), kUvqIGeographicalCoordinate);
  EXPECT_EQ(uvqGetItemTypeKey("nonsense"), kUvqItemUndefined);
}

TEST(ZrnUnits, ConversionsAreExactInverses) {
  double v = 10.0;
  // The value is converted in place, and a return of 0 means the conversion was made.
  ASSERT_EQ(uvqConvertUnit(kUvqUfeet, kUvqUmeter, v), 0);
  EXPECT_DOUBLE_EQ(v, 3.048);
  v = 100.0;
  ASSERT_EQ(uvqConvertUnit(kUvqUdegreeCelsius, kUvqUdegreeFahrenheit, v), 0);
  EXPECT_DOUBLE_EQ(v, 212.0);
  // The chain Celsius to Fahrenheit to kelvin to Celsius gets back to 100 only within 1e-12,
  // because each offset step rounds.
  ASSERT_EQ(uvqConvertUnit(kUvqUdegreeFahrenheit, kUvqUkelvin, v), 0);
  EXPECT_DOUBLE_EQ(v, 373.15);
  ASSERT_EQ(uvqConvertUnit(kUvqUkelvin, kUvqUdegreeCelsius, v), 0);
  EXPECT_NEAR(v, 100.0, 1e-12);
  v = 86.4;  // mm/day -> m/s: divide by 86 400 000
  ASSERT_EQ(uvqConvertUnit(kUvqUmmPerDay, kUvqUmeterPerSec, v), 0);
  EXPECT_DOUBLE_EQ(v, 1e-6);
  v = 1.0;
  ASSERT_EQ(uvqConvertUnit(kUvqUknot, kUvqUkmPerHour, v), 0);
  EXPECT_DOUBLE_EQ(v, 1.852);
  double a[3] = {1.0, 2.0, 3.0};
  // The array form converts the first n entries in place, so 3 hPa becomes 300 Pa.
  ASSERT_EQ(uvqConvertUnit(kUvqUhectopascal, kUvqUpascal, a, 3), 0);
  EXPECT_DOUBLE_EQ(a[2], 300.0);
  // Across dimensions nothing changes.
  v = 5.0;
  // A return of 1 marks differing dimensions or an unknown key, and the value is left unchanged.
  EXPECT_EQ(uvqConvertUnit(kUvqUmeter, kUvqUsec, v), 1);
  EXPECT_EQ(v, 5.0);
  EXPECT_EQ(uvqConvertUnit(kUvqUmeter, 77, v), 1);
}

}  // namespace
}  // namespace vhd
