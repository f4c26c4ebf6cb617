#pragma once
// One line kept open on the user's terminal (standard error) and rewritten
// in place: the live progress of a run. Text shown to the user on standard
// output, a stop in a signal handler and the process exit first end the
// line, so that nothing is written over it.
//
// Main thread only; nothing here is used unless a line has been shown.

#include <string_view>

namespace vhd {

// Writes "\r" and the text to standard error, with blanks over what a longer
// previous text left, and keeps the line open.
void ShowTerminalLine(std::string_view text);
// Ends an open line with a line break; nothing when none is open.
void EndTerminalLine();
// The same from a signal handler (write only).
void EndTerminalLineInSignalHandler() noexcept;

// Writes all of text to the file descriptor fd, retrying after signals
// (async-signal-safe; gives up silently on an error).
void WriteAll(int fd, std::string_view text) noexcept;

// The closing line at process exit: kwoExit runs the report (once) before
// the exit hook, with the exit status. nullptr removes it.
using ExitReport = void (*)(int status);
void SetExitReport(ExitReport report);
void RunExitReport(int status);

}  // namespace vhd
