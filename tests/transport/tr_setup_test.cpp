// Setup of the transport module: what the sections give the solver, and
// every message of the setup a user can provoke.
// The transport on the real HD solver: a uniform concentration stays uniform
// through a tidal cycle that floods and dries a beach, with an open boundary,
// sources, a connected pair and rain of the same concentration; the mass
// budget of the whole domain and of polygons closes (the same bits on 1 and
// 2 threads and processes: tests/e2e/run_transport.sh).
// Accuracy of the advection-dispersion solver on prescribed flows with exact
// solutions: a Gaussian pulse in uniform flow (convergence, order, no new
// extrema), the variance growth 2 D t of dispersion, linear decay against
// exp(-k t) and the closed form of each scheme; the rules of single faces and
// elements; the messages. (The gradients and limiters on every kind of
// element: tests/mesh.)

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "../hydro/setup_support.hpp"
#include "ad_case.hpp"
#include "channel_mesh.hpp"
#include "mesh_file.hpp"
#include "output/tr_output.hpp"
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

// 20 x 6 cells of 50 m: 4 m deep in the west, a beach rising to 2 m above
// datum in the east.
double Beach(double x, double) { return x < 400.0 ? -4.0 : -4.0 + 6.0 * (x - 400.0) / 600.0; }

constexpr double kTidePeriod = 1800.0, kTideAmplitude = 1.0;

// The west side (code 2) takes the tide; a simple source, a withdrawing
// source and a connected pair; rain over the whole basin.
std::string TidalSetup(const std::string& tide_file) {
  return CodeSection(2, "type = 10\nformat = 1\nfile_name = \"" + tide_file +
                            "\"\nitem_number = 1\ntype_of_soft_start = 0\n") +
         HdSection("SOURCES", "number_of_sources = 4\n") +
         HdSection("SOURCES.SOURCE_1", "type = 1\ncoordinates = [225.0, 125.0]\nformat = 0\nconstant_value = 2.0\n") +
         HdSection("SOURCES.SOURCE_2", "type = 1\ncoordinates = [325.0, 225.0]\nformat = 0\nconstant_value = -1.0\n") +
         HdSection("SOURCES.SOURCE_3",
                   "type = 3\nconnected_source = 4\ncoordinates = [125.0, 75.0]\nconstant_values = [1.5, 0.0, 0.0]\n") +
         HdSection("SOURCES.SOURCE_4", "type = 5\ncoordinates = [725.0, 175.0]\n") +
         HdSection("PRECIPITATION_EVAPORATION", "type_of_precipitation = 1\n") +
         HdSection("PRECIPITATION_EVAPORATION.PRECIPITATION", "format = 0\nconstant_value = 2400.0\n");
}

// Concentrations of what enters: the tide, the sources, the rain.
struct Inflows {
  double tide, sources, rain;
};

// A polygon budget of the component, booked as the output layer books it.
struct PolygonBudget {
  std::vector<double> px, py;  // empty: the whole domain
  MassBudgetSpec spec;
  double total = 0.0, error = 0.0;
  double terms[kBudgetItems + 1] = {};  // Transport, Source, Proces, Defect at their item numbers
};

struct TidalRun {
  double deviation = 0.0;      // largest |c - 1| over every sub-step
  double budget_defect = 0.0;  // |mass change - booked| / mass
  long long wet_changes = 0;   // elements that changed between dry and wet
  double drying_total = 0.0;
  double substeps = 0.0;       // transport sub-steps per HD sub-step
};

