// Flooding and drying: the FLOOD_AND_DRY settings, the wet/dry code of each
// element after every HD sub-step, and the blow-up check.
//
// Codes: 0 dry (no flux through any face), 1 wet (full participation),
// 2 flooded (carries water and takes part in the mass balance, but has zero
// velocity and receives no element sources and no drag).
//
// Drying is one-sided: a wet element stays wet until it falls below the
// drying depth, while water arriving on a dry element is flooded (mass only)
// until it reaches the mass depth. Water that has been moving keeps moving as
// it thins, so a receding film drains with the water body; were it made
// flooded at the mass depth, it would stop with zero velocity, and a film of
// up to the mass depth would stay behind wherever the water has been
// (flooded elements exchange no water among themselves).

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/omp.hpp"
#include "hydro/hd_module.hpp"
#include "hydro/hd_setup_fields.hpp"
#include "io/setup.hpp"
#include "log/log.hpp"
#include "mesh/mesh.hpp"

namespace vhd {

namespace {

// The code an element takes from its depth h and its code before.
inline int NextWetDryCode(int prev, double h, double h_dry, double h_mass) {
  if (prev == kDry) return h > h_mass ? kWet : (h > h_dry ? kFlooded : kDry);
  if (prev == kWet) return h < h_dry ? kDry : kWet;
  return h < h_dry ? kDry : (h < h_mass ? kFlooded : kWet);
}

constexpr double kRadToDeg = 57.29577951308232;

// Element area in m2 (geographic meshes hold it in radians squared).
double AreaM2(const HdModule& hd, const Mesh& mesh, int e) {
  const double a = mesh.elements.area[e];
  if (hd.projection != 2) return a;
  return a * hd.metric_radius * hd.metric_radius * hd.state.cos_lat[e];
}

// The report of an element that blew up: v holds its domain, id, centre,
// h, eta and d.
void WriteBlowUpBlock(const HdModule& hd, std::string_view header, const double* v, double t) {
  const double scale = hd.projection == 2 ? kRadToDeg : 1.0;
  WriteLogLine("");
  WriteLogLine(header);
  if (hd.subdomain && hd.subdomain->Active()) WriteValueLine("domain                : %", static_cast<int>(v[0]));
  WriteValueLine("time                  : %", t);
  WriteValueLine("element number        : %", static_cast<int>(v[1]));
  WriteValueLine("x-coordinate (center) : %", v[2] * scale);
  WriteValueLine("y-coordinate (center) : %", v[3] * scale);
  WriteValueLine("total water depth (h) : %", v[4]);
  WriteValueLine("surface elevation (s) : %", v[5]);
  WriteValueLine("still water depth (d) : %", v[6]);
}

}  // namespace

void SetupFloodDryHD(HdModule& hd) {
  HdFloodDry& fd = hd.flood_dry;
  fd.type = 0;
  fd.drying_depth = fd.flooding_depth = fd.mass_depth = 0.0;
  if (!OpenOptionalSectionHD("FLOOD_AND_DRY")) return;
  SktReadKeyword("type", fd.type, 0);
  if (fd.type < 0) {
    FatalError("SetupFloodDryHD: type = " + std::to_string(fd.type) + " in " + SktSectionPath() +
               " is not supported (0 off, greater than 0 on)");
  }
  if (fd.type > 0) {
    SktReadKeyword("drying_depth", fd.drying_depth, 0.005);
    SktReadKeyword("flooding_depth", fd.flooding_depth, 0.05);
    SktReadKeyword("mass_depth", fd.mass_depth, 0.1);
    SktReadKeyword("maximum_number_of_iterations", fd.maximum_number_of_iterations, 10);
    if (!(fd.drying_depth > 0.0) || fd.mass_depth < fd.drying_depth || fd.flooding_depth < fd.drying_depth) {
      FatalError("SetupFloodDryHD: the depths in " + SktSectionPath() +
                 " must satisfy 0 < drying_depth <= flooding_depth and drying_depth <= mass_depth (found " +
                 NumberText(fd.drying_depth) + ", " + NumberText(fd.flooding_depth) + ", " +
                 NumberText(fd.mass_depth) + ")");
    }
  }
  SktCloseSection();
}

void InitialFloodDryCodesHD(HdModule& hd, const Mesh& mesh) {
  (void)mesh;
  HdState& s = hd.state;
  HdFloodDry& fd = hd.flood_dry;
  const int ne = s.nelements;
  long long nwet = 0;
  for (int e = 1; e <= ne; ++e) {
    int code = kWet;
    if (fd.type > 0) {
      if (s.h[e] < fd.drying_depth) {
        code = kDry;
        if (s.h[e] < 0.0) {
          s.h[e] = 0.0;
          s.eta[e] = -s.d[e];
        }
      } else if (s.h[e] < fd.mass_depth) {
        code = kFlooded;
      }
    }
    s.wetdry[e] = code;
    s.wetdry_old[e] = code;
    // Only wet elements carry momentum.
    if (code != kWet) {
      s.P[e] = 0.0;
      s.Q[e] = 0.0;
    }
    if (e <= s.nelements_owned && code > 0) ++nwet;
  }
  fd.n_wet = nwet;
}

void CHECKFLOODDRYHD(HdModule& hd, const Mesh& mesh) {
  HdFloodDry& fd = hd.flood_dry;
  if (fd.type <= 0) return;
  HdState& s = hd.state;
  const int nown = s.nelements_owned;
  const double h_dry = fd.drying_depth;
  const double h_mass = fd.mass_depth;
  const double h_flood = fd.flooding_depth;
  double* h = s.h.data();
  double* eta = s.eta.data();
  const double* d = s.d.data();
  int* code = s.wetdry.data();
  int* old = s.wetdry_old.data();
  double* cut = fd.mass_cut.data();

  // 1. New codes from the depths; drying elements with a negative depth are
  //    filled up to 0 and the volume is noted per element.
  int ncut = 0;
  VHD_OMP_PARALLEL_FOR_REDUCTION(+, ncut)
  for (int e = 1; e <= nown; ++e) {
    const int prev = code[e];
    old[e] = prev;
    cut[e] = 0.0;
    const int next = NextWetDryCode(prev, h[e], h_dry, h_mass);
    if (next == kDry && h[e] < 0.0) {
      cut[e] = -h[e] * AreaM2(hd, mesh, e);
      h[e] = 0.0;
      eta[e] = -d[e];
      ++ncut;
    }
    code[e] = next;
  }
  if (ncut > 0)
    for (int e = 1; e <= nown; ++e)
      if (cut[e] != 0.0) fd.mass_correction.Add(cut[e]);
  // The halo's new codes, depths and momenta: a wet halo element floods an
  // owned one and bounds the speed of one that turns wet (step 3).
  if (hd.subdomain) ExchangeHalo(*hd.subdomain, {&s.h, &s.eta, &s.P, &s.Q}, {&s.wetdry, &s.wetdry_old});

  // 2. A wet or flooded element deeper than h_flood floods a dry neighbour
  //    whose bed lies below its water surface. Serial: it writes across faces.
  const FaceTable& faces = mesh.faces;
  const int nf = faces.nfaces_int;  // the faces of owned elements
  for (int f = 1; f <= nf; ++f) {
    const int e1 = faces.element1[f];
    const int e2 = faces.element2[f];
    if (e1 <= 0 || e2 <= 0) continue;
    int wet_side = 0, dry_side = 0;
    if (code[e1] > 0 && code[e2] == kDry) {
      wet_side = e1;
      dry_side = e2;
    } else if (code[e2] > 0 && code[e1] == kDry) {
      wet_side = e2;
      dry_side = e1;
    } else {
      continue;
    }
    if (dry_side > nown) continue;
    if (h[wet_side] > h_flood && h[wet_side] - d[wet_side] + d[dry_side] > 0.0) code[dry_side] = kFlooded;
  }

  // 3. Momentum reset: every change of code loses the momentum, except
  //    flooded to wet, which keeps what the element gathered through its
  //    faces, at no more than the speed that water from a neighbour can
  //    bring: |u_n| + 2 sqrt(g h'), the front of a dam break onto a dry bed,
  //    with h' the neighbour's surface over this element's bed (at least its
  //    depth), over the wet and flooded neighbours (u_n only of those that
  //    stay wet). A flooded element's velocity is 0 in the fluxes, so
  //    nothing acts on what it gathers; over many sub-steps at a wetting
  //    front small terms add up, and at 1 mm of water P/h runs to thousands
  //    of m/s. The loop reads the momentum only of neighbours that keep
  //    their code, which it does not write.
  double* P = s.P.data();
  double* Q = s.Q.data();
  const ElementTable& E = mesh.elements;
  const double g = kPhysical.g;
  long long nwet = 0;
  VHD_OMP_PARALLEL_FOR_REDUCTION(+, nwet)
  for (int e = 1; e <= nown; ++e) {
    const int before = old[e];
    const int after = code[e];
    if (before == kFlooded && after == kWet) {
      double umax2 = 0.0;
      for (int k = E.face_start[e]; k < E.face_start[e + 1]; ++k) {
        const int f = E.face_list[k];
        if (f <= 0) continue;
        const int n = faces.element1[f] == e ? faces.element2[f] : faces.element1[f];
        if (n <= 0 || code[n] == kDry) continue;
        const double un = code[n] == kWet && old[n] == kWet && h[n] > 0.0 ? std::hypot(P[n], Q[n]) / h[n] : 0.0;
        const double reach = un + 2.0 * std::sqrt(g * std::max(h[n], eta[n] + d[e]));
        umax2 = std::max(umax2, reach * reach);
      }
      const double u2 = (P[e] * P[e] + Q[e] * Q[e]) / (h[e] * h[e]);
      if (u2 > umax2) {
        const double scale = umax2 > 0.0 ? std::sqrt(umax2 / u2) : 0.0;
        P[e] *= scale;
        Q[e] *= scale;
      }
    } else if (before != after) {
      P[e] = 0.0;
      Q[e] = 0.0;
    }
    if (after > 0) ++nwet;
  }
  // 4. Statistics.
  fd.n_wet = nwet;
}

void CheckFloodDryListHD(HdModule& hd, const Mesh& mesh, const int* elements, int n, const int* faces, int nfaces,
                         const int* level) {
  HdFloodDry& fd = hd.flood_dry;
  if (fd.type <= 0) return;
  HdState& s = hd.state;
  const double h_dry = fd.drying_depth, h_mass = fd.mass_depth, h_flood = fd.flooding_depth;
  double* h = s.h.data();
  double* eta = s.eta.data();
  const double* d = s.d.data();
  int* code = s.wetdry.data();
  int* old = s.wetdry_old.data();
  double* cut = fd.mass_cut.data();
  // 1. New codes from the depths, as CHECKFLOODDRYHD.
  for (int i = 1; i <= n; ++i) {
    const int e = elements[i];
    const int prev = code[e];
    old[e] = prev;
    cut[e] = 0.0;
    const int next = NextWetDryCode(prev, h[e], h_dry, h_mass);
    if (next == kDry && h[e] < 0.0) {
      cut[e] = -h[e] * AreaM2(hd, mesh, e);
      h[e] = 0.0;
      eta[e] = -d[e];
      fd.mass_correction.Add(cut[e]);
    }
    code[e] = next;
  }
  // The halo's states and codes of this micro step, as in CHECKFLOODDRYHD
  // (the halo elements of level 0 were checked by their owners).
  const bool distributed = hd.subdomain && hd.subdomain->Active();
  if (distributed) ExchangeHalo(*hd.subdomain, {&s.h, &s.eta, &s.P, &s.Q}, {&s.wetdry, &s.wetdry_old});
  // 2. Flooding across the listed faces, of dry elements of level 0 only
  //    (the others are not listed and keep their step).
  const FaceTable& F = mesh.faces;
  for (int i = 1; i <= nfaces; ++i) {
    const int f = faces[i];
    const int e1 = F.element1[f], e2 = F.element2[f];
    int wet_side = 0, dry_side = 0;
    if (code[e1] > 0 && code[e2] == kDry) {
      wet_side = e1, dry_side = e2;
    } else if (code[e2] > 0 && code[e1] == kDry) {
      wet_side = e2, dry_side = e1;
    } else {
      continue;
    }
    if (dry_side > s.nelements_owned || level[dry_side] != 0) continue;
    if (h[wet_side] > h_flood && h[wet_side] - d[wet_side] + d[dry_side] > 0.0) code[dry_side] = kFlooded;
  }
  // 3. Momentum reset, as CHECKFLOODDRYHD.
  double* P = s.P.data();
  double* Q = s.Q.data();
  const ElementTable& E = mesh.elements;
  const double g = kPhysical.g;
  for (int i = 1; i <= n; ++i) {
    const int e = elements[i];
    const int before = old[e], after = code[e];
    if (before == kFlooded && after == kWet) {
      double umax2 = 0.0;
      for (int k = E.face_start[e]; k < E.face_start[e + 1]; ++k) {
        const int f = E.face_list[k];
        if (f <= 0) continue;
        const int nb = F.element1[f] == e ? F.element2[f] : F.element1[f];
        if (nb <= 0 || code[nb] == kDry) continue;
        const double un =
            code[nb] == kWet && old[nb] == kWet && h[nb] > 0.0 ? std::hypot(P[nb], Q[nb]) / h[nb] : 0.0;
        const double reach = un + 2.0 * std::sqrt(g * std::max(h[nb], eta[nb] + d[e]));
        umax2 = std::max(umax2, reach * reach);
      }
      const double u2 = (P[e] * P[e] + Q[e] * Q[e]) / (h[e] * h[e]);
      if (u2 > umax2) {
        const double scale = umax2 > 0.0 ? std::sqrt(umax2 / u2) : 0.0;
        P[e] *= scale;
        Q[e] *= scale;
      }
    } else if (before != after) {
      P[e] = 0.0;
      Q[e] = 0.0;
    }
  }
  if (distributed) ExchangeHalo(*hd.subdomain, {&s.h, &s.eta, &s.P, &s.Q}, {&s.wetdry});
}

bool CheckBlowUpHD(HdModule& hd, const Mesh& mesh, double t, int* status) {
  HdState& s = hd.state;
  // Every process takes part: the element reported is the first in the
  // file's order over all of them, and its owner sends its values.
  auto first_over_processes = [&](int v) { return hd.subdomain ? MinOverProcesses(v, *hd.subdomain) : v; };
  const int nown = s.nelements_owned;
  const double limit = hd.flood_dry.elevation_limit;
  const double* eta = s.eta.data();
  const double* h = s.h.data();

  // The element reported is the first in the mesh file's order.
  const Array1<int>& place = mesh.elements.file_index;
  const int none = std::numeric_limits<int>::max();
  int first = none;
  VHD_OMP_PARALLEL_FOR_REDUCTION(min, first)
  for (int e = 1; e <= nown; ++e) {
    if (!(eta[e] <= limit)) first = std::min(first, FileIndex(place, e));
  }
  first = first_over_processes(first);
  std::string_view header;
  if (first != none) {
    header = "BLOW-UP - Elevation too large";
  } else if (hd.flood_dry.type <= 0) {
    VHD_OMP_PARALLEL_FOR_REDUCTION(min, first)
    for (int e = 1; e <= nown; ++e) {
      if (!(h[e] > 0.0)) first = std::min(first, FileIndex(place, e));
    }
    first = first_over_processes(first);
    if (first != none) header = "BLOW-UP - Total depth too small";
  }
  if (first == none) return true;
  // Its owner fills in the report; the others add zeros.
  double report[7] = {};
  for (int e = 1; e <= nown; ++e) {
    if (FileIndex(place, e) != first) continue;
    const double v[7] = {hd.subdomain ? hd.subdomain->process + 1.0 : 1.0, static_cast<double>(mesh.elements.id[e]),
                         mesh.elements.xc[e], mesh.elements.yc[e], s.h[e], s.eta[e], s.d[e]};
    std::copy(v, v + 7, report);
  }
  if (hd.subdomain) SumOverProcesses(report, 7, *hd.subdomain);
  WriteBlowUpBlock(hd, header, report, t);
  if (status == nullptr) FatalError(header);
  *status = -1;
  return false;
}

}  // namespace vhd
