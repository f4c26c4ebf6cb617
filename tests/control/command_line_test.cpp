#include "control/command_line.hpp"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
}  // namespace vhd
