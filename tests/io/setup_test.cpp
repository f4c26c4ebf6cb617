// The setup-file layer: sections, typed readers, defaults, the log of every
// read, read errors and unused keywords.
// Time-varying input definitions: keywords and defaults, the soft start,
// interpolation in time and the coverage check.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/dataspec.hpp"
#include "io/setup.hpp"
#include "log/log.hpp"
#include "test_support.hpp"

namespace vhd {
namespace {

// A message as one text: its first line and the continuation lines that
// follow it, each without its indent.
std::string Unwrap(const std::vector<std::string>& lines, std::size_t first, std::size_t indent) {
  std::string text = lines.at(first);
  const std::string blanks(indent, ' ');
  for (std::size_t k = first + 1; k < lines.size() && lines[k].size() > indent && lines[k].rfind(blanks, 0) == 0; ++k) {
    text += lines[k].substr(indent);
  }
  return text;
}

const char* kSetup = R"([VantorHD]
delete_logfile = 1

[VantorHD.TIME]
start_time = [2004, 1, 1, 0, 0, 0]
time_step_interval = 30
number_of_time_steps = 120
CFL_critical = 0.8
use_flag = true
use_code = 2
title = "Basin test"

[VantorHD.DOMAIN]
file_name = "meshes/basin.mesh"
absolute_file = "/data/tide.zrn0"

[VantorHD.HYDRO.BOUNDARY_CONDITIONS.CODE_2]
type = 6
[VantorHD.HYDRO.BOUNDARY_CONDITIONS.CODE_M2]
type = 7

[[VantorHD.HYDRO.SOURCES.SOURCE]]
name = "river"
[[VantorHD.HYDRO.SOURCES.SOURCE]]
name = "outfall"
point = [[1.0, 2.0], [3.0, 4.0]]
)";

// A setup file in a fresh folder, opened with its log; Body() gives the log
// lines after the two header lines.
class SetupTest : public ::testing::Test {
protected:
  void Open(const std::string& text) {
    test::WriteTextFile(setup_path, text);
    SktOpenFile(setup_path, true);
  }
  void SetUp() override {
    unsetenv("VX7F90_LOG_NOPATH");
    unsetenv("BUILDMODE");
  }
  void TearDown() override {
    SktClose();
    CloseLogFile();
  }
  std::vector<std::string> Body() { return test::LogBody(log_path); }
  // The warnings of the log, each as one text.
  std::vector<std::string> Warnings() {
    const std::vector<std::string> body = Body();
    std::vector<std::string> warnings;
    for (std::size_t k = 0; k < body.size(); ++k)
      if (body[k].rfind("Warning:", 0) == 0) {
        EXPECT_TRUE(k > 0 && body[k - 1].empty()) << body[k];  // a blank line before each warning
        warnings.push_back(Unwrap(body, k, 9));
      }
    return warnings;
  }
  test::TempDir dir;
  std::string setup_path = dir.file("model.toml");
  std::string log_path = dir.file("model.log");
};

TEST_F(SetupTest, TypedReadsAreLogged) {
  Open(kSetup);
  EXPECT_EQ(LogFilePath(), log_path);
  EXPECT_EQ(SktResolvePath("a/../b.mesh"), dir.file("b.mesh"));
  SktOpenTarget("VantorHD");
  SktOpenSection("TIME");
  std::vector<int> start;
  double dt = 0, cfl = 0;
  float cfl_single = 0;
  int steps = 0;
  bool flag_bool = false, code_bool = false, missing_bool = true;
  std::string title;
  SktReadKeyword("start_time", start, 6);
  SktReadKeyword("time_step_interval", dt);  // an integer is a valid real
  SktReadKeyword("number_of_time_steps", steps, 10);
  SktReadKeyword("CFL_critical", cfl);
  SktReadKeyword("CFL_critical", cfl_single);
  SktReadKeyword("use_flag", flag_bool);
  SktReadKeyword("use_code", code_bool);
  SktReadKeyword("use_missing", missing_bool, false);
  SktReadKeyword("title", title);
  int absent = -5;
  int flag = 0;
  SktReadKeyword("absent_no_default", absent, std::nullopt, {.flag = &flag});
  std::vector<double> weights;
  SktReadKeyword("weights", weights, 3, std::vector<double>{0.5, 0.25, 1e-7});
  SktCloseSection();
  EXPECT_EQ(start, (std::vector<int>{2004, 1, 1, 0, 0, 0}));
  EXPECT_EQ(dt, 30.0);
  EXPECT_EQ(steps, 120);
  EXPECT_EQ(cfl, 0.8);
  EXPECT_EQ(cfl_single, 0.8f);
  EXPECT_TRUE(flag_bool);
  EXPECT_TRUE(code_bool);
  EXPECT_FALSE(missing_bool);
  EXPECT_EQ(title, "Basin test");
  EXPECT_EQ(absent, -5);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(weights, (std::vector<double>{0.5, 0.25, 1e-7}));
  const std::string section = "  Section: TIME ";
  EXPECT_EQ(Body(), (std::vector<std::string>{
                        "",
                        section + std::string(70 - section.size(), '-'),
                        "    start_time : 2004 1 1 0 0 0",
                        "    time_step_interval : 30",
                        "    number_of_time_steps : 120",
                        "    CFL_critical : 0.8",
                        "    CFL_critical : 0.8",
                        "    use_flag : True",
                        "    use_code : True",
                        "    use_missing : False (default)",
                        "    title : Basin test",
                        "    weights : 0.5 0.25 1.E-07 (default)",
                    }));
}

TEST_F(SetupTest, FileNamesAreResolvedAndLoggedWholeOrWithoutPath) {
  Open(kSetup);
  SktOpenTarget("VantorHD");
  SktOpenSection("DOMAIN", kNoIndex, nullptr, false);
  std::string mesh, tide, initial;
  SktReadFileName("file_name", mesh);
  SktReadFileName("absolute_file", tide);
  setenv("VX7F90_LOG_NOPATH", "1", 1);
  SktReadFileName("file_name", mesh);
  SktReadFileName("initial_file", initial, std::string("init/start.zrnu"));
  EXPECT_EQ(mesh, dir.file("meshes/basin.mesh"));
  EXPECT_EQ(tide, "/data/tide.zrn0");
  EXPECT_EQ(initial, dir.file("init/start.zrnu"));
  EXPECT_EQ(Body(), (std::vector<std::string>{
                        "    file_name : " + dir.file("meshes/basin.mesh"),
                        "    absolute_file : /data/tide.zrn0",
                        "    file_name : basin.mesh",
                        "    initial_file : start.zrnu (default)",
                    }));
}

TEST_F(SetupTest, NumberedSectionsLevelsAndInstances) {
  Open(kSetup);
  SktOpenTarget("VantorHD");
  EXPECT_EQ(SktLevel(), 0);
  SktOpenSection("HYDRO");
  SktOpenSection("BOUNDARY_CONDITIONS");
  EXPECT_TRUE(SktSectionExists("CODE", 2));
  EXPECT_TRUE(SktSectionExists("CODE", -2));
  EXPECT_FALSE(SktSectionExists("CODE", 1));
  int type = 0;
  SktOpenSection("CODE", 2);
  EXPECT_EQ(SktLevel(), 3);
  EXPECT_EQ(SktSectionPath(), "VantorHD/HYDRO/BOUNDARY_CONDITIONS/CODE_2");
  SktReadKeyword("type", type);
  EXPECT_EQ(type, 6);
  SktCloseSection();
  SktOpenSection("CODE", -2);
  SktReadKeyword("type", type);
  EXPECT_EQ(type, 7);
  SktCloseSection();
  int status = 0;
  SktOpenSection("CODE", 3, &status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(SktSectionPath(), "VantorHD/HYDRO/BOUNDARY_CONDITIONS");
  // A nested section's header and keys are indented by its level.
  EXPECT_EQ(Body()[6], "        type : 6");
  SktCloseSection();

  // Instances of a repeated section and of a keyword.
  SktOpenSection("SOURCES", kNoIndex, nullptr, false);
  EXPECT_EQ(SktNumberOfSectionInstances("SOURCE"), 2);
  std::string name;
  SktOpenSection("SOURCE", kNoIndex, nullptr, false, 2);
  SktReadKeyword("name", name);
  EXPECT_EQ(name, "outfall");
  EXPECT_EQ(SktNumberOfParams("point", 2), 2);
  std::vector<double> point;
  SktReadKeyword("point", point, 2, {}, {.instance = 2});
  EXPECT_EQ(point, (std::vector<double>{3.0, 4.0}));
  double x = 0;
  int flag = -1;
  SktReadKeyword("point", x, {}, {.instance = 1, .param = 2, .flag = &flag});
  EXPECT_EQ(x, 2.0);
  EXPECT_EQ(flag, 0);
  // A missing parameter or instance of a present keyword is a read error: the
  // flag is set and the default taken.
  SktReadKeyword("point", x, 4.0, {.instance = 1, .param = 3, .flag = &flag});
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(x, 4.0);
  flag = 0;
  SktReadKeyword("point", x, 4.0, {.instance = 3, .flag = &flag});
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(SktNumberOfParams("name"), 1);
  EXPECT_EQ(SktNumberOfParams("nothing"), 0);
  EXPECT_TRUE(SktHasKeyword("name"));
  EXPECT_FALSE(SktHasKeyword("Name"));  // keys are matched exactly
  SktCloseSection();
  SktOpenSection("SOURCE", kNoIndex, &status, false, 3);
  EXPECT_EQ(status, -1);
  SktOpenSection("SOURCE", kNoIndex, &status, false, 1);
  EXPECT_EQ(status, 0);
  SktReadKeyword("name", name);
  EXPECT_EQ(name, "river");
}

TEST_F(SetupTest, MissingSectionAndTargetStopTheRun) {
  Open(kSetup);
  EXPECT_TRUE(test::StopsRun([] { SktOpenTarget("Other"); }));
  EXPECT_EQ(Body(), (std::vector<std::string>{"SKT target: Other not found", "Abnormal completion"}));
  int status = 0;
  SktOpenTarget("Other", &status);
  EXPECT_EQ(status, -1);
  SktOpenTarget("VantorHD");
  Open(kSetup);
  SktOpenTarget("VantorHD");
  EXPECT_TRUE(test::StopsRun([] { SktOpenSection("CODE", 3); }));
  EXPECT_EQ(Body(), (std::vector<std::string>{"SKT section: CODE_3 not found", "Abnormal completion"}));
}

// A value of the wrong kind stops the run with a message naming the section
// path, the keyword, the line, the type wanted and the value found; with a
// flag, the flag is set instead. All cases in this process.
void ReadAs(char reader, int* flag) {
  int i = -9;
  double d = -9;
  float f = -9;
  bool b = false;
  std::string s = "kept";
  std::vector<int> a;
  const SktArg arg{.flag = flag};
  switch (reader) {
    case 'i': SktReadKeyword("v", i, -9, arg); EXPECT_EQ(i, -9); break;
    case 'd': SktReadKeyword("v", d, -9.0, arg); EXPECT_EQ(d, -9.0); break;
    case 'f': SktReadKeyword("v", f, -9.0f, arg); EXPECT_EQ(f, -9.0f); break;
    case 'b': SktReadKeyword("v", b, false, arg); EXPECT_FALSE(b); break;
    case 's': SktReadKeyword("v", s, std::string("kept"), arg); EXPECT_EQ(s, "kept"); break;
    default: SktReadKeyword("v", a, 3, std::vector<int>{1, 2, 3}, arg); EXPECT_EQ(a, (std::vector<int>{1, 2, 3}));
  }
}

TEST_F(SetupTest, BadValuesStopOrSetTheFlag) {
  const struct {
    std::string line;  // the keyword's line in [VantorHD.TIME]
    char reader;       // i integer, d double, f single, b logical, s text, a 3 integers
    std::string message;
  } cases[] = {{"v = 30.0", 'i', "integer wanted, found 30.0"},
               {"v = 3000000000", 'i', "integer within the 32-bit range wanted, found 3000000000"},
               {"v = \"30\"", 'd', "number wanted, found \"30\""},
               {"v = inf", 'd', "finite number wanted, found inf"},
               {"v = 1e300", 'f', "finite single-precision number wanted, found 1e+300"},
               {"v = 0.5", 'b', "logical (true, false or an integer) wanted, found 0.5"},
               {"v = 5", 's', "text wanted, found 5"},
               {"v = [1, 2]", 'a', "3 value(s) wanted, found [1, 2]"},
               {"v = [1, 2.5, 3]", 'a', "integer wanted as value 2, found 2.5"},
               {"[VantorHD.TIME.v]", 'i', "value wanted, found a section"}};
  for (const auto& bad : cases) {
    Open("[VantorHD]\n[VantorHD.TIME]\nfirst = 1\n" + bad.line + "\n");
    SktOpenTarget("VantorHD");
    SktOpenSection("TIME", kNoIndex, nullptr, false);
    int flag = 0;
    ReadAs(bad.reader, &flag);
    EXPECT_EQ(flag, 1) << bad.line;
    EXPECT_TRUE(test::StopsRun([&] { ReadAs(bad.reader, nullptr); })) << bad.line;
    const std::vector<std::string> body = Body();
    ASSERT_GE(body.size(), 3u);
    EXPECT_EQ(Unwrap(body, 1, 13), "Fatal error: SktReadKeyword: keyword v in section VantorHD/TIME, line 4 of " +
                                       setup_path + ": " + bad.message);
    EXPECT_EQ(body.back(), "Abnormal completion");
  }
}

TEST_F(SetupTest, UnreadableFileStopsOrSetsTheStatus) {
  const std::string missing = dir.file("none.toml");
  EXPECT_EXIT(SktOpenFile(missing, true), testing::ExitedWithCode(1), "");
  int status = 0;
  SktOpenFile(missing, true, -1, &status);
  EXPECT_EQ(status, -1);
  SktOpenFile(dir.path().string(), true, -1, &status);  // a folder is no file
  EXPECT_EQ(status, -1);
  // The message of a syntax error: tests/e2e/driver_errors.sh.
}

// A section opened only to find that it is switched off is skipped: none of
// its keywords, nor those of the sections below it, are reported, while its
// siblings and the instances next to it still are. A section skipped without
// its switch written is reported once, naming the switch; inputs marked
// inert are reported with their reason.
// A peek reads a number below the current section for a later reader: it
// logs nothing and counts nothing as read (the section stays unread).
TEST_F(SetupTest, PeekedNumbersAreNeitherLoggedNorCountedAsRead) {
  Open(kSetup);
  SktOpenTarget("VantorHD");
  EXPECT_EQ(SktPeekNumber({"TIME"}, "CFL_critical"), 0.8);
  EXPECT_EQ(SktPeekNumber({"TIME"}, "number_of_time_steps"), 120.0);
  EXPECT_EQ(SktPeekNumber({"HYDRO", "BOUNDARY_CONDITIONS", "CODE_2"}, "type"), 6.0);
  EXPECT_FALSE(SktPeekNumber({"TIME"}, "title"));
  EXPECT_FALSE(SktPeekNumber({"TIME"}, "missing"));
  EXPECT_FALSE(SktPeekNumber({"NO_SECTION"}, "type"));
  EXPECT_EQ(SktSectionPath(), "VantorHD");
  EXPECT_TRUE(Body().empty());
  SktReportUnusedKeywords();
  const std::vector<std::string> warnings = Warnings();
  EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(),
                          [](const std::string& w) { return w.find("TIME") != std::string::npos; }));
}

