// Every numbered error of the data-file layer that a caller can provoke:
// with a status argument the code is stored and the call returns; without
// one the run stops with "ZRN Error: " and the text, naming the file.
// The unit library: keys, names, dimensions and conversions.
// Round trips through the data-file layer: every file kind the engine writes,
// its time axes and custom blocks, and reading a file that is still being
// written. (Appending, editing, skipping, relative time axes, 3D grids,
// compression and static items have no writer in the engine or the tools
// and no test here; a file of a killed writer: tests/e2e/run_outputs.sh.)
// Files of the data-file layer against other netCDF readers and writers:
// Debian's python3-netCDF4 (/usr/bin/python3) and the raw netCDF library for
// the layout rules other tools depend on. Results read by netCDF4 and xarray
// (while the run still writes them, too), QGIS and ParaView:
// tests/e2e/run_outputs.sh and gis_open.sh.

#include <gtest/gtest.h>
#include <netcdf.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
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

constexpr ZrnDateTime kSeriesStart{2004, 1, 1, 0, 0, 0};

// A value that differs per item, step and position.
double Value(int item, int step, int i) { return 100.0 * item + 10.0 * step + 0.25 * i; }

std::vector<double> Record(int item, int step, long n) {
  std::vector<double> v(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) v[static_cast<size_t>(i)] = Value(item, step, static_cast<int>(i));
  return v;
}

// Writes nsteps steps of every item with Record() values.
void WriteSteps(ZrnFile& f, int first_step, int nsteps, const std::vector<double>& times = {}) {
  for (int s = first_step; s < first_step + nsteps; ++s)
    for (std::size_t k = 0; k < f.items.size(); ++k) {
      const int item = static_cast<int>(k) + 1;
      const auto r = Record(item, s, f.items[k].axis.Count());
      const double t = times.empty() ? 0.0 : times[static_cast<size_t>(s)];
      ASSERT_EQ(zrnWriteItemTimeStep(f, t, r.data(), static_cast<long>(r.size())), 0);
    }
}

// Reads every record and checks it against Record() (float items to float precision).
void ExpectSteps(ZrnFile& f, int nsteps) {
  for (int s = 0; s < nsteps; ++s)
    for (std::size_t k = 0; k < f.items.size(); ++k) {
      const long n = f.items[k].axis.Count();
      std::vector<double> got(static_cast<size_t>(n));
      int item = 0;
      double t = -1;
      ASSERT_EQ(zrnReadItemTimeStep(f, item, t, got.data(), n), 0);
      ASSERT_EQ(item, static_cast<int>(k) + 1);
      const auto want = Record(item, s, n);
      const double tol = f.items[k].precision == kZrnFloat ? 1e-4 : 0.0;
      for (long i = 0; i < n; ++i)
        ASSERT_NEAR(got[static_cast<size_t>(i)], want[static_cast<size_t>(i)], tol)
            << "item " << item << " step " << s << " value " << i;
    }
}

