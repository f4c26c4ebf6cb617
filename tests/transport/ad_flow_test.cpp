// The transport on the real HD solver: a uniform concentration stays uniform
// through a tidal cycle that floods and dries a beach, with an open boundary,
// sources, a connected pair and rain of the same concentration; the mass
// budget of the whole domain and of polygons closes (the same bits on 1 and
// 2 threads and processes: tests/e2e/run_transport.sh).

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "ad_case.hpp"
#include "output/tr_output.hpp"

namespace vhd::test {
namespace {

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

}  // namespace
}  // namespace vhd::test
