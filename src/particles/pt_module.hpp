#pragma once
// The particle-tracking (PT) module: Lagrangian particles released from
// sources, carried by the current of the hydrodynamic module and a wind
// drift, spread by random dispersion, settling to the bed, decaying, ageing,
// and written to track files.
//
// Particles live in a pool that holds the particles of this process (those
// in its elements) in slots 1 .. nparticles, in increasing id, and grows as
// the sources release: a full pool doubles (amortised growth, the only
// allocation of the time loop). Each step compacts the pool: the slots of
// particles that ended (lost, dead, handed to another process) are reused.
// A particle's id is its number in the run's release order (source by source,
// class by class), the same on every process; it keys its random numbers
// and names it in the track files, so results do not depend on threads,
// processes or slots.
//
// Particle states: 1 suspended in the water column (moved each step),
// 4 on the bed (sedimented, not moved; erosion lifts it back to 1),
// -1 dead (aged or decayed away), -2 lost through an open boundary.
//
// Units: positions in the mesh's coordinates (radians on a "LONG/LAT" mesh),
// z the level above datum (m, between the bed -d and the surface eta);
// velocities m/s; age s; the mass (the class's quantity) in its own unit.
//
// One step (StepPT), each per-particle pass a static OpenMP loop in which
// every iteration touches only its own particle:
//   1. node values of the new current (the current of the previous step is
//      kept: the time integration uses both);
//   2. release of the particles of the sources for the step;
//   3. per particle: ageing, erosion, velocity (current with the drift
//      profile, wind drift), dispersion, settling, the target position, the
//      element walk to it, decay;
//   4. on several processes, the steps that reached the edge of what this
//      process can evaluate go on at the owners of the elements they reached
//      (PtParallel below), and every particle ends with the owner of its
//      element.
// The time integration is Heun's method (explicit trapezoidal rule): the
// velocity at the start position from the current at the start of the step,
// a predicted position, the velocity there from the current at the end of the
// step, then the mean of the two. It is second order in time for a current
// that varies in space and time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/array1.hpp"
#include "core/run.hpp"
#include "hydro/hd_module.hpp"
#include "io/dataspec.hpp"
#include "log/log.hpp"
#include "mesh/mesh.hpp"
#include "mesh/search_tree.hpp"
#include "parallel/exact_sum.hpp"
#include "parallel/subdomain.hpp"

