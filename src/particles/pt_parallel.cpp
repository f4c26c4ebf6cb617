// Particle tracking on several processes: the replicated flow, the handover
// of particles between processes and the gathering on process 0 (see
// PtParallel in pt_module.hpp).

#include <mpi.h>

#include <algorithm>
#include <string>

#include "log/log.hpp"
#include "parallel/message_passing.hpp"
#include "particles/pt_module.hpp"

namespace vhd {

namespace {

constexpr int kFlowFields = 5;       // u, v, eta, d, wet/dry code
constexpr int kRecordValues = 14;    // the particle's fields

void Pack(const PtModule& pt, const Particle& p, double* r) {
  r[0] = p.id;
  r[1] = p.state;
  r[2] = p.move_status;
  r[3] = RunOrder(pt.mesh->elements, p.element);
  r[4] = p.cls;
  r[5] = p.source;
  r[6] = p.x, r[7] = p.y, r[8] = p.z;
  r[9] = p.mass, r[10] = p.age;
  r[11] = p.u, r[12] = p.v, r[13] = p.w;
}

Particle Unpack(const PtModule& pt, const double* r) {
  Particle p;
  p.id = static_cast<int>(r[0]);
  p.state = static_cast<int>(r[1]);
  p.move_status = static_cast<int>(r[2]);
  p.element = pt.par.local_of_run[static_cast<int>(r[3])];
  p.cls = static_cast<int>(r[4]);
  p.source = static_cast<int>(r[5]);
  p.x = r[6], p.y = r[7], p.z = r[8];
  p.mass = r[9], p.age = r[10];
  p.u = r[11], p.v = r[12], p.w = r[13];
  return p;
}

// Grows a reused buffer (never shrinks it).
template <class T>
void Reserve(std::vector<T>& b, std::size_t n) {
  if (b.size() < n) b.resize(std::max(n, 2 * b.size()));
}

}  // namespace

void SetupParallelPT(PtModule& pt, Subdomain& sub) {
  PtParallel& par = pt.par;
  par.sub = &sub;
  par.active = sub.Active();
  if (!par.active) return;
  const Mesh& mesh = *pt.mesh;
  const ElementTable& el = mesh.elements;
  const int ne = el.nelements;
  if (sub.owner.size() != ne)
    FatalError("SetupPT: on several processes the particles move on the partitioned mesh only "
               "(number_of_2D_mesh_velocity)");
  par.u.assign(ne);
  par.v.assign(ne);
  par.eta.assign(ne);
  par.d.assign(ne);
  par.wet.assign(ne);
  par.local_of_run.assign(ne);
  for (int e = 1; e <= ne; ++e) par.local_of_run[RunOrder(el, e)] = e;
  const int np = sub.nprocesses;
  par.counts.assign(static_cast<std::size_t>(np), 0);
  par.offsets.assign(static_cast<std::size_t>(np), 0);
  CheckMpiCall(MPI_Allgather(&sub.nowned, 1, MPI_INT, par.counts.data(), 1, MPI_INT, MPI_COMM_WORLD));
  int total = 0;
  for (int q = 0; q < np; ++q) {
    par.offsets[static_cast<std::size_t>(q)] = total;
    total += par.counts[static_cast<std::size_t>(q)];
  }
  if (total != ne) FatalError("SetupPT: the processes own " + std::to_string(total) + " of " + std::to_string(ne) +
                              " elements");
  std::vector<int> mine(static_cast<std::size_t>(sub.nowned));
  for (int e = 1; e <= sub.nowned; ++e) mine[static_cast<std::size_t>(e - 1)] = RunOrder(el, e);
  std::vector<int> runs(static_cast<std::size_t>(ne));
  CheckMpiCall(MPI_Allgatherv(mine.data(), sub.nowned, MPI_INT, runs.data(), par.counts.data(), par.offsets.data(),
                              MPI_INT, MPI_COMM_WORLD));
  par.at.resize(static_cast<std::size_t>(ne));
  for (int k = 0; k < ne; ++k) par.at[static_cast<std::size_t>(k)] = par.local_of_run[runs[static_cast<std::size_t>(k)]];
  for (int q = 0; q < np; ++q) {
    par.counts[static_cast<std::size_t>(q)] *= kFlowFields;
    par.offsets[static_cast<std::size_t>(q)] *= kFlowFields;
  }
  par.send.resize(static_cast<std::size_t>(kFlowFields) * static_cast<std::size_t>(std::max(sub.nowned, 1)));
  par.recv.resize(static_cast<std::size_t>(kFlowFields) * static_cast<std::size_t>(ne));
  par.send_count.assign(static_cast<std::size_t>(np), 0);
  par.recv_count.assign(static_cast<std::size_t>(np), 0);
  par.send_offset.assign(static_cast<std::size_t>(np), 0);
  par.recv_offset.assign(static_cast<std::size_t>(np), 0);
}

void ReplicateFlowPT(PtModule& pt, const HdState& hd) {
  PtParallel& par = pt.par;
  if (!par.active) return;
  const int nowned = par.sub->nowned;
  for (int e = 1; e <= nowned; ++e) {
    double* s = &par.send[static_cast<std::size_t>(kFlowFields) * static_cast<std::size_t>(e - 1)];
    s[0] = hd.u[e];
    s[1] = hd.v[e];
    s[2] = hd.eta[e];
    s[3] = hd.d[e];
    s[4] = hd.wetdry[e];
  }
  CheckMpiCall(MPI_Allgatherv(par.send.data(), kFlowFields * nowned, MPI_DOUBLE, par.recv.data(), par.counts.data(),
                              par.offsets.data(), MPI_DOUBLE, MPI_COMM_WORLD));
  for (std::size_t k = 0; k < par.at.size(); ++k) {
    const int e = par.at[k];
    const double* r = &par.recv[static_cast<std::size_t>(kFlowFields) * k];
    par.u[e] = r[0];
    par.v[e] = r[1];
    par.eta[e] = r[2];
    par.d[e] = r[3];
    par.wet[e] = static_cast<int>(r[4]);
  }
}

long long HandOverPT(PtModule& pt) {
  PtParallel& par = pt.par;
  if (!par.active) return 0;
  const Subdomain& sub = *par.sub;
  const std::size_t np = static_cast<std::size_t>(sub.nprocesses);
  auto leaves = [&](int i) {
    const Particle& p = pt.particles[i];
    return (p.state == kParticleSuspended || p.state == kParticleSedimented) && sub.owner[p.element] != sub.process;
  };
  std::fill(par.send_count.begin(), par.send_count.end(), 0);
  for (int i = 1; i <= pt.nparticles; ++i)
    if (leaves(i)) par.send_count[static_cast<std::size_t>(sub.owner[pt.particles[i].element])] += kRecordValues;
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
  long long left = 0;
  for (int i = 1; i <= pt.nparticles; ++i) {
    if (!leaves(i)) continue;
    int& at = par.send_offset[static_cast<std::size_t>(sub.owner[pt.particles[i].element])];
    Particle& p = pt.particles[i];
    Pack(pt, p, &par.send[static_cast<std::size_t>(at)]);
    pt.stats.amount_moved[static_cast<std::size_t>(p.cls)] += p.mass;
    at += kRecordValues;
    p.state = kParticleFree;  // its slot is freed when the pool settles
    ++left;
  }
  for (std::size_t q = 0; q < np; ++q) par.send_offset[q] -= par.send_count[q];
  CheckMpiCall(MPI_Alltoallv(par.send.data(), par.send_count.data(), par.send_offset.data(), MPI_DOUBLE,
                             par.recv.data(), par.recv_count.data(), par.recv_offset.data(), MPI_DOUBLE,
                             MPI_COMM_WORLD));
  for (int k = 0; k < nrecv; k += kRecordValues) par.incoming.push_back(Unpack(pt, &par.recv[static_cast<std::size_t>(k)]));
  return left;
}

void GatherParticlesPT(PtModule& pt) {
  PtParallel& par = pt.par;
  if (!par.active) return;
  const Subdomain& sub = *par.sub;
  int nsend = 0;
  if (!sub.Root()) {
    nsend = kRecordValues * pt.nparticles;
    Reserve(par.send, static_cast<std::size_t>(nsend));
    for (int i = 1; i <= pt.nparticles; ++i)
      Pack(pt, pt.particles[i], &par.send[static_cast<std::size_t>(kRecordValues) * static_cast<std::size_t>(i - 1)]);
  }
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
  par.gathered.insert(par.gathered.end(), pt.particles.begin(), pt.particles.begin() + pt.nparticles);
  for (int k = 0; k < nrecv; k += kRecordValues) par.gathered.push_back(Unpack(pt, &par.recv[static_cast<std::size_t>(k)]));
  std::sort(par.gathered.begin(), par.gathered.end(), [](const Particle& a, const Particle& b) { return a.id < b.id; });
}

ParticleView ParticlesInIdOrderPT(const PtModule& pt) {
  if (pt.par.active) return {pt.par.gathered.data(), static_cast<int>(pt.par.gathered.size())};
  return {pt.particles.begin(), pt.nparticles};
}

}  // namespace vhd
