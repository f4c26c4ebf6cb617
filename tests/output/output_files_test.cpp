// Result files: points, lines and grids that sample a linear field exactly,
// the area subsets, and the plot tool. Whole runs (UGRID layout read by
// xarray, emergency records, a killed writer): tests/e2e/run_outputs.sh.
// Output sections: emergency records, skipped outputs and the refusal of
// formats that do not fit the mesh (the steps of whole runs:
// tests/e2e/run_outputs.sh).
// Discharge through a line, mass budgets of a polygon and the volume
// balance of a run, against exact amounts.
// Outputs of the particles on the mesh: the map written and read back, and
// a refused type.
// Outputs of the transport module: the messages of their setup (an unknown
// type: output_files_test.cpp).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "../hydro/setup_support.hpp"
#include "../particles/pt_support.hpp"
#include "io/units.hpp"
#include "mesh/reorder.hpp"
#include "output/pt_output.hpp"
#include "output/tr_output.hpp"
#include "output_support.hpp"

namespace vhd::test {
namespace {

const std::string kItems = Outputs("OUTPUT_1.PARAMETERS_2D", "SURFACE_ELEVATION = true\nU_VELOCITY = true\n"
                                                             "CURRENT_DIRECTION = true\nWET_DRY_CODE = true\n");

// A linear surface, exact under node averaging and linear interpolation.
double Linear(double x, double y) { return 0.25 + 0.002 * x - 0.001 * y; }

// Values of item `item` at step `step` of a file.
std::vector<double> ReadItem(const std::string& path, int step, int item) {
  ZrnFile f;
  zrnFileRead(f, path);
  const long n = f.items.at(static_cast<std::size_t>(item - 1)).axis.Count();
  std::vector<double> v(static_cast<std::size_t>(n));
  ZrnReadItemAtStep(f, step, item, v.data(), n);
  zrnFileClose(f);
  return v;
}

TEST(OutputFiles, PointsTakeTheNodeInterpolatedValue) {
  OutputCase c;
  c.MakeMesh(10, 8, 10.0, 10.0, [](double, double) { return -3.0; }, CellLayout::kRandomTriangles);
  c.Setup(Outputs("", "number_of_outputs = 1\n") +
          Outputs("OUTPUT_1", "file_name = \"pts.zrn0\"\nformat = 0\nnumber_of_points = 3\n") +
          Outputs("OUTPUT_1.POINT_1", "name = \"A\"\nx = 43.3\ny = 37.9\n") +
          Outputs("OUTPUT_1.POINT_2", "name = \"B\"\nx = 61.0\ny = 22.2\n") +
          Outputs("OUTPUT_1.POINT_3", "name = \"Out\"\nx = 500.0\ny = 5.0\n") + kItems);
  c.Fill(Linear, [](double, double) { return 0.3; }, [](double, double) { return -0.3; });
  c.Start();
  WriteOutputHD2D(c.out, c.hd, c.mesh, 0, 0.0);
  CloseOutputFilesHD(c.out);
  const std::string log = c.Log();
  EXPECT_NE(log.find("Point Output Information"), std::string::npos);
  EXPECT_NE(log.find("SetupPointDomain: Only 2 points inside domain"), std::string::npos) << log;
  // Items run item by item, point by point: A, B, Out for each item.
  EXPECT_NEAR(ReadItem(c.File("pts.zrn0"), 0, 1)[0], Linear(43.3, 37.9), 1e-12);
  EXPECT_NEAR(ReadItem(c.File("pts.zrn0"), 0, 2)[0], Linear(61.0, 22.2), 1e-12);
  EXPECT_EQ(ReadItem(c.File("pts.zrn0"), 0, 3)[0], 1e-35);
  EXPECT_NEAR(ReadItem(c.File("pts.zrn0"), 0, 4)[0], 0.3, 1e-12);
  // A current to the south-east, on a mesh with grid north as north.
  EXPECT_NEAR(ReadItem(c.File("pts.zrn0"), 0, 7)[0], 135.0, 1e-9);
  ZrnFile f;
  zrnFileRead(f, c.File("pts.zrn0"));
  EXPECT_EQ(f.items.at(0).name, "A: Surface elevation");
  zrnFileClose(f);
}

TEST(OutputFiles, LineAndGridSampleTheField) {
  OutputCase c;
  c.MakeMesh(10, 10, 10.0, 10.0, [](double, double) { return -3.0; }, CellLayout::kRightTriangles);
  c.Setup(Outputs("", "number_of_outputs = 2\n") + Outputs("OUTPUT_1", "file_name = \"line.zrn1\"\nformat = 1\n") +
          Outputs("OUTPUT_1.LINE", "npoints = 11\nx_first = 5.0\ny_first = 50.0\nx_last = 125.0\ny_last = 50.0\n") +
          Outputs("OUTPUT_1.PARAMETERS_2D", "SURFACE_ELEVATION = true\n") +
          Outputs("OUTPUT_2", "file_name = \"grid.zrn2\"\n") +
          Outputs("OUTPUT_2.AREA", "x_origo = 2.5\nx_ds = 5.0\nx_npoints = 21\n"
                                   "y_origo = 12.5\ny_ds = 5.0\ny_npoints = 5\n") +
          Outputs("OUTPUT_2.PARAMETERS_2D", "SURFACE_ELEVATION = true\n"));
  c.Fill(Linear);
  c.Start();
  WriteOutputHD2D(c.out, c.hd, c.mesh, 0, 0.0);
  CloseOutputFilesHD(c.out);
  EXPECT_NE(c.Log().find("SetupLineDomain: 3 points outside domain"), std::string::npos);
  const std::vector<double> l = ReadItem(c.File("line.zrn1"), 0, 1);
  ASSERT_EQ(l.size(), 11u);
  // Exact away from the boundary, where node averages of a linear field are exact.
  for (int i = 1; i < 8; ++i) EXPECT_NEAR(l[static_cast<std::size_t>(i)], Linear(5.0 + 12.0 * i, 50.0), 1e-12) << i;
  for (int i = 8; i < 11; ++i) EXPECT_EQ(l[static_cast<std::size_t>(i)], 1e-35);
  const std::vector<double> g = ReadItem(c.File("grid.zrn2"), 0, 1);
  ASSERT_EQ(g.size(), 105u);
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 21; ++i) {
      const double x = 2.5 + 5.0 * i, y = 12.5 + 5.0 * j;
      const double v = g[static_cast<std::size_t>(j * 21 + i)];
      if (x > 10.0 && x < 90.0) EXPECT_NEAR(v, Linear(x, y), 1e-12) << x << " " << y;
      else if (x > 100.0) EXPECT_EQ(v, 10.0);  // land value beyond the mesh
      else EXPECT_NE(v, 10.0);
    }
}

TEST(OutputFiles, AreaSubsetsAndDryElements) {
  OutputCase c;
  // The bed rises above datum in the east: elements there are dry.
  c.MakeMesh(10, 4, 10.0, 10.0, [](double x, double) { return x < 70.0 ? -1.0 : 0.5; });
  c.FloodDry();
  c.Setup(Outputs("", "number_of_outputs = 2\n") + Outputs("OUTPUT_1", "file_name = \"box.zrnu\"\n") +
          Outputs("OUTPUT_1.AREA", "x_min = 0.0\nx_max = 40.0\ny_min = 0.0\ny_max = 20.0\n") + kItems +
          Outputs("OUTPUT_2", "file_name = \"poly.zrnu\"\ncompress = 0\n") +
          Outputs("OUTPUT_2.AREA", "number_of_points = 3\n") + Outputs("OUTPUT_2.AREA.POINT_1", "x = 0.0\ny = 0.0\n") +
          Outputs("OUTPUT_2.AREA.POINT_2", "x = 100.0\ny = 0.0\n") +
          Outputs("OUTPUT_2.AREA.POINT_3", "x = 100.0\ny = 40.0\n") +
          Outputs("OUTPUT_2.PARAMETERS_2D", "SURFACE_ELEVATION = true\n"));
  c.Fill([](double, double) { return 0.0; });
  c.Start();
  WriteOutputHD2D(c.out, c.hd, c.mesh, 0, 0.0);
  CloseOutputFilesHD(c.out);
  // Box: the 4 x 2 cells in its corner (centroids inside).
  EXPECT_EQ(ReadItem(c.File("box.zrnu"), 0, 1).size(), 8u);
  // Polygon without compression: the whole mesh, delete value outside and where dry.
  const std::vector<double> p = ReadItem(c.File("poly.zrnu"), 0, 1);
  ASSERT_EQ(p.size(), 40u);
  for (int e = 1; e <= 40; ++e) {
    const double x = c.mesh.elements.xc[e], y = c.mesh.elements.yc[e];
    const bool inside = y < 0.4 * x;
    const bool dry = x > 70.0;
    EXPECT_EQ(p[static_cast<std::size_t>(e - 1)], inside && !dry ? 0.0 : 1e-35) << e;
  }
}

// A mesh numbered in another order than its file (the run's reordering):
// the area file holds its elements and their mesh in file order, and a point
// on an edge takes the element first in the file.
TEST(OutputFiles, ReorderedMeshWritesInFileOrder) {
  OutputCase c;
  RectangleMeshSpec spec;
  spec.x1 = 60.0;
  spec.y1 = 30.0;
  spec.nx = 6;
  spec.ny = 3;
  spec.layout = CellLayout::kQuadrilaterals;
  spec.bed = [](double, double) { return -2.0; };
  GenerateRectangleMesh(spec, c.mesh);
  std::vector<int> reversed(static_cast<std::size_t>(c.mesh.elements.nelements));
  for (std::size_t k = 0; k < reversed.size(); ++k) reversed[k] = static_cast<int>(reversed.size() - k);
  ReorderMesh(c.mesh, reversed);
  SetupMeshGeometry(c.mesh);
  ASSERT_EQ(c.mesh.elements.id[1], 18);
  c.Setup(Outputs("", "number_of_outputs = 2\n") + Outputs("OUTPUT_1", "file_name = \"box.zrnu\"\n") +
          Outputs("OUTPUT_1.AREA", "x_min = 15.0\nx_max = 60.0\ny_min = 0.0\ny_max = 20.0\n") +
          Outputs("OUTPUT_1.PARAMETERS_2D", "SURFACE_ELEVATION = true\n") +
          Outputs("OUTPUT_2", "file_name = \"edge.zrn0\"\nformat = 0\ninterpolation_type = 2\n"
                              "number_of_points = 1\n") +
          Outputs("OUTPUT_2.POINT_1", "x = 30.0\ny = 15.0\n") +
          Outputs("OUTPUT_2.PARAMETERS_2D", "SURFACE_ELEVATION = true\n"));
  const auto field = [](double x, double y) { return 0.001 * x * x + 0.01 * y; };
  c.Fill(field);
  c.Start();
  WriteOutputHD2D(c.out, c.hd, c.mesh, 0, 0.0);
  CloseOutputFilesHD(c.out);

  ZrnFile f;
  zrnFileRead(f, c.File("box.zrnu"));
  ZrnMeshData m;
  ASSERT_EQ(zrnReadMesh(f, m), 0);
  zrnFileClose(f);
  // Rows y < 20, columns x > 15: elements 2..6 and 8..12 of the file.
  ASSERT_EQ(m.nelements(), 10);
  const std::vector<double> v = ReadItem(c.File("box.zrnu"), 0, 1);
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(m.element_id[k], k <= 5 ? k + 1 : k + 2) << k;
    double x = 0.0, y = 0.0;
    for (int j = m.node_start[k]; j < m.node_start[k + 1]; ++j) {
      x += m.x[m.node_list[j]];
      y += m.y[m.node_list[j]];
    }
    const int nc = m.node_start[k + 1] - m.node_start[k];
    EXPECT_DOUBLE_EQ(v[static_cast<std::size_t>(k - 1)], field(x / nc, y / nc)) << k;
  }
  // Nodes in file order: ascending ids.
  for (int n = 2; n <= m.nnodes(); ++n) EXPECT_LT(m.node_id[n - 1], m.node_id[n]);
  // (30, 15) lies on the edge between elements 9 (centre (25, 15)) and 10 of
  // the file, numbered 10 and 9 here: element 9 holds it.
  EXPECT_DOUBLE_EQ(ReadItem(c.File("edge.zrn0"), 0, 1)[0], field(25.0, 15.0));
}

}  // namespace
}  // namespace vhd::test

