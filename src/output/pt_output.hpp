#pragma once
// Outputs of the particle-tracking module on the mesh: an OUTPUT section of
// PARTICLE_TRACKING_MODULE/OUTPUTS with a PARAMETERS_2D section is a field
// output (type 1) like those of the flow, on points, a line, a grid or the
// elements (.zrnu: a UGRID map); the others are track files (pt_track.cpp).
//
// Items (logical keys of PARAMETERS_2D), element values (definitions in
// particles/pt_concentration.hpp):
//   CONCENTRATION_k        "Concentration of <class name>": amount per m3
//                          of water of the class's suspended particles
//                          (kg/m3 or g/m3 for a class whose UVQ_unit is kg
//                          or g, else the class's unit per m3)
//   NUMBER_OF_PARTICLES_k  "Number of particles of <class name>"
//   TOTAL_CONCENTRATION_j  "Total concentration in layer j": all classes in
//                          layer j of TOTAL_CONCENTRATION (j = 1 .. levels+1;
//                          without levels the whole column)
// Dry elements take the delete value as the flow items do (flood_and_dry).
//
// Several processes: each process holds every particle of its owned
// elements and forms their values; the output layer takes them to process 0
// by place as it does the flow's (the list has the sub-domain), so the
// values have the bits of a run on one process.

#include "core/array1.hpp"
#include "core/run.hpp"
#include "hydro/hd_module.hpp"
#include "output/output_spec.hpp"
#include "particles/pt_module.hpp"

namespace vhd {

struct PtMeshOutputs {
  OutputList list;
  // Work arrays over the held elements, sized when the files open.
  Array1<double> area, eta, h, wet, values;
};

// Reads the outputs of pt.mesh_outputs (after SetupPT).
void SetupOutputsPTMesh(PtMeshOutputs& out, const PtModule& pt, const RunControl& run, const TimeAxis& time);
void OpenOutputFilesPTMesh(PtMeshOutputs& out, const PtModule& pt);
// Writes step n (-1: the state after a failure) to every output due
// (collective on several processes).
void WriteOutputPTMesh(PtMeshOutputs& out, PtModule& pt, const HdState& hd, int n);
void CloseOutputFilesPTMesh(PtMeshOutputs& out);

}  // namespace vhd
