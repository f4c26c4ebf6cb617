// Particle motion against exact solutions: uniform current, solid-body
// rotation, random-walk dispersion, settling, decay, ageing, wind drift, dry
// land and closed and open boundaries, a moving bed; the pool's reuse of
// slots. (Threads and processes agree bit for bit: tests/e2e/run_particles.sh.)

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "mesh/interpolation.hpp"
#include "pt_support.hpp"

namespace vhd::test {
namespace {

// Square cells of dx jittered by 15 %, mixed unless told.
Mesh MixedMesh(int nx, int ny, double dx, double x0, double y0, std::function<double(double, double)> bed,
               int code_west = 1, int code_east = 1, CellLayout layout = CellLayout::kMixed, int seed = 7) {
  RectangleMeshSpec spec = RectSpec(nx, ny, dx, dx, std::move(bed), layout, x0, y0);
  spec.jitter = 0.15;
  spec.seed = seed;
  spec.code_west = code_west;
  spec.code_east = code_east;
  Mesh mesh;
  GenerateRectangleMesh(spec, mesh);
  SetupMeshGeometry(mesh);
  return mesh;
}

// Without dispersion every particle moves exactly u t across hundreds of
// elements, whatever the shape of the elements.
TEST(ParticleMotion, UniformCurrentMovesExactlyUTimesT) {
  for (CellLayout layout : {CellLayout::kRandomTriangles, CellLayout::kQuadrilaterals, CellLayout::kMixed}) {
    SCOPED_TRACE(static_cast<int>(layout));
    const Mesh mesh = MixedMesh(200, 50, 20.0, 0.0, 0.0, Flat(5.0), 1, 1, layout, 3);
    const double u = 0.5, v = 0.05, dt = 10.0;
    const int nsteps = 600;
    FlowCase flow;
    flow.u = [u](double, double) { return u; };
    flow.v = [v](double, double) { return v; };
    const HdState state = MakeState(mesh, flow);
    PtFixture f;
    f.Setup(PtModuleText("", GridSource(100.0, 100.0, 400.0, 500.0, 5, 4)), mesh, dt, nsteps);
    // The walk does not test the face it entered through: the place of each
    // face in the neighbour's list must lead back.
    for (int e = 1; e <= mesh.elements.nelements; ++e) {
      const PtCell& k = f.pt.cells[e];
      for (int j = 0; j < k.nf; ++j)
        if (k.next[j] > 0) {
          ASSERT_EQ(f.pt.cells[k.next[j]].next[(k.back >> (2 * j)) & 3], e) << "element " << e;
        }
    }
    f.Run(state, 1, nsteps);
    ASSERT_EQ(f.pt.nparticles, 20);
    const double t = nsteps * dt;
    for (int i = 1; i <= 20; ++i) {
      const int row = (i - 1) / 4, col = (i - 1) % 4;
      const Particle& p = f.pt.particles[i];
      const double x0 = 100.0 + (col + 0.5) * 100.0, y0 = 100.0 + (row + 0.5) * 100.0;
      EXPECT_EQ(p.state, kParticleSuspended);
      EXPECT_NEAR(p.x, x0 + u * t, 1e-9) << "particle " << i;
      EXPECT_NEAR(p.y, y0 + v * t, 1e-9) << "particle " << i;
      EXPECT_TRUE(PointInElement2D(mesh, f.pt.tree, p.element, p.x, p.y));
    }
  }
}

// Solid-body rotation: after one turn every particle is back at its start
// within 0.5 % of its radius (second order in time).
TEST(ParticleMotion, SolidBodyRotationReturnsAfterOneTurn) {
  const Mesh mesh = MixedMesh(50, 50, 40.0, -1000.0, -1000.0, Flat(10.0));
  const double period = 3600.0, omega = 2.0 * std::numbers::pi / period, dt = 18.0;
  const int nsteps = static_cast<int>(period / dt);
  FlowCase flow;
  flow.u = [omega](double, double y) { return -omega * y; };
  flow.v = [omega](double x, double) { return omega * x; };
  const HdState state = MakeState(mesh, flow);
  PtFixture f;
  f.Setup(PtModuleText("", GridSource(-600.0, -100.0, 1200.0, 200.0, 1, 6)), mesh, dt, nsteps);
  f.Run(state, 1, nsteps / 2);
  // Half a turn: on the other side of the centre.
  for (int i = 1; i <= 6; ++i) {
    const double x0 = -600.0 + (i - 0.5) * 200.0, r = std::abs(x0);
    EXPECT_NEAR(f.pt.particles[i].x, -x0, 0.005 * r);
  }
  f.Run(state, nsteps / 2 + 1, nsteps);
  for (int i = 1; i <= 6; ++i) {
    const Particle& p = f.pt.particles[i];
    const double x0 = -600.0 + (i - 0.5) * 200.0, r = std::abs(x0);
    EXPECT_LT(std::hypot(p.x - x0, p.y), 0.005 * r) << "radius " << r;
  }
}

double Variance(const std::vector<double>& a, double& mean) {
  mean = 0.0;
  for (double x : a) mean += x;
  mean /= static_cast<double>(a.size());
  double var = 0.0;
  for (double x : a) var += (x - mean) * (x - mean);
  return var / static_cast<double>(a.size() - 1);
}

// Dispersion without current: the variance grows as 2 D t, the mean stays.
TEST(ParticleMotion, DispersionVarianceGrowsAsTwoDt) {
  const Mesh mesh = MixedMesh(50, 50, 40.0, -1000.0, -1000.0, Flat(10.0));
  const double D = 1.0, dt = 10.0;
  const int n = 10000, nsteps = 100;
  const HdState state = MakeState(mesh, FlowCase{});
  PtFixture f;
  f.Setup(PtModuleText("", ClassSection("DISPERSION.HORIZONTAL_DISPERSION", "type = 1\nconstant_value = 1.0\n") +
                               PointSource(0.0, 0.0, n)),
          mesh, dt, nsteps);
  for (int stage = 1; stage <= 2; ++stage) {
    f.Run(state, stage == 1 ? 1 : nsteps / 2 + 1, stage * nsteps / 2);
    std::vector<double> xs, ys;
    for (int i = 1; i <= n; ++i) {
      xs.push_back(f.pt.particles[i].x);
      ys.push_back(f.pt.particles[i].y);
    }
    const double t = stage * nsteps / 2 * dt, expected = 2.0 * D * t;
    double mx = 0, my = 0;
    EXPECT_NEAR(Variance(xs, mx), expected, 0.03 * expected);
    EXPECT_NEAR(Variance(ys, my), expected, 0.03 * expected);
    // Three standard errors of the mean; the steps in x and y independent.
    const double se = 3.0 * std::sqrt(expected / n);
    EXPECT_NEAR(mx, 0.0, se);
    EXPECT_NEAR(my, 0.0, se);
    double cov = 0.0;
    for (int i = 0; i < n; ++i) cov += (xs[i] - mx) * (ys[i] - my) / (n - 1);
    EXPECT_NEAR(cov / expected, 0.0, 0.04);
  }
}

// A small closed basin on a steep slope with thin water at its shallow end:
// no particle leaves it, none enters dry land, all stay in their element.
TEST(ParticleMotion, ClosedBasinOnSteepSlopeKeepsEveryParticle) {
  // Bed from -2 m in the west to +2 m in the east over 200 m: dry east half.
  const Mesh mesh = MixedMesh(20, 10, 10.0, 0.0, 0.0, [](double x, double) { return -2.0 + 0.02 * x; });
  FlowCase flow;
  flow.eta = 0.01;  // thin water up to x = 100.5 m
  flow.u = [](double, double) { return 0.05; };
  const HdState state = MakeState(mesh, flow);
  PtFixture f;
  f.Setup(PtModuleText("", ClassSection("DISPERSION.HORIZONTAL_DISPERSION", "type = 1\nconstant_value = 5.0\n") +
                               PointSource(60.0, 50.0, 2000)),
          mesh, 10.0, 200);
  f.Run(state, 1, 200);
  EXPECT_EQ(f.pt.stats.lost_boundary, 0);
  for (int i = 1; i <= f.pt.nparticles; ++i) {
    const Particle& p = f.pt.particles[i];
    ASSERT_EQ(p.state, kParticleSuspended);
    ASSERT_TRUE(PointInElement2D(mesh, f.pt.tree, p.element, p.x, p.y)) << "particle " << i;
    ASSERT_NE(state.wetdry[p.element], kDry) << "particle " << i;
    ASSERT_GE(p.x, 0.0);
    ASSERT_LE(p.x, 200.0);
    ASSERT_GE(p.y, 0.0);
    ASSERT_LE(p.y, 100.0);
    ASSERT_GE(p.z, -2.0 - 1e-9);
    // On the shore the bed at the particle may lie above the surface.
    ASSERT_LE(p.z, std::max(0.01, -2.0 + 0.02 * p.x) + 1e-9);
  }
  // The node values the particles read are the mesh's node values over the
  // wet elements (all elements at a node with none wet), to the bit.
  const struct {
    const Array1<double>& field;
    double (*of)(const PtNodeFlow&, int);
  } fields[] = {{state.u, [](const PtNodeFlow& n, int s) { return n.u[s]; }},
                {state.v, [](const PtNodeFlow& n, int s) { return n.v[s]; }},
                {state.eta, [](const PtNodeFlow& n, int) { return n.eta; }}};
  Array1<double> nodes;
  nodes.assign(mesh.nodes.nnodes);
  for (const auto& c : fields) {
    CALCNODEVALUES2WETPL2D(mesh, c.field, state.wetdry, nodes, -1.0e30, kModeScalar, true);
    for (int i = 1; i <= mesh.nodes.nnodes; ++i) ASSERT_EQ(c.of(f.pt.node_flow[i], f.pt.start), nodes[i]) << i;
  }
}

// An open boundary in the east: particles carried across it are lost and
// counted; a closed wall in the west stops the others on the wall.
TEST(ParticleMotion, OpenBoundaryLosesAndClosedBoundaryStops) {
  const Mesh mesh = MixedMesh(30, 10, 10.0, 0.0, 0.0, Flat(5.0), 1, 2);
  FlowCase east;
  east.u = [](double, double) { return 1.0; };
  PtFixture f;
  f.Setup(PtModuleText("", GridSource(100.0, 20.0, 100.0, 60.0, 3, 5)), mesh, 10.0, 40);
  f.Run(MakeState(mesh, east), 1, 40);
  EXPECT_EQ(f.pt.stats.lost_boundary, 15);
  EXPECT_EQ(f.pt.nparticles, 0);  // their slots are free
  EXPECT_EQ(f.pt.stats.amount_lost[1].Value(), 15.0);

  FlowCase west;
  west.u = [](double, double) { return -1.0; };
  PtFixture g;
  g.Setup(PtModuleText("", GridSource(100.0, 20.0, 100.0, 60.0, 3, 5)), mesh, 10.0, 40);
  g.Run(MakeState(mesh, west), 1, 40);
  EXPECT_EQ(g.pt.stats.lost_boundary, 0);
  for (int i = 1; i <= 15; ++i) {
    EXPECT_EQ(g.pt.particles[i].state, kParticleSuspended);
    EXPECT_NEAR(g.pt.particles[i].x, 0.0, 1e-9);
  }
}

// A walk may stop on entering an element and go on later (on several
// processes, at the element's owner): stopped at every element and taken
// up again from what it handed over, it ends where the walk that never
// stopped ends, to the bit, with the same result and element count; also
// against dry land and the element limit. Targets across the basin, out
// through its open side and beyond its closed ones.
TEST(ParticleWalk, StoppedAtEveryElementEndsAsOneWalk) {
  const Mesh mesh = MixedMesh(30, 20, 10.0, 0.0, 0.0,
                              [](double x, double y) { return std::hypot(x - 150.0, y - 100.0) < 30.0 ? 1.0 : -5.0; },
                              2, 1);
  const HdState state = MakeState(mesh, FlowCase{});
  PtFixture f;
  f.Setup(PtModuleText(), mesh, 10.0, 1);
  int results[5] = {0, 0, 0, 0, 0};
  for (const int limit : {100000, 12}) {
    f.pt.max_walk_elements = limit;
    for (int k = 0; k < 400; ++k) {
      const double x0 = 5.0 + 290.0 * ((k * 37) % 101) / 101.0, y0 = 5.0 + 190.0 * ((k * 53) % 89) / 89.0;
      const double angle = 0.1 * k, reach = 20.0 + 2.0 * k;
      PtWalk whole;
      whole.e = FindElementPT(f.pt, x0, y0);
      if (whole.e == 0 || state.wetdry[whole.e] == kDry) continue;
      whole.px = x0;
      whole.py = y0;
      PtWalk piece = whole;
      double x1 = x0 + reach * std::cos(angle), y1 = y0 + reach * std::sin(angle);
      double x2 = x1, y2 = y1;
      const int r1 = WalkOnPT(f.pt, state.wetdry, true, mesh.elements.nelements, whole, x1, y1);
      int r2 = kWalkOn, stops = 0;
      while (r2 == kWalkOn) {
        r2 = WalkOnPT(f.pt, state.wetdry, true, 0, piece, x2, y2);
        stops += r2 == kWalkOn;
      }
      ASSERT_EQ(r2, r1) << "walk " << k;
      EXPECT_EQ(piece.e, whole.e) << "walk " << k;
      EXPECT_EQ(piece.visited, whole.visited) << "walk " << k;
      EXPECT_EQ(stops, std::min(whole.visited, limit)) << "walk " << k;
      EXPECT_EQ(std::memcmp(&x2, &x1, sizeof x1), 0) << "walk " << k;
      EXPECT_EQ(std::memcmp(&y2, &y1, sizeof y1), 0) << "walk " << k;
      ++results[r1 == kWalkSearch ? 4 : r1];
    }
  }
  // Every way a walk ends occurred.
  EXPECT_GT(results[kWalkInside], 0);
  EXPECT_GT(results[kWalkClosed], 0);
  EXPECT_GT(results[kWalkLost], 0);
  EXPECT_GT(results[4], 0);
}

// Settling from the surface reaches the bed after h / w_s.
TEST(ParticleMotion, SettlingReachesBedAfterDepthOverSpeed) {
  const Mesh mesh = MixedMesh(10, 10, 10.0, 0.0, 0.0, Flat(10.0));
  const HdState state = MakeState(mesh, FlowCase{});
  PtFixture f;
  const double ws = 0.01, dt = 10.0;  // 10 m at 1 cm/s: 1000 s, 100 steps
  f.Setup(PtModuleText("", ClassSection("SETTLING", "type = 1\nformat = 0\nconstant_value = 0.01\n") +
                               PointSource(50.0, 50.0, 10)),
          mesh, dt, 110);
  f.Run(state, 1, 99);
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(f.pt.particles[i].state, kParticleSuspended);
    EXPECT_NEAR(f.pt.particles[i].z, -ws * 99 * dt, 1e-9);
  }
  f.Run(state, 100, 101);
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(f.pt.particles[i].state, kParticleSedimented);
    EXPECT_NEAR(f.pt.particles[i].z, -10.0, 1e-12);
  }
}

