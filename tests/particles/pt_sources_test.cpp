// Source values and replayed track files: the sample of a spread of the
// initial amount against its exact moments and bounds, and a track file read
// back as a source (plain and gzip) against the pool of the run that wrote it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "pt_support.hpp"

namespace vhd::test {
namespace {

struct SpreadCase {
  const char* name;
  std::string keys;      // LAGRANGE_STATE_VARIABLE_1 (and its SPECTRUM)
  std::string bounds;    // class keys
  double mean, stddev;   // exact moments of the distribution
  double lo, hi;         // every value within
};

std::vector<SpreadCase> SpreadCases() {
  // max(X, m) for X normal (m, s): m + s max(Z, 0), E max(Z, 0) = 1 / sqrt(2 pi), E max(Z, 0)^2 = 1 / 2.
  const double r = 1.0 / std::sqrt(2.0 * M_PI);
  // Spectrum: bins [0, 1], [1, 2], [2, 4] with frequencies 1, 0, 3.
  const double spec_mean = 0.25 * 0.5 + 0.75 * 3.0;
  const double spec_m2 = 0.25 * (1.0 / 3.0) + 0.75 * (64.0 - 8.0) / 6.0;
  return {
      {"normal", "spread = 1\nmean = 2.0\nstddev = 0.5\n", "", 2.0, 0.5, -1e9, 1e9},
      {"normal_clipped", "spread = 1\nmean = 2.0\nstddev = 0.5\nminimum = 2.0\n", "", 2.0 + 0.5 * r,
       0.5 * std::sqrt(0.5 - r * r), 2.0, 1e9},
      {"uniform", "spread = 2\nminimum = 1.0\nmaximum = 3.0\n", "", 2.0, 2.0 / std::sqrt(12.0), 1.0, 3.0},
      {"spectrum",
       "spread = 3\nlinked_variable = 1\n" + kPtPath +
           "SOURCES.SOURCE_1.CLASS_1.LAGRANGE_STATE_VARIABLE_1.SPECTRUM]\nnumber_of_bins = 3\n"
           "bin_limits = [0.0, 1.0, 2.0, 4.0]\nfrequencies = [1.0, 0.0, 3.0]\n",
       "", spec_mean, std::sqrt(spec_m2 - spec_mean * spec_mean), 0.0, 4.0},
      // A flux of 40 per second over 10 s shared by 4000 particles: 0.1 each.
      {"flux", "spread = 0\nconstant_value = 40.0\nisflux = true\n", "", 0.1, 0.0, 0.1, 0.1},
      // The class's bounds clip the drawn values: uniform on [0.5, 1.5].
      {"class_bounds", "spread = 2\nminimum = 0.0\nmaximum = 2.0\n",
       "minimum_particle_mass = 0.5\nmaximum_particle_mass = 1.5\n", 1.0, std::sqrt(0.125 + 0.5 / 12.0), 0.5,
       1.5},
  };
}

TEST(PtSourceSpread, SampleHasTheMomentsAndBounds) {
  const Mesh mesh = MakeMesh(10, 10, 10.0, 10.0, Flat(5.0));
  const int n = 4000;
  for (const SpreadCase& c : SpreadCases()) {
    SCOPED_TRACE(c.name);
    PtFixture f;
    f.Setup(PtModuleText(c.bounds, PointSource(50.0, 50.0, n) + kPtPath +
                                       "SOURCES.SOURCE_1.CLASS_1.LAGRANGE_STATE_VARIABLE_1]\n" +
                                       c.keys),
            mesh, 10.0, 1);
    f.Run(MakeState(mesh, FlowCase{}), 1, 1);
    ASSERT_EQ(f.pt.nparticles, n);
    double sum = 0, sum2 = 0;
    for (int i = 1; i <= n; ++i) {
      const double m = f.pt.particles[i].mass;
      ASSERT_GE(m, c.lo) << i;
      ASSERT_LE(m, c.hi) << i;
      sum += m;
      sum2 += m * m;
    }
    const double mean = sum / n, sd = std::sqrt(std::max(0.0, sum2 / n - mean * mean));
    // Four standard errors of the mean and of the standard deviation.
    EXPECT_NEAR(mean, c.mean, 4.0 * c.stddev / std::sqrt(n) + 1e-12);
    EXPECT_NEAR(sd, c.stddev, 4.0 * c.stddev / std::sqrt(2.0 * n) + 1e-9);
    EXPECT_NEAR(f.pt.stats.amount_sources[1], sum, 1e-9 * sum);
  }
}

// A first run writes every step of a source with a spread of amounts, decay,
// dispersion and a current; a second run in still water replays the file.
// Each particle is released once, at the step after its first record, where
// that record put it with its amount there; the second run's dt is half the
// first's, so its steps are twice as many.
TEST(PtReplay, ReleasesEachParticleOnceAtItsFirstRecord) {
  const Mesh mesh = MakeMesh(20, 20, 10.0, 10.0, Flat(5.0), CellLayout::kMixed);
  for (const char* name : {"tracks.xml", "tracks.xml.gz"}) {
    const bool gz = std::string(name).size() > 10;
    PtFixture first;
    const std::string file = first.dir.file(name);
    FlowCase flow;
    flow.u = [](double, double y) { return 0.02 + 0.001 * y; };
    first.Setup(
        "[VantorHD.PARTICLE_TRACKING_MODULE]\nmode = 2\n" + kPtPath + "CLASSES]\nnumber_of_classes = 1\n" +
            ClassSection("DECAY", "type = 1\nconstant_value = 0.001\n") +
            ClassSection("DISPERSION.HORIZONTAL_DISPERSION", "type = 1\nconstant_value = 0.05\n") + kPtPath +
            "SOURCES]\nnumber_of_Sources = 1\n" + kPtPath +
            "SOURCES.SOURCE_1]\ntype = 1\ncoordinate_type = \"NON-UTM\"\ncoordinates = [40.0, 100.0, 0.0]\n"
            "vertical_type = 3\nlast_time_step = 4\n" +
            kPtPath + "SOURCES.SOURCE_1.CLASS_1]\nnumber_of_particles_per_timestep = 3\n" + kPtPath +
            "SOURCES.SOURCE_1.CLASS_1.LAGRANGE_STATE_VARIABLE_1]\nspread = 2\nminimum = 1.0\nmaximum = 9.0\n" +
            kPtPath + "OUTPUTS]\nnumber_of_outputs = 1\n" + kPtPath + "OUTPUTS.OUTPUT_1]\nfile_name = \"" + file +
            "\"\n" + kPtPath + "OUTPUTS.OUTPUT_1.PARTICLE_TRACK]\nCOMPRESSED = " + (gz ? "true" : "false") + "\n",
        mesh, 20.0, 6);
    OpenOutputsPT(first.pt);
    // Particle i's state after the step of its release (its first record).
    std::vector<Particle> at_release(13);
    UpdateInitStepPT(first.pt, MakeState(mesh, flow));
    for (int n = 1; n <= 6; ++n) {
      StepPT(first.pt, MakeState(mesh, flow), n);
      WriteOutputsPT(first.pt, n);
      for (int i = 1; i <= first.pt.nparticles; ++i)
        if (first.pt.particles[i].age == 20.0)
          at_release[static_cast<std::size_t>(first.pt.particles[i].id)] = first.pt.particles[i];
    }
    CloseOutputsPT(first.pt);
    ASSERT_EQ(first.pt.nparticles, 12);

    PtFixture second;
    second.Setup(PtModuleText("", kPtPath + "SOURCES]\nnumber_of_Sources = 1\n" + kPtPath +
                                      "SOURCES.SOURCE_1]\ntype = 3\nformat = 4\n" + kPtPath +
                                      "SOURCES.SOURCE_1.FILESOURCE]\ntype = \"TRACK\"\nfilename = \"" + file + "\"\n"),
                 mesh, 10.0, 12);
    ASSERT_EQ(second.pt.max_id, 12) << name;
    second.Run(MakeState(mesh, FlowCase{}), 1, 12);
    ASSERT_EQ(second.pt.nparticles, 12) << name;
    for (int i = 1; i <= 12; ++i) {
      const Particle& a = at_release[static_cast<std::size_t>(i)];
      const Particle& b = second.pt.particles[i];
      const double tol = 1e-11;
      EXPECT_NEAR(b.x, a.x, tol * std::abs(a.x)) << name << " " << i;
      EXPECT_NEAR(b.y, a.y, tol * std::abs(a.y)) << name << " " << i;
      EXPECT_NEAR(b.z, a.z, tol * 5.0) << name << " " << i;
      EXPECT_NEAR(b.mass, a.mass, tol * a.mass) << name << " " << i;
      // Released at 20 s per step of the first run (first record at step
      // (i + 2) / 3): at step 2 (i + 2) / 3 + 1 of the second.
      EXPECT_EQ(b.age, (12 - 2 * ((i + 2) / 3)) * 10.0) << name << " " << i;
      EXPECT_EQ(b.source, 1);
    }
  }
}

}  // namespace
}  // namespace vhd::test
