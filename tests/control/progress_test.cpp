#include "control/progress.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vhd {
namespace {

TEST(ProgressChannel, ModeNamesAndThrottle) {
  EXPECT_EQ(ProgressModeFromEnvironment(nullptr), ProgressMode::File);
  EXPECT_EQ(ProgressModeFromEnvironment("NONE"), ProgressMode::None);
  EXPECT_EQ(ProgressModeFromEnvironment("STDOUT"), ProgressMode::Stdout);
  EXPECT_EQ(ProgressModeFromEnvironment("none"), ProgressMode::File);
  // The last .log and .inp are cut, a dot in a folder is kept.
  EXPECT_EQ(ProgressBaseName("/runs/model.inp.log"), "/runs/model");
  EXPECT_EQ(ProgressBaseName("/runs/a.log.dir/model.log"), "/runs/a.log.dir/model");
  EXPECT_EQ(ProgressBaseName("/runs/case.inp.d/model.log"), "/runs/case.inp.d/model");
  EXPECT_EQ(ProgressBaseName("/runs/case.log.d/model"), "/runs/case.log.d/model");
  // Every 2 s of CPU time, and always the last step.
  EXPECT_FALSE(ProgressReportDue(11.9, 10.0, 5, 100));
  EXPECT_TRUE(ProgressReportDue(12.0, 10.0, 5, 100));
  EXPECT_TRUE(ProgressReportDue(10.0, 10.0, 100, 100));
}

TEST(ProgressChannel, Figures) {
  ProgressClock c;
  c.n_first = 0;
  c.n_last = 400;
  c.factor = 1000.0 / 400;
  c.cpu_start = 100.0;
  c.n_report = 100;
  c.wall_report = 50.0;
  c.mesh_sum = 3 * 2000.0;
  c.mesh_count = 3;
  // 200 steps in 4 s of CPU time on a mesh of 2000 elements; 100 steps took
  // 10 s of wall-clock time since the last report, 200 steps are left.
  const ProgressFigures f = ComputeProgressFigures(c, 200, 104.0, 60.0);
  EXPECT_EQ(f.comspd, 200 / 4 * 2000);
  EXPECT_EQ(f.progre, 500);
  EXPECT_EQ(f.timlft, 20);

  const ProgressFigures last = ComputeProgressFigures(c, 400, 104.0, 60.0);
  EXPECT_EQ(last.progre, 1000);
  EXPECT_EQ(last.timlft, 0);

  // No CPU time yet and no mesh: no division by zero.
  ProgressClock fresh;
  fresh.n_last = 10;
  fresh.factor = 100.0;
  const ProgressFigures early = ComputeProgressFigures(fresh, 1, 0.0, 0.0);
  EXPECT_EQ(early.comspd, 0);
  EXPECT_EQ(early.progre, 100);
  EXPECT_GE(early.timlft, 0);
}

TEST(ProgressChannel, UnwritableMessageFileStopsTheRun) {
  EXPECT_EXIT(
      {
        ProgressChannel p;
        p.Open(ProgressMode::File, "/nonexistent-folder/run.log");
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace vhd
