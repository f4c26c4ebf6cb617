// Boundary lines from descriptions of their faces that every process forms
// alike (mesh/boundary_line.hpp).

#include "mesh/boundary_line.hpp"

#include <algorithm>
#include <map>
#include <new>
#include <string>
#include <utility>

#include "log/log.hpp"

namespace vhd {

// Appends one description per face whose element2 is 0 and whose element1 is owned. When
// nelements_int is not positive, every element counts as owned.
void OwnedBoundaryFaces(const Mesh& mesh, std::vector<BoundaryLineFace>& faces) {
  const FaceTable& F = mesh.faces;
  const ElementTable& el = mesh.elements;
  const NodeTable& nd = mesh.nodes;
  const int nowned = el.nelements_int > 0 ? el.nelements_int : el.nelements;
  for (int f = 1; f <= F.nfaces; ++f) {
    const int e = F.element1[f];
    if (F.element2[f] != 0 || e < 1 || e > nowned) continue;
    BoundaryLineFace b;
    b.code = F.code[f];
    b.element_place = FileIndex(el.file_index, e);
    b.local_face = F.localface1[f];
    const int n = FaceNodeCount(F, f);
    // Only the first two nodes are kept, because the walk chains faces from the first node to the
    // second.
    for (int j = 0; j < 2 && j < n; ++j) {
      const int node = FaceNode(F, f, j + 1);
      b.node_place[j] = FileIndex(nd.file_index, node);
      b.node_id[j] = nd.id[node];
    }
    // Element run order 7 and local face 3 give 7 * kMaxElementFaces + 2. This key is unique while
    // local faces do not exceed kMaxElementFaces.
    b.order = static_cast<long long>(RunOrder(el, e)) * kMaxElementFaces + (b.local_face - 1);
    b.first_node_order = RunOrder(nd, FaceNode(F, f, 1));
    b.length = F.length[f];
    FaceMetres(mesh, f, b.nx, b.ny, b.length_m);
    b.xf = F.xf[f];
    b.yf = F.yf[f];
    double z = 0.0;
    for (int j = 1; j <= n; ++j) z += nd.z[FaceNode(F, f, j)];
    b.still_depth = -z / n;
    b.face = f;
    b.element = e;
    faces.push_back(b);
  }
}

// Sorts by code and then by order. For each code, it walks faces chained by node: first from every
// face whose first node is no face's second node (open stretches, in face order), then through the
// remaining closed loops in the order of their first node. The walked list replaces the input, so
// faces that are not reached are dropped.
void OrderBoundaryLine(std::vector<BoundaryLineFace>& faces) {
  try {
    std::sort(faces.begin(), faces.end(), [](const BoundaryLineFace& a, const BoundaryLineFace& b) {
      return a.code != b.code ? a.code < b.code : a.order < b.order;
    });
    std::vector<BoundaryLineFace> walked;
    walked.reserve(faces.size());
    std::size_t from = 0;
    while (from < faces.size()) {
      std::size_t to = from;
      while (to < faces.size() && faces[to].code == faces[from].code) ++to;
      // The code's faces from .. to-1, in the order of one process's face
      // numbers: the first face leaving a node is the one the walk takes.
      std::map<int, std::size_t> by_first;
      std::vector<int> ends;
      for (std::size_t k = from; k < to; ++k) {
        // emplace keeps the first, lowest-order face leaving a node. Any later face from that node
        // is not in the map and is never walked.
        by_first.emplace(faces[k].node_place[0], k);
        ends.push_back(faces[k].node_place[1]);
      }
      std::sort(ends.begin(), ends.end());
      std::vector<char> used(to - from, 0);
      auto walk = [&](std::size_t k) {
        // Stops at a face already taken, which is how a closed loop ends, or at an end node that
        // no face leaves.
        while (!used[k - from]) {
          used[k - from] = 1;
          walked.push_back(faces[k]);
          const auto next = by_first.find(faces[k].node_place[1]);
          if (next == by_first.end()) break;
          k = next->second;
        }
      };
      std::vector<std::size_t> starts;
      std::vector<std::pair<int, std::size_t>> loops;  // (first node's order, face)
      for (const auto& [node, k] : by_first) {
        if (!std::binary_search(ends.begin(), ends.end(), node)) starts.push_back(k);
        loops.emplace_back(faces[k].first_node_order, k);
      }
      // Face indices follow the sort, so sorting them orders open stretches by their first faces.
      std::sort(starts.begin(), starts.end());
      std::sort(loops.begin(), loops.end());
      for (std::size_t k : starts) walk(k);
      // This list includes faces already walked from a start; walk does nothing for those.
      for (const auto& loop : loops) walk(loop.second);
      from = to;
    }
    faces = std::move(walked);
  } catch (const std::bad_alloc&) {
    FatalError("OrderBoundaryLine: Out of memory");
  }
}

// Looks up each face's element by its file place in a sorted list of this process's elements. An
// element not held here leaves face and element at 0. A held element whose local face is not a
// boundary face here is a fatal error.
void AttachBoundaryLine(const Mesh& mesh, std::vector<BoundaryLineFace>& faces) {
  const ElementTable& el = mesh.elements;
  const int ne = LocalElements(el);
  std::vector<std::pair<int, int>> held;  // (place, position), by place
  try {
    held.reserve(static_cast<std::size_t>(ne));
    for (int e = 1; e <= ne; ++e) held.emplace_back(FileIndex(el.file_index, e), e);
  } catch (const std::bad_alloc&) {
    FatalError("AttachBoundaryLine: Out of memory");
  }
  std::sort(held.begin(), held.end());
  for (BoundaryLineFace& b : faces) {
    b.face = b.element = 0;
    const auto it = std::lower_bound(held.begin(), held.end(), std::make_pair(b.element_place, 0));
    if (it == held.end() || it->first != b.element_place) continue;
    const int e = it->second;
    const int f = b.local_face >= 1 && b.local_face <= ElementFaceCount(el, e) ? ElementFace(el, e, b.local_face) : 0;
    if (f < 1 || f > LocalFaces(mesh.faces) || mesh.faces.element1[f] != e || mesh.faces.element2[f] != 0)
      FatalError("AttachBoundaryLine: local face " + std::to_string(b.local_face) + " of element " +
                 std::to_string(el.id[e]) + " is not a boundary face here (boundary code " + std::to_string(b.code) +
                 ")");
    b.element = e;
    b.face = f;
  }
}

// Counts a new stretch at the first face and wherever a face does not start at its predecessor's
// second node. Faces (1,2), (2,3), (5,6) give 2; n = 0 gives 0.
int BoundaryStretches(const std::vector<BoundaryLineFace>& faces, int first, int n) {
  int stretches = 0;
  for (int k = 0; k < n; ++k) {
    const auto j = static_cast<std::size_t>(first + k);
    if (k == 0 || !FollowsOn(faces[j - 1], faces[j])) ++stretches;
  }
  return stretches;
}

}  // namespace vhd
