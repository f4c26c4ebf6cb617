/*
 * Reads a MASSBUDGET section into a MassBudgetSpec, picks the elements inside an optional polygon
 * and the faces on its border, and keeps exact sums of the booked terms for each component.
 * SpecMassBudget reads the keywords, builds the component list and then calls FindBudgetElements,
 * and WriteBudgetSection when write_section is 1. During the run, StartBudget sets the initial
 * amount and clears the other terms. The Accumulate functions then add this process's transport,
 * source, process and defect terms at each step. BudgetAmountsOf and BudgetItemValue sum over the
 * processes, so every process has to call them.
 */
#include "output/mass_budget.hpp"

#include <cstdio>
#include <filesystem>

#include "io/setup.hpp"
#include "log/log.hpp"
#include "output/output_spec.hpp"

namespace vhd {

namespace {

// Keywords in item-code order: entry k-1 belongs to item k. The labels below follow the same
// order.
constexpr const char* kItemKeywords[kBudgetItems] = {"MASS_TOTAL",  "MASS_WET",    "MASS_REAL_WET",
                                                     "MASS_DRY",    "MASS_TRANSPORT", "MASS_SOURCE",
                                                     "MASS_PROCES", "MASS_DEFECT", "MASS_ERROR"};
constexpr const char* kItemLabels[kBudgetItems] = {"Total area,", "Wet area,", "Real wet area,",
                                                   "Dry area,",   "Transport,", "Source,",
                                                   "Proces,",     "Defect,",    "Error,"};

// Replaces the output file's extension with .xyz, so "run/out.nc" becomes "run/out.xyz"; a name
// with no extension gets .xyz appended.
std::string SectionFileDefault(const std::string& output_file) {
  std::filesystem::path p(output_file);
  p.replace_extension(".xyz");
  return p.string();
}

}  // namespace

// k is an item code from 1, and it is not range-checked.
const char* BudgetItemKeyword(int k) { return kItemKeywords[k - 1]; }
const char* BudgetItemLabel(int k) { return kItemLabels[k - 1]; }

void SpecMassBudget(MassBudgetSpec& budget, const std::vector<std::string>& component_names, const Mesh& mesh,
                    const std::string& output_file) {
  SktOpenSection("MASSBUDGET");
  SktReadKeyword("FLOW", budget.flow, 1);
  // Every component is selected unless its own keyword turns it off.
  budget.component_flags.assign(component_names.size(), 1);
  for (std::size_t k = 0; k < component_names.size(); ++k)
    SktReadKeyword(component_names[k], budget.component_flags[k], 1);
  for (int k = 1; k <= kBudgetItems; ++k) SktReadKeyword(kItemKeywords[k - 1], budget.item_flags[k - 1], 1);

  budget.components.clear();
  auto add = [&](std::string name, int index) {
    budget.components.emplace_back();
    budget.components.back().name = std::move(name);
    budget.components.back().index = index;
  };
  // The flow is component index 0 and names[k] gets index k+1. For example, names {"Salt","Heat"}
  // with Salt turned off give " Flow" (0) and " Heat" (2), so the index still finds the quantity
  // after unselected ones are skipped.
  if (budget.flow == 1) add(" Flow", 0);
  for (std::size_t k = 0; k < component_names.size(); ++k)
    if (budget.component_flags[k] == 1)
      add(" " + component_names[k], static_cast<int>(k) + 1);
  if (budget.components.empty()) FatalError("SpecMassBudget: No components selected");
  bool any_item = false;
  for (int f : budget.item_flags) any_item = any_item || f == 1;
  if (!any_item) FatalError("SpecMassBudget: No items selected");

  ReadPointInput("SpecMassBudget", mesh, budget.px, budget.py);
  // An empty point list means the whole mesh; one or two points are refused.
  if (!budget.px.empty() && budget.px.size() < 3)
    FatalError("SpecMassBudget: a polygon needs at least 3 points, section " + SktSectionPath() + " gives " +
               std::to_string(budget.px.size()));
  SktReadKeyword("write_section", budget.write_section, 0);
  SktReadFileName("file_name_section", budget.file_name_section, SectionFileDefault(output_file));
  SktCloseSection();
  // Elements are found only after the section is closed, so the keywords above are all read first.
  FindBudgetElements(budget, mesh);
  if (budget.write_section == 1) WriteBudgetSection(budget, mesh);
}

void FindBudgetElements(MassBudgetSpec& budget, const Mesh& mesh) {
  // Elements inside: every element (halo too) by its centroid, so that border
  // faces to halo elements are recognised; only owned ones are counted.
  const ElementTable& el = mesh.elements;
  const int ne = el.nelements;
  // An nelements_int of 0 is taken as a single process that owns every element.
  const int nown = el.nelements_int > 0 ? el.nelements_int : ne;
  budget.inside.assign(ne, 0);
  int count = 0;
  for (int e = 1; e <= ne; ++e) {
    const bool in = budget.px.empty() || PointInPolygon(el.xc[e], el.yc[e], budget.px, budget.py);
    budget.inside[e] = in ? 1 : 0;
    if (in && e <= nown) ++count;
  }
  // The first pass counts the owned inside elements, so this pass fills an array of exactly that
  // size.
  budget.elements.assign(count);
  count = 0;
  for (int e = 1; e <= nown; ++e)
    if (budget.inside[e]) budget.elements[++count] = e;
  // This is only a warning: the budget goes on with no elements, and its amounts and source terms
  // stay zero.
  if (count == 0) Warning("SpecMassBudget: No element(s) inside polygon");

  const FaceTable& fc = mesh.faces;
  std::vector<int> faces, signs;
  for (int f = 1; f <= fc.nfaces; ++f) {
    const int e1 = fc.element1[f], e2 = fc.element2[f];
    // A face of a second-layer halo element may lead beyond the elements
    // held: its inner element is never owned here.
    if (e1 > ne || e2 > ne) continue;
    // An element number of 0 counts as outside. A model-boundary face whose element is inside is
    // therefore a border face, and its flux is booked as transport.
    const bool in1 = e1 > 0 && budget.inside[e1];
    const bool in2 = e2 > 0 && budget.inside[e2];
    // A face is on the border only when exactly one of its sides is inside.
    if (in1 == in2) continue;
    const int inner = in1 ? e1 : e2;
    if (inner > nown) continue;  // counted by the process that owns it
    faces.push_back(f);
    signs.push_back(in1 ? 1 : -1);
  }
  budget.border_faces.assign(static_cast<int>(faces.size()));
  budget.border_sign.assign(static_cast<int>(faces.size()));
  for (std::size_t k = 0; k < faces.size(); ++k) {
    budget.border_faces[static_cast<int>(k) + 1] = faces[k];
    budget.border_sign[static_cast<int>(k) + 1] = signs[k];
  }
}

BudgetAmounts BudgetAmountsOf(const MassBudgetSpec& budget, const Array1<double>& amount, const Array1<int>& code,
                              const RunControl& run) {
  ExactSum total, wet, real_wet, dry;
  // Only owned elements are counted. Codes 1 and 2 count as wet, only code 1 counts as real wet,
  // and code 0 counts as dry.
  for (int e : budget.elements) {
    const double m = amount[e];
    total += m;
    if (code[e] > 0) wet += m;
    if (code[e] == 1) real_wet += m;
    if (code[e] == 0) dry += m;
  }
  // Summing over the processes is collective, so every process must reach this line.
  for (ExactSum* s : {&total, &wet, &real_wet, &dry}) s->SumOverProcesses(run);
  return BudgetAmounts{total.Value(), wet.Value(), real_wet.Value(), dry.Value()};
}

void StartBudget(MassBudgetSpec& budget, int c, const Array1<double>& amount) {
  BudgetComponent& bc = budget.components[static_cast<std::size_t>(c)];
  for (ExactSum* s : {&bc.initial, &bc.transport, &bc.source, &bc.process, &bc.defect}) s->Clear();
  // This stays a per-process sum and is only totalled over the processes inside the Error item.
  for (int e : budget.elements) bc.initial += amount[e];
}

void AccumulateBudgetTransport(MassBudgetSpec& budget, int c, const Array1<double>& face_flux, double dt) {
  ExactSum& in = budget.components[static_cast<std::size_t>(c)].transport;
  const int n = budget.border_faces.size();
  // The sign turns face flux into an inflow. For example, sign +1, a flux of 2 and a dt of 10 book
  // -20.
  for (int k = 1; k <= n; ++k) in += -budget.border_sign[k] * face_flux[budget.border_faces[k]] * dt;
}

void AccumulateBudgetSource(MassBudgetSpec& budget, int c, const Array1<double>& rate, double dt) {
  ExactSum& s = budget.components[static_cast<std::size_t>(c)].source;
  for (int e : budget.elements) s += rate[e] * dt;
}

void AccumulateBudgetProcess(MassBudgetSpec& budget, int c, const Array1<double>& rate, double dt) {
  ExactSum& s = budget.components[static_cast<std::size_t>(c)].process;
  for (int e : budget.elements) s += rate[e] * dt;
}

void AccumulateBudgetDefect(MassBudgetSpec& budget, int c, const Array1<double>& added) {
  ExactSum& s = budget.components[static_cast<std::size_t>(c)].defect;
  // Elements where nothing was added are skipped.
  for (int e : budget.elements)
    if (added[e] != 0.0) s += added[e];
}

double BudgetItemValue(const MassBudgetSpec& budget, int c, int k, const BudgetAmounts& now, const RunControl& run) {
  const BudgetComponent& bc = budget.components[static_cast<std::size_t>(c)];
  // This works on a copy, so the stored per-process sums stay unsummed and can go on accumulating
  // after the call.
  auto total = [&](const ExactSum& part) {
    ExactSum s = part;
    s.SumOverProcesses(run);
    return s.Value();
  };
  switch (k) {
    case kBudgetTotal: return now.total;
    case kBudgetWet: return now.wet;
    case kBudgetRealWet: return now.real_wet;
    case kBudgetDry: return now.dry;
    case kBudgetTransport: return total(bc.transport);
    case kBudgetSource: return total(bc.source);
    case kBudgetProcess: return total(bc.process);
    case kBudgetDefect: return total(bc.defect);
    // The error is the current total minus everything booked. For example, a total of 100 with
    // initial 90, transport 8 and source 1 gives 1.
    case kBudgetError: {
      ExactSum booked;  // every booked term, in one exact sum
      for (const ExactSum* s : {&bc.initial, &bc.transport, &bc.source, &bc.process, &bc.defect}) booked.Add(*s);
      return now.total - total(booked);
    }
    // Any other item code stops the run.
    default: FatalError("SpecMassBudget: Item not supported");
  }
}

void WriteBudgetSection(const MassBudgetSpec& budget, const Mesh& mesh) {
  std::FILE* f = std::fopen(budget.file_name_section.c_str(), "w");
  if (!f) FatalError("SpecMassBudget: Unable to create the section file " + budget.file_name_section);
  const std::size_t n = budget.px.size();
  // The n points are written and then the first one again, which closes the ring. With no points
  // the file is created empty.
  for (std::size_t k = 0; k <= n && n > 0; ++k) {
    const std::size_t i = k % n;
    std::fprintf(f, "%.10g %.10g\n", FromMeshCoordinate(mesh, budget.px[i]), FromMeshCoordinate(mesh, budget.py[i]));
  }
  if (std::fclose(f) != 0)
    FatalError("SpecMassBudget: Unable to write the section file " + budget.file_name_section);
}

}  // namespace vhd