TEST_F(SetupTest, SkippedSectionsAreNotReportedKeyByKey) {
  Open("[VantorHD.OUTPUTS]\n"
       "number_of_outputs = 2\n"
       "[VantorHD.OUTPUTS.OUTPUT_1]\n"
       "include = 1\n"
       "file_name = \"a.zrnu\"\n"
       "titel = \"typo\"\n"
       "[VantorHD.OUTPUTS.OUTPUT_2]\n"
       "include = 0\n"
       "file_name = \"b.zrnu\"\n"
       "first_time_step = [0, 1]\n"
       "[VantorHD.OUTPUTS.OUTPUT_2.POINTS]\n"
       "number_of_points = 1\n"
       "[[VantorHD.OUTPUTS.OUTPUT_2.POINTS.POINT]]\n"
       "x = 1.0\n"
       "[[VantorHD.SOURCE]]\n"
       "name = \"river\"\n"
       "flow = 1.0\n"
       "[[VantorHD.SOURCE]]\n"
       "name = \"outfall\"\n"
       "flow = 2.0\n"
       "[VantorHD.WIND_FORCING]\n"      // 21: no switch
       "format = 1\n"
       "[VantorHD.TRANSPORT_MODULE]\n"  // 23: switched elsewhere, not given
       "number_of_components = 1\n"
       "[VantorHD.PARTICLES]\n"         // 25
       "drift_factor = 0.03\n"
       "[VantorHD.PARTICLES.SAND]\n"    // 27
       "d50 = 0.2\n");
  SktSkipSection();  // nothing is current yet: no effect
  SktOpenTarget("VantorHD");
  SktOpenSection("OUTPUTS", kNoIndex, nullptr, false);
  int n = 0, include = 0;
  SktReadKeyword("number_of_outputs", n);
  for (int i = 1; i <= n; ++i) {
    SktOpenSection("OUTPUT", i, nullptr, false);
    SktReadKeyword("include", include, 1);
    if (include == 1) {
      std::string name;
      SktReadFileName("file_name", name);
    } else {
      SktSkipSection();
      // A section below a skipped one stays skipped when opened later.
      SktOpenSection("POINTS", kNoIndex, nullptr, false);
      SktOpenSection("POINT", kNoIndex, nullptr, false);
      SktCloseSection();
      SktCloseSection();
    }
    SktCloseSection();
  }
  SktCloseSection();
  for (int k = 1; k <= 2; ++k) {
    SktOpenSection("SOURCE", kNoIndex, nullptr, false, k);
    std::string name;
    SktReadKeyword("name", name);
    if (name == "outfall") SktSkipSection();
    SktCloseSection();
  }
  SktOpenSection("WIND_FORCING", kNoIndex, nullptr, false);
  SktReadKeyword("type", include, 0);
  SktSkipSection();
  SktCloseSection();
  SktOpenSection("TRANSPORT_MODULE", kNoIndex, nullptr, false);
  SktSkipSectionWithoutSwitch("mode_of_transport_module");
  SktCloseSection();
  // Inputs that the options chosen leave without effect.
  SktOpenSection("PARTICLES", kNoIndex, nullptr, false);
  double x = 0;
  SktReadKeyword("drift_factor", x, 0.0);
  SktMarkInert("drift_factor", "no drift profile");
  SktMarkInert("absent_key", "not written: not reported");
  SktOpenSection("SAND", kNoIndex, nullptr, false);
  SktReadKeyword("d50", x, 0.0);
  SktMarkInert("", "no bed resistance");
  SktCloseSection();
  SktCloseSection();
  SktReportUnusedKeywords();
  const std::string log = test::ReadTextFile(log_path);
  const std::vector<std::string> warnings = Warnings();
  const std::vector<std::string> expected = {
      "Warning: Keyword titel in section VantorHD/OUTPUTS/OUTPUT_1, line 6: not used",
      "Warning: Keyword flow in section VantorHD/SOURCE, line 17: not used",
      "Warning: Section WIND_FORCING in section VantorHD, line 21: not used, its switch type is not given (off by "
      "default)",
      "Warning: Section TRANSPORT_MODULE in section VantorHD, line 23: not used, its switch mode_of_transport_module "
      "is not given (off by default)",
      "Warning: Keyword drift_factor in section VantorHD/PARTICLES, line 26: not used (no drift profile)",
      "Warning: Section SAND in section VantorHD/PARTICLES, line 27: not used (no bed resistance)"};
  EXPECT_EQ(warnings, expected) << log;
}

