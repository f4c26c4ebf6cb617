// Signals: a termination request is taken up at the next safe point of the
// run, a fault stops the run at once without taking any lock, and both leave
// the signal's message and "Abnormal completion" in the log and end with the
// signal number.
// The driver's small parts: the command line, the progress channel, the
// thread count, the time axis's dates, signals and the floating-point mode.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control/command_line.hpp"
#include "control/date_time.hpp"
#include "control/module.hpp"
#include "control/progress.hpp"
#include "control/run_setup.hpp"
#include "control/signals.hpp"
#include "control/time_loop.hpp"
#include "log/log.hpp"
#include "test_support.hpp"

namespace vhd {
namespace {

using Journal = std::vector<std::string>;

// A module that writes every call into a journal and can be told to choose
// sub-steps, to fail at a step or to create a file at a step.
class RecordingModule final : public Module {
 public:
  RecordingModule(ModuleKind kind, Journal& journal) : kind_(kind), journal_(journal) {}

  double sub_step = 0.0;  // not 0: the sub-step this module chooses (HD)
  int fail_at = -1;       // sets run_status -7 in this step
  int touch_at = -1;      // creates touch_file in this step
  std::string touch_file;
  bool coupling_ok = true;
  int start_step = 0;
  std::vector<double> sub_steps;  // every sub-step length seen

  void Setup(const ModuleContext&) override { Log("setup"); }
  int StartStep() const override { return start_step; }
  bool CheckCoupling(const ModuleSet&) override {
    Log("coupling");
    return coupling_ok;
  }
  void InitialStep(double t, int&) override { Log("initial@" + Num(t)); }
  void OpenOutputs() override { Log("open"); }
  void WriteOutput(int n) override { Log("output" + std::to_string(n)); }
  double TimeStep(double t, double t_end) override {
    return sub_step != 0.0 ? std::fmin(sub_step, t_end - t) : t_end - t;
  }
  void Step(const StepTimes& s, int& run_status) override {
    sub_steps.push_back(s.dt);
    Log("step" + std::to_string(s.n) + "@" + Num(s.t));
    if (s.n == touch_at) test::WriteTextFile(touch_file, "");
    if (s.n == fail_at) run_status = -7;
  }
  void FinishOutputs(int n) override { Log("finish" + std::to_string(n)); }
  void CloseOutputs() override { Log("close"); }
  void PrintStatistics() override { Log("statistics"); }
  void PrintTimings() override { Log("timings"); }

 private:
  static std::string Num(double x) {
    return std::to_string(static_cast<long long>(std::lround(x)));
  }
  void Log(const std::string& what) {
    journal_.push_back(std::string(ModuleKindName(kind_)) + ":" + what);
  }
  ModuleKind kind_;
  Journal& journal_;
};

struct Fixture {
  Journal journal;
  ModuleSet modules;
  TimeAxis time;
  ModuleSelection selection;
  RunControl run;
  TimingSet overall;
  std::array<RecordingModule*, kModuleKinds> m{};

