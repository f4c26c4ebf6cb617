// The setup of the sand-transport module: the grain diameter from a mesh data file, and every message a user can
// provoke in its sections.

#include <gtest/gtest.h>

#include <string>

#include "../hydro/setup_support.hpp"
#include "mesh_file.hpp"
#include "sediment/st_module.hpp"

namespace vhd {
namespace {

using test::kHd;
using test::MakeMesh;

// The sand sections of a setup: SAND_TRANSPORT_MODULE and, for each pair,
// the sub-section and its keys.
std::string Sand(const std::string& section = "", const std::string& keys = "") {
  // The HD text from kHd comes first, and the SAND_TRANSPORT_MODULE header is always written, so a
  // call with no arguments (the geographic case) gives a sand module with no sub-section.
  std::string text = kHd + "[VantorHD.SAND_TRANSPORT_MODULE]\n";
  // Keys are appended as given, so each caller ends them with a newline; the bed-resistance case
  // passes a whole HD section as the keys, placing it after the BED_LOAD header.
  if (!section.empty()) text += "[VantorHD.SAND_TRANSPORT_MODULE." + section + "]\n" + keys;
  return text;
}

// HD setup on the mesh, then the sand setup in its section.
void SetupSand(test::HdSetupFixture& f, const std::string& body, const Mesh& mesh, StModule& st) {
  // The order matters: the HD setup and its allocated state come before SetupST, which reads the
  // bed resistance from them, and SetupST reads its keys inside the opened SAND_TRANSPORT_MODULE
  // section.
  f.Setup(body, mesh);
  AllocateStateHD(f.hd, mesh);
  SktOpenSection("SAND_TRANSPORT_MODULE");
  SetupST(st, f.hd, mesh);
  SktCloseSection();
}

// Grain diameters 1e-4 k + 1e-6 e in item k, but bad_value at bad_element of item 2.
void WriteGrainFile(const std::string& name, const Mesh& mesh, double bad_value, int bad_element) {
  // Two items; item k of element e holds 1e-4 k + 1e-6 e, so item 2 of element 3 is 2.03e-4, and
  // element bad_element of item 2 holds bad_value instead.
  test::WriteMeshFile(name, mesh, 2, 1, 3600.0, [=](int k, int, int e) {
    return e == bad_element && k == 2 ? bad_value : 1e-4 * k + 1e-6 * e;
  });
}

TEST(SandSetup, GrainDiameterFromAMeshDataFile) {
  test::HdSetupFixture f;
  const Mesh mesh = MakeMesh(4, 3, 10.0, 10.0, test::Flat(2.0), CellLayout::kRandomTriangles);
  // A bad_element of 0 replaces no diameter, since the elements are numbered from 1.
  WriteGrainFile(f.dir.file("grain.zrnu"), mesh, 0.0, 0);
  StModule st;
  // Item 2 is chosen, so element 5 must get 2e-4 + 5e-6 = 2.05e-4.
  SetupSand(f, Sand("SEDIMENT_DATA", "format = 2\nfile_name = \"grain.zrnu\"\nitem_number_for_grain_diameter = 2\n"),
            mesh, st);
  for (int e = 1; e <= mesh.elements.nelements; ++e) EXPECT_DOUBLE_EQ(st.grain[e], 2e-4 + 1e-6 * e);
}

TEST(SandSetup, EveryMessage) {
  const Mesh mesh = MakeMesh(4, 3, 10.0, 10.0, test::Flat(2.0), CellLayout::kRandomTriangles);
  const std::string data = "SAND_TRANSPORT_MODULE/SEDIMENT_DATA";
  // A geographic (LONG/LAT) mesh is built for the last case alone, which checks that the module
  // refuses geographic coordinates.
  const Mesh geographic = MakeMesh(4, 3, 0.01, 0.01, test::Flat(2.0), CellLayout::kMixed, "LONG/LAT", 10.0, 50.0);
  struct Case {
    std::string section, keys, message;
    bool geographic = false;
  };
  // Some expected messages stop at "in", so for those cases only the text up to the section path
  // is checked; the case for item 3 asks for an item beyond the two the file has.
  const Case cases[] = {
      {"SEDIMENT_DATA", "format = 1\n",
       "Format not supported for grain diameter: format = 1 in VantorHD/" + data + " (0 constant, 2 mesh data file)"},
      {"SEDIMENT_DATA", "grain_diameter = 0.0\n",
       "SetupSedimentDataST: grain_diameter = 0 in VantorHD/" + data + " must be greater than 0"},
      {"SEDIMENT_DATA", "format = 2\n", "SetupSedimentDataST: file_name missing in VantorHD/" + data},
      {"SEDIMENT_DATA", "format = 2\nfile_name = \"grain.zrnu\"\nitem_number_for_grain_diameter = 3\n",
       "grain.zrnu (it has 2 items)"},
      {"SEDIMENT_DATA", "format = 2\nfile_name = \"bad.zrnu\"\nitem_number_for_grain_diameter = 2\n",
       "bad.zrnu, item 2: the grain diameter of element 5 is -0.001; it must be greater than 0"},
      {"SEDIMENT_DATA", "relative_density = 1.0\n",
       "SetupSedimentDataST: relative_density = 1 in VantorHD/" + data + " must be greater than 1"},
      {"SEDIMENT_DATA", "porosity = 1.0\n",
       "SetupSedimentDataST: porosity = 1 in VantorHD/" + data + " must be at least 0 and less than 1"},
      {"SEDIMENT_DATA", "porosity = -0.1\n", "SetupSedimentDataST: porosity = -0.1 in VantorHD/" + data},
      {"BED_LOAD", "bed_load_factor = -1.0\n",
       "SetupBedLoadST: bed_load_factor = -1 in VantorHD/SAND_TRANSPORT_MODULE/BED_LOAD must not be negative"},
      {"BED_LOAD", "streamwise_bedslope_factor = -5.0\n", "SetupBedLoadST: streamwise_bedslope_factor = -5 in"},
      {"BED_LOAD", "transverse_bedslope_factor = -1.0\n", "SetupBedLoadST: transverse_bedslope_factor = -1 in"},
      {"BED_LOAD", "transverse_bedslope_exponent = -0.5\n",
       "SetupBedLoadST: transverse_bedslope_exponent = -0.5 in"},
      {"BED_LOAD", "critical_shields_parameter = 0.0\n",
       "SetupBedLoadST: critical_shields_parameter = 0 in VantorHD/SAND_TRANSPORT_MODULE/BED_LOAD must be greater "
       "than 0"},
      {"HELICAL_FLOW", "type = 2\n",
       "SetupHelicalFlowST: type = 2 in VantorHD/SAND_TRANSPORT_MODULE/HELICAL_FLOW is not supported (0 to 1)"},
      {"HELICAL_FLOW", "type = 1\ncoefficient = -7.0\n", "SetupHelicalFlowST: coefficient = -7 in"},
      {"MORPHOLOGY", "type = -1\n",
       "SetupMorphologyST: type = -1 in VantorHD/SAND_TRANSPORT_MODULE/MORPHOLOGY is not supported (0 to 1)"},
      {"MORPHOLOGY", "morphological_factor = -10.0\n", "SetupMorphologyST: morphological_factor = -10 in"},
      {"MORPHOLOGY", "start_time = -60.0\n",
       "SetupMorphologyST: start_time = -60 in VantorHD/SAND_TRANSPORT_MODULE/MORPHOLOGY must not be negative"},
      {"BED_LOAD", "bed_load_formula = 1.5\n", "bed_load_formula"},
      {"BED_LOAD", test::HdSection("BED_RESISTANCE", "type = 0\n"),
       "SetupST: the sand transport needs the bed resistance of the flow (u*^2 = cf |U|^2): type = 0 in "
       "VantorHD/HYDRODYNAMIC_MODULE/BED_RESISTANCE gives none"},
      {"", "",
       "SetupST: the sand transport module needs a mesh in projected coordinates; the mesh is geographic (LONG/LAT)",
       true},
  };
  // Each case is a setup that must stop with its message, so the cases run one by one through the
  // lambda, each with its own fixture.
  test::ExpectStopsInOneChild(static_cast<int>(std::size(cases)), [&](int i) {
    const Case& c = cases[i];
    test::HdSetupFixture f;
    // Both grain files are written again for each case, because each fixture has its own
    // directory; bad.zrnu holds -0.001 at element 5 of item 2.
    WriteGrainFile(f.dir.file("grain.zrnu"), mesh, 0.0, 0);
    WriteGrainFile(f.dir.file("bad.zrnu"), mesh, -0.001, 5);
    StModule st;
    // The geographic flag picks the mesh, and the StopFailure result, checked against the
    // fixture's log, is the value the lambda returns.
    return test::StopFailure([&] { SetupSand(f, Sand(c.section, c.keys), c.geographic ? geographic : mesh, st); },
                             f.log_path, c.message);
  });
}

TEST(SandSetup, FormulaOutsideTheFourWarns) {
  test::HdSetupFixture f;
  const Mesh mesh = MakeMesh(4, 3, 10.0, 10.0, test::Flat(2.0));
  StModule st;
  // A formula outside 1 to 4 is expected to let the setup finish, with only a warning in the log.
  SetupSand(f, Sand("BED_LOAD", "bed_load_formula = 7\n"), mesh, st);
  // The whole log is printed when the warning text is not found.
  EXPECT_NE(f.Log().find("Warning: bed_load_formula = 7 in VantorHD/SAND_TRANSPORT_MODULE/BED_LOAD selects none of "
                         "the formulas 1 to 4: there is no bed load"),
            std::string::npos)
      << f.Log();
}

}  // namespace
}  // namespace vhd
