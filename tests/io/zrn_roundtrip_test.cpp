// Round trips through the data-file layer: every file kind, static and
// dynamic items, time axes of every type, custom blocks, compression, and
// reading a file that is still being written. (Appending, editing and
// skipping have no caller in the engine or the tools and no test here.)

#include <gtest/gtest.h>
#include <netcdf.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <vector>

#include "io/units.hpp"
#include "io/zrn.hpp"
#include "test_support.hpp"
#include "zrn_support.hpp"

namespace vhd {
namespace {

constexpr ZrnDateTime kStart{2004, 1, 1, 0, 0, 0};

// A value that differs per item, step and position.
double Value(int item, int step, int i) { return 100.0 * item + 10.0 * step + 0.25 * i; }

// Builds n values of Value() for one item and step. For example, Record(2, 3, 4) gives {230,
// 230.25, 230.5, 230.75}, so every record in a file is distinct and a swapped item, step or
// position shows up.
std::vector<double> Record(int item, int step, long n) {
  std::vector<double> v(static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) v[static_cast<size_t>(i)] = Value(item, step, static_cast<int>(i));
  return v;
}

// Writes nsteps steps of every item with Record() values.
void WriteSteps(ZrnFile& f, int first_step, int nsteps, const std::vector<double>& times = {}) {
  // Steps are absolute. When times are given, they are indexed by the absolute step s, so the
  // vector must hold at least first_step + nsteps entries.
  for (int s = first_step; s < first_step + nsteps; ++s)
    for (std::size_t k = 0; k < f.items.size(); ++k) {
      // The API numbers items from 1, while f.items is 0-based.
      const int item = static_cast<int>(k) + 1;
      const auto r = Record(item, s, f.items[k].axis.Count());
      const double t = times.empty() ? 0.0 : times[static_cast<size_t>(s)];
      // The call names no item, so records go out item after item within each step; ExpectSteps
      // reads them back in the same order.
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
      // The read reports which item the record belongs to. The next assertion checks that the
      // sequence matches the write order in WriteSteps.
      ASSERT_EQ(zrnReadItemTimeStep(f, item, t, got.data(), n), 0);
      ASSERT_EQ(item, static_cast<int>(k) + 1);
      const auto want = Record(item, s, n);
      // Float items are compared within 1e-4 and double items exactly.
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
  ASSERT_EQ(zrnSetEqCalendarAxis(w, kStart, 1800.0), 0);
  ASSERT_EQ(zrnSetItemInfo(w, 1, "Surface elevation", kUvqIWaterLevel, kUvqUmeter), 0);
  ASSERT_EQ(zrnSetItemAxisEqD0(w, 1), 0);
  // Item 2 is explicitly double while item 1 keeps the default precision, so one file carries both
  // record widths.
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
  ZrnDateTime start;
  double dt = 0, t4 = 0;
  int nsteps = 0;
  EXPECT_EQ(r.time.type, kZrnTimeEqCalendar);
  ASSERT_EQ(zrnGetEqCalendarAxis(r, start, dt, nsteps), 0);
  EXPECT_EQ(zrnDateTimeText(start), "2004-01-01 00:00:00");
  EXPECT_EQ(dt, 1800.0);
  EXPECT_EQ(nsteps, 5);
  // Worked example: step 4 lies 4 × 1800 = 7200 seconds after the start.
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
  // The variable name is derived from the item name: "Surface elevation" becomes
  // "surface_elevation".
  EXPECT_EQ(r.items[0].var_name, "surface_elevation");
  ExpectSteps(r, 5);
  EXPECT_EQ(zrnFileClose(r), 0);
}

TEST(ZrnRoundTrip, DeleteValuesStayDeleteValuesAndAreLeftOutOfStatistics) {
  test::TempDir dir;
  const std::string name = dir.file("gaps.zrn0");
  ZrnFile w = test::StartSeries(name, 1);
  // The middle record is the delete value. The running minimum and maximum checked next (3 and 7)
  // show it is skipped.
  for (double v : {3.0, kZrnDefaultDeleteValue, 7.0}) zrnWriteItemTimeStep(w, 0, &v, 1);
  EXPECT_EQ(w.items[0].minimum, 3.0);
  EXPECT_EQ(w.items[0].maximum, 7.0);
  zrnFileClose(w);

  ZrnFile r;
  ASSERT_EQ(zrnFileRead(r, name), 0);
  double v[3];
  // Random access by step and item number, unlike the sequential zrnReadItemTimeStep.
  for (int s = 0; s < 3; ++s) ASSERT_EQ(ZrnReadItemAtStep(r, s, 1, &v[s], 1), 0);
  EXPECT_EQ(v[0], 3.0);
  // Both sides are cast to float, so a delete value that comes back at single precision still
  // matches.
  EXPECT_EQ(static_cast<float>(v[1]), static_cast<float>(kZrnDefaultDeleteValue));
  EXPECT_EQ(v[2], 7.0);
  zrnFileClose(r);
}

TEST(ZrnRoundTrip, NonEquidistantAndRelativeAxes) {
  test::TempDir dir;
  struct Case {
    int type;
    double offset;
  };
  // The non-equidistant axes take these times as written. The equidistant relative axis receives
  // them too but must report offset + 20 × s instead.
  const std::vector<double> times = {0.0, 10.0, 35.0, 100.0};
  for (const Case c : {Case{kZrnTimeNeqCalendar, 0.0}, Case{kZrnTimeEqRelative, 50.0},
                       Case{kZrnTimeNeqRelative, 0.0}}) {
    // The axis type goes into the file name, so the three cases write separate files in the same
    // directory.
    const std::string name = dir.file("axis" + std::to_string(c.type) + ".zrn0");
    ZrnFile w;
    zrnHeaderCreate(w, name, kZrnFileData, "axis");
    if (c.type == kZrnTimeNeqCalendar) { ASSERT_EQ(zrnSetNeqCalendarAxis(w, kStart), 0); }
    if (c.type == kZrnTimeEqRelative) { ASSERT_EQ(zrnSetEqTimeAxis(w, c.offset, 20.0), 0); }
    if (c.type == kZrnTimeNeqRelative) { ASSERT_EQ(zrnSetNeqTimeAxis(w, 0.0), 0); }
    zrnSetItemInfo(w, 1, "Level", kUvqIWaterLevel, kUvqUmeter);
    zrnSetItemAxisEqD0(w, 1);
    ASSERT_EQ(zrnFileCreate(w), 0);
    WriteSteps(w, 0, 4, times);
    zrnFileClose(w);

    ZrnFile r;
    ASSERT_EQ(zrnFileRead(r, name), 0);
    EXPECT_EQ(r.time.type, c.type);
    for (int s = 0; s < 4; ++s) {
      double t = 0;
      zrnGetStepTime(r, s, t);
      // For the relative equidistant case with offset 50, steps 0..3 must read back as 50, 70, 90
      // and 110.
      const double want = c.type == kZrnTimeEqRelative ? c.offset + 20.0 * s : times[size_t(s)];
      EXPECT_EQ(t, want) << "axis " << c.type << " step " << s;
    }
    ExpectSteps(r, 4);
    zrnFileClose(r);
  }
}

// Writes a grid file of the axis's kind with one compressed dynamic item over
// two steps and a static item on the same grid.
void WriteGridFile(const std::string& name, const ZrnSpatialAxis& a) {
  ZrnFile w;
  ASSERT_EQ(zrnHeaderCreate(w, name, kZrnFileData, "grid"), 0);
  zrnSetEqCalendarAxis(w, kStart, 600.0);
  zrnSetItemInfo(w, 1, "Depth", kUvqIWaterDepth, kUvqUmeter, kZrnDouble);
  // Only the setter that matches the axis type runs; the unused slots of the axis are ignored.
  if (a.type == kZrnAxisD1) { ASSERT_EQ(zrnSetItemAxisEqD1(w, 1, a.n[0], a.x0[0], a.dx[0]), 0); }
  if (a.type == kZrnAxisD2) {
    ASSERT_EQ(zrnSetItemAxisEqD2(w, 1, a.n[0], a.n[1], a.x0[0], a.x0[1], a.dx[0], a.dx[1]), 0);
  }
  if (a.type == kZrnAxisD3) {
    ASSERT_EQ(zrnSetItemAxisEqD3(w, 1, a.n[0], a.n[1], a.n[2], a.x0[0], a.x0[1], a.x0[2], a.dx[0],
                                 a.dx[1], a.dx[2]),
              0);
  }
  zrnItemEnableCompression(w, 1, 5);
  ASSERT_EQ(zrnFileCreate(w), 0);
  ZrnItemInfo bed;
  bed.name = "Bed level";
  bed.item_type = kUvqIBathymetry;
  bed.unit = kUvqUmeter;
  bed.precision = kZrnDouble;
  bed.axis = a;
  int sno = 0;
  // The static is created after zrnFileCreate. Its number comes back in sno, and zrnStaticWrite
  // needs it.
  ASSERT_EQ(zrnStaticCreate(w, bed, sno), 0);
  // Item number 9 makes the static values (900 + 0.25 i) differ from those of dynamic item 1.
  const auto z = Record(9, 0, a.Count());
  ASSERT_EQ(zrnStaticWrite(w, sno, z.data(), static_cast<long>(z.size())), 0);
  WriteSteps(w, 0, 2);
  ASSERT_EQ(zrnFileClose(w), 0);
}

// The loop bound is the axis type itself, so for these grid types its value serves as the number
// of dimensions compared. Slots beyond it are not checked.
void ExpectAxis(const ZrnSpatialAxis& got, const ZrnSpatialAxis& want) {
  ASSERT_EQ(got.type, want.type);
  for (int k = 0; k < want.type; ++k) {
    EXPECT_EQ(got.n[k], want.n[k]) << "dimension " << k;
    EXPECT_EQ(got.x0[k], want.x0[k]) << "dimension " << k;
    EXPECT_EQ(got.dx[k], want.dx[k]) << "dimension " << k;
  }
}

// Fills every slot of n, x0 and dx. Cases put 1 or 0 in the dimensions their type does not use.
ZrnSpatialAxis Grid(int type, std::array<int, 3> n, std::array<double, 3> x0,
                    std::array<double, 3> dx) {
  ZrnSpatialAxis a;
  a.type = type;
  a.n = n;
  a.x0 = x0;
  a.dx = dx;
  return a;
}

// Line and grid files keep their axes for dynamic and static items, also a
// single cell (no second coordinate value to give the spacing) and a
// descending axis (rasters from north to south, layers from the top down).
TEST(ZrnRoundTrip, LineAndGridFilesKeepTheirAxesAndLayout) {
  test::TempDir dir;
  const struct {
    const char* file;
    ZrnSpatialAxis axis;
  } cases[] = {
      {"line.zrn1", Grid(kZrnAxisD1, {4, 1, 1}, {100.0, 0, 0}, {25.0, 1, 1})},
      {"grid.zrn2", Grid(kZrnAxisD2, {3, 2, 1}, {100.0, 200.0, 0}, {10.0, 20.0, 1})},
      {"grid.zrn3", Grid(kZrnAxisD3, {3, 2, 2}, {100.0, 200.0, -5.0}, {10.0, 20.0, 2.5})},
      {"point_line.zrn1", Grid(kZrnAxisD1, {1, 1, 1}, {500.0, 0, 0}, {25.0, 1, 1})},
      {"column.zrn2", Grid(kZrnAxisD2, {1, 3, 1}, {100.0, 200.0, 0}, {10.0, 20.0, 1})},
      {"row.zrn2", Grid(kZrnAxisD2, {3, 1, 1}, {100.0, 200.0, 0}, {10.0, 20.0, 1})},
      {"one_layer.zrn3", Grid(kZrnAxisD3, {3, 2, 1}, {100.0, 200.0, -5.0}, {10.0, 20.0, 2.5})},
      {"one_cell.zrn3", Grid(kZrnAxisD3, {1, 1, 1}, {0.5, 0.25, -3.0}, {0.1, 0.2, 0.3})},
      {"north_south.zrn2", Grid(kZrnAxisD2, {3, 4, 1}, {100.0, 260.0, 0}, {10.0, -20.0, 1})},
      {"top_down.zrn3", Grid(kZrnAxisD3, {2, 2, 3}, {7.0e5, 6.1e6, -0.5}, {0.1, -0.1, -1.5})},
  };
  // Each case writes, reads and checks its own file. The raw netCDF checks below reopen two of
  // these files afterwards.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string name = dir.file(c.file);
    WriteGridFile(name, c.axis);
    ZrnFile r;
    ASSERT_EQ(zrnFileRead(r, name), 0);
    ZrnSpatialAxis a;
    ASSERT_EQ(zrnGetItemDim(r, 1, a), 0);
    ExpectAxis(a, c.axis);
    EXPECT_EQ(r.items[0].compression, 5);
    int nstatics = 0;
    zrnGetNoOfStatics(r, nstatics);
    ASSERT_EQ(nstatics, 1);
    ZrnItemInfo info;
    // zrnStaticRead fills the static's info; zrnStaticGetData then reads its values into a buffer
    // sized from that info.
    ASSERT_EQ(zrnStaticRead(r, info), 0);
    EXPECT_EQ(info.name, "Bed level");
    EXPECT_EQ(info.item_type, kUvqIBathymetry);
    ExpectAxis(info.axis, c.axis);
    std::vector<double> z(static_cast<size_t>(info.axis.Count()));
    ASSERT_EQ(zrnStaticGetData(r, z.data(), static_cast<long>(z.size())), 0);
    // Exact equality holds because the static was written as double.
    EXPECT_EQ(z, Record(9, 0, info.axis.Count()));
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
  // The index is (step, y, x). In grid.zrn2 (nx = 3), y 1 and x 2 sit at 1 × 3 + 2 = 5, so the
  // value is Value(1, 1, 5) = 111.25.
  const size_t idx[3] = {1, 1, 2};
  double v = 0;
  ASSERT_EQ(nc_get_var1_double(ncid, var, idx, &v), NC_NOERR);
  EXPECT_EQ(v, Value(1, 1, 1 * 3 + 2));
  double xs[3], ys[4];
  nc_get_var_double(ncid, xv, xs);
  nc_get_var_double(ncid, yv, ys);
  // The origin is the first cell centre: x[2] = 100 + 2 × 10 = 120 and y[1] = 200 + 20 = 220.
  EXPECT_EQ(xs[2], 120.0);
  EXPECT_EQ(ys[1], 220.0);
  int shuffle, deflate, level;
  nc_inq_var_deflate(ncid, var, &shuffle, &deflate, &level);
  EXPECT_EQ(deflate, 1);
  EXPECT_EQ(level, 5);
  nc_close(ncid);

  // The coordinate values of a descending axis descend (what other readers
  // see), and the axis is kept as numbers, never as strings.
  ASSERT_EQ(nc_open(dir.file("north_south.zrn2").c_str(), NC_NOWRITE, &ncid), NC_NOERR);
  // north_south has origin 260 and spacing -20 over 4 cells, so the stored y values run 260, 240,
  // 220, 200.
  ASSERT_EQ(nc_inq_varid(ncid, "y", &yv), NC_NOERR);
  ASSERT_EQ(nc_get_var_double(ncid, yv, ys), NC_NOERR);
  EXPECT_EQ(ys[0], 260.0);
  EXPECT_EQ(ys[3], 200.0);
  nc_type type;
  size_t len;
  // The origin and spacing are also kept as attributes on the coordinate variable, each one
  // double.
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
  // Starts from the ascending axis 100, 110, 120, 130. Only the coordinate values are rewritten;
  // the zrn_axis_origin and zrn_axis_spacing attributes keep the old axis.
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
  // The reader derives origin 130 and spacing 110 - 120 = -10 from the edited values. The y axis,
  // which was left alone, is unchanged.
  ExpectAxis(a, Grid(kZrnAxisD2, {4, 2, 1}, {130.0, 200.0, 0}, {-10.0, 20.0, 1}));
  zrnFileClose(r);
}

// Two triangles and a quadrilateral:  4---5---6
//                                     | \ | q |
//                                     1---2---3
ZrnMeshData SmallMesh() {
  // Node coordinates are offset by 1000 in x and 2000 in y, and element node numbers start at 1.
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
  zrnSetEqCalendarAxis(w, kStart, 30.0);
  zrnSetItemInfo(w, 1, "Surface elevation", kUvqIWaterLevel, kUvqUmeter);
  ASSERT_EQ(zrnSetItemAxisEqD4(w, 1, kZrnLocationFace, 3), 0);
  zrnSetItemInfo(w, 2, "Node depth", kUvqIWaterDepth, kUvqUmeter, kZrnDouble);
  ASSERT_EQ(zrnSetItemAxisEqD4(w, 2, kZrnLocationNode, 6), 0);
  ASSERT_EQ(zrnFileCreate(w), 0);
  WriteSteps(w, 0, 2);
  ASSERT_EQ(zrnFileClose(w), 0);

  ZrnFile r;
  ASSERT_EQ(zrnFileRead(r, name), 0);
  EXPECT_EQ(r.file_type, kZrnFileMesh2D);
  EXPECT_EQ(r.crs_wkt, "PROJCRS[\"test\"]");
  const double want_block[] = {6, 3, 2, 0, 0};
  // The block values are read by index from 1 to 5.
  for (int k = 1; k <= 5; ++k) {
    double v = -1;
    ASSERT_EQ(zrnGetCustomBlockValue(r, "TANO_KX", k, v), 0);
    EXPECT_EQ(v, want_block[k - 1]);
  }
  ZrnMeshData m;
  ASSERT_EQ(zrnReadMesh(r, m), 0);
  // The mesh arrays read back 1-based, so nodes are indexed 1..6 and elements 1..3.
  ASSERT_EQ(m.nnodes(), 6);
  ASSERT_EQ(m.nelements(), 3);
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(m.x[i], mesh.x[i]);
    EXPECT_EQ(m.y[i], mesh.y[i]);
    EXPECT_EQ(m.z[i], mesh.z[i]);
    EXPECT_EQ(m.node_id[i], mesh.node_id[i]);
    EXPECT_EQ(m.node_code[i], mesh.node_code[i]);
    if (i <= 4) { EXPECT_EQ(m.node_start[i], mesh.node_start[i]); }
    if (i <= 3) {
      EXPECT_EQ(m.element_id[i], mesh.element_id[i]);
      EXPECT_EQ(m.element_type[i], mesh.element_type[i]);
    }
  }
  for (int j = 1; j <= mesh.node_list.size(); ++j) EXPECT_EQ(m.node_list[j], mesh.node_list[j]);
  // The face centre is the mean of its nodes. For the quad (nodes 2, 3, 6, 5), x = 1000 + (1 + 2 +
  // 2 + 1) / 4 = 1001.5 and y = 2000 + (0 + 0 + 1 + 1) / 4 = 2000.5.
  EXPECT_DOUBLE_EQ(m.face_x[3], 1001.5);
  EXPECT_DOUBLE_EQ(m.face_y[3], 2000.5);
  EXPECT_EQ(r.items[0].axis.type, kZrnAxisD4);
  EXPECT_EQ(r.items[0].axis.location, kZrnLocationFace);
  EXPECT_EQ(r.items[1].axis.location, kZrnLocationNode);
  EXPECT_EQ(r.items[1].axis.n[0], 6);
  ExpectSteps(r, 2);
  zrnFileClose(r);

  // The UGRID layout itself: 0-based face nodes padded with -1, 8 unique edges.
  int ncid, fv, edim;
  ASSERT_EQ(nc_open(name.c_str(), NC_NOWRITE, &ncid), NC_NOERR);
  ASSERT_EQ(nc_inq_varid(ncid, "mesh2d_face_nodes", &fv), NC_NOERR);
  // 3 faces × 4 slots, where 4 is the size of the largest element.
  int fn[12];
  nc_get_var_int(ncid, fv, fn);
  // The 1-based triangle {1, 2, 4} becomes 0, 1, 3, padded with -1; the quad {2, 3, 6, 5} becomes
  // 1, 2, 5, 4.
  const int want_fn[12] = {0, 1, 3, -1, 1, 4, 3, -1, 1, 2, 5, 4};
  for (int j = 0; j < 12; ++j) EXPECT_EQ(fn[j], want_fn[j]) << j;
  ASSERT_EQ(nc_inq_dimid(ncid, "mesh2d_nEdges", &edim), NC_NOERR);
  size_t nedges = 0;
  nc_inq_dimlen(ncid, edim, &nedges);
  // Edges: 1-2, 2-4, 1-4, 2-5, 4-5, 2-3, 3-6 and 5-6. Edge 2-5 is shared by the second triangle
  // and the quad and is counted once, giving 8.
  EXPECT_EQ(nedges, 8u);
  nc_close(ncid);
}

TEST(ZrnRoundTrip, MeshItemsMustFitTheMesh) {
  test::TempDir dir;
  ZrnFile w;
  zrnHeaderCreate(w, dir.file("bad.zrnu"), kZrnFileMesh2D, "bad");
  zrnSetMesh(w, SmallMesh());
  zrnSetEqCalendarAxis(w, kStart, 30.0);
  zrnSetItemInfo(w, 1, "Level", kUvqIWaterLevel, kUvqUmeter);
  // The item claims 4 faces, but SmallMesh has 3, so zrnFileCreate must report kZrnErrSpatialAxis
  // through status.
  zrnSetItemAxisEqD4(w, 1, kZrnLocationFace, 4);
  int status = 0;
  zrnFileCreate(w, true, &status);
  EXPECT_EQ(status, kZrnErrSpatialAxis);
}

TEST(ZrnRoundTrip, ASecondRecordInTheSameProcessReadsAFileBeingWritten) {
  test::TempDir dir;
  const std::string name = dir.file("live.zrn0");
  // The writer stays open while a second ZrnFile opens the same file for reading in this process.
  ZrnFile w = test::StartSeries(name, 1, kZrnDouble);
  WriteSteps(w, 0, 3);
  ZrnFile r;
  ASSERT_EQ(zrnFileRead(r, name), 0);
  EXPECT_EQ(r.time.nsteps, 3);
  ExpectSteps(r, 3);
  zrnFileClose(r);
  zrnFileClose(w);
}

TEST(ZrnRoundTrip, FlushedStepsSurviveACrashOfTheWriter) {
  test::TempDir dir;
  const std::string name = dir.file("crash.zrn0");
  // The child writes the file and dies; the parent reads what survived.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ZrnFile w = test::StartSeries(name, 1, kZrnDouble);
    for (int s = 0; s < 3; ++s) {
      const double v = Value(1, s, 0);
      zrnWriteItemTimeStep(w, 0, &v, 1);
    }
    // _exit skips destructors and exit handlers, so nothing closes the file. Three readable steps
    // show that each write reached the file on its own.
    _exit(0);  // no close: the process dies with the file open
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // A child that failed before writing would not exit normally, and this check catches that.
  ASSERT_TRUE(WIFEXITED(wstatus));
  ZrnFile r;
  ASSERT_EQ(zrnFileRead(r, name), 0);
  EXPECT_EQ(r.time.nsteps, 3);
  ExpectSteps(r, 3);
  zrnFileClose(r);
}

TEST(ZrnRoundTrip, DateArithmetic) {
  ZrnDateTime t;
  ASSERT_TRUE(zrnParseDateTime("2000-02-28 23:59:30", t));
  // 2000 is a leap year, so adding 60 seconds to 23:59:30 on 28 February lands on 29 February.
  EXPECT_EQ(zrnDateTimeText(zrnAddSeconds(t, 60.0)), "2000-02-29 00:00:30");
  // Going back 59 days crosses the year: 28 days back to 31 January, then 31 more to 31 December.
  EXPECT_EQ(zrnDateTimeText(zrnAddSeconds(t, -86400.0 * 59)), "1999-12-31 23:59:30");
  // One billion seconds after the Unix epoch falls at 2001-09-09 01:46:40.
  EXPECT_EQ(zrnSecondsBetween(ZrnDateTime{1970, 1, 1, 0, 0, 0}, ZrnDateTime{2001, 9, 9, 1, 46, 40}),
            1e9);
  // 2001 is not a leap year, so 29 February must be rejected.
  EXPECT_FALSE(zrnParseDateTime("2001-02-29 00:00:00", t));
  EXPECT_FALSE(zrnParseDateTime("yesterday", t));
  // Unpadded month and day with no time part are accepted, and the time defaults to midnight.
  ASSERT_TRUE(zrnParseDateTime("1990-1-1", t));
  EXPECT_EQ(zrnDateTimeText(t), "1990-01-01 00:00:00");
}

}  // namespace
}  // namespace vhd
