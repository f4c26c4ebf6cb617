// Green-Gauss ("simple") gradients from face values.

#include "core/omp.hpp"
#include "mesh/gradient.hpp"

namespace vhd {

namespace {

int OwnedElements(const Mesh& mesh) {
  return mesh.elements.nelements_int > 0 ? mesh.elements.nelements_int : mesh.elements.nelements;
}

// Distance-weighted face value seen from e: the nearer centroid weighs more;
// e's own value on a boundary face.
inline double FaceValue(const FaceTable& fc, int f, int e, const double* p) {
  const int nb = fc.element1[f] == e ? fc.element2[f] : fc.element1[f];
  if (nb == 0) return p[e];
  const double de = fc.element1[f] == e ? fc.dist1[f] : fc.dist2[f];
  const double dn = fc.element1[f] == e ? fc.dist2[f] : fc.dist1[f];
  const double sum = de + dn;
  if (!(sum > 0)) return 0.5 * (p[e] + p[nb]);
  return (dn * p[e] + de * p[nb]) / sum;
}

// Green-Gauss sum of (phi_f - phi_e) n L over the faces of e, divided by the
// element area.
void GreenGauss(const Mesh& mesh, int e, const double* p, double& gx, double& gy) {
  const ElementTable& el = mesh.elements;
  const FaceTable& fc = mesh.faces;
  double sx = 0, sy = 0;
  for (int q = el.face_start[e]; q < el.face_start[e + 1]; ++q) {
    const int f = el.face_list[q];
    if (f == 0) continue;
    const double s = (fc.element1[f] == e ? 1.0 : -1.0) * (FaceValue(fc, f, e, p) - p[e]) * fc.length[f];
    sx += s * fc.nx[f];
    sy += s * fc.ny[f];
  }
  const double a = el.area[e];
  gx = a > 0 ? sx / a : 0.0;
  gy = a > 0 ? sy / a : 0.0;
}

}  // namespace

void CALCGRADIENTSIMPLE2D(const Mesh& mesh, const Array1<double>& phi, Array1<double>& gx, Array1<double>& gy) {
  const int n = OwnedElements(mesh);
  const double* p = phi.data();
  VHD_OMP_PARALLEL_FOR
  for (int e = 1; e <= n; ++e) GreenGauss(mesh, e, p, gx[e], gy[e]);
}

}  // namespace vhd
