// Every numbered error of the data-file layer that a caller can provoke:
// with a status argument the code is stored and the call returns; without
// one the run stops with "ZRN Error: " and the text, naming the file.
// The unit library: keys, names, dimensions and conversions.

#include <gtest/gtest.h>
#include <netcdf.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "io/units.hpp"
#include "io/zrn.hpp"
#include "test_support.hpp"
#include "zrn_support.hpp"

namespace vhd {
namespace {

constexpr ZrnDateTime kStart{2010, 6, 1, 12, 0, 0};

// A closed .zrn0 file with `nitems` point items, `nsteps` steps and one static item.
std::string MakeSeries(const test::TempDir& dir, const std::string& file, int nitems, int nsteps) {
  const std::string name = dir.file(file);
  ZrnFile w = test::StartSeries(name, nitems);
  ZrnItemInfo info;
  info.name = "Station depth";
  info.item_type = kUvqIWaterDepth;
  info.unit = kUvqUmeter;
  info.axis.type = kZrnAxisD0;
  int sno = 0;
  zrnStaticCreate(w, info, sno);
  const double depth = 4.5;
  zrnStaticWrite(w, sno, &depth, 1);
  for (int s = 0; s < nsteps; ++s)
    for (int k = 1; k <= nitems; ++k) {
      const double v = s + 0.1 * k;
      zrnWriteItemTimeStep(w, 0, &v, 1);
    }
  zrnFileClose(w);
  return name;
}

TEST(ZrnErrors, OpeningAndFileType) {
  test::TempDir dir;
  ZrnFile f;
  int status = 0;
  EXPECT_EQ(zrnFileRead(f, dir.file("missing.zrn0"), &status), kZrnErrOpen);
  EXPECT_EQ(status, kZrnErrOpen);
  test::WriteTextFile(dir.file("text.zrn0"), "not a data file\n");
  EXPECT_EQ(zrnFileRead(f, dir.file("text.zrn0"), &status), kZrnErrOpen);
  // A time series renamed to .zrnu has no mesh.
  const std::string series = MakeSeries(dir, "s.zrn0", 1, 1);
  std::filesystem::copy_file(series, dir.file("s.zrnu"));
  EXPECT_EQ(zrnFileRead(f, dir.file("s.zrnu"), &status), kZrnErrFileType);
  // A mesh file type for a .zrn0 name.
  zrnHeaderCreate(f, dir.file("m.zrn0"), kZrnFileMesh2D, "mesh");
  zrnSetEqCalendarAxis(f, kStart, 1.0);
  EXPECT_EQ(zrnFileCreate(f, true, &status), kZrnErrFileType);
  // An unknown file type code.
  EXPECT_EQ(zrnHeaderCreate(f, dir.file("x.zrn0"), 77, "x", &status), kZrnErrCreateHeader);
}

TEST(ZrnErrors, HeaderItemsAndAxes) {
  test::TempDir dir;
  ZrnFile f;
  int status = 0;
  zrnHeaderCreate(f, dir.file("h.zrn1"), kZrnFileData, "h");
  EXPECT_EQ(zrnSetItemInfo(f, 2, "Gap", kUvqIWaterLevel, kUvqUmeter, kZrnFloat, &status),
            kZrnErrItemNumber);
  EXPECT_EQ(zrnSetItemInfo(f, 1, "", kUvqIWaterLevel, kUvqUmeter, kZrnFloat, &status), kZrnErrItem);
  EXPECT_EQ(zrnSetItemInfo(f, 1, "Level", kUvqIWaterLevel, kUvqUmeter, 3, &status), kZrnErrItem);
  EXPECT_EQ(zrnSetItemValueType(f, 1, 9, &status), kZrnErrItem);
  EXPECT_EQ(zrnSetItemAxisEqD1(f, 1, 0, 0.0, 1.0, &status), kZrnErrSpatialAxis);
  EXPECT_EQ(zrnSetItemAxisEqD1(f, 1, 5, 0.0, 0.0, &status), kZrnErrSpatialAxis);
  EXPECT_EQ(zrnSetItemAxisEqD2(f, 1, 5, 4, 0.0, 0.0, 1.0, std::nan(""), &status), kZrnErrSpatialAxis);
  EXPECT_EQ(zrnSetItemAxisEqD4(f, 1, 9, 5, &status), kZrnErrSpatialAxis);
  EXPECT_EQ(zrnSetEqCalendarAxis(f, kStart, 0.0, &status), kZrnErrTimeAxis);
  EXPECT_EQ(zrnSetEqCalendarAxis(f, ZrnDateTime{2010, 2, 30, 0, 0, 0}, 60.0, &status),
            kZrnErrTimeAxis);
  EXPECT_EQ(zrnAddCustomBlock(f, "VX7_Misc", std::vector<int>{}, &status), kZrnErrAddBlock);
  EXPECT_EQ(zrnAddCustomBlock(f, "bad name", std::vector<int>{1}, &status), kZrnErrAddBlock);
  double v = 0;
  EXPECT_EQ(zrnGetCustomBlockValue(f, "VX7_Misc", 1, v, &status), kZrnErrGetBlock);
  zrnAddCustomBlock(f, "VX7_Misc", std::vector<int>{1});
  EXPECT_EQ(zrnGetCustomBlockValue(f, "VX7_Misc", 2, v, &status), kZrnErrGetBlock);

  // No time axis yet.
  zrnSetItemInfo(f, 1, "Level", kUvqIWaterLevel, kUvqUmeter);
  zrnSetItemAxisEqD1(f, 1, 3, 0.0, 1.0);
  EXPECT_EQ(zrnFileCreate(f, true, &status), kZrnErrTimeAxis);
  // Items of one line file must share one axis.
  zrnSetEqCalendarAxis(f, kStart, 60.0);
  zrnSetItemInfo(f, 2, "Speed", kUvqICurrentSpeed, kUvqUmeterPerSec);
  zrnSetItemAxisEqD1(f, 2, 4, 0.0, 1.0);
  EXPECT_EQ(zrnFileCreate(f, true, &status), kZrnErrSpatialAxis);
  // A point axis in a line file.
  zrnSetItemAxisEqD0(f, 2);
  EXPECT_EQ(zrnFileCreate(f, true, &status), kZrnErrSpatialAxis);
  // A mesh item must fit the mesh (one face).
  ZrnFile m;
  zrnHeaderCreate(m, dir.file("bad.zrnu"), kZrnFileMesh2D, "bad");
  zrnSetMesh(m, test::MakeZrnMesh({0, 1, 1, 0}, {0, 0, 1, 1}, 0.0, 0.0, {{1, 2, 3, 4}}));
  zrnSetEqCalendarAxis(m, kStart, 30.0);
  zrnSetItemInfo(m, 1, "Level", kUvqIWaterLevel, kUvqUmeter);
  zrnSetItemAxisEqD4(m, 1, kZrnLocationFace, 2);
  EXPECT_EQ(zrnFileCreate(m, true, &status), kZrnErrSpatialAxis);
  // A folder that does not exist.
  ZrnFile g;
  zrnHeaderCreate(g, dir.file("no/such/dir.zrn0"), kZrnFileData, "g");
  zrnSetEqCalendarAxis(g, kStart, 60.0);
  EXPECT_EQ(zrnFileCreate(g, true, &status), kZrnErrCreateFile);
  // The header is closed once the file exists.
  ZrnFile h;
  zrnHeaderCreate(h, dir.file("h.zrn0"), kZrnFileData, "h");
  zrnSetEqCalendarAxis(h, kStart, 60.0);
  ASSERT_EQ(zrnFileCreate(h), 0);
  EXPECT_EQ(zrnSetItemInfo(h, 1, "Late", kUvqIWaterLevel, kUvqUmeter, kZrnFloat, &status),
            kZrnErrItem);
  EXPECT_EQ(zrnSetDeleteValFloat(h, 1.0, &status), kZrnErrCreateHeader);
  EXPECT_EQ(zrnFileCreate(h, true, &status), kZrnErrCreateFile);
  zrnFileClose(h);
}

TEST(ZrnErrors, WritingRecords) {
  test::TempDir dir;
  int status = 0;
  ZrnFile f;
  zrnHeaderCreate(f, dir.file("w.zrn0"), kZrnFileData, "w");
  zrnSetNeqCalendarAxis(f, kStart);
  zrnSetItemInfo(f, 1, "Level", kUvqIWaterLevel, kUvqUmeter);
  zrnSetItemAxisEqD0(f, 1);
  ASSERT_EQ(zrnFileCreate(f), 0);
  const double two[2] = {1.0, 2.0};
  EXPECT_EQ(zrnWriteItemTimeStep(f, 0.0, two, 2, &status), kZrnErrWriteDynamic);
  ASSERT_EQ(zrnWriteItemTimeStep(f, 10.0, two, 1), 0);
  // Times of a non-equidistant axis must increase.
  EXPECT_EQ(zrnWriteItemTimeStep(f, 10.0, two, 1, &status), kZrnErrTimeAxis);
  ASSERT_EQ(zrnFileClose(f), 0);
  EXPECT_EQ(zrnFileClose(f, &status), kZrnErrFlush);

  // A file opened for reading takes no records.
  const std::string series = MakeSeries(dir, "r.zrn0", 1, 2);
  ZrnFile r;
  ASSERT_EQ(zrnFileRead(r, series), 0);
  EXPECT_EQ(zrnWriteItemTimeStep(r, 0.0, two, 1, &status), kZrnErrWriteDynamic);
  zrnFileClose(r);
}

TEST(ZrnErrors, ReadingRecords) {
  test::TempDir dir;
  int status = 0;
  const std::string name = MakeSeries(dir, "r.zrn0", 2, 2);
  ZrnFile r;
  ASSERT_EQ(zrnFileRead(r, name), 0);
  ZrnItemInfo info;
  double v[2];
  int item = 0;
  double t = 0;
  EXPECT_EQ(zrnStaticGetData(r, v, 1, &status), kZrnErrReadStatic);  // no static read yet
  ASSERT_EQ(zrnStaticRead(r, info), 0);
  EXPECT_EQ(info.name, "Station depth");
  EXPECT_EQ(zrnStaticGetData(r, v, 2, &status), kZrnErrReadStatic);
  ASSERT_EQ(zrnStaticGetData(r, v, 1), 0);
  EXPECT_EQ(v[0], 4.5);
  EXPECT_EQ(zrnStaticRead(r, info, &status), kZrnErrStaticBlock);
  std::string iname;
  int a = 0, b = 0, c = 0;
  EXPECT_EQ(zrnGetItemInfo(r, 3, iname, a, b, c, &status), kZrnErrItemNumber);
  EXPECT_EQ(zrnFindItemDynamic(r, 0, 5, &status), kZrnErrItemNumber);
  EXPECT_EQ(zrnFindItemDynamic(r, 2, 1, &status), kZrnErrDynamicBlock);
  EXPECT_EQ(zrnReadItemTimeStep(r, item, t, v, 2, &status), kZrnErrReadDynamic);
  for (int k = 0; k < 4; ++k) ASSERT_EQ(zrnReadItemTimeStep(r, item, t, v, 1), 0);
  EXPECT_EQ(zrnReadItemTimeStep(r, item, t, v, 1, &status), kZrnErrReadDynamic);
  EXPECT_EQ(zrnStaticRead(r, info, &status), kZrnErrStaticAfterDynamic);
  double dt = 0;
  EXPECT_EQ(zrnGetStepTime(r, 2, dt, &status), kZrnErrTimeAxis);
  zrnFileClose(r);

  ZrnFile none;
  const std::string statics_only = MakeSeries(dir, "static.zrn0", 0, 0);
  ASSERT_EQ(zrnFileRead(none, statics_only), 0);
  EXPECT_EQ(zrnReadItemTimeStep(none, item, t, v, 1, &status), kZrnErrDynamicBlock);
  zrnFileClose(none);
}

TEST(ZrnErrors, ForeignFilesWithUnusableTimeAxes) {
  test::TempDir dir;
  struct Case {
    const char* units;
    const char* calendar;
    double t1;
  };
  const Case cases[] = {{"months since 2000-01-01", nullptr, 1.0},
                        {"days since 2000-01-01", "noleap", 1.0},
                        {"days since someday", nullptr, 1.0},
                        {"days since 2000-01-01", nullptr, 0.0}};  // not increasing
  int k = 0;
  for (const Case& c : cases) {
    const std::string name = dir.file("bad" + std::to_string(++k) + ".nc");
    int ncid, dim, tv, dv;
    ASSERT_EQ(nc_create(name.c_str(), NC_NETCDF4, &ncid), NC_NOERR);
    nc_def_dim(ncid, "time", 2, &dim);
    nc_def_var(ncid, "time", NC_DOUBLE, 1, &dim, &tv);
    nc_put_att_text(ncid, tv, "units", strlen(c.units), c.units);
    if (c.calendar != nullptr) nc_put_att_text(ncid, tv, "calendar", strlen(c.calendar), c.calendar);
    nc_def_var(ncid, "h", NC_FLOAT, 1, &dim, &dv);
    nc_enddef(ncid);
    const double t[2] = {0.0, c.t1};
    nc_put_var_double(ncid, tv, t);
    nc_close(ncid);
    ZrnFile r;
    int status = 0;
    EXPECT_EQ(zrnFileRead(r, name, &status), kZrnErrTimeAxis) << c.units;
  }
}

// An input item's declared unit converts to the engine's unit of the type
// asked for, or of its own type when none is asked for; a unit of another
// dimension, one without a type to convert for (not SI) or one the unit
// table does not know is refused, naming the item and the unit.
TEST(ZrnErrors, UnitOfAnInputItemIsConvertedOrRefused) {
  test::TempDir dir;
  ZrnFile r;
  ASSERT_EQ(zrnFileRead(r, MakeSeries(dir, "u.zrn0", 1, 1)), 0);
  ZrnItemInfo& it = r.items[0];  // Water Level in m
  double scale = 0, shift = 0;
  EXPECT_EQ(ZrnItemConversion(r, 1, kUvqIWaterDepth, scale, shift), "");
  EXPECT_EQ(scale, 1.0);
  EXPECT_THAT(ZrnItemConversion(r, 1, kUvqIWindSpeed, scale, shift),
              testing::HasSubstr("item 1 'Item 1': The Item type: Water Level does not have the required unit type"));
  it.unit = kUvqUcentimeter;
  EXPECT_EQ(ZrnItemConversion(r, 1, kUvqItemUndefined, scale, shift), "");
  EXPECT_EQ(scale, 0.01);
  it.unit = kUvqUdegreeFahrenheit;
  EXPECT_EQ(ZrnItemConversion(r, 1, kUvqITemperature, scale, shift), "");
  EXPECT_NEAR(212.0 * scale + shift, 100.0, 1e-12);
  it.item_type = kUvqItemUndefined;
  it.unit = kUvqUknot;
  EXPECT_THAT(ZrnItemConversion(r, 1, kUvqItemUndefined, scale, shift), testing::HasSubstr("is in knot, and neither"));
  it.unit = kUvqUmeterPerSec;
  EXPECT_EQ(ZrnItemConversion(r, 1, kUvqItemUndefined, scale, shift), "");
  it.unit = kUvqUnitUndefined;
  it.unit_text = "furlongs";
  EXPECT_THAT(ZrnItemConversion(r, 1, kUvqIWaterLevel, scale, shift),
              testing::HasSubstr("is in 'furlongs', a unit the unit table does not know"));
  zrnFileClose(r);
}

// Without a status the run stops with the message on the user's screen; a
// file that opens but is not usable is a numbered error, not an open error.
TEST(ZrnErrors, WithoutStatusTheRunStopsNamingTheFile) {
  test::TempDir dir;
  const std::string missing = dir.file("gone.zrn0");
  std::filesystem::copy_file(MakeSeries(dir, "s.zrn0", 1, 1), dir.file("s.zrnu"));
  const struct {
    std::string file;
    bool input;  // ZrnOpenInput, else zrnFileRead
    std::string message;
  } cases[] = {{missing, true, "ZRN open error on file: " + missing},
               {missing, false, "ZRN Error: Unable to open ZRN file - file: " + missing},
               {dir.file("s.zrnu"), true, "ZRN Error: Invalid type of ZRN file - file: s.zrnu"}};
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          dup2(2, 1);
          if (c.file != missing) setenv("VX7F90_LOG_NOPATH", "1", 1);
          ZrnFile f;
          if (c.input) ZrnOpenInput(f, c.file);
          else zrnFileRead(f, c.file);
        },
        testing::ExitedWithCode(1), c.message);
  }
}

