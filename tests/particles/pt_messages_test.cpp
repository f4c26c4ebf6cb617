// Every setup message a user can provoke, one table row each: the setup
// text, and the message the run stops with (or warns with) in the log.

#include <gtest/gtest.h>

#include "pt_support.hpp"

namespace vhd::test {
namespace {

// Tests that the particle tracking setup reports each user-provokable problem with the expected
// log text, either by stopping or by warning. The string constants below are setup text, built by
// joining section headers that start with kPtPath and keys. Each table row appends its keys to one
// of these headers, so the keys land in the last section opened. The first test runs every
// stopping row inside one child process and checks the log for the row's message. The second test
// runs each warning row in-process: setup, a report of unused keywords, one run, then a search of
// the joined log. kSrc declares one source and opens SOURCE_1.
const std::string kSrc = kPtPath + "SOURCES]\nnumber_of_Sources = 1\n" + kPtPath + "SOURCES.SOURCE_1]\n";
// Opens class 1 of source 1, so keys after it, such as number_of_particles_per_timestep or
// type_value, set values for that class.
const std::string kSrcClass = kPtPath + "SOURCES.SOURCE_1.CLASS_1]\n";
// Opens GRIDDED_SOURCE after the source keys, so row keys go into the grid section; the
// grid_format row's "format = 5" therefore lands there, not in SOURCE_1.
const std::string kGrid = kSrc + "type = 2\nformat = 2\ncoordinate_type = \"NON-UTM\"\n" + kPtPath +
                          "SOURCES.SOURCE_1.GRIDDED_SOURCE]\n";
// Same shape as kGrid but with format 3, opening GEOMETRIC_SOURCE for npoints and nelements.
const std::string kGeo = kSrc + "type = 2\nformat = 3\ncoordinate_type = \"NON-UTM\"\n" + kPtPath +
                         "SOURCES.SOURCE_1.GEOMETRIC_SOURCE]\n";
// Opened only after npoints and nelements, so the point list follows the counts it must match.
const std::string kGeoPoints = kPtPath + "SOURCES.SOURCE_1.GEOMETRIC_SOURCE.POINTS]\n";
const std::string kGeoElements = kPtPath + "SOURCES.SOURCE_1.GEOMETRIC_SOURCE.ELEMENTS]\n";
// Ends at "file_name = ", so each caller appends a quoted file name; particles.txt resolves beside
// the fixture's setup.
const std::string kFileSrc = kSrc + "type = 3\nformat = 5\ncoordinate_type = \"NON-UTM\"\nfile_name = ";
// A point source at (50, 50, 0); the misplaced rows use the same keys but move x to 500.
const std::string kPoint = "type = 1\ncoordinate_type = \"NON-UTM\"\ncoordinates = [50.0, 50.0, 0.0]\n";

// A point source releasing one particle per step, with the first Lagrange state variable of class
// 1 opened for the spread, item_number and linked_variable keys.
const std::string kLsv = kSrc + kPoint + kSrcClass + "number_of_particles_per_timestep = 1\n" + kPtPath +
                         "SOURCES.SOURCE_1.CLASS_1.LAGRANGE_STATE_VARIABLE_1]\n";
// Spectrum section of that variable; rows add it only after "spread = 3", the spread whose missing
// or empty spectrum is reported.
const std::string kSpectrum = kPtPath + "SOURCES.SOURCE_1.CLASS_1.LAGRANGE_STATE_VARIABLE_1.SPECTRUM]\n";
// Format 4 with a FILESOURCE section is the XML track-file replay, unlike the plain-text format 5
// of kFileSrc.
const std::string kReplay = kSrc + "type = 3\nformat = 4\n" + kPtPath + "SOURCES.SOURCE_1.FILESOURCE]\n";
// This section's key is "filename", not the "file_name" of kFileSrc.
const std::string kReplayFile = kReplay + "filename = \"particles.txt\"\n";

// A track file of one particle per step nr (a run of dt seconds from 2004-01-01).
std::string TrackFile(double dt, const std::vector<int>& steps) {
  // std::to_string(double) writes six decimals, so dt 15.0 becomes "15.000000". The class defines
  // the three variables x, y and z.
  std::string t = "<?xml version=\"1.0\"?>\n<qrvdata><DataAttributes><TimeStepSeconds>" + std::to_string(dt) +
                  "</TimeStepSeconds><StartTime>2004-01-01 00:00:00</StartTime><Projection>NON-UTM</Projection>"
                  "</DataAttributes><ParticleClassDefinition><ClassID>1</ClassID><NrVariables>3</NrVariables>"
                  "<var><code>x</code></var><var><code>y</code></var><var><code>z</code></var>"
                  "</ParticleClassDefinition>";
  // Steps are written in the order given, so {2, 1} puts step 2 first. Each step holds one
  // particle, numbered n + 1 at 50 50 -1 from source 1, so {0, 1} holds two particles, one fewer
  // than replay_count asks for.
  for (int n : steps)
    t += "<TimeStep nr=\"" + std::to_string(n) + "\"><ParticleClass id=\"1\"><Particle Nr=\"" + std::to_string(n + 1) +
         "\"><Source ID=\"1\"/><![CDATA[50 50 -1]]></Particle></ParticleClass></TimeStep>";
  return t + "</qrvdata>\n";
}

// One stopping case: the setup pieces that provoke it and the text that must appear in the log.
struct MessageCase {
  // Also read by the test: the rows "mode" and "classes" get module text and class counts that the
  // other fields cannot express.
  const char* name;
  std::string module_keys;  // keys of PARTICLE_TRACKING_MODULE after mode
  std::string body;         // sections after the class
  std::string data;         // contents of particles.txt beside the setup (when not empty)
  // Searched for as a substring, so a row may give only part of a longer message, as
  // temperature_file does with the file name.
  const char* message;
};

// Only the discretization row sets module_keys. grid_size asks for 20000 × 20000 = 400,000,000
// points, above the 100,000,000 in its message. In geo_zero_area the three points share y = 10, so
// element E_1 has zero area. In spectrum_frequencies the single frequency is 0.0 and gives the
// same message as a missing spectrum.
std::vector<MessageCase> Cases() {
  // Each row's index in this vector is the i that the child-process loop passes back.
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
  // Built once and shared by every row, since no row changes the mesh.
  const Mesh mesh = MakeMesh(10, 10, 10.0, 10.0, Flat(5.0));
  const std::vector<MessageCase> cases = Cases();
  // Every row runs in the same child, so a stopped setup ends neither the test runner nor the
  // other rows' checks; the lambda's return value reports each row's result.
  ExpectStopsInOneChild(static_cast<int>(cases.size()), [&](int i) {
    const MessageCase& c = cases[static_cast<std::size_t>(i)];
    // A fresh fixture per row keeps one row's particles.txt and log out of the next.
    PtFixture f;
    // Rows with empty data leave particles.txt unwritten, which is what plain_missing needs;
    // plain_empty writes "\n", so the file exists but holds no record.
    if (!c.data.empty()) WriteTextFile(f.dir.file("particles.txt"), c.data);
    // Mode 2 is the mode under which the other rows reach their own checks.
    std::string module = "[VantorHD.PARTICLE_TRACKING_MODULE]\nmode = 2\n" + c.module_keys;
    // The mode row replaces the whole module text with mode 1, dropping module_keys, to provoke
    // "mode is illegal".
    if (std::string(c.name) == "mode") module = "[VantorHD.PARTICLE_TRACKING_MODULE]\nmode = 1\n";
    // Only the classes row declares zero classes; every other row keeps CLASS_1 defined below.
    const int nclasses = std::string(c.name) == "classes" ? 0 : 1;
    // CLASS_1 always gets the mass range 0.5 to 2.0, and the row's sections follow it.
    const std::string text = module + kPtPath + "CLASSES]\nnumber_of_classes = " + std::to_string(nclasses) + "\n" +
                             kPtPath + "CLASSES.CLASS_1]\nminimum_particle_mass = 0.5\nmaximum_particle_mass = 2.0\n" +
                             c.body;
    // The replay rows write TrackFile(10.0, …) to agree with the 10.0 passed to Setup here;
    // replay_step_seconds writes 15.0 so that the two differ.
    return StopFailure([&] { f.Setup(text, mesh, 10.0, 10); }, f.log_path, c.message);
  });
}

// Warnings that let the run go on: clipped source values, a misplaced
// source without fail_on_misplaced, inputs that nothing uses.
TEST(PtSetupWarning, ClippedSourceValuesAndMisplacedSourceAndInertInputs) {
  // The same mesh as the stopping test.
  const Mesh mesh = MakeMesh(10, 10, 10.0, 10.0, Flat(5.0));
  // A constant wind; on its own, with no drift factor anywhere, it triggers the "moves no
  // particle" warning.
  const std::string kWind = kPtPath + "WIND_FORCING]\ntype = 1\nformat = 0\nconstant_values = [5.0, 0.0]\n";
  const std::string kDrift = kPtPath + "DRIFT_PROFILE]\n";
  // The factor 0.03 is not 0, so the warning for type 6 cannot come from a zero factor and must
  // come from a profile type that has no drift profile.
  const std::string kDriftFactor = kPtPath + "DRIFT_PROFILE.WIND_INDUCED_PROFILE]\nwind_drift_factor = 0.03\n";
  // No data field: every row shares the same particles.txt written in the loop.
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
  // Warnings do not stop the setup, so these rows run in this process without a child.
  for (const auto& c : cases) {
    PtFixture f;
    // The first record has amount 7.0, above the maximum of 2.0, so file-source rows get the
    // clipping warning. The second record is at step 9, past a run of 5, so it gives the "1 of the
    // 2 particles" warning.
    WriteTextFile(f.dir.file("particles.txt"), "0 1 50.0 50.0 0.0 7.0\n9 1 50.0 50.0 0.0 1.0\n");
    // With the mass range 0.5 to 2.0, type_value 0.1 falls below the minimum and 7.0 above the
    // maximum, so both are clipped.
    f.Setup(PtModuleText("minimum_particle_mass = 0.5\nmaximum_particle_mass = 2.0\n", c.body), mesh, 10.0, 5);
    // Called after Setup, so every key the setup read is already known and only ignored keys, such
    // as dynamic_viscosity, are reported with their line.
    SktReportUnusedKeywords();
    // Runs one step so that messages issued at run time, not only at setup, also reach the log.
    f.Run(MakeState(mesh, FlowCase{}), 1, 1);
    // The message is streamed with a failure so that it names the failing row.
    EXPECT_NE(JoinedLog(f.log_path).find(c.message), std::string::npos) << c.message;
    // A record of step 0 is released at the start time.
    if (c.body.find("format = 5") != std::string::npos) {
      // Only kFileSrc bodies contain "format = 5". Of the two records, only the step 0 record is
      // released, so exactly one particle comes from sources.
      EXPECT_EQ(f.pt.stats.from_sources, 1);
    }
  }
}

}  // namespace
}  // namespace vhd::test
