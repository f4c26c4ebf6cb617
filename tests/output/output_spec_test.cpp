// Output sections: emergency records, skipped outputs and the refusal of
// formats that do not fit the mesh (the steps of whole runs:
// tests/e2e/run_outputs.sh).

#include <gtest/gtest.h>

#include <filesystem>

#include "output_support.hpp"

namespace vhd::test {
namespace {

// Builds an area output section with format 2 and surface elevation as its one item; `keys` go
// after the format line, so callers can add include, title or time_step_frequency.
std::string AreaOutput(int i, const std::string& file, const std::string& keys) {
  const std::string out = "OUTPUT_" + std::to_string(i);
  return Outputs(out, "file_name = \"" + file + "\"\nformat = 2\n" + keys + "\n") +
         Outputs(out + ".PARAMETERS_2D", "SURFACE_ELEVATION = true\n");
}

// Times of the records in seconds since the simulation start.
std::vector<double> StepTimes(const std::string& path, const TimeAxis& time) {
  ZrnFile f;
  zrnFileRead(f, path);
  // Step times in the file are counted from the file's own start, so this offset moves them to
  // seconds since the simulation start.
  const double offset = zrnSecondsBetween(zrnDateTime(time.start), f.time.start);
  std::vector<double> t;
  for (double s : f.step_times) t.push_back(offset + s);
  zrnFileClose(f);
  return t;
}

// With time_step_frequency = 2, writes at steps 0 to 4 record only steps 0, 2 and 4; the expected
// 60 and 120 s follow from that and the case's time step.
TEST(OutputSteps, StepMinusOneWritesTheStateOnceMore) {
  OutputCase c;
  c.MakeMesh(4, 3, 10.0, 10.0, [](double, double) { return -2.0; });
  c.Setup(Outputs("", "number_of_outputs = 1\n") + AreaOutput(1, "area.zrnu", "time_step_frequency = 2"));
  c.Fill([](double, double) { return 0.0; });
  c.Start();
  // Passing n * dt as the time lets the record times be checked against the step numbers.
  for (int n = 0; n <= 4; ++n) WriteOutputHD2D(c.out, c.hd, c.mesh, n, n * c.time.dt);
  // The run fails in the middle of step 5: the state at 137 s is written.
  WriteOutputHD2D(c.out, c.hd, c.mesh, -1, 137.0);
  // A failure right after a record of the same state adds nothing.
  WriteOutputHD2D(c.out, c.hd, c.mesh, -1, 137.0);
  CloseOutputFilesHD(c.out);
  // Four records: three regular ones and a single emergency record at 137 s, since the second -1
  // call finds the state already recorded.
  EXPECT_EQ(StepTimes(c.File("area.zrnu"), c.time), (std::vector<double>{0.0, 60.0, 120.0, 137.0}));
}

// Setting include = 0 drops output 1 before its other keys are read, so its title never reaches
// the log and no file is created.
TEST(OutputSetup, ExcludedOutputReadsNothingAndWritesNoFile) {
  OutputCase c;
  c.MakeMesh(2, 2, 10.0, 10.0, [](double, double) { return -1.0; });
  c.time.last_step = 17;
  c.Setup(Outputs("", "number_of_outputs = 2\n") +
          AreaOutput(1, "skipped.zrnu", "include = 0\ntitle = \"never read\"") + AreaOutput(2, "kept.zrnu", ""));
  c.Fill([](double, double) { return 0.0; });
  c.Start();
  CloseOutputFilesHD(c.out);
  // The list keeps only the included output, still under its own number 2.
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
  // Setup must stop the process with exit code 1. Stderr is not matched; the message is read from
  // the log file afterwards, which is why its path is copied before the child runs.
  EXPECT_EXIT(
      {
        OmpSetThreads(1);
        c.Setup(body);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_NE(ReadTextFile(log).find(text), std::string::npos) << ReadTextFile(log);
}

// Each body differs from a valid section by one setting, so each refusal can be tied to its own
// message.
TEST(OutputSetupDeathTest, RefusalsCarryTheSystemsText) {
  const std::string head = Outputs("", "number_of_outputs = 1\n") + Outputs("OUTPUT_1");
  const std::string items = Outputs("OUTPUT_1.PARAMETERS_2D", "SURFACE_ELEVATION = true\n");
  const std::string budget = head + "file_name = \"b.zrn0\"\ntype = 3\nformat = 0\n" + Outputs("OUTPUT_1.MASSBUDGET");
  SetupAndExpectFatal(head + "file_name = \"v.zrnu\"\nformat = 3\n" + items,
                      "SpecOutputDomain: Output format not supported");
  // Format 0 with a .zrnu file name is refused as the wrong file type.
  SetupAndExpectFatal(head + "file_name = \"p.zrnu\"\nformat = 0\nnumber_of_points = 1\n" +
                          Outputs("OUTPUT_1.POINT_1", "x = 5.0\ny = 5.0\n") + items,
                      "SetupPointDomain: Wrong file type");
  SetupAndExpectFatal(head + "file_name = \"b.zrn0\"\ntype = 9\n",
                      "SpecOutputFileHD: Output type not supported - type 9");
  SetupAndExpectFatal(budget + "FLOW = 0\n", "SpecMassBudget: No components selected");
  // Turning every mass item off is refused separately from turning off all components.
  SetupAndExpectFatal(budget + "MASS_TOTAL = 0\nMASS_WET = 0\nMASS_REAL_WET = 0\nMASS_DRY = 0\nMASS_TRANSPORT = 0\n" +
                          "MASS_SOURCE = 0\nMASS_PROCES = 0\nMASS_DEFECT = 0\nMASS_ERROR = 0\n",
                      "SpecMassBudget: No items selected");
}

}  // namespace
}  // namespace vhd::test