TEST(ZrnRoundTrip, PointSeriesEquidistantCalendar) {
  test::TempDir dir;
  const std::string name = dir.file("series.zrn0");
  ZrnFile w;
  ASSERT_EQ(zrnHeaderCreate(w, name, kZrnFileData, "Tide at the mouth"), 0);
  ASSERT_EQ(zrnSetDeleteValFloat(w, -999.0), 0);
  ASSERT_EQ(zrnSetGeoInfoUTMProj(w, "UTM-32", 500000.0, 6000000.0, 0.0), 0);
  ASSERT_EQ(zrnAddCustomBlock(w, zrnCustomBlockName(kZrnFileData), std::vector<double>{1.5, -2.0}), 0);
  ASSERT_EQ(zrnSetEqCalendarAxis(w, kSeriesStart, 1800.0), 0);
  ASSERT_EQ(zrnSetItemInfo(w, 1, "Surface elevation", kUvqIWaterLevel, kUvqUmeter), 0);
  ASSERT_EQ(zrnSetItemAxisEqD0(w, 1), 0);
  ASSERT_EQ(zrnSetItemInfo(w, 2, "Discharge", kUvqIDischarge, kUvqUm3PerSec, kZrnDouble), 0);
  ASSERT_EQ(zrnSetItemValueType(w, 2, kZrnMeanStepBackward), 0);
  ASSERT_EQ(zrnSetItemAxisEqD0(w, 2), 0);
  ASSERT_EQ(zrnFileCreate(w), 0);
  WriteSteps(w, 0, 5);
  ASSERT_EQ(zrnFileClose(w), 0);

  ZrnFile r;
  ASSERT_EQ(zrnFileRead(r, name), 0);
  EXPECT_EQ(r.title, "Tide at the mouth");
  EXPECT_EQ(r.file_type, kZrnFileData);
  EXPECT_EQ(r.delete_value, -999.0);
  EXPECT_EQ(r.projection, "UTM-32");
  EXPECT_EQ(r.origin_x, 500000.0);
  EXPECT_EQ(r.origin_y, 6000000.0);
  EXPECT_EQ(r.epsg, 32632);
  double b = 0;
  EXPECT_EQ(zrnGetCustomBlockValue(r, "VX7_Misc", 2, b), 0);
  EXPECT_EQ(b, -2.0);
  double t4 = 0;
  EXPECT_EQ(r.time.type, kZrnTimeEqCalendar);
  EXPECT_EQ(zrnDateTimeText(r.time.start), "2004-01-01 00:00:00");
  EXPECT_EQ(r.time.dt, 1800.0);
  EXPECT_EQ(r.time.nsteps, 5);
  ASSERT_EQ(zrnGetStepTime(r, 4, t4), 0);
  EXPECT_EQ(t4, 7200.0);
  ASSERT_EQ(r.items.size(), 2u);
  const ZrnItemInfo& q = r.items[1];
  EXPECT_EQ(q.name, "Discharge");
  EXPECT_EQ(q.item_type, kUvqIDischarge);
  EXPECT_EQ(q.unit, kUvqUm3PerSec);
  EXPECT_EQ(q.value_type, kZrnMeanStepBackward);
  EXPECT_EQ(q.precision, kZrnDouble);
  EXPECT_EQ(r.items[0].axis.type, kZrnAxisD0);
  EXPECT_EQ(r.items[0].var_name, "surface_elevation");
  ExpectSteps(r, 5);
  EXPECT_EQ(zrnFileClose(r), 0);
}

TEST(ZrnRoundTrip, NonEquidistantCalendarAxis) {
  test::TempDir dir;
  const std::vector<double> times = {0.0, 10.0, 35.0, 100.0};
  const std::string name = dir.file("axis.zrn0");
  ZrnFile w;
  zrnHeaderCreate(w, name, kZrnFileData, "axis");
  ASSERT_EQ(zrnSetNeqCalendarAxis(w, kSeriesStart), 0);
  zrnSetItemInfo(w, 1, "Level", kUvqIWaterLevel, kUvqUmeter);
  zrnSetItemAxisEqD0(w, 1);
  ASSERT_EQ(zrnFileCreate(w), 0);
  WriteSteps(w, 0, 4, times);
  zrnFileClose(w);

  ZrnFile r;
  ASSERT_EQ(zrnFileRead(r, name), 0);
  EXPECT_EQ(r.time.type, kZrnTimeNeqCalendar);
  for (int s = 0; s < 4; ++s) {
    double t = 0;
    zrnGetStepTime(r, s, t);
    EXPECT_EQ(t, times[size_t(s)]) << "step " << s;
  }
  ExpectSteps(r, 4);
  zrnFileClose(r);
}

