// Particles on several processes against one process. Each case runs one
// setup twice: on the whole mesh by every process alone, and split over all
// processes of the program in stripes 60 m wide (three cells), dealt out in
// turn, so that a particle's step crosses several sub-domains and leaves the
// halo of the process that began it. Process 0 gathers the split run's
// particles: every field of every particle, and the counts of the run, have
// the bits of the run on one process. The program is run by mpirun on 3
// processes (tests/CMakeLists.txt); its main starts message passing.

#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "../particles/pt_support.hpp"
#include "parallel/message_passing.hpp"
#include "parallel/subdomain.hpp"
#include "particles/pt_inputs.hpp"

namespace vhd::test {
namespace {

RunControl g_run;  // this process in the run of the program

// What a run ends with: its particles in id order (elements as places in
// the mesh file) and its counts over all processes.
struct Outcome {
  std::vector<Particle> particles;
  long long released = 0, lost = 0, searched = 0, continued = 0;
  int longest = 0;
};

Array1<int> Stripes(const Mesh& mesh, double width, int nprocesses) {
  Array1<int> part(mesh.elements.nelements, 1);
  for (int e = 1; e <= mesh.elements.nelements; ++e)
    part[e] = 1 + static_cast<int>(std::floor(mesh.elements.xc[e] / width)) % nprocesses;
  return part;
}

// Steps 1 .. nsteps of the PT setup `body` in the prescribed flow, alone
// or split (collective then); the walk's element limit max_walk.
Outcome RunParticles(const std::string& body, const std::string& file_text, const Mesh& whole,
                     const FlowCase& flow, int nsteps, bool split, int max_walk = 100000) {
  TempDir dir;
  WriteTextFile(dir.file("particles.txt"), file_text);
  WriteTextFile(dir.file("model.toml"), "[VantorHD]\n" + body);
  SktOpenFile(dir.file("model.toml"), true);
  SktOpenTarget("VantorHD");
  TimeAxis time;
  time.dt = 10.0;
  time.first_step = 0;
  time.last_step = nsteps;
  // Split: process 0 holds the mesh as read and sends the others their
  // parts, which come into an empty mesh.
  const bool reads = !split || g_run.process_id <= 0;
  Mesh mesh = reads ? whole : Mesh{};
  RunControl run;
  Subdomain sub;
  if (split) {
    run = g_run;
    SetupSubdomain(mesh, reads ? Stripes(whole, 60.0, run.nprocesses) : Array1<int>(), 2, run, sub);
  }
  const HdState state = MakeState(mesh, flow);
  PtModule pt;
  SetupPT(pt, 2, run, time, {&mesh}, split ? &sub : nullptr);
  pt.max_walk_elements = max_walk;
  UpdateInitStepPT(pt, state);
  for (int n = 1; n <= nsteps; ++n) StepPT(pt, state, n);
  Outcome out;
  out.released = pt.stats.from_sources;
  if (split && sub.Active()) {
    out.lost = SumOverProcesses(pt.stats.lost_boundary, sub);
    out.searched = SumOverProcesses(pt.stats.walk_searched, sub);
    out.continued = SumOverProcesses(pt.stats.continued_other_domain, sub);
    out.longest = MaxOverProcesses(pt.stats.longest_walk, sub);
    GatherParticlesPT(pt);
    out.particles = pt.par.gathered;
  } else {
    out.lost = pt.stats.lost_boundary;
    out.searched = pt.stats.walk_searched;
    out.longest = pt.stats.longest_walk;
    out.particles.assign(pt.particles.begin(), pt.particles.begin() + pt.nparticles);
  }
  CloseInputsPT(pt);
  SktClose();
  CloseLogFile();
  return out;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The split run against the run alone (process 0; the others gather nothing).
void ExpectSameParticles(const Outcome& alone, const Outcome& split) {
  EXPECT_EQ(split.released, alone.released);
  EXPECT_EQ(split.lost, alone.lost);
  EXPECT_EQ(split.searched, alone.searched);
  EXPECT_EQ(split.longest, alone.longest);
  if (g_run.process_id > 0) return;
  ASSERT_EQ(split.particles.size(), alone.particles.size());
  for (std::size_t i = 0; i < alone.particles.size(); ++i) {
    const Particle& a = alone.particles[i];
    const Particle& b = split.particles[i];
    SCOPED_TRACE("particle " + std::to_string(a.id));
    EXPECT_EQ(b.id, a.id);
    EXPECT_EQ(b.state, a.state);
    EXPECT_EQ(b.move_status, a.move_status);
    EXPECT_EQ(b.element, a.element);
    EXPECT_EQ(b.cls, a.cls);
    EXPECT_EQ(b.source, a.source);
    for (auto [x, y] : {std::pair{a.x, b.x}, {a.y, b.y}, {a.z, b.z}, {a.mass, b.mass}, {a.age, b.age},
                        {a.u, b.u}, {a.v, b.v}, {a.w, b.w}})
      EXPECT_TRUE(SameBits(x, y)) << x << " against " << y;
  }
}

// A basin of 60 x 20 jittered cells of 20 m, triangles and quadrilaterals,
// 5 m deep with a dry island, open to the west.
Mesh Basin(CellLayout layout = CellLayout::kMixed, double jitter = 0.15) {
  RectangleMeshSpec spec = RectSpec(60, 20, 20.0, 20.0, [](double x, double y) {
    return std::hypot(x - 700.0, y - 200.0) < 70.0 ? 1.0 : -5.0;
  }, layout);
  spec.jitter = jitter;
  spec.seed = 11;
  spec.code_west = 2;
  Mesh mesh;
  GenerateRectangleMesh(spec, mesh);
  SetupMeshGeometry(mesh);
  return mesh;
}

FlowCase Swirl() {
  FlowCase flow;
  flow.u = [](double, double y) { return 0.1 + 0.3 * std::sin(std::numbers::pi * y / 400.0); };
  flow.v = [](double x, double) { return 0.2 * std::cos(std::numbers::pi * x / 600.0); };
  return flow;
}

// Dispersion of sqrt(2 D dt) = 45 m a step with a logarithmic current
// profile and a wind drift, vertical dispersion and decay; a grid of
// particles released at once and a point source every step. Walks cross up
// to a dozen cells, and the steps that leave the held mesh go on elsewhere.
TEST(PtProcesses, StepsAcrossSubdomainsHaveTheBitsOfOneProcess) {
  const Mesh mesh = Basin();
  const std::string body =
      PtModuleText(ClassSection("DISPERSION.HORIZONTAL_DISPERSION", "type = 1\nconstant_value = 100.0\n") +
                       ClassSection("DISPERSION.VERTICAL_DISPERSION", "type = 1\nconstant_value = 0.001\n") +
                       ClassSection("DECAY", "type = 1\nconstant_value = 0.0001\n"),
                   GridSource(100.0, 50.0, 900.0, 300.0, 4, 12) + kPtPath +
                       "DRIFT_PROFILE]\ntype = 1\n" + kPtPath +
                       "DRIFT_PROFILE.WIND_INDUCED_PROFILE]\nwind_drift_factor = 0.02\n" + kPtPath +
                       "WIND_FORCING]\ntype = 1\nformat = 0\nconstant_values = [3.0, -6.0]\n");
  const Outcome alone = RunParticles(body, "", mesh, Swirl(), 40, false);
  const Outcome split = RunParticles(body, "", mesh, Swirl(), 40, true);
  ExpectSameParticles(alone, split);
  EXPECT_GT(alone.lost, 0);
  EXPECT_GE(alone.longest, 8);
  if (g_run.nprocesses > 1) {
    EXPECT_GT(split.continued, 0);
  }
}

// A walk ended by the search after two elements: the owner of the element
// first in the mesh file that holds the end point takes the particle; a
// point on the dry island or off the mesh puts it back where the step
// began, at the process that began it.
TEST(PtProcesses, SearchOverAllProcessesEndsLongWalks) {
  const Mesh mesh = Basin();
  const std::string body =
      PtModuleText(ClassSection("DISPERSION.HORIZONTAL_DISPERSION", "type = 1\nconstant_value = 400.0\n"),
                   GridSource(100.0, 50.0, 1000.0, 300.0, 3, 10));
  const Outcome alone = RunParticles(body, "", mesh, Swirl(), 10, false, 2);
  const Outcome split = RunParticles(body, "", mesh, Swirl(), 10, true, 2);
  ExpectSameParticles(alone, split);
  EXPECT_GT(alone.searched, 0);
  int put_back = 0;
  for (const Particle& p : alone.particles) put_back += p.move_status == kWalkNotFound;
  EXPECT_GT(put_back, 0);
}

// Releases that every process must count alike: points on nodes and edges
// of the stripes' borders (the element first in the mesh file takes them),
// a moving point that enters the mesh, then a polygon mostly off the mesh
// whose random points are drawn with the ids of the particles (which depend
// on how many found the mesh before them), and file records off the mesh
// and on a border.
TEST(PtProcesses, ReleasesGiveTheIdsAndPlacesOfOneProcess) {
  const Mesh mesh = Basin(CellLayout::kRightTriangles, 0.0);
  const std::string src = kPtPath + "SOURCES.SOURCE_";
  const std::string body = PtModuleText(
      ClassSection("DISPERSION.HORIZONTAL_DISPERSION", "type = 1\nconstant_value = 10.0\n"),
      kPtPath + "SOURCES]\nnumber_of_Sources = 4\n" +
          // Points on a node and an edge of the border at x = 60 m, inside
          // a cell, and off the mesh (dropped).
          src + "1]\ntype = 2\nformat = 2\ninitial_source = true\nvertical_type = 3\ncoordinate_type = \"NON-UTM\"\n" +
          src + "1.GRIDDED_SOURCE]\nformat = 1\nnpoints = 4\n" + src +
          "1.GRIDDED_SOURCE.POINTS]\npoint = [[60.0, 40.0], [60.0, 50.0], [130.0, 30.0], [-10.0, 30.0]]\n" + src +
          "1.CLASS_1]\nnumber_of_particles_per_timestep = 8\n" +
          // From 50 m south of the mesh northwards at 2 m/s along x = 120 m
          // (a border between stripes).
          src + "2]\ntype = 1\nformat = 1\nfirst_time_step = 1\nlast_time_step = 8\nvertical_type = 2\n"
                "coordinate_type = \"NON-UTM\"\ncoordinates = [[0.0, 120.0, -50.0, 0.0], [100.0, 120.0, 150.0, 0.0]]\n" +
          src + "2.CLASS_1]\nnumber_of_particles_per_timestep = 2\n" +
          // A square over the north-east corner: a quarter on the mesh.
          src + "3]\ntype = 2\nformat = 3\nfirst_time_step = 1\nlast_time_step = 6\ncoordinate_type = \"NON-UTM\"\n" +
          src + "3.GEOMETRIC_SOURCE]\ndistribute = true\nnpoints = 4\nnelements = 1\n" + src +
          "3.GEOMETRIC_SOURCE.POINTS]\npoint = [[1100.0, 300.0], [1300.0, 300.0], [1300.0, 500.0], "
          "[1100.0, 500.0]]\n" +
          src + "3.GEOMETRIC_SOURCE.ELEMENTS]\nelement = [[1, 2, 3, 4]]\n" + src +
          "3.CLASS_1]\nnumber_of_particles_per_timestep = 6\n" +
          src + "4]\ntype = 3\nformat = 5\ncoordinate_type = \"NON-UTM\"\nfile_name = \"particles.txt\"\n");
  const std::string records =
      "1 1 180.0 100.0 -2.0 1.0\n"
      "2 1 -30.0 100.0 -2.0 1.0\n"
      "2 1 240.0 200.0 -1.0 2.0\n"
      "3 1 700.0 200.0 0.0 1.0\n"
      "3 1 360.0 400.0 -1.0 1.0\n";
  const Outcome alone = RunParticles(body, records, mesh, Swirl(), 8, false);
  const Outcome split = RunParticles(body, records, mesh, Swirl(), 8, true);
  ExpectSameParticles(alone, split);
  // 8 on the grid's points, 4 file records on the mesh (one on the dry
  // island), 2 a step of the moving point from step 4 on, and some of the
  // square's: each step's up to its first point off the mesh.
  EXPECT_GT(alone.released, 8 + 4 + 10);
  EXPECT_LT(alone.released, 8 + 4 + 10 + 36);
}

}  // namespace
}  // namespace vhd::test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  vhd::StartMessagePassing(argc, argv, vhd::test::g_run);
  const int failed = RUN_ALL_TESTS();
  // Every process ends with the verdict of all.
  int any = failed;
  if (vhd::test::g_run.nprocesses > 1) MPI_Allreduce(&failed, &any, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  vhd::EndMessagePassing(vhd::test::g_run);
  return any;
}