namespace vhd {

inline constexpr int kParticleFree = 0;
inline constexpr int kParticleSuspended = 1;
inline constexpr int kParticleSedimented = 4;
inline constexpr int kParticleDead = -1;
inline constexpr int kParticleLost = -2;

// Result of the element walk of one particle.
inline constexpr int kWalkInside = 0;     // reached its target
inline constexpr int kWalkClosed = 1;     // stopped at a closed boundary (or a dry element)
inline constexpr int kWalkLost = 2;       // left through an open boundary
inline constexpr int kWalkSearched = 3;   // found by the search tree after the walk failed
inline constexpr int kWalkNotFound = 4;   // put back to its old position

struct Particle {
  int id = 0;  // release number, from 1
  int state = kParticleFree;
  int move_status = kWalkInside;
  int element = 0;
  int cls = 0;     // class, from 1
  int source = 0;  // source, from 1
  double x = 0.0, y = 0.0, z = 0.0;
  double mass = 0.0;
  double age = 0.0;                   // s
  double u = 0.0, v = 0.0, w = 0.0;   // last velocity (m/s)
};

struct PtClass {
  bool include = true;
  std::string name, description;
  int flood_dry_type = 1;  // 1: particles do not enter dry elements
  int uvq_type = 999, uvq_unit = 0;  // item type and unit of the quantity (999, 0: undefined)
  double minimum_particle_mass = 0.0;
  double maximum_particle_mass = 1.0e30;
  double maximum_particle_age = 1.0e30;  // s
  // Processes.
  double decay_rate = 0.0;              // DECAY: first-order rate k (1/s), mass *= exp(-k dt)
  double settling_velocity = 0.0;       // SETTLING: w_s (m/s, positive down)
  double horizontal_dispersion = 0.0;   // DISPERSION: D_h (m2/s)
  double vertical_dispersion = 0.0;     // D_v (m2/s)
  bool erosion = false;                 // EROSION: lifts sedimented particles
  double critical_shear = 0.1;          // N/m2
};

// Kinds of source.
inline constexpr int kSourcePoint = 1;
inline constexpr int kSourceArea = 2;
inline constexpr int kSourceFile = 3;

// Initial value of a particle's state variable (LAGRANGE_STATE_VARIABLE_1
// of a source class; the classes of this build carry one state variable, their
// amount). spread: 0 constant, 1 normal (mean, stddev), 2 uniform, 3 drawn
// from a spectrum (bins with frequencies); a drawn value is clipped to
// [minimum, maximum]; isflux: the value is per second and a particle takes
// value dt / (particles of the step); then the class's mass bounds clip it.
inline constexpr int kSpreadConstant = 0;
inline constexpr int kSpreadNormal = 1;
inline constexpr int kSpreadUniform = 2;
inline constexpr int kSpreadSpectrum = 3;

struct PtInitialValue {
  int spread = kSpreadConstant;
  double mean = 0.0, stddev = 0.0;
  double minimum = -1.0e300, maximum = 1.0e300;
  bool isflux = false;
  std::vector<double> bin_limits;  // spectrum: the limits of its n bins (n + 1, not decreasing)
  std::vector<double> cumulative;  // spectrum: cumulative frequencies, the last 1
};

struct PtSourceClass {
  int number_of_particles_per_timestep = 0;
  double type_value = 1.0;  // amount a source releases per particle (a constant spread: its value)
  PtInitialValue value;
};

struct PtSource {
  bool include = true;
  int type = kSourcePoint;
  int format = 0;
  int first_step = 1, last_step = 1 << 30;  // steps on which it releases (not a file source)
  // Point source: one position; moving (format 1): positions at times
  // (seconds since the start), linear between them, held outside.
  std::vector<double> times, xs, ys, zs;
  // Vertical placement: 0 at the given z (clipped to the water column),
  // 1 at the surface, 2 at the bed, 3 spread evenly over the column.
  int vertical_type = 1;
  bool fail_on_misplaced = false;
  // Area sources: release points, each step the same set; particles are
  // handed to the points in turn. A fixed point source: its one point.
  // pelement: the point's element where this process owns it, else 0 (the
  // points are located at setup, over all processes; those outside the mesh
  // are dropped).
  std::vector<double> px, py;
  std::vector<int> pelement;
  // Geometric source with distribute: triangles (three points each) and the
  // cumulative area fractions by which a particle picks its triangle.
  std::vector<double> tri;  // x1 y1 x2 y2 x3 y3 per triangle
  std::vector<double> tri_cumulative;
  // File source: particles read once and released on their step.
  struct FileParticle {
    int step = 0, cls = 1;
    double x = 0, y = 0, z = 0, mass = 0;
    // Located at setup: the place in the mesh file of its element (0:
    // outside the mesh) and the element where this process owns it, else 0.
    int place = 0, element = 0;
  };
  std::vector<FileParticle> file_particles;
  std::vector<PtSourceClass> classes;  // per class
};

// Wind-induced drift and the current profile over the depth.
struct PtDriftProfile {
  int type = 0;  // 0 and 6 none; 1, 3 logarithmic current profile; 2, 4, 5 uniform current
  double wind_drift_factor = 0.0;
  double depth_of_wind_influence = 100.0;  // m
  double offshore_limit = 100.0;
  double wind_weight = 0.0;
  double wind_drift_angle_parameter = 28.0;  // degrees
  double kinematic_viscosity = 1.0e-6;       // m2/s
  double dynamic_viscosity = 0.001;
  double bed_roughness = 0.05;               // Nikuradse ks (m)
};

// A release of the current step whose point is located in the step (a
// moving point source, a random point of an area): the point, the id it
// was drawn with, and once located over all processes whether it is inside
// the mesh and its element where this process owns that (else 0).
struct PtReleasePoint {
  double x = 0, y = 0;
  std::uint64_t id = 0;
  bool inside = false;
  int element = 0;
};

// One track output.
struct PtOutput {
  bool include = true;
  std::string file_name;
  bool netcdf = false;  // the name ends in ".nc"
  int first_step = 0, last_step = 1 << 30, frequency = 1;
  int first_particle = 1, last_particle = 1 << 30, particle_frequency = 1;
  bool compressed = false, include_xsl = false;
  bool horizontal_direction = false, horizontal_speed = false, vertical_speed = false, age = false;
  bool mass = true;  // STATE_VARIABLE_1: the class's quantity
  std::string xsl_name = "QRVRenderParticelTrack.xsl";
  struct Writer;
  std::shared_ptr<Writer> writer;
};

// Statistics of the run (this process).
struct PtStatistics {
  long long from_sources = 0;
  long long max_active = 0;
  long long lost_boundary = 0;
  long long dead = 0;
  long long moved_other_domain = 0;  // records of particles sent to another process
  long long continued_other_domain = 0;  // of them, steps that another process finishes
  long long walk_searched = 0;
  int longest_walk = 0;  // elements of the longest walk to the end of a step
  // Per class (from 1): the amount released.
  std::vector<double> amount_sources;
  // Per class (from 1): the amount handed to other processes.
  std::vector<double> amount_moved;
  // Per class (from 1): the amounts of the particles that left through an
  // open boundary and that died of age, taken when their slots are freed
  // (exact sums: the same bits in any order, on any number of processes).
  std::vector<ExactSum> amount_lost, amount_aged;
};

// Stages of a particle's step (PtFlight::stage).
inline constexpr int kStagePredict = 1;  // the walk to the predicted position of Heun's method
inline constexpr int kStageFinal = 2;    // the walk to the end of the step
inline constexpr int kStageDone = 3;     // the step is over
// Results of a walk that has not ended, besides the kWalk codes above.
inline constexpr int kWalkOn = -1;      // it goes on in element `at`
inline constexpr int kWalkSearch = -2;  // it did not end within its element limit: the search decides

// A particle in the middle of its step, with everything finishing the step
// needs, so that another process can finish it with the bits of one process.
// Elements are local positions (0: not held here); they travel as places in
// the mesh file.
struct PtFlight {
  Particle p;  // as at the start of the step (p.element: the start element); once done, as at its end
  int stage = kStagePredict;
  int origin = 0;        // the process that began the step (it owns the start element)
  int start_place = 0;   // the start element's place in the mesh file
  int dest = 0;    // the process it goes to next (-1: the search over all processes)
  // The walk of the stage: it enters element `at` at (px, py) through its
  // face `entry` (-1: it starts there), after `visited` elements, towards
  // (tx, ty); once it ended (result a kWalk code), `at` and (tx, ty) are
  // where it ended. A flight that needs its start element goes to the
  // process that began the step, which holds it.
  int at = 0, entry = -1, visited = 0, result = kWalkOn;
  double px = 0, py = 0, tx = 0, ty = 0;
  // From the start of the step: the factor of the current's profile, the
  // start current (ua, va) and the end current (ub0, vb0) at the start
  // position, the wind drift, the bed and the surface there.
  double factor = 1, ua = 0, va = 0, ub0 = 0, vb0 = 0, ud = 0, vd = 0, bed = 0, surface = 0;
  // The walk to the end: the velocity of the step and the new level.
  double u = 0, v = 0, z = 0;
};

// A run on several processes. Each process holds the particles in its owned
// elements and the mesh of its owned and halo elements. The flow the
// particles read is that of the held elements, the halo taking the owners'
// values (ExchangeHalo). A node value sums over the node's elements in the
// order of their centres, so it has the bits of one process at every node
// of an owned or first-layer element (every element around such a node is
// held); the walk reads an element's faces and its neighbours, exact there
// too. These elements, 1 .. nnear, are where this process evaluates a step.
// A walk that reaches an element beyond them goes on at the owner of that
// element (the flight above carries its exact state), and so does the walk
// to the end when the start element is not held where the predicted
// position was reached; the step finishes where its walk ends. Rounds of
// messages (counts by MPI_Alltoall, the flights by MPI_Alltoallv) go on
// until no process has a flight to send (MPI_Allreduce); a finished particle
// goes to the owner of its element in the same rounds. Random numbers are
// keyed by the particle's id, so it does not matter which process draws
// them. Process 0 gathers every particle, in id order, before it writes a
// track file.
struct PtParallel {
  Subdomain* sub = nullptr;
  bool active = false;
  int nnear = 0;        // elements 1 .. nnear: owned and first halo layer (all, on one process)
  int nnodes_near = 0;  // their nodes, 1 .. nnodes_near
  Array1<double> u, v, eta, d;  // the flow of the held elements
  Array1<int> wet;
  std::vector<std::pair<int, int>> held;  // (place in the mesh file, local element), by place
  // Reused buffers (they only grow).
  std::vector<double> send, recv;
  std::vector<int> send_count, recv_count, send_offset, recv_offset;
  std::vector<std::vector<PtFlight>> outbox;  // per thread: flights leaving the pool's loop
  std::vector<PtFlight> leaving;    // flights to send in this round
  std::vector<PtFlight> searching;  // flights whose walk the search over all processes ends
  std::vector<PtFlight> arrived;    // flights to go on with here
  std::vector<int> found;           // the search: per flight, the first element holding its point
  std::vector<Particle> incoming;   // particles that ended their step here, merged into the pool
  std::vector<Particle> gathered;   // process 0: every particle, in id order
};

// An element as the walk and the interpolation read it, in one record (two
// cache lines): its corners (up to four nodes) and their positions, and per
// face (in ElementFace order) the element across it (0 a closed boundary, -1
// an open one) and its line: from corner a to corner b, the first and second
// node as the face table lists them, the vector negated (bit j of flip) when
// the element's centre lies on its negative side, so that Side > 0 towards
// the inside. Side is then the face's own signed measure times the sign for
// this element, to the bit, and the two elements of a face see the negation
// of each other's value (a point cannot be outside the face in both).
struct alignas(64) PtCell {
  double x[4] = {0, 0, 0, 0}, y[4] = {0, 0, 0, 0};
  int node[4] = {0, 0, 0, 0};
  int next[4] = {0, 0, 0, 0};
  unsigned char a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0};
  unsigned char n = 0, nf = 0, flip = 0;
  // Bits 2j, 2j+1: the place of face j in the face list of the element
  // across it (a walk that enters there need not test that face again).
  unsigned char back = 0;
};

