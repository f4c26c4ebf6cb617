/*
 * Draws the terminal progress line and prints its closing summary. The object registers itself in
 * g_active and with the exit hook, so a process that exits before Finish still prints a summary;
 * Summary deregisters it so that a later exit does not print again. Start fixes the time axis and
 * the loop's start clock. Step updates the counters and redraws at most every kTerminalInterval
 * seconds, and Draw turns them into date, percent, rate and time left.
 */
#include "control/terminal_progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/run.hpp"
#include "log/log.hpp"
#include "log/terminal_line.hpp"

namespace vhd {

namespace {

TerminalProgress* g_active = nullptr;  // the one that reports at process exit

// "4.2 s", "42 s", "3m05s", "1h02m03s"; "--" when unknown.
std::string Duration(double seconds) {
  char text[32];
  // Negative, NaN and infinite values show as "--"; Draw passes -1 when the time left is unknown.
  if (!(seconds >= 0.0) || !std::isfinite(seconds)) return "--";
  if (seconds < 10.0) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  } else if (seconds < 60.0) {
    std::snprintf(text, sizeof text, "%.0f s", seconds);
  } else {
    // From a minute up, the seconds are rounded; e.g. 3725.4 becomes 3725, shown as 1h02m05s.
    const long long s = std::llround(seconds);
    if (s < 3600)
      std::snprintf(text, sizeof text, "%lldm%02llds", s / 60, s % 60);
    else
      std::snprintf(text, sizeof text, "%lldh%02lldm%02llds", s / 3600, s / 60 % 60, s % 60);
  }
  return text;
}

}  // namespace

bool TerminalProgress::Wanted(int process_id, bool stderr_is_terminal, const char* tano_progress) {
  // The line is shown only on process 0 (or a single process), only on a terminal, and only when
  // the variable is unset.
  return process_id <= 0 && stderr_is_terminal && tano_progress == nullptr;
}

TerminalProgress::TerminalProgress(double wall_start) : wall_start_(wall_start) {
  g_active = this;
  SetExitReport(&TerminalProgress::ReportAtExit);
}

TerminalProgress::~TerminalProgress() {
  // Only the registered object clears the hook, so destroying one that was already summarized or
  // replaced leaves the current registration intact.
  if (g_active != this) return;
  g_active = nullptr;
  SetExitReport(nullptr);
}

void TerminalProgress::Start(const DateTime& start, double dt, int n_first, int n_last,
                             double wall_now) {
  start_ = start;
  dt_ = dt;
  n_first_ = n_ = n_first;
  n_last_ = n_last;
  wall_loop_ = wall_step_ = wall_now;
  started_ = true;
  Draw(wall_now);
}

void TerminalProgress::Step(int n, int substeps, double wall_now) {
  n_ = n;
  substeps_ += substeps;
  wall_step_ = wall_now;
  if (n == n_last_ || wall_now - wall_drawn_ >= kTerminalInterval) Draw(wall_now);
}

void TerminalProgress::Draw(double wall_now) {
  const std::string date = FormatDateTime(AddSeconds(start_, n_ * dt_));
  const int span = n_last_ - n_first_;
  // A zero-length axis shows 100 %; e.g. steps 0..200 at step 50 give 25.0 %.
  const double percent = span > 0 ? std::clamp(100.0 * (n_ - n_first_) / span, 0.0, 100.0) : 100.0;
  const double elapsed = wall_now - wall_loop_;
  char rate[32] = "--";
  if (elapsed > 0.0) {
    const double r = static_cast<double>(substeps_) / elapsed;
    // The rate has one decimal below 100 and none from 100 up.
    std::snprintf(rate, sizeof rate, r < 100.0 ? "%.1f" : "%.0f", r);
  }
  // Time left extrapolates the average wall time per overall step; e.g. 20 s for 50 of 200 steps
  // leaves 20*150/50 = 60 s.
  const double left = n_ > n_first_ && elapsed > 0.0
                          ? elapsed * (n_last_ - n_) / static_cast<double>(n_ - n_first_)
                          : -1.0;
  char line[160];
  std::snprintf(line, sizeof line, "%s  %5.1f %%  %s sub-steps/s  %s left", date.c_str(), percent,
                rate, Duration(left).c_str());
  ShowTerminalLine(line);
  wall_drawn_ = wall_now;
  // The step shown is remembered so that Finish can tell whether the last step was drawn.
  n_drawn_ = n_;
}

void TerminalProgress::Summary(const char* status, double volume_error, double wall_now) {
  if (g_active == this) {
    g_active = nullptr;
    SetExitReport(nullptr);
  }
  EndTerminalLine();
  std::string text = std::string(status) + ": wall time " + Duration(wall_now - wall_start_) +
                     ", " + std::to_string(substeps_) + " sub-steps";
  if (!(volume_error < 0.0)) {  // a balance that went NaN is shown as such
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.1e", volume_error);
    text += ", volume balance error ";
    text += figure;
  }
  text += '\n';
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

void TerminalProgress::Finish(int run_status, double volume_error, double wall_now) {
  // Any status other than normal or stop requested is reported as an error.
  const char* status = run_status == kRunNormal          ? "completed"
                       : run_status == kRunStopRequested ? "cancelled"
                                                         : "error";
  // The line ends with the state after the last step.
  if (started_ && n_drawn_ != n_) Draw(wall_step_);
  Summary(status, volume_error, wall_now);
}

void TerminalProgress::ReportAtExit(int status) {
  if (!g_active) return;
  // Exit status 1 is an error, any other non-zero one a signal's number.
  std::string text = status == 0 ? "completed" : "error";
  if (status > 1) text += " (signal " + std::to_string(status) + ")";
  // A volume error of -1 leaves the balance out of a summary printed at exit.
  g_active->Summary(text.c_str(), -1.0, WallSeconds());
}

}  // namespace vhd
