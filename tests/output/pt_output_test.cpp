// Outputs of the particles on the mesh: the map written and read back, and
// a refused type.
// Outputs of the transport module: the messages of their setup (an unknown
// type: output_files_test.cpp).

#include <gtest/gtest.h>

#include <string>

#include "../hydro/setup_support.hpp"
#include "../particles/pt_support.hpp"
#include "output/pt_output.hpp"
#include "output/tr_output.hpp"

namespace vhd::test {
namespace {

std::string MeshOutput(const std::string& keys, const std::string& items) {
  return kPtPath + "OUTPUTS]\nnumber_of_outputs = 1\n" + kPtPath + "OUTPUTS.OUTPUT_1]\n" + keys + kPtPath +
         "OUTPUTS.OUTPUT_1.PARAMETERS_2D]\n" + items;
}

// 6 particles of 0.5 in one element in 5 m of water; the east of the basin
// is dry land. Step 0 holds no particle, step 1 holds 3 / (5 A) and 6 in
// that element, 0 in the other wet ones, and the delete
// value on land.
TEST(PtMeshOutput, MapHoldsTheElementValues) {
  const Mesh mesh = MakeMesh(
      10, 4, 10.0, 10.0, [](double x, double) { return x > 70.0 ? 1.0 : -5.0; }, CellLayout::kMixed);
  const HdState state = MakeState(mesh, FlowCase{});
  PtFixture f;
  const std::string file = f.dir.file("particles.zrnu");
  f.Setup(PtModuleText("", PointSource(23.0, 12.0, 6) + "type_value = 0.5\n" +
                               MeshOutput("file_name = \"" + file + "\"\n",
                                          "CONCENTRATION_1 = true\nNUMBER_OF_PARTICLES_1 = true\n"
                                          "TOTAL_CONCENTRATION_1 = true\n")),
          mesh, 10.0, 1);
  PtMeshOutputs out;
  SetupOutputsPTMesh(out, f.pt, f.run, f.time);
  ASSERT_EQ(out.list.outputs.size(), 1u);
  OpenOutputFilesPTMesh(out, f.pt);
  WriteOutputPTMesh(out, f.pt, state, 0);
  f.Run(state, 1, 1);
  WriteOutputPTMesh(out, f.pt, state, 1);
  const std::vector<int> elements = out.list.outputs[0].owned_area;  // in file order
  const double del = out.list.outputs[0].delete_value;
  CloseOutputFilesPTMesh(out);

  ZrnFile z;
  zrnFileRead(z, file);
  ASSERT_EQ(z.items.size(), 3u);
  const int at = FindElementPT(f.pt, 23.0, 12.0);
  // A quadrilateral of 100 m2 or a triangle of 50 m2 in 5 m of water.
  const double c = 3.0 / (5.0 * ElementAreaMetres(mesh, at));
  const double expected[3] = {c, 6.0, c};
  const long n = static_cast<long>(elements.size());
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int step = 0; step <= 1; ++step)
    for (int item = 1; item <= 3; ++item) {
      ZrnReadItemAtStep(z, step, item, v.data(), n);
      for (long k = 0; k < n; ++k) {
        const int e = elements[static_cast<std::size_t>(k)];
        const double want = state.wetdry[e] == kDry ? del : step == 1 && e == at ? expected[item - 1] : 0.0;
        EXPECT_EQ(v[static_cast<std::size_t>(k)], want) << "step " << step << " item " << item << " element " << e;
      }
    }
  zrnFileClose(z);
}

// Mass budgets of particles are not built: a type 3 output is refused.
TEST(PtMeshOutput, RefusesOtherTypes) {
  const Mesh mesh = MakeMesh(4, 4, 10.0, 10.0, Flat(5.0));
  PtFixture f;
  ExpectStop(
      [&] {
        f.Setup(PtModuleText("", MeshOutput("file_name = \"b.zrn0\"\ntype = 3\nformat = 0\n", "") + kPtPath +
                                     "OUTPUTS.OUTPUT_1.MASSBUDGET]\nFLOW = 1\n"),
                mesh, 10.0, 5);
        PtMeshOutputs out;
        SetupOutputsPTMesh(out, f.pt, f.run, f.time);
      },
      f.log_path, "SpecOutputFilePT: Output type not supported - type 3");
}

std::string Output(const std::string& path, const std::string& keys) {
  return "[VantorHD.TRANSPORT_MODULE.OUTPUTS" + (path.empty() ? std::string() : "." + path) + "]\n" + keys;
}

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
        SetupStructureTR(tr, f.hd, mesh, f.time, f.modules);
        TrOutputs out;
        SetupOutputsTR(out, tr, mesh, f.run, f.time);
      },
      f.log_path, c.message);
}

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
