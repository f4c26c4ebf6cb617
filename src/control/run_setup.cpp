/*
 * Reads the start-up sections of the input and prepares the process for the run. Thread counts
 * come from resources queried once and are capped by the processor and OpenMP maxima. The SYSTEM
 * section sets the open-file limit. The TIME section is parsed and checked on process 0 only and
 * then broadcast, while the other processes skip it. MODULE_SELECTION fixes which modules run.
 * SetupDomain reads the mesh; on several processes it either builds each part straight from the
 * blocks read or partitions a whole mesh and keeps only owned and halo elements.
 */
#include "control/run_setup.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "control/date_time.hpp"
#include "core/omp.hpp"
#include "io/setup.hpp"
#include "log/log.hpp"
#include "parallel/message_passing.hpp"
#include "mesh/reorder.hpp"
#include "parallel/mesh_blocks.hpp"
#include "parallel/partition.hpp"

namespace vhd {

ComputeResources QueryComputeResources() { return {OmpMaxThreads(), OmpNumProcs()}; }

int ThreadCountFor(int request, const ComputeResources& resources) {
  // Example: request -1 with max_threads 8 and 4 processors gives 8, then 4, then 4; request 0
  // stays 0 through both minima and is raised to 1.
  int n = request == -1 ? resources.max_threads : request;
  n = std::min(n, resources.nprocessors);
  n = std::min(resources.max_threads, n);
  return std::max(n, 1);
}

void SetThreadCount(int request, const ComputeResources& resources, RunControl& run) {
  run.nthreads = ThreadCountFor(request, resources);
  OmpSetThreads(run.nthreads);
}

namespace {

// Lets the process hold up to limit open files (bounded by the hard limit).
void SetOpenFileLimit(int limit) {
  rlimit rl{};
  // If the current limits cannot be read, the process keeps them unchanged.
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
  rlim_t wanted = static_cast<rlim_t>(limit);
  // An unlimited hard limit accepts any request; otherwise a request above the hard limit is
  // lowered to it, with a warning.
  if (rl.rlim_max != RLIM_INFINITY && wanted > rl.rlim_max) {
    Warning(SubstituteValue("MaxIOHandles: the system allows at most % open files",
                            static_cast<long long>(rl.rlim_max)));
    wanted = rl.rlim_max;
  }
  rl.rlim_cur = wanted;
  setrlimit(RLIMIT_NOFILE, &rl);
}

}  // namespace

void ReadSystemSection() {
  int limit = kMaxIOHandlesDefault;
  int status = 0;
  // A missing SYSTEM section leaves status non-zero, so the default limit applies without the
  // range check.
  SktOpenSection("SYSTEM", kNoIndex, &status);
  if (status == 0) {
    SktReadKeyword("MaxIOHandles", limit, kMaxIOHandlesDefault);
    SktCloseSection();
    if (limit < 512 || limit > 2048) FatalError("MaxIOHandles must be between 512 - 2048 !");
  }
  SetOpenFileLimit(limit);
}

void ReadTimeSection(TimeAxis& time, const RunControl& run) {
  if (run.process_id > 0) {
    int status = 0;
    // The trailing false lets the section be absent on these processes; they take the values from
    // the broadcast below instead of parsing them.
    SktOpenSection("TIME", kNoIndex, &status, false);
    if (status == 0) {
      SktSkipSection();
      SktCloseSection();
    }
  } else {
    SktOpenSection("TIME");
    std::vector<int> start;
    // start_time is six integers, year through second.
    SktReadKeyword("start_time", start, 6, std::vector<int>{2004, 1, 1, 0, 0, 0});
    SktReadKeyword("time_step_interval", time.dt, 30.0);
    SktReadKeyword("number_of_time_steps", time.last_step, 100);
    // The path is taken while the section is still open, so the error messages below can name it.
    const std::string path = SktSectionPath();
    SktCloseSection();
    std::copy(start.begin(), start.end(), time.start.begin());
    if (!IsValidDateTime(time.start))
      FatalError(path +
                 ": start_time is not a valid date and time (year month day hour minute "
                 "second)");
    if (!(time.dt > 0.0)) FatalError(path + ": time_step_interval must be greater than 0");
    if (time.last_step < 0) FatalError(path + ": number_of_time_steps must not be negative");
  }
  // first_step is set on every process, reader or not, before the broadcast.
  time.first_step = 0;
  // Every process calls the broadcast, so process 0's values reach all of them.
  BroadcastTimeAxis(time, run);
}

void ReadModuleSelection(ModuleSelection& s) {
  SktOpenSection("MODULE_SELECTION");
  SktReadKeyword("mode_of_hydrodynamic_module", s.hd, 2);
  SktReadKeyword("hydrodynamic_features", s.features, 1);
  SktReadKeyword("mode_of_transport_module", s.tr, 0);
  // Mud and sand transport keys are read only with hydrodynamic_features 1; otherwise those
  // modules are forced off and their keys are left unread.
  if (s.features == 1) {
    SktReadKeyword("mode_of_mud_transport_module", s.mt, 0);
    SktReadKeyword("mode_of_sand_transport_module", s.st, 0);
  } else {
    s.mt = 0;
    s.st = 0;
  }
  SktReadKeyword("mode_of_vitrax_module", s.vt, 0);
  // Particle tracking follows the same rule as mud and sand transport.
  if (s.features == 1)
    SktReadKeyword("mode_of_particle_tracking_module", s.pt, 0);
  else
    s.pt = 0;
  SktCloseSection();
  if (s.hd <= 0) FatalError("The Hydrodynnamic module must be included");
}

// With local time stepping the partition balances the elements of every
// level; the levels are estimated from the mesh and the still water of the
// initial state, whose keys the HD set-up reads (and logs and checks) later.
static void ReadLevelHints(PartitionSettings& ps) {
  // The hydrodynamic section is peeked at rather than opened, since it is read later. Anything but
  // local time stepping type 1 leaves the partition settings untouched.
  const auto type = SktPeekNumber({"HYDRODYNAMIC_MODULE", "SOLUTION_TECHNIQUE"}, "type_of_local_time_stepping");
  if (!type || *type != 1) return;
  const double levels =
      SktPeekNumber({"HYDRODYNAMIC_MODULE", "SOLUTION_TECHNIQUE"}, "maximum_number_of_levels").value_or(4);
  // Example: a level count of 12 is clamped to 8, 2.7 truncates to 2, and a missing key gives 4.
  ps.step_levels = std::clamp(static_cast<int>(levels), 0, 8);
  const double initial = SktPeekNumber({"HYDRODYNAMIC_MODULE", "INITIAL_CONDITIONS"}, "type").value_or(0);
  // Initial condition type 0 is still water at level 0, and type 1 a constant surface read from
  // its own key.
  if (initial == 0)
    ps.still_surface = 0.0;
  else if (initial == 1)
    ps.still_surface = SktPeekNumber({"HYDRODYNAMIC_MODULE", "INITIAL_CONDITIONS"}, "surface_elevation_constant")
                           .value_or(0.0);
  else
    ps.still_surface = std::numeric_limits<double>::quiet_NaN();  // from a file: sizes alone
}

void SetupDomain(const RunControl& run, Domain& domain, ModuleSelection& selection, Subdomain& sub) {
  // On several processes an ASCII or netCDF mesh is read by blocks over the processes;
  // when its partition needs no whole mesh, each process builds its part from
  // the blocks. Otherwise process 0 reads (or gathers) and partitions the
  // mesh and sends every other process its owned and halo elements.
  const bool several = run.nprocesses > 1;
  // Only a single process, or process 0 of several, reads the mesh file itself.
  const bool read_file = !several || run.process_id <= 0;
  const MeshBlockReading blocks = BlockReadingOf(run);
  // Block reading is offered only when there are several processes.
  SetupSpaceDiscretization(domain, selection, several, read_file, several ? &blocks : nullptr);
  DomainMesh& dm = domain.meshes[0];
  Mesh& mesh = dm.mesh;
  if (!several) {
    // A single process passes an empty partition and holds the whole mesh.
    SetupSubdomain(mesh, Array1<int>(), 2, run, sub);
    return;
  }
  if (domain.number_of_meshes != 1 || domain.number_of_dimensions != 2 || mesh.ndim != 2)
    FatalError("SetupDomain: a run on several processes needs one 2D mesh (number_of_meshes 1, "
               "number_of_dimensions 2)");
  PartitionSettings& ps = dm.partition;
  // Only the reading process peeks at the level hints, as it is the one that partitions.
  if (read_file) ReadLevelHints(ps);
  // When the blocks are in Hilbert order and the partition follows from the global element count
  // alone, each process builds its own part from its blocks, and no whole mesh is ever assembled.
  if (dm.by_blocks && dm.type_of_reordering == kReorderHilbert &&
      CurvePartitionWithoutMesh(ps, mesh.elements.nelements_global, run.nprocesses)) {
    SetupSubdomainFromBlocks(mesh, ps, run, sub);
    // Clearing by_blocks makes later code treat the mesh as an ordinary local mesh.
    dm.by_blocks = false;
    PrintWholeMeshSummary(mesh, sub);
    WriteLogLine("");
    WriteLogLine("Mesh read, ordered and partitioned by blocks: this process holds its owned and halo elements only");
    PrintMeshSummary(mesh, 0, true);
    return;
  }
  if (dm.by_blocks) {
    // Otherwise the blocks are gathered into a whole mesh, ordered on the reading process only,
    // before the usual partition.
    GatherMeshBlocks(mesh);
    if (read_file) OrderWholeMesh(dm);
    dm.by_blocks = false;
  }
  // Only the reading process partitions; the others pass an empty array and receive their elements
  // through SetupSubdomain.
  const Array1<int> part = read_file ? PartitionMesh(mesh, ps, run, run.nmachines) : Array1<int>();
  SetupSubdomain(mesh, part, ps.type_of_halo_layer, run, sub);
  WriteLogLine("");
  if (read_file)
    WriteLogLine("Mesh beyond the halo dropped: this process holds its owned and halo elements only");
  else
    WriteLogLine("Mesh received from process 0: this process holds its owned and halo elements only");
  PrintMeshSummary(mesh, 0, true);
}


}  // namespace vhd
