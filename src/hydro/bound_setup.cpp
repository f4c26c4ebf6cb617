// Setup of the hydrodynamic boundary conditions: the CODE subsections of
// BOUNDARY_CONDITIONS, the tilting points and the face-condition list with
// its cyclic pairs.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "hydro/bound.hpp"
#include "hydro/hd_module.hpp"
#include "hydro/sw_fluxes.hpp"
#include "io/setup.hpp"
#include "log/log.hpp"
#include "mesh/boundary_line.hpp"
#include "mesh/femdata.hpp"
#include "mesh/mesh.hpp"
#include "parallel/boundary_gather.hpp"

namespace vhd {

namespace {

// True for the three types that read the Coriolis, wind and pressure correction keys in ReadCode
// and that ChooseTiltingPoint handles; every other type keeps the correction defaults.
bool LevelType(int type) { return type == kBcLevel || type == kBcLevelWeak || type == kBcFlather; }

// Any type outside this list stops the run in ReadCode, before any of its keys or data items are
// read.
bool AcceptedType(int type) {
  switch (type) {
    case kBcLand: case kBcLand2: case kBcVelocity: case kBcFlux: case kBcLevel: case kBcDischarge:
    case kBcTransmissive: case kBcLevelWeak: case kBcVelocityWeak: case kBcFlather: case kBcCyclic:
      return true;
    default:
      return false;
  }
}

// Used only to name a code in messages; code 3, for example, gives "BOUNDARY_CONDITIONS/CODE_3".
std::string CodeSection(int code) {
  return "BOUNDARY_CONDITIONS/CODE_" + std::to_string(code);
}

// The faces of a code in bc.line: first (from 0) and count.
void CodeRange(const HdBoundary& bc, int code, int& first, int& n) {
  // Both binary searches need bc.line sorted by ascending code; together they bracket the run of
  // equal codes. With codes 1,1,2,2,2,3 and code 2 the result is first 2, n 3. A code that does
  // not occur gives n 0, with first at its insertion point.
  const auto lower = std::lower_bound(bc.line.begin(), bc.line.end(), code,
                                      [](const BoundaryLineFace& f, int c) { return f.code < c; });
  const auto upper = std::upper_bound(bc.line.begin(), bc.line.end(), code,
                                      [](int c, const BoundaryLineFace& f) { return c < f.code; });
  first = static_cast<int>(lower - bc.line.begin());
  n = static_cast<int>(upper - lower);
}

// The count matches an old and a new value per component. Velocity, flux, transmissive and weak
// velocity use components 1 and 2 (4 values). Weak level uses 1 to 3 (6 values). Flather uses 1 to
// 3, or 1 to 4 with a constraint (6 or 8 values).
int NumberOfValues(const BoundaryCondition& b) {
  switch (b.type) {
    case kBcVelocity: case kBcFlux: case kBcTransmissive: case kBcVelocityWeak:
      return 4;
    case kBcLevelWeak:
      return 6;
    case kBcFlather:
      return b.type_interpolation_constrain >= 1 ? 8 : 6;
    default:
      return 2;
  }
}

// Reads one data item of n values from the current section; its first value
// is component `first` of the faces.
void ReadItem(BoundaryCondition& b, int n, int first) {
  // The item goes into the next free slot, so b.ndata must be reset before the first call;
  // ReadCode does this before its data switch.
  DataSpec& spec = b.data[b.ndata];
  ReadDataSpec(spec, n);
  b.data_first_component[b.ndata] = first;
  ++b.ndata;
}

// Later items of a code live in numbered DATA subsections, while the first is read from the CODE
// section itself.
void ReadItemInSubsection(BoundaryCondition& b, int item, int n, int first) {
  SktOpenSection("DATA", item);
  ReadItem(b, n, first);
  SktCloseSection();
}

// The keys of the current CODE section.
void ReadCode(const HdModule& hd, BoundaryCondition& b) {
  // Used only to name the section in messages.
  const std::string where = CodeSection(b.code);
  SktReadKeyword("type", b.type, 1);
  if (!AcceptedType(b.type)) {
    FatalError("Format not supported for data input (type " + std::to_string(b.type) + " in " + where + ")");
  }
  // A level boundary defaults type_secondary to 2; any other value is kept and only warned about.
  if (b.type == kBcLevel) {
    SktReadKeyword("type_secondary", b.type_secondary, 2);
    if (b.type_secondary != 2) {
      Warning(where + ": type_secondary = " + std::to_string(b.type_secondary) +
              ": water flowing in through this level boundary keeps the tangential velocity of the element"
              " inside; nothing then holds a current along the boundary, which can grow without bound"
              " (type_secondary = 2, the default, brings the water in without one)");
    }
  }
  if (b.type == kBcDischarge) SktReadKeyword("type_secondary", b.type_secondary, 1);
  if (b.type == kBcDischarge) {
    SktReadKeyword("approach", b.approach, 1);
    // Any approach outside 1 to 3 stops the run.
    if (b.approach < 1 || b.approach > 3) {
      FatalError("Type not supported for approach of a discharge boundary: " + std::to_string(b.approach) +
                 " in " + where + " (1, 2 or 3 expected)");
    }
  }
  if (b.type == kBcFlather) {
    // type_of_data, default 2, chooses between the two data layouts of the Flather case further
    // down.
    SktReadKeyword("type_interpolation_constrain", b.type_interpolation_constrain, 0);
    SktReadKeyword("type_of_data", b.type_of_data, 2);
  }
  if (b.type == kBcCyclic) {
    // A code_cyclic of 0 lets PairCyclic search for a partner with the same face count. Several
    // processes stop the run here.
    SktReadKeyword("code_cyclic", b.code_cyclic, 0);
    if (hd.nprocesses > 1) FatalError("Cyclic boundary conditions only available using OpenMP");
  }
  // The vertical profile is read only in 3D, and only for the types that prescribe a flow.
  if (hd.ndim == 3 && (b.type == kBcVelocity || b.type == kBcFlux || b.type == kBcDischarge ||
                       b.type == kBcVelocityWeak || b.type == kBcFlather)) {
    SktReadKeyword("type_of_vertical_profile", b.type_of_vertical_profile, 1);
  }

  // Corrections: their defaults, then what the type allows.
  b.type_of_coriolis_correction = 0;
  b.type_of_wind_correction = 0;
  b.type_of_tilting = 1;
  b.type_of_tilting_point = 1;
  b.point_tilting = 1;
  b.type_of_pressure_correction = 0;
  b.type_of_radiation_stress_correction = 0;
  // Only level types read these keys; the others keep the defaults just set. The tilting keys are
  // read only when a Coriolis or wind correction is on, and point_tilting only for tilting point
  // type 4.
  if (LevelType(b.type)) {
    SktReadKeyword("type_of_coriolis_correction", b.type_of_coriolis_correction, 0);
    SktReadKeyword("type_of_wind_correction", b.type_of_wind_correction, 0);
    if (b.type_of_coriolis_correction != 0 || b.type_of_wind_correction != 0) {
      SktReadKeyword("type_of_tilting", b.type_of_tilting, 1);
      SktReadKeyword("type_of_tilting_point", b.type_of_tilting_point, 1);
      if (b.type_of_tilting_point == 4) SktReadKeyword("point_tilting", b.point_tilting, 1);
    }
    SktReadKeyword("type_of_pressure_correction", b.type_of_pressure_correction, 1);
  }
  // Radiation stress is read for level, discharge, weak level and weak velocity codes.
  if (b.type == kBcLevel || b.type == kBcDischarge || b.type == kBcLevelWeak || b.type == kBcVelocityWeak) {
    SktReadKeyword("type_of_radiation_stress_correction", b.type_of_radiation_stress_correction, 1);
  }
  if (b.type == kBcFlather) {
    SktReadKeyword("type_of_relaxation", b.type_of_relaxation, 0);
    SktReadKeyword("distance", b.distance, 10000.0);
    // distance is read with its default, but any relaxation type other than 0 is fatal.
    if (b.type_of_relaxation != 0) {
      FatalError("Type not supported for relaxation of a Flather boundary: type_of_relaxation " +
                 std::to_string(b.type_of_relaxation) + " in " + where + " (only 0 is available)");
    }
  }

  // Data items.
  b.ndata = 0;
  // Components count from 1. Velocity types take two components, and the single-valued types take
  // one.
  switch (b.type) {
    case kBcVelocity: case kBcFlux: case kBcVelocityWeak:
      ReadItem(b, 2, 1);
      break;
    case kBcLevel: case kBcDischarge: case kBcTransmissive: case kBcLevelWeak:
      ReadItem(b, 1, 1);
      break;
    case kBcFlather: {
      const bool constrain = b.type_interpolation_constrain >= 1;
      // With type_of_data 1, a single item carries level, two velocity components and, when
      // constrained, the discharge. Otherwise the level comes first, the velocity comes from
      // DATA_2 into components 2 and 3, and the discharge from DATA_3 into component 4.
      if (b.type_of_data == 1) {
        ReadItem(b, constrain ? 4 : 3, 1);
      } else {
        ReadItem(b, 1, 1);
        ReadItemInSubsection(b, 2, 2, 2);
        if (constrain) ReadItemInSubsection(b, 3, 1, 4);
      }
      break;
    }
    default:
      break;
  }
}

// Chooses the tilting point of a level boundary with a Coriolis or wind
// correction, after checking that the boundary is one connected stretch.
void ChooseTiltingPoint(BoundaryCondition& b, const std::vector<BoundaryLineFace>& faces) {
  // Codes without a level type, or without a Coriolis or wind correction, keep their defaults and
  // may have any number of stretches.
  if (!LevelType(b.type) || (b.type_of_coriolis_correction == 0 && b.type_of_wind_correction == 0)) return;
  if (b.nsections != 1) {
    FatalError("SetupBoundCondHD: Only one section allowed when coriolis/wind correction is included (" +
               CodeSection(b.code) + " has " + std::to_string(b.nsections) + " sections)");
  }
  if (b.type_of_tilting != 1) {
    FatalError("Type not supported for level tilting: type_of_tilting " + std::to_string(b.type_of_tilting) +
               " in " + CodeSection(b.code) + " (only 1 is available)");
  }
  // point_tilting counts faces from 1 in the code's line order.
  const int n = static_cast<int>(faces.size());
  switch (b.type_of_tilting_point) {
    // The first face of greatest still depth wins, because the comparison is strict. For example,
    // depths 3, 5, 5 give point 2.
    case 1: {
      int best = 1;
      double deepest = faces[0].still_depth;
      for (int j = 2; j <= n; ++j) {
        const double d = faces[static_cast<std::size_t>(j - 1)].still_depth;
        if (d > deepest) deepest = d, best = j;
      }
      b.point_tilting = best;
      break;
    }
    // Type 2 takes the first face, type 3 the last, and type 4 keeps the value read from the input
    // after a range check.
    case 2:
      b.point_tilting = 1;
      break;
    case 3:
      b.point_tilting = n;
      break;
    case 4:
      if (b.point_tilting < 1 || b.point_tilting > n) {
        FatalError("SetupBoundCondHD: Illegal value of tilting point (point_tilting " +
                   std::to_string(b.point_tilting) + " in " + CodeSection(b.code) + ", 1 to " + std::to_string(n) +
                   " expected)");
      }
      break;
    default:
      FatalError("SetupBoundCondHD: Illegal value of tilting point (type_of_tilting_point " +
                 std::to_string(b.type_of_tilting_point) + " in " + CodeSection(b.code) + ", 1 to 4 expected)");
  }
}

// Opens the data items of a code on its faces (in walking order).
void OpenItems(HdModule& hd, const Mesh& mesh, BoundaryCondition& b, const std::vector<BoundaryLineFace>& faces) {
  // A code without faces opens nothing, although its items may have been read.
  if (faces.empty()) return;
  FemDataRequest request;
  request.expect = FemDataExpect::kLine;
  request.location = FemDataLocation::kFaces;
  request.mesh = &mesh;
  request.boundary = faces;
  // Every item of the code is opened on the same face list and time axis.
  for (int i = 0; i < b.ndata; ++i) FemDataOpen(b.data[i], request, hd.time_axis);
}

// Cyclic pairs: every face of a cyclic code stores the element behind its
// partner face; face k of one boundary pairs with face n + 1 - k of the
// other.
void PairCyclic(HdBoundary& bc) {
  for (int code = 1; code <= bc.ncodes; ++code) {
    BoundaryCondition& b = bc.codes[code];
    if (b.type != kBcCyclic) continue;
    int partner = 0;
    // An explicit partner must be a different cyclic code within range; otherwise partner stays 0
    // and the run stops.
    if (b.code_cyclic != 0) {
      const int p = b.code_cyclic;
      if (p >= 1 && p <= bc.ncodes && p != code && bc.codes[p].type == kBcCyclic) partner = p;
    } else {
      // Without code_cyclic, the first other cyclic code with an equal face count is taken.
      for (int p = 1; p <= bc.ncodes && partner == 0; ++p) {
        if (p != code && bc.codes[p].type == kBcCyclic && bc.codes[p].nfaces == b.nfaces) partner = p;
      }
    }
    if (partner == 0) {
      FatalError("SetupBoundCondHD: Cyclic boundary not identified (" + CodeSection(code) + ", code_cyclic " +
                 std::to_string(b.code_cyclic) + ")");
    }
    const BoundaryCondition& o = bc.codes[partner];
    if (o.nfaces != b.nfaces) {
      FatalError("SetupBoundCondHD: The number of faces must be the same (code " + std::to_string(code) + ": " +
                 std::to_string(b.nfaces) + ", code " + std::to_string(partner) + ": " + std::to_string(o.nfaces) +
                 ")");
    }
    // bc.faces is indexed from first_face, counting from 1. o.first_face + n - k is the partner's
    // face n + 1 - k. With n = 4, face 1 pairs with the partner's face 4, and face 4 with its face
    // 1.
    const int n = b.nfaces;
    for (int k = 1; k <= n; ++k) {
      BoundaryFaceCondition& fc = bc.faces[b.first_face + k - 1];
      const BoundaryFaceCondition& pc = bc.faces[o.first_face + n - k];
      const double la = fc.length, lb = pc.length;
      // Lengths may differ by at most a millionth of this face's length.
      if (std::abs(la - lb) > 1e-6 * la) {
        FatalError("SetupBoundCondHD: Length of faces must be identical (face " + std::to_string(fc.face) +
                   " of code " + std::to_string(code) + ": " + NumberText(la, 12) + " m, face " +
                   std::to_string(pc.face) + " of code " + std::to_string(partner) + ": " + NumberText(lb, 12) +
                   " m)");
      }
      // Both values of component 1 store the element behind the partner face, as a double.
      fc.values[0] = fc.values[1] = static_cast<double>(pc.element);
    }
  }
}

// Direction of an outward normal (nx, ny), degrees counterclockwise from
// east, in [0, 360).
double NormalDirection(double nx, double ny) {
  // atan2 returns degrees in (-180, 180], so negatives are shifted. A normal of (0, -1) gives -90,
  // which becomes 270.
  const double a = std::atan2(ny, nx) * 180.0 / M_PI;
  return a < 0.0 ? a + 360.0 : a;
}

// Angle between two directions in degrees, 0 to 180.
double Turn(double a, double b) {
  // The result is the shorter way round: 350 and 10 give a difference of 340, which is reported as
  // 20.
  const double d = std::fmod(std::abs(a - b), 360.0);
  return d > 180.0 ? 360.0 - d : d;
}

// Per open code: its faces, their length, their directions; a face that
// turns from every face next to it in its stretch by more than 60 degrees
// (typically a lone open node at a corner, which opens the faces on both
// sides of it) gets a warning naming its nodes.
void ReportOpenBoundaries(const HdBoundary& bc) {
  const std::vector<BoundaryLineFace>& line = bc.line;
  // Only codes from 2 up are reported, as open boundaries.
  for (int code = 2; code <= bc.ncodes; ++code) {
    const BoundaryCondition& b = bc.codes[code];
    if (b.nfaces == 0) continue;
    // first converts the 1-based first_face into an index into line.
    const int nf = b.nfaces, first = b.first_face - 1;
    auto face = [&](int k) -> const BoundaryLineFace& { return line[static_cast<std::size_t>(first + k)]; };
    double length = 0.0;
    std::vector<double> dir(static_cast<std::size_t>(nf));
    for (int k = 0; k < nf; ++k) {
      length += face(k).length_m;
      dir[k] = NormalDirection(face(k).nx, face(k).ny);
    }
    // Directions listed to the nearest 5 degrees with their face counts.
    std::vector<std::pair<int, int>> bins;
    for (double d : dir) {
      // The multiply and modulo apply left to right after the rounding. A direction of 357.6
      // rounds to 72 steps, giving 360, which wraps to bin 0.
      const int bin = static_cast<int>(std::lround(d / 5.0)) * 5 % 360;
      auto it = std::find_if(bins.begin(), bins.end(), [bin](const auto& x) { return x.first == bin; });
      if (it == bins.end()) bins.push_back({bin, 1});
      else ++it->second;
    }
    std::string list;
    // At most eight bins are listed, in the order they are first met.
    for (std::size_t k = 0; k < bins.size() && k < 8; ++k)
      list += (k ? ", " : "") + std::to_string(bins[k].first) + " (" + std::to_string(bins[k].second) + ")";
    if (bins.size() > 8) list += ", ...";
    char metres[32];
    std::snprintf(metres, sizeof metres, "%.6g", length);
    WriteLogLine("  Open boundary code " + std::to_string(code) + ": " + std::to_string(nf) + " faces in " +
                 std::to_string(b.nsections) + (b.nsections == 1 ? " stretch" : " stretches") + ", length " +
                 metres + " m, outward normals (degrees from east, faces): " + list);
    // A face is warned about only if at least one neighbour shares a node with it and it turns
    // more than 60 degrees from every such neighbour. A face with no neighbour in line order gets
    // no warning.
    for (int k = 0; k < nf; ++k) {
      // Neighbours in the stretch: the faces before and after that share a node.
      bool has_next = false, turns = true;
      if (k > 0 && FollowsOn(face(k - 1), face(k))) {
        has_next = true;
        turns = turns && Turn(dir[k], dir[k - 1]) > 60.0;
      }
      if (k + 1 < nf && FollowsOn(face(k), face(k + 1))) {
        has_next = true;
        turns = turns && Turn(dir[k], dir[k + 1]) > 60.0;
      }
      if (!has_next || !turns) continue;
      Warning(CodeSection(code) + ": the boundary face from node " + std::to_string(face(k).node_id[0]) +
              " to node " + std::to_string(face(k).node_id[1]) +
              " turns a corner from the rest of its stretch (outward normal " + std::to_string(std::lround(dir[k])) +
              " degrees). A lone open node at a corner opens the faces on both sides of it: give the open code "
              "to the nodes along the open side too, or the land code 1 to the corner node");
    }
  }
}

// The codes' places in bc.line: first_face, nfaces and nsections of every
// code.
void LocateCodes(HdBoundary& bc) {
  // first_face counts from 1 and is 0 for a code without faces.
  for (int code = 1; code <= bc.ncodes; ++code) {
    BoundaryCondition& b = bc.codes[code];
    int first = 0, n = 0;
    CodeRange(bc, code, first, n);
    b.nfaces = n;
    b.first_face = n > 0 ? first + 1 : 0;
    b.nsections = BoundaryStretches(bc.line, first, n);
  }
}

}  // namespace

// The copy keeps line order and is empty for a code that does not occur.
std::vector<BoundaryLineFace> CodeLine(const HdBoundary& bc, int code) {
  int first = 0, n = 0;
  CodeRange(bc, code, first, n);
  return {bc.line.begin() + first, bc.line.begin() + first + n};
}

void SetupBoundCondHD(HdModule& hd, const Mesh& mesh, HdBoundary& bc) {
  const FaceTable& F = mesh.faces;
  // A face with element2 0 is a boundary face; such faces must carry a code of at least 1.
  for (int f = 1; f <= F.nfaces; ++f) {
    if (F.element2[f] != 0) continue;
    if (F.code[f] < 1) {
      FatalError("SetupBoundCondHD: No internal boundaries are allowed (boundary face " + std::to_string(f) +
                 " has code " + std::to_string(F.code[f]) + ")");
    }
  }
  // The boundary lines of the whole mesh: on several processes each holds
  // only its part of the mesh.
  GatherBoundaryLine(mesh, hd.subdomain, bc.line);
  // ncodes is at least 1 even without boundary faces. Codes up to the largest one that never occur
  // still get empty entries.
  int ncodes = 1;
  for (const BoundaryLineFace& b : bc.line) ncodes = std::max(ncodes, b.code);
  try {
    bc.ncodes = ncodes;
    // codes is indexed by code number, from 1.
    bc.codes.assign(ncodes);
    const int ne = LocalElements(mesh.elements);
    BoundaryForcingFields& ff = bc.forcing;
    // The forcing fields get one zeroed value per local element.
    for (Array1<double>* a : {&ff.coriolis, &ff.wind_x, &ff.wind_y, &ff.pressure_x, &ff.pressure_y,
                              &ff.radiation_x, &ff.radiation_y}) {
      a->assign(ne, 0.0);
    }
  } catch (const std::bad_alloc&) {
    FatalError("SetupBoundCondHD: Out of memory");
  }
  // Code numbers must be set before LocateCodes and ReadCode, which use them in ranges and
  // messages.
  for (int code = 1; code <= ncodes; ++code) bc.codes[code].code = code;
  LocateCodes(bc);

  int status = 0;
  // A nonzero status means there is no BOUNDARY_CONDITIONS section. Then no CODE section is read,
  // and every code from 2 up with faces gets the warning below.
  SktOpenSection("BOUNDARY_CONDITIONS", kNoIndex, &status);
  const bool have_section = status == 0;
  if (have_section) SktReadKeyword("internal_land_boundary_type", bc.internal_land_boundary_type, 1);

  // nmax is the largest face count of any code; work is sized nmax + 1 so that indices 1 to nmax
  // are valid.
  int nmax = 0;
  for (int code = 1; code <= ncodes; ++code) {
    BoundaryCondition& b = bc.codes[code];
    const std::vector<BoundaryLineFace> faces = CodeLine(bc, code);
    nmax = std::max(nmax, b.nfaces);
    if (have_section && SktSectionExists("CODE", code)) {
      SktOpenSection("CODE", code);
      ReadCode(hd, b);
      OpenItems(hd, mesh, b, faces);
      SktCloseSection();
      // A code with a section but no faces still has its keys and items read; only the warning
      // tells the user.
      if (b.nfaces == 0 && code >= 2) {
        Warning(CodeSection(code) + ": no boundary face of the mesh has code " + std::to_string(code));
      }
    } else if (code >= 2 && b.nfaces > 0) {
      Warning("No section CODE_" + std::to_string(code) +
              " in BOUNDARY_CONDITIONS: the open boundary is closed (land)");
    }
    // Called for every code, since the function itself skips those without a level correction.
    ChooseTiltingPoint(b, faces);
    try {
      // buffer holds one value per face of the code.
      b.buffer.assign(b.nfaces, 0.0);
    } catch (const std::bad_alloc&) {
      FatalError("SetupBoundCondHD: Out of memory");
    }
  }
  if (have_section) SktCloseSection();
  try {
    bc.work.assign(nmax + 1, 0.0);
  } catch (const std::bad_alloc&) {
    FatalError("SetupBoundCondHD: Out of memory");
  }
  // CalcFaceBC copies each code's type and settings, so it must run after every code has been
  // read.
  CalcFaceBC(mesh, bc);
  ReportOpenBoundaries(bc);
  // filled false tells the first update to set old values equal to new ones.
  bc.filled = false;
}

void CalcFaceBC(const Mesh& mesh, HdBoundary& bc) {
  // Places are recomputed from the current bc.line, so this function can also be called by itself.
  LocateCodes(bc);
  try {
    // faces follows the 1-based line numbering of first_face. face_condition maps a mesh face to
    // that number and is 0 for every other face.
    bc.faces.assign(static_cast<int>(bc.line.size()));
    bc.face_condition.assign(mesh.faces.nfaces, 0);
  } catch (const std::bad_alloc&) {
    FatalError("CalcFaceBC: Out of memory");
  }
  for (int code = 1; code <= bc.ncodes; ++code) {
    const BoundaryCondition& b = bc.codes[code];
    const int nvalues = NumberOfValues(b);
    for (int k = b.first_face; k < b.first_face + b.nfaces; ++k) {
      const BoundaryLineFace& line = bc.line[static_cast<std::size_t>(k - 1)];
      BoundaryFaceCondition& fc = bc.faces[k];
      fc.face = line.face;
      fc.element = line.element;
      fc.length = line.length_m;
      fc.nx = line.nx;
      fc.ny = line.ny;
      fc.code = code;
      fc.type = b.type;
      fc.type_secondary = b.type_secondary;
      fc.approach = b.approach;
      fc.nvalues = nvalues;
      // A line entry with face 0 gets no entry in the map.
      if (line.face > 0) bc.face_condition[line.face] = k;
    }
  }
  // Pairing reads the lengths and elements just filled in, so it must come last.
  PairCyclic(bc);
}

void LinkBoundaryFacesHD(const HdBoundary& bc, HdSolver& solver) {
  for (BoundaryFaceRecord& rec : solver.boundary_faces) {
    // A face outside the map, or with no entry in it, is treated as land.
    const int k = rec.face <= bc.face_condition.size() ? bc.face_condition[rec.face] : 0;
    const int type = k > 0 ? bc.faces[k].type : kBcLand;
    // Both land types become kBoundaryLand; every other type is passed on as the kind.
    rec.kind = (type == kBcLand || type == kBcLand2) ? kBoundaryLand : type;
  }
}

// Closes each data item counted in ndata for every code.
void CloseBoundaryDataHD(HdBoundary& bc) {
  for (int c = 1; c <= bc.ncodes; ++c) {
    BoundaryCondition& code = bc.codes[c];
    for (int i = 0; i < code.ndata; ++i) FemDataClose(code.data[i]);
  }
}

}  // namespace vhd