// Sections that no reader opened: misspelt ones with the nearest name a
// reader looked for, numbered ones beyond those read without a guess, instances
// of a repeated section beyond those read, and keywords outside the target;
// none of their keys is reported. In opened sections: a misspelt keyword with
// the nearest one read, and the parameters of a keyword that were not read.
TEST_F(SetupTest, SectionsNeverOpenedAreWarnedWithTheNearestKnownName) {
  Open("stray = 1\n"                                        // 1
       "[VantorHD.HYDRODYNAMIC_MODULE]\n"                   // 2
       "mode = 2\n"                                         // 3
       "[VantorHD.HYDRODYNAMIC_MODULE.BED_RESISTENCE]\n"    // 4
       "anything = 4\n"                                     // 5
       "[VantorHD.HYDRODYNAMIC_MODULE.OUTPUT.OUTPUT_1]\n"   // 6
       "file_name = \"a.zrnu\"\n"                           // 7
       "[VantorHD.HYDRODYNAMIC_MODULE.flood_and_dry]\n"     // 8
       "type = 1\n"                                         // 9
       "[VantorHD.HYDRODYNAMIC_MODULE.BOUNDARY_CONDITIONS.CODE_1]\n"  // 10
       "type = 1\n"                                         // 11
       "[VantorHD.HYDRODYNAMIC_MODULE.BOUNDARY_CONDITIONS.CODE_7]\n"  // 12
       "type = 1\n"                                         // 13
       "[VantorHD.HYDRODYNAMIC_MODULE.ZZ_UNKNOWN]\n"        // 14
       "[[VantorHD.HYDRODYNAMIC_MODULE.SOURCE]]\n"          // 15
       "name = [\"a\", \"b\", \"c\"]\n"                       // 16
       "nmae = \"a\"\n"                                     // 17
       "[[VantorHD.HYDRODYNAMIC_MODULE.SOURCE]]\n"          // 18
       "name = \"b\"\n"                                     // 19
       "[VantorHd.TIME]\n");                                // 20
  SktOpenTarget("VantorHD");
  SktOpenSection("HYDRODYNAMIC_MODULE", kNoIndex, nullptr, false);
  int mode = 0;
  SktReadKeyword("mode", mode);
  for (const char* name : {"BED_RESISTANCE", "OUTPUTS", "FLOOD_AND_DRY", "SOURCE"}) SktSectionExists(name);
  SktOpenSection("SOURCE", kNoIndex, nullptr, false, 1);
  std::string text;
  SktReadKeyword("name", text, {}, {.param = 1});
  SktCloseSection();
  SktOpenSection("BOUNDARY_CONDITIONS", kNoIndex, nullptr, false);
  SktOpenSection("CODE", 1, nullptr, false);
  SktReadKeyword("type", mode);
  SktCloseSection();
  SktSectionExists("CODE_2");
  SktCloseSection();
  SktCloseSection();
  SktReportUnusedKeywords();
  const std::vector<std::string> warnings = Warnings();
  const std::string hd = " in section VantorHD/HYDRODYNAMIC_MODULE";
  const std::vector<std::string> expected = {
      "Warning: Keyword stray outside the target, line 1: not used",
      "Warning: Section BED_RESISTENCE" + hd + ", line 4: not used; did you mean BED_RESISTANCE?",
      "Warning: Section OUTPUT" + hd + ", line 6: not used; did you mean OUTPUTS?",
      "Warning: Section flood_and_dry" + hd + ", line 8: not used; did you mean FLOOD_AND_DRY?",
      "Warning: Section CODE_7" + hd + "/BOUNDARY_CONDITIONS, line 12: not used",
      "Warning: Section ZZ_UNKNOWN" + hd + ", line 14: not used",
      "Warning: Keyword name in section VantorHD/HYDRODYNAMIC_MODULE/SOURCE, line 16: parameter(s) 2 3 not used",
      "Warning: Keyword nmae in section VantorHD/HYDRODYNAMIC_MODULE/SOURCE, line 17: not used; did you mean name?",
      "Warning: Section SOURCE(2)" + hd + ", line 18: not used",
      "Warning: Section VantorHd, line 20: not used; did you mean VantorHD?",
  };
  EXPECT_EQ(warnings, expected);
}

