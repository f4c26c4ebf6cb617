// Inputs of the particles besides the flow: the wind and the critical shear
// stress as maps (each particle takes its element's value), and the bed
// roughness taken from the flow's bed resistance.
// Particles on the mesh: the layers of TOTAL_CONCENTRATION, and element
// concentrations that hold the released amount on every kind of mesh (the
// exact value of one element: tests/output/output_files_test.cpp).
// Track files: the XML file parsed back (exactly the selected particles,
// steps and variables; degrees on a "LONG/LAT" mesh; compressed; the style
// sheet), the CF trajectory file opened in xarray, the encoding names, and
// the seed.
// Source values and replayed track files: the sample of a spread of the
// initial amount against its exact moments and bounds, and a track file read
// back as a source (plain and gzip) against the pool of the run that wrote it.
// Every setup message a user can provoke, one table row each: the setup
// text, and the message the run stops with (or warns with) in the log.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "io/units.hpp"
#include "io/zrn.hpp"
#include "particles/pt_concentration.hpp"
#include "particles/pt_inputs.hpp"
#include "pt_support.hpp"

namespace vhd::test {
namespace {

// A grid file of 21 x 11 points 10 m apart over the basin, two steps 600 s
// apart, with items f_k(x, y).
void WriteGrid(const std::string& file, const std::vector<std::function<double(double, double)>>& items) {
  ZrnFile f;
  ASSERT_EQ(zrnHeaderCreate(f, file, kZrnFileData, "map"), 0);
  ASSERT_EQ(zrnSetEqCalendarAxis(f, zrnDateTime(TimeAxis{}.start), 600.0), 0);
  for (int k = 1; k <= static_cast<int>(items.size()); ++k) {
    ASSERT_EQ(zrnSetItemInfo(f, k, "Item " + std::to_string(k), kUvqItemUndefined, kUvqUnitUndefined, kZrnDouble), 0);
    ASSERT_EQ(zrnSetItemAxisEqD2(f, k, 21, 11, 0.0, 0.0, 10.0, 10.0), 0);
  }
  ASSERT_EQ(zrnFileCreate(f), 0);
  for (int step = 0; step < 2; ++step)
    for (const auto& item : items) {
      std::vector<double> v;
      for (int j = 0; j < 11; ++j)
        for (int i = 0; i < 21; ++i) v.push_back(item(i * 10.0, j * 10.0));
      ASSERT_EQ(zrnWriteItemTimeStep(f, 0.0, v.data(), 231), 0);
    }
  ASSERT_EQ(zrnFileClose(f), 0);
}

// A map of x-wind 0.01 x m/s and of the critical shear stress 0.005 x N/m2
// (bilinear on the grid: exact at the element centres xc). With a surface
// drift of 3 % of the wind, no deflection and no current, each of 10
// surface particles along the basin moves 0.03 * 0.01 * xc * dt in step 1.
// Put on the bed under a bed shear stress of 0.5 N/m2, those in elements
// west of x = 100 m are lifted in step 2, the others stay (the class's own
// critical shear stress of 100 N/m2 is replaced).
TEST(PtInputs, MapsActOnEachParticleByItsElement) {
  for (const CellLayout layout : {CellLayout::kRightTriangles, CellLayout::kMixed}) {
    const Mesh mesh = MakeMesh(20, 10, 10.0, 10.0, Flat(5.0), layout);
    HdState state = MakeState(mesh, FlowCase{});
    for (int e = 1; e <= mesh.elements.nelements; ++e) state.tau_x[e] = 0.5;
    PtFixture f;
    const std::string map = f.dir.file("map.zrn2");
    WriteGrid(map, {[](double x, double) { return 0.01 * x; }, [](double, double) { return 0.0; },
                    [](double x, double) { return 0.005 * x; }});
    const std::string file = "file_name = \"" + map + "\"\n";
    f.Setup(PtModuleText(ClassSection("EROSION", "type = 1\ncritical_shear_stress = 100.0\n"),
                         GridSource(5.0, 43.0, 200.0, 20.0, 1, 10) + kPtPath + "DRIFT_PROFILE]\ntype = 2\n" + kPtPath +
                             "DRIFT_PROFILE.WIND_INDUCED_PROFILE]\nwind_drift_factor = 0.03\n" + kPtPath +
                             "DRIFT_PROFILE.SURFACE_WIND_ACCELERATION]\nwind_drift_angle_parameter = 0.0\n" + kPtPath +
                             "WIND_FORCING]\ntype = 1\nformat = 3\nitem_numbers = [1, 2]\n" + file + kPtPath +
                             "CRITICAL_SHEAR_PARAMETER]\nformat = 3\nitem_number = 3\n" + file),
            mesh, 10.0, 2);
    ASSERT_TRUE(f.pt.wind_map);
    f.Run(state, 1, 1);  // releases and moves in step 1
    ASSERT_EQ(f.pt.nparticles, 10);
    for (int i = 1; i <= 10; ++i) {
      Particle& p = f.pt.particles[i];
      const double start = 15.0 + 20.0 * (i - 1);  // the cell centres of the source's row
      const int e = FindElementPT(f.pt, start, 53.0);
      EXPECT_NEAR(p.x - start, 0.03 * 0.01 * mesh.elements.xc[e] * 10.0, 1e-12) << i;
      EXPECT_NEAR(p.y, 53.0, 1e-12) << i;
      p.state = kParticleSedimented;
    }
    f.Run(state, 2, 2);
    for (int i = 1; i <= 10; ++i) {
      const Particle& p = f.pt.particles[i];
      EXPECT_EQ(p.state, mesh.elements.xc[p.element] < 100.0 ? kParticleSuspended : kParticleSedimented) << i;
    }
  }
}

// The roughness of the logarithmic profile (drift kinds 1 and 3) without
// BED_ROUGHNESS: a constant roughness of the flow passes, the other kinds
// of resistance stop the setup; without the profile, or with BED_ROUGHNESS
// given, the flow's resistance is not looked at.
TEST(PtInputs, BedRoughnessFromTheFlow) {
  const Mesh mesh = MakeMesh(4, 4, 10.0, 10.0, Flat(5.0));
  const struct {
    int drift_type;
    bool given;
    int bed_type;
    int format;
    const char* message;  // empty: ks expected
    double ks;
  } cases[] = {
      {1, false, kBedRoughness, 0, "", 0.2},
      {3, false, kBedNone, 0, "", 0.05},
      {1, true, kBedManning, 0, "", 0.07},
      {2, false, kBedManning, 0, "", 0.05},
      {1, false, kBedManning, 0, "Manning no. in HD is not convertable", 0},
      {3, false, kBedChezy, 0, "Chezy coefficient in HD is not convertable", 0},
      {1, false, kBedDragCoefficient, 0,
       "Drag coefficient specified in HD can not be  converted to Nikuradse coefficient "
       "automatically",
       0},
      {1, false, kBedRoughness, 2, "the bed roughness of HD varies over the mesh", 0},
      {1, false, kBedWaveRoughness, 0, "the bed roughness of HD varies with the flow direction or the waves", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "drift " << c.drift_type << " bed " << c.bed_type);
    HdBedResistance bed;
    bed.type = c.bed_type;
    bed.coefficient.format = c.format;
    bed.coefficient.constant_value = 0.2;
    PtFixture f;
    f.Setup(PtModuleText("", kPtPath + "DRIFT_PROFILE]\ntype = " + std::to_string(c.drift_type) + "\n" +
                                 (c.given ? kPtPath + "BED_ROUGHNESS]\nconstant_value = 0.07\n" : "")),
            mesh, 10.0, 1);
    if (*c.message) {
      ExpectStop([&] { BedRoughnessFromHdPT(f.pt, bed); }, f.log_path, c.message);
    } else {
      BedRoughnessFromHdPT(f.pt, bed);
      EXPECT_EQ(f.pt.drift.bed_roughness, c.ks);
    }
  }
}

// Levels -4 and -2: layers below -4, from -4 to -2, above -2.
TEST(PtLayers, LevelAndThicknessInTheColumn) {
  const std::vector<double> levels = {-4.0, -2.0};
  const struct {
    double z, bed, surface;
    int layer;
    double t1, t2, t3;  // thicknesses of the three layers
  } cases[] = {
      {-5.0, -5.0, 0.0, 1, 1.0, 2.0, 2.0},                                       // on the bed
      {-4.0, -5.0, 0.0, 1, 1.0, 2.0, 2.0},                                       // on a level: the layer below
      {-3.0, -5.0, 0.0, 2, 1.0, 2.0, 2.0},                                       // inside a layer
      {0.0, -5.0, 0.0, 3, 1.0, 2.0, 2.0},                                        // at the surface
      {1.0, -5.0, 0.0, 3, 1.0, 2.0, 2.0},    // above the surface: taken into the column
      {-6.0, -5.0, 0.0, 1, 1.0, 2.0, 2.0},   // below the bed
      {-3.0, -3.0, 0.0, 2, 0.0, 1.0, 2.0},   // on a bed above the first level
      {-2.0, -2.0, 0.0, 3, 0.0, 0.0, 2.0},   // on a bed on a level: the layer above
      {-2.5, -5.0, -2.5, 2, 1.0, 1.5, 0.0},  // at a surface below the last level
      {-7.0, -7.0, -7.0, 1, 0.0, 0.0, 0.0},  // no water
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "z " << c.z << ", column " << c.bed << " .. " << c.surface);
    EXPECT_EQ(LayerPT(levels, c.z, c.bed, c.surface), c.layer);
    EXPECT_DOUBLE_EQ(LayerThicknessPT(levels, 1, c.bed, c.surface), c.t1);
    EXPECT_DOUBLE_EQ(LayerThicknessPT(levels, 2, c.bed, c.surface), c.t2);
    EXPECT_DOUBLE_EQ(LayerThicknessPT(levels, 3, c.bed, c.surface), c.t3);
  }
  EXPECT_EQ(LayerPT({}, 3.0, -5.0, 0.0), 1);
  EXPECT_DOUBLE_EQ(LayerThicknessPT({}, 1, -5.0, 0.5), 5.5);
}

// 400 particles of 2.5 released over a basin on a bed that rises from 6 m
// to 0.1 m below the surface (and a dry strip beyond), spread by dispersion
// in a rotating current for 20 steps behind closed walls: on triangles,
// quadrilaterals and a mixed mesh the concentrations times the water volume
// of the elements add up to the 1000 released, so do the layers' (levels at
// -3 and -1 m), and the counts to 400.
TEST(PtConcentration, HoldsTheReleasedAmountOnEveryMesh) {
  for (const CellLayout layout : {CellLayout::kRightTriangles, CellLayout::kQuadrilaterals, CellLayout::kMixed}) {
    SCOPED_TRACE(static_cast<int>(layout));
    const Mesh mesh = MakeMesh(
        24, 12, 25.0, 25.0, [](double x, double) { return -6.0 + 5.9 * x / 540.0; }, layout);
    FlowCase flow;
    flow.u = [](double, double y) { return 0.002 * (y - 150.0); };
    flow.v = [](double x, double) { return -0.002 * (x - 250.0); };
    const HdState state = MakeState(mesh, flow);
    // Spread evenly over the water column.
    std::string source = GridSource(20.0, 20.0, 460.0, 260.0, 20, 20) + "type_value = 2.5\n";
    source.replace(source.find("vertical_type = 1"), 17, "vertical_type = 3");
    PtFixture f;
    f.Setup(
        PtModuleText("", ClassSection("DISPERSION.HORIZONTAL_DISPERSION", "type = 1\nconstant_value = 0.5\n") + source +
                             kPtPath + "TOTAL_CONCENTRATION]\nnumber_of_levels = 2\nz_level = [-3.0, -1.0]\n"),
        mesh, 30.0, 20);
    f.Run(state, 1, 20);
    const int ne = mesh.elements.nelements;
    Array1<double> area(ne), values(ne);
    for (int e = 1; e <= ne; ++e) area[e] = ElementAreaMetres(mesh, e);
    double amount = 0.0, count = 0.0, layered = 0.0;
    ElementValuesPT(f.pt, PtMeshQuantity::kConcentration, 1, area, state.eta, state.h, values);
    for (int e = 1; e <= ne; ++e) amount += values[e] * area[e] * state.h[e];
    ElementValuesPT(f.pt, PtMeshQuantity::kCount, 1, area, state.eta, state.h, values);
    for (int e = 1; e <= ne; ++e) count += values[e];
    int occupied_layers = 0;
    for (int j = 1; j <= 3; ++j) {
      ElementValuesPT(f.pt, PtMeshQuantity::kTotalConcentration, j, area, state.eta, state.h, values);
      double in_layer = 0.0;
      for (int e = 1; e <= ne; ++e)
        in_layer += values[e] * area[e] * LayerThicknessPT(f.pt.z_levels, j, state.eta[e] - state.h[e], state.eta[e]);
      occupied_layers += in_layer > 0.0 ? 1 : 0;
      layered += in_layer;
    }
    EXPECT_EQ(count, 400.0);
    EXPECT_NEAR(amount, 1000.0, 1e-9);
    EXPECT_NEAR(layered, 1000.0, 1e-9);
    EXPECT_EQ(occupied_layers, 3);
  }
}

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

const std::string kSrc = kPtPath + "SOURCES]\nnumber_of_Sources = 1\n" + kPtPath + "SOURCES.SOURCE_1]\n";
const std::string kSrcClass = kPtPath + "SOURCES.SOURCE_1.CLASS_1]\n";
const std::string kGrid = kSrc + "type = 2\nformat = 2\ncoordinate_type = \"NON-UTM\"\n" + kPtPath +
                          "SOURCES.SOURCE_1.GRIDDED_SOURCE]\n";
const std::string kGeo = kSrc + "type = 2\nformat = 3\ncoordinate_type = \"NON-UTM\"\n" + kPtPath +
                         "SOURCES.SOURCE_1.GEOMETRIC_SOURCE]\n";
const std::string kGeoPoints = kPtPath + "SOURCES.SOURCE_1.GEOMETRIC_SOURCE.POINTS]\n";
const std::string kGeoElements = kPtPath + "SOURCES.SOURCE_1.GEOMETRIC_SOURCE.ELEMENTS]\n";
const std::string kFileSrc = kSrc + "type = 3\nformat = 5\ncoordinate_type = \"NON-UTM\"\nfile_name = ";
const std::string kPoint = "type = 1\ncoordinate_type = \"NON-UTM\"\ncoordinates = [50.0, 50.0, 0.0]\n";

const std::string kLsv = kSrc + kPoint + kSrcClass + "number_of_particles_per_timestep = 1\n" + kPtPath +
                         "SOURCES.SOURCE_1.CLASS_1.LAGRANGE_STATE_VARIABLE_1]\n";
const std::string kSpectrum = kPtPath + "SOURCES.SOURCE_1.CLASS_1.LAGRANGE_STATE_VARIABLE_1.SPECTRUM]\n";
const std::string kReplay = kSrc + "type = 3\nformat = 4\n" + kPtPath + "SOURCES.SOURCE_1.FILESOURCE]\n";
const std::string kReplayFile = kReplay + "filename = \"particles.txt\"\n";

// A track file of one particle per step nr (a run of dt seconds from 2004-01-01).
std::string TrackFile(double dt, const std::vector<int>& steps) {
  std::string t = "<?xml version=\"1.0\"?>\n<qrvdata><DataAttributes><TimeStepSeconds>" + std::to_string(dt) +
                  "</TimeStepSeconds><StartTime>2004-01-01 00:00:00</StartTime><Projection>NON-UTM</Projection>"
                  "</DataAttributes><ParticleClassDefinition><ClassID>1</ClassID><NrVariables>3</NrVariables>"
                  "<var><code>x</code></var><var><code>y</code></var><var><code>z</code></var>"
                  "</ParticleClassDefinition>";
  for (int n : steps)
    t += "<TimeStep nr=\"" + std::to_string(n) + "\"><ParticleClass id=\"1\"><Particle Nr=\"" + std::to_string(n + 1) +
         "\"><Source ID=\"1\"/><![CDATA[50 50 -1]]></Particle></ParticleClass></TimeStep>";
  return t + "</qrvdata>\n";
}

struct MessageCase {
  const char* name;
  std::string module_keys;  // keys of PARTICLE_TRACKING_MODULE after mode
  std::string body;         // sections after the class
  std::string data;         // contents of particles.txt beside the setup (when not empty)
  const char* message;
};

std::vector<MessageCase> Cases() {
  return {
      {"mode", "", "", "", "mode is illegal"},
      {"discretization", "discretization = 2\n", "", "", "Only finite volume discretization supported for PT"},
      {"classes", "", "", "", "Number of classes must be a positive number"},
      {"uvq_type", "", "UVQ_type = 5\n", "", "Unknown item type of a particle class"},
      {"uvq_unit", "", "UVQ_type = 100030\nUVQ_unit = 1000\n", "", "does not have the required unit type"},
      {"settling_type", "", ClassSection("SETTLING", "type = 3\n"), "", "Type not supported for settling"},
      {"settling_format", "", ClassSection("SETTLING", "type = 1\nformat = 1\n"), "",
       "Format not supported for settling"},
      {"vertical_eddy", "", ClassSection("DISPERSION.VERTICAL_DISPERSION", "type = 2\n"), "",
       "Vertical dispersion cannot use Eddy Viscosity formulation in VX7KX"},
      {"point_format", "", kSrc + "type = 1\nformat = 2\n", "", "Illegal format for point sources!"},
      {"area_format", "", kSrc + "type = 2\nformat = 0\n", "", "Illegal format for area sources!"},
      {"file_format", "", kSrc + "type = 3\nformat = 0\n", "", "Illegal format for file sources!"},
      {"source_type", "", kSrc + "type = 4\nformat = 0\n", "", "Unknown source type!"},
      {"lsv_spread", "", kLsv + "spread = 7\n", "", "Option not implemented yet!"},
      {"lsv_item", "", kLsv + "item_number = 2\n", "", "Option not implemented yet!"},
      {"lsv_link", "", kLsv + "spread = 3\nlinked_variable = 2\n", "",
       "Can not link source spectrum of undefined variable!"},
      {"spectrum_missing", "", kLsv + "spread = 3\n", "", "No frequency spectrum defined!"},
      {"spectrum_bins", "", kLsv + "spread = 3\n" + kSpectrum + "number_of_bins = 0\n", "",
       "At least one spectrum bin must be defined!"},
      {"spectrum_frequencies", "",
       kLsv + "spread = 3\n" + kSpectrum + "number_of_bins = 1\nbin_limits = [1.0, 2.0]\nfrequencies = [0.0]\n", "",
       "No frequency spectrum defined!"},
      {"filesource_type", "", kReplay + "type = \"PLAIN\"\n", "", "Unknown type for file source"},
      {"replay_step_seconds", "", kReplayFile, TrackFile(15.0, {0, 1}), "Wrong time step in file source!"},
      {"replay_step_order", "", kReplayFile, TrackFile(10.0, {2, 1}), "Wrong time step in file source!"},
      {"replay_count", "", kReplayFile + "number_of_particles = 3\n", TrackFile(10.0, {0, 1}),
       "More particles requested from source than acutally available!"},
      {"replay_not_xml", "", kReplayFile, "1 1 50.0 50.0 0.0 1.0\n", "The track file of a file source cannot be read"},
      {"replay_missing", "", kReplay + "filename = \"missing.xml\"\n", "",
       "The track file of a file source cannot be opened"},
      {"misplaced", "",
       kSrc + "type = 1\ncoordinate_type = \"NON-UTM\"\ncoordinates = [500.0, 50.0, 0.0]\nfail_on_misplaced = true\n",
       "", "Source, particle placed out of domain"},
      {"particles_format", "", kSrc + kPoint + kSrcClass + "format_particle = 1\n", "",
       "Unknown format for particles per time step"},
      {"grid_rows", "", kGrid + "origin = [10.0, 10.0]\nwidth = 10.0\nheight = 10.0\nrows = 0\n", "",
       "A gridded source must have at least one column/row"},
      {"grid_fillmode", "", kGrid + "origin = [10.0, 10.0]\nwidth = 10.0\nheight = 10.0\nfillmode = 3\n", "",
       "Unknown fillmode for gridded source"},
      {"grid_size", "", kGrid + "origin = [10.0, 10.0]\nwidth = 10.0\nheight = 10.0\nrows = 20000\ncolumns = 20000\n",
       "", "A gridded source has at most 100000000 points"},
      {"pool_size", "",
       kSrc + kPoint + kSrcClass + "number_of_particles_per_timestep = 2000000000\n", "",
       "at most 2000000000 can be tracked"},
      {"grid_format", "", kGrid + "format = 5\n", "", "Unknown format for gridded source!"},
      {"grid_outside", "", kGrid + "origin = [500.0, 500.0]\nwidth = 10.0\nheight = 10.0\n", "",
       "No valid point definitions found for gridded source!"},
      {"geo_points", "", kGeo + "npoints = 0\n", "", "A geometric source must have at least one point!"},
      {"geo_elements", "", kGeo + "npoints = 1\nnelements = 0\n", "",
       "A geometric source must have at least one element!"},
      {"geo_empty_element", "",
       kGeo + "npoints = 3\nnelements = 1\n" + kGeoPoints + "point = [[10.0, 10.0], [20.0, 10.0], [20.0, 20.0]]\n" +
           kGeoElements + "element = [[]]\n",
       "", "An element must have one point!"},
      {"geo_zero_area", "",
       kGeo + "npoints = 3\nnelements = 1\n" + kGeoPoints + "point = [[10.0, 10.0], [20.0, 10.0], [30.0, 10.0]]\n" +
           kGeoElements + "element = [[1, 2, 3]]\n",
       "", "Can not distribute particles to zero area element: E_1"},
      {"plain_missing", "", kFileSrc + "\"missing.txt\"\n", "", "An error occured when loading plaintext particle data"},
      {"plain_empty", "", kFileSrc + "\"particles.txt\"\n", "\n", "No particles defined in plaintext source"},
      {"plain_class", "", kFileSrc + "\"particles.txt\"\n", "1 5 50.0 50.0 0.0 1.0\n",
       "Wrong number of classes defined in plaintext source"},
      {"plain_garbage", "", kFileSrc + "\"particles.txt\"\n", "1 1 fifty 50.0 0.0 1.0\n",
       "unknown error while reading data from plaintext source"},
      {"drift_type", "", kPtPath + "DRIFT_PROFILE]\ntype = 7\n", "", "Driftprofile type not supported"},
      {"wind_type", "", kPtPath + "WIND_FORCING]\ntype = 2\n", "", "Type not supported for PT Wind forcing"},
      {"wind_format", "", kPtPath + "WIND_FORCING]\ntype = 1\nformat = 4\n", "",
       "Format not supported for PT wind forcing"},
      {"temperature_format", "", kPtPath + "TEMPERATURE]\nformat = 4\n", "", "Format not supported for temperature"},
      {"critical_shear_format", "", kPtPath + "CRITICAL_SHEAR_PARAMETER]\nformat = 4\n", "",
       "Format not supported for critical shear parameter"},
      {"temperature_file", "", kPtPath + "TEMPERATURE]\nformat = 1\nfile_name = \"missing.zrn0\"\n", "",
       "missing.zrn0"},
      {"bed_roughness", "", kPtPath + "BED_ROUGHNESS]\nformat = 1\n", "", "Format not supported for bed roughness"},
      {"space_concentration", "", kPtPath + "SPACE]\nnumber_of_2D_mesh_concentration = 2\n", "",
       "SetupPT: number_of_2D_mesh_concentration = 2: the particles take the bed and form their concentrations on "
       "the mesh they move on, mesh 1"},
      {"space_3d", "", kPtPath + "SPACE]\nnumber_of_3D_mesh_concentration = 1\n", "",
       "SetupPT: number_of_3D_mesh_concentration is a key of 3D runs; mesh 1 of this run is 2D"},
      {"levels_count", "", kPtPath + "TOTAL_CONCENTRATION]\nnumber_of_levels = -1\n", "",
       "SetupPT: number_of_levels must be 0 to 1000, found -1"},
      {"levels_missing", "", kPtPath + "TOTAL_CONCENTRATION]\nnumber_of_levels = 2\n", "",
       "SetupPT: z_level must give the 2 levels of number_of_levels"},
      {"levels_order", "", kPtPath + "TOTAL_CONCENTRATION]\nnumber_of_levels = 3\nz_level = [-3.0, -1.0, -1.0]\n",
       "", "SetupPT: the levels of z_level must increase"},
      {"particle_frequency", "",
       kPtPath + "OUTPUTS]\nnumber_of_outputs = 1\n" + kPtPath + "OUTPUTS.OUTPUT_1]\nfile_name = \"t.xml\"\n" +
           kPtPath + "OUTPUTS.OUTPUT_1.PARTICLE_TRACK]\nparticle_frequency = 0\n",
       "", "Invalid particle frequency specified!"},
  };
}

// One child process for the whole table.
TEST(PtSetupMessage, EveryMessageStopsTheSetup) {
  const Mesh mesh = MakeMesh(10, 10, 10.0, 10.0, Flat(5.0));
  const std::vector<MessageCase> cases = Cases();
  ExpectStopsInOneChild(static_cast<int>(cases.size()), [&](int i) {
    const MessageCase& c = cases[static_cast<std::size_t>(i)];
    PtFixture f;
    if (!c.data.empty()) WriteTextFile(f.dir.file("particles.txt"), c.data);
    std::string module = "[VantorHD.PARTICLE_TRACKING_MODULE]\nmode = 2\n" + c.module_keys;
    if (std::string(c.name) == "mode") module = "[VantorHD.PARTICLE_TRACKING_MODULE]\nmode = 1\n";
    const int nclasses = std::string(c.name) == "classes" ? 0 : 1;
    const std::string text = module + kPtPath + "CLASSES]\nnumber_of_classes = " + std::to_string(nclasses) + "\n" +
                             kPtPath + "CLASSES.CLASS_1]\nminimum_particle_mass = 0.5\nmaximum_particle_mass = 2.0\n" +
                             c.body;
    return StopFailure([&] { f.Setup(text, mesh, 10.0, 10); }, f.log_path, c.message);
  });
}

// Warnings that let the run go on: clipped source values, a misplaced
// source without fail_on_misplaced, inputs that nothing uses.
TEST(PtSetupWarning, ClippedSourceValuesAndMisplacedSourceAndInertInputs) {
  const Mesh mesh = MakeMesh(10, 10, 10.0, 10.0, Flat(5.0));
  const std::string kWind = kPtPath + "WIND_FORCING]\ntype = 1\nformat = 0\nconstant_values = [5.0, 0.0]\n";
  const std::string kDrift = kPtPath + "DRIFT_PROFILE]\n";
  const std::string kDriftFactor = kPtPath + "DRIFT_PROFILE.WIND_INDUCED_PROFILE]\nwind_drift_factor = 0.03\n";
  const struct {
    std::string body;
    const char* message;
  } cases[] = {
      {kSrc + kPoint + kSrcClass + "number_of_particles_per_timestep = 1\ntype_value = 0.1\n",
       "WARNING: At least one source value smaller than minimum, source value clipped!"},
      {kSrc + kPoint + kSrcClass + "number_of_particles_per_timestep = 1\ntype_value = 7.0\n",
       "WARNING: At least one source value larger than maximum, source value clipped!"},
      {kSrc + "type = 1\ncoordinate_type = \"NON-UTM\"\ncoordinates = [500.0, 50.0, 0.0]\n",
       "Source, particle placed out of domain"},
      // Amounts of a file source above the class's maximum (drawn values:
      // pt_inputs_test.cpp).
      {kFileSrc + "\"particles.txt\"\n", "WARNING: At least one source value larger than maximum, source value clipped!"},
      {kPtPath + "TEMPERATURE]\nconstant_value = 12.0\n",
       "SetupPT: TEMPERATURE is read and checked; no process of the particles uses it"},
      {kPtPath + "CRITICAL_SHEAR_PARAMETER]\nconstant_value = 0.2\n",
       "SetupPT: CRITICAL_SHEAR_PARAMETER is read, but no class has EROSION"},
      // Inputs that move nothing: a wind without drift, a drift without a
      // wind or with a profile type that has none, keys this build ignores.
      {kWind, "SetupPT: the wind moves no particle: wind_drift_factor and wind_weight of "
              "VantorHD/PARTICLE_TRACKING_MODULE/DRIFT_PROFILE are 0"},
      {kWind + kDrift + "type = 6\n" + kDriftFactor,
       "SetupPT: the wind moves no particle: VantorHD/PARTICLE_TRACKING_MODULE/DRIFT_PROFILE type = 6 has no "
       "drift profile, so wind_drift_factor and wind_weight are not used"},
      {kDrift + "type = 2\n" + kDriftFactor,
       "move no particle without a wind (VantorHD/PARTICLE_TRACKING_MODULE/WIND_FORCING type = 1)"},
      {kPtPath + "DRIFT_PROFILE.SURFACE_WIND_ACCELERATION]\ndynamic_viscosity = 0.002\n",
       "Keyword dynamic_viscosity in section VantorHD/PARTICLE_TRACKING_MODULE/DRIFT_PROFILE/"
       "SURFACE_WIND_ACCELERATION, line"},
      {kPtPath + "SOLUTION_TECHNIQUE]\ntype_of_vertical_interpolation = 2\ntype_of_vertical_transport = 2\n",
       "Keyword type_of_vertical_transport in section VantorHD/PARTICLE_TRACKING_MODULE/SOLUTION_TECHNIQUE, line"},
      // A plain-text record after the run (step 9 of 5).
      {kFileSrc + "\"particles.txt\"\n", "SetupPT: 1 of the 2 particles of the plain-text source file "},
  };
  for (const auto& c : cases) {
    PtFixture f;
    WriteTextFile(f.dir.file("particles.txt"), "0 1 50.0 50.0 0.0 7.0\n9 1 50.0 50.0 0.0 1.0\n");
    f.Setup(PtModuleText("minimum_particle_mass = 0.5\nmaximum_particle_mass = 2.0\n", c.body), mesh, 10.0, 5);
    SktReportUnusedKeywords();
    f.Run(MakeState(mesh, FlowCase{}), 1, 1);
    EXPECT_NE(JoinedLog(f.log_path).find(c.message), std::string::npos) << c.message;
    // A record of step 0 is released at the start time.
    if (c.body.find("format = 5") != std::string::npos) {
      EXPECT_EQ(f.pt.stats.from_sources, 1);
    }
  }
}

}  // namespace
}  // namespace vhd::test
