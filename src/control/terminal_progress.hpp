#pragma once
// The live progress of a run on the user's terminal: one line on standard
// error, rewritten in place while the time loop runs, and a summary line at
// the end of the run:
//
//   2004-01-01 10:33:00   87.9 %  1353 sub-steps/s  1.2 s left
//   completed: wall time 9.5 s, 13085 sub-steps, volume balance error 7.0e-17
//
// It is on for process 0 (or the single process) when standard error is a
// terminal and TANO_PROGRESS is unset; otherwise it is never created and the
// run's output is what it is without it. It stands beside the progress
// channel to the host (progress.hpp) and changes nothing there.
//
// Sub-steps are the hydrodynamic sub-steps the loop takes (the log's "Number
// of time steps" of the HD time step statistics). Rates and the time left
// are averages over the wall time since the first step. The line is redrawn
// after a step only when kTerminalInterval seconds of wall time have passed
// since the last drawing (and always after the last step), so a step costs
// one clock reading.

#include "control/date_time.hpp"

namespace vhd {

inline constexpr double kTerminalInterval = 0.25;  // s of wall time between drawings

class TerminalProgress {
 public:
  static bool Wanted(int process_id, bool stderr_is_terminal, const char* tano_progress);

  // wall_start: the wall clock at the start of the program. Until Finish, a
  // process exit (an error or a signal) prints the summary with status
  // "error".
  explicit TerminalProgress(double wall_start);
  ~TerminalProgress();
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  // Before the first step: the start of the time axis and its steps.
  void Start(const DateTime& start, double dt, int n_first, int n_last, double wall_now);
  // After overall step n, which took the given number of sub-steps.
  void Step(int n, int substeps, double wall_now);
  // The summary of a run that reached its end: run_status 0 completed, 1
  // cancelled, negative error; volume_error < 0 leaves the balance out.
  void Finish(int run_status, double volume_error, double wall_now);

 private:
  void Draw(double wall_now);
  void Summary(const char* status, double volume_error, double wall_now);
  static void ReportAtExit(int status);

  DateTime start_{};
  double dt_ = 0.0;
  int n_first_ = 0, n_last_ = 0, n_ = 0;
  int n_drawn_ = -1;  // step shown by the last drawing
  long long substeps_ = 0;
  double wall_start_ = 0.0;  // program
  double wall_loop_ = 0.0;   // first step
  double wall_step_ = 0.0;   // last step
  double wall_drawn_ = 0.0;  // last drawing
  bool started_ = false;
};

}  // namespace vhd