class DataSpecSetup : public ::testing::Test {
 protected:
  void Open(const std::string& body) {
    test::WriteTextFile(setup_path, "[VantorHD]\n" + body);
    SktOpenFile(setup_path, true);
    SktOpenTarget("VantorHD");
  }
  void TearDown() override {
    SktClose();
    CloseLogFile();
  }
  test::TempDir dir;
  std::string setup_path = dir.file("model.toml");
};

// Singular keywords for one component, plural ones for several; the file
// formats read their own keywords.
TEST_F(DataSpecSetup, KeywordsOfConstantsAndFiles) {
  Open(R"([VantorHD.EMPTY]
[VantorHD.ONE]
constant_value = 3.0
reference_value = 1.0
type_of_soft_start = 1
soft_time_interval = 600
[VantorHD.TWO]
constant_values = [1.0, -2.0]
reference_values = [0.5, 0.25]
type_of_time_interpolation = 2
[VantorHD.SERIES]
format = 1
file_name = "tide.zrn0"
item_number = 3
type_of_space_interpolation = 5
constant_value = 7.0
[VantorHD.MAP]
format = 2
file_name = "data/wind.zrn2"
item_numbers = [2, 4]
type_of_space_interpolation = 1
)");
  DataSpec empty, one, two, series, map;
  const auto read = [](const char* section, DataSpec& spec, int n, const std::vector<double>& defaults,
                       const std::vector<int>& items = {}) {
    SktOpenSection(section);
    ReadDataSpec(spec, n, defaults, items);
    SktCloseSection();
  };
  read("EMPTY", empty, 1, {2.5});
  read("ONE", one, 1, {});
  read("TWO", two, 2, {9.0, 9.0});
  read("SERIES", series, 1, {0.0}, {1});
  read("MAP", map, 2, {});
  // Absent keywords take the defaults.
  EXPECT_EQ(empty.format, kDataConstant);
  EXPECT_EQ(empty.constant_values[1], 2.5);
  EXPECT_EQ(empty.item_numbers[1], 1);
  EXPECT_EQ(one.constant_values[1], 3.0);
  EXPECT_EQ(one.reference_values[1], 1.0);
  EXPECT_EQ(one.type_of_soft_start, kSoftStartLinear);
  EXPECT_EQ(one.soft_time_interval, 600.0);
  EXPECT_EQ(two.constant_values[1], 1.0);
  EXPECT_EQ(two.constant_values[2], -2.0);
  EXPECT_EQ(two.reference_values[2], 0.25);
  // One interpolation type for every component.
  EXPECT_EQ(two.time_interpolation[1], 2);
  EXPECT_EQ(two.time_interpolation[2], 2);
  EXPECT_EQ(series.format, kDataFile);
  EXPECT_EQ(series.file_name, dir.file("tide.zrn0"));
  EXPECT_EQ(series.item_numbers[1], 3);
  // Neither the space interpolation (format 1) nor the constant is read.
  EXPECT_EQ(series.type_of_space_interpolation, 0);
  EXPECT_EQ(series.constant_values[1], 0.0);
  EXPECT_EQ(map.format, kDataFileOnce);
  EXPECT_EQ(map.file_name, dir.file("data/wind.zrn2"));
  EXPECT_EQ(map.item_numbers[1], 2);
  EXPECT_EQ(map.item_numbers[2], 4);
  EXPECT_EQ(map.type_of_space_interpolation, 1);
}

