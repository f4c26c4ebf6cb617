/*
 * Runs one whole case from the command line to the exit call. It answers --help and --version
 * first, then starts message passing, opens the setup file and the log, and reads the run's
 * keywords, time axis, module selection and domain. It then sets up the modules and hands them to
 * RunTimeLoop, then prints timings, memory use and performance. Last it closes the progress
 * channel, the setup reader and the log, and ends message passing. A negative process id marks a
 * single-process run; id 0 or below is the process that writes progress.
 */
#include "control/driver.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "control/command_line.hpp"
#include "control/module.hpp"
#include "control/program_info.hpp"
#include "control/progress.hpp"
#include "control/run_setup.hpp"
#include "control/signals.hpp"
#include "control/terminal_progress.hpp"
#include "control/time_loop.hpp"
#include "core/run.hpp"
#include "io/setup.hpp"
#include "log/log.hpp"
#include "parallel/message_passing.hpp"

namespace vhd {

namespace {

constexpr const char* kTargetName = "VantorHD";

// Target-level keywords. They only matter with several processes, but a
// single process reads them too, so that a setup file shared by both kinds of
// run is not warned about; it keeps its log whatever delete_logfile says.
void ReadTargetKeywords(RunControl& run) {
  SktReadKeyword("delete_logfile", run.delete_logfile, 1);
  SktReadKeyword("merge_data_default", run.merge_data_default, 2);
  // A single process always keeps its log, whatever the setup file says.
  if (run.process_id < 0) run.delete_logfile = 0;
}

// Run status kRunNormal and kRunStopRequested get their own lines; every other status, negative
// ones included, is logged as abnormal.
void WriteCompletion(int run_status) {
  WriteLogLine("");
  if (run_status == kRunNormal)
    WriteLogLine("  Normal run completion");
  else if (run_status == kRunStopRequested)
    WriteLogLine("  Run cancelled by user");
  else
    WriteLogLine("  Abnormal run completion");
}

}  // namespace

int RunVantorHD(int argc, char** argv) {
  const int info_status = AnswerInfoOption(argc, argv);
  // An info option has been answered (status 0 or 1), so the run returns before message passing,
  // signals or any file are touched.
  if (info_status >= 0) return info_status;
  const double wall_start = WallSeconds();
  SetFlushToZero();
  RunControl run;
  StartMessagePassing(argc, argv, run);
  const ComputeResources resources = QueryComputeResources();
  InstallSignalHandlers();

  const CommandLine cl = ScanCommandLine(argc, argv);
  run.program_path = cl.program;
  // Command line errors stop the run only after message passing has started, so every process
  // stops the same way.
  if (!cl.error.empty()) StopRun(cl.error);
  run.setup_file = cl.setup_file;
  run.gpu_devices = cl.gpu_devices;
  int status = 0;
  SktOpenFile(run.setup_file, true, run.process_id, &status);
  if (status != 0) StopRun(run.program_path + ": Unable to open " + run.setup_file);
  run.log_file = LogFileName(run.setup_file, run.process_id);
  WriteComputingEnvironment(run, resources.max_threads, resources.nprocessors);
  SktOpenTarget(kTargetName);

  // This thread count only covers setup; the count for the run is set again once the setup has
  // been read.
  SetThreadCount(2, resources, run);

  TimingSet overall;
  InitTiming(overall, "Overall", 4);
  AddTiming(overall, kTimerPre, "Pre-processing");
  AddTiming(overall, kTimerCalc, "Calculation");
  AddTiming(overall, kTimerPost, "Post-processing");
  AddTiming(overall, kTimerTotal, "Total");
  if (run.nprocesses > 1) InitMpiTimings();
  StartTiming(overall, kTimerTotal);
  StartTiming(overall, kTimerPre);

  ProgressChannel progress;
  // Only one process writes progress; the others leave the channel closed, and its calls then do
  // nothing.
  if (run.process_id <= 0)
    progress.Open(ProgressModeFromEnvironment(std::getenv("TANO_PROGRESS")), run.log_file);
  ReadTargetKeywords(run);

  ReadSystemSection();
  TimeAxis time;
  ReadTimeSection(time, run);
  ModuleSelection selection;
  Domain domain;
  Subdomain subdomain;
  ReadModuleSelection(selection);
  SetupDomain(run, domain, selection, subdomain);
  StopIfSignalled();

  // Process 0 (or the single process) picks the count, and the broadcast carries it to every
  // process, so the 0 here is overwritten.
  int nthreads = run.process_id <= 0 ? ThreadCountFor(-1, resources) : 0;
  BroadcastInt(nthreads, run);
  SetThreadCount(nthreads, resources, run);

  ModuleSet modules;
  SetupModules(modules, ModuleContext{run, time, selection, domain, subdomain});
  // Runs after every module has read its sections, so a keyword counts as unused only if no module
  // read it.
  SktReportUnusedKeywords();
  StopIfSignalled();

  StopTiming(overall, kTimerPre);
  std::optional<TerminalProgress> terminal;
  if (TerminalProgress::Wanted(run.process_id, isatty(STDERR_FILENO) == 1, std::getenv("TANO_PROGRESS")))
    terminal.emplace(wall_start);
  // The progress channel goes only to the writing process; the others get nullptr.
  RunTimeLoop(modules, time, selection, run, run.process_id <= 0 ? &progress : nullptr, overall,
              terminal ? &*terminal : nullptr);

  if (run.nprocesses > 1) PrintTimings(MpiTimings());
  StopTiming(overall, kTimerTotal);
  PrintTimings(overall);

  PrintMemoryUsage(PeakMemoryMiB());
  PrintPerformance(run.nthreads, run.gpu_devices);
  StopIfSignalled();
  WriteCompletion(run.run_status);
  progress.Close();
  SktClose();
  CloseLogFile();
  // Other processes delete their log only after it is closed, and only when delete_logfile is 1 or
  // more.
  if (run.process_id >= 1 && run.delete_logfile >= 1) std::remove(run.log_file.c_str());
  EndMessagePassing(run);
  if (terminal) {
    const Module* hd = modules.Get(ModuleKind::HD);
    // The summary shows the HD module's relative continuity error, or -1 when no HD module is
    // active.
    terminal->Finish(run.run_status, hd ? hd->VolumeBalanceError() : -1.0, WallSeconds());
  }
  // A run ended by a module's failure (negative run status) must not look
  // like a success to the caller.
  kwoExit(run.run_status < 0 ? 1 : 0);
}

}  // namespace vhd
