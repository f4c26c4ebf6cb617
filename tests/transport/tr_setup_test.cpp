// Setup of the transport module: what the sections give the solver, and
// every message of the setup a user can provoke.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hydro/setup_support.hpp"
#include "channel_mesh.hpp"
#include "mesh_file.hpp"
#include "transport/tr_module.hpp"

namespace vhd::test {
namespace {

// 8 x 4 cells of 100 m, 5 m deep; the west end code 2, the east end code 3.
Mesh BasinMesh() { return ChannelMesh(8, 4); }

// HD sections: level boundaries at both ends and one source in the middle.
const std::string kFlow = kHd +
                          HdSection("BOUNDARY_CONDITIONS.CODE_2", "type = 6\nformat = 0\nconstant_value = 0.0\n") +
                          HdSection("BOUNDARY_CONDITIONS.CODE_3", "type = 6\nformat = 0\nconstant_value = 0.0\n") +
                          HdSection("SOURCES", "number_of_sources = 1\n") +
                          HdSection("SOURCES.SOURCE_1",
                                    "type = 1\ncoordinates = [410.0, 190.0]\nformat = 0\nconstant_value = 1.0\n");
// The same with the two ends paired as a cyclic boundary.
const std::string kCyclicFlow = kHd + HdSection("BOUNDARY_CONDITIONS.CODE_2", "type = 15\n") +
                                HdSection("BOUNDARY_CONDITIONS.CODE_3", "type = 15\n");

std::string Tr(const std::string& path, const std::string& keys) {
  return "[VantorHD.TRANSPORT_MODULE" + (path.empty() ? std::string() : "." + path) + "]\n" + keys;
}
const std::string kTr = Tr("", "mode = 2\n");

class TrSetupFixture : public HdSetupFixture {
 public:
  void SetupBoth(const std::string& body, const Mesh& mesh, int ndim_tr = 2, int hd_mode = 2) {
    modules.tr = 2;
    modules.hd = hd_mode;
    Setup(body, mesh);
    ModuleSelection selection = modules;
    selection.ndim = ndim_tr;
    SetupStructureTR(tr, hd, mesh, time, selection);
  }
  TrModule tr;
};

TEST(TransportSetup, ComponentsSourcesBoundariesAndStartStep) {
  TrSetupFixture f;
  const Mesh mesh = BasinMesh();
  f.time.last_step = 100;
  const std::string body =
      kFlow + kTr + Tr("TIME", "start_time_step = 4\n") + Tr("COMPONENTS", "number_of_components = 3\n") +
      Tr("COMPONENTS.COMPONENT_1", "name = \"Dye\"\nUVQ_type = 100007\nUVQ_unit = 2200\nminimum_value = 0.0\n") +
      Tr("COMPONENTS.COMPONENT_2", "name = \"Age\"\ntype = 1\ndimension = 2\n") +
      Tr("COMPONENTS.COMPONENT_3", "name = \"Salt\"\ndimension = 2\nmaximum_value = 40.0\n") +
      Tr("SOURCES.COMPONENT_1.SOURCE_1", "type = 2\nformat = 0\nconstant_value = 5.0\n") +
      Tr("DECAY.COMPONENT_3", "type = 1\nformat = 0\nconstant_value = 1e-4\n") +
      Tr("BOUNDARY_CONDITIONS.CODE_2.COMPONENT_1", "type = 2\nformat = 0\nconstant_value = 3.0\n") +
      Tr("BOUNDARY_CONDITIONS.CODE_3.COMPONENT_3", "type = 3\nformat = 0\nconstant_value = 30.0\n");
  f.SetupBoth(body, mesh);
  EXPECT_DOUBLE_EQ(f.tr.start_time, 120.0);
  // The concentration pair of the old unit library becomes the component's.
  EXPECT_EQ(f.tr.components[1].UVQ_type, 100201);
  EXPECT_EQ(f.tr.type2_3d, std::vector<int>{1});
  EXPECT_EQ(f.tr.type1_2d, std::vector<int>{2});
  EXPECT_EQ(f.tr.type2_2d, std::vector<int>{3});
  EXPECT_EQ(f.tr.data[3].ad.maximum, 40.0);
  ASSERT_EQ(f.tr.data[1].sources.size(), 1u);
  const HdBoundary& bc = f.hd.boundary;
  for (int code = 2; code <= 3; ++code) {
    const BoundaryCondition& b = bc.codes[code];
    ASSERT_GT(b.nfaces, 0);
    for (int j = 0; j < b.nfaces; ++j) {
      const int k = b.first_face + j;
      EXPECT_EQ(f.tr.data[1].ad.boundary_type[k], code == 2 ? kAdBoundaryValue : kAdBoundaryNone);
      EXPECT_EQ(f.tr.data[2].ad.boundary_type[k], kAdBoundaryNone);
      EXPECT_EQ(f.tr.data[3].ad.boundary_type[k], code == 3 ? kAdBoundaryValue : kAdBoundaryNone);
    }
  }
}

TEST(TransportSetup, KeysReadNowhereAreReported) {
  TrSetupFixture f;
  const Mesh mesh = BasinMesh();
  // No decay: its rate is not read; a misspelt component key.
  // Keys that the chosen options leave without effect are warned about.
  f.SetupBoth(kFlow + kTr + Tr("DECAY.COMPONENT_1", "type = 0\nconstant_value = 1e-3\n") +
                  Tr("COMPONENTS.COMPONENT_1", "minimum_valeu = 0.0\n") +
                  Tr("SOLUTION_TECHNIQUE", "scheme_of_time_integration = 2\nmaximum_number_of_iterations = 4\n"
                                           "face_value_limiter = 0\n") +
                  Tr("DISPERSION.COMPONENT_1.HORIZONTAL_DISPERSION", "type = 0\nmaximum_dispersion = 5.0\n") +
                  Tr("INFILTRATION.COMPONENT_1", "type_of_infiltration = 0\n"),
              mesh);
  SktReportUnusedKeywords();
  const std::string log = f.Log();
  for (const char* inert :
       {"maximum_number_of_iterations in section VantorHD/TRANSPORT_MODULE/SOLUTION_TECHNIQUE, line 28: not used (",
        "face_value_limiter in section VantorHD/TRANSPORT_MODULE/SOLUTION_TECHNIQUE, line 29: not used (",
        "HORIZONTAL_DISPERSION, line 32: not used (type = 0",
        "type_of_infiltration in section VantorHD/TRANSPORT_MODULE/INFILTRATION/COMPONENT_1, line 34: not used ("})
    EXPECT_NE(log.find(inert), std::string::npos) << inert << "\n" << log;
  EXPECT_NE(log.find("constant_value"), std::string::npos) << log;
  EXPECT_NE(log.find("minimum_valeu"), std::string::npos) << log;
  EXPECT_NE(log.find("did you mean minimum_value"), std::string::npos) << log;
}

TEST(TransportSetup, CyclicBoundaryFollowsTheFlowsPairs) {
  TrSetupFixture f;
  const Mesh mesh = BasinMesh();
  f.SetupBoth(kCyclicFlow + kTr + Tr("BOUNDARY_CONDITIONS.CODE_2.COMPONENT_1", "type = 6\n") +
                  Tr("BOUNDARY_CONDITIONS.CODE_3.COMPONENT_1", "type = 6\ncode_cyclic = 2\n"),
              mesh);
  EXPECT_EQ(f.tr.data[1].codes[2].partner, 3);
  EXPECT_EQ(f.tr.data[1].codes[3].partner, 2);
}

TEST(TransportSetup, EveryMessageAUserCanProvoke) {
  const Mesh mesh = BasinMesh();
  const auto disp = [](const std::string& keys) { return Tr("DISPERSION.COMPONENT_1.HORIZONTAL_DISPERSION", keys); };
  struct Case {
    std::string body, message;
    int ndim_tr = 2, hd_mode = 2;
  };
  const std::vector<Case> cases = {
      {kFlow + Tr("", "mode = 1\n"), "mode is illegal (mode = 1"},
      {kFlow + kTr + Tr("TIME", "start_time_step = -1\n"),
       "Illegal start time step (start_time_step = -1 in VantorHD/TRANSPORT_MODULE/TIME)"},
      {kFlow + kTr + Tr("COMPONENTS", "number_of_components = 0\n"), "Number of components must be a positive number"},
      {kFlow + kTr + Tr("COMPONENTS.COMPONENT_1", "type = 3\n"),
       "SetupEquationTR: Type not supported for components (type = 3"},
      {kFlow + kTr + Tr("COMPONENTS", "number_of_components = 2\n") +
           Tr("COMPONENTS.COMPONENT_2", "name = \"COMPONENT_1\"\n"),
       "components 1 and 2 have the same name"},
      {kFlow + kTr + Tr("COMPONENTS.COMPONENT_1", "dimension = 2\n"), "SetupEquationTR: AD2D state variables not allowed",
       3},
      {kFlow + kTr + Tr("EQUATION", "formulation = 2\n"),
       "SetupEquationTR: Type not supported for formulation (formulation = 2"},
      {kFlow + kTr + Tr("SPACE", "number_of_2D_mesh_velocity = 2\n"),
       "number_of_2D_mesh_velocity = 2 in VantorHD/TRANSPORT_MODULE/SPACE"},
      {"[VantorHD.HYDRODYNAMIC_MODULE]\nmode = 1\n" + kTr, "Flow data from input not possible", 2, 1},
      {kFlow + kTr + disp("type = 5\n"), "Type not supported for dispersion (type = 5"},
      {kFlow + kTr + disp("type = 1\n") +
           Tr("DISPERSION.COMPONENT_1.HORIZONTAL_DISPERSION.SCALED_EDDY_VISCOSITY", "format = 1\n"),
       "Format not supported for dispersion (format = 1"},
      {kFlow + kTr + disp("type = 1\n") +
           Tr("DISPERSION.COMPONENT_1.HORIZONTAL_DISPERSION.SCALED_EDDY_VISCOSITY",
              "format = 2\nfile_name = \"sigma.zrnu\"\n"),
       "SetupDiffusion: sigma must be positive: 0 at element 7 of item 1 of file "},
      {kFlow + kTr + disp("type = 2\n") +
           Tr("DISPERSION.COMPONENT_1.HORIZONTAL_DISPERSION.DISPERSION_COEFFICIENT", "format = 1\n"),
       "Format not supported for dispersion coef."},
      {kFlow + kTr + Tr("DECAY.COMPONENT_1", "type = 1\nformat = 1\n"),
       "Format not supported for decay (format in VantorHD/TRANSPORT_MODULE/DECAY/COMPONENT_1)"},
      {kFlow + kTr + Tr("DECAY.COMPONENT_1", "type = 2\n"), "Type not supported for decay (type = 2"},
      {kFlow + kTr + Tr("DECAY.COMPONENT_1", "type = 1\nconstant_value = -1e-4\n"),
       "SetupPropertyTR: Invalid decay rate (constant_value = -0.0001 in "
       "VantorHD/TRANSPORT_MODULE/DECAY/COMPONENT_1); a decay rate must be 0 or more"},
      {kFlow + kTr + Tr("DECAY.COMPONENT_1", "type = 1\nformat = 2\nfile_name = \"decay.zrnu\"\n"),
       "SetupPropertyTR: Invalid decay rate -0.01 at element 7 of item 1 of file "},
      {kFlow + kTr + Tr("PRECIPITATION_EVAPORATION.COMPONENT_1", "type_of_precipitation = 1\n") +
           Tr("PRECIPITATION_EVAPORATION.COMPONENT_1.PRECIPITATION", "format = 4\n"),
       "Format not supported for precipitation (format = 4"},
      {kFlow + kTr + Tr("PRECIPITATION_EVAPORATION.COMPONENT_1", "type_of_evaporation = 3\n"),
       "Type not supported for evaporation (type_of_evaporation = 3"},
      {kFlow + kTr + Tr("SOURCES.COMPONENT_1.SOURCE_1", "type = 3\n"),
       "Type not supported for sources (type = 3 in VantorHD/TRANSPORT_MODULE/SOURCES/COMPONENT_1/SOURCE_1)"},
      {kFlow + kTr + Tr("SOURCES.COMPONENT_1.SOURCE_1", "format = 3\n"), "SetupSourceAD: Not implemented"},
      {kFlow + kTr + Tr("INITIAL_CONDITIONS.COMPONENT_1", "type = 2\n"),
       "Initial condition type not supported (type = 2"},
      {kFlow + kTr + Tr("INITIAL_CONDITIONS.COMPONENT_1", "format = 1\n"), "Initial condition format not supported"},
      {kFlow + kTr + Tr("BOUNDARY_CONDITIONS.CODE_2.COMPONENT_1", "type = 4\n"),
       "Format not supported for data input (type = 4 in "
       "VantorHD/TRANSPORT_MODULE/BOUNDARY_CONDITIONS/CODE_2/COMPONENT_1)"},
      {kFlow + kTr + Tr("BOUNDARY_CONDITIONS.CODE_2.COMPONENT_1", "type = 6\n"),
       "SetupBoundCondTR: the flow boundary of code 2 is not cyclic"},
      {kCyclicFlow + kTr, "SetupBoundCondTR: the flow boundary of code 2 is cyclic"},
      {kCyclicFlow + kTr + Tr("BOUNDARY_CONDITIONS.CODE_2.COMPONENT_1", "type = 6\ncode_cyclic = 7\n") +
           Tr("BOUNDARY_CONDITIONS.CODE_3.COMPONENT_1", "type = 6\n"),
       "SetupBoundCondTR: Cyclic boundary not identified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TrSetupFixture f;
    // Maps with one bad element (7): a sigma of 0, a negative decay rate.
    WriteMeshFile(f.dir.file("sigma.zrnu"), mesh, 1, 1, 60.0, [](int, int, int e) { return e == 7 ? 0.0 : 1.0; });
    WriteMeshFile(f.dir.file("decay.zrnu"), mesh, 1, 1, 60.0, [](int, int, int e) { return e == 7 ? -0.01 : 1e-4; });
    ExpectStopHere([&] { f.SetupBoth(c.body, mesh, c.ndim_tr, c.hd_mode); }, f.log_path, c.message);
  }
}

}  // namespace
}  // namespace vhd::test
