#include "control/run_setup.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include "control/date_time.hpp"
#include "control/signals.hpp"

namespace vhd {
namespace {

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

// (The messages of SIGTERM, SIGINT and SIGSEGV in the log: signals_test.cpp.)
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