// cfl_ad: CFL_critical_AD; D: dispersion coefficient (m2/s).
// budgets: polygons whose budgets are booked (the face masses are booked
// then); decay: the decay constant (1/s).
TidalRun RunTidalCycle(CellLayout layout, int hd_order, const AdSolutionTechnique& technique, double c0,
                       Inflows in, double cfl_ad = 1.0, double D = 0.0, std::vector<PolygonBudget>* budgets = nullptr,
                       double decay = 0.0) {
  AdCase k;
  const std::string tide = k.dir.file("tide.zrn0");
  WriteSeries(tide, TimeAxis{}, 30.0, 64, [](double t) {
    return kTideAmplitude * std::sin(2.0 * std::numbers::pi * t / kTidePeriod);
  });
  RectangleMeshSpec spec = Channel(20, 6, 50.0, 50.0, Beach, 2, 1, 1, 1, layout);
  spec.jitter = 0.15;
  k.Make(spec, hd_order, 60.0, 31, TidalSetup(tide));
  SetFloodDry(k.c.hd, 0.005, 0.05, 0.1);
  k.c.hd.time_step.CFL_critical_AD = cfl_ad;
  k.Start(technique, [](double, double) { return 0.0; }, [&](double, double) { return c0; });
  if (D > 0) k.comp.dispersion.assign(k.c.hd.state.nelements, D);
  for (int i = 1; i <= k.comp.boundary_type.size(); ++i) {
    k.comp.boundary_type[i] = kAdBoundaryValue;
    k.comp.boundary_c[i] = in.tide;
  }
  for (int s = 1; s <= k.comp.source_c.size(); ++s) k.comp.source_c[s] = in.sources;
  k.comp.precipitation.type = kAdExchangeValue;
  k.comp.precipitation.constant_value = in.rain;
  k.comp.decay_constant = decay;

  // Amounts c h A per element, the budgets' starting point.
  const double* area = ElementAreasHD(k.c.solver, k.c.mesh);
  Array1<double> amount(k.c.hd.state.nelements, 0.0);
  auto amounts = [&] {
    for (int e = 1; e <= k.c.hd.state.nelements_owned; ++e) amount[e] = k.comp.c[e] * k.c.hd.state.h[e] * area[e];
  };
  if (budgets) {
    BookFaceMassAD(k.c.hd, k.comp);
    amounts();
    for (PolygonBudget& b : *budgets) {
      b.spec.px = b.px, b.spec.py = b.py;
      b.spec.components.assign(1, BudgetComponent{});
      FindBudgetElements(b.spec, k.c.mesh);
      StartBudget(b.spec, 0, amount);
    }
  }

  TidalRun r;
  Array1<int> codes = k.c.hd.state.wetdry;
  k.after_substep = [&] {
    if (budgets)
      for (PolygonBudget& b : *budgets) AccumulateBudgetTransport(b.spec, 0, k.comp.face_mass, 1.0);
    r.deviation = std::max(r.deviation, k.Deviation(in.tide));
    for (int e = 1; e <= k.c.hd.state.nelements_owned; ++e) {
      if ((codes[e] == kDry) != (k.c.hd.state.wetdry[e] == kDry)) ++r.wet_changes;
      codes[e] = k.c.hd.state.wetdry[e];
    }
  };
  for (int n = 1; n <= 30; ++n) k.Step();
  EXPECT_GE(k.c.run_status, 0);
  const double mass = k.Mass();
  r.budget_defect = std::abs(mass - k.mass0 - k.Booked()) / std::max(mass, k.mass0);
  for (int e = 1; e <= k.c.hd.state.nelements_owned; ++e) r.drying_total += std::abs(k.comp.drying_total[e]);
  r.substeps = static_cast<double>(k.substeps) / static_cast<double>(k.hd_steps);
  if (budgets) {
    amounts();
    const RunControl run;
    for (PolygonBudget& b : *budgets) {
      ComponentBudgetTermsTR(b.spec, 0, k.comp);
      const BudgetAmounts now = BudgetAmountsOf(b.spec, amount, k.c.hd.state.wetdry, run);
      b.total = now.total;
      for (int item = kBudgetTransport; item <= kBudgetDefect; ++item)
        b.terms[item] = BudgetItemValue(b.spec, 0, item, now, run);
      b.error = BudgetItemValue(b.spec, 0, kBudgetError, now, run);
    }
  }
  return r;
}

