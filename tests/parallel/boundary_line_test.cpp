// Boundary lines formed from the parts of a partitioned mesh: the owned
// boundary faces of every sub-domain, each numbered for itself and cut
// beyond its halo, give the faces and the walking order of the whole mesh.
// Exact sums: the same bits for any order and any split of the terms, and
// the right value where a plain sum loses it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "../mesh/mesh_support.hpp"
#include "mesh/boundary_line.hpp"
#include "mesh/generate.hpp"
#include "mesh/reorder.hpp"
#include "parallel/exact_sum.hpp"
#include "parallel/subdomain.hpp"

namespace vhd {
namespace {

// The mesh as the domain setup leaves it before the partition: generated,
// renumbered along the Hilbert curve, without geometry.
Mesh ReadAndReordered() {
  RectangleMeshSpec s = test::Rectangle(0.0, 1200.0, 0.0, 600.0, 24, 12, CellLayout::kMixed, 0.15);
  s.seed = 5;
  // Code 2 on two separate sides, code 3 around two holes (closed loops),
  // code 4 along the south side.
  s.code_west = 2;
  s.code_east = 2;
  s.code_south = 4;
  s.code_holes = 3;
  s.holes = {{250.0, 450.0, 200.0, 400.0}, {750.0, 900.0, 250.0, 350.0}};
  s.bed = [](double x, double y) { return -3.0 - 0.002 * x + 0.001 * y; };
  Mesh m;
  GenerateRectangleMesh(s, m);
  ReorderMesh(m, ElementOrder(m, kReorderHilbert, 1, m.elements.nelements));
  return m;
}

// Sub-domain p of a partition as a process holds it: its owned elements,
// two halo layers (each layer in the reverse of the whole mesh's order, so
// that no local number follows the whole mesh's), the mesh beyond dropped.
Mesh Part(const Mesh& read, const Mesh& whole, const std::vector<int>& part, int p, int nparts) {
  const int ne = whole.elements.nelements;
  std::vector<int> layer(static_cast<std::size_t>(ne) + 1, 3);
  for (int e = 1; e <= ne; ++e)
    if (part[static_cast<std::size_t>(e)] == p) layer[static_cast<std::size_t>(e)] = 0;
  for (int l = 1; l <= 2; ++l)
    for (int e = 1; e <= ne; ++e) {
      if (layer[static_cast<std::size_t>(e)] != l - 1) continue;
      for (int j = 1; j <= ElementNodeCount(whole.elements, e); ++j) {
        const int n = ElementNode(whole.elements, e, j);
        for (int q = 1; q <= NodeElementCount(whole.nodes, n); ++q) {
          const int c = NodeElement(whole.nodes, n, q);
          if (layer[static_cast<std::size_t>(c)] == 3) layer[static_cast<std::size_t>(c)] = l;
        }
      }
    }
  std::vector<int> order;
  int count[4] = {0, 0, 0, 0};
  for (int l = 0; l < 4; ++l)
    for (int e = ne; e >= 1; --e)
      if (layer[static_cast<std::size_t>(e)] == l) {
        order.push_back(e);
        ++count[l];
      }
  order.resize(static_cast<std::size_t>(count[0] + count[1] + count[2]));
  std::vector<int> node_mark(static_cast<std::size_t>(read.nodes.nnodes) + 1, 0);
  Mesh m = ExtractElements(read, order, node_mark);
  SetupMeshGeometry(m);

  Subdomain sub;
  sub.process = p;
  sub.nprocesses = nparts;
  sub.nowned = count[0];
  sub.nlocal = count[0] + count[1] + count[2];
  sub.owner.assign(sub.nlocal, 0);
  for (int k = 1; k <= sub.nlocal; ++k) sub.owner[k] = part[static_cast<std::size_t>(order[static_cast<std::size_t>(k - 1)])];
  m.elements.nelements_int = sub.nowned;
  m.elements.nelements_local = sub.nlocal;
  int nf = 0;
  for (int e = 1; e <= sub.nlocal; ++e)
    for (int j = 1; j <= ElementFaceCount(m.elements, e); ++j) nf = std::max(nf, ElementFace(m.elements, e, j));
  m.faces.nfaces_local = nf;
  return m;
}

TEST(BoundaryLine, OwnedFacesOfThePartsGiveTheWholeMeshLineInItsWalkingOrder) {
  const Mesh read = ReadAndReordered();
  Mesh whole = read;
  SetupMeshGeometry(whole);

  // The whole mesh's lines as one process walks them.
  std::vector<BoundaryLineFace> one;
  OwnedBoundaryFaces(whole, one);
  OrderBoundaryLine(one);
  std::vector<int> reference;  // faces of the whole mesh, by code in walking order
  for (int code = 1; code <= 4; ++code) {
    MeshSection section;
    SetupMeshSection(whole, code, section);
    reference.insert(reference.end(), section.faces.begin(), section.faces.end());
  }
  ASSERT_EQ(one.size(), reference.size());
  int codes_seen[5] = {0, 0, 0, 0, 0};
  for (std::size_t k = 0; k < one.size(); ++k) {
    EXPECT_EQ(one[k].face, reference[k]) << k;
    ++codes_seen[one[k].code];
  }
  // Two stretches of code 2 and two loops of code 3.
  for (int code = 2; code <= 4; ++code) ASSERT_GT(codes_seen[code], 0);
  int first3 = codes_seen[1] + codes_seen[2];
  EXPECT_EQ(BoundaryStretches(one, codes_seen[1], codes_seen[2]), 2);
  EXPECT_EQ(BoundaryStretches(one, first3, codes_seen[3]), 2);

  // Four sub-domains, each crossed by a side or a hole: quadrants around a
  // point inside the first hole, which the second hole's rim crosses too.
  const int nparts = 4;
  std::vector<int> part(static_cast<std::size_t>(whole.elements.nelements) + 1, 0);
  for (int e = 1; e <= whole.elements.nelements; ++e)
    part[static_cast<std::size_t>(e)] = (whole.elements.xc[e] < 350.0 ? 0 : 1) + (whole.elements.yc[e] < 300.0 ? 0 : 2);
  std::vector<Mesh> parts;
  std::vector<BoundaryLineFace> gathered;
  for (int p = nparts - 1; p >= 0; --p) {  // any order of the processes
    parts.push_back(Part(read, whole, part, p, nparts));
    const Mesh& m = parts.back();
    ASSERT_LT(m.elements.nelements, whole.elements.nelements);
    OwnedBoundaryFaces(m, gathered);
  }
  OrderBoundaryLine(gathered);
  ASSERT_EQ(gathered.size(), one.size());
  for (std::size_t k = 0; k < one.size(); ++k) {
    const BoundaryLineFace &a = one[k], &b = gathered[k];
    SCOPED_TRACE(k);
    EXPECT_EQ(b.code, a.code);
    EXPECT_EQ(b.element_place, a.element_place);
    EXPECT_EQ(b.local_face, a.local_face);
    EXPECT_EQ(b.node_place[0], a.node_place[0]);
    EXPECT_EQ(b.node_place[1], a.node_place[1]);
    EXPECT_EQ(b.order, a.order);
    EXPECT_EQ(b.first_node_order, a.first_node_order);
    // The same bits: the along-boundary sums read them.
    EXPECT_EQ(b.length, a.length);
    EXPECT_EQ(b.length_m, a.length_m);
    EXPECT_EQ(b.nx, a.nx);
    EXPECT_EQ(b.ny, a.ny);
    EXPECT_EQ(b.xf, a.xf);
    EXPECT_EQ(b.yf, a.yf);
    EXPECT_EQ(b.still_depth, a.still_depth);
  }

  // Each part finds the faces it holds, and only those.
  for (const Mesh& m : parts) {
    std::vector<BoundaryLineFace> line = gathered;
    AttachBoundaryLine(m, line);
    int owned = 0, held = 0;
    for (const BoundaryLineFace& b : line) {
      bool here = false;
      for (int e = 1; e <= m.elements.nelements && !here; ++e) here = FileIndex(m.elements.file_index, e) == b.element_place;
      ASSERT_EQ(b.element > 0, here);
      ASSERT_EQ(b.face > 0, here);
      if (!here) continue;
      ++held;
      if (b.element <= m.elements.nelements_int) ++owned;
      EXPECT_EQ(m.faces.element1[b.face], b.element);
      EXPECT_EQ(m.faces.element2[b.face], 0);
      EXPECT_EQ(FileIndex(m.nodes.file_index, FaceNode(m.faces, b.face, 1)), b.node_place[0]);
      EXPECT_EQ(FileIndex(m.nodes.file_index, FaceNode(m.faces, b.face, 2)), b.node_place[1]);
    }
    std::vector<BoundaryLineFace> mine;
    OwnedBoundaryFaces(m, mine);
    EXPECT_EQ(owned, static_cast<int>(mine.size()));
    EXPECT_GT(held, owned);  // the halo holds boundary faces of other parts
  }
}

double Sum(const std::vector<double>& terms) {
  ExactSum s;
  for (double x : terms) s += x;
  return s.Value();
}

TEST(ExactSum, AnyOrderAndAnySplitGiveTheSameBits) {
  // Terms over 40 decades, both signs, and subnormal ones.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::vector<double> terms;
  for (int i = 0; i < 20000; ++i) terms.push_back(mantissa(random) * std::pow(10.0, static_cast<int>(random() % 40) - 20));
  terms.push_back(4.9e-324);
  terms.push_back(-1.5e-310);
  const double reference = Sum(terms);
  // A sum sorted by magnitude in long double is as close as the double can be.
  std::vector<double> sorted = terms;
  std::sort(sorted.begin(), sorted.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
  long double careful = 0;
  for (double x : sorted) careful += x;
  EXPECT_NEAR(reference, static_cast<double>(careful), 1e-15 * std::fabs(reference));

  for (int trial = 0; trial < 3; ++trial) {
    std::shuffle(terms.begin(), terms.end(), random);
    EXPECT_EQ(Sum(terms), reference);
    // Split at a random place, summed apart and merged, as threads and
    // processes do.
    const std::size_t cut = random() % terms.size();
    ExactSum a, b;
    for (std::size_t i = 0; i < terms.size(); ++i) (i < cut ? a : b) += terms[i];
    a.Add(b);
    EXPECT_EQ(a.Value(), reference);
  }
}

TEST(ExactSum, CancellationKeepsWhatAPlainSumLoses) {
  EXPECT_EQ(Sum({1e300, 1.0, -1e300}), 1.0);
  EXPECT_EQ(Sum({-2.0, 0.25}), -1.75);
  // The doubles nearest 0.1, 0.2 and 0.3 sum to 2^-55 exactly; added in
  // order they give 2^-54.
  EXPECT_EQ(Sum({0.1, 0.2, -0.3}), std::ldexp(1.0, -55));
  ExactSum a, b;
  a += 5.0;
  a += 1e-20;
  b += 5.0;
  a.Subtract(b);
  EXPECT_EQ(a.Value(), 1e-20);
  EXPECT_EQ(ExactSum().Value(), 0.0);
}

TEST(ExactSum, TermsThatAreNotFiniteShowInTheValue) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Sum({1.0, inf}), inf);
  EXPECT_EQ(Sum({1.0, -inf}), -inf);
  EXPECT_TRUE(std::isnan(Sum({inf, -inf})));
  EXPECT_TRUE(std::isnan(Sum({1.0, std::numeric_limits<double>::quiet_NaN()})));
}

}  // namespace
}  // namespace vhd
