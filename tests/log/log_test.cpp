// Layout of the log: header lines, messages, warnings, fatal errors, banners,
// value lines and the ways a run ends.
// The number-to-text rule of messages; timing sets, their table, and the
// end-of-run blocks.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "log/log.hpp"
#include "test_support.hpp"

namespace vhd {
namespace {

// A log in a fresh folder; Body() gives its lines after the two header lines.
class LogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // BUILDMODE is cleared so that a NIGHT value from the environment cannot hide screen output in
    // these tests.
    unsetenv("BUILDMODE");
    ASSERT_TRUE(OpenLogFile(log_path));
  }
  void TearDown() override { CloseLogFile(); }
  std::vector<std::string> Body() { return test::LogBody(log_path); }
  test::TempDir dir;
  // dir is declared before log_path, so the folder exists when this initializer runs; swapping the
  // two members would use dir before it is built.
  std::string log_path = dir.file("model.log");
};

// The log name replaces the input file's extension with .log. A positive process number adds
// "_p<n>" before it, while 0 and -1 add nothing.
TEST(LogFileName, ProcessIdsAndExtensions) {
  EXPECT_EQ(LogFileName("model.txt", 0), "model.log");
  EXPECT_EQ(LogFileName("model.txt", 3), "model_p3.log");
  // Only the last dot of the file part is the extension, so "model.v2.toml" keeps "model.v2".
  EXPECT_EQ(LogFileName("/runs/a.b/model.v2.toml", 12), "/runs/a.b/model.v2_p12.log");
  // A dot in a folder name is no extension.
  EXPECT_EQ(LogFileName("../run.d/model", -1), "../run.d/model.log");
}

TEST_F(LogTest, HeaderHoldsDateAndTime) {
  const std::vector<std::string> lines = test::SplitLines(test::ReadTextFile(log_path));
  ASSERT_GE(lines.size(), 2u);
  // Both header lines are 60 blanks followed by digits: eight on the first line, with the month at
  // columns 64 and 65, and six on the second, starting with the hour.
  ASSERT_EQ(lines[0].size(), 68u);
  ASSERT_EQ(lines[1].size(), 66u);
  for (const std::string& line : {lines[0], lines[1]}) {
    EXPECT_EQ(line.substr(0, 60), std::string(60, ' '));
    // A result of npos means that every character from column 60 on is a digit.
    EXPECT_EQ(line.substr(60).find_first_not_of("0123456789"), std::string::npos);
  }
  const int month = std::stoi(lines[0].substr(64, 2));
  const int hour = std::stoi(lines[1].substr(60, 2));
  EXPECT_TRUE(month >= 1 && month <= 12);
  EXPECT_TRUE(hour >= 0 && hour <= 23);
}

// Without a log, lines and fatal errors go to the screen (without the
// completion line), banners nowhere.
TEST(LogFile, UncreatableLogLeavesStandardOutput) {
  // Any log left open is closed first, so the failure of OpenLogFile below decides where output
  // goes.
  CloseLogFile();
  test::TempDir dir;
  const std::string out = dir.file("stdout.txt");
  // EXPECT_EXIT runs the block in a child process, so the redirected stdout and the exit never
  // reach the test runner.
  EXPECT_EXIT(
      {
        std::freopen(out.c_str(), "w", stdout);
        if (OpenLogFile(dir.file("missing/folder/model.log")) || LogIsOpen()) std::exit(2);
        WriteLogLine("to the screen   ");
        WriteBanner("Performance");
        FatalError("SktOpenFile : Unable to open x.toml");
      },
      testing::ExitedWithCode(1), "");
  // On screen each line gets one leading blank and loses trailing blanks. The lone " " line is the
  // empty line that comes before a fatal error, and the banner adds nothing.
  EXPECT_EQ(test::ReadTextFile(out), " to the screen\n \n Fatal error: SktOpenFile : Unable to open x.toml\n");
}

// Each warning starts with an empty line. Text wraps after 61 characters, and the continuation is
// indented 9 blanks to sit under the text after "Warning: ": 62 characters give 61, then "b". An
// empty text still writes "Warning: ".
TEST_F(LogTest, WarningWrapsAt61) {
  const std::string t61(61, 'a');
  Warning(t61);
  Warning(t61 + "b");
  Warning("");
  EXPECT_EQ(Body(), (std::vector<std::string>{"", "Warning: " + t61, "", "Warning: " + t61,
                                              std::string(9, ' ') + "b", "", "Warning: "}));
}