// Writes a line or grid file of the axis's kind with one item over two steps.
void WriteGridFile(const std::string& name, const ZrnSpatialAxis& a) {
  ZrnFile w;
  ASSERT_EQ(zrnHeaderCreate(w, name, kZrnFileData, "grid"), 0);
  zrnSetEqCalendarAxis(w, kSeriesStart, 600.0);
  zrnSetItemInfo(w, 1, "Depth", kUvqIWaterDepth, kUvqUmeter, kZrnDouble);
  if (a.type == kZrnAxisD1) { ASSERT_EQ(zrnSetItemAxisEqD1(w, 1, a.n[0], a.x0[0], a.dx[0]), 0); }
  if (a.type == kZrnAxisD2) {
    ASSERT_EQ(zrnSetItemAxisEqD2(w, 1, a.n[0], a.n[1], a.x0[0], a.x0[1], a.dx[0], a.dx[1]), 0);
  }
  ASSERT_EQ(zrnFileCreate(w), 0);
  WriteSteps(w, 0, 2);
  ASSERT_EQ(zrnFileClose(w), 0);
}

void ExpectAxis(const ZrnSpatialAxis& got, const ZrnSpatialAxis& want) {
  ASSERT_EQ(got.type, want.type);
  for (int k = 0; k < want.type; ++k) {
    EXPECT_EQ(got.n[k], want.n[k]) << "dimension " << k;
    EXPECT_EQ(got.x0[k], want.x0[k]) << "dimension " << k;
    EXPECT_EQ(got.dx[k], want.dx[k]) << "dimension " << k;
  }
}

ZrnSpatialAxis Grid(int type, std::array<int, 3> n, std::array<double, 3> x0,
                    std::array<double, 3> dx) {
  ZrnSpatialAxis a;
  a.type = type;
  a.n = n;
  a.x0 = x0;
  a.dx = dx;
  return a;
}