// Decay: the mass follows exp(-k t); ageing: particles older than the
// maximum age die.
TEST(ParticleMotion, DecayAndAgeing) {
  const Mesh mesh = MixedMesh(10, 10, 10.0, 0.0, 0.0, Flat(10.0));
  const HdState state = MakeState(mesh, FlowCase{});
  PtFixture f;
  const double k = 1.0e-3, dt = 10.0;
  f.Setup(PtModuleText("maximum_particle_age = 505.0\n",
                       ClassSection("DECAY", "type = 1\nconstant_value = 0.001\n") + PointSource(50.0, 50.0, 4)),
          mesh, dt, 60);
  for (int n = 1; n <= 50; ++n) {
    f.Run(state, n, n);
    for (int i = 1; i <= 4; ++i) EXPECT_NEAR(f.pt.particles[i].mass, std::exp(-k * n * dt), 1e-13);
  }
  EXPECT_EQ(f.pt.stats.dead, 0);
  f.Run(state, 51, 51);  // age 510 s > 505 s
  EXPECT_EQ(f.pt.stats.dead, 4);
  EXPECT_EQ(f.pt.nparticles, 0);
  EXPECT_NEAR(f.pt.stats.amount_aged[1].Value(), 4.0 * std::exp(-k * 500.0), 1e-12);
}

