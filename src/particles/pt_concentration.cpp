// Particles on the mesh: element sums of the pool (pt_concentration.hpp).

#include "particles/pt_concentration.hpp"

#include <algorithm>
#include <string>

#include "io/setup.hpp"
#include "log/log.hpp"

namespace vhd {

// Each geometry or concentration key is read with the velocity mesh's number as its starting value
// and as the read's default, so only a different number stops the setup; the 3D keys are then
// refused only on a 2D mesh.
void ReadSpaceMeshesPT(const PtModule& pt) {
  const std::string velocity = std::to_string(pt.mesh_number);
  for (const char* key : {"number_of_2D_mesh_geometry", "number_of_2D_mesh_concentration"}) {
    int number = pt.mesh_number;
    SktReadKeyword(key, number, pt.mesh_number);
    if (number != pt.mesh_number)
      FatalError("SetupPT: " + std::string(key) + " = " + std::to_string(number) +
                 ": the particles take the bed and form their concentrations on the mesh they move "
                 "on, mesh " +
                 velocity + " (number_of_2D_mesh_velocity) (" + SktSectionPath() + ")");
  }
  if (pt.mesh->ndim == 3) return;
  for (const char* key :
       {"number_of_3D_mesh_geometry", "number_of_3D_mesh_concentration", "number_of_3D_mesh_velocity"})
    if (SktHasKeyword(key))
      FatalError("SetupPT: " + std::string(key) + " is a key of 3D runs; mesh " + velocity + " of this run is 2D (" +
                 SktSectionPath() + ")");
}

void SetupTotalConcentrationPT(PtModule& pt) {
  pt.z_levels.clear();
  if (!SktSectionExists("TOTAL_CONCENTRATION")) return;
  SktOpenSection("TOTAL_CONCENTRATION");
  int n = 0;
  SktReadKeyword("number_of_levels", n, 0);
  // Past 1000 levels, or below 0, the count is refused before any level is read.
  if (n < 0 || n > 1000)
    FatalError("SetupPT: number_of_levels must be 0 to 1000, found " + std::to_string(n) + " (" + SktSectionPath() +
               ")");
  // With no levels nothing is read, and z_levels stays empty from the clear above, which gives one
  // layer, the whole column; the size check then catches a z_level list of the wrong length.
  if (n > 0) SktReadKeyword("z_level", pt.z_levels, n);
  if (static_cast<int>(pt.z_levels.size()) != n)
    FatalError("SetupPT: z_level must give the " + std::to_string(n) + " levels of number_of_levels (" +
               SktSectionPath() + ")");
  for (int j = 1; j < n; ++j)
    if (!(pt.z_levels[static_cast<std::size_t>(j)] > pt.z_levels[static_cast<std::size_t>(j - 1)]))
      FatalError("SetupPT: the levels of z_level must increase, found " + NumberText(pt.z_levels[j - 1]) + " before " +
                 NumberText(pt.z_levels[j]) + " (" + SktSectionPath() + ")");
  SktCloseSection();
}

int LayerPT(const std::vector<double>& levels, double z, double bed, double surface) {
  // The upper bound is at least bed, so a column whose surface lies below its bed still gives
  // std::clamp a valid range, and every particle then sits on the bed.
  const double zc = std::clamp(z, bed, std::max(bed, surface));
  // A particle on a level lies in the layer below it, one on the bed in the
  // layer above the bed (which then has a thickness where the column has).
  const auto at = zc <= bed ? std::upper_bound(levels.begin(), levels.end(), zc)
                            : std::lower_bound(levels.begin(), levels.end(), zc);
  return static_cast<int>(at - levels.begin()) + 1;
}

double LayerThicknessPT(const std::vector<double>& levels, int j, double bed, double surface) {
  const std::size_t n = levels.size();
  // Layer j runs from level j-1 (the bed for j = 1) to level j (the surface for j = L+1), cut to
  // the column; e.g. levels {-5, -2}, bed -10, surface 0 give 5, 3 and 2 m, which add up to the 10
  // m column.
  const double lo = j > 1 ? std::max(bed, levels[static_cast<std::size_t>(j - 2)]) : bed;
  const double hi =
      static_cast<std::size_t>(j) <= n ? std::min(surface, levels[static_cast<std::size_t>(j - 1)]) : surface;
  return std::max(0.0, hi - lo);
}

// All ne values are zeroed first, then filled from the pool, so elements without particles read 0.
void ElementValuesPT(const PtModule& pt, PtMeshQuantity q, int index, const Array1<double>& area,
                     const Array1<double>& eta, const Array1<double>& h, Array1<double>& values) {
  const int ne = area.size();
  for (int e = 1; e <= ne; ++e) values[e] = 0.0;
  // Sums over the pool, in id order.
  for (int i = 1; i <= pt.nparticles; ++i) {
    const Particle& p = pt.particles[i];
    if (p.state != kParticleSuspended) continue;
    const int e = p.element;
    if (q == PtMeshQuantity::kTotalConcentration) {
      // A particle's layer is found in its element's column, bed eta - h to surface eta, whatever
      // its class.
      if (LayerPT(pt.z_levels, p.z, eta[e] - h[e], eta[e]) == index) values[e] += p.mass;
    } else if (p.cls == index) {
      values[e] += q == PtMeshQuantity::kCount ? 1.0 : p.mass;
    }
  }
  // Counts are returned as they are; amounts are divided by area times the depth or the layer
  // thickness below.
  if (q == PtMeshQuantity::kCount) return;
  for (int e = 1; e <= ne; ++e) {
    const double depth =
        q == PtMeshQuantity::kConcentration ? h[e] : LayerThicknessPT(pt.z_levels, index, eta[e] - h[e], eta[e]);
    // A dry element or an empty layer gives 0 instead of a division by zero.
    values[e] = depth > 0.0 ? values[e] / (area[e] * depth) : 0.0;
  }
}

}  // namespace vhd
