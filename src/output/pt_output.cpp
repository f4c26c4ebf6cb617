/*
 * Builds and writes the particle-tracking module's field outputs on the mesh. SetupOutputsPTMesh
 * reads each listed OUTPUT section through the shared output setup, which calls ReadItemsPT back
 * to turn PARAMETERS_2D keys into coded items. OpenOutputFilesPTMesh then sizes the work arrays
 * and opens the files. On each step, WriteOutputPTMesh copies the flow state, has ElementValuesPT
 * form each item's element values, masks dry elements and writes them. The item code alone tells
 * the writer which quantity and which class or layer to ask for, so the code ranges set here must
 * stay apart.
 */
#include "output/pt_output.hpp"

#include <new>
#include <string>

#include "io/setup.hpp"
#include "io/units.hpp"
#include "log/log.hpp"
#include "particles/pt_concentration.hpp"

namespace vhd {

namespace {

// Item codes: the class or the layer, plus the kind.
constexpr int kCodeCount = 100000;
// Codes above kCodeCount are particle counts and codes above kCodeTotal are layer totals; the
// remainder by kCodeCount gives back the class or layer. For example, layer 3 is 200003, and
// 200003 % 100000 = 3. Class numbers must stay below kCodeCount for the ranges not to overlap.
constexpr int kCodeTotal = 200000;

// Unit per m3 of a class's amount unit.
int PerCubicMetre(int unit) {
  // Any other amount unit has no per-volume form here, so the item is left without a defined unit.
  if (unit == kUvqUkilogram) return kUvqUkgPerM3;
  if (unit == kUvqUgram) return kUvqUgPerM3;
  return kUvqUnitUndefined;
}

// Called back by SetupOutputSection with the module as context. Each class k is probed for two
// keywords and each layer for one, all defaulting to off, so an item exists only when its key is
// set.
void ReadItemsPT(OutputSpec& spec, void* context) {
  const PtModule& pt = *static_cast<const PtModule*>(context);
  auto add = [&](int code, const std::string& name, int type, int unit) {
    spec.items.push_back(MakeOutputItem(code, name, type, unit));
  };
  const int nc = static_cast<int>(pt.classes.size());
  for (int k = 1; k <= nc; ++k) {
    const PtClass& c = pt.classes[static_cast<std::size_t>(k - 1)];
    // An unnamed class is titled by its number, e.g. the second class becomes "class 2".
    const std::string name = c.name.empty() ? "class " + std::to_string(k) : c.name;
    bool on = false;
    SktReadKeyword("CONCENTRATION_" + std::to_string(k), on, false);
    if (on) add(k, "Concentration of " + name, kUvqIConcentration, PerCubicMetre(c.uvq_unit));
    on = false;
    SktReadKeyword("NUMBER_OF_PARTICLES_" + std::to_string(k), on, false);
    if (on) add(kCodeCount + k, "Number of particles of " + name, kUvqItemUndefined, kUvqUnonDim);
  }
  // All classes together: a unit only when they share it.
  int unit = nc > 0 ? pt.classes[0].uvq_unit : 0;
  // A single class with a different unit sets unit to 0 before PerCubicMetre converts it for the
  // totals; with no classes the unit starts at 0 too.
  for (const PtClass& c : pt.classes)
    if (c.uvq_unit != unit) unit = 0;
  // Levels split the column, so n levels give n+1 layers; with no levels there is one layer for
  // the whole column.
  const int layers = static_cast<int>(pt.z_levels.size()) + 1;
  for (int j = 1; j <= layers; ++j) {
    bool on = false;
    SktReadKeyword("TOTAL_CONCENTRATION_" + std::to_string(j), on, false);
    if (on)
      add(kCodeTotal + j, "Total concentration in layer " + std::to_string(j), kUvqIConcentration, PerCubicMetre(unit));
  }
}

// Lets WriteOutputPTMesh skip copying the flow state when no output writes a record at this step
// or time.
bool AnyDue(const PtMeshOutputs& out, int n, double t) {
  for (const OutputSpec& spec : out.list.outputs)
    if (BeginOutputRecord(spec, n, t)) return true;
  return false;
}

}  // namespace

void SetupOutputsPTMesh(PtMeshOutputs& out, const PtModule& pt, const RunControl& run, const TimeAxis& time) {
  OutputList& list = out.list;
  list.module = "PT";
  list.process_id = run.process_id;
  list.nprocesses = run.nprocesses;
  list.sub = pt.par.sub;
  list.time = time;
  // The list's module, process data and time axis are set even when no mesh output is listed, so
  // later calls see a defined but empty list.
  list.outputs.clear();
  if (pt.mesh_outputs.empty()) return;
  OutputModuleInfo info;
  info.module = "PT";
  info.read_items = ReadItemsPT;
  // The context slot is untyped and non-const; ReadItemsPT only reads the module through it.
  info.context = const_cast<PtModule*>(&pt);
  info.discharge = false;
  SktOpenSection("PARTICLE_TRACKING_MODULE");
  SktOpenSection("OUTPUTS");
  list.number_of_outputs = static_cast<int>(pt.mesh_outputs.size());  // number_of_outputs: read by SetupPT
  SktReadKeyword("merge_data", list.merge_data, run.merge_data_default);
  for (const int k : pt.mesh_outputs) {
    // Sections open nested as PARTICLE_TRACKING_MODULE/OUTPUTS/OUTPUT k and must close in reverse
    // order; each OUTPUT section is closed inside the loop even when its spec is dropped.
    SktOpenSection("OUTPUT", k);
    OutputSpec spec;
    spec.number = k;
    spec.section = SktSectionPath();
    SetupOutputSection(spec, list, info, *pt.mesh, run, time);
    if (spec.type != kOutputField2D)
      FatalError("SpecOutputFilePT: Output type not supported - type " + std::to_string(spec.type) +
                 " (the particles' outputs on the mesh are field outputs, type 1) (section " + spec.section + ")");
    // An area output of file kind 4 whose area holds no elements is read but not kept.
    const bool empty_area = spec.domain == OutputDomain::kArea && spec.file_kind == 4 && spec.area_elements == 0;
    if (!empty_area) list.outputs.push_back(std::move(spec));
    SktCloseSection();
  }
  SktCloseSection();
  SktCloseSection();
}

void OpenOutputFilesPTMesh(PtMeshOutputs& out, const PtModule& pt) {
  if (out.list.outputs.empty()) return;
  const Mesh& mesh = *pt.mesh;
  const int ne = mesh.elements.nelements;
  try {
    // Every array spans all mesh elements; a failed allocation stops the run.
    for (Array1<double>* a : {&out.area, &out.eta, &out.h, &out.wet, &out.values}) a->assign(ne, 0.0);
  } catch (const std::bad_alloc&) {
    FatalError("SetupOutputPT: Out of memory");
  }
  for (int e = 1; e <= ne; ++e) out.area[e] = ElementAreaMetres(mesh, e);
  OpenOutputFiles(out.list, mesh);
}

void WriteOutputPTMesh(PtMeshOutputs& out, PtModule& pt, const HdState& hd, int n) {
  const double t = n >= 0 ? n * pt.dt : pt.t_state;
  // Every process has the same outputs and records, so all take part alike.
  if (!AnyDue(out, n, t)) return;
  const Mesh& mesh = *pt.mesh;
  // With an active sub-domain only the owned elements are copied; the remaining entries keep their
  // earlier values.
  const int nown = pt.par.active ? pt.par.sub->nowned : mesh.elements.nelements;
  for (int e = 1; e <= nown; ++e) {
    out.eta[e] = hd.eta[e];
    out.h[e] = hd.h[e];
    out.wet[e] = hd.wetdry[e];
  }
  for (OutputSpec& spec : out.list.outputs) {
    if (!BeginOutputRecord(spec, n, t)) continue;
    for (const OutputItem& item : spec.items) {
      const PtMeshQuantity q = item.code > kCodeTotal   ? PtMeshQuantity::kTotalConcentration
                               : item.code > kCodeCount ? PtMeshQuantity::kCount
                                                        : PtMeshQuantity::kConcentration;
      // Code 100002 asks for the particle count of class 2: it is above kCodeCount but not above
      // kCodeTotal, and 100002 % 100000 = 2.
      ElementValuesPT(pt, q, item.code % kCodeCount, out.area, out.eta, out.h, out.values);
      if (spec.flood_and_dry > 0)
        for (int e = 1; e <= nown; ++e) {
          // The wet/dry state is held as a double in the work array and cast back to its integer
          // code here.
          const int code = static_cast<int>(out.wet[e]);
          // flood_and_dry 1 blanks only dry elements; 2 blanks every element that is not fully
          // wet.
          if (code == kDry || (spec.flood_and_dry == 2 && code != kWet)) out.values[e] = spec.delete_value;
        }
      WriteFieldItem(out.list, spec, mesh, item, out.values, t);
    }
    EndOutputRecord(spec, t);
  }
}

void CloseOutputFilesPTMesh(PtMeshOutputs& out) { CloseOutputFiles(out.list); }

}  // namespace vhd
