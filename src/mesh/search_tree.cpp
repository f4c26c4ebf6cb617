// Quadtree element search.

#include "mesh/search_tree.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "log/log.hpp"

namespace vhd {

namespace {

struct Corners {
  int n = 0;
  double x[4], y[4];
};

// Corner nodes of element (column) e: 3 for a triangle, 4 for a
// quadrilateral, 0 for any other shape (not searchable).
void LoadCorners(const Mesh& mesh, const SearchTree2D& tree, int e, Corners& c) {
  const ElementTable& el = mesh.elements;
  int elem = e;
  c.n = 0;
  // For columns, the column's first element supplies the corners: an element with 6 nodes gives 3
  // corners, one with 8 gives 4, and any other count gives none.
  if (tree.columns) {
    elem = mesh.column_element_start[e];
    const int nn = ElementNodeCount(el, elem);
    c.n = nn == 6 ? 3 : (nn == 8 ? 4 : 0);
  } else if (el.shape[e] > 0) {
    const RefElement& r = ElementShape(mesh, e);
    if (r.dimension == 2) c.n = r.shape == kShapeTriangle ? 3 : 4;
  }
  for (int j = 0; j < c.n; ++j) {
    const int k = ElementNode(el, elem, j + 1);
    c.x[j] = mesh.nodes.x[k];
    c.y[j] = mesh.nodes.y[k];
  }
}

// Area-coordinate test of P in triangle (a, b, c) with the search tolerance.
inline bool InTriangle(double px, double py, double ax, double ay, double bx, double by, double cx, double cy) {
  // Twice the signed area; a degenerate triangle has none, so it never contains a point.
  const double d = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
  if (d == 0) return false;
  const double xi = ((px - ax) * (cy - ay) - (py - ay) * (cx - ax)) / d;
  const double eta = ((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / d;
  // The 1e-10 margin lets a point on a shared edge or corner count in both neighbours; the point a
  // itself gives xi = eta = 0.
  return xi >= -1e-10 && xi <= 1.0000000001 && eta >= -1e-10 && eta <= 1.0000000001 && xi + eta <= 1.0000000001;
}

bool InCorners(const Corners& c, double x, double y) {
  if (c.n < 3) return false;
  if (InTriangle(x, y, c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2])) return true;
  // A quadrilateral is tested as the two triangles on its diagonal from corner 1 to corner 3.
  return c.n == 4 && InTriangle(x, y, c.x[0], c.y[0], c.x[2], c.y[2], c.x[3], c.y[3]);
}

// Does the element meet the box? An edge meets it unless both its end points
// lie beyond one side of the box or all four box corners lie strictly on one
// side of its line; a box inside the element has its centre inside.
bool Meets(const Corners& c, const SearchTree2D::Cell& b) {
  if (c.n < 3) return false;
  for (int j = 0; j < c.n; ++j) {
    const int i = (j + 1) % c.n;
    const double ax = c.x[j], ay = c.y[j], bx = c.x[i], by = c.y[i];
    // An edge whose end points both lie beyond the same side of the box cannot meet it.
    if ((ax < b.xmin && bx < b.xmin) || (ax > b.xmax && bx > b.xmax) || (ay < b.ymin && by < b.ymin) ||
        (ay > b.ymax && by > b.ymax))
      continue;
    int pos = 0, neg = 0;
    const double qx[4] = {b.xmin, b.xmax, b.xmax, b.xmin}, qy[4] = {b.ymin, b.ymin, b.ymax, b.ymax};
    for (int k = 0; k < 4; ++k) {
      const double s = (bx - ax) * (qy[k] - ay) - (by - ay) * (qx[k] - ax);
      if (s > 0) ++pos;
      else if (s < 0) ++neg;
    }
    // Box corners on both sides of the edge's line, or on it, mean the line crosses the box, and
    // the test above has already confirmed that the edge's extent overlaps it.
    if (pos < 4 && neg < 4) return true;
  }
  // No edge meets the box, so the element either holds the whole box or misses it, and the box
  // centre decides which.
  return InCorners(c, 0.5 * (b.xmin + b.xmax), 0.5 * (b.ymin + b.ymax));
}

SearchTree2D::Cell Quadrant(const SearchTree2D::Cell& p, int k) {
  SearchTree2D::Cell q;
  const double xm = 0.5 * (p.xmin + p.xmax), ym = 0.5 * (p.ymin + p.ymax);
  // Bit 0 of k picks the upper x half and bit 1 the upper y half: 0 is lower-left, 1 lower-right,
  // 2 upper-left, 3 upper-right.
  q.xmin = (k & 1) ? xm : p.xmin;
  q.xmax = (k & 1) ? p.xmax : xm;
  q.ymin = (k & 2) ? ym : p.ymin;
  q.ymax = (k & 2) ? p.ymax : ym;
  return q;
}

// Moves the list of a leaf to the end of `entries` with room for twice as
// many elements (the old slots stay unused).
void GrowLeaf(SearchTree2D& tree, int cell) {
  SearchTree2D::Cell& leaf = tree.cells[cell];
  const int block = static_cast<int>(tree.entries.size());
  // Only `entries` grows here, so the reference into `cells` stays valid.
  tree.entries.resize(tree.entries.size() + 2 * static_cast<std::size_t>(leaf.capacity), 0);
  std::copy_n(tree.entries.begin() + leaf.block, leaf.count, tree.entries.begin() + block);
  leaf.block = block;
  leaf.capacity *= 2;
}

void Append(SearchTree2D& tree, int cell, int e) {
  if (tree.cells[cell].count == tree.cells[cell].capacity) GrowLeaf(tree, cell);
  SearchTree2D::Cell& leaf = tree.cells[cell];
  tree.entries[static_cast<std::size_t>(leaf.block + leaf.count)] = e;
  ++leaf.count;
}

void Insert(const Mesh& mesh, SearchTree2D& tree, int cell, int e, const Corners& ce, int depth) {
  if (!Meets(ce, tree.cells[cell])) return;
  // A negative count marks an inner cell; its four children sit at child .. child + 3 in `cells`.
  if (tree.cells[cell].count < 0) {
    const int first = tree.cells[cell].child;
    for (int k = 0; k < 4; ++k) Insert(mesh, tree, first + k, e, ce, depth + 1);
    return;
  }
  // A copy, because the push_back calls below can move `cells` and leave a reference dangling.
  const SearchTree2D::Cell leaf = tree.cells[cell];
  if (leaf.count < kSearchTreeCapacity || depth >= kSearchTreeMaxDepth) {
    Append(tree, cell, e);
    return;
  }
  // Full leaf: split into the four quadrants, unless the split would not
  // separate the elements (they all meet at one point, such as the elements
  // around a node of high valence): the leaf then takes one more.
  const int nitems = leaf.count + 1;
  std::vector<int> items(static_cast<std::size_t>(nitems));
  std::vector<Corners> corners(static_cast<std::size_t>(nitems));
  std::copy_n(tree.entries.begin() + leaf.block, leaf.count, items.begin());
  items[leaf.count] = e;
  SearchTree2D::Cell quadrant[4];
  for (int k = 0; k < 4; ++k) quadrant[k] = Quadrant(leaf, k);
  int placements = 0;
  for (int i = 0; i < nitems; ++i) {
    if (i < leaf.count) LoadCorners(mesh, tree, items[i], corners[i]);
    else corners[i] = ce;
    for (int k = 0; k < 4; ++k) placements += Meets(corners[i], quadrant[k]) ? 1 : 0;
  }
  // Without separation, each item meets nearly all four quadrants. With 9 items the threshold is
  // 24; nine elements around the leaf's centre meet all four quadrants, 36 placements, so the leaf
  // just grows instead of splitting.
  if (placements >= 3 * (nitems - 1)) {
    Append(tree, cell, e);
    return;
  }

  const int first = static_cast<int>(tree.cells.size());
  for (int k = 0; k < 4; ++k) {
    // Quadrant 0 reuses the old block and its capacity; the other three get new blocks at the end
    // of `entries`, which are allocated just below.
    quadrant[k].block = k == 0 ? leaf.block : static_cast<int>(tree.entries.size()) + (k - 1) * kSearchTreeCapacity;
    quadrant[k].capacity = k == 0 ? leaf.capacity : kSearchTreeCapacity;
    tree.cells.push_back(quadrant[k]);
  }
  tree.entries.resize(tree.entries.size() + 3 * kSearchTreeCapacity, 0);
  // The cell turns inner, and every item, the old ones included, is inserted again into each child
  // it meets.
  tree.cells[cell].child = first;
  tree.cells[cell].count = -1;
  for (int i = 0; i < nitems; ++i)
    for (int k = 0; k < 4; ++k) Insert(mesh, tree, first + k, items[static_cast<std::size_t>(i)],
                                       corners[static_cast<std::size_t>(i)], depth + 1);
}

inline bool Holds(const SearchTree2D::Cell& c, double x, double y) {
  // The bounds are closed, so a point on a shared boundary belongs to every neighbouring cell; the
  // descent takes the first child in quadrant order.
  return x >= c.xmin && x <= c.xmax && y >= c.ymin && y <= c.ymax;
}

// Leaf cell of the descent for (x, y); -1 outside the root box.
int LeafOf(const SearchTree2D& tree, double x, double y) {
  if (tree.cells.empty() || !Holds(tree.cells[0], x, y)) return -1;
  int cell = 0;
  while (tree.cells[cell].count < 0) {
    const int first = tree.cells[cell].child;
    int next = -1;
    for (int k = 0; k < 4 && next < 0; ++k)
      if (Holds(tree.cells[first + k], x, y)) next = first + k;
    // The children tile the parent with closed bounds, so a point inside an inner cell must lie in
    // one of them.
    if (next < 0) FatalError("FindElementID2DSearchTree: Error in search tree");
    cell = next;
  }
  return cell;
}

}  // namespace

void BuildSearchTree2D(const Mesh& mesh, SearchTree2D& tree) {
  tree = SearchTree2D();
  if (mesh.ndim == 3 && mesh.nlayers <= 0) FatalError("BuildSearchTree2D: Mesh must be 2D or 3D layered");
  tree.columns = mesh.ndim == 3;
  // In columns mode the items are the columns of the layered mesh, not its elements.
  tree.nitems = tree.columns ? mesh.column_element_start.size() - 1 : mesh.elements.nelements;
  const NodeTable& nd = mesh.nodes;
  SearchTree2D::Cell root;
  // The root box is the bounding box of all nodes; with no nodes the root keeps its default
  // bounds.
  if (nd.nnodes > 0) {
    root.xmin = root.xmax = nd.x[1];
    root.ymin = root.ymax = nd.y[1];
  }
  for (int i = 2; i <= nd.nnodes; ++i) {
    root.xmin = std::min(root.xmin, nd.x[i]);
    root.xmax = std::max(root.xmax, nd.x[i]);
    root.ymin = std::min(root.ymin, nd.y[i]);
    root.ymax = std::max(root.ymax, nd.y[i]);
  }
  try {
    tree.cells.reserve(static_cast<std::size_t>(tree.nitems) / 4 + 16);
    tree.entries.reserve(static_cast<std::size_t>(tree.nitems) * 3 + kSearchTreeCapacity);
    tree.cells.push_back(root);
    // The entries begin with one block of kSearchTreeCapacity slots for the root leaf.
    tree.entries.assign(kSearchTreeCapacity, 0);
    for (int e = 1; e <= tree.nitems; ++e) InsertElementd2DSearchTree(mesh, tree, e);
  } catch (const std::bad_alloc&) {
    FatalError("BuildSearchTree2D: Out of memory");
  }
}

void InsertElementd2DSearchTree(const Mesh& mesh, SearchTree2D& tree, int e) {
  Corners c;
  LoadCorners(mesh, tree, e, c);
  // Elements with fewer than three corners are never stored, so no search can return them.
  if (c.n < 3 || tree.cells.empty()) return;
  Insert(mesh, tree, 0, e, c, 0);
}

int FindElementID2DSearchTree(double x, double y, const Mesh& mesh, const SearchTree2D& tree) {
  const int cell = LeafOf(tree, x, y);
  // A point outside the root box, or in no stored element, gives 0; otherwise the first matching
  // element in leaf order is returned.
  if (cell < 0) return 0;
  const SearchTree2D::Cell& leaf = tree.cells[cell];
  for (int i = 0; i < leaf.count; ++i) {
    const int e = tree.entries[static_cast<std::size_t>(leaf.block + i)];
    if (PointInElement2D(mesh, tree, e, x, y)) return e;
  }
  return 0;
}

int FindFirstElement2D(double x, double y, const Mesh& mesh, const SearchTree2D& tree, int limit) {
  const Array1<int>& place = mesh.elements.file_index;
  int best = 0;
  for (int e : SearchTreeLeaf(tree, x, y)) {
    if (limit > 0 && e > limit) continue;
    // Only candidates placed earlier in the mesh file are tested, so the result is the file's
    // first element at the point, whatever the internal order.
    if (best != 0 && FileIndex(place, e) >= FileIndex(place, best)) continue;
    if (PointInElement2D(mesh, tree, e, x, y)) best = e;
  }
  return best;
}

std::span<const int> SearchTreeLeaf(const SearchTree2D& tree, double x, double y) {
  const int cell = LeafOf(tree, x, y);
  if (cell < 0) return {};
  const SearchTree2D::Cell& leaf = tree.cells[cell];
  // The view points into `entries` and lasts only until the next insertion, which can reallocate
  // the vector.
  return {tree.entries.data() + leaf.block, static_cast<std::size_t>(leaf.count)};
}

bool PointInElement2D(const Mesh& mesh, const SearchTree2D& tree, int e, double x, double y) {
  Corners c;
  LoadCorners(mesh, tree, e, c);
  return InCorners(c, x, y);
}

}  // namespace vhd
