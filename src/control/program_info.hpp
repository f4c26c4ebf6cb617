#pragma once
// The program's own options: --help (usage) and --version (the version, the
// build type and the versions of the libraries it was built with). They are
// answered before anything else starts: no message passing, no log, no file.

#include <string>
#include <string_view>

namespace vhd {

std::string UsageText(std::string_view program);
std::string VersionText();

// When the first argument the command line looks at (see command_line.hpp)
// is "--help" or "--version": prints the text on standard output and returns
// the exit status (0, or 1 when standard output cannot be written). Otherwise
// -1: the argument is taken for a setup file as always.
int AnswerInfoOption(int argc, const char* const* argv);

}  // namespace vhd
