#pragma once
// A flat channel of nx x ny mixed cells of 100 m, `depth` metres deep, with
// the west side boundary code 2 and the east side code 3 (open or closed as
// the HD setup says).

#include "mesh/generate.hpp"
#include "mesh/mesh.hpp"

namespace vhd::test {

inline Mesh ChannelMesh(int nx, int ny, double depth = 5.0) {
  RectangleMeshSpec spec;
  spec.x1 = nx * 100.0;
  spec.y1 = ny * 100.0;
  spec.nx = nx;
  spec.ny = ny;
  spec.layout = CellLayout::kMixed;
  spec.bed = [depth](double, double) { return -depth; };
  spec.code_west = 2;
  spec.code_east = 3;
  Mesh mesh;
  GenerateRectangleMesh(spec, mesh);
  SetupMeshGeometry(mesh);
  return mesh;
}

}  // namespace vhd::test
