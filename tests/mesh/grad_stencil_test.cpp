// Gradient stencils: exactness for linear fields, convergence for smooth
// fields, the flags (the messages: mesh_model.cpp; the 3D stencil has no
// caller in the engine and no test here); the Green-Gauss gradient.
// Limiters: ENO choice and ties, the weighted limiter (Barth-Jespersen against
// its definition: below; the 3D limiters have no caller in
// the engine).
// Barth-Jespersen limiting through the mesh, through the precomputed limiter
// table and for several fields in one pass gives the bits of the limiter
// written out from its definition; several gradients in one pass give each
// field's own; on 1 and 2 threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/omp.hpp"
#include "mesh/gradient.hpp"
#include "mesh/gradient_limiter.hpp"
#include "mesh_support.hpp"

namespace vhd {
namespace {

using test::Across;
using test::Generated;
using test::kLayouts;

constexpr double kA = 5.0, kB = 0.3, kC = -0.7;

Array1<double> LinearField(const Mesh& m, double a, double b, double c) {
  Array1<double> phi(m.elements.nelements);
  for (int e = 1; e <= m.elements.nelements; ++e) phi[e] = a + b * m.elements.xc[e] + c * m.elements.yc[e];
  return phi;
}

// Every stencil type and boundary treatment reproduces a linear field on the
// elements whose faces all have neighbours; the mirrored-centroid treatment
// also on the boundary elements. The velocity variant applies the same rows.
TEST(GradientStencil, LinearFieldExactForEveryStencil) {
  for (const auto& layout : kLayouts) {
    const Mesh m = Generated(layout.layout, 18, 14, 0.2, 11, {{30, 50, 20, 40}});
    const Array1<double> phi = LinearField(m, kA, kB, kC);
    const Array1<double> psi = LinearField(m, -1.0, 2.0, 0.5);
    const int ne = m.elements.nelements;
    for (int type = 1; type <= 3; ++type)
      for (int treatment : {1, 2})
        for (int neighbourhood : {4, 8}) {
          GradientStencil s;
          SetupGradient(m, type, Array1<int>(), Array1<int>(), 2, treatment, neighbourhood, s);
          Array1<double> gx(ne), gy(ne), ux(ne), uy(ne), vx(ne), vy(ne);
          CALCGRADIENTELEMENT2D(s, phi, gx, gy);
          CALCGRADIENTVELOCITYELEMENT2D(s, phi, psi, ux, uy, vx, vy);
          int checked = 0, boundary = 0;
          for (int e = 1; e <= ne; ++e) {
            if (s.nmissing[e] > 0 && treatment != kBoundaryMirror) continue;
            ++checked;
            boundary += s.nmissing[e] > 0;
            const double tol = 1e-10 * std::hypot(kB, kC);
            ASSERT_NEAR(gx[e], kB, tol) << layout.name << " type " << type << " treatment " << treatment
                                        << " neighbourhood " << neighbourhood << " element " << e;
            ASSERT_NEAR(gy[e], kC, tol) << layout.name << " type " << type << " element " << e;
            ASSERT_EQ(ux[e], gx[e]);
            ASSERT_EQ(uy[e], gy[e]);
            ASSERT_NEAR(vx[e], 2.0, 1e-10 * std::hypot(2.0, 0.5));
            ASSERT_NEAR(vy[e], 0.5, 1e-10 * std::hypot(2.0, 0.5));
          }
          EXPECT_GT(checked, ne / 2);
          if (treatment == kBoundaryMirror) {
            EXPECT_GT(boundary, 0);
          }
        }
  }
}

// Without the mirrored-centroid correction, type 1 puts the element's own value
// at the face centre of a wall (a ghost that flattens the gradient there).
TEST(GradientStencil, FaceCentreGhostDampsOnlyTheNormalDerivative) {
  const Mesh m = Generated(CellLayout::kQuadrilaterals, 6, 6, 0.0, 1, {}, 6.0, 6.0);
  GradientStencil s;
  SetupGradient(m, 1, Array1<int>(), Array1<int>(), 2, 1, 4, s);
  const Array1<double> phi = LinearField(m, 0.0, 1.0, 1.0);
  Array1<double> gx(m.elements.nelements), gy(m.elements.nelements);
  CALCGRADIENTELEMENT2D(s, phi, gx, gy);
  // South-west corner cell: two neighbours (east, north) and two walls; the
  // quadrilateral through the four face points sees the walls at the
  // element's own value: the exact gradient halves in both directions.
  EXPECT_NEAR(gx[1], 2.0 / 3.0, 1e-12);
  EXPECT_NEAR(gy[1], 2.0 / 3.0, 1e-12);
  // A cell on the south wall (three neighbours) is least squares over real
  // neighbours only and exact.
  EXPECT_NEAR(gx[3], 1.0, 1e-12);
  EXPECT_NEAR(gy[3], 1.0, 1e-12);
}

// Flags: inactive elements and closed faces never enter a stencil (their
// values may be anything), and the stencil stays exact around them.
TEST(GradientStencil, FlagsExcludeElementsAndFaces) {
  const Mesh m = Generated(CellLayout::kMixed, 20, 16, 0.15, 3);
  const int ne = m.elements.nelements;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0, 1);
  Array1<int> active(ne, 1), open(m.faces.nfaces, 1);
  for (int e = 1; e <= ne; ++e) active[e] = u(rng) < 0.1 ? 0 : 1;
  for (int f = 1; f <= m.faces.nfaces; ++f) open[f] = u(rng) < 0.05 ? 0 : 1;
  Array1<double> phi = LinearField(m, kA, kB, kC);
  for (int e = 1; e <= ne; ++e)
    if (active[e] != 1) phi[e] = std::nan("");
  for (int type = 1; type <= 3; ++type) {
    GradientStencil s;
    SetupGradient(m, type, active, open, 2, kBoundaryMirror, 4, s);
    Array1<double> gx(ne), gy(ne);
    CALCGRADIENTELEMENT2D(s, phi, gx, gy);
    int exact = 0;
    for (int e = 1; e <= ne; ++e) {
      if (active[e] != 1) {
        EXPECT_EQ(s.start[e + 1], s.start[e]) << "inactive element " << e << " has a row";
        continue;
      }
      ASSERT_TRUE(std::isfinite(gx[e]) && std::isfinite(gy[e])) << "type " << type << " element " << e;
      if (s.nvalid[e] == 0) {
        EXPECT_EQ(gx[e], 0.0);
        EXPECT_EQ(gy[e], 0.0);
      } else if (s.nvalid[e] >= 2) {
        EXPECT_NEAR(gx[e], kB, 1e-9) << "type " << type << " element " << e;
        EXPECT_NEAR(gy[e], kC, 1e-9) << "type " << type << " element " << e;
        ++exact;
      }
    }
    EXPECT_GT(exact, ne / 2);
  }
}

// A smooth field: the gradient error falls at first order or better.
TEST(GradientStencil, SmoothFieldConvergesAtFirstOrderOrBetter) {
  const double k = 2 * M_PI / 100.0;
  auto phi_of = [&](double x, double y) { return std::sin(k * x) * std::cos(0.8 * k * y); };
  for (int type = 1; type <= 3; ++type) {
    double previous = 0;
    for (int level = 0; level < 3; ++level) {
      const int n = 10 << level;
      const Mesh m = Generated(CellLayout::kMixed, n, (n * 4) / 5, 0.2, 21);
      const int ne = m.elements.nelements;
      Array1<double> phi(ne), gx(ne), gy(ne);
      for (int e = 1; e <= ne; ++e) phi[e] = phi_of(m.elements.xc[e], m.elements.yc[e]);
      GradientStencil s;
      SetupGradient(m, type, Array1<int>(), Array1<int>(), 2, kBoundaryMirror, 4, s);
      CALCGRADIENTELEMENT2D(s, phi, gx, gy);
      double sum = 0, area = 0;
      for (int e = 1; e <= ne; ++e) {
        const double x = m.elements.xc[e], y = m.elements.yc[e];
        const double ex = gx[e] - k * std::cos(k * x) * std::cos(0.8 * k * y);
        const double ey = gy[e] + 0.8 * k * std::sin(k * x) * std::sin(0.8 * k * y);
        sum += (ex * ex + ey * ey) * m.elements.area[e];
        area += m.elements.area[e];
      }
      const double error = std::sqrt(sum / area);
      if (level > 0) {
        const double rate = std::log2(previous / error);
        EXPECT_GT(rate, 0.9) << "type " << type << " level " << level;
      }
      previous = error;
    }
  }
}

// On a regular quadrilateral mesh every face centre lies halfway between the
// two centroids: the distance-weighted face value of a linear field is exact,
// and so is the Green-Gauss gradient (the reference of bench/gradient.cpp) of
// every element with four neighbours.
TEST(GreenGauss, LinearFieldExactOnRegularQuadrilaterals) {
  const Mesh m = Generated(CellLayout::kQuadrilaterals, 12, 9, 0.0);
  const int ne = m.elements.nelements;
  const Array1<double> phi = LinearField(m, 2.0, 0.3, -0.6);
  Array1<double> gx(ne), gy(ne);
  CALCGRADIENTSIMPLE2D(m, phi, gx, gy);
  int interior = 0;
  for (int e = 1; e <= ne; ++e) {
    bool all = true;
    for (int j = 1; j <= ElementFaceCount(m.elements, e); ++j) all = all && Across(m, ElementFace(m.elements, e, j), e) > 0;
    if (!all) continue;
    ++interior;
    EXPECT_NEAR(gx[e], 0.3, 1e-12);
    EXPECT_NEAR(gy[e], -0.6, 1e-12);
  }
  EXPECT_EQ(interior, 10 * 7);
}

using test::Across;
using test::Generated;
using test::kLayouts;

// ENO picks the smallest candidate; ties keep the own gradient;
// dry neighbours and closed faces offer nothing.
TEST(Eno, SmallestCandidateAndTies) {
  const Mesh m = Generated(CellLayout::kMixed, 12, 10, 0.2, 6);
  const int ne = m.elements.nelements;
  Array1<double> gx(ne), gy(ne), lx(ne), ly(ne);
  // Exact ties: the element's own gradient everywhere.
  for (int e = 1; e <= ne; ++e) {
    gx[e] = (e % 2) ? 1.0 : -1.0;
    gy[e] = (e % 3) ? 0.5 : -0.5;
  }
  CALCLIMITEDGRADIENTENO2D(m, Array1<int>(), Array1<int>(), gx, gy, lx, ly);
  for (int e = 1; e <= ne; ++e) {
    ASSERT_EQ(lx[e], gx[e]);
    ASSERT_EQ(ly[e], gy[e]);
  }

  // One small gradient: its open, wet neighbours take it; across a closed face
  // or into a dry element it is not offered.
  const int small = 60;
  gx[small] = 0.01;
  gy[small] = 0.0;
  Array1<int> open(m.faces.nfaces, 1), wet(ne, 1);
  const int closed_face = ElementFace(m.elements, small, 1);
  open[closed_face] = 0;
  const int behind_closed = Across(m, closed_face, small);
  const int dry_face = ElementFace(m.elements, small, 2);
  const int dry = Across(m, dry_face, small);
  wet[dry] = 0;
  const int taker = Across(m, ElementFace(m.elements, small, 3), small);
  ASSERT_GT(behind_closed * dry * taker, 0);
  CALCLIMITEDGRADIENTENO2D(m, wet, open, gx, gy, lx, ly);
  EXPECT_EQ(lx[taker], 0.01);
  EXPECT_EQ(lx[behind_closed], gx[behind_closed]);
  EXPECT_EQ(lx[dry], gx[dry]);
}

// The weighted limiter: a mean of the neighbours' gradients, a uniform
// gradient unchanged on every element shape, own gradient when alone.
TEST(WeightedLimiter, MeanOfTheNeighboursAndUniformGradients) {
  for (const auto& layout : kLayouts) {
    const Mesh m = Generated(layout.layout, 8, 6, 0.2, 2);
    const int ne = m.elements.nelements;
    Array1<double> gx(ne, 0.4), gy(ne, -0.3), lx(ne), ly(ne);
    CALCLIMITEDGRADIENTSIMPLE2D(m, Array1<int>(), Array1<int>(), gx, gy, lx, ly);
    for (int e = 1; e <= ne; ++e) {
      ASSERT_NEAR(lx[e], 0.4, 1e-15) << layout.name;
      ASSERT_NEAR(ly[e], -0.3, 1e-15) << layout.name;
    }
  }
  const Mesh m = Generated(CellLayout::kRightTriangles, 6, 6, 0.0);
  const int ne = m.elements.nelements;
  std::mt19937 rng(8);
  std::uniform_real_distribution<double> u(-1, 1);
  Array1<double> gx(ne), gy(ne), lx(ne), ly(ne);
  for (int e = 1; e <= ne; ++e) {
    gx[e] = u(rng);
    gy[e] = u(rng);
  }
  // With three neighbours the result is a weighted mean of their gradients
  // (positive weights): within their range, component by component.
  CALCLIMITEDGRADIENTSIMPLE2D(m, Array1<int>(), Array1<int>(), gx, gy, lx, ly);
  int checked = 0;
  for (int e = 1; e <= ne; ++e) {
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    int n = 0;
    for (int j = 1; j <= 3; ++j) {
      const int c = Across(m, ElementFace(m.elements, e, j), e);
      if (c == 0) continue;
      ++n;
      lo[0] = std::min(lo[0], gx[c]), hi[0] = std::max(hi[0], gx[c]);
      lo[1] = std::min(lo[1], gy[c]), hi[1] = std::max(hi[1], gy[c]);
    }
    if (n != 3) continue;
    ++checked;
    EXPECT_TRUE(lx[e] >= lo[0] - 1e-15 && lx[e] <= hi[0] + 1e-15) << e;
    EXPECT_TRUE(ly[e] >= lo[1] - 1e-15 && ly[e] <= hi[1] + 1e-15) << e;
  }
  EXPECT_GT(checked, 20);
  // All neighbours dry: the element keeps its own gradient.
  Array1<int> wet(ne, 0);
  wet[20] = 1;
  CALCLIMITEDGRADIENTSIMPLE2D(m, wet, Array1<int>(), gx, gy, lx, ly);
  EXPECT_NEAR(lx[20], gx[20], 1e-15);
  EXPECT_NEAR(ly[20], gy[20], 1e-15);
}

using test::Generated;
using test::kLayouts;

// Same bits (0.0 and -0.0 differ, as do NaNs with different payloads).
bool SameBits(const Array1<double>& a, const Array1<double>& b, int n, int& first_difference) {
  for (int e = 1; e <= n; ++e) {
    if (std::bit_cast<std::uint64_t>(a[e]) != std::bit_cast<std::uint64_t>(b[e])) {
      first_difference = e;
      return false;
    }
  }
  return true;
}

#define EXPECT_SAME_BITS(a, b, n, what)                                          \
  do {                                                                           \
    int bad_ = 0;                                                                \
    EXPECT_TRUE(SameBits(a, b, n, bad_)) << what << ": element " << bad_ << " " \
                                         << (a)[bad_] << " vs " << (b)[bad_];    \
  } while (0)

// Barth-Jespersen written out from its definition, one element at a time
// through the face table: the yardstick of the fast paths.
void ReferenceBarthJespersen(const Mesh& m, const Array1<double>& phi, const Array1<int>& wet, Array1<double>& gx,
                             Array1<double>& gy, double eps) {
  const ElementTable& el = m.elements;
  const FaceTable& fc = m.faces;
  auto active = [&](int e) { return wet.empty() || wet[e] == 1; };
  for (int e = 1; e <= el.nelements; ++e) {
    if (!active(e)) continue;
    std::vector<int> faces, nbs;
    for (int j = 1; j <= ElementFaceCount(el, e); ++j) {
      const int f = ElementFace(el, e, j);
      const int nb = fc.element1[f] == e ? fc.element2[f] : fc.element1[f];
      if (nb > 0 && active(nb)) {
        faces.push_back(f);
        nbs.push_back(nb);
      }
    }
    double hi = phi[e], lo = phi[e];
    for (int nb : nbs) {
      hi = std::max(hi, phi[nb]);
      lo = std::min(lo, phi[nb]);
    }
    double alpha = 1.0;
    for (int f : faces) {
      const double d = gx[e] * (fc.xf[f] - el.xc[e]) + gy[e] * (fc.yf[f] - el.yc[e]);
      double af = 1.0;
      if (d > eps) af = std::min(1.0, (hi - phi[e]) / d);
      else if (d < -eps) af = std::min(1.0, (lo - phi[e]) / d);
      alpha = std::min(alpha, af);
    }
    alpha += 0.0;  // a factor of zero is +0, whichever bound gave it
    gx[e] *= alpha;
    gy[e] *= alpha;
  }
}

// Five fields of different character on a mesh: a trend with noise, pure
// noise, a flat field with spikes (local extrema, zero bounds), and values at
// two very different scales. Wet codes: about a fifth dry (0), a few flooded (2).
struct Fields {
  std::vector<Array1<double>> phi;
  Array1<int> wet;
};

Fields RandomFields(const Mesh& m, unsigned seed) {
  const int ne = m.elements.nelements;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  Fields f;
  f.phi.assign(5, Array1<double>(ne, 0.0));
  f.wet.assign(ne, 1);
  for (int e = 1; e <= ne; ++e) {
    const double x = m.elements.xc[e], y = m.elements.yc[e];
    f.phi[0][e] = 0.05 * x - 0.02 * y + 0.3 * u(rng);
    f.phi[1][e] = u(rng);
    f.phi[2][e] = u(rng) > 0.8 ? 2.0 : 1.0;
    f.phi[3][e] = 1e4 + 1e-3 * u(rng);
    f.phi[4][e] = 1e-6 * (x + u(rng));
    const double r = u(rng);
    f.wet[e] = r < -0.6 ? 0 : (r > 0.95 ? 2 : 1);
  }
  return f;
}

class ThreadCount : public testing::Test {
protected:
  void TearDown() override { OmpSetThreads(saved_); }
  const int saved_ = OmpMaxThreads();
};

using BarthJespersenFastPaths = ThreadCount;
using GradientMultiField = ThreadCount;

TEST_F(BarthJespersenFastPaths, EveryEntryPointGivesTheSameBitsOnOneAndTwoThreads) {
  for (const auto& layout : kLayouts) {
    const Mesh m = Generated(layout.layout, 30, 24, 0.2, 5, {{40, 60, 30, 50}});
    const int ne = m.elements.nelements;
    GradientStencil s;
    SetupGradient(m, 2, Array1<int>(), Array1<int>(), 2, kBoundaryMirror, 4, s);
    LimiterGeometry2D table;
    SetupLimiterGeometry2D(m, table);
    for (unsigned seed : {1u, 2u}) {
      const Fields f = RandomFields(m, seed);
      // Dry elements in one pass, all wet (empty flags) in the other.
      const Array1<int> flags = seed == 1 ? f.wet : Array1<int>();
      const int nf = static_cast<int>(f.phi.size());
      std::vector<Array1<double>> gx(nf, Array1<double>(ne)), gy(nf, Array1<double>(ne));
      for (int i = 0; i < nf; ++i) CALCGRADIENTELEMENT2D(s, f.phi[i], gx[i], gy[i]);
      std::vector<Array1<double>> rx = gx, ry = gy;
      for (int i = 0; i < nf; ++i) ReferenceBarthJespersen(m, f.phi[i], flags, rx[i], ry[i], 1e-12);
      int limited = 0;
      for (int i = 0; i < nf; ++i)
        for (int e = 1; e <= ne; ++e) limited += rx[i][e] != gx[i][e];
      EXPECT_GT(limited, ne / 4) << layout.name;

      for (int threads : {1, 2}) {
        OmpSetThreads(threads);
        SCOPED_TRACE(testing::Message() << layout.name << ", seed " << seed << ", " << threads << " thread(s)");
        // Three fields in one pass (the flow solver's eta, P, Q), limited in
        // place; then all five (a group of four and one of one).
        for (int count : {3, 5}) {
          std::vector<Array1<double>> ax = gx, ay = gy;
          std::vector<GradientField> list;
          for (int i = 0; i < count; ++i) list.push_back({&f.phi[i], &ax[i], &ay[i]});
          CALCLIMITEDGRADIENTALLBJ2D(table, flags, list, 1e-12);
          for (int i = 0; i < count; ++i) {
            EXPECT_SAME_BITS(ax[i], rx[i], ne, "multi-field x, field " << i << " of " << count);
            EXPECT_SAME_BITS(ay[i], ry[i], ne, "multi-field y, field " << i << " of " << count);
          }
        }
        for (int i = 0; i < nf; ++i) {
          // Single field through the table and through the mesh, separate
          // outputs and in place.
          Array1<double> tx(ne), ty(ne), mx(ne), my(ne);
          CALCLIMITEDGRADIENTBJ2D(table, f.phi[i], flags, gx[i], gy[i], tx, ty, 1e-12);
          CALCLIMITEDGRADIENTBJ2D(m, f.phi[i], flags, gx[i], gy[i], mx, my, 1e-12);
          Array1<double> px = gx[i], py = gy[i], qx = gx[i], qy = gy[i];
          CALCLIMITEDGRADIENTBJ2D(table, f.phi[i], flags, px, py, px, py, 1e-12);
          CALCLIMITEDGRADIENTBJ2D(m, f.phi[i], flags, qx, qy, qx, qy, 1e-12);
          const struct {
            const Array1<double>&x, &y;
            const char* what;
          } got[] = {{tx, ty, "table"}, {mx, my, "mesh"}, {px, py, "table in place"}, {qx, qy, "mesh in place"}};
          for (const auto& g : got) {
            EXPECT_SAME_BITS(g.x, rx[i], ne, g.what << " x, field " << i);
            EXPECT_SAME_BITS(g.y, ry[i], ne, g.what << " y, field " << i);
          }
        }
      }
    }
  }
}

// Several fields in one pass over the stencil give each field's single-pass
// gradient bit for bit, for every stencil type and group size.
TEST_F(GradientMultiField, SameBitsAsOneFieldAtATime) {
  const Mesh m = Generated(CellLayout::kMixed, 24, 20, 0.2, 11, {{40, 60, 30, 50}});
  const int ne = m.elements.nelements;
  const Fields f = RandomFields(m, 4);
  const int nf = static_cast<int>(f.phi.size());
  for (int type : {1, 2, 3}) {
    GradientStencil s;
    SetupGradient(m, type, f.wet, Array1<int>(), 2, kBoundaryMirror, 4, s);
    OmpSetThreads(1);
    std::vector<Array1<double>> rx(nf, Array1<double>(ne)), ry(nf, Array1<double>(ne));
    for (int i = 0; i < nf; ++i) CALCGRADIENTELEMENT2D(s, f.phi[i], rx[i], ry[i]);
    for (int threads : {1, 2}) {
      OmpSetThreads(threads);
      SCOPED_TRACE(testing::Message() << "type " << type << ", " << threads << " thread(s)");
      for (int count = 1; count <= nf; ++count) {
        std::vector<Array1<double>> ax(nf, Array1<double>(ne)), ay(nf, Array1<double>(ne));
        std::vector<GradientField> list;
        for (int i = 0; i < count; ++i) list.push_back({&f.phi[i], &ax[i], &ay[i]});
        CALCGRADIENTALLELEMENT2D(s, list);
        for (int i = 0; i < count; ++i) {
          EXPECT_SAME_BITS(ax[i], rx[i], ne, "x, field " << i << " of " << count);
          EXPECT_SAME_BITS(ay[i], ry[i], ne, "y, field " << i << " of " << count);
        }
      }
      Array1<double> ux(ne), uy(ne), vx(ne), vy(ne);
      CALCGRADIENTVELOCITYELEMENT2D(s, f.phi[0], f.phi[1], ux, uy, vx, vy);
      EXPECT_SAME_BITS(ux, rx[0], ne, "velocity ux");
      EXPECT_SAME_BITS(uy, ry[0], ne, "velocity uy");
      EXPECT_SAME_BITS(vx, rx[1], ne, "velocity vx");
      EXPECT_SAME_BITS(vy, ry[1], ne, "velocity vy");
    }
  }
}

}  // namespace
}  // namespace vhd