TEST(TransportFlow, UniformConcentrationStaysUniformAndTheBudgetCloses) {
  // c = 1 everywhere, in the tide, the sources and the rain: every element
  // keeps 1 to 1e-12 over a whole tidal cycle that floods and dries the
  // beach, for both HD orders, every time integration and both AD orders;
  // the sixth row, with dispersion and a small CFL_critical_AD, splits the
  // HD sub-steps into several transport sub-steps. The last two rows start
  // from clean water with 5 units in all that enters. The mass in the domain
  // changes by exactly what the budget books (boundaries, sources, rain,
  // drying).
  struct Row {
    int hd_order, time_integration, ad_order;
    double cfl_ad, D, c0, inflow;
  } rows[] = {{1, 1, 1, 1.0, 0.0, 1.0, 1.0}, {1, 3, 2, 1.0, 0.0, 1.0, 1.0},  {2, 2, 2, 1.0, 0.0, 1.0, 1.0},
              {2, 3, 2, 1.0, 0.0, 1.0, 1.0}, {2, 1, 1, 1.0, 0.0, 1.0, 1.0},  {2, 3, 2, 0.05, 5.0, 1.0, 1.0},
              {2, 3, 1, 1.0, 0.0, 0.0, 5.0}, {2, 3, 2, 1.0, 0.0, 0.0, 5.0}};
  for (const Row& row : rows) {
    SCOPED_TRACE("HD order " + std::to_string(row.hd_order) + ", AD scheme " + std::to_string(row.time_integration) +
                 "/" + std::to_string(row.ad_order) + ", CFL_critical_AD " + std::to_string(row.cfl_ad) +
                 ", inflow " + std::to_string(row.inflow));
    const Inflows in{row.inflow, row.inflow, row.inflow};
    const TidalRun r = RunTidalCycle(CellLayout::kMixed, row.hd_order, Technique(row.time_integration, row.ad_order),
                                     row.c0, in, row.cfl_ad, row.D);
    if (row.cfl_ad < 1.0) {
      EXPECT_GT(r.substeps, 1.5);
    }
    const bool uniform = row.c0 == row.inflow;
    if (uniform) {
      EXPECT_LT(r.deviation, 1e-12);
    }
    EXPECT_GT(r.wet_changes, 20);  // the beach did flood and dry
    EXPECT_LT(r.budget_defect, uniform ? 1e-12 : 1e-10);
  }
}

TEST(TransportFlow, PolygonBudgetsOfASourcePlumeClose) {
  // Clean water, clean tide and rain; the sources release 50 units per m3
  // (the withdrawing one takes the basin's water as it is, the connected
  // pair takes it at one end and releases it with 50 units at the other),
  // with decay. Budgets of: the whole domain; a western part and its
  // complement, split by a slanted line through the plume; a box around the
  // first source that the plume leaves. Each closes (mass change =
  // Transport + Source + Proces + Defect) to 1e-10 of the mass released, and
  // the two complementary parts add up to the whole, term by term.
  const std::vector<double> west_x{-10.0, 260.0, 200.0, -10.0}, west_y{-10.0, -10.0, 310.0, 310.0};
  const std::vector<double> east_x{260.0, 1010.0, 1010.0, 200.0}, east_y{-10.0, -10.0, 310.0, 310.0};
  const std::vector<double> box_x{160.0, 290.0, 290.0, 160.0}, box_y{60.0, 60.0, 190.0, 190.0};
  // The last row splits every HD sub-step into several transport sub-steps.
  struct Row {
    CellLayout layout;
    int time_integration, order;
    double D, cfl_ad;
  } rows[] = {{CellLayout::kRandomTriangles, 3, 2, 2.0, 1.0},
              {CellLayout::kQuadrilaterals, 2, 2, 0.0, 1.0},
              {CellLayout::kMixed, 1, 1, 2.0, 1.0},
              {CellLayout::kMixed, 3, 2, 2.0, 0.1}};
  for (const Row& row : rows) {
    SCOPED_TRACE("layout " + std::to_string(static_cast<int>(row.layout)) + ", AD scheme " +
                 std::to_string(row.time_integration) + "/" + std::to_string(row.order));
    std::vector<PolygonBudget> b(4);
    b[1].px = west_x, b[1].py = west_y;
    b[2].px = east_x, b[2].py = east_y;
    b[3].px = box_x, b[3].py = box_y;
    const TidalRun r = RunTidalCycle(row.layout, 2, Technique(row.time_integration, row.order), 0.0,
                                     Inflows{0.0, 50.0, 0.0}, row.cfl_ad, row.D, &b, 2e-4);
    if (row.cfl_ad < 1.0) {
      EXPECT_GT(r.substeps, 1.5);
    }
    const double released = b[0].terms[kBudgetSource];
    ASSERT_GT(released, 1000.0);
    ASSERT_EQ(b[1].spec.elements.size() + b[2].spec.elements.size(), b[0].spec.elements.size());
    for (const PolygonBudget& p : b) EXPECT_LT(std::abs(p.error), 1e-10 * released);
    // The box holds the first source: the plume leaves it; decay removes
    // mass everywhere.
    EXPECT_LT(b[3].terms[kBudgetTransport], -0.01 * released);
    EXPECT_GT(b[3].terms[kBudgetSource], 0.1 * released);
    EXPECT_LT(b[0].terms[kBudgetProcess], 0.0);
    // The plume crosses the slanted line.
    EXPECT_GT(std::abs(b[1].terms[kBudgetTransport]), 1e-3 * released);
    EXPECT_NEAR(b[1].total + b[2].total, b[0].total, 1e-12 * released);
    for (int item = kBudgetTransport; item <= kBudgetDefect; ++item)
      EXPECT_NEAR(b[1].terms[item] + b[2].terms[item], b[0].terms[item], 1e-12 * released) << BudgetItemLabel(item);
  }
}