// A source that releases all run long while particles die keeps a pool of
// the particles alive, not of all it released; the pool holds them in
// release order and their ids are their release numbers.
TEST(ParticlePool, ReusesTheSlotsOfParticlesThatEnded) {
  const Mesh mesh = MixedMesh(10, 10, 10.0, 0.0, 0.0, Flat(10.0));
  const HdState state = MakeState(mesh, FlowCase{});
  PtFixture f;
  f.Setup(PtModuleText("maximum_particle_age = 45.0\n",
                       ClassSection("DISPERSION.HORIZONTAL_DISPERSION", "type = 1\nconstant_value = 0.01\n") +
                           kPtPath + "SOURCES]\nnumber_of_Sources = 1\n" + kPtPath +
                           "SOURCES.SOURCE_1]\ncoordinate_type = \"NON-UTM\"\ncoordinates = [50.0, 50.0, 0.0]\n" +
                           kPtPath + "SOURCES.SOURCE_1.CLASS_1]\nnumber_of_particles_per_timestep = 100\n"),
          mesh, 10.0, 200);
  f.Run(state, 1, 200);
  EXPECT_EQ(f.pt.stats.from_sources, 20000);
  EXPECT_EQ(f.pt.stats.dead, 19600);
  ASSERT_EQ(f.pt.nparticles, 400);  // the releases of the last four steps
  EXPECT_LE(f.pt.capacity, 1024);
  for (int i = 1; i <= f.pt.nparticles; ++i) {
    const Particle& p = f.pt.particles[i];
    EXPECT_EQ(p.id, 19600 + i);
    EXPECT_EQ(p.age, 10.0 * (4 - (i - 1) / 100));
  }
}