// Line and grid files keep their axes, also a single cell (no second
// coordinate value to give the spacing) and a descending axis (rasters from
// north to south).
TEST(ZrnRoundTrip, LineAndGridFilesKeepTheirAxesAndLayout) {
  test::TempDir dir;
  const struct {
    const char* file;
    ZrnSpatialAxis axis;
  } cases[] = {
      {"line.zrn1", Grid(kZrnAxisD1, {4, 1, 1}, {100.0, 0, 0}, {25.0, 1, 1})},
      {"grid.zrn2", Grid(kZrnAxisD2, {3, 2, 1}, {100.0, 200.0, 0}, {10.0, 20.0, 1})},
      {"point_line.zrn1", Grid(kZrnAxisD1, {1, 1, 1}, {500.0, 0, 0}, {25.0, 1, 1})},
      {"one_cell.zrn2", Grid(kZrnAxisD2, {1, 1, 1}, {0.5, 0.25, 0}, {0.1, 0.2, 1})},
      {"north_south.zrn2", Grid(kZrnAxisD2, {3, 4, 1}, {100.0, 260.0, 0}, {10.0, -20.0, 1})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string name = dir.file(c.file);
    WriteGridFile(name, c.axis);
    ZrnFile r;
    ASSERT_EQ(zrnFileRead(r, name), 0);
    ZrnSpatialAxis a;
    ASSERT_EQ(zrnGetItemDim(r, 1, a), 0);
    ExpectAxis(a, c.axis);
    ExpectSteps(r, 2);
    zrnFileClose(r);
  }

  // x runs fastest: value (j, i) of a record sits at j*nx + i, and the
  // coordinate variables hold the cell centres.
  int ncid, var, xv, yv;
  ASSERT_EQ(nc_open(dir.file("grid.zrn2").c_str(), NC_NOWRITE, &ncid), NC_NOERR);
  ASSERT_EQ(nc_inq_varid(ncid, "depth", &var), NC_NOERR);
  ASSERT_EQ(nc_inq_varid(ncid, "x", &xv), NC_NOERR);
  ASSERT_EQ(nc_inq_varid(ncid, "y", &yv), NC_NOERR);
  const size_t idx[3] = {1, 1, 2};
  double v = 0;
  ASSERT_EQ(nc_get_var1_double(ncid, var, idx, &v), NC_NOERR);
  EXPECT_EQ(v, Value(1, 1, 1 * 3 + 2));
  double xs[3], ys[4];
  nc_get_var_double(ncid, xv, xs);
  nc_get_var_double(ncid, yv, ys);
  EXPECT_EQ(xs[2], 120.0);
  EXPECT_EQ(ys[1], 220.0);
  nc_close(ncid);

  // The coordinate values of a descending axis descend (what other readers
  // see), and the axis is kept as numbers, never as strings.
  ASSERT_EQ(nc_open(dir.file("north_south.zrn2").c_str(), NC_NOWRITE, &ncid), NC_NOERR);
  ASSERT_EQ(nc_inq_varid(ncid, "y", &yv), NC_NOERR);
  ASSERT_EQ(nc_get_var_double(ncid, yv, ys), NC_NOERR);
  EXPECT_EQ(ys[0], 260.0);
  EXPECT_EQ(ys[3], 200.0);
  nc_type type;
  size_t len;
  for (const char* att : {"zrn_axis_origin", "zrn_axis_spacing"}) {
    ASSERT_EQ(nc_inq_att(ncid, yv, att, &type, &len), NC_NOERR) << att;
    EXPECT_EQ(type, NC_DOUBLE);
    EXPECT_EQ(len, 1u);
  }
  nc_close(ncid);
}

// Another tool that reverses or cuts an axis rewrites the coordinate values
// but carries our attributes over unchanged: the values win.
TEST(ZrnRoundTrip, CoordinateValuesChangedByAnotherToolWinOverTheStoredAxis) {
  test::TempDir dir;
  const std::string name = dir.file("edited.zrn2");
  WriteGridFile(name, Grid(kZrnAxisD2, {4, 2, 1}, {100.0, 200.0, 0}, {10.0, 20.0, 1}));
  int ncid, xv;
  ASSERT_EQ(nc_open(name.c_str(), NC_WRITE, &ncid), NC_NOERR);
  ASSERT_EQ(nc_inq_varid(ncid, "x", &xv), NC_NOERR);
  const double reversed[4] = {130.0, 120.0, 110.0, 100.0};
  ASSERT_EQ(nc_put_var_double(ncid, xv, reversed), NC_NOERR);
  ASSERT_EQ(nc_close(ncid), NC_NOERR);
  ZrnFile r;
  ASSERT_EQ(zrnFileRead(r, name), 0);
  ZrnSpatialAxis a;
  ASSERT_EQ(zrnGetItemDim(r, 1, a), 0);
  ExpectAxis(a, Grid(kZrnAxisD2, {4, 2, 1}, {130.0, 200.0, 0}, {-10.0, 20.0, 1}));
  zrnFileClose(r);
}

// Two triangles and a quadrilateral:  4---5---6
//                                     | \ | q |
//                                     1---2---3
ZrnMeshData SmallMesh() {
  return test::MakeZrnMesh({0, 1, 2, 0, 1, 2}, {0, 0, 0, 1, 1, 1}, 1000.0, 2000.0, {{1, 2, 4}, {2, 5, 4}, {2, 3, 6, 5}});
}

TEST(ZrnRoundTrip, MeshFileWithFaceAndNodeItems) {
  test::TempDir dir;
  const std::string name = dir.file("result.zrnu");
  const ZrnMeshData mesh = SmallMesh();
  ZrnFile w;
  ASSERT_EQ(zrnHeaderCreate(w, name, kZrnFileMesh2D, "Flow results"), 0);
  ASSERT_EQ(zrnSetGeoInfoUTMProj(w, "UTM-33", 0, 0, 0, "PROJCRS[\"test\"]", 32633), 0);
  ASSERT_EQ(zrnSetMesh(w, mesh), 0);
  zrnSetEqCalendarAxis(w, kSeriesStart, 30.0);
  zrnSetItemInfo(w, 1, "Surface elevation", kUvqIWaterLevel, kUvqUmeter);
  ASSERT_EQ(zrnSetItemAxisEqD4(w, 1, kZrnLocationFace, 3), 0);
  zrnSetItemInfo(w, 2, "Node depth", kUvqIWaterDepth, kUvqUmeter, kZrnDouble);
  ASSERT_EQ(zrnSetItemAxisEqD4(w, 2, kZrnLocationNode, 6), 0);
  ASSERT_EQ(zrnFileCreate(w), 0);
  WriteSteps(w, 0, 2);
  // The third step's records in parts, as several processes' values are
  // written on a large mesh; a part that does not follow is refused and
  // moves nothing.
  const auto faces = Record(1, 2, 3), nodes = Record(2, 2, 6);
  int status = 0;
  EXPECT_NE(zrnWriteItemPart(w, 0.0, faces.data() + 1, 1, 2, &status), 0);
  ASSERT_EQ(zrnWriteItemPart(w, 0.0, faces.data(), 0, 2), 0);
  EXPECT_NE(zrnWriteItemTimeStep(w, 0.0, faces.data(), 3, &status), 0);
  EXPECT_NE(zrnWriteItemPart(w, 0.0, faces.data() + 2, 2, 2, &status), 0);
  ASSERT_EQ(zrnWriteItemPart(w, 0.0, faces.data() + 2, 2, 1), 0);
  ASSERT_EQ(zrnWriteItemPart(w, 0.0, nodes.data(), 0, 1), 0);
  ASSERT_EQ(zrnWriteItemPart(w, 0.0, nodes.data() + 1, 1, 5), 0);
  ASSERT_EQ(zrnFileClose(w), 0);

  ZrnFile r;
  ASSERT_EQ(zrnFileRead(r, name), 0);
  EXPECT_EQ(r.file_type, kZrnFileMesh2D);
  EXPECT_EQ(r.crs_wkt, "PROJCRS[\"test\"]");
  const double want_block[] = {6, 3, 2, 0, 0};
  for (int k = 1; k <= 5; ++k) {
    double v = -1;
    ASSERT_EQ(zrnGetCustomBlockValue(r, "TANO_KX", k, v), 0);
    EXPECT_EQ(v, want_block[k - 1]);
  }
  ZrnMeshData m;
  ASSERT_EQ(zrnReadMesh(r, m), 0);
  ASSERT_EQ(m.nnodes(), 6);
  ASSERT_EQ(m.nelements(), 3);
  EXPECT_EQ(m.x.raw(), mesh.x.raw());
  EXPECT_EQ(m.y.raw(), mesh.y.raw());
  EXPECT_EQ(m.z.raw(), mesh.z.raw());
  for (auto a : {&ZrnMeshData::node_id, &ZrnMeshData::node_code, &ZrnMeshData::element_id, &ZrnMeshData::element_type,
                 &ZrnMeshData::node_start, &ZrnMeshData::node_list})
    EXPECT_EQ((m.*a).raw(), (mesh.*a).raw());
  EXPECT_DOUBLE_EQ(m.face_x[3], 1001.5);
  EXPECT_DOUBLE_EQ(m.face_y[3], 2000.5);
  EXPECT_EQ(r.items[0].axis.type, kZrnAxisD4);
  EXPECT_EQ(r.items[0].axis.location, kZrnLocationFace);
  EXPECT_EQ(r.items[1].axis.location, kZrnLocationNode);
  EXPECT_EQ(r.items[1].axis.n[0], 6);
  ExpectSteps(r, 3);
  zrnFileClose(r);

  // The UGRID layout itself: 0-based face nodes padded with -1, 8 unique edges.
  int ncid, fv, edim;
  ASSERT_EQ(nc_open(name.c_str(), NC_NOWRITE, &ncid), NC_NOERR);
  ASSERT_EQ(nc_inq_varid(ncid, "mesh2d_face_nodes", &fv), NC_NOERR);
  int fn[12];
  nc_get_var_int(ncid, fv, fn);
  const int want_fn[12] = {0, 1, 3, -1, 1, 4, 3, -1, 1, 2, 5, 4};
  for (int j = 0; j < 12; ++j) EXPECT_EQ(fn[j], want_fn[j]) << j;
  ASSERT_EQ(nc_inq_dimid(ncid, "mesh2d_nEdges", &edim), NC_NOERR);
  size_t nedges = 0;
  nc_inq_dimlen(ncid, edim, &nedges);
  EXPECT_EQ(nedges, 8u);
  nc_close(ncid);
}

TEST(ZrnRoundTrip, ASecondRecordInTheSameProcessReadsAFileBeingWritten) {
  test::TempDir dir;
  const std::string name = dir.file("live.zrn0");
  ZrnFile w = test::StartSeries(name, 1, kZrnDouble);
  WriteSteps(w, 0, 3);
  ZrnFile r;
  ASSERT_EQ(zrnFileRead(r, name), 0);
  EXPECT_EQ(r.time.nsteps, 3);
  ExpectSteps(r, 3);
  zrnFileClose(r);
  zrnFileClose(w);
}

TEST(ZrnRoundTrip, DateArithmetic) {
  ZrnDateTime t;
  ASSERT_TRUE(zrnParseDateTime("2000-02-28 23:59:30", t));
  EXPECT_EQ(zrnDateTimeText(zrnAddSeconds(t, 60.0)), "2000-02-29 00:00:30");
  EXPECT_EQ(zrnDateTimeText(zrnAddSeconds(t, -86400.0 * 59)), "1999-12-31 23:59:30");
  // 100 years of seconds (25 leap days in 1901..2000, none in 1900).
  EXPECT_EQ(zrnDateTimeText(zrnAddSeconds(ZrnDateTime{1901, 1, 1, 0, 0, 0}, (100 * 365.0 + 25) * 86400.0)),
            "2001-01-01 00:00:00");
  EXPECT_EQ(zrnSecondsBetween(ZrnDateTime{1970, 1, 1, 0, 0, 0}, ZrnDateTime{2001, 9, 9, 1, 46, 40}),
            1e9);
  for (const char* bad : {"2001-02-29 00:00:00", "1900-02-29 00:00:00", "2004-04-31 00:00:00", "yesterday"})
    EXPECT_FALSE(zrnParseDateTime(bad, t)) << bad;
  ASSERT_TRUE(zrnParseDateTime("1990-1-1", t));
  EXPECT_EQ(zrnDateTimeText(t), "1990-01-01 00:00:00");
}

// A CF series as another tool writes it: a date with T and Z, a masked
// value and a NaN for missing data, no zrn attributes.
TEST(ZrnInterop, CfSeriesWrittenByPythonReadsBackWithTheSameValues) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 not found";
  test::TempDir dir;
  const std::string name = dir.file("python.nc");
  const std::string script = R"(
import sys
import numpy as np
import netCDF4
ds = netCDF4.Dataset(sys.argv[1], "w")
ds.createDimension("time", None)
t = ds.createVariable("time", "f8", ("time",))
t.units = "minutes since 2011-07-15T06:30:00Z"
t.calendar = "gregorian"
t[:] = [0, 10, 20, 30, 40]
a = ds.createVariable("temp", "f4", ("time",), fill_value=-99.0)
a.units = "degC"
a.standard_name = "sea_water_temperature"
a[:] = np.ma.masked_array([12.5, 13.0, 0.0, 14.0, 14.25], mask=[0, 0, 1, 0, 0])
b = ds.createVariable("wind", "f8", ("time",))
b.long_name = "Wind speed at 10 m"
b.units = "knot"
b[:] = [1.0, 2.0, 4.0, np.nan, 16.0]
ds.close()
print("ok")
)";
  std::string out;
  ASSERT_EQ(test::RunPython(dir, script, name, out), 0) << out;

  ZrnFile r;
  ASSERT_EQ(zrnFileRead(r, name), 0);
  const int n = r.time.nsteps;
  EXPECT_EQ(r.time.type, kZrnTimeEqCalendar);
  EXPECT_EQ(zrnDateTimeText(r.time.start), "2011-07-15 06:30:00");
  EXPECT_EQ(r.time.dt, 600.0);
  EXPECT_EQ(n, 5);
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.items[0].item_type, kUvqITemperature);
  EXPECT_EQ(r.items[0].unit, kUvqUdegreeCelsius);
  EXPECT_EQ(r.items[1].name, "Wind speed at 10 m");
  EXPECT_EQ(r.items[1].unit, kUvqUknot);
  const double want_a[5] = {12.5, 13.0, kZrnDefaultDeleteValue, 14.0, 14.25};
  const double want_b[5] = {1.0, 2.0, 4.0, kZrnDefaultDeleteValue, 16.0};
  for (int s = 0; s < n; ++s) {
    double a = 0, b = 0, t = 0;
    int item = 0;
    ASSERT_EQ(zrnReadItemTimeStep(r, item, t, &a, 1), 0);
    ASSERT_EQ(zrnReadItemTimeStep(r, item, t, &b, 1), 0);
    EXPECT_EQ(t, 600.0 * s);
    EXPECT_EQ(a, want_a[s]) << s;
    EXPECT_EQ(b, want_b[s]) << s;
  }
  double scale = 0, shift = 0;
  EXPECT_EQ(ZrnItemConversion(r, 2, kUvqIWindSpeed, scale, shift), "");
  zrnFileClose(r);
}

