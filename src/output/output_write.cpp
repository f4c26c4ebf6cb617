// Creating, writing and closing the output files.

#include <algorithm>

#include "log/log.hpp"
#include "mesh/cartography.hpp"
#include "mesh/interpolation.hpp"
#include "output/output_spec.hpp"

namespace vhd {

namespace {

constexpr double kRadToDeg = 57.29577951308232;

bool Several(const OutputList& list) { return list.sub != nullptr && list.sub->Active(); }

// The elements written by an area output as a mesh of their own, written
// part by part through process 0 (collective on several processes), so that
// no process holds the whole of it: the elements in the mesh file's order,
// the nodes they use in the mesh file's order of the nodes, the edges (on a
// mesh of triangles and quadrilaterals) sorted by their nodes. Every node
// and edge is sent by one process: the owner of the first element in the
// file, of those written, that holds it. An owned element has every element
// around its nodes in the halo, so each process decides that alone, and its
// nodes have the values of one process.
struct AreaMesh {
  std::vector<int> node;         // nodes of this process's written elements, in file order
  Array1<int> number;            // by node here: its number in the file (from 0), -1 none
  std::vector<char> sends_node;  // per entry of node
  std::vector<int> edge;         // the edges this process sends: node pairs (file numbers), sorted
  long nnodes = 0, nedges = 0;
  int max_nodes = 0;
};

int Place(const ElementTable& el, int e) { return FileIndex(el.file_index, e); }

bool Written(const OutputSpec& spec, int e) { return spec.area_written[static_cast<std::size_t>(e)] != 0; }

// The first written element, in file order, around node n (0: none).
int FirstWrittenAround(const OutputSpec& spec, const Mesh& mesh, int n) {
  const NodeTable& nd = mesh.nodes;
  int first = 0;
  for (int j = nd.element_start[n]; j < nd.element_start[n + 1]; ++j) {
    const int e = nd.element_list[j];
    if (Written(spec, e) && (first == 0 || Place(mesh.elements, e) < Place(mesh.elements, first))) first = e;
  }
  return first;
}

// The written element other than e that holds nodes a and b (0: none).
int OtherWrittenWith(const OutputSpec& spec, const Mesh& mesh, int e, int a, int b) {
  const NodeTable& nd = mesh.nodes;
  for (int j = nd.element_start[a]; j < nd.element_start[a + 1]; ++j) {
    const int o = nd.element_list[j];
    if (o == e || !Written(spec, o)) continue;
    for (int k = 1; k <= ElementNodeCount(mesh.elements, o); ++k)
      if (ElementNode(mesh.elements, o, k) == b) return o;
  }
  return 0;
}

// Numbers the nodes and finds the counts the file is created with.
AreaMesh PlanAreaMesh(const OutputList& list, const OutputSpec& spec, const Mesh& mesh) {
  const ElementTable& el = mesh.elements;
  const NodeTable& nd = mesh.nodes;
  const int nown = Several(list) ? list.sub->nowned : el.nelements;
  AreaMesh m;
  m.number.assign(nd.nnodes, -1);
  std::vector<std::pair<int, int>> used;  // place, node
  int widest = 0, only_3_4 = 1;
  for (int e : spec.owned_area) {
    const int nc = ElementNodeCount(el, e);
    widest = std::max(widest, nc);
    if (nc != 3 && nc != 4) only_3_4 = 0;
    for (int j = 1; j <= nc; ++j) {
      const int n = ElementNode(el, e, j);
      if (m.number[n] == -1) used.emplace_back(FileIndex(nd.file_index, n), n), m.number[n] = 0;
    }
  }
  std::sort(used.begin(), used.end());
  std::vector<int> places, ranks;
  for (const auto& [place, n] : used) {
    places.push_back(place);
    m.node.push_back(n);
    const int first = FirstWrittenAround(spec, mesh, n);
    m.sends_node.push_back(first >= 1 && first <= nown);
  }
  m.nnodes = RanksOfPlaces(list.sub, places, ranks);
  for (std::size_t k = 0; k < m.node.size(); ++k) m.number[m.node[k]] = ranks[k];
  const bool several = Several(list);
  m.max_nodes = several ? MaxOverProcesses(widest, *list.sub) : widest;
  if (several) only_3_4 = MinOverProcesses(only_3_4, *list.sub);
  if (only_3_4) {
    std::vector<std::pair<int, int>> edges;
    for (int e : spec.owned_area) {
      const int nc = ElementNodeCount(el, e);
      for (int j = 1; j <= nc; ++j) {
        const int a = ElementNode(el, e, j), b = ElementNode(el, e, j % nc + 1);
        const int other = OtherWrittenWith(spec, mesh, e, a, b);
        if (other != 0 && Place(el, other) < Place(el, e)) continue;
        edges.emplace_back(std::min(m.number[a], m.number[b]), std::max(m.number[a], m.number[b]));
      }
    }
    std::sort(edges.begin(), edges.end());
    for (const auto& [a, b] : edges) m.edge.insert(m.edge.end(), {a, b});
    const long long mine = static_cast<long long>(edges.size());
    m.nedges = several ? SumOverProcesses(mine, *list.sub) : mine;
  }
  return m;
}

// Writes the mesh that PlanAreaMesh planned, part by part (process 0 writes
// into f; the others send their parts).
void WriteAreaMesh(const OutputList& list, OutputSpec& spec, const Mesh& mesh, const AreaMesh& m) {
  const ElementTable& el = mesh.elements;
  const NodeTable& nd = mesh.nodes;
  const bool geographic = IsGeographic(mesh.projection);
  auto X = [&](int n) { return geographic ? nd.x[n] * kRadToDeg : nd.x[n]; };
  auto Y = [&](int n) { return geographic ? nd.y[n] * kRadToDeg : nd.y[n]; };
  const long part = spec.area_part;
  std::vector<double> mine, all;

  // Nodes: number, x, y, z, id, code.
  std::vector<double> x, y, z, cx, cy;
  std::vector<int> id, code, nodes;
  std::size_t k = 0;
  for (long first = 0; first < m.nnodes; first += part) {
    const long n = std::min(part, m.nnodes - first);
    mine.clear();
    for (; k < m.node.size() && m.number[m.node[k]] < first + n; ++k) {
      const int v = m.node[k];
      if (m.sends_node[k])
        mine.insert(mine.end(), {static_cast<double>(m.number[v] - first), X(v), Y(v), nd.z[v],
                                 static_cast<double>(nd.id[v]), static_cast<double>(nd.code[v])});
    }
    GatherLists(list.sub, mine, all);
    if (!spec.write) continue;
    x.assign(n, 0.0), y.assign(n, 0.0), z.assign(n, 0.0), id.assign(n, 0), code.assign(n, 0);
    for (std::size_t r = 0; r < all.size(); r += 6) {
      const auto i = static_cast<std::size_t>(all[r]);
      x[i] = all[r + 1], y[i] = all[r + 2], z[i] = all[r + 3];
      id[i] = static_cast<int>(all[r + 4]), code[i] = static_cast<int>(all[r + 5]);
    }
    zrnWriteMeshNodes(spec.file, first, n, x.data(), y.data(), z.data(), id.data(), code.data());
  }

  // Elements: position, id, type, nodes (padded with -1), centre x and y,
  // the centre the mean of the nodes as a mesh file's reader forms it.
  const int w = m.max_nodes;
  const std::size_t width = 5 + static_cast<std::size_t>(w);
  k = 0;
  for (long first = 0; first < spec.area_elements; first += part) {
    const long n = std::min<long>(part, spec.area_elements - first);
    mine.clear();
    for (; k < spec.owned_area.size() && spec.area_position[k] < first + n; ++k) {
      const int e = spec.owned_area[k];
      const int nc = ElementNodeCount(el, e);
      mine.insert(mine.end(), {static_cast<double>(spec.area_position[k] - first), static_cast<double>(el.id[e]),
                               static_cast<double>(el.type[e])});
      double sx = 0, sy = 0;
      for (int j = 1; j <= w; ++j) {
        const int v = j <= nc ? ElementNode(el, e, j) : 0;
        mine.push_back(j <= nc ? m.number[v] : -1);
        if (j <= nc) sx += X(v), sy += Y(v);
      }
      mine.insert(mine.end(), {sx / nc, sy / nc});
    }
    GatherLists(list.sub, mine, all);
    if (!spec.write) continue;
    id.assign(n, 0), code.assign(n, 0), nodes.assign(static_cast<std::size_t>(n) * w, -1);
    cx.assign(n, 0.0), cy.assign(n, 0.0);
    for (std::size_t r = 0; r < all.size(); r += width) {
      const auto i = static_cast<std::size_t>(all[r]);
      id[i] = static_cast<int>(all[r + 1]), code[i] = static_cast<int>(all[r + 2]);
      for (int j = 0; j < w; ++j) nodes[i * w + j] = static_cast<int>(all[r + 3 + j]);
      cx[i] = all[r + 3 + w], cy[i] = all[r + 4 + w];
    }
    zrnWriteMeshElements(spec.file, first, n, nodes.data(), id.data(), code.data(), cx.data(), cy.data());
  }

  // Edges: by ranges of their first node, each range sorted.
  const long range = std::max(1L, part / 4);
  std::vector<int> mine_edges, all_edges;
  std::vector<std::pair<int, int>> sorted;
  long written = 0;
  k = 0;
  for (long first = 0; m.nedges > 0 && first < m.nnodes; first += range) {
    mine_edges.clear();
    for (; k < m.edge.size() && m.edge[k] < first + range; k += 2) mine_edges.insert(mine_edges.end(), {m.edge[k], m.edge[k + 1]});
    GatherLists(list.sub, mine_edges, all_edges);
    if (!spec.write || all_edges.empty()) continue;
    sorted.clear();
    for (std::size_t r = 0; r < all_edges.size(); r += 2) sorted.emplace_back(all_edges[r], all_edges[r + 1]);
    std::sort(sorted.begin(), sorted.end());
    nodes.clear();
    for (const auto& [a, b] : sorted) nodes.insert(nodes.end(), {a, b});
    const long n = static_cast<long>(sorted.size());
    zrnWriteMeshEdges(spec.file, written, n, nodes.data());
    written += n;
  }
  if (spec.write && written != m.nedges)
    FatalError("OpenOutputFiles: " + spec.file_name + ": " + std::to_string(written) + " mesh edges written of " +
               std::to_string(m.nedges));
}

void DefineItem(ZrnFile& f, int k, const OutputItem& item, const std::string& name, int precision) {
  zrnSetItemInfo(f, k, name, item.item_type, item.unit, precision == 1 ? kZrnFloat : kZrnDouble);
  zrnSetItemValueType(f, k, item.value_type);
}

void OpenOne(OutputSpec& spec, const Mesh& mesh, const OutputList& list) {
  if (spec.format >= 5) FatalError("OpenOutputFiles: Output format not supported");
  const bool mesh_file = spec.file_kind == 4;
  if (!spec.write) {  // another process writes it; this one only takes part
    if (mesh_file && Several(list)) WriteAreaMesh(list, spec, mesh, PlanAreaMesh(list, spec, mesh));
    spec.area_written = {};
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
  AreaMesh area_mesh;
  if (mesh_file) {
    area_mesh = PlanAreaMesh(list, spec, mesh);
    zrnSetMeshSize(f, area_mesh.nnodes, spec.area_elements, area_mesh.max_nodes, area_mesh.nedges);
    record = std::min(record, static_cast<std::size_t>(spec.area_part));
  }
  zrnFileCreate(f, true);
  if (mesh_file) {
    WriteAreaMesh(list, spec, mesh, area_mesh);
    spec.area_written = {};
  }
  spec.buffer.assign(std::max(record, spec.points.size()), spec.delete_value);
  spec.open = true;
  spec.records = 0;
}

}  // namespace

void OpenOutputFiles(OutputList& list, const Mesh& mesh) {
  bool interpolate = false;
  for (const OutputSpec& spec : list.outputs) {
    if (spec.type != kOutputField2D) continue;
    if (spec.domain != OutputDomain::kArea || spec.file_kind != 4) interpolate = interpolate || spec.interpolation_type == 1;
  }
  list.nodes.assign(interpolate ? mesh.nodes.nnodes : 0, 0.0);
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
    // Part by part: the owners' values by position in the record.
    double* pairs = spec.area_pairs.data();
    std::size_t k = 0;
    for (std::size_t c = 0; c < spec.area_part_end.size(); ++c) {
      const long first = static_cast<long>(c) * spec.area_part;
      int npairs = 0;
      for (; k < static_cast<std::size_t>(spec.area_part_end[c]); ++k, ++npairs) {
        pairs[2 * npairs] = static_cast<double>(spec.area_position[k] - first);
        pairs[2 * npairs + 1] = spec.compress == 1 || spec.area_inside[k] ? values[spec.owned_area[k]] : del;
      }
      const long n = std::min<long>(spec.area_part, spec.area_elements - first);
      if (spec.write) std::fill(buf, buf + n, del);
      GatherPart(list.sub, pairs, npairs, buf, spec.area_buffer);
      if (spec.write) zrnWriteItemPart(spec.file, t, buf, first, n);
    }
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