// The particles read the bed of the flow as it moves (sand transport): a
// particle at the bed stays on it when the bed rises, suspended or settled.
TEST(ParticleMotion, FollowsTheMovingBed) {
  const Mesh mesh = MixedMesh(10, 10, 10.0, 0.0, 0.0, Flat(10.0));
  HdState state = MakeState(mesh, FlowCase{});
  PtFixture f;
  const std::string source = PointSource(50.0, 50.0, 2, "vertical_type = 2\n");
  f.Setup("[VantorHD.PARTICLE_TRACKING_MODULE]\nmode = 2\n" + kPtPath + "CLASSES]\nnumber_of_classes = 2\n" +
              kPtPath + "CLASSES.CLASS_1]\n" + kPtPath + "CLASSES.CLASS_2]\n" + kPtPath +
              "CLASSES.CLASS_2.SETTLING]\ntype = 1\nconstant_value = 0.01\n" + source + kPtPath +
              "SOURCES.SOURCE_1.CLASS_2]\nnumber_of_particles_per_timestep = 1\n",
          mesh, 10.0, 3);
  f.Run(state, 1, 1);
  ASSERT_EQ(f.pt.nparticles, 3);
  EXPECT_EQ(f.pt.particles[3].state, kParticleSedimented);
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(f.pt.particles[i].z, -10.0, 1e-12);
  for (int e = 1; e <= mesh.elements.nelements; ++e) state.d[e] -= 1.5;
  f.Run(state, 2, 2);
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(f.pt.particles[i].z, -8.5, 1e-12) << i;
}