// No data is stored as NaN with a NaN _FillValue: QGIS's mesh reader takes
// every value within 2.2e-16 of the fill value for no data, so the default
// delete value 1e-35 as fill blanked every zero. Zero and values near the
// delete value stay what they are; our reader gives the delete value back.
// The statistics of an item leave no data out. The file is netCDF-4
// classic, every attribute text, never string.
TEST(ZrnInterop, NoDataIsStoredAsNaNAndZeroStaysZero) {
  const double del = kZrnDefaultDeleteValue, inf = std::numeric_limits<double>::infinity();
  const std::vector<double> written = {0.0, del, -2.5, -1e-20, -inf, -3.0};
  const ZrnMeshData mesh =
      test::MakeZrnMesh({0, 1, 2, 0, 1, 2}, {0, 0, 0, 1, 1, 1}, 0.0, 0.0, {{1, 2, 5, 4}, {2, 3, 6, 5}});
  for (const int precision : {kZrnFloat, kZrnDouble}) {
    SCOPED_TRACE(precision == kZrnFloat ? "float" : "double");
    test::TempDir dir;
    const std::string name = dir.file("nodata.zrnu");
    ZrnFile f;
    zrnHeaderCreate(f, name, kZrnFileMesh2D, "no data");
    ASSERT_EQ(zrnSetMesh(f, mesh), 0);
    zrnSetEqCalendarAxis(f, ZrnDateTime{2004, 1, 1, 0, 0, 0}, 60.0);
    zrnSetItemInfo(f, 1, "Surface elevation", kUvqIWaterLevel, kUvqUmeter, precision);
    zrnSetItemAxisEqD4(f, 1, kZrnLocationNode, 6);
    ASSERT_EQ(zrnFileCreate(f), 0);
    const std::vector<float> single(written.begin(), written.end());
    ASSERT_EQ(precision == kZrnFloat ? zrnWriteItemTimeStep(f, 0, single.data(), 6)
                                     : zrnWriteItemTimeStep(f, 0, written.data(), 6),
              0);
    EXPECT_EQ(f.items[0].minimum, -inf);
    EXPECT_EQ(f.items[0].maximum, 0.0);  // not the delete value 1e-35
    zrnFileClose(f);
    // What the file holds: the values as written (in the item's precision), NaN for no data.
    std::vector<double> want(written.begin(), written.end());
    if (precision == kZrnFloat) want.assign(single.begin(), single.end());

    int ncid = -1, var = -1;
    ASSERT_EQ(nc_open(name.c_str(), NC_NOWRITE, &ncid), NC_NOERR);
    ASSERT_EQ(nc_inq_varid(ncid, "surface_elevation", &var), NC_NOERR);
    double fill = 0.0, stored[6];
    nc_get_att_double(ncid, var, "_FillValue", &fill);
    nc_get_var_double(ncid, var, stored);
    int format = 0, nvars = 0;
    nc_inq_format(ncid, &format);
    EXPECT_EQ(format, NC_FORMAT_NETCDF4_CLASSIC);
    nc_inq_nvars(ncid, &nvars);
    for (int v = -1; v < nvars; ++v) {
      int natts = 0;
      nc_inq_varnatts(ncid, v, &natts);
      for (int a = 0; a < natts; ++a) {
        char att[NC_MAX_NAME + 1];
        nc_type type;
        nc_inq_attname(ncid, v, a, att);
        nc_inq_atttype(ncid, v, att, &type);
        EXPECT_NE(type, NC_STRING) << "variable " << v << " attribute " << att;
      }
    }
    nc_close(ncid);
    EXPECT_TRUE(std::isnan(fill));
    for (int i = 0; i < 6; ++i) {
      if (i == 1) EXPECT_TRUE(std::isnan(stored[i]));
      else EXPECT_EQ(stored[i], want[static_cast<std::size_t>(i)]) << i;
    }

    ZrnFile r;
    ASSERT_EQ(zrnFileRead(r, name), 0);
    int item = 0;
    double time = 0.0, back[6];
    ASSERT_EQ(zrnReadItemTimeStep(r, item, time, back, 6), 0);
    zrnFileClose(r);
    want[1] = del;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(back[i], want[static_cast<std::size_t>(i)]) << i;
  }
}

