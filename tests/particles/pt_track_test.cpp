// Track files: the XML file parsed back (exactly the selected particles,
// steps and variables; degrees on a "LONG/LAT" mesh; compressed; the style
// sheet), the CF trajectory file opened in xarray, the encoding names, and
// the seed.
// Source values and replayed track files: the sample of a spread of the
// initial amount against its exact moments and bounds, and a track file read
// back as a source (plain and gzip) against the pool of the run that wrote it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "pt_support.hpp"

namespace vhd::test {
namespace {

std::string OutputText(const std::string& file, const std::string& track_keys, const std::string& output_keys = "") {
  return kPtPath + "OUTPUTS]\nnumber_of_outputs = 1\n" + kPtPath + "OUTPUTS.OUTPUT_1]\nfile_name = \"" + file +
         "\"\n" + output_keys + kPtPath + "OUTPUTS.OUTPUT_1.PARTICLE_TRACK]\n" + track_keys;
}

// Checks an XML track file with Python's parser; prints one line per time
// step: "nr count ids..." and, first, the variable codes of class 1.
const char* kParseXml = R"PY(
import gzip, sys, xml.etree.ElementTree as ET
path = sys.argv[1]
data = gzip.open(path).read() if path.endswith('.gz') else open(path, 'rb').read()
root = ET.fromstring(data)
assert root.tag == 'qrvdata', root.tag
attr = root.find('DataAttributes')
assert attr.find('Engine').text == 'VantorPT.exe'
cls = root.find('ParticleClassDefinition')
codes = [v.find('code').text for v in cls.findall('var')]
assert int(cls.find('NrVariables').text) == len(codes)
print('vars', ' '.join(codes), cls.find('var').find('UVQUnit').text)
for ts in root.findall('TimeStep'):
    pc = ts.find('ParticleClass')
    parts = pc.findall('Particle')
    vals = [''.join(p.itertext()).split() for p in parts]
    assert all(len(v) == len(codes) for v in vals)
    print(ts.get('nr'), ts.find('DateTime').text.replace(' ', 'T'), len(parts),
          ' '.join(p.get('Nr') for p in parts))
    print('first', ' '.join(vals[0][:2]) if vals else '')
)PY";

TEST(ParticleTrackFile, XmlHoldsExactlyTheSelectedParticlesStepsAndVariables) {
  const Mesh mesh = MakeMesh(20, 20, 10.0, 10.0, Flat(5.0));
  FlowCase flow;
  flow.u = [](double, double) { return 0.1; };
  const HdState state = MakeState(mesh, flow);
  PtFixture f;
  const std::string file = f.dir.file("tracks.xml");
  // 4 particles a step from one point; steps 2, 5, 8; particles 2, 5, 8, ...
  f.Setup(PtModuleText("", kPtPath + "SOURCES]\nnumber_of_Sources = 1\n" + kPtPath +
                               "SOURCES.SOURCE_1]\ntype = 1\ncoordinate_type = \"NON-UTM\"\n"
                               "coordinates = [50.0, 100.0, 0.0]\n" +
                               kPtPath + "SOURCES.SOURCE_1.CLASS_1]\nnumber_of_particles_per_timestep = 4\n" +
                               OutputText(file,
                                          "first_particle = 2\nlast_particle = 30\nparticle_frequency = 3\n"
                                          "INCLUDE_XSL = true\nHORIZONTAL_SPEED = true\nAGE = true\n",
                                          "first_time_step = 2\nlast_time_step = 8\ntime_step_frequency = 3\n")),
          mesh, 60.0, 10);
  OpenOutputsPT(f.pt);
  f.Run(state, 1, 10);
  CloseOutputsPT(f.pt);
  EXPECT_TRUE(std::filesystem::exists(f.dir.file("QRVRenderParticelTrack.xsl")));
  EXPECT_NE(ReadTextFile(f.dir.file("QRVRenderParticelTrack.xsl")).find("'v0.4a'"), std::string::npos);
  const std::string xml = ReadTextFile(file);
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=", 0), 0u);
  EXPECT_NE(xml.find("<?xml-stylesheet type=\"text/xsl\" href=\"QRVRenderParticelTrack.xsl\"?>"), std::string::npos);
  std::string out;
  ASSERT_EQ(RunPython(f.dir, kParseXml, file, out), 0) << out;
  const std::vector<std::string> lines = SplitLines(out);
  ASSERT_EQ(lines.size(), 7u) << out;
  EXPECT_EQ(lines[0], "vars x y z STATE_VARIABLE_1 hspeed age uvqUmeter");
  // Step 2: particles 1..8 exist; selected 2, 5, 8. Step 5: 1..20. Step 8: 1..32, up to 30.
  EXPECT_EQ(lines[1], "2 2004-01-01T00:02:00 3 2 5 8");
  EXPECT_EQ(lines[2], "first 62 100");  // released at step 1, 120 s at 0.1 m/s
  EXPECT_EQ(lines[3], "5 2004-01-01T00:05:00 7 2 5 8 11 14 17 20");
  EXPECT_EQ(lines[5], "8 2004-01-01T00:08:00 10 2 5 8 11 14 17 20 23 26 29");
}

// A "LONG/LAT" mesh: positions in degrees; a compressed file is gzip.
TEST(ParticleTrackFile, GeographicMeshWritesDegreesCompressed) {
  // 10 to 10.2 degrees east, 55 to 55.1 north.
  const double d = 0.01 * kDegToRad;
  const Mesh mesh = MakeMesh(20, 10, d, d, Flat(8.0), CellLayout::kMixed, "LONG/LAT", 10.0 * kDegToRad, 55.0 * kDegToRad);
  const HdState state = MakeState(mesh, FlowCase{});
  PtFixture f;
  const std::string file = f.dir.file("tracks.xml.gz");
  f.Setup(PtModuleText("", kPtPath + "SOURCES]\nnumber_of_Sources = 1\n" + kPtPath +
                               "SOURCES.SOURCE_1]\ntype = 1\ncoordinate_type = \"LONG/LAT\"\n"
                               "coordinates = [10.05, 55.05, 0.0]\ninitial_source = true\n" +
                               kPtPath + "SOURCES.SOURCE_1.CLASS_1]\nnumber_of_particles_per_timestep = 1\n" +
                               OutputText(file, "COMPRESSED = true\n")),
          mesh, 60.0, 2);
  OpenOutputsPT(f.pt);
  f.Run(state, 1, 2);
  CloseOutputsPT(f.pt);
  const std::string raw = ReadTextFile(file);
  ASSERT_GE(raw.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x1f);  // gzip
  std::string out;
  ASSERT_EQ(RunPython(f.dir, kParseXml, file, out), 0) << out;
  const std::vector<std::string> lines = SplitLines(out);
  ASSERT_EQ(lines.size(), 5u) << out;
  EXPECT_EQ(lines[0], "vars x y z STATE_VARIABLE_1 uvqUdegree");
  EXPECT_EQ(lines[4], "first 10.05 55.05");
}

// The CF trajectory file opens in xarray with its feature type, one
// trajectory per selected particle and one observation per particle and step.
TEST(ParticleTrackFile, NetcdfTrajectoryOpensInXarray) {
  const Mesh mesh = MakeMesh(20, 20, 10.0, 10.0, Flat(5.0));
  FlowCase flow;
  flow.v = [](double, double) { return 0.05; };
  const HdState state = MakeState(mesh, flow);
  PtFixture f;
  const std::string file = f.dir.file("tracks.nc");
  f.Setup(PtModuleText("", PointSource(100.0, 20.0, 5) + OutputText(file, "AGE = true\nparticle_frequency = 2\n")),
          mesh, 60.0, 6);
  OpenOutputsPT(f.pt);
  f.Run(state, 1, 6);
  CloseOutputsPT(f.pt);
  const char* script = R"PY(
import sys, xarray as xr, numpy as np
ds = xr.open_dataset(sys.argv[1])
assert ds.attrs['featureType'] == 'trajectory'
assert ds['trajectory'].attrs['cf_role'] == 'trajectory_id'
print(list(ds['trajectory'].values), ds.sizes['obs'])
idx = ds['trajectory_index'].values
last = ds['y'].values[idx == 0][-1]
print('%.6f %.1f' % (last, ds['age'].values[idx == 0][-1]))
)PY";
  std::string out;
  ASSERT_EQ(RunPython(f.dir, script, file, out), 0) << out;
  const std::vector<std::string> lines = SplitLines(out);
  ASSERT_EQ(lines.size(), 2u) << out;
  EXPECT_EQ(lines[0], "[1, 3, 5] 18");
  EXPECT_EQ(lines[1], "38.000000 360.0");
}