namespace vhd::test {
namespace {

bool IsPng(const std::string& path) {
  const std::string s = ReadTextFile(path);
  return s.size() > 1000 && s.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

int RunPlot(const OutputCase& c, const std::string& args) {
  const std::string cmd = "/usr/bin/python3 " VHD_SOURCE_DIR "/tools/plot_result.py " + args + " > " +
                          c.File("plot.txt") + " 2>&1";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(PlotTool, WritesMapsAndTimeSeries) {
  OutputCase c;
  c.MakeMesh(8, 5, 10.0, 10.0, [](double, double) { return -2.0; }, CellLayout::kMixed);
  c.Setup(Outputs("", "number_of_outputs = 2\n") + Outputs("OUTPUT_1", "file_name = \"area.zrnu\"\n") + kItems +
          Outputs("OUTPUT_2", "file_name = \"pts.zrn0\"\nformat = 0\nnumber_of_points = 1\n") +
          Outputs("OUTPUT_2.POINT_1", "name = \"A\"\nx = 35.0\ny = 25.0\n") +
          Outputs("OUTPUT_2.PARAMETERS_2D", "SURFACE_ELEVATION = true\nCURRENT_SPEED = true\n"));
  c.Fill(Linear);
  c.Start();
  for (int n = 0; n <= 3; ++n) {
    for (int e = 1; e <= c.mesh.elements.nelements; ++e) c.hd.state.eta[e] += 0.01 * n;
    WriteOutputHD2D(c.out, c.hd, c.mesh, n, n * c.time.dt);
  }
  CloseOutputFilesHD(c.out);
  EXPECT_EQ(RunPlot(c, c.File("area.zrnu") + " --item 'Surface elevation' --step 2 -o " + c.File("map.png")), 0)
      << ReadTextFile(c.File("plot.txt"));
  EXPECT_TRUE(IsPng(c.File("map.png")));
  EXPECT_EQ(RunPlot(c, c.File("area.zrnu") + " --item u_velocity --max -o " + c.File("max.png")), 0)
      << ReadTextFile(c.File("plot.txt"));
  EXPECT_TRUE(IsPng(c.File("max.png")));
  EXPECT_EQ(RunPlot(c, c.File("pts.zrn0") + " -o " + c.File("series.png")), 0) << ReadTextFile(c.File("plot.txt"));
  EXPECT_TRUE(IsPng(c.File("series.png")));
  // An unknown item is refused with the list of items.
  EXPECT_EQ(RunPlot(c, c.File("area.zrnu") + " --item Salinity -o " + c.File("none.png")), 1);
  EXPECT_NE(ReadTextFile(c.File("plot.txt")).find("Surface elevation"), std::string::npos);
}

std::string AreaOutput(int i, const std::string& file, const std::string& keys) {
  const std::string out = "OUTPUT_" + std::to_string(i);
  return Outputs(out, "file_name = \"" + file + "\"\nformat = 2\n" + keys + "\n") +
         Outputs(out + ".PARAMETERS_2D", "SURFACE_ELEVATION = true\n");
}

// Times of the records in seconds since the simulation start.
std::vector<double> StepTimes(const std::string& path, const TimeAxis& time) {
  ZrnFile f;
  zrnFileRead(f, path);
  const double offset = zrnSecondsBetween(zrnDateTime(time.start), f.time.start);
  std::vector<double> t;
  for (double s : f.step_times) t.push_back(offset + s);
  zrnFileClose(f);
  return t;
}

TEST(OutputSteps, StepMinusOneWritesTheStateOnceMore) {
  OutputCase c;
  c.MakeMesh(4, 3, 10.0, 10.0, [](double, double) { return -2.0; });
  c.Setup(Outputs("", "number_of_outputs = 1\n") + AreaOutput(1, "area.zrnu", "time_step_frequency = 2"));
  c.Fill([](double, double) { return 0.0; });
  c.Start();
  for (int n = 0; n <= 4; ++n) WriteOutputHD2D(c.out, c.hd, c.mesh, n, n * c.time.dt);
  // The run fails in the middle of step 5: the state at 137 s is written.
  WriteOutputHD2D(c.out, c.hd, c.mesh, -1, 137.0);
  // A failure right after a record of the same state adds nothing.
  WriteOutputHD2D(c.out, c.hd, c.mesh, -1, 137.0);
  CloseOutputFilesHD(c.out);
  EXPECT_EQ(StepTimes(c.File("area.zrnu"), c.time), (std::vector<double>{0.0, 60.0, 120.0, 137.0}));
}

TEST(OutputSetup, ExcludedOutputReadsNothingAndWritesNoFile) {
  OutputCase c;
  c.MakeMesh(2, 2, 10.0, 10.0, [](double, double) { return -1.0; });
  c.time.last_step = 17;
  c.Setup(Outputs("", "number_of_outputs = 2\n") +
          AreaOutput(1, "skipped.zrnu", "include = 0\ntitle = \"never read\"") + AreaOutput(2, "kept.zrnu", ""));
  c.Fill([](double, double) { return 0.0; });
  c.Start();
  CloseOutputFilesHD(c.out);
  ASSERT_EQ(c.out.list.outputs.size(), 1u);
  EXPECT_EQ(c.out.list.outputs[0].number, 2);
  EXPECT_EQ(c.out.list.outputs[0].last_time_step, 17);  // the run's last step by default
  EXPECT_FALSE(std::filesystem::exists(c.File("skipped.zrnu")));
  EXPECT_TRUE(std::filesystem::exists(c.File("kept.zrnu")));
  const std::string log = c.Log();
  EXPECT_EQ(log.find("never read"), std::string::npos);
  EXPECT_EQ(log.find("skipped.zrnu"), std::string::npos);
}

void SetupAndExpectFatal(const std::string& body, const std::string& text) {
  OutputCase c;
  c.MakeMesh(2, 2, 10.0, 10.0, [](double, double) { return -1.0; });
  const std::string log = c.log_path;
  EXPECT_EXIT(
      {
        OmpSetThreads(1);
        c.Setup(body);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_NE(ReadTextFile(log).find(text), std::string::npos) << ReadTextFile(log);
}

TEST(OutputSetupDeathTest, RefusalsCarryTheSystemsText) {
  const std::string head = Outputs("", "number_of_outputs = 1\n") + Outputs("OUTPUT_1");
  const std::string items = Outputs("OUTPUT_1.PARAMETERS_2D", "SURFACE_ELEVATION = true\n");
  const std::string budget = head + "file_name = \"b.zrn0\"\ntype = 3\nformat = 0\n" + Outputs("OUTPUT_1.MASSBUDGET");
  SetupAndExpectFatal(head + "file_name = \"v.zrnu\"\nformat = 3\n" + items,
                      "SpecOutputDomain: Output format not supported");
  SetupAndExpectFatal(head + "file_name = \"p.zrnu\"\nformat = 0\nnumber_of_points = 1\n" +
                          Outputs("OUTPUT_1.POINT_1", "x = 5.0\ny = 5.0\n") + items,
                      "SetupPointDomain: Wrong file type");
  SetupAndExpectFatal(head + "file_name = \"b.zrn0\"\ntype = 9\n",
                      "SpecOutputFileHD: Output type not supported - type 9");
  SetupAndExpectFatal(budget + "FLOW = 0\n", "SpecMassBudget: No components selected");
  SetupAndExpectFatal(budget + "MASS_TOTAL = 0\nMASS_WET = 0\nMASS_REAL_WET = 0\nMASS_DRY = 0\nMASS_TRANSPORT = 0\n" +
                          "MASS_SOURCE = 0\nMASS_PROCES = 0\nMASS_DEFECT = 0\nMASS_ERROR = 0\n",
                      "SpecMassBudget: No items selected");
}

std::vector<double> ReadStep(const std::string& path, int step) {
  ZrnFile f;
  zrnFileRead(f, path);
  std::vector<double> v;
  for (int i = 1; i <= static_cast<int>(f.items.size()); ++i) {
    double x = 0;
    ZrnReadItemAtStep(f, step, i, &x, 1);
    v.push_back(x);
  }
  zrnFileClose(f);
  return v;
}

std::string DischargeLine(int i, const std::string& file, double x0, double y0, double x1, double y1) {
  const std::string out = "OUTPUT_" + std::to_string(i);
  return Outputs(out, "file_name = \"" + file + "\"\ntype = 4\nformat = 1\n") +
         Outputs(out + ".DISCHARGE", "POSITIVE_ACCUMULATED_DISCHARGE = true\nNEGATIVE_ACCUMULATED_DISCHARGE = true\n") +
         Outputs(out + ".LINE", "x_first = " + std::to_string(x0) + "\ny_first = " + std::to_string(y0) +
                                    "\nx_last = " + std::to_string(x1) + "\ny_last = " + std::to_string(y1) + "\n");
}

// Items: discharge, accumulated, positive and negative accumulated; positive
// to the right of the line walked from its first to its last point. The
// slanted line crosses a staircase of faces; the sums run on over records.
TEST(Discharge, UniformFlowCarriesDepthTimesVelocityTimesWidth) {
  OutputCase c;
  // A channel 200 m long and 50 m wide, 2 m deep, flowing east at 0.5 m/s.
  c.MakeMesh(20, 5, 10.0, 10.0, [](double, double) { return -2.0; }, CellLayout::kRandomTriangles);
  c.Setup(Outputs("", "number_of_outputs = 2\n") + DischargeLine(1, "q.zrn0", 100.0, -5.0, 100.0, 55.0) +
          DischargeLine(2, "r.zrn0", 150.0, 55.0, 60.0, -5.0));
  c.Fill([](double, double) { return 0.0; }, [](double, double) { return 0.5; });
  c.Start();  // the face fluxes of the initial state
  for (int n = 1; n <= 2; ++n) {
    for (int k = 0; k < 3; ++k) UpdateOutputsHD(c.out, c.hd, c.solver, c.mesh, 10.0);
    WriteOutputHD2D(c.out, c.hd, c.mesh, n, 30.0 * n);
  }
  CloseOutputFilesHD(c.out);
  for (int step = 0; step < 2; ++step) {
    const double volume = 50.0 * 30.0 * (step + 1);
    const std::vector<double> q = ReadStep(c.File("q.zrn0"), step), r = ReadStep(c.File("r.zrn0"), step);
    ASSERT_EQ(q.size(), 4u);
    ASSERT_EQ(r.size(), 4u);
    const double want_q[4] = {2.0 * 0.5 * 50.0, volume, volume, 0.0}, want_r[4] = {-50.0, -volume, 0.0, -volume};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(q[i], want_q[i], 1e-7) << "step " << step << " item " << i;
      EXPECT_NEAR(r[i], want_r[i], 1e-7) << "step " << step << " item " << i;
    }
  }
}

// A basin with a sloping bed, partly dry, released from a tilted surface.
void RunBasin(OutputCase& c, int steps) {
  c.MakeMesh(16, 8, 10.0, 10.0, [](double x, double) { return -1.0 + 0.0125 * x; }, CellLayout::kMixed);
  c.FloodDry();
  c.time.dt = 5.0;
  const std::string b = "OUTPUT_1.MASSBUDGET";  // the budget of the western half
  c.Setup(Outputs("", "number_of_outputs = 1\n") +
          Outputs("OUTPUT_1", "file_name = \"budget.zrn0\"\ntype = 3\nformat = 0\n") +
          Outputs(b, "number_of_points = 4\nwrite_section = 1\n") +
          Outputs(b + ".POINT_1", "x = -1.0\ny = -1.0\n") + Outputs(b + ".POINT_2", "x = 60.0\ny = -1.0\n") +
          Outputs(b + ".POINT_3", "x = 60.0\ny = 81.0\n") + Outputs(b + ".POINT_4", "x = -1.0\ny = 81.0\n"));
  c.Fill([](double x, double) { return 0.3 - 0.004 * x; });
  c.Start();
  WriteOutputHD2D(c.out, c.hd, c.mesh, 0, 0.0);
  c.Run(0, steps);
  ASSERT_EQ(c.status, 0);
}

// The run's volume balance and the budget of the western half both close.
TEST(VolumeBalance, ClosedBasinConservesTheVolumeAndThePolygonBudgetCloses) {
  OutputCase c;
  RunBasin(c, 12);
  const VolumeBalance b = VolumeBalanceHD(c.out, c.hd, c.mesh, c.run);
  EXPECT_GT(b.initial, 100.0);
  EXPECT_LT(std::fabs(b.Continuity()), 1e-9 * b.initial) << b.Continuity();
  EXPECT_EQ(b.boundaries, 0.0);
  EXPECT_GT(b.final_wet, 0.0);

  PrintVolumeBalanceHD(c.out, c.hd, c.mesh, c.run);
  CloseOutputFilesHD(c.out);
  const std::string log = c.Log();
  const auto at = log.find("Volume balance");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(log.find("  Continuity balance (m**3)                          : ", at), std::string::npos);
  EXPECT_NE(log.find("  Volume defect (m**3)                               : ", at), std::string::npos);
  EXPECT_NE(log.find("  Initial volume in model area (m**3)                : ", at), std::string::npos);
  EXPECT_EQ(log.find("River"), std::string::npos);
  EXPECT_EQ(log.find("Urban"), std::string::npos);
  const std::string html = ReadTextFile(c.File("model_VolumeBalance.html"));
  EXPECT_NE(html.find("Continuity balance (m**3)"), std::string::npos);

  ZrnFile f;
  zrnFileRead(f, c.File("budget.zrn0"));
  ASSERT_EQ(f.items.size(), 9u);
  EXPECT_EQ(f.items[0].name, "Total area, Flow");
  EXPECT_EQ(f.items[8].name, "Error, Flow");
  EXPECT_EQ(f.time.nsteps, 13);
  zrnFileClose(f);
  const std::vector<double> start = ReadStep(c.File("budget.zrn0"), 0);
  const std::vector<double> end = ReadStep(c.File("budget.zrn0"), 12);
  // The western half loses water to the east through its border.
  EXPECT_LT(end[4], -1.0);
  EXPECT_NEAR(end[0], start[0] + end[4] + end[5] + end[6] + end[7], 1e-9 * start[0]);
  EXPECT_LT(std::fabs(end[8]), 1e-9 * start[0]);
  EXPECT_NEAR(end[1] + end[3], end[0], 1e-9 * start[0]);
  EXPECT_TRUE(std::filesystem::exists(c.File("budget.xyz")));
}

std::string MeshOutput(const std::string& keys, const std::string& items) {
  return kPtPath + "OUTPUTS]\nnumber_of_outputs = 1\n" + kPtPath + "OUTPUTS.OUTPUT_1]\n" + keys + kPtPath +
         "OUTPUTS.OUTPUT_1.PARAMETERS_2D]\n" + items;
}

// 6 particles of 0.5 in one element in 5 m of water; the east of the basin
// is dry land. Step 0 holds no particle, step 1 holds 3 / (5 A) and 6 in
// that element, 0 in the other wet ones, and the delete
// value on land.
TEST(PtMeshOutput, MapHoldsTheElementValues) {
  const Mesh mesh = MakeMesh(
      10, 4, 10.0, 10.0, [](double x, double) { return x > 70.0 ? 1.0 : -5.0; }, CellLayout::kMixed);
  const HdState state = MakeState(mesh, FlowCase{});
  PtFixture f;
  const std::string file = f.dir.file("particles.zrnu");
  f.Setup(PtModuleText("", PointSource(23.0, 12.0, 6) + "type_value = 0.5\n" +
                               MeshOutput("file_name = \"" + file + "\"\n",
                                          "CONCENTRATION_1 = true\nNUMBER_OF_PARTICLES_1 = true\n"
                                          "TOTAL_CONCENTRATION_1 = true\n")),
          mesh, 10.0, 1);
  PtMeshOutputs out;
  SetupOutputsPTMesh(out, f.pt, f.run, f.time);
  ASSERT_EQ(out.list.outputs.size(), 1u);
  OpenOutputFilesPTMesh(out, f.pt);
  WriteOutputPTMesh(out, f.pt, state, 0);
  f.Run(state, 1, 1);
  WriteOutputPTMesh(out, f.pt, state, 1);
  const std::vector<int> elements = out.list.outputs[0].owned_area;  // in file order
  const double del = out.list.outputs[0].delete_value;
  CloseOutputFilesPTMesh(out);

  ZrnFile z;
  zrnFileRead(z, file);
  ASSERT_EQ(z.items.size(), 3u);
  const int at = FindElementPT(f.pt, 23.0, 12.0);
  // A quadrilateral of 100 m2 or a triangle of 50 m2 in 5 m of water.
  const double c = 3.0 / (5.0 * ElementAreaMetres(mesh, at));
  const double expected[3] = {c, 6.0, c};
  const long n = static_cast<long>(elements.size());
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int step = 0; step <= 1; ++step)
    for (int item = 1; item <= 3; ++item) {
      ZrnReadItemAtStep(z, step, item, v.data(), n);
      for (long k = 0; k < n; ++k) {
        const int e = elements[static_cast<std::size_t>(k)];
        const double want = state.wetdry[e] == kDry ? del : step == 1 && e == at ? expected[item - 1] : 0.0;
        EXPECT_EQ(v[static_cast<std::size_t>(k)], want) << "step " << step << " item " << item << " element " << e;
      }
    }
  zrnFileClose(z);
}

// Mass budgets of particles are not built: a type 3 output is refused.
TEST(PtMeshOutput, RefusesOtherTypes) {
  const Mesh mesh = MakeMesh(4, 4, 10.0, 10.0, Flat(5.0));
  PtFixture f;
  ExpectStop(
      [&] {
        f.Setup(PtModuleText("", MeshOutput("file_name = \"b.zrn0\"\ntype = 3\nformat = 0\n", "") + kPtPath +
                                     "OUTPUTS.OUTPUT_1.MASSBUDGET]\nFLOW = 1\n"),
                mesh, 10.0, 5);
        PtMeshOutputs out;
        SetupOutputsPTMesh(out, f.pt, f.run, f.time);
      },
      f.log_path, "SpecOutputFilePT: Output type not supported - type 3");
}

std::string Output(const std::string& path, const std::string& keys) {
  return "[VantorHD.TRANSPORT_MODULE.OUTPUTS" + (path.empty() ? std::string() : "." + path) + "]\n" + keys;
}

struct OutputCase {
  const char* name;
  std::string outputs;
  std::string message;
};

class TransportOutputMessages : public testing::TestWithParam<OutputCase> {};

TEST_P(TransportOutputMessages, StopsTheRun) {
  const OutputCase& c = GetParam();
  HdSetupFixture f;
  const Mesh mesh = MakeMesh(4, 2, 100.0, 100.0, Flat(3.0));
  const std::string body = kHd + "[VantorHD.TRANSPORT_MODULE]\nmode = 2\n" +
                           Output("", "number_of_outputs = 1\n") + c.outputs;
  ExpectStop(
      [&] {
        f.modules.tr = 2;
        f.Setup(body, mesh);
        TrModule tr;
        SetupStructureTR(tr, f.hd, mesh, f.time, f.modules);
        TrOutputs out;
        SetupOutputsTR(out, tr, mesh, f.run, f.time);
      },
      f.log_path, c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TransportOutputMessages,
    testing::Values(
        OutputCase{"NoItems",
                   Output("OUTPUT_1", "file_name = \"a.zrnu\"\n") + Output("OUTPUT_1.PARAMETERS_2D", "U_VELOCITY = false\n"),
                   "No output items specified (section VantorHD/TRANSPORT_MODULE/OUTPUTS/OUTPUT_1/PARAMETERS_2D)"},
        OutputCase{"Discharge",
                   Output("OUTPUT_1", "file_name = \"d.zrn0\"\ntype = 4\nformat = 1\n") +
                       Output("OUTPUT_1.LINE", "x_first = 50.0\ny_first = 0.0\nx_last = 50.0\ny_last = 200.0\n"),
                   "SpecOutputFileTR: Output type not supported - type 4"},
        OutputCase{"BudgetNothing",
                   Output("OUTPUT_1", "file_name = \"b.zrn0\"\ntype = 3\nformat = 0\n") +
                       Output("OUTPUT_1.MASSBUDGET", "FLOW = 0\nCOMPONENT_1 = 0\n"),
                   "SpecMassBudget: No components selected"}),
    [](const testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vhd::test