// Each banner starts with an empty line, hence 8 lines for 4 banners. The title, with one blank on
// each side, is centred in a 70-character rule, and an odd leftover goes to the right: 19 + 2 = 21
// leaves 49, split 24 and 25. An empty title gives the full rule with no blanks, and a
// 68-character title leaves no room for "=".
TEST_F(LogTest, BannerArithmetic) {
  WriteBanner("COMPUTATION STARTED");
  WriteBanner("");
  const std::string t68(68, 'T');
  WriteBanner(t68);
  WriteBanner(t68 + "UV");  // longer than the rule: no "=" at all
  const std::vector<std::string> body = Body();
  ASSERT_EQ(body.size(), 8u);
  EXPECT_EQ(body[0], "");
  EXPECT_EQ(body[1], std::string(24, '=') + " COMPUTATION STARTED " + std::string(25, '='));
  EXPECT_EQ(body[3], std::string(70, '='));
  EXPECT_EQ(body[5], " " + t68 + " ");
  EXPECT_EQ(body[7], " " + t68 + "UV ");
}

// Value lines are indented two blanks, and the value replaces only the first "%". The result loses
// trailing blanks, and string values are trimmed on both sides, so "Count % of %" keeps its second
// "%".
TEST_F(LogTest, ValueLines) {
  WriteValueLine("Number of threads: %", 4);
  WriteValueLine("Time step: % s   ", 0.5);
  WriteValueLine("Mesh file: %", "  basin.mesh  ");
  WriteValueLine("Count % of %", 2LL);
  WriteValueLine("Factor %", 0.1f);
  EXPECT_EQ(Body(), (std::vector<std::string>{"  Number of threads: 4", "  Time step: 0.5 s",
                                              "  Mesh file: basin.mesh", "  Count 2 of %", "  Factor 0.1"}));
  // A template without a place keeps the value after a blank.
  EXPECT_EQ(SubstituteValue("Value", 3), "Value 3");
}

// A fatal error wraps after 57 characters, with a 13-blank indent matching "Fatal error: ". It is
// preceded by an empty line, followed by "Abnormal completion", and exits with 1.
TEST_F(LogTest, FatalErrorWrapsAt57AndExitsWithOne) {
  const std::string t57(57, 'f');
  EXPECT_EXIT(FatalError(t57), testing::ExitedWithCode(1), "");
  EXPECT_EQ(Body(), (std::vector<std::string>{"", "Fatal error: " + t57, "Abnormal completion"}));
  // Opening the log again starts a new file, so Body holds only the next run's lines.
  ASSERT_TRUE(OpenLogFile(log_path));
  EXPECT_EXIT(FatalError(t57 + "g"), testing::ExitedWithCode(1), "");
  EXPECT_EQ(Body(), (std::vector<std::string>{"", "Fatal error: " + t57, std::string(13, ' ') + "g",
                                              "Abnormal completion"}));
}

// StopRun trims its message and exits with the status, which defaults to 1. Only status 0 writes
// "Successful completion", so 15 is still abnormal.
TEST_F(LogTest, StopRunStatusAndCompletionLine) {
  EXPECT_EXIT(StopRun("Run stopped  "), testing::ExitedWithCode(1), "");
  EXPECT_EQ(Body(), (std::vector<std::string>{"Run stopped", "Abnormal completion"}));
  ASSERT_TRUE(OpenLogFile(log_path));
  EXPECT_EXIT(StopRun("Done", 0), testing::ExitedWithCode(0), "");
  EXPECT_EQ(Body(), (std::vector<std::string>{"Done", "Successful completion"}));
  ASSERT_TRUE(OpenLogFile(log_path));
  EXPECT_EXIT(StopRun("Termination request", 15), testing::ExitedWithCode(15), "");
  EXPECT_EQ(Body(), (std::vector<std::string>{"Termination request", "Abnormal completion"}));
}