TEST_F(DataSpecSetup, UnknownFormatMissingFileNameAndSoftStartStop) {
  Open("[VantorHD.BAD]\nformat = 5\n[VantorHD.NOFILE]\nformat = 3\n[VantorHD.SOFT]\ntype_of_soft_start = 7\n"
       "[VantorHD.LATE]\nsoft_time_interval = -60\n");
  const struct {
    const char* section;
    const char* message;
  } cases[] = {{"BAD", "Format not supported for data input"},
               {"NOFILE", "file_name in section VantorHD/NOFILE"},
               {"SOFT", "Type not supported for soft start: type_of_soft_start = 7 in section VantorHD/SOFT"},
               {"LATE", "Invalid soft time interval: soft_time_interval = -60 in section VantorHD/LATE"}};
  for (const auto& c : cases) {
    EXPECT_TRUE(test::StopsRun([&] {
      SktOpenSection(c.section);
      DataSpec spec;
      ReadDataSpec(spec, 1);
    }));
    SktCloseSection();
    EXPECT_NE(test::ReadTextFile(dir.file("model.log")).find(c.message), std::string::npos) << c.section;
  }
}

TEST(SoftStart, SineAndLinearFactors) {
  const double T = 1800.0;
  EXPECT_NEAR(SoftStartFactor(kSoftStartSine, T, 0.0), 0.0, 1e-15);
  EXPECT_NEAR(SoftStartFactor(kSoftStartSine, T, T / 2), 0.5, 1e-15);
  EXPECT_NEAR(SoftStartFactor(kSoftStartSine, T, T), 1.0, 1e-15);
  EXPECT_NEAR(SoftStartFactor(kSoftStartSine, T, T / 4), (std::sin(-M_PI / 4) + 1) / 2, 1e-15);
  for (double t : {0.0, 100.0, 900.0, 1799.0, T})
    EXPECT_DOUBLE_EQ(SoftStartFactor(kSoftStartLinear, T, t), t / T);
  // Past the interval, for type 0 and for unknown types the factor is 1.
  EXPECT_EQ(SoftStartFactor(kSoftStartLinear, T, T + 1), 1.0);
  EXPECT_EQ(SoftStartFactor(kSoftStartNone, T, 10.0), 1.0);
  EXPECT_EQ(SoftStartFactor(3, T, 10.0), 1.0);
  // A zero interval means no soft start, whatever the type.
  for (int type : {kSoftStartSine, kSoftStartLinear}) EXPECT_EQ(SoftStartFactor(type, 0.0, 0.0), 1.0);
  // The rise from the reference values: FemDataTest.SoftStartAndTheTargetsOfAPointSeries.
}

