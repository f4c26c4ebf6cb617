// Particle tracking on several processes: the flow of the held elements,
// the flights of particles between processes within a step, the search over
// all processes and the gathering on process 0 (see PtParallel in
// pt_module.hpp).

#include <mpi.h>

#include <algorithm>
#include <limits>
#include <string>

#include "core/omp.hpp"
#include "log/log.hpp"
#include "parallel/message_passing.hpp"
#include "particles/pt_module.hpp"

namespace vhd {

namespace {

// A particle travels as 14 doubles in the order PackParticle writes them; its integer fields (id,
// state, class, place) convert to double and back without loss.
constexpr int kParticleValues = 14;  // a particle's fields
// The 14 values of the particle followed by the 22 of the step's state (s[0] .. s[21] in
// PackFlight): 14 + 22 = 36.
constexpr int kFlightValues = 36;    // a flight's: its particle's, then the state of its step
// Stands for "no element here" in the search; being the largest int, MinOverProcesses keeps any
// real place over it.
constexpr int kNone = std::numeric_limits<int>::max();

// Local numbering differs between processes, so elements cross them as their place in the mesh
// file; 0 (no element) stays 0.
int Place(const PtModule& pt, int e) { return e > 0 ? FileIndex(pt.mesh->elements.file_index, e) : 0; }
// The inverse of Place on the receiving process: 0 when the place is 0 or the element is not held
// here.
int Local(const PtModule& pt, double place) {
  return place > 0 ? HeldElementPT(pt, static_cast<int>(place)) : 0;
}

void PackParticle(const PtModule& pt, const Particle& p, double* r) {
  r[0] = p.id;
  r[1] = p.state;
  r[2] = p.move_status;
  r[3] = Place(pt, p.element);
  r[4] = p.cls;
  r[5] = p.source;
  r[6] = p.x, r[7] = p.y, r[8] = p.z;
  r[9] = p.mass, r[10] = p.age;
  r[11] = p.u, r[12] = p.v, r[13] = p.w;
}

// The particle of a record; its element stays a place (element_of decides).
Particle UnpackParticle(const double* r) {
  Particle p;
  p.id = static_cast<int>(r[0]);
  p.state = static_cast<int>(r[1]);
  p.move_status = static_cast<int>(r[2]);
  // Left as a place: UnpackFlight turns it into a local element, while GatherParticlesPT keeps it
  // as a place for the track files.
  p.element = static_cast<int>(r[3]);
  p.cls = static_cast<int>(r[4]);
  p.source = static_cast<int>(r[5]);
  p.x = r[6], p.y = r[7], p.z = r[8];
  p.mass = r[9], p.age = r[10];
  p.u = r[11], p.v = r[12], p.w = r[13];
  return p;
}

// In flight, the particle's element is the start element, which the
// process sending it may not hold: it travels as the place taken where the
// step began, and the walk's element, when that is the start element, as 0.
void PackFlight(const PtModule& pt, const PtFlight& f, double* r) {
  PackParticle(pt, f.p, r);
  // The start element's local number means nothing to the receiver, so slot 3 carries start_place;
  // once the step is done, p.element is the end element and goes as its own place.
  if (f.stage != kStageDone) r[3] = f.start_place;
  double* s = r + kParticleValues;
  // 0 marks a walk still in the start element, so a receiver that holds the start element maps it
  // back to p.element without a second lookup.
  s[0] = f.stage, s[1] = f.origin, s[2] = f.at == f.p.element ? 0 : Place(pt, f.at), s[3] = f.entry;
  s[4] = f.visited, s[5] = f.result;
  s[6] = f.px, s[7] = f.py, s[8] = f.tx, s[9] = f.ty;
  s[10] = f.factor, s[11] = f.ua, s[12] = f.va, s[13] = f.ub0, s[14] = f.vb0, s[15] = f.ud, s[16] = f.vd;
  s[17] = f.bed, s[18] = f.surface, s[19] = f.u, s[20] = f.v, s[21] = f.z;
}

PtFlight UnpackFlight(const PtModule& pt, const double* r) {
  PtFlight f;
  f.p = UnpackParticle(r);
  // The start element if held here, else 0; for a done flight, its end element.
  f.p.element = Local(pt, r[3]);
  const double* s = r + kParticleValues;
  f.stage = static_cast<int>(s[0]), f.origin = static_cast<int>(s[1]);
  // In a done flight r[3] is the end element's place, so start_place is left at 0.
  if (f.stage != kStageDone) f.start_place = static_cast<int>(r[3]);
  f.at = s[2] > 0 ? Local(pt, s[2]) : f.p.element;
  f.entry = static_cast<int>(s[3]), f.visited = static_cast<int>(s[4]), f.result = static_cast<int>(s[5]);
  f.px = s[6], f.py = s[7], f.tx = s[8], f.ty = s[9];
  f.factor = s[10], f.ua = s[11], f.va = s[12], f.ub0 = s[13], f.vb0 = s[14], f.ud = s[15], f.vd = s[16];
  f.bed = s[17], f.surface = s[18], f.u = s[19], f.v = s[20], f.z = s[21];
  return f;
}

// Grows a reused buffer (never shrinks it).
template <class T>
void Reserve(std::vector<T>& b, std::size_t n) {
  // Grows to the larger of n and twice the size, e.g. size 100 and n 150 give 200, so repeated
  // rounds rarely reallocate.
  if (b.size() < n) b.resize(std::max(n, 2 * b.size()));
}

}  // namespace

void SetupParallelPT(PtModule& pt, Subdomain* sub) {
  PtParallel& par = pt.par;
  par.sub = sub;
  // Without an active sub-domain the defaults below stand: every element and node is near and
  // nothing is exchanged.
  par.active = sub != nullptr && sub->Active();
  const Mesh& mesh = *pt.mesh;
  const ElementTable& el = mesh.elements;
  const int ne = el.nelements;
  par.nnear = ne;
  par.nnodes_near = mesh.nodes.nnodes;
  // One outbox per thread, so the pool's parallel loop can queue leaving flights without locking.
  par.outbox.assign(static_cast<std::size_t>(std::max(OmpMaxThreads(), 1)), {});
  if (!par.active) return;
  // Element e must mean the same element in the owner table and the local mesh, which requires the
  // local mesh to be the partitioned one.
  if (sub->owner.size() != ne || sub->nlocal != ne)
    FatalError("SetupPT: on several processes the particles move on the partitioned mesh only "
               "(number_of_2D_mesh_velocity)");
  // Owned elements, then the first halo layer: the elements that share a
  // node with an owned one. Around their nodes every element is held when
  // the halo has two layers; with one, around the owned elements' only.
  par.nnear = sub->nowned;
  // nnear becomes the largest local number of an element sharing a node with an owned one; 1 ..
  // nnear covers that layer as the local numbering lists owned elements first, then it. With one
  // halo layer nnear stays nowned.
  if (sub->halo_layers >= 2)
    for (int e = 1; e <= sub->nowned; ++e)
      for (int j = 1; j <= ElementNodeCount(el, e); ++j) {
        const int n = ElementNode(el, e, j);
        for (int q = 1; q <= NodeElementCount(mesh.nodes, n); ++q)
          par.nnear = std::max(par.nnear, NodeElement(mesh.nodes, n, q));
      }
  // Nodes are numbered in the order of their first use by the elements.
  par.nnodes_near = 0;
  // Because nodes are numbered in order of first use, the largest node of elements 1 .. nnear
  // bounds exactly their nodes.
  for (int e = 1; e <= par.nnear; ++e)
    for (int j = 1; j <= ElementNodeCount(el, e); ++j)
      par.nnodes_near = std::max(par.nnodes_near, ElementNode(el, e, j));
  // Sized for every held element; only the owned ones are filled locally, the halo from its owners
  // in ExchangeFlowPT.
  for (Array1<double>* a : {&par.u, &par.v, &par.eta, &par.d}) a->assign(ne, 0.0);
  par.wet.assign(ne, 0);
  par.held.resize(static_cast<std::size_t>(ne));
  for (int e = 1; e <= ne; ++e) par.held[static_cast<std::size_t>(e - 1)] = {FileIndex(el.file_index, e), e};
  // Sorted by place so that HeldElementPT can find a local element by binary search.
  std::sort(par.held.begin(), par.held.end());
  const std::size_t np = static_cast<std::size_t>(sub->nprocesses);
  par.send_count.assign(np, 0);
  par.recv_count.assign(np, 0);
  par.send_offset.assign(np, 0);
  par.recv_offset.assign(np, 0);
}

int HeldElementPT(const PtModule& pt, int place) {
  const auto& held = pt.par.held;
  if (held.empty()) return 0;  // one process: no particle travels
  // Local elements start at 1, so (place, 0) sorts before any pair with that place. Example: held
  // {(3,7),(5,2)}: place 5 gives 2, place 4 meets (5,2) and gives 0.
  const auto at = std::lower_bound(held.begin(), held.end(), std::pair<int, int>{place, 0});
  return at != held.end() && at->first == place ? at->second : 0;
}

void ExchangeFlowPT(PtModule& pt, const HdState& hd) {
  PtParallel& par = pt.par;
  if (!par.active) return;
  const int nowned = par.sub->nowned;
  // Only owned values are this process's own; ExchangeHalo then gives the halo the owners' values.
  for (int e = 1; e <= nowned; ++e) {
    par.u[e] = hd.u[e];
    par.v[e] = hd.v[e];
    par.eta[e] = hd.eta[e];
    par.d[e] = hd.d[e];
    par.wet[e] = hd.wetdry[e];
  }
  ExchangeHalo(*par.sub, {&par.u, &par.v, &par.eta, &par.d}, {&par.wet});
}

namespace {

void SendFlights(PtModule& pt) {
  PtParallel& par = pt.par;
  const Subdomain& sub = *par.sub;
  const std::size_t np = static_cast<std::size_t>(sub.nprocesses);
  std::fill(par.send_count.begin(), par.send_count.end(), 0);
  // Counts are in doubles, 36 per flight; dest here is a process rank, while flights for the
  // search over all processes go through par.searching.
  for (const PtFlight& f : par.leaving) par.send_count[static_cast<std::size_t>(f.dest)] += kFlightValues;
  // Each process learns how many doubles every other sends it; the offsets below are the prefix
  // sums of the counts.
  CheckMpiCall(MPI_Alltoall(par.send_count.data(), 1, MPI_INT, par.recv_count.data(), 1, MPI_INT, MPI_COMM_WORLD));
  int nsend = 0, nrecv = 0;
  for (std::size_t q = 0; q < np; ++q) {
    par.send_offset[q] = nsend;
    par.recv_offset[q] = nrecv;
    nsend += par.send_count[q];
    nrecv += par.recv_count[q];
  }
  Reserve(par.send, static_cast<std::size_t>(nsend));
  Reserve(par.recv, static_cast<std::size_t>(nrecv));
  // Packed destination by destination; send_offset runs on as the records go in.
  for (const PtFlight& f : par.leaving) {
    // send_offset serves as a running cursor while packing; the loop after it subtracts the counts
    // to restore the start offsets. Example: counts 72 and 36 at offsets 0 and 72 end at 72 and
    // 108, then go back to 0 and 72.
    int& at = par.send_offset[static_cast<std::size_t>(f.dest)];
    PackFlight(pt, f, &par.send[static_cast<std::size_t>(at)]);
    at += kFlightValues;
    pt.stats.moved_other_domain += 1;
    if (f.stage != kStageDone) pt.stats.continued_other_domain += 1;
    // Class numbers start at 1, so amount_moved is indexed by cls directly.
    pt.stats.amount_moved[static_cast<std::size_t>(f.p.cls)] += f.p.mass;
  }
  for (std::size_t q = 0; q < np; ++q) par.send_offset[q] -= par.send_count[q];
  CheckMpiCall(MPI_Alltoallv(par.send.data(), par.send_count.data(), par.send_offset.data(), MPI_DOUBLE,
                             par.recv.data(), par.recv_count.data(), par.recv_offset.data(), MPI_DOUBLE,
                             MPI_COMM_WORLD));
  par.leaving.clear();
  // A finished particle joins incoming for SettlePoolPT to merge into the pool; any other flight
  // joins arrived to continue its walk here.
  for (int k = 0; k < nrecv; k += kFlightValues) {
    const PtFlight f = UnpackFlight(pt, &par.recv[static_cast<std::size_t>(k)]);
    if (f.stage == kStageDone) par.incoming.push_back(f.p);
    else par.arrived.push_back(f);
  }
}

void SearchFlights(PtModule& pt) {
  PtParallel& par = pt.par;
  const Subdomain& sub = *par.sub;
  const int nsend = kFlightValues * static_cast<int>(par.searching.size());
  // Every process receives every searched flight, as any of them may own the element holding the
  // end point.
  CheckMpiCall(MPI_Allgather(&nsend, 1, MPI_INT, par.recv_count.data(), 1, MPI_INT, MPI_COMM_WORLD));
  int nrecv = 0;
  for (std::size_t q = 0; q < par.recv_count.size(); ++q) {
    par.recv_offset[q] = nrecv;
    nrecv += par.recv_count[q];
  }
  Reserve(par.send, static_cast<std::size_t>(nsend));
  Reserve(par.recv, static_cast<std::size_t>(nrecv));
  for (std::size_t k = 0; k < par.searching.size(); ++k)
    PackFlight(pt, par.searching[k], &par.send[k * kFlightValues]);
  CheckMpiCall(MPI_Allgatherv(par.send.data(), nsend, MPI_DOUBLE, par.recv.data(), par.recv_count.data(),
                              par.recv_offset.data(), MPI_DOUBLE, MPI_COMM_WORLD));
  par.searching.clear();
  // The end point of each walk: the first element holding it, over all
  // processes (each tests its owned elements).
  const std::size_t n = static_cast<std::size_t>(nrecv / kFlightValues);
  Reserve(par.found, n);
  auto end_point = [&](std::size_t k, double& x, double& y) {
    const double* s = &par.recv[k * kFlightValues + kParticleValues];
    // s[8] and s[9] are tx and ty, where the failed walk was heading.
    x = s[8];
    y = s[9];
  };
  for (std::size_t k = 0; k < n; ++k) {
    double x = 0, y = 0;
    end_point(k, x, y);
    const int e = FindElementPT(pt, x, y);
    // FindElementPT returns this process's first owned element holding the point, sent as its
    // place.
    par.found[k] = e > 0 ? Place(pt, e) : kNone;
  }
  // The smallest place over all processes is the first element in the mesh file, the one
  // LocatePoint would choose, and only its owner matches it below.
  MinOverProcesses(par.found.data(), static_cast<int>(n), sub);
  for (std::size_t k = 0; k < n; ++k) {
    const double* r = &par.recv[k * kFlightValues];
    int e = 0;
    if (par.found[k] != kNone) {
      double x = 0, y = 0;
      end_point(k, x, y);
      e = FindElementPT(pt, x, y);
      // Repeats the local search; only the process whose own first element has the winning place
      // keeps the flight.
      if (e == 0 || Place(pt, e) != par.found[k]) continue;  // another process owns it
    } else if (static_cast<int>(r[kParticleValues + 1]) != sub.process) {
      continue;  // outside the mesh: the process that began the step takes it back
    }
    PtFlight f = UnpackFlight(pt, r);
    const bool avoid_dry = pt.classes[static_cast<std::size_t>(f.p.cls - 1)].flood_dry_type == 1;
    // A particle of a class that avoids dry elements does not enter a dry one; kWalkNotFound puts
    // it back to its old position.
    if (e > 0 && !(avoid_dry && par.wet[e] == kDry)) {
      f.result = kWalkSearched;
      f.at = e;
    } else {
      f.result = kWalkNotFound;
    }
    par.arrived.push_back(f);
  }
}

}  // namespace

bool ExchangeFlightsPT(PtModule& pt) {
  PtParallel& par = pt.par;
  long long pending[2] = {static_cast<long long>(par.leaving.size()), static_cast<long long>(par.searching.size())};
  // Summing the counts over all processes makes every process take the same branches below, so the
  // collective calls in SendFlights and SearchFlights match even where a process's own lists are
  // empty.
  CheckMpiCall(MPI_Allreduce(MPI_IN_PLACE, pending, 2, MPI_LONG_LONG, MPI_SUM, MPI_COMM_WORLD));
  if (pending[0] == 0 && pending[1] == 0) return false;
  if (pending[0] > 0) SendFlights(pt);
  if (pending[1] > 0) SearchFlights(pt);
  return true;
}

void GatherParticlesPT(PtModule& pt) {
  PtParallel& par = pt.par;
  if (!par.active) return;
  const Subdomain& sub = *par.sub;
  int nsend = 0;
  // Process 0 sends nothing and copies its own particles directly below; the others send theirs
  // with elements as places.
  if (!sub.Root()) {
    nsend = kParticleValues * pt.nparticles;
    Reserve(par.send, static_cast<std::size_t>(nsend));
    for (int i = 1; i <= pt.nparticles; ++i)
      PackParticle(pt, pt.particles[i],
                   &par.send[static_cast<std::size_t>(kParticleValues) * static_cast<std::size_t>(i - 1)]);
  }
  // recv_count and recv_offset are used only on process 0.
  CheckMpiCall(MPI_Gather(&nsend, 1, MPI_INT, par.recv_count.data(), 1, MPI_INT, 0, MPI_COMM_WORLD));
  int nrecv = 0;
  if (sub.Root())
    for (std::size_t q = 0; q < par.recv_count.size(); ++q) {
      par.recv_offset[q] = nrecv;
      nrecv += par.recv_count[q];
    }
  if (sub.Root()) Reserve(par.recv, static_cast<std::size_t>(nrecv));
  CheckMpiCall(MPI_Gatherv(par.send.data(), nsend, MPI_DOUBLE, par.recv.data(), par.recv_count.data(),
                           par.recv_offset.data(), MPI_DOUBLE, 0, MPI_COMM_WORLD));
  if (!sub.Root()) return;
  par.gathered.clear();
  for (int i = 1; i <= pt.nparticles; ++i) {
    par.gathered.push_back(pt.particles[i]);
    // Process 0's own particles take places too, like the received records.
    par.gathered.back().element = Place(pt, pt.particles[i].element);
  }
  for (int k = 0; k < nrecv; k += kParticleValues)
    par.gathered.push_back(UnpackParticle(&par.recv[static_cast<std::size_t>(k)]));
  // Ids are the run's release numbers, so this gives the track files the same order on any number
  // of processes.
  std::sort(par.gathered.begin(), par.gathered.end(), [](const Particle& a, const Particle& b) { return a.id < b.id; });
}

ParticleView ParticlesInIdOrderPT(const PtModule& pt) {
  // On several processes this holds the particles only on process 0 after GatherParticlesPT; the
  // other processes never fill gathered.
  if (pt.par.active) return {pt.par.gathered.data(), static_cast<int>(pt.par.gathered.size())};
  return {pt.particles.begin(), pt.nparticles};
}

}  // namespace vhd