TEST_F(LogTest, NightBuildKeepsTheScreenQuiet) {
  const std::string out = dir.file("stdout.txt");
  // Each pass runs in its own child, so the setenv of the night pass does not reach the second
  // pass, and freopen rewrites the capture file each time.
  for (const bool night : {true, false}) {
    EXPECT_EXIT(
        {
          std::freopen(out.c_str(), "w", stdout);
          if (night) setenv("BUILDMODE", "NIGHT", 1);
          StopRun("loud");
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(test::ReadTextFile(out), night ? "" : " loud\n");
  }
}

TEST(KwoExit, RunsTheExitHookWithTheStatus) {
  CloseLogFile();
  test::TempDir dir;
  // marker is static because the lambda has no captures and can only name variables with static
  // storage.
  static std::string marker;
  marker = dir.file("hook.txt");
  EXPECT_EXIT(
      {
        SetExitHook([](int status) { test::WriteTextFile(marker, std::to_string(status)); });
        kwoExit(7);
      },
      testing::ExitedWithCode(7), "");
  // The parent reads the file that the hook wrote in the child, which shows the hook ran with
  // status 7.
  EXPECT_EQ(test::ReadTextFile(marker), "7");
}

TEST(NumberText, RightAdjustedInTheWidth) {
  // The default width is 10: seven blanks and "100".
  EXPECT_EQ(NumberText(100.0), "       100");
  EXPECT_EQ(NumberText(-0.25, 20), std::string(15, ' ') + "-0.25");
  // A text longer than the width is kept whole.
  EXPECT_EQ(NumberText(-1.2345678912e10), "-1.2345678912E+10");
  // w = 6: exponent form from 99999 on and from 0.01 down.
  EXPECT_EQ(NumberText(99998, 6), " 99998");
  EXPECT_EQ(NumberText(99999, 6), "9.9999E+04");
  // A mantissa with no fraction digits is written "1.", and the exponent has at least two digits.
  EXPECT_EQ(NumberText(0.01, 6), "1.E-02");
  EXPECT_EQ(NumberText(0.02, 6), "  0.02");
}

// Fixed form keeps up to six fraction digits and drops trailing zeros and the dot. Exponent form
// uses an upper-case E and up to ten mantissa fraction digits. A magnitude as small as 1e-101
// prints as "0", while 1e-99 keeps its exponent.
TEST(NumberText, FixedFractionAndExponentForms) {
  const struct {
    double x;
    const char* text;
  } cases[] = {
      {30.0, "30"},
      {-30.5, "-30.5"},
      {2.0000004, "2"},
      {123456.7890123, "123456.789012"},
      {-0.25, "-0.25"},
      {0.000002, "0.000002"},
      {0.1234567, "0.123457"},
      {0.9999996, "1"},  // rounding up to one stays a number, not "0.1000000"
      {-0.9999996, "-1"},
      {0.000001, "1.E-06"},  // not above the lower bound
      {1.5e10, "1.5E+10"},
      {-2.5e-8, "-2.5E-08"},
      {1.23456789012345e200, "1.2345678901E+200"},
      {1e-99, "1.E-99"},
      {-1e-101, "0"},
      {0.0, "0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  // With "%" alone, SubstituteValue gives the bare text with no padding to a width.
  for (const auto& c : cases) EXPECT_EQ(SubstituteValue("%", c.x), c.text) << c.text;
  // Integers from the upper bound on are exponents too.
  EXPECT_EQ(SubstituteValue("%", 999999998), "999999998");
  EXPECT_EQ(SubstituteValue("%", 999999999), "9.99999999E+08");
  // The minimum int is written as -2147483647 - 1 because 2147483648 does not fit in int, which
  // would make the literal a wider type.
  EXPECT_EQ(SubstituteValue("%", -2147483647 - 1), "-2.147483648E+09");
  EXPECT_EQ(SubstituteValue("%", 12345678901LL), "1.2345678901E+10");
}

// A fresh log; Body() gives its lines after the two header lines.
class TimingLog : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(OpenLogFile(log)); }
  void TearDown() override { CloseLogFile(); }
  std::vector<std::string> Body() {
    // The log is closed before it is read, and tests that go on after a fatal exit in a child open
    // it again.
    CloseLogFile();
    return test::LogBody(log);
  }
  test::TempDir dir;
  std::string log = dir.file("t.log");
};

// A table rule is two blanks and 66 dashes, 68 characters, as wide as each table row.
const std::string kRule = "  " + std::string(66, '-');

// Timing numbers start at 1, so timing 1 is timers[0]. Two busy intervals of at least 0.02 s add
// up to 0.04 or more, and the volatile sink keeps the loop, and so the CPU time, from being
// optimized away.
TEST(Timing, ClocksAccumulateOverIntervals) {
  TimingSet set;
  InitTiming(set, "Overall", 2);
  AddTiming(set, 1, "Calculation");
  for (int i = 0; i < 2; ++i) {
    StartTiming(set, 1);
    const double end = WallSeconds() + 0.02;
    volatile double sink = 0;
    while (WallSeconds() < end) sink = sink + 1.0;
    StopTiming(set, 1);
  }
  const Timing& t = set.timers[0];
  EXPECT_GE(t.wall_total, 0.04);
  EXPECT_GE(t.elapsed_total, 0.04);
  EXPECT_GT(t.cpu_total, 0.0);
  // A timer that never ran stays at zero; numbers out of range are ignored.
  StartTiming(set, 3);
  StopTiming(set, 0);
  EXPECT_EQ(set.timers[1].wall_total, 0.0);
}

// InitTiming needs a positive count and AddTiming a number within it. Index 1 of the body is read
// because index 0 is the empty line before the fatal error.
TEST_F(TimingLog, WrongNumbersAreFatal) {
  TimingSet set;
  EXPECT_EXIT(InitTiming(set, "Bad", 0), testing::ExitedWithCode(1), "");
  EXPECT_EQ(Body()[1], "Fatal error: InitTiming: Wrong number of timings");
  InitTiming(set, "Overall", 4);
  ASSERT_TRUE(OpenLogFile(log));
  EXPECT_EXIT(AddTiming(set, 5, "Too far"), testing::ExitedWithCode(1), "");
  EXPECT_EQ(Body()[1], "Fatal error: AddTiming: Wrong timing number");
}

// The title is trimmed before " Timings " is added, and the banner is centred by the banner rule:
// 17 characters leave 26 and 27. Names are padded to 34 after the indent, and the two times fill
// 16-wide fields with two decimals, so 0.004 shows as 0.00. Timing 3 was never added and gets no
// row, and a rule sets the Total row apart.
TEST_F(TimingLog, TableLayoutWithRuleAboveTotal) {
  TimingSet set;
  InitTiming(set, "Overall  ", 4);
  AddTiming(set, 1, "Pre-processing");
  AddTiming(set, 2, "Calculation");
  AddTiming(set, 4, "Total");
  set.timers[0].cpu_total = 1.234;
  set.timers[0].wall_total = 2.5;
  set.timers[1].cpu_total = 1234.567;
  set.timers[1].wall_total = 0.004;
  PrintTimings(set);
  const std::vector<std::string> body = Body();
  ASSERT_EQ(body.size(), 12u);
  EXPECT_EQ(body[1], std::string(26, '=') + " Overall Timings " + std::string(27, '='));
  EXPECT_EQ(body[2], kRule);
  EXPECT_EQ(body[3], "  Task" + std::string(30, ' ') + "        CPU time    Elapsed time");
  EXPECT_EQ(body[4], kRule);
  EXPECT_EQ(body[5], "  Pre-processing" + std::string(20, ' ') + "            1.23            2.50");
  EXPECT_EQ(body[6], "  Calculation" + std::string(23, ' ') + "         1234.57            0.00");
  EXPECT_EQ(body[7], kRule);
  EXPECT_EQ(body[8].substr(0, 7), "  Total");
  EXPECT_EQ(body[8].size(), 68u);
  EXPECT_EQ(body[9], kRule);
  EXPECT_EQ(body[11], std::string(70, '='));
}

// The first call prints nothing because no timing is named. A count of 1 gives a one-row table,
// Halo data, so all 9 lines come from the second call.
TEST_F(TimingLog, CountLimitsTheRowsAndZeroPrintsNothing) {
  TimingSet set;
  InitTiming(set, "MPI Communication", 9);
  PrintTimings(set);
  AddTiming(set, 4, "Halo data");
  AddTiming(set, 5, "Additional data");
  PrintTimings(set, 1);
  const std::vector<std::string> body = Body();
  ASSERT_EQ(body.size(), 9u);
  EXPECT_EQ(body[5].substr(0, 11), "  Halo data");
}

TEST_F(TimingLog, MemoryAndPerformanceBlocks) {
  EXPECT_GT(PeakMemoryMiB(), 0.0);
  // A zero peak prints no block. A second argument splits the figure into CPU and GPU lines, and
  // each figure is right-adjusted with two decimals in a 10-character field after a label padded
  // to 58.
  PrintMemoryUsage(0.0);
  PrintMemoryUsage(12.345);
  PrintMemoryUsage(100.0, 2048.5);
  PrintPerformance(4);
  // The device list is written space-separated, and false selects the single precision line.
  PrintPerformance(8, {0, 1}, false);
  const std::vector<std::string> b = Body();
  ASSERT_EQ(b.size(), 23u);
  EXPECT_EQ(b[1], std::string(28, '=') + " Memory Usage " + std::string(28, '='));
  EXPECT_EQ(b[2], "  Peak memory usage (MB)" + std::string(34, ' ') + "     12.35");
  EXPECT_EQ(b[4], std::string(70, '='));
  EXPECT_EQ(b[7], "  Peak memory usage CPU (MB)" + std::string(30, ' ') + "    100.00");
  EXPECT_EQ(b[8], "  Peak memory usage GPU (MB)" + std::string(30, ' ') + "   2048.50");
  EXPECT_EQ(b[12], std::string(28, '=') + " Performance " + std::string(29, '='));
  EXPECT_EQ(b[13], "  Number of threads: 4");
  EXPECT_EQ(b[18], "  Number of threads on CPU: 8");
  EXPECT_EQ(b[19], "  GPU devices: 0 1");
  EXPECT_EQ(b[20], "  Single precision GPU calculations");
  EXPECT_EQ(b[22], std::string(70, '='));
}

}  // namespace
}  // namespace vhd
