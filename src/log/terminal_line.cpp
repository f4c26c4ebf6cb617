/*
 * Keeps one progress line open on standard error and rewrites it in place with a carriage return.
 * g_open marks the line open; it is a sig_atomic_t because the signal-handler path reads it.
 * g_width holds the length of the last text, so that a shorter text blanks what remains.
 * RunExitReport clears the report before calling it, so it runs once, and then closes the line.
 */
#include "log/terminal_line.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace vhd {

namespace {

volatile std::sig_atomic_t g_open = 0;
std::size_t g_width = 0;  // characters of the text shown last
ExitReport g_report = nullptr;

void WriteStderr(std::string_view text) noexcept { WriteAll(STDERR_FILENO, text); }

}  // namespace

void WriteAll(int fd, std::string_view text) noexcept {
  const char* p = text.data();
  std::size_t n = text.size();
  while (n > 0) {
    const ssize_t written = ::write(fd, p, n);
    // A write interrupted by a signal is retried. An error or a zero-length write ends the
    // attempt.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    p += written;
    n -= static_cast<std::size_t>(written);
  }
}

void ShowTerminalLine(std::string_view text) {
  std::string line = "\r";
  line.append(text);
  // After 10 characters, a 6-character text gets 4 blanks.
  if (text.size() < g_width) line.append(g_width - text.size(), ' ');
  WriteStderr(line);
  g_width = text.size();
  g_open = 1;
}

void EndTerminalLine() {
  if (!g_open) return;
  WriteStderr("\n");
  g_open = 0;
  g_width = 0;
}

void EndTerminalLineInSignalHandler() noexcept {
  if (!g_open) return;
  g_open = 0;
  WriteStderr("\n");
}

void SetExitReport(ExitReport report) { g_report = report; }

void RunExitReport(int status) {
  const ExitReport report = g_report;
  g_report = nullptr;
  if (report) report(status);
  EndTerminalLine();
}

}  // namespace vhd
