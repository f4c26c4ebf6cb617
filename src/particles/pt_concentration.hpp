#pragma once
// Particles on the mesh: per element the amount of the particles of a class
// per volume of water (the concentration), their number, and the total
// concentration of all classes in layers of the water column.
//
// Definitions (element e of area A (m2), water depth h and surface eta, so
// the column runs from the bed eta - h to eta; suspended particles only,
// those on the bed and those that left or died are not counted):
//   concentration of class k   C = (sum of the amounts of the class's
//                              particles in e) / (A h); 0 where h <= 0.
//   number of particles        the count of the class's particles in e.
//   total concentration of     the amounts of all classes in layer j of the
//   layer j                    column / (A t_j), t_j the part of the column
//                              in the layer; 0 where t_j = 0.
// The levels z_1 < ... < z_L of TOTAL_CONCENTRATION (above datum) make L + 1
// layers: j = 1 below z_1, j from z_(j-1) to z_j, j = L + 1 above z_L
// (without levels one layer, the whole column). A particle's level is taken
// into the element's column first (its z is interpolated from the nodes and
// may lie a little outside the element's own column); a particle on a level
// counts in the layer below it, one on the bed in the layer above the bed.
// So every suspended particle of an element with water counts in a layer
// of positive thickness, and the sum over the elements of C A h (or of the
// layers' concentrations times A t_j) is the amount in suspension.
// The sums run over the pool in id order, so they have the same bits on any
// number of threads and processes (on several, each process holds every
// particle of its owned elements and forms their values).

#include <vector>

#include "core/array1.hpp"
#include "particles/pt_module.hpp"

namespace vhd {

// What an element value of the particles holds.
enum class PtMeshQuantity { kConcentration, kCount, kTotalConcentration };

// The SPACE keys besides number_of_2D_mesh_velocity (the section is
// current, pt.mesh set): the geometry and concentration meshes must be the
// mesh the particles move on; the 3D keys are refused on a 2D mesh.
void ReadSpaceMeshesPT(const PtModule& pt);

// Reads TOTAL_CONCENTRATION (number_of_levels, z_level) when present
// (PARTICLE_TRACKING_MODULE is current) into pt.z_levels.
void SetupTotalConcentrationPT(PtModule& pt);

// Layer (1 .. levels.size() + 1) of a level z in a column from bed to
// surface (z is first taken into the column).
int LayerPT(const std::vector<double>& levels, double z, double bed, double surface);
// The part of a column from bed to surface in layer j (m, >= 0).
double LayerThicknessPT(const std::vector<double>& levels, int j, double bed, double surface);

// Element values of quantity q over the elements 1 .. area.size() from the
// particles of this process's pool (on several processes, right for its
// owned elements; the others hold no particle and read 0): index is the
// class (kConcentration, kCount) or the layer (kTotalConcentration). eta
// and h: the surface and the depth of every element; area in m2.
void ElementValuesPT(const PtModule& pt, PtMeshQuantity q, int index, const Array1<double>& area,
                     const Array1<double>& eta, const Array1<double>& h, Array1<double>& values);

}  // namespace vhd
