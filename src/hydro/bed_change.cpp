/*
 * Raises the bed of each local element by dz and keeps the flow state consistent with the new
 * still water depth d. Elements that fall dry are reset to rest. Node bed levels and face depths
 * of the bed-slope term are then formed again. With bed volume totals allocated, the volume change
 * of owned elements is booked.
 */
#include "hydro/bed_change.hpp"

#include "core/omp.hpp"
#include "hydro/sw_fluxes.hpp"

namespace vhd {

void PrepareBedChangeHD(HdModule& hd) { hd.bed_volume_total.assign(hd.state.nelements_owned, 0.0); }

void ApplyBedChangeHD(HdModule& hd, const Mesh& mesh, Array1<double>& dz) {
  HdState& s = hd.state;
  if (hd.subdomain) ExchangeHalo(*hd.subdomain, {&dz});
  const int nlocal = s.nelements_local, nown = s.nelements_owned;
  // The totals are used only once PrepareBedChangeHD has sized them to cover the owned elements.
  double* booked = hd.bed_volume_total.size() >= nown ? hd.bed_volume_total.data() : nullptr;

  VHD_OMP_PARALLEL_FOR
  for (int e = 1; e <= nlocal; ++e) {
    if (dz[e] == 0.0) continue;
    const double h_before = s.h[e];
    s.d[e] -= dz[e];
    if (s.wetdry[e] > 0) {
      s.h[e] = s.eta[e] + s.d[e];
      if (s.h[e] <= 0.0) {
        s.h[e] = 0.0;
        s.eta[e] = -s.d[e];
        s.P[e] = 0.0;
        s.Q[e] = 0.0;
        s.wetdry[e] = kDry;
      }
    } else {
      s.eta[e] = s.h[e] - s.d[e];
    }
    // Only owned elements book volume, so no halo element is counted twice across processes.
    if (booked && e <= nown) booked[e] += (s.h[e] - h_before) * ElementAreaMetres(mesh, e);
    s.u[e] = VelocityFromFluxHD(s.wetdry[e], s.h[e], s.P[e]);
    s.v[e] = VelocityFromFluxHD(s.wetdry[e], s.h[e], s.Q[e]);
  }

  // Node bed levels: the mean change of the node's elements, where all of
  // them are held by this process.
  const NodeTable& nodes = mesh.nodes;
  VHD_OMP_PARALLEL_FOR
  for (int n = 1; n <= s.nnodes; ++n) {
    const int count = NodeElementCount(nodes, n);
    double sum = 0.0;
    bool complete = count > 0;
    for (int j = 1; j <= count && complete; ++j) {
      const int e = NodeElement(nodes, n, j);
      // A node touching any element beyond nlocal keeps its level. With dz 0.3, 0.0 and 0.3 on its
      // three elements, it rises by 0.2.
      complete = e <= nlocal;
      if (complete) sum += dz[e];
    }
    if (complete) s.z_node[n] += sum / count;
  }

  const FaceTable& faces = mesh.faces;
  const bool from_nodes = hd.solution.face_average_d == 2;
  VHD_OMP_PARALLEL_FOR
  for (int f = 1; f <= s.nfaces; ++f) {
    const int a = faces.element1[f], b = faces.element2[f];
    // Faces touching a non-local element are skipped.
    if (a > nlocal || b > nlocal) continue;
    if (from_nodes) {
      double zsum = 0.0;
      const int nn = FaceNodeCount(faces, f);
      for (int j = 1; j <= nn; ++j) zsum += s.z_node[FaceNode(faces, f, j)];
      s.face_d[f] = -zsum / nn;
    } else {
      // b = 0 marks a boundary face, which takes its one element's d.
      s.face_d[f] = b > 0 ? 0.5 * (s.d[a] + s.d[b]) : s.d[a];
    }
  }
  BedSlopeHD(mesh, s);
  hd.cfl_rate_max_ready = -1.0;
}

}  // namespace vhd