// The numeric keys of mesh and data files (1000 metre, 100079 bathymetry).
TEST(ZrnUnits, KeysTheEngineRelyOn) {
  EXPECT_EQ(uvqGetItemUserUnit(100079), 1000);
  EXPECT_EQ(uvqGetUnitUdunits(1000), "m");
  EXPECT_TRUE(uvqItemUnitEqv(100007, 2200));   // concentration in g/m3
  EXPECT_TRUE(uvqItemUnitEqv(100201, 99000));  // component concentration, no unit
  EXPECT_FALSE(uvqItemUnitEqv(100201, 2200));
  EXPECT_FALSE(uvqIsUnit(77));
}

TEST(ZrnUnits, EveryFlowQuantityHasAnSiDefaultOfItsOwnDimension) {
  const int types[] = {kUvqIWaterLevel,  kUvqIWaterDepth,     kUvqICurrentSpeed,  kUvqIFlowFlux,
                       kUvqIDischarge,   kUvqIConcentration,  kUvqITemperature,   kUvqISalinity,
                       kUvqIWindSpeed,   kUvqIWindDirection,  kUvqIPressure,      kUvqIPrecipitationRate,
                       kUvqIManningM,    kUvqIManningN,       kUvqIChezy,         kUvqIRoughnessHeight,
                       kUvqITimeScale,   kUvqICurrentDirection};
  for (int t : types) {
    ASSERT_TRUE(uvqIsItemType(t)) << t;
    EXPECT_TRUE(uvqItemUnitEqv(t, uvqGetItemUserUnit(t))) << t;
    EXPECT_FALSE(uvqGetUnitUdunits(uvqGetItemUserUnit(t)).empty()) << t;
    EXPECT_EQ(uvqGetItemTypeKey(uvqGetItemTypeName(t)), t);
  }
  EXPECT_FALSE(uvqItemUnitEqv(kUvqIWaterLevel, kUvqUmeterPerSec));
  EXPECT_FALSE(uvqItemUnitEqv(kUvqIManningM, kUvqUsecPerM1_3));
  EXPECT_TRUE(uvqItemUnitEqv(kUvqItemUndefined, kUvqUknot));
}

TEST(ZrnUnits, LookupByIdentNameAndUdunits) {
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
  ASSERT_EQ(uvqConvertUnit(kUvqUfeet, kUvqUmeter, v), 0);
  EXPECT_DOUBLE_EQ(v, 3.048);
  v = 100.0;
  ASSERT_EQ(uvqConvertUnit(kUvqUdegreeCelsius, kUvqUdegreeFahrenheit, v), 0);
  EXPECT_DOUBLE_EQ(v, 212.0);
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
  ASSERT_EQ(uvqConvertUnit(kUvqUhectopascal, kUvqUpascal, a, 3), 0);
  EXPECT_DOUBLE_EQ(a[2], 300.0);
  // Across dimensions nothing changes.
  v = 5.0;
  EXPECT_EQ(uvqConvertUnit(kUvqUmeter, kUvqUsec, v), 1);
  EXPECT_EQ(v, 5.0);
  EXPECT_EQ(uvqConvertUnit(kUvqUmeter, 77, v), 1);
}

}  // namespace
}  // namespace vhd