TEST(ParticleTrackFile, EncodingNamesOfCodePages) {
  const struct {
    int page;
    const char* name;
  } cases[] = {{1250, "windows-1250"}, {1258, "windows-1258"}, {28591, "iso-8859-1"}, {28599, "iso-8859-9"},
               {437, "US-ASCII"},      {850, "US-ASCII"},     {874, "US-ASCII"},     {65001, "utf-8"}};
  for (const auto& c : cases) EXPECT_EQ(XmlEncodingPT(c.page), c.name) << c.page;
  testing::internal::CaptureStdout();
  EXPECT_EQ(XmlEncodingPT(1200), "utf-8");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Warning, XML code '1200' page unkown"), std::string::npos);
}

// The seed key changes the random walk; the same seed repeats it.
TEST(ParticleTrackFile, SeedChangesTheTracks) {
  const Mesh mesh = MakeMesh(20, 20, 10.0, 10.0, Flat(5.0));
  const HdState state = MakeState(mesh, FlowCase{});
  double x[3];
  const int seeds[3] = {1, 1, 2};
  for (int k = 0; k < 3; ++k) {
    PtFixture f;
    f.Setup("[VantorHD.PARTICLE_TRACKING_MODULE]\nmode = 2\nseed = " + std::to_string(seeds[k]) + "\n" +
                kPtPath + "CLASSES]\nnumber_of_classes = 1\n" +
                ClassSection("DISPERSION.HORIZONTAL_DISPERSION", "type = 1\nconstant_value = 0.1\n") +
                PointSource(100.0, 100.0, 1),
            mesh, 10.0, 5);
    f.Run(state, 1, 5);
    x[k] = f.pt.particles[1].x;
  }
  EXPECT_EQ(x[0], x[1]);
  EXPECT_NE(x[0], x[2]);
}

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