double Gaussian(double x, double y, double x0, double y0, double sigma) {
  return std::exp(-((x - x0) * (x - x0) + (y - y0) * (y - y0)) / (2.0 * sigma * sigma));
}

RectangleMeshSpec Jittered(int nx, int ny, double dx, CellLayout layout, double x0 = 0.0, double y0 = 0.0) {
  RectangleMeshSpec spec = RectSpec(nx, ny, dx, dx, Flat(1.0), layout, x0, y0);
  spec.jitter = 0.15;
  return spec;
}

// Runs the case for nsteps flow steps.
void RunSteps(PrescribedCase& k, int nsteps) {
  for (int n = 0; n < nsteps; ++n) k.ad.Step(k.flow, k.comp);
}

// A pulse of sigma 100 m carried 1,000 m by 1 m/s on jittered triangles.
struct PulseResult {
  double l1, min, max;
};
PulseResult Pulse(int nx, int time_integration, int order) {
  PrescribedCase k;
  const double U = 1.0;
  k.Make(Jittered(nx, nx / 2, 2000.0 / nx, CellLayout::kRandomTriangles), 1.0, 100.0,
         [U](double, double y) { return U * y; }, Technique(time_integration, order), 0.9);
  k.Set([](double x, double y) { return Gaussian(x, y, 500.0, 500.0, 100.0); });
  RunSteps(k, 10);
  return {k.RelativeL1([](double x, double y) { return Gaussian(x, y, 1500.0, 500.0, 100.0); }), k.Min(), k.Max()};
}

TEST(TransportAccuracy, PulseErrorFallsWithResolutionAndSecondOrderIsBetter) {
  double previous[2] = {1e300, 1e300};
  for (int nx : {40, 80, 160}) {
    const PulseResult first = Pulse(nx, 1, 1);
    const PulseResult second = Pulse(nx, 3, 2);
    std::printf("pulse nx %d: L1 first order %.4f, second order %.4f; second-order range [%.3g, %.6f]\n", nx,
                first.l1, second.l1, second.min, second.max);
    EXPECT_LT(first.l1, previous[0]);
    EXPECT_LT(second.l1, previous[1]);
    EXPECT_LT(second.l1, first.l1);
    // The limited second order creates no new extremum: the range stays
    // within the initial [0, 1], to round-off (the limiter leaves increments
    // below its threshold of 1e-12 alone).
    EXPECT_GE(second.min, -1e-11);
    EXPECT_LE(second.max, 1.0);
    previous[0] = first.l1, previous[1] = second.l1;
  }
  // At the finest mesh the error of second order is well below first order.
  EXPECT_LT(previous[1], 0.5 * previous[0]);
}

