// Element, node and face order of a mesh for memory locality.

#include "mesh/reorder.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <numeric>

#include "log/log.hpp"

namespace vhd {

namespace {

struct Centre {
  double x = 0, y = 0;
};

// Mean of the node coordinates of every element (no faces needed).
std::vector<Centre> ElementCentres(const Mesh& mesh) {
  const ElementTable& el = mesh.elements;
  const NodeTable& nd = mesh.nodes;
  // Sized nelements + 1 so that element numbers index it directly; slot 0 and any element with no
  // nodes keep the centre (0, 0).
  std::vector<Centre> c(static_cast<std::size_t>(el.nelements) + 1);
  for (int e = 1; e <= el.nelements; ++e) {
    const int n = ElementNodeCount(el, e);
    double sx = 0, sy = 0;
    for (int j = 1; j <= n; ++j) {
      sx += nd.x[ElementNode(el, e, j)];
      sy += nd.y[ElementNode(el, e, j)];
    }
    if (n > 0) c[static_cast<std::size_t>(e)] = {sx / n, sy / n};
  }
  return c;
}

// Strict order of two elements by their centres, the tie-break of both orders.
struct ByCentre {
  const std::vector<Centre>* c;
  // Compares x, then y, then the element number. This gives a strict weak order for std::sort, and
  // the order follows the geometry, not the input numbering, unless two centres coincide.
  bool operator()(int a, int b) const {
    const Centre& p = (*c)[static_cast<std::size_t>(a)];
    const Centre& q = (*c)[static_cast<std::size_t>(b)];
    if (p.x != q.x) return p.x < q.x;
    if (p.y != q.y) return p.y < q.y;
    return a < b;  // coinciding centres: only in a broken mesh
  }
};

std::vector<int> HilbertOrder(const Mesh& mesh, int first, int last) {
  const std::vector<Centre> c = ElementCentres(mesh);
  // The bounds start at the opposite extremes so that the first element in the range sets all
  // four.
  double x0 = std::numeric_limits<double>::max(), y0 = x0;
  double x1 = std::numeric_limits<double>::lowest(), y1 = x1;
  for (int e = first; e <= last; ++e) {
    const Centre& p = c[static_cast<std::size_t>(e)];
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  // One scale for both axes keeps the curve's cells square.
  const double span = std::max(x1 - x0, y1 - y0);
  // The larger extent maps onto 0 .. 65535, the 16-bit grid of HilbertIndex. For example, a span
  // of 10 gives a scale of 6553.5, and a centre at x0 + 5 becomes ix = 32767. A zero span (one
  // element, or all centres equal) gives scale 0, so every key is 0 and ByCentre alone decides the
  // order.
  const double scale = span > 0 ? 65535.0 / span : 0.0;
  struct Keyed {
    unsigned key;
    int e;
  };
  std::vector<Keyed> k;
  k.reserve(static_cast<std::size_t>(last - first + 1));
  for (int e = first; e <= last; ++e) {
    const Centre& p = c[static_cast<std::size_t>(e)];
    // Truncation toward zero; the largest centre maps to exactly 65535, so every cell stays inside
    // the grid.
    const auto ix = static_cast<unsigned>((p.x - x0) * scale);
    const auto iy = static_cast<unsigned>((p.y - y0) * scale);
    k.push_back({HilbertIndex(ix, iy), e});
  }
  const ByCentre by_centre{&c};
  // Equal Hilbert keys fall back to the centre order, so the result does not depend on the input
  // numbering.
  std::sort(k.begin(), k.end(), [&](const Keyed& a, const Keyed& b) {
    return a.key != b.key ? a.key < b.key : by_centre(a.e, b.e);
  });
  std::vector<int> order(k.size());
  for (std::size_t i = 0; i < k.size(); ++i) order[i] = k[i].e;
  return order;
}

// Neighbours through an edge (two consecutive corner nodes) among the
// elements first .. last, in compressed rows over those elements.
void EdgeGraph(const Mesh& mesh, int first, int last, std::vector<int>& start, std::vector<int>& list) {
  const ElementTable& el = mesh.elements;
  Array1<int> nstart, nlist;
  // Node-to-element table in compressed rows: the elements around node a are nlist[nstart[a]] ..
  // nlist[nstart[a+1] - 1].
  NodeElementTable_CRS(el, mesh.nodes.nnodes, nstart, nlist);
  const int count = last - first + 1;
  start.assign(static_cast<std::size_t>(count) + 1, 0);
  list.clear();
  // Room for four neighbours per element up front; larger rows just make the vector grow.
  list.reserve(static_cast<std::size_t>(count) * 4);
  for (int e = first; e <= last; ++e) {
    const int n = ElementNodeCount(el, e);
    for (int j = 1; j <= n; ++j) {
      // j % n + 1 wraps back to the first node, so for n = 3 the pairs are (1,2), (2,3), (3,1).
      const int a = ElementNode(el, e, j), b = ElementNode(el, e, j % n + 1);
      for (int q = nstart[a]; q < nstart[a + 1]; ++q) {
        const int c = nlist[q];
        // Skips the element itself and any element outside first .. last, so the graph only joins
        // elements of the range.
        if (c == e || c < first || c > last) continue;
        bool has_b = false;
        // c shares node a already, so it is a neighbour through the edge exactly when it also
        // holds b.
        for (int i = 1; i <= ElementNodeCount(el, c) && !has_b; ++i) has_b = ElementNode(el, c, i) == b;
        // The duplicate search is limited to e's own row, starting at start[e - first]. It keeps a
        // neighbour from being listed twice when it is found from more than one corner.
        if (has_b && std::find(list.begin() + start[static_cast<std::size_t>(e - first)], list.end(), c) == list.end())
          list.push_back(c);
      }
    }
    // Closes e's row; row i spans list[start[i]] .. list[start[i+1] - 1].
    start[static_cast<std::size_t>(e - first) + 1] = static_cast<int>(list.size());
  }
}

std::vector<int> CuthillMcKeeOrder(const Mesh& mesh, int first, int last) {
  const std::vector<Centre> c = ElementCentres(mesh);
  const ByCentre by_centre{&c};
  std::vector<int> start, list;
  EdgeGraph(mesh, first, last, start, list);
  // Maps an element number of the range to its 0-based row.
  auto at = [&](int e) { return static_cast<std::size_t>(e - first); };
  auto degree = [&](int e) { return start[at(e) + 1] - start[at(e)]; };
  // Cuthill-McKee visit order: lower degree first, with the centre order breaking ties.
  auto lower = [&](int a, int b) { return degree(a) != degree(b) ? degree(a) < degree(b) : by_centre(a, b); };

  const int count = last - first + 1;
  std::vector<int> order;
  order.reserve(static_cast<std::size_t>(count));
  // -1 marks an element that no sweep has reached yet.
  std::vector<int> level(static_cast<std::size_t>(count), -1);
  std::vector<int> seeds(static_cast<std::size_t>(count));
  std::iota(seeds.begin(), seeds.end(), first);
  // Seeds sorted by centre, so each component starts from its geometrically first element and the
  // components follow in that order.
  std::sort(seeds.begin(), seeds.end(), by_centre);
  std::vector<int> queue, nb;
  queue.reserve(static_cast<std::size_t>(count));
  // Breadth-first levels from e over its component; returns the last level's
  // element of lowest degree.
  auto sweep = [&](int e, std::vector<int>& visited) {
    visited.clear();
    visited.push_back(e);
    level[at(e)] = 0;
    int deepest = e;
    for (std::size_t i = 0; i < visited.size(); ++i) {
      const int u = visited[i];
      nb.assign(list.begin() + start[at(u)], list.begin() + start[at(u) + 1]);
      std::sort(nb.begin(), nb.end(), lower);
      for (int v : nb) {
        if (level[at(v)] >= 0) continue;
        level[at(v)] = level[at(u)] + 1;
        visited.push_back(v);
        // The deepest level wins; within a level, the element that is `lower` wins.
        if (level[at(v)] > level[at(deepest)] || (level[at(v)] == level[at(deepest)] && lower(v, deepest)))
          deepest = v;
      }
    }
    return deepest;
  };
  for (int seed : seeds) {
    if (level[at(seed)] >= 0) continue;
    // A pseudo-peripheral start: two sweeps from the component's seed.
    int s = seed;
    // Worked case, a strip 1-2-3-4-5 with centres rising in x and seeded at 3. The first sweep
    // ends at 1, the lower of the level-2 ends 1 and 5. The second sweep from 1 ends at 5. The
    // final sweep from 5 visits 5, 4, 3, 2, 1, and the reversal gives 1, 2, 3, 4, 5.
    for (int pass = 0; pass < 2; ++pass) {
      s = sweep(s, queue);
      // Resets only this component's levels so the next sweep can revisit it.
      for (int u : queue) level[at(u)] = -1;
    }
    // Each component in reversed breadth-first order, the components in the
    // order of their seeds.
    sweep(s, queue);
    order.insert(order.end(), queue.rbegin(), queue.rend());
  }
  return order;
}

}  // namespace

unsigned HilbertIndex(unsigned x, unsigned y) {
  unsigned d = 0;
  // Goes from the highest bit down. At each step it adds the quadrant's rank times s*s, so the
  // total fits in 32 bits (at most 2^32 - 1).
  for (unsigned s = 1u << 15; s > 0; s >>= 1) {
    const unsigned rx = (x & s) ? 1u : 0u;
    const unsigned ry = (y & s) ? 1u : 0u;
    // (3*rx)^ry ranks the quadrants (0,0) → 0, (0,1) → 1, (1,1) → 2, (1,0) → 3 along the curve.
    d += s * s * ((3u * rx) ^ ry);
    if (ry == 0) {  // rotate the quadrant
      if (rx == 1) {
        // Reflects the lower bits in both axes before the swap, so the sub-curve enters and leaves
        // where the parent curve needs it.
        x = s - 1 - (x & (s - 1));
        y = s - 1 - (y & (s - 1));
      }
      std::swap(x, y);
    }
    // Drops the bit just handled, leaving the position inside the chosen quadrant.
    x &= s - 1;
    y &= s - 1;
  }
  return d;
}

std::vector<int> ElementOrder(const Mesh& mesh, int type_of_reordering, int first, int last) {
  // The type is checked before the range, so an illegal type is fatal even for an empty range.
  if (type_of_reordering != kReorderNone && type_of_reordering != kReorderHilbert &&
      type_of_reordering != kReorderCuthillMcKee)
    FatalError("Illegal type of reordering: type_of_reordering " + std::to_string(type_of_reordering) +
               " (0 none, 1 Hilbert curve, 2 reverse Cuthill-McKee)");
  try {
    // An empty range gives an empty order.
    if (last < first) return {};
    if (type_of_reordering == kReorderHilbert) return HilbertOrder(mesh, first, last);
    if (type_of_reordering == kReorderCuthillMcKee) return CuthillMcKeeOrder(mesh, first, last);
    std::vector<int> order(static_cast<std::size_t>(last - first + 1));
    std::iota(order.begin(), order.end(), first);
    return order;
  } catch (const std::bad_alloc&) {
    FatalError("ReorderElementList: Out of memory");
  }
  return {};
}

void ReorderMesh(Mesh& mesh, const std::vector<int>& order) {
  ElementTable& el = mesh.elements;
  NodeTable& nd = mesh.nodes;
  const int ne = el.nelements, nn = nd.nnodes;
  // Only the length of the order is checked here.
  if (static_cast<int>(order.size()) != ne) FatalError("ReorderMesh: the order does not list every element");
  try {
    // Nodes in the order of first use.
    Array1<int> new_node(nn, 0);
    std::vector<int> old_node;
    old_node.reserve(static_cast<std::size_t>(nn));
    for (int e : order)
      for (int j = 1; j <= ElementNodeCount(el, e); ++j) {
        const int n = ElementNode(el, e, j);
        if (new_node[n] == 0) {
          old_node.push_back(n);
          new_node[n] = static_cast<int>(old_node.size());
        }
      }
    // Nodes that no element uses take the remaining numbers in their old order, so every node is
    // numbered.
    for (int n = 1; n <= nn; ++n)
      if (new_node[n] == 0) {
        old_node.push_back(n);
        new_node[n] = static_cast<int>(old_node.size());
      }

    // Works on a copy: the old table must stay readable while the new one is filled, and fields
    // not rewritten below carry over as they are.
    NodeTable nodes = nd;
    for (int k = 1; k <= nn; ++k) {
      const int n = old_node[static_cast<std::size_t>(k - 1)];
      nodes.id[k] = nd.id[n];
      nodes.code[k] = nd.code[n];
      nodes.x[k] = nd.x[n];
      nodes.y[k] = nd.y[n];
      nodes.z[k] = nd.z[n];
      nodes.value[k] = nd.value[n];
    }
    nodes.file_index.assign(nn);
    // Each new node takes the file place of the old node it came from.
    for (int k = 1; k <= nn; ++k) nodes.file_index[k] = FileIndex(nd.file_index, old_node[static_cast<std::size_t>(k - 1)]);
    if (!nd.run_order.empty())
      for (int k = 1; k <= nn; ++k) nodes.run_order[k] = nd.run_order[old_node[static_cast<std::size_t>(k - 1)]];
    nd = std::move(nodes);

    // The node lists are rebuilt row by row. pos is the running offset from 1, and the total
    // number of node entries is unchanged, so node_list keeps its size.
    ElementTable elements = el;
    elements.file_index.assign(ne);
    if (!el.run_order.empty()) elements.run_order.assign(ne);
    int pos = 1;
    for (int k = 1; k <= ne; ++k) {
      const int e = order[static_cast<std::size_t>(k - 1)];
      elements.id[k] = el.id[e];
      elements.type[k] = el.type[e];
      elements.shape[k] = el.shape[e];
      elements.file_index[k] = FileIndex(el.file_index, e);
      if (!el.run_order.empty()) elements.run_order[k] = el.run_order[e];
      elements.node_start[k] = pos;
      for (int j = 1; j <= ElementNodeCount(el, e); ++j) elements.node_list[pos++] = new_node[ElementNode(el, e, j)];
    }
    // Closes the last row, so element k's nodes are node_list[node_start[k]] ..
    // node_list[node_start[k+1] - 1].
    elements.node_start[ne + 1] = pos;
    el = std::move(elements);
  } catch (const std::bad_alloc&) {
    FatalError("ReorderMesh: Out of memory");
  }
}

Mesh ExtractElements(const Mesh& mesh, const std::vector<int>& order, std::vector<int>& node_mark) {
  const ElementTable& el = mesh.elements;
  const NodeTable& nd = mesh.nodes;
  Mesh part;
  part.number = mesh.number;
  part.unit_code = mesh.unit_code;
  part.projection = mesh.projection;
  part.ndim = mesh.ndim;
  part.shapes = mesh.shapes;
  const int ne = static_cast<int>(order.size());
  // node_mark must hold nnodes + 1 zeros so that node numbers index it directly.
  if (ne < 1 || static_cast<int>(node_mark.size()) != nd.nnodes + 1)
    FatalError("ExtractElements: no elements, or a node mark that does not fit the mesh");
  try {
    std::vector<int> old_node;
    int nindexes = 0;
    // One pass numbers the part's nodes in order of first use, storing each new number in
    // node_mark, and totals the node entries needed for the allocation.
    for (int e : order) {
      nindexes += ElementNodeCount(el, e);
      for (int j = 1; j <= ElementNodeCount(el, e); ++j) {
        const int n = ElementNode(el, e, j);
        if (node_mark[static_cast<std::size_t>(n)] == 0) {
          old_node.push_back(n);
          node_mark[static_cast<std::size_t>(n)] = static_cast<int>(old_node.size());
        }
      }
    }
    const int nn = static_cast<int>(old_node.size());

    NodeTable& pn = part.nodes;
    AllocateNodes(pn, nn);
    pn.file_index.assign(nn);
    pn.run_order.assign(nn);
    for (int k = 1; k <= nn; ++k) {
      const int n = old_node[static_cast<std::size_t>(k - 1)];
      AddNode(pn, nd.id[n], nd.x[n], nd.y[n], nd.z[n], nd.code[n]);
      pn.value[k] = nd.value[n];
      pn.file_index[k] = FileIndex(nd.file_index, n);
      // run_order records each node's number in `mesh`.
      pn.run_order[k] = n;
    }
    pn.nnodes_int = 0;
    pn.nnodes_global = GlobalNodes(nd);

    ElementTable& pe = part.elements;
    AllocateElementsBasic(pe, ne, nindexes);
    pe.file_index.assign(ne);
    pe.run_order.assign(ne);
    std::vector<int> nodes;
    for (int k = 1; k <= ne; ++k) {
      const int e = order[static_cast<std::size_t>(k - 1)];
      nodes.clear();
      for (int j = 1; j <= ElementNodeCount(el, e); ++j)
        nodes.push_back(node_mark[static_cast<std::size_t>(ElementNode(el, e, j))]);
      AddElement(pe, el.id[e], el.type[e], static_cast<int>(nodes.size()), nodes.data());
      pe.shape[k] = el.shape[e];
      pe.file_index[k] = FileIndex(el.file_index, e);
      pe.run_order[k] = e;
    }
    pe.nelements_int = 0;
    pe.nelements_global = GlobalElements(el);
    // Resets only the marks set here, so the cost follows the part's size and the vector comes
    // back all zero for the next part.
    for (int n : old_node) node_mark[static_cast<std::size_t>(n)] = 0;
  } catch (const std::bad_alloc&) {
    FatalError("ExtractElements: Out of memory");
  }
  return part;
}

Array1<int> FileOrder(const Array1<int>& file_index, int count) {
  Array1<int> position(count, 0);
  // Inverts the mapping. file_index = {3, 1, 2} for positions 1..3 gives position[3] = 1,
  // position[1] = 2 and position[2] = 3.
  for (int i = 1; i <= count; ++i) position[FileIndex(file_index, i)] = i;
  return position;
}

}  // namespace vhd
