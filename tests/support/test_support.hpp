#pragma once
// Small helpers shared by the test programs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "log/log.hpp"

namespace vhd::test {

// A fresh, empty directory under the system's temporary folder, removed when
// the object goes out of scope.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
  std::filesystem::path path_;
};

std::string ReadTextFile(const std::string& path);
void WriteTextFile(const std::string& path, const std::string& text);

// The lines of a text, without their line ends.
std::vector<std::string> SplitLines(const std::string& text);

// The lines of a log file after its two header lines.
std::vector<std::string> LogBody(const std::string& log_path);

// Standard output of a finished death test with the continuation lines of
// wrapped messages joined to their first line.
std::string JoinedOutput(const std::string& path);

// Runs Debian's Python (/usr/bin/python3) on a script text with arguments;
// returns its exit status and fills `output` with what it printed.
int RunPython(const TempDir& dir, const std::string& script, const std::string& args, std::string& output);

// Runs `statement` in this process with the run's exit (FatalError, StopRun)
// turned into an exception: the exit status it stopped the run with, -1
// when the run went on. A table of stopping inputs is then checked without
// a process per input; the message is read from the log. For setup code (no
// parallel region may stop).
struct RunStopped {
  int status;
};
template <class F>
int StopStatus(F&& statement) {
  SetExitHook([](int status) { throw RunStopped{status}; });
  int status = -1;
  try {
    statement();
  } catch (const RunStopped& stop) {
    status = stop.status;
  }
  SetExitHook(nullptr);
  return status;
}
template <class F>
bool StopsRun(F&& statement) {
  return StopStatus(statement) >= 0;
}

}  // namespace vhd::test

// A fatal error ends the process with status 1 and writes its text, wrapped,
// to standard output (when no log is open). The statement runs in a death test
// whose standard output goes to a file; the joined text must hold `text`.
#define EXPECT_FATAL(statement, text)                                               \
  do {                                                                              \
    vhd::test::TempDir fatal_dir_;                                                  \
    const std::string fatal_out_ = fatal_dir_.file("stdout.txt");                   \
    EXPECT_EXIT(                                                                    \
        {                                                                           \
          if (!std::freopen(fatal_out_.c_str(), "w", stdout)) std::abort();         \
          statement;                                                                \
        },                                                                          \
        testing::ExitedWithCode(1), "");                                            \
    EXPECT_THAT(vhd::test::JoinedOutput(fatal_out_), testing::HasSubstr(text));     \
  } while (0)