// Variance of c about its centre, mean of x and y (m2).
double Variance(const PrescribedCase& k) {
  const ElementTable& E = k.c.mesh.elements;
  double s = 0, sx = 0, sy = 0;
  for (int e = 1; e <= E.nelements_int; ++e) {
    const double w = k.comp.c[e] * E.area[e];
    s += w, sx += w * E.xc[e], sy += w * E.yc[e];
  }
  const double mx = sx / s, my = sy / s;
  double v = 0;
  for (int e = 1; e <= E.nelements_int; ++e) {
    const double w = k.comp.c[e] * E.area[e];
    v += w * ((E.xc[e] - mx) * (E.xc[e] - mx) + (E.yc[e] - my) * (E.yc[e] - my));
  }
  return 0.5 * v / s;
}

// Variance growth over 1,000 s of a pulse of sigma 50 m carried by 0.1 m/s
// on 10 m jittered triangles with dispersion D.
double VarianceGrowth(double D) {
  PrescribedCase k;
  k.Make(Jittered(80, 60, 10.0, CellLayout::kRandomTriangles), 1.0, 50.0,
         [](double, double y) { return 0.1 * y; }, Technique(3, 2), 0.5);
  k.Set([](double x, double y) { return Gaussian(x, y, 300.0, 300.0, 50.0); });
  if (D > 0) k.comp.dispersion.assign(k.c.hd.state.nelements, D);
  const double v0 = Variance(k);
  RunSteps(k, 20);
  return Variance(k) - v0;
}

TEST(TransportAccuracy, DispersionGrowsTheVarianceByTwoDt) {
  const double t = 1000.0, D = 1.0;
  const double numerical = VarianceGrowth(0.0) / (2.0 * t);
  const double growth = VarianceGrowth(D);
  std::printf("dispersion D = 1: variance growth / (2 D t) = %.4f; numerical diffusion %.4f m2/s\n",
              growth / (2.0 * D * t), numerical);
  EXPECT_NEAR(growth / (2.0 * D * t), 1.0, 0.03);
  EXPECT_LT(numerical, 0.03);
}

TEST(TransportAccuracy, DispersionBesideADepthStepFormsNoNewExtrema) {
  // Still water 20 m deep west of x = 500, 0.2 m east, 100 m squares,
  // D = 20 m2/s, c = 1 west and 0 east, three steps of 30 s. The faces at the
  // step take the mean depth 10.1 m: the shallow elements beside them
  // exchange fifty times what their own depth suggests, so the steps must be
  // split for those faces. Then no value leaves [0, 1], the mass stays, and
  // the CFL number (AD) reported is at most CFL_critical_AD.
  PrescribedCase k;
  k.Make(RectSpec(10, 3, 100.0, 100.0, Flat(1.0), CellLayout::kQuadrilaterals), 1.0, 30.0, {}, Technique(1, 1), 1.0);
  const ElementTable& E = k.c.mesh.elements;
  for (int e = 1; e <= k.c.hd.state.nelements; ++e) k.flow.h_start[e] = k.flow.h_end[e] = E.xc[e] < 500 ? 20.0 : 0.2;
  k.Set([](double x, double) { return x < 500.0 ? 1.0 : 0.0; });
  k.comp.dispersion.assign(k.c.hd.state.nelements, 20.0);
  const double m0 = k.Integral();  // the east half holds no mass, the west 20 m of it
  int substeps = 0;
  double cfl = 0.0;
  for (int n = 0; n < 3; ++n) {
    substeps += k.ad.Step(k.flow, k.comp);
    for (int e = 1; e <= E.nelements_int; ++e) cfl = std::max(cfl, k.ad.Cfl()[e]);
  }
  double m = 0.0;
  for (int e = 1; e <= E.nelements_int; ++e) m += k.comp.c[e] * k.flow.h_end[e] * E.area[e];
  std::printf("depth step 20 m / 0.2 m, D = 20: range [%.3g, %.12f], %d sub-steps in 3 steps, CFL (AD) %.3f\n",
              k.Min(), k.Max(), substeps, cfl);
  EXPECT_GE(k.Min(), -1e-9);
  EXPECT_LE(k.Max(), 1.0 + 1e-9);
  EXPECT_GE(substeps, 9);
  EXPECT_GT(cfl, 0.5);
  EXPECT_LE(cfl, 1.0 + 1e-12);
  EXPECT_NEAR(m, 20.0 * m0, 1e-12 * m);
}

