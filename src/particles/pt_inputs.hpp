#pragma once
// Inputs of the particles besides the flow, each an input definition
// (io/dataspec.hpp: format, constant_value(s), file_name, item_number(s)):
//
//   WIND_FORCING (type 1)       x and y wind (m/s): format 0 a constant, 1 and
//                               2 a point series (the same wind everywhere),
//                               3 a map (.zrn2 grid or .zrnu mesh file) carried
//                               onto the elements; a particle takes the wind
//                               of its element.
//   CRITICAL_SHEAR_PARAMETER    critical bed shear stress of erosion (N/m2),
//                               formats 0 to 3 as the wind; where given it
//                               replaces the classes' critical_shear_stress.
//   TEMPERATURE, SALINITY,      formats 0 to 3; read and their files opened
//   Density                     and checked (coverage of the run), with a
//                               warning: no process of the particles uses
//                               them in this build.
//   BED_ROUGHNESS               format 0, a Nikuradse roughness ks (m), for
//                               the logarithmic current profile (drift
//                               profile kinds 1 and 3). Without it the
//                               profile takes the flow's bed resistance when
//                               that is a roughness ks constant over the
//                               mesh; a Manning number, a Chezy number or a
//                               drag coefficient does not give a ks that
//                               holds for every depth, and stops the setup
//                               with its message (give BED_ROUGHNESS).

#include "hydro/hd_module.hpp"
#include "particles/pt_module.hpp"

namespace vhd {

// The data inputs (PARTICLE_TRACKING_MODULE current): CRITICAL_SHEAR_PARAMETER,
// TEMPERATURE, SALINITY, Density.
void SetupInputsPT(PtModule& pt);
// Opens the wind's data (WIND_FORCING current, its definition read).
void OpenWindPT(PtModule& pt);
// The bed roughness of the logarithmic profile from the flow's bed
// resistance, when BED_ROUGHNESS is not given and the profile needs it.
void BedRoughnessFromHdPT(PtModule& pt, const HdBedResistance& bed);
// The wind and the critical shear stress at time t (s since the start).
void UpdateInputsPT(PtModule& pt, double t);
// Wind at element e (m/s).
inline double WindXPT(const PtModule& pt, int e) { return pt.wind_map ? pt.wind_x_e[e] : pt.wind_x; }
inline double WindYPT(const PtModule& pt, int e) { return pt.wind_map ? pt.wind_y_e[e] : pt.wind_y; }
void CloseInputsPT(PtModule& pt);

}  // namespace vhd
