// Transport module setup: the section TRANSPORT_MODULE up to its outputs.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "hydro/hd_setup_fields.hpp"
#include "io/setup.hpp"
#include "io/units.hpp"
#include "io/zrn.hpp"
#include "log/log.hpp"
#include "mesh/femdata.hpp"
#include "mesh/mesh.hpp"
#include "transport/tr_module.hpp"

namespace vhd {

namespace {

// " (key = value in path)": where a refused value was read.
std::string Where(std::string_view key, long long value) {
  // Reads the section path at the time of the call, so it must be called while the section that
  // held the key is still open; every refusal message of this file that quotes a key goes through
  // it.
  return " (" + std::string(key) + " = " + std::to_string(value) + " in " + SktSectionPath() + ")";
}

// A value in a message, in its shortest form.
std::string Number(double v) {
  // %g keeps at most six significant digits (0.25 gives "0.25", 1e-5 gives "1e-05"); 32 characters
  // hold any double in that form, "nan" and "-inf" included.
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Declared noreturn because the catch blocks that call it have no way to continue after a failed
// allocation; FatalError must not come back.
[[noreturn]] void OutOfMemory(std::string_view routine) { FatalError(std::string(routine) + ": Out of memory"); }

// Opens section name inside the current one and its subsection COMPONENT_k;
// returns how many of the two were opened (the keys of an absent one keep
// their defaults).
// Whether the current section holds the subsection of component k, and
// opens it.
bool ComponentExists(const TrModule& tr, int k) {
  // With named sections the subsection carries the component's own name; otherwise it is
  // COMPONENT_k.
  return tr.named_sections ? SktSectionExists(tr.components[k].name) : SktSectionExists("COMPONENT", k);
}
void OpenComponent(const TrModule& tr, int k) {
  // Must choose the same form as ComponentExists, or a section found there would not be the one
  // opened here.
  if (tr.named_sections) SktOpenSection(tr.components[k].name);
  else SktOpenSection("COMPONENT", k);
}

// The count tells the caller what to close: 0 when the section is absent, 1 when only it was
// opened, 2 when COMPONENT_k inside it was opened too. The readers run only on 2, and
// CloseSections(count) closes exactly what was opened.
int OpenComponentSection(const TrModule& tr, std::string_view name, int k) {
  if (!OpenOptionalSectionHD(name)) return 0;
  if (ComponentExists(tr, k)) {
    OpenComponent(tr, k);
    return 2;
  }
  return 1;
}

void CloseSections(int n) {
  // n = 0 closes nothing, so the count from OpenComponentSection can always be passed on.
  for (int i = 0; i < n; ++i) SktCloseSection();
}

// A mesh number of SPACE: the transport fields live on the meshes of the flow.
void ReadMeshNumber(std::string_view key, int& value, int flow) {
  // The default is the flow's number, so an absent key passes; any other written value stops the
  // run.
  SktReadKeyword(key, value, flow);
  if (value != flow)
    FatalError("SetupEquationTR: Type not supported for mesh" + Where(key, value) +
               "; the transport fields live on the flow's mesh " + std::to_string(flow));
}

// The record of component k; section_open: COMPONENTS is the current section.
void ReadComponent(TrComponent& c, int k, bool section_open) {
  // The defaults are set before the section is looked at, so a component with no subsection, or a
  // run without COMPONENTS, still gets COMPONENT_k and its description; they also serve as the
  // keyword defaults below.
  const std::string number = std::to_string(k);
  c.name = "COMPONENT_" + number;
  c.description = "Concentration - component " + number;
  // When COMPONENTS is absent (section_open false), every field except the name and description
  // keeps the struct default.
  if (section_open && SktSectionExists("COMPONENT", k)) {
    SktOpenSection("COMPONENT", k);
    SktReadKeyword("name", c.name, c.name);
    SktReadKeyword("type", c.type, 2);
    SktReadKeyword("dimension", c.dimension, 3);
    SktReadKeyword("description", c.description, c.description);
    SktReadKeyword("UVQ_type", c.UVQ_type, kUvqIComponentConcentration);
    SktReadKeyword("UVQ_unit", c.UVQ_unit, kUvqUnonDim);
    SktReadKeyword("minimum_value", c.minimum_value, -1e10);
    SktReadKeyword("maximum_value", c.maximum_value, 1e10);
    if (c.type != 1 && c.type != 2)
      FatalError("SetupEquationTR: Type not supported for components" + Where("type", c.type) +
                 "; 1 kept, 2 solved");
    if (c.dimension != 2 && c.dimension != 3)
      FatalError("SetupEquationTR: Type not supported for dimension" + Where("dimension", c.dimension) +
                 "; 2 or 3");
    // An empty or overlong name is refused, while an overlong description is cut to 255
    // characters.
    if (c.name.empty() || c.name.size() > 255)
      FatalError("SetupEquationTR: the name of component " + number + " in " + SktSectionPath() +
                 " must hold 1 to 255 characters");
    if (c.description.size() > 255) c.description.resize(255);
    // Written as !(a <= b) so that a bound that is not a number is refused too.
    if (!(c.minimum_value <= c.maximum_value))
      FatalError("SetupEquationTR: minimum_value is above maximum_value in " + SktSectionPath());
    SktCloseSection();
  }
  // Runs whether or not the subsection was read: the pair kUvqIConcentration with kUvqUgPerM3
  // becomes kUvqIComponentConcentration with kUvqUnonDim; any other pair stays as written.
  if (c.UVQ_type == kUvqIConcentration && c.UVQ_unit == kUvqUgPerM3) {
    c.UVQ_type = kUvqIComponentConcentration;
    c.UVQ_unit = kUvqUnonDim;
  }
}

// A time-varying value of water that enters or leaves (what: "precipitation",
// "evaporation", "infiltration") on the elements.
void ReadWaterConcentration(TrWaterConcentration& w, std::string_view type_key, std::string_view section,
                            const std::string& what, const std::string& format_message, const Mesh& mesh,
                            const TimeAxis& time) {
  // Checked before the read, because after it w.type holds either the written value or the
  // incoming value (the caller's default), and the two could not be told apart.
  w.given = SktHasKeyword(type_key);
  SktReadKeyword(type_key, w.type, w.type);
  if (w.type != kAdExchangeNothing && w.type != kAdExchangeValue && w.type != kAdExchangeAmbient)
    FatalError("Type not supported for " + what + Where(type_key, w.type) +
               "; 0 nothing, 1 the given value, 2 the element's concentration");
  // The spec is initialised for every type, so a record of type 0 or 2 still holds a valid spec;
  // only type 1 goes on to read and open its data.
  InitDataSpec(w.data, 1);
  if (w.type != kAdExchangeValue) return;
  // The value subsection is optional: when it is absent the spec keeps its initialised defaults
  // and is still opened on the elements below.
  const bool open = OpenOptionalSectionHD(section);
  // A constant, a file, a file read once or a map of the mesh; ReadDataSpec refuses any other
  // format with format_message.
  static constexpr int kFormats[] = {kDataConstant, kDataFile, kDataFileOnce, kDataFileMap};
  if (open) {
    ReadDataSpec(w.data, 1, kFormats, format_message);
    SktCloseSection();
  }
  // The value is requested on the elements, as area data of the given mesh.
  FemDataRequest request;
  request.expect = FemDataExpect::kArea;
  request.location = FemDataLocation::kElements;
  request.mesh = &mesh;
  FemDataOpen(w.data, request, time);
}

void ReadSourceConcentration(TrSourceConcentration& s, const Mesh& mesh, const SourceRecord& hd_source,
                             const TimeAxis& time) {
  // Type 1 takes the value as the released water's concentration, type 2 as an excess over the
  // ambient; any other type stops the run.
  SktReadKeyword("type", s.type, 1);
  if (s.type != 1 && s.type != 2) FatalError("Type not supported for sources" + Where("type", s.type));
  // Only point forms are accepted, as a source has no extent on the mesh.
  static constexpr int kFormats[] = {kDataConstant, kDataFile, kDataFileOnce};
  ReadDataSpec(s.data, 1, kFormats, "SetupSourceAD: Not implemented - a source concentration is a constant (0) "
                                    "or a point series (1, 2)");
  FemDataRequest request;
  // The series is located at the HD source's own coordinates.
  request.expect = FemDataExpect::kPoint;
  request.location = FemDataLocation::kPoints;
  request.mesh = &mesh;
  request.x = {hd_source.x};
  request.y = {hd_source.y};
  FemDataOpen(s.data, request, time);
}

// Only builds message text, for example "TRANSPORT_MODULE/BOUNDARY_CONDITIONS/CODE_3/COMPONENT_2"
// for code 3 and component 2 without named sections; it opens nothing.
std::string CodeSection(const TrModule& tr, int code, int k) {
  return tr.module_section + "/BOUNDARY_CONDITIONS/CODE_" + std::to_string(code) + "/" +
         (tr.named_sections ? tr.components[k].name : "COMPONENT_" + std::to_string(k));
}

void ReadBoundaryCode(TrBoundaryCode& b, const HdModule& hd, const Mesh& mesh, int code) {
  // An absent type key leaves the code at type 1, where water that enters carries the inner
  // element's concentration.
  SktReadKeyword("type", b.type, kTrBoundaryNone);
  switch (b.type) {
    case kTrBoundaryNone:
      break;
    case kTrBoundaryValue:
    case kTrBoundaryAlong: {
      // The data spec is read even for a code without faces; with no faces the line is empty and
      // the data are not opened.
      ReadDataSpec(b.data, 1);
      FemDataRequest request;
      request.boundary = CodeLine(hd.boundary, code);
      if (request.boundary.empty()) break;
      // Type 2 asks for one value for the whole code; type 3 for a line spread from the first to
      // the last face.
      request.expect = b.type == kTrBoundaryValue ? FemDataExpect::kPoint : FemDataExpect::kLine;
      request.location = FemDataLocation::kFaces;
      request.mesh = &mesh;
      FemDataOpen(b.data, request, hd.time_axis);
      break;
    }
    case kTrBoundaryCyclic:
      // Only read here: the partner is checked in PairCyclicTR once every code of the component
      // has its type, since a partner must itself be cyclic.
      SktReadKeyword("code_cyclic", b.code_cyclic, 0);
      break;
    default:
      FatalError("Format not supported for data input" + Where("type", b.type));
  }
}

// The partner of cyclic code `code`: code_cyclic when that is another
// cyclic code, else the first other cyclic code with as many faces; 0 when
// there is none.
template <class IsCyclic>
int CyclicPartner(const HdBoundary& bc, int code, int code_cyclic, IsCyclic is_cyclic) {
  // An explicit code_cyclic is taken only when it lies in 1..ncodes, is not the code itself and is
  // cyclic; otherwise the result is 0, with no fallback search. Example: code 2 with code_cyclic 5
  // and four codes gives 0.
  if (code_cyclic != 0)
    return code_cyclic >= 1 && code_cyclic <= bc.ncodes && code_cyclic != code && is_cyclic(code_cyclic) ? code_cyclic
                                                                                                         : 0;
  // The search returns the lowest such code. Example: codes 1, 3 and 4 cyclic with 20, 18 and 20
  // faces; code 1 pairs with 4.
  for (int p = 1; p <= bc.ncodes; ++p)
    if (p != code && is_cyclic(p) && bc.codes[p].nfaces == bc.codes[code].nfaces) return p;
  return 0;
}

// Cyclic partners of the codes of component k, paired as the flow's (the
// solver takes the flow's pairs).
void PairCyclicTR(const TrModule& tr, TrComponentData& d, const HdBoundary& bc, int k) {
  // Each cyclic code is paired twice, once by the component's types and code_cyclic and once by
  // the flow's; they must agree, because the solver carries the concentration across the flow's
  // pairs.
  for (int code = 1; code <= bc.ncodes; ++code) {
    TrBoundaryCode& b = d.codes[code];
    if (b.type != kTrBoundaryCyclic) continue;
    const int partner =
        CyclicPartner(bc, code, b.code_cyclic, [&](int p) { return d.codes[p].type == kTrBoundaryCyclic; });
    if (partner == 0)
      FatalError("SetupBoundCondTR: Cyclic boundary not identified (" + CodeSection(tr, code, k) + ", code_cyclic " +
                 std::to_string(b.code_cyclic) + ")");
    const int flow_partner = CyclicPartner(bc, code, bc.codes[code].code_cyclic,
                                           [&](int p) { return bc.codes[p].type == kBcCyclic; });
    if (partner != flow_partner)
      FatalError("SetupBoundCondTR: Cyclic boundary not identified (" + CodeSection(tr, code, k) + " pairs code " +
                 std::to_string(code) + " with code " + std::to_string(partner) + ", the flow with code " +
                 std::to_string(flow_partner) + ")");
    const BoundaryCondition& mine = bc.codes[code];
    const BoundaryCondition& other = bc.codes[partner];
    // The fallback search only returns codes with equal counts, but an explicit code_cyclic can
    // name a code with a different one.
    if (mine.nfaces != other.nfaces)
      FatalError("SetupBoundCondTR: The number of faces must be the same (code " + std::to_string(code) + ": " +
                 std::to_string(mine.nfaces) + ", code " + std::to_string(partner) + ": " +
                 std::to_string(other.nfaces) + ")");
    const int n = mine.nfaces;
    // The faces pair in opposite walking order: face j of this code with face n + 1 - j of the
    // partner. With n = 3, the first face pairs with the partner's third.
    for (int j = 1; j <= n; ++j) {
      const int fa = bc.faces[mine.first_face + j - 1].face;
      const int fb = bc.faces[other.first_face + n - j].face;
      const double la = bc.faces[mine.first_face + j - 1].length, lb = bc.faces[other.first_face + n - j].length;
      // The tolerance is relative to this code's face: for a 100 m face, a difference above 0.0001
      // m stops the run.
      if (std::abs(la - lb) > 1e-6 * la)
        FatalError("SetupBoundCondTR: Length of faces must be identical (face " + std::to_string(fa) + " of code " +
                   std::to_string(code) + ": " + NumberText(la, 12) + " m, face " + std::to_string(fb) +
                   " of code " + std::to_string(partner) + ": " + NumberText(lb, 12) + " m)");
    }
    // The partner is kept only on the transport record; the solver's kind of a cyclic face stays
    // kAdBoundaryNone (the loop at the end of SetupBoundCondTR).
    b.partner = partner;
  }
}

// HORIZONTAL_DISPERSION of the current DISPERSION/COMPONENT_k section (when
// present): the type and the scaled eddy viscosity or the coefficient, each a
// constant or a map of the mesh (the coefficient's map may vary in time).
void ReadDispersion(TrComponentData& d, const HdModule& hd, const Mesh& mesh, const TimeAxis& time) {
  AdDispersion& disp = d.dispersion;
  // Without HORIZONTAL_DISPERSION the struct defaults hold (type 1, constant sigma 1). The close
  // at the end of this function pairs with this open.
  if (!OpenOptionalSectionHD("HORIZONTAL_DISPERSION")) return;
  SktReadKeyword("type", disp.type, kAdDispersionScaledEddy);
  const int ne = LocalElements(mesh.elements);
  const ElementPlaces& places = hd.state.element_places;
  const Array1<int>& file_index = places.file_index;
  switch (disp.type) {
    case kAdDispersionNone:
      break;
    case kAdDispersionScaledEddy:
      if (OpenOptionalSectionHD("SCALED_EDDY_VISCOSITY")) {
        // Format 0 takes one sigma, format 2 a sigma per element read from a file; any other
        // format stops the run.
        SktReadKeyword("format", disp.format, 0);
        if (disp.format == 0) {
          SktReadKeyword("sigma", disp.sigma, 1.0);
        } else if (disp.format == 2) {
          std::string file;
          int item = 1;
          SktReadFileName("file_name", file, std::string());
          SktReadKeyword("item_number", item, 1);
          if (file.empty()) FatalError("SetupDiffusion: file_name missing in " + SktSectionPath());
          // The file's values are placed on the ne local elements through the HD element places.
          ReadElementFileHD(file, item, places, ne, disp.field, "SetupDiffusion");
          // D = nu_t / sigma: a sigma of 0 (or below, or not a number) gives
          // an infinite or negative coefficient.
          for (int e = 1; e <= ne; ++e) {
            // Refuses zero, negative, infinite and not-a-number values of sigma.
            if (disp.field[e] > 0.0 && std::isfinite(disp.field[e])) continue;
            // The message names the element's place in the file when file_index covers it, else
            // its local number.
            const int place = file_index.size() >= e ? file_index[e] : e;
            FatalError("SetupDiffusion: sigma must be positive: " + Number(disp.field[e]) + " at element " +
                       std::to_string(place) + " of item " + std::to_string(item) + " of file " + ZrnLogName(file) +
                       " (" + SktSectionPath() + ")");
          }
        } else {
          FatalError("Format not supported for dispersion" + Where("format", disp.format) +
                     "; 0 constant, 2 a map of the mesh");
        }
        SktCloseSection();
      }
      // Checks the constant after the subsection; with a map, or with no SCALED_EDDY_VISCOSITY
      // subsection, sigma is the default 1 and passes.
      if (!(disp.sigma > 0.0)) FatalError("SetupDiffusion: sigma must be positive in " + SktSectionPath());
      break;
    case kAdDispersionCoefficient:
      if (OpenOptionalSectionHD("DISPERSION_COEFFICIENT")) {
        // The coefficient (default 0.01 m2/s) is read with its map kept in dispersion_map; only
        // its format, constant and, for a map, the values at setup are copied to the solver
        // settings.
        ReadElementFieldHD(d.dispersion_map, 0.01, places, ne, true,
                           "Format not supported for dispersion coef. (format in " + SktSectionPath() + ")",
                           "SetupDiffusion", time);
        disp.format = d.dispersion_map.format;
        disp.constant_value = d.dispersion_map.constant_value;
        if (disp.format != 0) disp.field = d.dispersion_map.values;
        SktCloseSection();
      }
      break;
    default:
      FatalError("Type not supported for dispersion" + Where("type", disp.type) +
                 "; 0 none, 1 scaled eddy viscosity, 2 dispersion coefficient");
  }
  // The keys are marked inert but still read below, so writing them with type 0 is accepted.
  if (disp.type == kAdDispersionNone) {
    SktMarkInert("minimum_dispersion", "type = 0 (no dispersion)");
    SktMarkInert("maximum_dispersion", "type = 0 (no dispersion)");
  }
  SktReadKeyword("minimum_dispersion", disp.minimum_dispersion, 0.0);
  SktReadKeyword("maximum_dispersion", disp.maximum_dispersion, 1.0e10);
  // As above, the negated form also refuses a bound that is not a number.
  if (!(disp.minimum_dispersion <= disp.maximum_dispersion))
    FatalError("SetupDiffusion: minimum_dispersion is above maximum_dispersion in " + SktSectionPath());
  SktCloseSection();
}

}  // namespace

void SetupSolutionMethodTR(TrModule& tr) {
  AdSolutionTechnique& s = tr.solution;
  // Without SOLUTION_TECHNIQUE, tr.solution keeps the values it holds (the struct defaults). The
  // schemes and limiter codes are not range-checked here; AdSolver::Setup checks them.
  if (!OpenOptionalSectionHD("SOLUTION_TECHNIQUE")) return;
  const AdSolutionTechnique def;
  SktReadKeyword("scheme_of_time_integration", s.scheme_of_time_integration, def.scheme_of_time_integration);
  SktReadKeyword("scheme_of_space_discretization_horizontal", s.scheme_of_space_discretization_horizontal,
                 def.scheme_of_space_discretization_horizontal);
  // The vertical scheme is read only for a layered run.
  if (tr.ndim == 3)
    SktReadKeyword("scheme_of_space_discretization_vertical", s.scheme_of_space_discretization_vertical,
                   def.scheme_of_space_discretization_vertical);
  // Gradients serve the second order and the tangential part of the dispersion.
  SktReadKeyword("gradient_calculation", s.gradient_calculation, def.gradient_calculation);
  SktReadKeyword("gradient_limiter", s.gradient_limiter, def.gradient_limiter);
  SktReadKeyword("face_value_limiter", s.face_value_limiter, def.face_value_limiter);
  SktReadKeyword("boundary_correction", s.boundary_correction, def.boundary_correction);
  SktReadKeyword("h_min", s.h_min, def.h_min);
  // Read and marked inert at once: the key is accepted with scheme 2 but changes nothing.
  if (s.scheme_of_time_integration == 2) {
    SktReadKeyword("maximum_number_of_iterations", s.maximum_number_of_iterations, def.maximum_number_of_iterations);
    SktMarkInert("maximum_number_of_iterations", "the midpoint scheme takes its two stages without iterating");
  }
  // Under first order the face value limiter is accepted but has no effect.
  if (s.scheme_of_space_discretization_horizontal == 1)
    SktMarkInert("face_value_limiter", "only the second order (scheme 2 or 3) reconstructs face values");
  // Refuses a negative or not-a-number h_min; zero is allowed.
  if (!(s.h_min >= 0.0)) FatalError("SetupSolutionMethodTR: h_min must not be negative in " + SktSectionPath());
  SktCloseSection();
}

void SetupStructureTR(TrModule& tr, const HdModule& hd, const Mesh& mesh, const TimeAxis& time,
                      const ModuleSelection& selection) {
  tr.time_axis = time;
  tr.ndim = selection.ndim;
  SktOpenSection("TRANSPORT_MODULE");
  SktReadKeyword("mode", tr.mode, 0);
  // The default mode is 0, so a missing key passes only when mode_of_transport_module is 0 too.
  if (tr.mode != selection.tr)
    FatalError("mode is illegal (mode = " + std::to_string(tr.mode) + " in " + SktSectionPath() +
               ", mode_of_transport_module = " + std::to_string(selection.tr) + ")");
  // The order matters: SetupEquationTR sizes components and data, which the property and
  // initial-condition readers fill, and SetupInitialConditionsTR allocates each component's solver
  // arrays before SetupBoundCondTR sizes their boundary arrays.
  SetupEquationTR(tr, hd, time, selection.ndim);
  SetupSolutionMethodTR(tr);
  SetupPropertyTR(tr, hd, mesh);
  SetupInitialConditionsTR(tr, hd, mesh);
  SetupBoundCondTR(tr, hd, mesh);
  SktCloseSection();

  // The timers are registered after every section is read, with kTrTimerTotal as their count.
  InitTiming(tr.timing, "Transport Simulation", kTrTimerTotal);
  AddTiming(tr.timing, kTrTimerForcings, "Update forcings");
  AddTiming(tr.timing, kTrTimerSolve, "Solve Advection-Dispersion eq.");
  AddTiming(tr.timing, kTrTimerTotal, "Total");
}

void SetupEquationTR(TrModule& tr, const HdModule& hd, const TimeAxis& time, int ndim) {
  if (OpenOptionalSectionHD("EQUATION")) {
    SktReadKeyword("formulation", tr.formulation, 4);
    SktCloseSection();
  }
  // Checked also when EQUATION is absent; the default 4 then passes.
  if (tr.formulation != 4)
    FatalError("SetupEquationTR: Type not supported for formulation" + Where("formulation", tr.formulation) +
               "; 4, the advection-dispersion equation");

  tr.start_time_step = time.first_step;
  if (OpenOptionalSectionHD("TIME")) {
    // The run's first step is both the default and the earliest allowed step.
    SktReadKeyword("start_time_step", tr.start_time_step, time.first_step);
    if (tr.start_time_step < time.first_step)
      FatalError("Illegal start time step" + Where("start_time_step", tr.start_time_step));
    SktCloseSection();
  }
  // Start time in seconds from the step number: step 100 with dt 30 s gives 3000 s.
  tr.start_time = tr.start_time_step * time.dt;

  if (OpenOptionalSectionHD("SPACE")) {
    ReadMeshNumber("number_of_2D_mesh_geometry", tr.number_of_2D_mesh_geometry, hd.number_of_2D_mesh_geometry);
    ReadMeshNumber("number_of_2D_mesh_velocity", tr.number_of_2D_mesh_velocity, hd.number_of_2D_mesh_velocity);
    // The concentration mesh must be the flow's velocity mesh, not a geometry mesh.
    ReadMeshNumber("number_of_2D_mesh_concentration", tr.number_of_2D_mesh_concentration,
                   hd.number_of_2D_mesh_velocity);
    if (ndim == 3) {
      ReadMeshNumber("number_of_3D_mesh_geometry", tr.number_of_3D_mesh_geometry, hd.number_of_3D_mesh_geometry);
      ReadMeshNumber("number_of_3D_mesh_velocity", tr.number_of_3D_mesh_velocity, hd.number_of_3D_mesh_velocity);
      ReadMeshNumber("number_of_3D_mesh_concentration", tr.number_of_3D_mesh_concentration,
                     hd.number_of_3D_mesh_velocity);
    }
    SktCloseSection();
  }

  const bool open = OpenOptionalSectionHD("COMPONENTS");
  // Without COMPONENTS the count keeps its current value (1 by default), and every component gets
  // default records.
  if (open) SktReadKeyword("number_of_components", tr.number_of_components, 1);
  if (tr.number_of_components < 1)
    FatalError("Number of components must be a positive number" +
               Where("number_of_components", tr.number_of_components));
  try {
    // Both arrays are numbered 1 .. number_of_components and stay index-aligned.
    tr.components.assign(tr.number_of_components);
    tr.data.assign(tr.number_of_components);
  } catch (const std::bad_alloc&) {
    OutOfMemory("SetupEquationTR");
  }
  for (int k = 1; k <= tr.number_of_components; ++k) {
    ReadComponent(tr.components[k], k, open);
  }
  if (open) SktCloseSection();
  for (int k = 1; k <= tr.number_of_components; ++k) {
    const TrComponent& c = tr.components[k];
    // Names are compared pairwise with the earlier components, so two components both named "SALT"
    // stop the run at the second.
    for (int j = 1; j < k; ++j)
      if (tr.components[j].name == c.name)
        FatalError("SetupEquationTR: components " + std::to_string(j) + " and " + std::to_string(k) +
                   " have the same name \"" + c.name + "\"");
    // In a layered run a solved component must be layered; a kept 2D component is allowed.
    if (ndim == 3 && c.type == 2 && c.dimension == 2) FatalError("SetupEquationTR: AD2D state variables not allowed");
    // Each list receives the component numbers in ascending order.
    std::vector<int>& list = c.type == 1 ? (c.dimension == 2 ? tr.type1_2d : tr.type1_3d)
                                         : (c.dimension == 2 ? tr.type2_2d : tr.type2_3d);
    list.push_back(k);
  }
}

void SetupPropertyTR(TrModule& tr, const HdModule& hd, const Mesh& mesh) {
  // Any HD mode other than 2 stops the run before anything is read.
  if (hd.mode != 2) FatalError("Flow data from input not possible");
  const int ne = LocalElements(mesh.elements);
  const ElementPlaces& places = hd.state.element_places;
  const int nsources = hd.sources.number_of_sources;
  for (int k = 1; k <= tr.number_of_components; ++k) {
    TrComponentData& d = tr.data[k];

    int opened = OpenComponentSection(tr, "DISPERSION", k);
    if (opened == 2) ReadDispersion(d, hd, mesh, tr.time_axis);
    CloseSections(opened);

    opened = OpenComponentSection(tr, "DECAY", k);
    if (opened == 2) {
      // The type is read only when DECAY/COMPONENT_k exists; otherwise decay_type keeps 0.
      SktReadKeyword("type", d.decay_type, 0);
      if (d.decay_type != 0 && d.decay_type != 1)
        FatalError("Type not supported for decay" + Where("type", d.decay_type));
    }
    // The rate field is read in the open component section, and its path is kept for the messages
    // of CheckDecayTR.
    if (d.decay_type == 1) {
      ReadElementFieldHD(d.decay, 0.0, places, ne, true,
                         "Format not supported for decay (format in " + SktSectionPath() + ")", "SetupPropertyTR",
                         tr.time_axis);
      d.decay_section = SktSectionPath();
      CheckDecayTR(d, places.file_index);
    } else {
      // Without decay every local element still holds a rate, 0.
      d.decay.values.assign(ne, 0.0);
    }
    CloseSections(opened);

    opened = OpenComponentSection(tr, "PRECIPITATION_EVAPORATION", k);
    // Both types start from the component's defaults, so an absent section or an absent type key
    // keeps them and leaves given false.
    d.precipitation.type = d.precipitation_default;
    d.evaporation.type = d.evaporation_default;
    if (opened == 2) {
      ReadWaterConcentration(d.precipitation, "type_of_precipitation", "PRECIPITATION", "precipitation",
                             "Format not supported for precipitation", mesh, tr.time_axis);
      ReadWaterConcentration(d.evaporation, "type_of_evaporation", "EVAPORATION", "evaporation",
                             "Format not supported for evaporation", mesh, tr.time_axis);
    } else {
      InitDataSpec(d.precipitation.data, 1);
      InitDataSpec(d.evaporation.data, 1);
    }
    CloseSections(opened);

    opened = OpenComponentSection(tr, "INFILTRATION", k);
    // Infiltration is read and kept but marked inert, so its keys are accepted without effect.
    d.infiltration.type = 1;
    if (opened == 2) {
      SktMarkInert("type_of_infiltration", "the flow of this build has no infiltration");
      ReadWaterConcentration(d.infiltration, "type_of_infiltration", "INFILTRATION", "infiltration",
                             "Format not supported for infiltration.", mesh, tr.time_axis);
    } else {
      InitDataSpec(d.infiltration.data, 1);
    }
    CloseSections(opened);

    try {
      // One record per HD source, in the HD order (index 0 is SOURCE_1).
      d.sources.resize(static_cast<std::size_t>(nsources));
    } catch (const std::bad_alloc&) {
      OutOfMemory("SetupSourceAD");
    }
    opened = OpenComponentSection(tr, "SOURCES", k);
    for (int i = 1; i <= nsources; ++i) {
      TrSourceConcentration& s = d.sources[static_cast<std::size_t>(i - 1)];
      const SourceRecord& hs = hd.sources.sources[static_cast<std::size_t>(i - 1)];
      // A source without SOURCE_i, or a component without SOURCES/COMPONENT_k, gets an initialised
      // spec with no data opened.
      if (opened == 2 && SktSectionExists("SOURCE", i)) {
        SktOpenSection("SOURCE", i);
        ReadSourceConcentration(s, mesh, hs, tr.time_axis);
        SktCloseSection();
      } else {
        InitDataSpec(s.data, 1);
      }
    }
    CloseSections(opened);
  }
}

void CheckDecayTR(const TrComponentData& d, const Array1<int>& file_index) {
  // A negative rate is growth: the implicit division by 1 + dt k then
  // passes zero at dt k = -1 and the concentration changes sign and grows
  // without bound. Refused, as a rate that is not a number.
  const ElementField& f = d.decay;
  const std::string tail = "; a decay rate must be 0 or more (1/s)";
  // The constant form checks only constant_value; the map form checks every value.
  if (f.format == 0) {
    if (!(f.constant_value >= 0.0))
      FatalError("SetupPropertyTR: Invalid decay rate (constant_value = " + Number(f.constant_value) +
                 " in " + d.decay_section + ")" + tail);
    return;
  }
  for (int e = 1; e <= f.values.size(); ++e) {
    // A value that is not a number fails this comparison and is refused like a negative one.
    if (f.values[e] >= 0.0) continue;
    const int place = file_index.size() >= e ? file_index[e] : e;
    FatalError("SetupPropertyTR: Invalid decay rate " + Number(f.values[e]) + " at element " +
               std::to_string(place) + " of item " + std::to_string(f.item_number) + " of file " +
               ZrnLogName(f.file_name) + " (" + d.decay_section + ")" + tail);
  }
}

void SetupInitialConditionsTR(TrModule& tr, const HdModule& hd, const Mesh& mesh) {
  const int ne = LocalElements(mesh.elements);
  for (int k = 1; k <= tr.number_of_components; ++k) {
    TrComponentData& d = tr.data[k];
    const int opened = OpenComponentSection(tr, "INITIAL_CONDITIONS", k);
    // Only type 1 exists; without the section every local element takes initial_default.
    if (opened == 2) {
      SktReadKeyword("type", d.initial_type, 1);
      if (d.initial_type != 1) FatalError("Initial condition type not supported" + Where("type", d.initial_type));
      ReadElementFieldHD(d.initial, d.initial_default, hd.state.element_places, ne, false,
                         "Initial condition format not supported (format in " + SktSectionPath() + ")",
                         "SetupInitialConditionsTR", tr.time_axis);
    } else {
      d.initial.values.assign(ne, d.initial_default);
    }
    CloseSections(opened);
    const TrComponent& c = tr.components[k];
    // The component record's name and limits are copied into the solver's component before
    // allocation; AllocateComponentAD sets c to 0, so the initial values are applied only at the
    // start time.
    d.ad.name = c.name;
    d.ad.minimum = c.minimum_value;
    d.ad.maximum = c.maximum_value;
    AllocateComponentAD(hd, d.ad);
  }
}

void SetupBoundCondTR(TrModule& tr, const HdModule& hd, const Mesh& mesh) {
  const HdBoundary& bc = hd.boundary;
  int status = 0;
  // A nonzero status means there is no BOUNDARY_CONDITIONS section; every code then keeps type 1
  // and its initialised spec.
  SktOpenSection("BOUNDARY_CONDITIONS", kNoIndex, &status);
  const bool have_section = status == 0;
  for (int k = 1; k <= tr.number_of_components; ++k) {
    TrComponentData& d = tr.data[k];
    try {
      // The solver's boundary arrays follow the HD face list, one slot per boundary face of every
      // code.
      d.codes.assign(bc.ncodes);
      d.ad.boundary_type.assign(bc.faces.size(), kAdBoundaryNone);
      d.ad.boundary_c.assign(bc.faces.size(), 0.0);
      int nmax = 0;
      for (int code = 1; code <= bc.ncodes; ++code) nmax = std::max(nmax, bc.codes[code].nfaces);
      // One work buffer, sized for the largest code and for the local elements, serves both face
      // inputs and element inputs.
      d.work.assign(std::max(nmax, LocalElements(mesh.elements)), 0.0);
    } catch (const std::bad_alloc&) {
      OutOfMemory("SetupBoundCondTR");
    }
    for (int code = 1; code <= bc.ncodes; ++code) {
      TrBoundaryCode& b = d.codes[code];
      InitDataSpec(b.data, 1);
      int opened = 0;
      // CODE_c may exist without this component's subsection; the count of opened sections is
      // closed either way.
      if (have_section && SktSectionExists("CODE", code)) {
        SktOpenSection("CODE", code);
        opened = 1;
        if (ComponentExists(tr, k)) {
          OpenComponent(tr, k);
          opened = 2;
          ReadBoundaryCode(b, hd, mesh, code);
        }
      }
      CloseSections(opened);
      const int hd_type = bc.codes[code].type;
      // A code counts as open flow only when it has faces and its flow type is neither land type.
      const bool open_flow = bc.codes[code].nfaces > 0 && hd_type != kBcLand && hd_type != kBcLand2;
      // Cyclic must agree on both sides for a code with faces; a code without faces is exempt.
      if ((hd_type == kBcCyclic) != (b.type == kTrBoundaryCyclic) && bc.codes[code].nfaces > 0)
        FatalError("SetupBoundCondTR: the flow boundary of code " + std::to_string(code) + " is " +
                   (hd_type == kBcCyclic ? "cyclic" : "not cyclic") + ", the transport boundary type " +
                   std::to_string(b.type) + " of " + CodeSection(tr, code, k) + " must " +
                   (hd_type == kBcCyclic ? "be" : "not be") + " 6 (cyclic)");
      // Boundary values on a land code only warn, as land faces carry nothing.
      if (!open_flow && (b.type == kTrBoundaryValue || b.type == kTrBoundaryAlong) &&
          bc.codes[code].nfaces > 0)
        Warning(CodeSection(tr, code, k) + ": the flow boundary of code " + std::to_string(code) +
                " is land; its transport data are not used");
    }
    // Pairing waits until every code has been read, since the partner's type must be known.
    PairCyclicTR(tr, d, bc, k);
    // The solver's kind of every face of the flow's face list.
    for (int code = 1; code <= bc.ncodes; ++code) {
      const BoundaryCondition& hb = bc.codes[code];
      const TrBoundaryCode& b = d.codes[code];
      // A cyclic face takes the element behind its partner face as the flow does.
      const int kind = b.type == kTrBoundaryValue || b.type == kTrBoundaryAlong ? kAdBoundaryValue : kAdBoundaryNone;
      // The faces of a code occupy a contiguous run of the HD face list starting at first_face.
      for (int j = 0; j < hb.nfaces; ++j) d.ad.boundary_type[hb.first_face + j] = kind;
    }
  }
  // Closes BOUNDARY_CONDITIONS only when it was opened.
  if (have_section) SktCloseSection();
}

}  // namespace vhd