// QGIS's mesh reader pairs variables whose long_name reads like one part of a
// vector ("Current direction" with a "Current ... magnitude") and refuses the
// file when the partner is missing. Mesh items with such names carry their
// name in zrn_item_name only; every item still reads back by its name.
TEST(ZrnInterop, MeshItemsNamedLikeVectorPartsHaveNoLongName) {
  struct Case {
    const char* name;
    bool long_name;
  };
  const std::vector<Case> cases = {
      {"Surface elevation", true},     {"Current speed", true},
      {"U velocity", true},            {"Current direction", false},
      {"Wind Direction", false},       {"Velocity magnitude", false},
      {"Flux, x-component", false},    {"Flux, y-component", false},
      {"u component of wind", false},  {"V component of wind", false},
  };
  test::TempDir dir;
  const std::string name = dir.file("names.zrnu");
  const ZrnMeshData m = test::MakeZrnMesh({0, 1, 1, 0}, {0, 0, 1, 1}, 0.0, 0.0, {{1, 2, 3, 4}});
  ZrnFile f;
  zrnHeaderCreate(f, name, kZrnFileMesh2D, "names");
  ASSERT_EQ(zrnSetMesh(f, m), 0);
  zrnSetEqCalendarAxis(f, ZrnDateTime{2004, 1, 1, 0, 0, 0}, 60.0);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const int item = static_cast<int>(k + 1);
    zrnSetItemInfo(f, item, cases[k].name, kUvqItemUndefined, kUvqUnonDim);
    zrnSetItemAxisEqD4(f, item, kZrnLocationFace, 1);
  }
  ASSERT_EQ(zrnFileCreate(f), 0);
  zrnFileClose(f);

  int ncid = -1;
  ASSERT_EQ(nc_open(name.c_str(), NC_NOWRITE, &ncid), NC_NOERR);
  int nvars = 0;
  nc_inq_nvars(ncid, &nvars);
  std::vector<std::string> with_long_name;
  for (int v = 0; v < nvars; ++v) {
    size_t len = 0;
    if (nc_inq_attlen(ncid, v, "zrn_item_name", &len) != NC_NOERR) continue;
    std::string item(len, '\0');
    nc_get_att_text(ncid, v, "zrn_item_name", item.data());
    if (nc_inq_attlen(ncid, v, "long_name", &len) == NC_NOERR) with_long_name.push_back(item);
  }
  nc_close(ncid);
  std::vector<std::string> want_long_name;
  for (const Case& c : cases)
    if (c.long_name) want_long_name.emplace_back(c.name);
  EXPECT_EQ(with_long_name, want_long_name);

  ZrnFile r;
  ASSERT_EQ(zrnFileRead(r, name), 0);
  int nitems = 0;
  zrnGetNoOfItems(r, nitems);
  ASSERT_EQ(nitems, static_cast<int>(cases.size()));
  for (int k = 1; k <= nitems; ++k) {
    std::string item;
    int type = 0, unit = 0, value_type = 0;
    zrnGetItemInfo(r, k, item, type, unit, value_type);
    EXPECT_EQ(item, cases[static_cast<std::size_t>(k - 1)].name);
  }
  zrnFileClose(r);
}

}  // namespace
}  // namespace vhd
