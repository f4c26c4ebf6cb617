// Creating, writing and closing the output files.

#include <algorithm>
#include <limits>

#include "log/log.hpp"
#include "mesh/cartography.hpp"
#include "mesh/interpolation.hpp"
#include "output/output_spec.hpp"

namespace vhd {

namespace {

constexpr double kRadToDeg = 57.29577951308232;

bool Several(const OutputList& list) { return list.sub != nullptr && list.sub->Active(); }

// Process 0: one item's element values by place in the mesh file, for the
// area outputs of every module (they write one item after another on the
// main thread), sized by OpenOutputFiles.
Array1<double>& PlaceValues() {
  static Array1<double> values;
  return values;
}

// The elements written by an area output as a mesh of their own, formed on
// process 0 (collective on several processes): the elements in the mesh
// file's order, the nodes they use in the mesh file's order of the nodes,
// numbered from 1. Every process sends the records of its owned elements in
// the file (spec.owned_area): per element its place, id, type, node count
// and node places; per node its place, the place of its first element in
// the file among them, its id and code, and x, y, z. A node that several
// processes hold takes the values of the process that owns its first
// element in the file.
ZrnMeshData GatherSubMesh(const OutputList& list, const OutputSpec& spec, const Mesh& mesh) {
  const NodeTable& nd = mesh.nodes;
  const ElementTable& el = mesh.elements;
  const bool geographic = IsGeographic(mesh.projection);
  const int none = std::numeric_limits<int>::max();
  std::vector<int> element_records, node_records;
  std::vector<double> node_values;
  std::vector<int> first(static_cast<std::size_t>(nd.nnodes) + 1, none);
  for (int e : spec.owned_area) {
    const int nc = ElementNodeCount(el, e);
    const int place = FileIndex(el.file_index, e);
    element_records.insert(element_records.end(), {place, el.id[e], el.type[e], nc});
    for (int j = 1; j <= nc; ++j) {
      const int n = ElementNode(el, e, j);
      element_records.push_back(FileIndex(nd.file_index, n));
      first[static_cast<std::size_t>(n)] = std::min(first[static_cast<std::size_t>(n)], place);
    }
  }
  for (int n = 1; n <= nd.nnodes; ++n) {
    const int f = first[static_cast<std::size_t>(n)];
    if (f == none) continue;
    node_records.insert(node_records.end(), {FileIndex(nd.file_index, n), f, nd.id[n], nd.code[n]});
    node_values.insert(node_values.end(), {geographic ? nd.x[n] * kRadToDeg : nd.x[n],
                                           geographic ? nd.y[n] * kRadToDeg : nd.y[n], nd.z[n]});
  }
  std::vector<int> all_elements, all_nodes;
  std::vector<double> all_values;
  GatherLists(list.sub, element_records, all_elements);
  GatherLists(list.sub, node_records, all_nodes);
  GatherLists(list.sub, node_values, all_values);
  ZrnMeshData m;
  m.ndim = 2;
  if (!spec.write) return m;

  // Nodes: numbered in the order of their places.
  Array1<int> renumber(GlobalNodes(nd), 0);
  for (std::size_t k = 0; k < all_nodes.size(); k += 4) renumber[all_nodes[k]] = 1;
  int nn = 0;
  for (int& r : renumber)
    if (r) r = ++nn;
  m.node_id.assign(nn);
  m.x.assign(nn);
  m.y.assign(nn);
  m.z.assign(nn);
  m.node_code.assign(nn);
  Array1<int> from(nn, none);  // the element place whose owner's values a node has
  for (std::size_t k = 0, v = 0; k < all_nodes.size(); k += 4, v += 3) {
    const int i = renumber[all_nodes[k]];
    if (all_nodes[k + 1] >= from[i]) continue;
    from[i] = all_nodes[k + 1];
    m.node_id[i] = all_nodes[k + 2];
    m.node_code[i] = all_nodes[k + 3];
    m.x[i] = all_values[v];
    m.y[i] = all_values[v + 1];
    m.z[i] = all_values[v + 2];
  }
  // Elements: in the order of their places.
  std::vector<std::pair<int, std::size_t>> order;  // place, start of the record
  for (std::size_t k = 0; k < all_elements.size(); k += 4 + static_cast<std::size_t>(all_elements[k + 3]))
    order.emplace_back(all_elements[k], k);
  std::sort(order.begin(), order.end());
  const int ne = static_cast<int>(order.size());
  m.element_id.assign(ne);
  m.element_type.assign(ne);
  m.node_start.assign(ne + 1);
  m.node_list.assign(static_cast<int>(all_elements.size()) - 4 * ne);
  int pos = 1;
  for (int i = 1; i <= ne; ++i) {
    const std::size_t k = order[static_cast<std::size_t>(i - 1)].second;
    m.element_id[i] = all_elements[k + 1];
    m.element_type[i] = all_elements[k + 2];
    m.node_start[i] = pos;
    const int* nodes = all_elements.data() + k + 4;
    for (int j = 0; j < all_elements[k + 3]; ++j) m.node_list[pos++] = renumber[nodes[j]];
  }
  m.node_start[ne + 1] = pos;
  return m;
}

void DefineItem(ZrnFile& f, int k, const OutputItem& item, const std::string& name, int precision) {
  zrnSetItemInfo(f, k, name, item.item_type, item.unit, precision == 1 ? kZrnFloat : kZrnDouble);
  zrnSetItemValueType(f, k, item.value_type);
}

void OpenOne(OutputSpec& spec, const Mesh& mesh, const OutputList& list) {
  if (spec.format >= 5) FatalError("OpenOutputFiles: Output format not supported");
  const bool mesh_file = spec.file_kind == 4;
  if (!spec.write) {  // another process writes it; this one only takes part
    if (mesh_file && Several(list)) GatherSubMesh(list, spec, mesh);
    spec.owned_area = {};
    spec.open = spec.file_kind >= 0;
    spec.records = 0;
    return;
  }
  if (spec.file_kind < 0) {
    Warning("OpenOutputFiles: " + spec.file_name + " has no data-file extension (.zrn0, .zrn1, .zrn2, .zrnu): " +
            "output " + std::to_string(spec.number) + " writes no file");
    return;
  }
  ZrnFile& f = spec.file;
  zrnHeaderCreate(f, spec.path, mesh_file ? kZrnFileMesh2D : kZrnFileData, spec.title);
  zrnSetDeleteValFloat(f, spec.delete_value);
  const ProjectionCrs crs = ProjectionCrsInfo(mesh.projection);
  // A grid along the axes carries its coordinates on its axes; a turned grid
  // has its own origin and orientation in the header.
  const bool grid = spec.file_kind == 2;
  const bool turned = grid && spec.orientation != 0.0;
  zrnSetGeoInfoUTMProj(f, mesh.projection, turned ? spec.x0 : 0.0, turned ? spec.y0 : 0.0,
                       turned ? spec.orientation : 0.0, crs.known ? crs.wkt : std::string(), crs.epsg);
  zrnSetNeqCalendarAxis(f, zrnDateTime(list.time.start));

  std::size_t record = 1;
  int k = 0;
  if (spec.domain == OutputDomain::kPoints && spec.type == kOutputField2D) {
    for (const OutputItem& item : spec.items) {
      for (const OutputPoint& p : spec.points) {
        DefineItem(f, ++k, item, p.name + ": " + item.name, spec.precision);
        zrnSetItemAxisEqD0(f, k);
      }
    }
  } else {
    for (const OutputItem& item : spec.items) {
      DefineItem(f, ++k, item, item.name, spec.precision);
      if (spec.type != kOutputField2D) {
        zrnSetItemAxisEqD0(f, k);
      } else if (spec.domain == OutputDomain::kLine) {
        zrnSetItemAxisEqD1(f, k, static_cast<int>(spec.points.size()), spec.x0, spec.dx);
        record = spec.points.size();
      } else if (grid) {
        zrnSetItemAxisEqD2(f, k, spec.nx, spec.ny, turned ? 0.0 : spec.x0, turned ? 0.0 : spec.y0, spec.dx,
                           spec.dy);
        record = spec.points.size();
      } else {
        zrnSetItemAxisEqD4(f, k, kZrnLocationFace, spec.area_elements);
        record = static_cast<std::size_t>(spec.area_elements);
      }
    }
  }
  if (mesh_file) {
    zrnSetMesh(f, GatherSubMesh(list, spec, mesh));
    spec.owned_area = {};
  }
  zrnFileCreate(f, true);
  spec.buffer.assign(std::max(record, spec.points.size()), spec.delete_value);
  spec.open = true;
  spec.records = 0;
}

}  // namespace

void OpenOutputFiles(OutputList& list, const Mesh& mesh) {
  bool interpolate = false, area = false;
  for (const OutputSpec& spec : list.outputs) {
    if (spec.type != kOutputField2D) continue;
    if (spec.domain == OutputDomain::kArea && spec.file_kind == 4) area = area || spec.write;
    else interpolate = interpolate || spec.interpolation_type == 1;
  }
  list.nodes.assign(interpolate ? mesh.nodes.nnodes : 0, 0.0);
  if (area && PlaceValues().size() != GlobalElements(mesh.elements))
    PlaceValues().assign(GlobalElements(mesh.elements), 0.0);
  for (OutputSpec& spec : list.outputs) OpenOne(spec, mesh, list);
}

bool BeginOutputRecord(const OutputSpec& spec, int n, double t) {
  if (!spec.open || !OutputStepDue(spec, n)) return false;
  return spec.records == 0 || t > spec.last_time;
}

void WriteFieldItem(OutputList& list, OutputSpec& spec, const Mesh& mesh, const OutputItem& item,
                    Array1<double>& values, double t) {
  const bool several = Several(list);
  if (!several && !spec.write) return;
  const double del = spec.delete_value;
  double* buf = spec.buffer.data();
  if (spec.domain == OutputDomain::kArea && spec.file_kind == 4) {
    GatherOwned(list.sub, mesh.elements, values, PlaceValues());
    if (!spec.write) return;
    const int n = spec.elements.size();
    for (int k = 1; k <= n; ++k) {
      const int p = spec.elements[k];
      buf[k - 1] = (spec.compress == 1 || spec.selected[p]) ? PlaceValues()[p] : del;
    }
    zrnWriteItemTimeStep(spec.file, t, buf, n);
    return;
  }
  // Each owner of a point forms its value: the nodes of the element holding
  // it have all their elements in the owner's halo, once the owners of the
  // halo elements have sent their values.
  const bool interpolate = spec.interpolation_type == 1 && !item.discrete;
  if (interpolate && several) ExchangeHalo(*list.sub, {&values});
  SlotGather& g = spec.point_values;
  if (interpolate && !g.mine.empty()) CALCNODEVALUESPL2D(mesh, values, list.nodes, del, item.mode, true);
  for (std::size_t i = 0; i < g.mine.size(); ++i) {
    const OutputPoint& p = spec.points[static_cast<std::size_t>(g.mine[i])];
    const int e = p.element;
    if (values[e] == del) g.send[i] = del;
    else if (interpolate) g.send[i] = CalcPointValue2D(mesh, p.x, p.y, e, list.nodes, del, item.mode);
    else g.send[i] = values[e];
  }
  GatherSlots(list.sub, g, buf);
  if (!spec.write) return;
  const double outside = spec.file_kind == 2 ? spec.land_value : del;
  const std::size_t np = spec.points.size();
  for (std::size_t k = 0; k < np; ++k)
    if (spec.points[k].place == 0) buf[k] = outside;
  if (spec.domain == OutputDomain::kPoints) {
    for (std::size_t k = 0; k < np; ++k) zrnWriteItemTimeStep(spec.file, t, buf + k, 1);
  } else {
    zrnWriteItemTimeStep(spec.file, t, buf, static_cast<long>(np));
  }
}

void WriteValueItem(OutputSpec& spec, double value, double t) {
  if (!spec.write) return;
  spec.buffer[0] = value;
  zrnWriteItemTimeStep(spec.file, t, spec.buffer.data(), 1);
}

void EndOutputRecord(OutputSpec& spec, double t) {
  ++spec.records;
  spec.last_time = t;
}

void CloseOutputFiles(OutputList& list) {
  for (OutputSpec& spec : list.outputs) {
    if (!spec.open) continue;
    if (spec.write) zrnFileClose(spec.file);
    spec.open = false;
  }
}

}  // namespace vhd