// Wind drift at three wind speeds: speed factor * W, turned clockwise from
// the wind by beta * exp(-3e-9 W^3 / (g nu)).
TEST(ParticleMotion, WindDriftSpeedAndAngle) {
  const Mesh mesh = MixedMesh(20, 20, 50.0, 0.0, 0.0, Flat(10.0));
  const HdState state = MakeState(mesh, FlowCase{});
  for (double w : {2.0, 8.0, 15.0}) {
    PtFixture f;
    // Without a profile type (wind 8) the drift takes the uniform profile.
    const std::string wind = kPtPath + "DRIFT_PROFILE]\n" + (w == 8.0 ? "" : "type = 2\n") + kPtPath +
                             "DRIFT_PROFILE.WIND_INDUCED_PROFILE]\nwind_drift_factor = 0.03\n" + kPtPath +
                             "WIND_FORCING]\ntype = 1\nformat = 0\nconstant_values = [" + std::to_string(w) +
                             ", 0.0]\n";
    f.Setup(PtModuleText("", PointSource(200.0, 500.0, 1) + wind), mesh, 10.0, 10);
    f.Run(state, 1, 10);
    const Particle& p = f.pt.particles[1];
    const double theta = 28.0 * std::exp(-3.0e-9 * w * w * w / (9.81 * 1.0e-6));
    const double speed = 0.03 * w;
    EXPECT_NEAR(std::hypot(p.x - 200.0, p.y - 500.0), speed * 100.0, 1e-9) << "wind " << w;
    EXPECT_NEAR(std::atan2(-(p.y - 500.0), p.x - 200.0) * 180.0 / std::numbers::pi, theta, 1e-9) << "wind " << w;
  }
}

}  // namespace
}  // namespace vhd::test
