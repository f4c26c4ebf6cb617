// Outputs of the transport module: the messages of their setup (an unknown
// type: output_spec_test.cpp).

#include <gtest/gtest.h>

#include <string>

#include "../hydro/setup_support.hpp"
#include "output/tr_output.hpp"

namespace vhd::test {
namespace {

// Checks that reading the transport outputs stops the run with a given log message. Output builds
// a table header below TRANSPORT_MODULE.OUTPUTS (an empty path gives the outputs' own table)
// followed by its keys. Each table row appends its OUTPUT_1 tables to a setup that declares one
// output. Inside ExpectStop the test reads the setup, builds the transport structure and then the
// outputs, and ExpectStop checks the log for the row's message.
std::string Output(const std::string& path, const std::string& keys) {
  return "[VantorHD.TRANSPORT_MODULE.OUTPUTS" + (path.empty() ? std::string() : "." + path) + "]\n" + keys;
}

// One row: name is the test's suffix, outputs the tables that follow number_of_outputs, and
// message the text the log must hold.
struct OutputCase {
  const char* name;
  std::string outputs;
  std::string message;
};

class TransportOutputMessages : public testing::TestWithParam<OutputCase> {};

TEST_P(TransportOutputMessages, StopsTheRun) {
  const OutputCase& c = GetParam();
  HdSetupFixture f;
  const Mesh mesh = MakeMesh(4, 2, 100.0, 100.0, Flat(3.0));
  const std::string body = kHd + "[VantorHD.TRANSPORT_MODULE]\nmode = 2\n" +
                           Output("", "number_of_outputs = 1\n") + c.outputs;
  ExpectStop(
      [&] {
        f.modules.tr = 2;
        f.Setup(body, mesh);
        TrModule tr;
        // SetupOutputsTR takes the transport structure, so SetupStructureTR runs first.
        SetupStructureTR(tr, f.hd, mesh, f.time, f.modules);
        TrOutputs out;
        SetupOutputsTR(out, tr, mesh, f.run, f.time);
      },
      f.log_path, c.message);
}

// Rows: an output whose only item is false, a type 4 output on a line, and a type 3 budget with no
// flow and no component selected.
INSTANTIATE_TEST_SUITE_P(
    Table, TransportOutputMessages,
    testing::Values(
        OutputCase{"NoItems",
                   Output("OUTPUT_1", "file_name = \"a.zrnu\"\n") + Output("OUTPUT_1.PARAMETERS_2D", "U_VELOCITY = false\n"),
                   "No output items specified (section VantorHD/TRANSPORT_MODULE/OUTPUTS/OUTPUT_1/PARAMETERS_2D)"},
        OutputCase{"Discharge",
                   Output("OUTPUT_1", "file_name = \"d.zrn0\"\ntype = 4\nformat = 1\n") +
                       Output("OUTPUT_1.LINE", "x_first = 50.0\ny_first = 0.0\nx_last = 50.0\ny_last = 200.0\n"),
                   "SpecOutputFileTR: Output type not supported - type 4"},
        OutputCase{"BudgetNothing",
                   Output("OUTPUT_1", "file_name = \"b.zrn0\"\ntype = 3\nformat = 0\n") +
                       Output("OUTPUT_1.MASSBUDGET", "FLOW = 0\nCOMPONENT_1 = 0\n"),
                   "SpecMassBudget: No components selected"}),
    [](const testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vhd::test