// The flow at a node: the current at the start and at the end of the step
// (slots 0 and 1, taking turns), the surface elevation and the bed level
// (which moves with the bed of the flow: sand transport).
struct PtNodeFlow {
  double u[2] = {0, 0}, v[2] = {0, 0};
  double eta = 0, bed = 0;
};

inline constexpr int kPtTimerStep = 1;      // "Particle Track Simulation"
inline constexpr int kPtTimerForcings = 2;  // "Update forcings"
inline constexpr int kPtTimerTracks = 3;    // "Calculate particle tracks"
inline constexpr int kPtTimerTotal = 4;     // "Total"

struct PtModule {
  int mode = 0;
  std::uint64_t seed = 1;
  int type_of_vertical_interpolation = 1;
  int type_of_vertical_transport = 1;
  int mesh_number = 1;
  const Mesh* mesh = nullptr;
  bool geographic = false;
  TimeAxis time;
  double dt = 0.0;

  std::vector<PtClass> classes;  // from 0 (class k is classes[k-1])
  std::vector<PtSource> sources;
  PtDriftProfile drift;
  bool wind = false;
  DataSpec wind_spec;  // x and y wind velocity (m/s), uniform or (format 3) a map
  // Inputs besides the flow (pt_inputs.hpp).
  bool wind_map = false;             // the wind varies over the mesh
  Array1<double> wind_x_e, wind_y_e; // per element: the wind of the step (m/s)
  bool bed_roughness_given = false;  // BED_ROUGHNESS given (else from the flow's bed resistance)
  bool critical_shear_given = false; // CRITICAL_SHEAR_PARAMETER given
  DataSpec critical_shear_spec;
  Array1<double> critical_shear;     // per element (N/m2): replaces the classes' critical_shear_stress
  DataSpec temperature, salinity, density;  // read and checked; no process uses them
  std::vector<PtOutput> outputs;
  // Outputs on the mesh (a PARAMETERS_2D section): their OUTPUT section
  // numbers, read and written by the output layer (output/pt_output.hpp).
  std::vector<int> mesh_outputs;
  // TOTAL_CONCENTRATION: levels above datum (m, increasing) that split the
  // water column into layers (pt_concentration.hpp).
  std::vector<double> z_levels;