TEST(TransportAccuracy, DecayIsImplicitPerStage) {
  // No flow, c = 1, k = 1e-4 1/s. Every scheme follows its closed form
  // (1 / (1 + dt k) per step for schemes 1 and 2, the product of the three
  // stage divisions for scheme 3) to round-off at any dt k, so it stays
  // positive and decreasing up to dt k = 10; with dt k = 1e-5 the mass
  // follows exp(-k t) to 1e-6; the decay booked is the mass lost.
  const double k = 1e-4;
  struct Row {
    int scheme;
    double dtk;
    int steps;
  } rows[] = {{1, 1e-5, 10000}, {3, 1e-5, 10000}, {1, 0.01, 100}, {2, 1.0, 10},
              {3, 1.0, 10},     {1, 10.0, 3},     {2, 10.0, 3},   {3, 10.0, 3}};
  for (const Row& r : rows) {
    SCOPED_TRACE("scheme " + std::to_string(r.scheme) + ", dt k " + std::to_string(r.dtk));
    PrescribedCase c;
    const double dt = r.dtk / k;
    c.Make(RectSpec(4, 4, 10.0, 10.0, Flat(2.0), CellLayout::kMixed), 2.0, dt, {}, Technique(r.scheme, 1), 1.0);
    c.Set([](double, double) { return 1.0; });
    c.comp.decay_constant = k;
    const double m0 = c.Integral();
    double expected = 1.0, previous = 1.0;
    const double z = r.dtk;
    const double step = r.scheme == 3
                            ? (1.0 / 3.0 + 2.0 / 3.0 * ((0.75 + 0.25 / (1 + z)) / (1 + 0.25 * z))) / (1 + 2.0 / 3.0 * z)
                            : 1.0 / (1.0 + z);
    for (int n = 0; n < r.steps; ++n) {
      c.ad.Step(c.flow, c.comp);
      expected *= step;
      const double ratio = c.Integral() / m0;
      EXPECT_GT(ratio, 0.0);
      EXPECT_LT(ratio, previous);
      previous = ratio;
    }
    EXPECT_NEAR(previous / expected, 1.0, 1e-15 * (r.steps + 10));
    if (r.dtk <= 1e-5) {
      EXPECT_NEAR(previous / std::exp(-k * dt * r.steps), 1.0, 1e-6);
    }
    double decayed = 0.0;
    for (int e = 1; e <= c.c.hd.state.nelements_owned; ++e) decayed += c.comp.decay_total[e];
    EXPECT_NEAR(decayed / (2.0 * m0), 1.0 - previous, 1e-12);
  }
}

// The rules of single faces and elements on a 10 x 4 strip of 10 m cells at
// rest: the left half (x < 50) holds c = 1, the right half 0, D = 5 m2/s
// unless the row says otherwise.
struct RuleCase {
  PrescribedCase k;
  explicit RuleCase(CellLayout layout) {
    k.Make(RectSpec(10, 4, 10.0, 10.0, Flat(1.0), layout), 1.0, 10.0, {}, Technique(1, 1), 1.0);
    k.Set([](double x, double) { return x < 50.0 ? 1.0 : 0.0; });
    k.comp.dispersion.assign(k.c.hd.state.nelements, 5.0);
  }
  double MassRight() const {
    double s = 0;
    for (int e = 1; e <= k.c.hd.state.nelements_owned; ++e)
      if (k.c.mesh.elements.xc[e] > 50.0) s += k.comp.c[e] * k.c.mesh.elements.area[e];
    return s;
  }
};