  explicit Fixture(std::initializer_list<ModuleKind> kinds, int steps = 2, double dt = 30.0) {
    time.dt = dt;
    time.last_step = steps;
    InitTiming(overall, "Overall", 4);
    for (int k = 1; k <= 4; ++k) AddTiming(overall, k, "task");
    for (const ModuleKind kind : kinds) {
      auto module = std::make_unique<RecordingModule>(kind, journal);
      m[static_cast<int>(kind)] = module.get();
      modules.Set(kind, std::move(module));
    }
  }
  RecordingModule& operator[](ModuleKind kind) { return *m[static_cast<int>(kind)]; }
  void Run(ProgressChannel* progress = nullptr) {
    RunTimeLoop(modules, time, selection, run, progress, overall);
  }
  // Journal entries that begin with prefix, in order.
  Journal Only(const std::string& prefix) const {
    Journal out;
    for (const auto& e : journal)
      if (e.find(prefix) != std::string::npos) out.push_back(e);
    return out;
  }
};

constexpr auto HD = ModuleKind::HD, TR = ModuleKind::TR, ST = ModuleKind::ST, MT = ModuleKind::MT,
               VT = ModuleKind::VT, PT = ModuleKind::PT;

TEST(SubSteps, VariableSubStepsFillTheOverallStep) {
  Fixture f({HD, TR});
  f[HD].sub_step = 6.0;
  int run_status = 0;
  EXPECT_EQ(RunSubSteps(f.modules, 3, 30.0, run_status), 5);
  EXPECT_EQ(f.Only("HD:step"),
            (Journal{"HD:step3@66", "HD:step3@72", "HD:step3@78", "HD:step3@84", "HD:step3@90"}));
  // Every module advances over the same sub-steps.
  EXPECT_EQ(f[TR].sub_steps, f[HD].sub_steps);

  // Steps that do not divide dt: the last one is cut to the end of the step.
  Fixture g({HD});
  g[HD].sub_step = 7.0;
  EXPECT_EQ(RunSubSteps(g.modules, 1, 30.0, run_status), 5);
  double sum = 0.0;
  for (const double s : g[HD].sub_steps) sum += s;
  EXPECT_NEAR(sum, 30.0, 1e-12);
  EXPECT_NEAR(g[HD].sub_steps.back(), 2.0, 1e-12);
}

TEST(SubSteps, OneSubStepWhenTheTimeStepEqualsDt) {
  Fixture f({HD});
  int run_status = 0;
  EXPECT_EQ(RunSubSteps(f.modules, 1000, 0.1, run_status), 1);
  // A step a little short of dt leaves less than the tolerance: no extra
  // sub-step of almost zero length.
  f[HD].sub_step = 10.0 - 5e-7;
  EXPECT_EQ(RunSubSteps(f.modules, 1, 10.0, run_status), 1);
}

TEST(SubSteps, NonPositiveSubStepIsFatal) {
  Fixture f({HD});
  f[HD].sub_step = -1.0;
  int run_status = 0;
  EXPECT_EXIT(RunSubSteps(f.modules, 1, 30.0, run_status), ::testing::ExitedWithCode(1), "");
}

TEST(TimeLoop, ModulesAreCalledInTheirFixedOrders) {
  Fixture f({HD, TR, ST, MT, VT, PT}, 1);
  f.selection.hd = 2;
  f.Run();
  const Journal expected{
      // initial steps, opening and first outputs (HD's after the banner)
      "HD:coupling", "HD:initial@0", "HD:open", "TR:coupling", "TR:initial@0", "TR:open",
      "TR:output0", "ST:coupling", "ST:initial@0", "ST:open", "ST:output0", "MT:coupling",
      "MT:initial@0", "MT:open", "MT:output0", "VT:coupling", "VT:initial@0", "VT:open",
      "VT:output0", "PT:coupling", "PT:initial@0", "PT:open", "PT:output0", "HD:output0",
      // step 1: one sub-step, particles once after it, then the outputs
      "HD:step1@30", "TR:step1@30", "ST:step1@30", "MT:step1@30", "VT:step1@30", "PT:step1@30",
      "HD:output1", "TR:output1", "ST:output1", "MT:output1", "VT:output1", "PT:output1",
      // closing, statistics and timings
      "HD:close", "TR:close", "ST:close", "MT:close", "VT:close", "PT:close", "HD:statistics",
      "TR:statistics", "MT:statistics", "ST:statistics", "VT:statistics", "PT:statistics",
      "HD:timings", "TR:timings", "MT:timings", "ST:timings", "VT:timings", "PT:timings"};
  EXPECT_EQ(f.journal, expected);
  EXPECT_EQ(f.run.run_status, kRunNormal);
}

TEST(TimeLoop, ParticlesMoveOnceOverTheWholeStep) {
  Fixture f({HD, PT}, 2);
  f[HD].sub_step = 10.0;
  f.Run();
  EXPECT_EQ(f.Only("HD:step").size(), 6u);
  EXPECT_EQ(f.Only("PT:step"), (Journal{"PT:step1@30", "PT:step2@60"}));
  EXPECT_EQ(f[PT].sub_steps, (std::vector<double>{30.0, 30.0}));
}

TEST(TimeLoop, InitialStepsFollowModeAndStartStep) {
  Fixture f({HD, TR}, 0);
  f.selection.hd = 1;    // HD mode 1 has no initial step
  f[TR].start_step = 5;  // TR starts later
  f.Run();
  EXPECT_TRUE(f.Only("initial").empty());
  // Zero steps: the outputs at step 0 are written, no step is taken.
  EXPECT_EQ(f.Only("output"), (Journal{"TR:output0", "HD:output0"}));
  EXPECT_TRUE(f.Only("step").empty());
}

TEST(TimeLoop, FailedCouplingSwitchesTheModuleOff) {
  Fixture f({HD, ST, MT}, 1);
  f[ST].coupling_ok = false;
  f.Run();
  EXPECT_FALSE(f.modules.IsActive(ST));
  EXPECT_EQ(f.Only("ST:"), (Journal{"ST:coupling"}));
  EXPECT_EQ(f.Only("MT:step").size(), 1u);
}

TEST(TimeLoop, NegativeStatusEndsTheLoopWithEmergencyOutput) {
  Fixture f({HD, TR, ST, PT}, 10);
  f[TR].fail_at = 3;
  f.Run();
  EXPECT_EQ(f.run.run_status, -7);
  // The modules after TR in that sub-step are not called, nor is PT.
  EXPECT_EQ(f.Only("TR:step").back(), "TR:step3@90");
  EXPECT_EQ(f.Only("ST:step").back(), "ST:step2@60");
  EXPECT_EQ(f.Only("PT:step").back(), "PT:step2@60");
  // Every module writes its current state, then closes.
  EXPECT_EQ(f.Only("output-1"),
            (Journal{"HD:output-1", "TR:output-1", "ST:output-1", "PT:output-1"}));
  EXPECT_EQ(f.Only("HD:output"),
            (Journal{"HD:output0", "HD:output1", "HD:output2", "HD:output-1"}));
  EXPECT_TRUE(f.Only("finish").empty());
}

TEST(TimeLoop, NegativeStatusAfterTheInitialStepsSkipsTheLoop) {
  Fixture f({HD, TR}, 10);
  f.run.run_status = -2;
  f.Run();
  EXPECT_TRUE(f.Only("step").empty());
  EXPECT_EQ(f.Only("HD:output"), (Journal{"HD:output0", "HD:output-1"}));
}

TEST(TimeLoop, KillFileEndsTheRunAfterTheCurrentStep) {
  test::TempDir dir;
  ProgressChannel progress;
  progress.Open(ProgressMode::None, dir.file("run.log"));
  Fixture f({HD, TR}, 100);
  f[TR].touch_at = 4;
  f[TR].touch_file = progress.KillFile();
  f.Run(&progress);
  EXPECT_EQ(f.run.run_status, kRunStopRequested);
  EXPECT_EQ(f.Only("HD:step").back(), "HD:step4@120");
  EXPECT_EQ(f.Only("TR:output").back(), "TR:output4");
  // Outputs that would have gone on get their closing records.
  EXPECT_EQ(f.Only("finish"), (Journal{"HD:finish4", "TR:finish4"}));
  EXPECT_TRUE(f.Only("output-1").empty());
}

class SignalsTest : public ::testing::Test {
protected:
  void SetUp() override { unsetenv("BUILDMODE"); }
  // Opens the log and installs the handlers (in the child of a death test).
  void Start(unsigned grace_seconds = 10) {
    OpenLogFile(log_path);
    WriteLogLine("before");
    InstallSignalHandlers(grace_seconds);
  }
  // The log after the two header lines.
  std::string Log() const {
    const std::string text = test::ReadTextFile(log_path);
    std::size_t pos = 0;
    for (int k = 0; k < 2 && pos != std::string::npos; ++k) pos = text.find('\n', pos) + 1;
    return text.substr(pos);
  }
  test::TempDir dir;
  std::string log_path = dir.file("model.log");
};

TEST_F(SignalsTest, TerminationRequestStopsAtTheNextSafePoint) {
  EXPECT_EXIT(
      {
        Start();
        std::raise(SIGTERM);
        WriteLogLine("after the request");
        StopIfSignalled();
        WriteLogLine("after the safe point");
      },
      ::testing::ExitedWithCode(SIGTERM), "");
  EXPECT_EQ(Log(), "before\nafter the request\nTermination request\nAbnormal completion\n");
}

// A fault while another thread holds the lock of standard output (the
// handler must not wait for it) ends the run at once; a watchdog turns a hang
// into another exit status.
TEST_F(SignalsTest, FaultStopsAtOnceWithoutTakingLocks) {
  EXPECT_EXIT(
      {
        Start();
        std::atomic<bool> locked{false};
        std::thread holder([&locked] {
          flockfile(stdout);
          locked = true;
          for (;;) pause();
        });
        while (!locked) std::this_thread::yield();
        alarm(5);
        std::raise(SIGSEGV);
        holder.join();
      },
      ::testing::ExitedWithCode(SIGSEGV), "");
  EXPECT_EQ(Log(), "before\nIllegal storage access\nAbnormal completion\n");
}

// A second request does not wait for a safe point; nor does a request that
// none is reached for within the grace time.
TEST_F(SignalsTest, SecondRequestOrGraceTimeStopsAtOnce) {
  EXPECT_EXIT(
      {
        Start();
        std::raise(SIGTERM);
        std::raise(SIGINT);
        WriteLogLine("not reached");
      },
      ::testing::ExitedWithCode(SIGINT), "");
  EXPECT_EQ(Log(), "before\nControl-C send\nAbnormal completion\n");
  EXPECT_EXIT(
      {
        Start(1);
        std::raise(SIGINT);
        for (;;) pause();
      },
      ::testing::ExitedWithCode(SIGINT), "");
  EXPECT_EQ(Log(), "before\nControl-C send\nAbnormal completion\n");
}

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

// The calendar is the data files' (tests/io/zrn_errors_test.cpp); the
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
