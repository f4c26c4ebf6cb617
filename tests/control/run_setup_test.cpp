// The driver's small parts: the command line, the progress channel, the
// thread count, the time axis's dates, signals and the floating-point mode.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "control/command_line.hpp"
#include "control/date_time.hpp"
#include "control/progress.hpp"
#include "control/run_setup.hpp"
#include "control/signals.hpp"

namespace vhd {
namespace {

// The usage text, "//" arguments and a well-formed -gpu with its devices:
// tests/e2e/driver_errors.sh and driver_run.sh.

CommandLine Scan(std::vector<const char*> args) {
  return ScanCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, SetupFileAndGpuDevices) {
  // One slash is an ordinary argument.
  EXPECT_EQ(Scan({"vantorhd", "/data/a.toml"}).setup_file, "/data/a.toml");
  // Hidden arguments between the device numbers are skipped too.
  const CommandLine hidden = Scan({"vantorhd", "m.toml", "-gpu", "//c", "1", "3"});
  EXPECT_EQ(hidden.gpu_devices, (std::vector<int>{3}));
  // The device numbers are not taken for the setup file or another option.
  const CommandLine zero = Scan({"vantorhd", "m.toml", "-gpu", "0"});
  EXPECT_TRUE(zero.error.empty());
  EXPECT_TRUE(zero.gpu_devices.empty());
  for (const std::vector<const char*>& bad :
       {std::vector<const char*>{"vantorhd", "m.toml", "-gpu"}, {"vantorhd", "m.toml", "-gpu", "two", "0", "1"},
        {"vantorhd", "m.toml", "-gpu", "1", "x"}, {"vantorhd", "m.toml", "-gpu", "-1"}})
    EXPECT_FALSE(Scan(bad).error.empty()) << bad.size();
}

TEST(CommandLine, OnlyTheFirstHundredArgumentsAreScanned) {
  std::vector<const char*> args{"vantorhd"};
  for (int i = 0; i < 100; ++i) args.push_back("//pad");
  args.push_back("late.toml");
  EXPECT_FALSE(Scan(args).error.empty());
  args.erase(args.begin() + 1);
  EXPECT_EQ(Scan(args).setup_file, "late.toml");
}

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

TEST(ThreadCount, RequestIsBoundedByProcessorsAndMaximum) {
  const ComputeResources r{8, 4};  // 8 threads allowed, 4 processors
  EXPECT_EQ(ThreadCountFor(-1, r), 4);
  EXPECT_EQ(ThreadCountFor(2, r), 2);
  EXPECT_EQ(ThreadCountFor(6, r), 4);
  EXPECT_EQ(ThreadCountFor(0, r), 1);
  EXPECT_EQ(ThreadCountFor(-5, r), 1);

  const ComputeResources limited{3, 16};  // OMP_NUM_THREADS=3 on 16 processors
  EXPECT_EQ(ThreadCountFor(-1, limited), 3);
  EXPECT_EQ(ThreadCountFor(2, limited), 2);
  EXPECT_EQ(ThreadCountFor(10, limited), 3);
}

// The calendar is the data files' (tests/io/zrn_roundtrip_test.cpp); the
// time axis adds its own rules: step times to the second at or below them,
// years of four digits and no leap second.
TEST(DateTime, RulesOfTheTimeAxis) {
  EXPECT_EQ(FormatDateTime(AddSeconds({2004, 2, 28, 23, 59, 0}, 90.9)), "2004-02-29 00:00:30");
  EXPECT_EQ(FormatDateTime(AddSeconds({2004, 1, 1, 0, 0, 0}, 3 * 0.1 * 10 - 1e-12)), "2004-01-01 00:00:03");
  EXPECT_TRUE(IsValidDateTime({2004, 2, 29, 23, 59, 59}));
  for (const DateTime& bad : {DateTime{2003, 2, 29, 0, 0, 0}, DateTime{2004, 13, 1, 0, 0, 0},
                              DateTime{2004, 1, 1, 24, 0, 0}, DateTime{2004, 1, 1, 0, 0, 60},
                              DateTime{0, 1, 1, 0, 0, 0}, DateTime{10000, 1, 1, 0, 0, 0}})
    EXPECT_FALSE(IsValidDateTime(bad)) << FormatDateTime(bad);
}

// (The messages of SIGTERM, SIGINT and SIGSEGV in the log: time_loop_test.cpp.)
TEST(Signals, MessagesBySignalAndSubCode) {
  EXPECT_EQ(SignalMessage(SIGILL, 0), "Illegal instruction");
  EXPECT_EQ(SignalMessage(SIGABRT, 0), "Abnormal termination");
  EXPECT_EQ(SignalMessage(SIGFPE, FPE_FLTDIV), "Floating point exception: Zero divide");
  EXPECT_EQ(SignalMessage(SIGFPE, FPE_FLTINV), "Floating point exception: Invalid number");
  EXPECT_EQ(SignalMessage(SIGFPE, FPE_FLTOVF), "Floating point exception: Overflow");
  EXPECT_EQ(SignalMessage(SIGFPE, FPE_FLTRES), "Floating point exception: Inexact precision");
  EXPECT_EQ(SignalMessage(SIGFPE, FPE_INTDIV), "Floating point exception: Non-IEEE type");
  EXPECT_EQ(SignalMessage(SIGFPE, FPE_FLTUND), "");
}

// A floating-point exception signal (not a masked underflow): the handler
// reports it and ends with the signal number. (Raised, not provoked by an
// integer division by zero, which the undefined-behaviour sanitizer stops
// first.)
TEST(Signals, HandlerEndsWithTheSignalNumber) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        std::raise(SIGFPE);
      },
      ::testing::ExitedWithCode(SIGFPE), "");
}

TEST(FloatingPoint, DenormalsAreFlushedToZero) {
  EXPECT_EXIT(
      {
        SetFlushToZero();
        volatile double tiny = 1e-300;
        volatile double scale = 1e-20;
        const double product = tiny * scale;  // 1e-320 is a denormal
        std::exit(product == 0.0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vhd
