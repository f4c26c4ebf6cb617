#pragma once
// A mesh data file (.zrnu) on a generated mesh: element items over time
// steps, from the default start of the time axis (2004-01-01).

#include <functional>
#include <string>

#include "io/units.hpp"
#include "io/zrn.hpp"
#include "mesh/mesh.hpp"

namespace vhd::test {

// value(item, step, element)
using ItemValues = std::function<double(int, int, int)>;

// Writes nitems element items and nsteps steps of dt seconds.
inline void WriteMeshFile(const std::string& name, const Mesh& mesh, int nitems, int nsteps, double dt,
                          const ItemValues& value) {
  const int ne = mesh.elements.nelements;
  ZrnMeshData m;
  m.node_id = mesh.nodes.id;
  m.x = mesh.nodes.x;
  m.y = mesh.nodes.y;
  m.z = mesh.nodes.z;
  m.node_code = mesh.nodes.code;
  // The element tables hold their capacity: the file takes what is used.
  m.element_id.assign(ne, 0);
  m.element_type.assign(ne, 0);
  for (int e = 1; e <= ne; ++e) {
    m.element_id[e] = mesh.elements.id[e];
    m.element_type[e] = mesh.elements.type[e];
  }
  m.node_start.assign(ne + 1, 0);
  for (int e = 1; e <= ne + 1; ++e) m.node_start[e] = mesh.elements.node_start[e];
  m.node_list.assign(m.node_start[ne + 1] - 1, 0);
  for (int j = 1; j < m.node_start[ne + 1]; ++j) m.node_list[j] = mesh.elements.node_list[j];
  ZrnFile w;
  zrnHeaderCreate(w, name, kZrnFileMesh2D, "test input");
  zrnSetMesh(w, m);
  zrnSetEqCalendarAxis(w, zrnDateTime({2004, 1, 1, 0, 0, 0}), dt);
  for (int k = 1; k <= nitems; ++k) {
    zrnSetItemInfo(w, k, "Item " + std::to_string(k), kUvqItemUndefined, kUvqUnitUndefined, kZrnDouble);
    zrnSetItemAxisEqD4(w, k, kZrnLocationFace, ne);
  }
  zrnFileCreate(w);
  Array1<double> data(ne);
  for (int step = 0; step < nsteps; ++step) {
    for (int k = 1; k <= nitems; ++k) {
      for (int e = 1; e <= ne; ++e) data[e] = value(k, step, e);
      zrnWriteItemTimeStep(w, step * dt, data.begin(), ne);
    }
  }
  zrnFileClose(w);
  zrnHeaderDestroy(w);
}

}  // namespace vhd::test
