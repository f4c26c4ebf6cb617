// Result files: points, lines and grids that sample a linear field exactly,
// the area subsets, and the plot tool. Whole runs (UGRID layout read by
// xarray, emergency records, a killed writer): tests/e2e/run_outputs.sh.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "mesh/reorder.hpp"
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

}  // namespace
}  // namespace vhd::test