  // Pool: slots 1 .. nparticles hold this process's particles, in
  // increasing id; capacity slots are allocated.
  Array1<Particle> particles;
  int nparticles = 0;
  int capacity = 0;
  int max_id = 0;    // the largest id the sources can give in the run
  int released = 0;  // ids given so far (every process alike)
  std::vector<PtReleasePoint> release_points;  // reused buffers of the releases of a step
  std::vector<int> release_places;

  SearchTree2D tree;
  // A walk that has not ended after this many elements is ended by the
  // search tree (the point's element, or the particle stays put).
  int max_walk_elements = 100000;
  // Tables of the mesh for the walk and the interpolation (set up with the
  // pool, read-only in the step).
  Array1<PtCell> cells;
  // Node values of the current at the start (slot `start`) and the end of
  // the step (the other slot), of the surface elevation and of the bed, one
  // record per node.
  Array1<PtNodeFlow> node_flow;
  Array1<double> bed0;    // per node: the bed level of the mesh (m)
  Array1<double> d0;      // per element: the still water depth at the start (m)
  int start = 0;
  bool have_start_current = false;
  double wind_x = 0.0, wind_y = 0.0;  // wind of the step (m/s)
  double t_state = 0.0;               // time of the particle positions (s since the start)

  PtStatistics stats;
  unsigned clip_warned = 0;  // drawn source values clipped by the class's bounds: 1 below, 2 above (warned once)
  TimingSet timing;
  PtParallel par;
};

