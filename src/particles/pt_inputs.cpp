// Inputs of the particles besides the flow (pt_inputs.hpp).

#include "particles/pt_inputs.hpp"

#include <array>
#include <new>
#include <string>

#include "io/setup.hpp"
#include "log/log.hpp"
#include "mesh/femdata.hpp"

namespace vhd {

namespace {

// The formats every input here accepts: a constant, the two point series and a map.
constexpr std::array<int, 4> kFormats = {kDataConstant, kDataFile, kDataFileOnce, kDataFileMap};

// Opens an input definition on the elements: a map (format 3) gives one value
// per held element, a constant or a point series one for the whole mesh.
void OpenOnElements(const PtModule& pt, DataSpec& spec) {
  FemDataRequest request;
  // A map is asked for one value per element; a constant or a series, one value for the whole
  // mesh.
  request.expect = spec.format == kDataFileMap ? FemDataExpect::kArea : FemDataExpect::kPoint;
  request.location = FemDataLocation::kElements;
  request.mesh = pt.mesh;
  request.projection = pt.mesh->projection;
  FemDataOpen(spec, request, pt.time);
}

void Allocate(Array1<double>& a, int n) {
  try {
    // Sizes the array to n zeros, turning a failed allocation into the setup's own out-of-memory
    // error.
    a.assign(n, 0.0);
  } catch (const std::bad_alloc&) {
    FatalError("SetupPT: Out of memory");
  }
}

}  // namespace

void SetupInputsPT(PtModule& pt) {
  // Every array below is sized to the held elements.
  const int ne = pt.mesh->elements.nelements;
  if (SktSectionExists("CRITICAL_SHEAR_PARAMETER")) {
    SktOpenSection("CRITICAL_SHEAR_PARAMETER");
    ReadDataSpec(pt.critical_shear_spec, 1, kFormats, "Format not supported for critical shear parameter", {0.1});
    OpenOnElements(pt, pt.critical_shear_spec);
    // This flag makes UpdateInputsPT read the values into critical_shear at every update.
    pt.critical_shear_given = true;
    Allocate(pt.critical_shear, ne);
    // The section is read and opened even when no class erodes; that case only warns.
    bool erosion = false;
    for (const PtClass& c : pt.classes) erosion = erosion || c.erosion;
    if (!erosion)
      Warning("SetupPT: CRITICAL_SHEAR_PARAMETER is read, but no class has EROSION (" + SktSectionPath() + ")");
    SktCloseSection();
  }
  // These sections are read and their data opened to check them; their DataSpecs are kept only so
  // CloseInputsPT can close them.
  const struct {
    const char* section;
    DataSpec* spec;
    const char* message;
  } unused[] = {
      {"TEMPERATURE", &pt.temperature, "Format not supported for temperature"},
      {"SALINITY", &pt.salinity, "Format not supported for salinity"},
      {"Density", &pt.density, "Format not supported for density"},
  };
  for (const auto& u : unused) {
    if (!SktSectionExists(u.section)) continue;
    SktOpenSection(u.section);
    ReadDataSpec(*u.spec, 1, kFormats, u.message);
    OpenOnElements(pt, *u.spec);
    Warning("SetupPT: " + std::string(u.section) + " is read and checked; no process of the particles uses it (" +
            SktSectionPath() + ")");
    SktCloseSection();
  }
}

void OpenWindPT(PtModule& pt) {
  OpenOnElements(pt, pt.wind_spec);
  // A map fills the per-element arrays, while other formats fill the scalars wind_x and wind_y;
  // WindXPT and WindYPT choose between them by wind_map.
  pt.wind_map = pt.wind_spec.format == kDataFileMap;
  if (pt.wind_map) {
    Allocate(pt.wind_x_e, pt.mesh->elements.nelements);
    Allocate(pt.wind_y_e, pt.mesh->elements.nelements);
  }
}

void BedRoughnessFromHdPT(PtModule& pt, const HdBedResistance& bed) {
  // Only drift profile types 1 and 3 need a roughness, and a BED_ROUGHNESS already given is kept.
  const bool needed = pt.drift.type == 1 || pt.drift.type == 3;
  if (pt.bed_roughness_given || !needed) return;
  switch (bed.type) {
    case kBedNone:
      return;  // no bed resistance: the default roughness
    case kBedRoughness:
      // Format 0 is a constant over the mesh, the only bed roughness one profile can take.
      if (bed.coefficient.format != 0)
        FatalError(
            "SetupPT: the bed roughness of HD varies over the mesh; the particles' logarithmic "
            "profile needs "
            "one roughness: give BED_ROUGHNESS in PARTICLE_TRACKING_MODULE");
      pt.drift.bed_roughness = bed.coefficient.constant_value;
      WriteValueLine("Bed roughness of the particles from HD (m): %", pt.drift.bed_roughness);
      return;
    case kBedManning:
      FatalError("Manning no. in HD is not convertable (give BED_ROUGHNESS in PARTICLE_TRACKING_MODULE)");
    case kBedChezy:
      FatalError(
          "Chezy coefficient in HD is not convertable (give BED_ROUGHNESS in "
          "PARTICLE_TRACKING_MODULE)");
    case kBedDragCoefficient:
      FatalError(
          "Drag coefficient specified in HD can not be  converted to Nikuradse coefficient "
          "automatically (give "
          "BED_ROUGHNESS in PARTICLE_TRACKING_MODULE)");
    default:
      FatalError(
          "SetupPT: the bed roughness of HD varies with the flow direction or the waves; the "
          "particles' "
          "logarithmic profile needs one roughness: give BED_ROUGHNESS in "
          "PARTICLE_TRACKING_MODULE");
  }
}

void UpdateInputsPT(PtModule& pt, double t) {
  if (pt.wind) {
    if (pt.wind_map) {
      // Item 1 of the wind data is x and item 2 is y, read into the arrays for a map or as single
      // values otherwise.
      FemDataRead(pt.wind_spec, 1, t, pt.wind_x_e);
      FemDataRead(pt.wind_spec, 2, t, pt.wind_y_e);
    } else {
      pt.wind_x = FemDataValue(pt.wind_spec, 1, t);
      pt.wind_y = FemDataValue(pt.wind_spec, 2, t);
    }
  }
  if (pt.critical_shear_given) FemDataRead(pt.critical_shear_spec, 1, t, pt.critical_shear);
}

void CloseInputsPT(PtModule& pt) {
  // All five definitions are closed here, including those read only to be checked.
  for (DataSpec* s : {&pt.wind_spec, &pt.critical_shear_spec, &pt.temperature, &pt.salinity, &pt.density})
    FemDataClose(*s);
}

}  // namespace vhd
