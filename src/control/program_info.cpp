/*
 * Answers --help and --version, and builds the texts they print. The usage text is fixed apart
 * from the program name and the source path given at build time. The version text puts together
 * build-time macros (program version, build type, the METIS and PROJ header versions) and the
 * netCDF and MPI versions queried at run time. AnswerInfoOption reads the same command line that
 * the run would read, so the option is found only where the setup file name would stand.
 */
#include "control/program_info.hpp"

// Both macros leave out the MPI C++ bindings, so only the C interface is pulled in.
#define OMPI_SKIP_MPICXX 1
#define MPICH_SKIP_MPICXX 1
#include <metis.h>
#include <mpi.h>
#include <netcdf.h>
#include <proj.h>

#include <cstdio>

#include "control/command_line.hpp"

#ifndef VHD_VERSION
// Fallbacks when the build sets no value, so the texts still compile.
#define VHD_VERSION "unknown"
#endif
#ifndef VHD_BUILD_TYPE
#define VHD_BUILD_TYPE "unknown"
#endif
#ifndef VHD_SOURCE_DIR
#define VHD_SOURCE_DIR "the source tree"
#endif

namespace vhd {

namespace {

// The first line (up to a comma) of the MPI library's own version text, with
// runs of blanks and tabs made one blank. MPI allows the call before MPI_Init.
std::string MpiVersion() {
  // One extra byte stays zero, so the buffer always ends in a NUL even when the text fills the
  // whole library maximum.
  char text[MPI_MAX_LIBRARY_VERSION_STRING + 1] = {};
  int length = 0;
  if (MPI_Get_library_version(text, &length) != MPI_SUCCESS) return "unknown";
  std::string out;
  // The copy stops at the length, a NUL, a line end or a comma. Blanks are merged: "A  B\tC, rest"
  // gives "A B C".
  for (int i = 0; i < length && text[i] != '\0' && text[i] != '\n' && text[i] != ','; ++i) {
    const bool blank = text[i] == ' ' || text[i] == '\t';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : text[i];
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // A text that is empty after trimming is reported as "unknown".
  return out.empty() ? "unknown" : out;
}

// netCDF's version text is "4.9.0 of <date> $": the first word.
std::string NetcdfVersion() {
  const std::string text = nc_inq_libvers();
  const auto end = text.find(' ');
  // With no blank, the whole text is taken.
  return end == std::string::npos ? text : text.substr(0, end);
}

}  // namespace

std::string UsageText(std::string_view program) {
  std::string t = "Usage: " + std::string(program) + " SETUP_FILE [-gpu N D1 .. DN]\n";
  t += "       " + std::string(program) + " --help | --version\n";
  // The raw string is closed around VHD_SOURCE_DIR and reopened, so the macro's text is joined in
  // at compile time.
  t += R"(
Runs the free-surface flow case described by SETUP_FILE, a setup file in TOML.
The log (setup.toml gives setup.log; it lists every key read with its value),
the volume report and the result files are written beside it. Progress for a
hosting shell goes to setup._spi_ (TANO_PROGRESS=STDOUT: to standard output,
TANO_PROGRESS=NONE: nowhere); creating setup._kill_ stops the run after the
current step. When standard error is a terminal and TANO_PROGRESS is unset,
a live progress line and a closing summary are shown on it. Arguments
beginning with // are ignored.

Exit status: 0 the run completed or was cancelled, 1 an error, the signal
number after a signal (2 interrupt, 15 termination, ...).

From the source tree ()" VHD_SOURCE_DIR R"():
  ./scripts/run-default.sh   installs, builds and runs the bundled default case
  ./scripts/test.sh          installs, builds and runs the tests

Setup keys: the commented setup files of the bundled cases
(examples/*/setup.toml) show the sections and keys; the output keys and items
are listed in docs/outputs.md, the transport module's keys in
docs/transport.md, defaults and checks beyond those in docs/decisions.md.
)";
  return t;
}

std::string VersionText() {
  char metis[32], proj[32];
  // METIS and PROJ versions come from the headers at compile time, so they show the versions built
  // against.
  std::snprintf(metis, sizeof metis, "%d.%d.%d", METIS_VER_MAJOR, METIS_VER_MINOR, METIS_VER_SUBMINOR);
  std::snprintf(proj, sizeof proj, "%d.%d.%d", PROJ_VERSION_MAJOR, PROJ_VERSION_MINOR, PROJ_VERSION_PATCH);
  std::string t = "VantorHD " VHD_VERSION "\n";
  t += "build type: " VHD_BUILD_TYPE "\n";
  t += "netCDF " + NetcdfVersion() + "\n";
  t += std::string("PROJ ") + proj + "\n";
  t += std::string("METIS ") + metis + "\n";
  t += "MPI: " + MpiVersion() + "\n";
  return t;
}

int AnswerInfoOption(int argc, const char* const* argv) {
  const CommandLine cl = ScanCommandLine(argc, argv);
  std::string text;
  if (cl.setup_file == "--help")
    text = UsageText(cl.program);
  else if (cl.setup_file == "--version")
    text = VersionText();
  else
    return -1;
  std::fwrite(text.data(), 1, text.size(), stdout);
  // A failing flush or a stream error (standard output closed, disk full) gives exit status 1, so
  // a failed print of the help or the version is not reported as success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write to standard output\n", cl.program.c_str());
    return 1;
  }
  return 0;
}

}  // namespace vhd