TEST(TimeInterpolation, LinearAndCircular) {
  EXPECT_DOUBLE_EQ(InterpolateInTime(1, 2.0, 4.0, 0.25), 2.5);
  // Through north, and the result is not folded into 0..360.
  EXPECT_DOUBLE_EQ(InterpolateInTime(2, 350.0, 10.0, 0.5), 360.0);
  EXPECT_DOUBLE_EQ(InterpolateInTime(2, 10.0, 350.0, 0.5), 0.0);
  EXPECT_DOUBLE_EQ(InterpolateInTime(3, 10.0, 350.0, 0.25), 5.0);
  // Linear interpolation goes the long way; circular only when the short way is shorter.
  EXPECT_DOUBLE_EQ(InterpolateInTime(1, 350.0, 10.0, 0.5), 180.0);
  EXPECT_DOUBLE_EQ(InterpolateInTime(2, 0.0, 180.0, 0.5), 90.0);
}

TEST(Coverage, StartAndEndOfTheFile) {
  int status = -1;
  const double end = 86400.0;
  EXPECT_EQ(CheckDataCoverage(25, 0.0, end, 0.0, end, "a.zrn0", &status), 0);
  EXPECT_EQ(CheckDataCoverage(25, -3600.0, end + 3600, 0.0, end, "a.zrn0", &status), 0);
  EXPECT_EQ(CheckDataCoverage(25, 0.0, end - 5e-7, 0.0, end, "a.zrn0", &status), 0);
  EXPECT_EQ(CheckDataCoverage(25, 0.0, end - 0.5, 0.0, end, "a.zrn0", &status), 2);
  EXPECT_EQ(CheckDataCoverage(25, 1.0, end, 0.0, end, "a.zrn0", &status), 2);
  EXPECT_EQ(status, 2);
  // One step covers only a simulation of one instant.
  EXPECT_EQ(CheckDataCoverage(1, 0.0, 0.0, 0.0, 0.0, "a.zrn0", &status), 0);
  EXPECT_EQ(CheckDataCoverage(1, 0.0, 0.0, 0.0, 30.0, "a.zrn0", &status), 1);
}

}  // namespace
}  // namespace vhd
