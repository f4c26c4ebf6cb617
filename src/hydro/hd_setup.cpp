// HD module setup: the sections HYDRODYNAMIC_MODULE, EQUATION, SPACE,
// SOLUTION_TECHNIQUE and INITIAL_CONDITIONS, the allocation of the flow
// state, the initial state, the velocity/flux conversions and the time-step
// statistics.

#include <algorithm>
#include <cmath>
#include <string>

#include "core/omp.hpp"
#include "hydro/hd_module.hpp"
#include "hydro/hd_setup_fields.hpp"
#include "io/setup.hpp"
#include "log/log.hpp"
#include "mesh/mesh.hpp"

namespace vhd {

namespace {

// Builds the one message used for an unsupported integer keyword, naming the routine, the key, its
// value, the open section's path and the accepted values, then stops the run through FatalError.
[[noreturn]] void KeyError(std::string_view routine, std::string_view key, long long value,
                           std::string_view expected) {
  FatalError(std::string(routine) + ": " + std::string(key) + " = " + std::to_string(value) + " in " +
             SktSectionPath() + " is not supported (" + std::string(expected) + ")");
}

// Both bounds are inclusive. For example, lo = 1 and hi = 2 accept 1 and 2, while 0 or 3 fails
// with the message "1 to 2".
void CheckRange(std::string_view routine, std::string_view key, int value, int lo, int hi) {
  if (value < lo || value > hi) {
    KeyError(routine, key, value, std::to_string(lo) + " to " + std::to_string(hi));
  }
}

// Mesh numbers are 1-based and must name one of the run's meshes. An absent key takes 1, so a
// single-mesh run needs no SPACE entries. A value of 0 or of nmeshes + 1 stops the run.
void ReadMeshIndex(std::string_view key, int& index, int nmeshes) {
  SktReadKeyword(key, index, 1);
  if (index < 1 || index > nmeshes) {
    FatalError("SetupSpaceHD: " + std::string(key) + " = " + std::to_string(index) + " in " +
               SktSectionPath() + " but the run has " + std::to_string(nmeshes) + " mesh(es)");
  }
}

// Sections of the HD module for features this build does not have. Each is
// off when every one of its switches is 0; a switch that is absent takes the
// default given.
struct FeatureSwitch {
  // A null key marks an unused slot. The two-slot array leaves its second entry in this state when
  // a feature has only one switch.
  const char* key = nullptr;
  int def = 0;
};

struct UnavailableFeature {
  const char* section;
  const char* title;
  // Up to two switches per feature. Unused slots are skipped through their null key.
  FeatureSwitch switches[2];
};

constexpr UnavailableFeature kUnavailableFeatures[] = {
    {"INFILTRATION", "Infiltration", {{"type", 0}}},
};

// Temperature and salinity, when the caller has no module for them.
constexpr UnavailableFeature kTemperatureSalinity = {
    "TEMPERATURE_SALINITY_MODULE", "Temperature and salinity", {{"temperature_mode", 0}, {"salinity_mode", 0}}};

// Does nothing when the section is absent. Otherwise every switch must be 0 or below, whether it
// was given or only defaulted. A positive value stops the run, and the message says whether that
// value was the default.
void RefuseUnavailableFeatureHD(const UnavailableFeature& feature) {
  if (!OpenOptionalSectionHD(feature.section)) return;
  for (const FeatureSwitch& sw : feature.switches) {
    if (!sw.key) continue;
    // Checked before the read so the error can tell a written value from the default.
    const bool given = SktHasKeyword(sw.key);
    int value = sw.def;
    SktReadKeyword(sw.key, value, sw.def);
    if (value > 0) {
      FatalError("SetupHD: " + std::string(feature.title) + " is not available in this build (" + sw.key +
                 " = " + std::to_string(value) + (given ? "" : ", the default") + " in " + SktSectionPath() +
                 ")");
    }
  }
  // Switched off: its other keywords are not read.
  SktSkipSection();
  // The section is skipped and closed only when all switches are off, which leaves the reader's
  // position after it.
  SktCloseSection();
}

}  // namespace

// Called from SetupHD between the wind and precipitation setups, so each listed section is checked
// at that point of the read order.
void RefuseUnavailableFeaturesHD() {
  for (const UnavailableFeature& feature : kUnavailableFeatures) RefuseUnavailableFeatureHD(feature);
}

// ---- setup -----------------------------------------------------------------------

void SetupHD(HdModule& hd, const RunControl& run, const TimeAxis& time, const ModuleSelection& modules,
             const std::vector<Mesh>& meshes, const SetupTsHook& setup_ts) {
  // Gathers the address of each mesh in order, so index k - 1 of the pointer list is mesh number
  // k.
  std::vector<const Mesh*> pointers;
  for (const Mesh& m : meshes) pointers.push_back(&m);
  SetupHD(hd, run, time, modules, pointers, setup_ts);
}

void SetupHD(HdModule& hd, const RunControl& run, const TimeAxis& time, const ModuleSelection& modules,
             const std::vector<const Mesh*>& meshes, const SetupTsHook& setup_ts) {
  // These run-wide values are copied before any section is read, because the readers below depend
  // on them: overall_dt sets the time-step defaults and use_gpu sets the GPU checks.
  hd.overall_dt = time.dt;
  hd.time_axis = time;
  hd.process_id = run.process_id;
  hd.nprocesses = run.nprocesses;
  hd.use_gpu = !run.gpu_devices.empty();
  hd.ndim = modules.ndim;

  SktOpenSection("HYDRODYNAMIC_MODULE");
  // mode defaults to 2 and must match the module selection. A mode below 1 switches the module
  // off, and its whole section is skipped with no state allocated.
  SktReadKeyword("mode", hd.mode, 2);
  if (hd.mode != modules.hd) FatalError("mode is illegal");
  if (hd.mode < 1) {
    SktSkipSection();
    SktCloseSection();
    return;
  }
  // The equation is read before the dimension check so that a 3D run first gets its formulation
  // validated, and only then the refusal of 3D itself.
  SetupEquationHD(hd);
  if (hd.ndim == 3) {
    FatalError("SetupHD: 3D hydrodynamics is not available; this engine solves the 2D "
               "(depth-integrated) equations only - set number_of_dimensions = 2 in DOMAIN");
  }
  SetupSpaceHD(hd, meshes);
  // The state lives on the velocity mesh. number_of_2D_mesh_velocity is 1-based and SetupSpaceHD
  // has checked it against the mesh count, so the subtraction cannot index outside the list.
  const Mesh& mesh = *meshes[static_cast<std::size_t>(hd.number_of_2D_mesh_velocity - 1)];
  // Allocation comes before the later setups, which write into the per-element arrays it sizes.
  AllocateStateHD(hd, mesh);
  SetupFloodDryHD(hd);
  SetupDepthHD(hd, mesh);
  SetupEddy(hd, mesh);
  SetupBedResistanceHD(hd, mesh);
  SetupCoriolisHD(hd);
  SetupWindHD(hd);
  RefuseUnavailableFeaturesHD();
  SetupPrecipitationHD(hd, mesh);
  SetupSourcesHD(hd, mesh);
  SetupRadiationStressHD(hd, mesh);
  SetupIceHD(hd, mesh);
  SetupTideHD(hd);
  // The solution technique is read after the flood-dry, ice and equation setups because its
  // defaults and checks read hd.flood_dry.type, hd.ice_type and hd.formulation.
  SetupSolutionMethodHD(hd);
  // Initial conditions are only read in mode 2. In mode 1, hd.initial keeps whatever it held.
  if (hd.mode == 2) SetupInitialConditionsHD(hd);
  SetupBoundCondHD(hd, mesh, hd.boundary);
  // A supplied hook takes over the temperature and salinity setup. Without one, an enabled
  // temperature/salinity section or heat-exchange evaporation stops the run.
  if (setup_ts) {
    setup_ts(hd, mesh);
  } else {
    RefuseUnavailableFeatureHD(kTemperatureSalinity);
    if (hd.precipitation.type_of_evaporation == 2)
      FatalError("SetupHD: Evaporation from the heat exchange is not available in this build "
                 "(type_of_evaporation = 2 in PRECIPITATION_EVAPORATION)");
  }
  SetupTimingHD(hd);
  // Closes HYDRODYNAMIC_MODULE, which has stayed open through every nested setup above.
  SktCloseSection();
}

// Maps a user formulation onto the solver's codes. 4 always becomes 1, and in 3D 5 becomes 3 and 6
// becomes 2. Any other value passes through unchanged. For example, in 2D a 5 stays 5 and is then
// rejected by SetupEquationHD.
int MapFormulationHD(int formulation, int ndim) {
  if (formulation == 4) return 1;
  if (ndim == 3 && formulation == 5) return 3;
  if (ndim == 3 && formulation == 6) return 2;
  return formulation;
}

void SetupEquationHD(HdModule& hd) {
  // EQUATION is optional. Without it the formulation is 1, and time_formulation keeps its previous
  // value.
  const bool open = OpenOptionalSectionHD("EQUATION");
  int formulation = 1;
  if (open) {
    SktReadKeyword("formulation", formulation, 1);
    SktReadKeyword("time_formulation", hd.time_formulation, 2);
  }
  hd.formulation = MapFormulationHD(formulation, hd.ndim);
  // After the mapping, a 2D run accepts only 1. Both the written 1 and the written 4 reach that
  // value.
  if (hd.ndim == 2 && hd.formulation != 1) {
    KeyError("SetupEquationHD", "formulation", formulation,
             "a 2D run solves the hydrostatic shallow-water equations: 1, or the legacy 4");
  }
  // In 3D only the mapped codes 1 to 3 are valid, which means the inputs 1, 4, 5 and 6. The
  // message quotes the user's unmapped value.
  if (hd.ndim == 3 && (hd.formulation < 1 || hd.formulation > 3)) {
    KeyError("SetupEquationHD", "formulation", formulation, "1 to 6");
  }
  if (open) SktCloseSection();
}

void SetupSpaceHD(HdModule& hd, const std::vector<const Mesh*>& meshes) {
  // An empty mesh list stops the run here, before any index below could read it.
  const int n = static_cast<int>(meshes.size());
  if (n < 1) FatalError("SetupSpaceHD: the run has no mesh");
  // Without SPACE, the three mesh numbers keep the values they already held in hd.
  if (OpenOptionalSectionHD("SPACE")) {
    ReadMeshIndex("number_of_2D_mesh_geometry", hd.number_of_2D_mesh_geometry, n);
    ReadMeshIndex("number_of_2D_mesh_velocity", hd.number_of_2D_mesh_velocity, n);
    ReadMeshIndex("number_of_2D_mesh_elevation", hd.number_of_2D_mesh_elevation, n);
    SktCloseSection();
  }
  const bool same = hd.number_of_2D_mesh_geometry == hd.number_of_2D_mesh_velocity &&
                    hd.number_of_2D_mesh_velocity == hd.number_of_2D_mesh_elevation;
  // mesh_flag is 2 when geometry, velocity and elevation all use one mesh, and 1 otherwise.
  hd.mesh_flag = same ? 2 : 1;
  const Mesh& geometry = *meshes[static_cast<std::size_t>(hd.number_of_2D_mesh_geometry - 1)];
  // The projection comes from the geometry mesh. A geographic projection gives code 2 and an
  // earth-radius metric, while any other projection gives code 1 with a radius of 1.0.
  hd.projection = IsGeographic(geometry.projection) ? 2 : 1;
  hd.metric_radius = hd.projection == 2 ? kPhysical.earth_radius : 1.0;
  const Mesh& velocity = *meshes[static_cast<std::size_t>(hd.number_of_2D_mesh_velocity - 1)];
  // The velocity mesh must be 2D and hold elements, since AllocateStateHD sizes every element
  // array from it.
  if (velocity.ndim != 2 || velocity.elements.nelements < 1) {
    FatalError("SetupSpaceHD: mesh " + std::to_string(hd.number_of_2D_mesh_velocity) +
               " (number_of_2D_mesh_velocity) is not a 2D mesh with elements");
  }
}

// Returns the CFL length as four times the area over the perimeter. For a 10 m square this is 4 *
// 100 / 40 = 10 m. When the face lengths sum to 0 or less, it falls back to the length stored in
// the element table.
double CflLengthHD(const Mesh& mesh, int e) {
  const ElementTable& el = mesh.elements;
  double perimeter = 0.0;
  for (int j = 1; j <= ElementFaceCount(el, e); ++j) perimeter += FaceLengthMetres(mesh, ElementFace(el, e, j));
  return perimeter > 0.0 ? 4.0 * ElementAreaMetres(mesh, e) / perimeter : el.length[e];
}

void AllocateVelocityGradientsHD(HdState& s) {
  // A correctly sized array means the gradients already exist. Returning early keeps repeated
  // calls from zeroing gradients that are in use.
  if (s.ux.size() == s.nelements) return;
  for (Array1<double>* a : {&s.ux, &s.uy, &s.vx, &s.vy}) a->assign(s.nelements, 0.0);
}

void AllocateStateHD(HdModule& hd, const Mesh& mesh) {
  HdState& s = hd.state;
  const ElementTable& el = mesh.elements;
  // The owned and halo elements only (the rest of the mesh is never read
  // in the time loop).
  const int ne = LocalElements(el);
  s.nelements = ne;
  // When the element table gives no count of interior elements, every local element is treated as
  // owned.
  s.nelements_owned = el.nelements_int > 0 ? el.nelements_int : ne;
  s.nelements_local = ne;
  s.nfaces = LocalFaces(mesh.faces);
  s.nnodes = mesh.nodes.nnodes;
  // Records where each held element sits in global file order. Element files are later read
  // through this map.
  s.element_places = HeldElementPlaces(el.file_index, GlobalElements(el));

  for (Array1<double>* a : {&s.eta, &s.d, &s.h, &s.P, &s.Q, &s.u, &s.v, &s.length, &s.h_old, &s.P_old, &s.Q_old,
                            &s.cf, &s.cf_surface, &s.tau_x, &s.tau_y, &s.nu_t, &s.cfl_rate}) {
    a->assign(ne, 0.0);
  }
  // The four velocity-gradient arrays are allocated only when horizontal eddy viscosity is on.
  if (hd.eddy.horizontal.type > 0) AllocateVelocityGradientsHD(s);
  // Every element starts wet, as does its copy for the previous step.
  s.wetdry.assign(ne, kWet);
  s.wetdry_old.assign(ne, kWet);
  s.face_flux_len.assign(s.nfaces, 0.0);
  s.face_d.assign(s.nfaces, 0.0);
  s.z_node.assign(s.nnodes, 0.0);
  hd.flood_dry.mass_cut.assign(ne, 0.0);

  // The latitude metric is copied only when the mesh supplies at least ne values of both cos and
  // tan. Otherwise a geographic run keeps cos = 1 and tan = 0, the flat-plane values.
  const bool has_metric = el.cos_lat.size() >= ne && el.tan_lat.size() >= ne;
  if (hd.projection == 2) {
    s.cos_lat.assign(ne, 1.0);
    s.tan_lat.assign(ne, 0.0);
  }
  for (int e = 1; e <= ne; ++e) {
    // The still-water depth is minus the bed elevation. A bed at -4 m gives d = 4. With eta = 0
    // the total depth h equals d, so land (d < 0) starts with negative h until InitialiseStateHD
    // clamps it.
    s.d[e] = -el.zc[e];
    s.length[e] = CflLengthHD(mesh, e);
    if (hd.projection == 2 && has_metric) {
      s.cos_lat[e] = el.cos_lat[e];
      s.tan_lat[e] = el.tan_lat[e];
    }
    s.eta[e] = 0.0;
    s.h[e] = s.d[e];
  }
  for (int n = 1; n <= s.nnodes; ++n) s.z_node[n] = mesh.nodes.z[n];
  for (int f = 1; f <= s.nfaces; ++f) {
    const int e1 = mesh.faces.element1[f];
    const int e2 = mesh.faces.element2[f];
    // A face touching an element outside the local set is left at depth 0.
    if (e1 > ne || e2 > ne) continue;  // beyond the halo
    // An interior face takes the mean of its two depths: d = 3 and d = 5 give 4. A boundary face,
    // whose element2 is 0 or less, takes its one element's depth.
    s.face_d[f] = e2 > 0 ? 0.5 * (s.d[e1] + s.d[e2]) : s.d[e1];
  }
}

void SetupSolutionMethodHD(HdModule& hd) {
  static constexpr const char* kWho = "SetupSolutionMethodHD";
  HdSolutionTechnique& st = hd.solution;
  HdTimeStepControl& tc = hd.time_step;
  const bool open = OpenOptionalSectionHD("SOLUTION_TECHNIQUE");
  // The name used in messages falls back to the bare section name when the section is absent.
  const std::string where = open ? SktSectionPath() : std::string("SOLUTION_TECHNIQUE");
  // Without the section every key takes its default (the readers below are
  // only called with the section open).
  auto read_int = [&](std::string_view key, int& value, int def) {
    // Each reader sets the default first, so an absent section still leaves every field defined.
    value = def;
    if (open) SktReadKeyword(key, value, def);
  };
  auto read_bool = [&](std::string_view key, bool& value, bool def) {
    value = def;
    if (open) SktReadKeyword(key, value, def);
  };
  auto read_double = [&](std::string_view key, double& value, double def) {
    value = def;
    if (open) SktReadKeyword(key, value, def);
  };

  read_int("scheme_of_time_integration", st.scheme_of_time_integration, 1);
  CheckRange(kWho, "scheme_of_time_integration", st.scheme_of_time_integration, 1, 2);
  read_int("scheme_of_space_discretization_horizontal", st.scheme_of_space_discretization_horizontal, 1);
  CheckRange(kWho, "scheme_of_space_discretization_horizontal", st.scheme_of_space_discretization_horizontal,
             1, 2);
  // Selects second-order reconstruction. This choice drives the presets, the extra keys read and
  // the time-integration override below.
  const bool second = st.scheme_of_space_discretization_horizontal == 2;
  // A one-stage (forward Euler) step over a linear reconstruction amplifies
  // smooth waves unless a gradient limiter clips every extremum: a 20 m/s
  // wind over a closed basin 10 m deep raised the surface by 14 to 22 m in
  // an hour that way, where the two-stage step stays within 1 cm. Second
  // order in space therefore takes the two-stage step.
  if (second && st.scheme_of_time_integration == 1) {
    // A value the user wrote gets a warning. A value taken from the default is only logged.
    if (open && SktHasKeyword("scheme_of_time_integration")) {
      Warning("SOLUTION_TECHNIQUE: scheme_of_time_integration = 1 (one stage) is unstable with "
              "scheme_of_space_discretization_horizontal = 2; the two-stage integration "
              "(scheme_of_time_integration = 2) is used");
    } else {
      WriteLogLine("      scheme_of_time_integration : 2 (the two stages of second order in space)");
    }
    st.scheme_of_time_integration = 2;
  }

  // Presets of the reconstruction for the order chosen.
  st.gradient_calculation = 2;
  st.gradient_limiter = 0;
  st.face_value_limiter = second ? 2 : 0;
  st.boundary_correction = 1;
  st.preserve_dU = second;
  st.face_average_d = second ? 1 : 0;
  st.face_limit_dry = second;
  // Only second order lets the user override the reconstruction presets. First order with ice type
  // 2 or above may change just the gradient limiter and the boundary correction, and all other
  // first-order runs keep the presets.
  if (second) {
    read_int("gradient_calculation", st.gradient_calculation, st.gradient_calculation);
    read_int("gradient_limiter", st.gradient_limiter, st.gradient_limiter);
    read_int("face_value_limiter", st.face_value_limiter, st.face_value_limiter);
    read_int("boundary_correction", st.boundary_correction, st.boundary_correction);
    read_bool("preserve_dU", st.preserve_dU, st.preserve_dU);
    read_int("face_average_d", st.face_average_d, st.face_average_d);
    read_bool("face_limit_dry", st.face_limit_dry, st.face_limit_dry);
  } else if (hd.ice_type >= 2) {
    read_int("gradient_limiter", st.gradient_limiter, st.gradient_limiter);
    read_int("boundary_correction", st.boundary_correction, st.boundary_correction);
  }
  // Ranges are checked after the reads, so they apply to presets and user values alike.
  CheckRange(kWho, "gradient_calculation", st.gradient_calculation, 1, 3);
  CheckRange(kWho, "gradient_limiter", st.gradient_limiter, 0, 3);
  CheckRange(kWho, "face_value_limiter", st.face_value_limiter, 0, 3);
  CheckRange(kWho, "boundary_correction", st.boundary_correction, 1, 2);
  CheckRange(kWho, "face_average_d", st.face_average_d, 0, 2);
  st.s_blend = second ? 1.0 : 0.0;

  st.type_of_filtering = 0;
  st.filtering_coefficient = 0.01;
  // Filtering is read only at second order. First order always runs with type 0 and coefficient
  // 0.01.
  if (second) {
    read_int("type_of_filtering", st.type_of_filtering, 0);
    CheckRange(kWho, "type_of_filtering", st.type_of_filtering, 0, 1);
    if (st.type_of_filtering > 0) read_double("filtering_coefficient", st.filtering_coefficient, 0.01);
  }
  read_int("type_of_Riemann_solver", st.type_of_Riemann_solver, 1);
  CheckRange(kWho, "type_of_Riemann_solver", st.type_of_Riemann_solver, 0, 4);
  // The warning is skipped for formulation 3, which is only reachable in 3D.
  if (st.type_of_Riemann_solver == 0 && hd.formulation != 3) {
    Warning(std::string(kWho) + ": type_of_Riemann_solver = 0 in " + where +
            ": the central flux does not damp waves of the mesh's scale; they grow where bed friction is too weak "
            "to damp them (types 1 to 4 damp them)");
  }
  // The type-4 flux holds water at rest over a sloping bed only when both
  // sides of a face see one depth below the datum, the face's own: its
  // contact speed (u_L + u_R)/2 + c_L - c_R moves water whose two sides see
  // different depths (first order, each side with its centre depth: a lake
  // at rest on an estuary's banks ran at 2.4 m/s).
  if (st.type_of_Riemann_solver == 4 && st.face_average_d == 0) {
    // The override happens after the range check on face_average_d, and it applies whether the 0
    // came from the user or from the first-order preset.
    st.face_average_d = 1;
    const std::string why = "type_of_Riemann_solver = 4 holds water at rest only with the face depth";
    if (second) {
      Warning(std::string(kWho) + ": face_average_d = 0 in " + where + " is taken as 1: " + why);
    } else {
      WriteLogLine("      face_average_d : 1 (" + why + ")");
    }
  }
  st.type_of_entropy_fix = 1;
  // The entropy-fix choice is read only for Riemann solver 1. Every other solver keeps 1.
  if (st.type_of_Riemann_solver == 1) {
    read_int("type_of_entropy_fix", st.type_of_entropy_fix, 1);
    CheckRange(kWho, "type_of_entropy_fix", st.type_of_entropy_fix, 0, 1);
  }
  const int fd = hd.flood_dry.type;
  // Flood-dry types 1 and 3 make 2 the default for the bed-resistance discretization and 1 the
  // default for the CFL correction. Other types default these to 1 and 0.
  const bool fd_corrected = fd == 1 || fd == 3;
  read_int("bed_resistance_discretization", st.bed_resistance_discretization, fd_corrected ? 2 : 1);
  CheckRange(kWho, "bed_resistance_discretization", st.bed_resistance_discretization, 1, 2);
  read_int("type_of_land_condition", st.type_of_land_condition, 2);
  CheckRange(kWho, "type_of_land_condition", st.type_of_land_condition, 1, 2);

  // Time-step control.
  const double dt_min_default = std::min(0.01, hd.overall_dt / 100.0);
  read_double("CFL_critical_HD", tc.CFL_critical_HD, 1.0);
  read_double("dt_min_HD", tc.dt_min_HD, dt_min_default);
  read_double("dt_max_HD", tc.dt_max_HD, hd.overall_dt);
  read_int("CFL_correction_HD", tc.CFL_correction_HD, fd_corrected ? 1 : 0);
  read_double("CFL_critical_AD", tc.CFL_critical_AD, 1.0);
  read_double("dt_min_AD", tc.dt_min_AD, dt_min_default);
  read_double("dt_max_AD", tc.dt_max_AD, hd.overall_dt);
  read_double("CFL_critical_substeps_AD", tc.CFL_critical_substeps_AD, 0.8);
  read_int("error_level", tc.error_level, 0);
  read_int("maximum_number_of_errors", tc.maximum_number_of_errors, 200);
  CheckRange(kWho, "CFL_correction_HD", tc.CFL_correction_HD, 0, 1);
  CheckRange(kWho, "error_level", tc.error_level, 0, 2);
  auto positive = [&](std::string_view key, double value) {
    // The negated test also rejects NaN, which a plain value <= 0 comparison would let pass.
    if (!(value > 0.0)) {
      FatalError(std::string(kWho) + ": " + std::string(key) + " = " + NumberText(value) + " in " + where +
                 " must be greater than 0");
    }
  };
  positive("CFL_critical_HD", tc.CFL_critical_HD);
  positive("dt_min_HD", tc.dt_min_HD);
  positive("CFL_critical_AD", tc.CFL_critical_AD);
  positive("dt_min_AD", tc.dt_min_AD);
  // The maximum step may equal the minimum, which gives a fixed step, but it may not be smaller.
  if (tc.dt_max_HD < tc.dt_min_HD) {
    FatalError(std::string(kWho) + ": dt_max_HD (" + NumberText(tc.dt_max_HD) +
               ") is smaller than dt_min_HD (" + NumberText(tc.dt_min_HD) + ")");
  }
  if (tc.dt_max_AD < tc.dt_min_AD) {
    FatalError(std::string(kWho) + ": dt_max_AD (" + NumberText(tc.dt_max_AD) +
               ") is smaller than dt_min_AD (" + NumberText(tc.dt_min_AD) + ")");
  }

  // With a GPU, dynamic_list is read, and solver options outside the GPU's set stop the run. Those
  // options are non-hydrostatic formulations 2 and 3, gradient calculation 1, gradient limiters 1
  // to 3, face-value limiters 1 and 3, boundary correction 2, and Riemann solvers 0, 2 and 3.
  if (hd.use_gpu) {
    read_int("dynamic_list", st.dynamic_list, 1);
    if (hd.formulation == 2 || hd.formulation == 3) {
      FatalError("Non-hydrostatic Navier Stokes equations can not bw used with GPU");
    }
    if (st.gradient_calculation == 1) FatalError("This type of gradient calculation is not available using GPU");
    if (st.gradient_limiter >= 1 && st.gradient_limiter <= 3) {
      FatalError("This type of gradient limiter is not available using GPU");
    }
    if (st.face_value_limiter == 1 || st.face_value_limiter == 3) {
      FatalError("This type of face value limiter is not available using GPU");
    }
    if (st.boundary_correction == 2) FatalError("This type of boundary correction is not available using GPU");
    if (st.type_of_Riemann_solver == 0 || st.type_of_Riemann_solver == 2 || st.type_of_Riemann_solver == 3) {
      FatalError("This type of Riemann solver is not available using GPU");
    }
  }
  if (open) SktCloseSection();
}

void SetupInitialConditionsHD(HdModule& hd) {
  HdInitialConditions& ic = hd.initial;
  // Without the section, hd.initial keeps its existing values and nothing is read.
  if (!OpenOptionalSectionHD("INITIAL_CONDITIONS")) return;
  SktReadKeyword("type", ic.type, 0);
  // Type 0 reads nothing. Type 1 takes constants, type 2 reads the surface elevation from a file,
  // and type 3 reads total depth, optional still-water depth and velocities from a file. Any other
  // type stops the run.
  switch (ic.type) {
    case 0:
      break;
    case 1:
      SktReadKeyword("surface_elevation_constant", ic.surface_elevation_constant, 0.0);
      SktReadKeyword("u_velocity_constant", ic.u_velocity_constant, 0.0);
      SktReadKeyword("v_velocity_constant", ic.v_velocity_constant, 0.0);
      break;
    case 2:
      SktReadFileName("file_name_2d", ic.file_name_2d, std::string());
      SktReadKeyword("surface_elevation_item_no", ic.surface_elevation_item_no, 1);
      break;
    case 3:
      SktReadFileName("file_name_2d", ic.file_name_2d, std::string());
      SktReadKeyword("total_water_depth_item_no", ic.total_water_depth_item_no, 1);
      SktReadKeyword("still_water_depth_item_no", ic.still_water_depth_item_no, 0);
      SktReadKeyword("u_velocity_item_no", ic.u_velocity_item_no, 2);
      SktReadKeyword("v_velocity_item_no", ic.v_velocity_item_no, 3);
      break;
    default:
      FatalError("Type not supported for initial conditions");
  }
  // An empty file name fails here, at setup, instead of later when InitialiseStateHD opens the
  // file.
  if ((ic.type == 2 || ic.type == 3) && ic.file_name_2d.empty()) {
    FatalError("SetupInitialConditionsHD: file_name_2d missing in " + SktSectionPath());
  }
  SktCloseSection();
}

// ---- initial state -------------------------------------------------------------------

void InitialiseStateHD(HdModule& hd, const Mesh& mesh) {
  static constexpr const char* kWho = "InitialiseStateHD";
  HdState& s = hd.state;
  const HdInitialConditions& ic = hd.initial;
  const int ne = s.nelements;

  // Starts from rest with a zero surface, so type 0 and any item left unread default to these
  // values.
  for (int e = 1; e <= ne; ++e) {
    s.eta[e] = 0.0;
    s.u[e] = 0.0;
    s.v[e] = 0.0;
  }
  if (ic.type == 1) {
    for (int e = 1; e <= ne; ++e) {
      s.eta[e] = ic.surface_elevation_constant;
      s.u[e] = ic.u_velocity_constant;
      s.v[e] = ic.v_velocity_constant;
    }
  } else if (ic.type == 2) {
    // Type 2 reads only eta. Velocities stay 0, and h follows from eta + d below.
    ReadElementFileHD(ic.file_name_2d, ic.surface_elevation_item_no, s.element_places, ne, s.eta, kWho);
  } else if (ic.type == 3) {
    ZrnFile file;
    ZrnOpenInput(file, ic.file_name_2d);
    const ElementPlaces& order = s.element_places;
    Array1<double> scratch;
    // One scratch buffer is shared by all item reads from the open file.
    ReadElementItemHD(file, ic.total_water_depth_item_no, 0, order, ne, s.h, scratch, kWho);
    // A still-water-depth item of 0 keeps the mesh depth.
    if (ic.still_water_depth_item_no > 0) {
      ReadElementItemHD(file, ic.still_water_depth_item_no, 0, order, ne, s.d, scratch, kWho);
    }
    ReadElementItemHD(file, ic.u_velocity_item_no, 0, order, ne, s.u, scratch, kWho);
    ReadElementItemHD(file, ic.v_velocity_item_no, 0, order, ne, s.v, scratch, kWho);
    zrnFileClose(file);
    zrnHeaderDestroy(file);
    if (ic.still_water_depth_item_no > 0) {
      // A new d changes the face depths, so they are recomputed here with the same rule as in
      // AllocateStateHD.
      for (int f = 1; f <= s.nfaces; ++f) {
        const int e1 = mesh.faces.element1[f];
        const int e2 = mesh.faces.element2[f];
        if (e1 > ne || e2 > ne) continue;  // beyond the halo
        s.face_d[f] = e2 > 0 ? 0.5 * (s.d[e1] + s.d[e2]) : s.d[e1];
      }
    }
    int negative = 0;
    for (int e = 1; e <= ne; ++e) {
      // A negative total depth is set to 0 and counted. The surface then becomes eta = h - d: h =
      // 0 over d = 2 gives eta = -2.
      if (s.h[e] < 0.0) {
        ++negative;
        s.h[e] = 0.0;
      }
      s.eta[e] = s.h[e] - s.d[e];
    }
    if (negative > 0) {
      Warning(std::string(kWho) + ": " + std::to_string(negative) + " negative total water depth(s) in " +
              ZrnLogName(ic.file_name_2d) + " set to 0");
    }
  }
  // A surface below the bed means no water: the surface is put on the bed, so
  // that h = eta + d >= 0 holds in every element.
  for (int e = 1; e <= ne; ++e) {
    // A surface below the bed is lifted onto it. With d = 2 and eta = -3, eta becomes -2 and h
    // becomes 0.
    if (s.eta[e] + s.d[e] < 0.0) s.eta[e] = -s.d[e];
    s.h[e] = s.eta[e] + s.d[e];
  }
  // Fluxes are formed from the velocities first, so the flood-dry step sees P and Q. Velocities
  // are then rebuilt from those fluxes under the new wet/dry codes.
  CALCFLUXFROMVELOCITY(s);
  InitialFloodDryCodesHD(hd, mesh);
  if (hd.flood_dry.type > 0) CHECKFLOODDRYHD(hd, mesh);
  CALCVELOCITYFROMFLUX(s);

  double highest = -1e300;
  // Takes the highest of every owned element's surface and bed elevation. For example, surfaces up
  // to 1.2 m and a bank at 5 m give 5 m, and the margin is added to that.
  for (int e = 1; e <= s.nelements_owned; ++e) highest = std::max({highest, s.eta[e], -s.d[e]});
  hd.flood_dry.elevation_limit = highest + hd.flood_dry.elevation_margin;
  for (int e = 1; e <= ne; ++e) {
    // The previous-step copies start equal to the initial state, so the first step has a
    // consistent old state.
    s.h_old[e] = s.h[e];
    s.P_old[e] = s.P[e];
    s.Q_old[e] = s.Q[e];
  }
}

// ---- velocity and flux ---------------------------------------------------------------
// These run over every element, halo included: each element's values follow
// from its own h, P, Q (exchanged between processes), so the halo velocities
// that gradient stencils read stay current without a further exchange.

void CALCVELOCITYFROMFLUX(HdState& s) {
  CALCVELOCITYFROMFLUXCOMPONENT(s, 1);
  CALCVELOCITYFROMFLUXCOMPONENT(s, 2);
}

void CALCFLUXFROMVELOCITY(HdState& s) {
  CALCFLUXFROMVELOCITYCOMPONENT(s, 1);
  CALCFLUXFROMVELOCITYCOMPONENT(s, 2);
}

void CALCVELOCITYFROMFLUXCOMPONENT(HdState& s, int component) {
  // Component 1 maps P to u, and any other component maps Q to v. The element's wet/dry code
  // decides how VelocityFromFluxHD turns flux and depth into velocity.
  const double* flux = component == 1 ? s.P.data() : s.Q.data();
  double* vel = component == 1 ? s.u.data() : s.v.data();
  const double* h = s.h.data();
  const int* code = s.wetdry.data();
  const int ne = s.nelements;
  VHD_OMP_PARALLEL_FOR
  for (int e = 1; e <= ne; ++e) vel[e] = VelocityFromFluxHD(code[e], h[e], flux[e]);
}

void CALCFLUXFROMVELOCITYCOMPONENT(HdState& s, int component) {
  double* flux = component == 1 ? s.P.data() : s.Q.data();
  const double* vel = component == 1 ? s.u.data() : s.v.data();
  const double* h = s.h.data();
  const int ne = s.nelements;
  VHD_OMP_PARALLEL_FOR
  for (int e = 1; e <= ne; ++e) flux[e] = vel[e] * h[e];
}

// ---- statistics and timings -------------------------------------------------------------

void RecordTimeStepHD(HdModule& hd, double dt) {
  // The first step seeds both extremes, so the initial values of dt_smallest and dt_largest are
  // never compared.
  if (hd.n_steps == 0) {
    hd.dt_smallest = dt;
    hd.dt_largest = dt;
  } else {
    hd.dt_smallest = std::min(hd.dt_smallest, dt);
    hd.dt_largest = std::max(hd.dt_largest, dt);
  }
  ++hd.n_steps;
  hd.dt_last = dt;
  hd.dt_sum += dt;
}

void PrintTimeStepStatisticsHD(const HdModule& hd) {
  // With no steps recorded, the average prints as 0, and the minimum and maximum print whatever
  // values they hold.
  const double average = hd.n_steps > 0 ? hd.dt_sum / static_cast<double>(hd.n_steps) : 0.0;
  WriteLogLine("");
  WriteBanner("HD Time Step Statistics");
  WriteValueLine("Number of time steps  : %", hd.n_steps);
  WriteValueLine("Minimum time step (s) : %", hd.dt_smallest);
  WriteValueLine("Maximum time step (s) : %", hd.dt_largest);
  WriteValueLine("Average time step (s) : %", average);
  WriteBanner("");
}

void SetupTimingHD(HdModule& hd) {
  // Registers the timer group with kHdTimerCount slots. Each AddTiming call labels one slot, and
  // the time loop fills those slots by the same constants.
  InitTiming(hd.timing, "Hydrodynamics", kHdTimerCount);
  AddTiming(hd.timing, kHdTimerForcings, "Forcings and boundary values");
  AddTiming(hd.timing, kHdTimerProperties, "Bed resistance and eddy viscosity");
  AddTiming(hd.timing, kHdTimerDerivatives, "Fluxes and derivatives");
  AddTiming(hd.timing, kHdTimerUpdate, "Element update");
  AddTiming(hd.timing, kHdTimerFloodDry, "Flood and dry");
  AddTiming(hd.timing, kHdTimerTotal, "Total");
}

}  // namespace vhd
