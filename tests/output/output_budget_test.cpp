// Discharge through a line, mass budgets of a polygon and the volume
// balance of a run, against exact amounts.

#include <gtest/gtest.h>

#include <filesystem>

#include "io/units.hpp"
#include "output_support.hpp"

namespace vhd::test {
namespace {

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

}  // namespace
}  // namespace vhd::test