TEST(TransportRules, FacesAndElements) {
  for (CellLayout layout : {CellLayout::kQuadrilaterals, CellLayout::kRandomTriangles, CellLayout::kMixed}) {
    SCOPED_TRACE(static_cast<int>(layout));
    {  // D = 0 on one side: the face coefficient min(D_L + D_R, 4 D_L, 4 D_R) is 0.
      RuleCase r(layout);
      for (int e = 1; e <= r.k.c.hd.state.nelements; ++e)
        if (r.k.c.mesh.elements.xc[e] > 50.0) r.k.comp.dispersion[e] = 0.0;
      r.k.ad.Step(r.k.flow, r.k.comp);
      EXPECT_EQ(r.MassRight(), 0.0);
    }
    {  // A dry column between the halves: no dispersion across a wet/dry face.
      RuleCase r(layout);
      for (int e = 1; e <= r.k.c.hd.state.nelements; ++e) {
        const double x = r.k.c.mesh.elements.xc[e];
        if (x > 50.0 && x < 60.0) r.k.flow.wetdry[e] = r.k.flow.wetdry_end[e] = kDry;
      }
      r.k.ad.Step(r.k.flow, r.k.comp);
      EXPECT_EQ(r.MassRight(), 0.0);
    }
    {  // Below h_min an element keeps its concentration while the others change.
      RuleCase r(layout);
      int thin = 0;
      for (int e = 1; e <= r.k.c.hd.state.nelements && !thin; ++e)
        if (std::abs(r.k.c.mesh.elements.xc[e] - 55.0) < 5.0) thin = e;
      r.k.flow.h_start[thin] = r.k.flow.h_end[thin] = 0.5e-4;
      r.k.ad.Step(r.k.flow, r.k.comp);
      EXPECT_EQ(r.k.comp.c[thin], 0.0);
      EXPECT_GT(r.MassRight(), 0.0);
    }
    {  // Above the maximum: set to the maximum, the removed mass booked.
      RuleCase r(layout);
      r.k.comp.maximum = 0.5;
      r.k.ad.Step(r.k.flow, r.k.comp);
      double removed = 0.0, over = 0.0;
      for (int e = 1; e <= r.k.c.hd.state.nelements_owned; ++e) {
        removed += r.k.comp.clamp_correction[e];
        over = std::max(over, r.k.comp.c[e]);
      }
      EXPECT_EQ(over, 0.5);
      EXPECT_LT(removed, -100.0);
      EXPECT_NEAR(r.k.Integral() - 2000.0, removed, 1e-9);
    }
  }
}

TEST(TransportRules, Messages) {
  TempDir dir;
  const std::string log = dir.file("ad.log");
  ASSERT_TRUE(OpenLogFile(log));
  const auto make = [](int time, int space, int gradient, int limiter, double h_min) {
    AdSolutionTechnique t = Technique(time, space);
    t.gradient_calculation = gradient, t.gradient_limiter = limiter, t.h_min = h_min;
    PrescribedCase k;
    k.Make(RectSpec(2, 2, 10.0, 10.0, Flat(1.0), CellLayout::kQuadrilaterals), 1.0, 10.0, {}, t, 1.0);
  };
  ExpectStopHere([&] { make(4, 1, 2, 3, 0.0); }, log, "Type not supported for scheme_of_time_integration (AD): 4");
  ExpectStopHere([&] { make(1, 0, 2, 3, 0.0); }, log,
                 "Type not supported for scheme_of_space_discretization_horizontal (AD): 0");
  ExpectStopHere([&] { make(1, 1, 5, 3, 0.0); }, log, "Type not supported for gradient_calculation (AD): 5");
  ExpectStopHere([&] { make(1, 1, 2, 7, 0.0); }, log, "Type not supported for gradient_limiter (AD): 7");
  ExpectStopHere([&] { make(1, 1, 2, 3, -1.0); }, log, "SetupAD: h_min must be >= 0");
  PrescribedCase k;
  k.Make(RectSpec(2, 2, 10.0, 10.0, Flat(1.0), CellLayout::kQuadrilaterals), 1.0, 10.0, {}, Technique(1, 1), 1.0);
  AdDispersion d;
  d.type = 3;
  Array1<double> D;
  ExpectStopHere([&] { ComputeDispersionAD(d, k.c.hd, D); }, log, "Dispersion type not implemented yet");
  AdFlow fresh;
  AllocateFlowAD(k.c.hd, fresh);
  ExpectStopHere([&] { GatherFlowAD(k.c.hd, k.c.solver, k.c.mesh, 1.0, fresh); }, log,
                 "GatherFlowAD: the transport has no start depths (BeginFlowAD was not called)");
  CloseLogFile();
}

}  // namespace
}  // namespace vhd::test