// The particles in id order for the track files: on one process the pool;
// on several, on process 0, what GatherParticlesPT gathered (nothing on the
// others; elements as places in the mesh file).
struct ParticleView {
  const Particle* first = nullptr;
  int n = 0;
};
ParticleView ParticlesInIdOrderPT(const PtModule& pt);

// Makes room for n particles in the pool (doubling when it grows).
void ReservePoolPT(PtModule& pt, int n);

// ---- setup (pt_setup.cpp) -----------------------------------------------------------

// Reads PARTICLE_TRACKING_MODULE (the caller has opened nothing) for the
// mode selected in MODULE_SELECTION, builds the search tree and sizes the pool.
// The particles move on the velocity mesh SPACE.number_of_2D_mesh_velocity.
// sub: the sub-domain of a run on several processes (null: one process);
// then collective, as the sources' points are located over all processes.
void SetupPT(PtModule& pt, int selected_mode, const RunControl& run, const TimeAxis& time,
             const std::vector<const Mesh*>& meshes, Subdomain* sub = nullptr);

// ---- source values and track-file replay (pt_sources.cpp, pt_replay.cpp) ----------

// In the open CLASS_k section of a source: LAGRANGE_STATE_VARIABLE_1 and its
// SPECTRUM (the initial amount of the particles), after type_value. A
// constant value is clipped to the class's mass bounds here, with the warnings.
void SetupSourceValuePT(PtModule& pt, PtSourceClass& sc, int cls);
// The amount of particle id released by source class sc of class cls: drawn
// with the counter-based numbers of (seed, id, step 0), so it does not depend
// on threads or processes.
double SourceValuePT(PtModule& pt, const PtSourceClass& sc, int cls, std::uint64_t id);
// A source value clipped to the mass bounds of class cls; the first value
// clipped below and the first above give their warning (once a run).
double ClipToClassPT(PtModule& pt, int cls, double value);
// Reads a track file written by this engine (XML, gzip-compressed or not),
// streamed: every particle once, at its first record, released at the step
// after that record (its position is that of the end of the record's step).
// Returns the file's projection; positions as written (degrees on "LONG/LAT").
std::string ReadTrackFilePT(const PtModule& pt, const std::string& file, std::vector<PtSource::FileParticle>& out);

// ---- the step (pt_step.cpp) ---------------------------------------------------------

// The flow the particles move in: the velocity-mesh state of the HD module.
// Before the first step (t = 0): takes the current as the start current.
void UpdateInitStepPT(PtModule& pt, const HdState& hd);
// Advances the particles over step n (from (n-1) dt to n dt).
void StepPT(PtModule& pt, const HdState& hd, int n);
// The element records of pt.mesh for the walk and the interpolation.
void SetupMeshTablesPT(PtModule& pt);
// Element walk from (x0, y0) in element e towards (x1, y1): returns a kWalk
// code and leaves in e, x1, y1 where the particle ends (on the face where it
// stopped at a closed boundary or left through an open one). avoid_dry: a
// dry element (code 0) is a closed wall. One process: the whole mesh.
int WalkPT(const PtModule& pt, const Array1<int>& wetdry, bool avoid_dry, int& e, double x0, double y0, double& x1,
           double& y1);
// A walk that may stop on the way and go on elsewhere: in element e, entered
// at (px, py) through its face entry (-1: the walk starts in e), after
// visited elements.
struct PtWalk {
  int e = 0, entry = -1, visited = 0;
  double px = 0, py = 0;
};
// Walks w towards (x1, y1) through elements 1 .. exact only: returns
// kWalkInside, kWalkClosed or kWalkLost as WalkPT does (w.e the element
// where it ended, w.visited the elements before it); kWalkOn when it
// enters an element beyond exact (w: that element, the point and face of
// entry; WalkOnPT goes on from there where that element is within exact,
// with the bits of a walk that never stopped); kWalkSearch when it did not
// end within its element limit (the search decides: FindElementPT).
int WalkOnPT(const PtModule& pt, const Array1<int>& wetdry, bool avoid_dry, int exact, PtWalk& w, double& x1,
             double& y1);
// The element that holds the point (0: none): of several (a point on an
// edge or a corner) the first in the mesh file, as LocatePoint chooses, so
// that the choice does not depend on a process's numbering. On several
// processes, the first of the elements this process owns.
int FindElementPT(const PtModule& pt, double x, double y);
// Wind drift velocity (m/s) at depth s below the surface for wind (wx, wy):
// the drift factor times the wind, turned clockwise by the deflection angle,
// fading linearly to zero at the depth of wind influence.
void WindDriftPT(const PtDriftProfile& drift, double wx, double wy, double s, double& ud, double& vd);
// Deflection angle of the wind drift (degrees) at wind speed w (m/s).
double WindDriftAnglePT(const PtDriftProfile& drift, double w);
// The particles in the water or on the bed (held by this process).
long long ActiveParticlesPT(const PtModule& pt);
// The bookkeeping at the end of a step: frees the slots of the particles
// that ended (booking the amounts of the lost and the aged), compacts the
// pool and merges the particles whose step ended here after it began at
// another process (par.incoming) in id order, booking those of them that
// left through an open boundary.
void SettlePoolPT(PtModule& pt);
// Statistics of the run (collective on several processes; process 0 writes).
void PrintStatisticsPT(PtModule& pt);

// ---- several processes (pt_parallel.cpp) ------------------------------------------

// Part of SetupPT: the elements and nodes where this process evaluates a
// step, the flow arrays of the held elements and the buffers of the
// flights (sub null or one process: every element, nothing to exchange).
void SetupParallelPT(PtModule& pt, Subdomain* sub);
// On several processes: the local element of a place in the mesh file (0:
// not held here).
int HeldElementPT(const PtModule& pt, int place);
// The owners' u, v, eta, d and wet/dry codes of the held elements into
// pt.par (collective: ExchangeHalo).
void ExchangeFlowPT(PtModule& pt, const HdState& hd);
// One round of the flights (collective): sends every flight of
// par.leaving to its process, where a flight whose step is done joins
// par.incoming and the others par.arrived; ends the walks of par.searching
// over all processes: for the end point of each, every process finds the
// first element of its own holding it, and the owner of the first over all
// processes takes the flight into par.arrived with result kWalkSearched (or
// kWalkNotFound where that element is dry to the particle); where no
// element holds the point, the process that began the step takes it back.
// Both lists are emptied. False, and nothing sent, when no process had a
// flight.
bool ExchangeFlightsPT(PtModule& pt);
// Process 0 receives every particle the others hold into par.gathered, with
// its own, in id order (collective); their elements are places in the mesh
// file.
void GatherParticlesPT(PtModule& pt);

// ---- track files (pt_track.cpp) -----------------------------------------------------

void OpenOutputsPT(PtModule& pt);
// Writes step n to every output for which n is due (n = -1: the current state).
void WriteOutputsPT(PtModule& pt, int n);
void CloseOutputsPT(PtModule& pt);
// Encoding name for a code page ("utf-8" for an unknown one, with a warning).
std::string XmlEncodingPT(int code_page);

}  // namespace vhd
