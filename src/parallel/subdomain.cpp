/*
 * Gives each process of a multi-process run its part of the mesh and supplies the collective
 * operations that work over those parts. Process 0 takes every sub-domain's owned elements plus up
 * to two halo layers (elements sharing a node with the layer before), cuts them out of the whole
 * mesh and sends them in four messages, keeping its own part last. Every process then rebuilds the
 * geometry, counts its owned faces and nodes, and agrees with its neighbours, by place in the mesh
 * file, which elements it sends and receives. ExchangeHalo uses those links and buffers. The
 * locate, gather and reduction helpers are MPI collectives or matched sends, so all processes must
 * call them in the same order.
 */
#include "parallel/subdomain.hpp"

// Keeps Open MPI's mpi.h from pulling in its C++ bindings; it only works if defined before the
// include.
#define OMPI_SKIP_MPICXX 1
#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <new>
#include <thread>

#include "log/log.hpp"
#include "mesh/reorder.hpp"
#include "mesh/search_tree.hpp"
#include "parallel/message_passing.hpp"

namespace vhd {

namespace {

// Separate tags keep halo, gather and slot messages from matching one another's receives.
constexpr int kHaloTag = 4711;
constexpr int kGatherTag = 4712;
constexpr int kSlotTag = 4713;

// Requests of one exchange: a receive and a send per link (sized at setup).
std::vector<MPI_Request> g_requests;

// Elements that one process holds, in its order: its owned elements (owned,
// ascending), then each halo layer in ascending order (elements of other
// sub-domains sharing a node with the layer before). count[l]: the elements
// of layer l (0 owned). mark: nelements + 1 zeros, returned so.
std::vector<int> HeldElements(const Mesh& mesh, const std::vector<int>& owned, int halo_layers,
                              std::vector<char>& mark, int count[3]) {
  const ElementTable& el = mesh.elements;
  const NodeTable& nd = mesh.nodes;
  // held starts as the owned list. mark flags every element already in held, so an element reached
  // through several nodes is added once.
  std::vector<int> held(owned);
  for (int e : owned) mark[static_cast<std::size_t>(e)] = 1;
  count[0] = static_cast<int>(owned.size());
  std::size_t first = 0;
  // Both passes always run, so count[1] and count[2] are always set. With halo_layers = 1, the
  // second pass adds nothing: it sorts an empty range and sets count[2] = 0.
  for (int l = 1; l <= 2; ++l) {
    const std::size_t last = held.size();
    if (l <= halo_layers)
      for (std::size_t k = first; k < last; ++k) {
        const int e = held[k];
        for (int j = 1; j <= ElementNodeCount(el, e); ++j) {
          const int n = ElementNode(el, e, j);
          for (int q = 1; q <= NodeElementCount(nd, n); ++q) {
            const int c = NodeElement(nd, n, q);
            if (mark[static_cast<std::size_t>(c)] == 0) {
              mark[static_cast<std::size_t>(c)] = 1;
              held.push_back(c);
            }
          }
        }
      }
    // Only the new layer is sorted; the owned elements keep the order they came in.
    std::sort(held.begin() + static_cast<std::ptrdiff_t>(last), held.end());
    count[l] = static_cast<int>(held.size() - last);
    first = last;
  }
  // Clearing just the held entries returns mark to all zeros, so the caller can reuse it for the
  // next process without refilling ne + 1 entries.
  for (int e : held) mark[static_cast<std::size_t>(e)] = 0;
  return held;
}

// The mesh as read, without its faces and tables (ReorderMesh needs it so).
void DropGeometry(Mesh& mesh) {
  mesh.faces = FaceTable{};
  mesh.elements.face_start = Array1<int>();
  mesh.elements.face_list = Array1<int>();
  mesh.elements.nelements_int = 0;
  mesh.nodes.nnodes_int = 0;
}

// The held mesh of one process travels in four messages: the counts, the
// integer tables, the coordinates and the projection's name.
constexpr int kMeshTag = 4714;
// Indices into the counts message; kCounts is its length.
enum MeshCount { kElements, kNodes, kIndexes, kOwned, kGlobalElements, kGlobalNodes, kUnitCode, kProjection, kCounts };

void SendHeldMesh(const Mesh& mesh, const std::vector<int>& owner, int nowned, int to) {
  const ElementTable& el = mesh.elements;
  const NodeTable& nd = mesh.nodes;
  // nindexes is the number of node_list entries, read from the end marker node_start[ne + 1].
  const int ne = el.nelements, nn = nd.nnodes, nindexes = el.node_start[ne + 1] - 1;
  int counts[kCounts] = {ne, nn, nindexes, nowned, el.nelements_global, nd.nnodes_global, mesh.unit_code,
                         static_cast<int>(mesh.projection.size())};
  std::vector<int> ints;
  // The layout is five element arrays, node_start, node_list, owner and four node arrays, which
  // gives 7 * ne + 1 + nindexes + 4 * nn ints. ReceiveHeldMesh sizes and unpacks by the same
  // formula and order, so both must change together.
  ints.reserve(static_cast<std::size_t>(7 * ne + 1 + nindexes + 4 * nn));
  for (const Array1<int>* a : {&el.id, &el.type, &el.shape, &el.file_index, &el.run_order})
    ints.insert(ints.end(), a->begin(), a->begin() + ne);
  ints.insert(ints.end(), el.node_start.begin(), el.node_start.begin() + ne + 1);
  ints.insert(ints.end(), el.node_list.begin(), el.node_list.begin() + nindexes);
  ints.insert(ints.end(), owner.begin(), owner.end());
  for (const Array1<int>* a : {&nd.id, &nd.code, &nd.file_index, &nd.run_order})
    ints.insert(ints.end(), a->begin(), a->begin() + nn);
  std::vector<double> reals;
  reals.reserve(static_cast<std::size_t>(4 * nn));
  for (const Array1<double>* a : {&nd.x, &nd.y, &nd.z, &nd.value}) reals.insert(reals.end(), a->begin(), a->begin() + nn);
  // All four messages share one tag and one destination. MPI keeps their order, so the receiver
  // matches them in sequence.
  CheckMpiCall(MPI_Send(counts, kCounts, MPI_INT, to, kMeshTag, MPI_COMM_WORLD));
  CheckMpiCall(MPI_Send(ints.data(), static_cast<int>(ints.size()), MPI_INT, to, kMeshTag, MPI_COMM_WORLD));
  CheckMpiCall(MPI_Send(reals.data(), static_cast<int>(reals.size()), MPI_DOUBLE, to, kMeshTag, MPI_COMM_WORLD));
  // The projection goes without a terminator; its length travels in counts.
  CheckMpiCall(MPI_Send(mesh.projection.data(), counts[kProjection], MPI_CHAR, to, kMeshTag, MPI_COMM_WORLD));
}

// Waits for a request, sleeping between tests: a process waiting while
// process 0 reads and partitions the mesh uses no processor time.
void WaitWithoutSpinning(MPI_Request& request) {
  int done = 0;
  for (;;) {
    CheckMpiCall(MPI_Test(&request, &done, MPI_STATUS_IGNORE));
    if (done) return;
    // Each test that finds nothing costs up to 2 ms of delay but no busy loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Receives what SendHeldMesh sent into an empty 2D mesh. While process 0
// reads and partitions the mesh, this process waits without spinning.
void ReceiveHeldMesh(Mesh& mesh, std::vector<int>& owner, int& nowned) {
  int counts[kCounts] = {};
  MPI_Request request = MPI_REQUEST_NULL;
  // Only this first message waits on the partitioning, so only it is polled. The rest follow it
  // directly and use blocking receives.
  CheckMpiCall(MPI_Irecv(counts, kCounts, MPI_INT, 0, kMeshTag, MPI_COMM_WORLD, &request));
  WaitWithoutSpinning(request);
  const int ne = counts[kElements], nn = counts[kNodes], nindexes = counts[kIndexes];
  // A process that holds no elements, nodes or node-list entries cannot run, so this is fatal.
  if (ne < 1 || nn < 1 || nindexes < 1) FatalError("SetupSubdomain: process 0 sent an empty sub-domain");
  std::vector<int> ints(static_cast<std::size_t>(7 * ne + 1 + nindexes + 4 * nn));
  std::vector<double> reals(static_cast<std::size_t>(4 * nn));
  CheckMpiCall(MPI_Recv(ints.data(), static_cast<int>(ints.size()), MPI_INT, 0, kMeshTag, MPI_COMM_WORLD,
                        MPI_STATUS_IGNORE));
  CheckMpiCall(MPI_Recv(reals.data(), static_cast<int>(reals.size()), MPI_DOUBLE, 0, kMeshTag, MPI_COMM_WORLD,
                        MPI_STATUS_IGNORE));
  mesh.projection.assign(static_cast<std::size_t>(counts[kProjection]), ' ');
  CheckMpiCall(MPI_Recv(mesh.projection.data(), counts[kProjection], MPI_CHAR, 0, kMeshTag, MPI_COMM_WORLD,
                        MPI_STATUS_IGNORE));
  mesh.unit_code = counts[kUnitCode];
  mesh.ndim = 2;

  const int* at = ints.data();
  // take copies the next n ints into a and advances at. The calls below must follow SendHeldMesh's
  // packing order exactly.
  auto take = [&](Array1<int>& a, int n) {
    std::copy(at, at + n, a.begin());
    at += n;
  };
  ElementTable& el = mesh.elements;
  AllocateElementsBasic(el, ne, nindexes);
  el.file_index.assign(ne);
  el.run_order.assign(ne);
  for (Array1<int>* a : {&el.id, &el.type, &el.shape, &el.file_index, &el.run_order}) take(*a, ne);
  take(el.node_start, ne + 1);
  take(el.node_list, nindexes);
  // The owner of each held element (process from 0) follows node_list in the message.
  owner.assign(at, at + ne);
  at += ne;
  // The received mesh holds only this process's elements, so its own counts and its full counts
  // are the same.
  el.nelements = el.nelements_all = ne;
  el.nelements_global = counts[kGlobalElements];
  NodeTable& nd = mesh.nodes;
  AllocateNodes(nd, nn);
  nd.file_index.assign(nn);
  nd.run_order.assign(nn);
  for (Array1<int>* a : {&nd.id, &nd.code, &nd.file_index, &nd.run_order}) take(*a, nn);
  const double* real = reals.data();
  for (Array1<double>* a : {&nd.x, &nd.y, &nd.z, &nd.value}) {
    std::copy(real, real + nn, a->begin());
    real += nn;
  }
  nd.nnodes = nd.nnodes_all = nn;
  nd.nnodes_global = counts[kGlobalNodes];
  nowned = counts[kOwned];
}

// Both sides of every link must list the same elements in the same order, so the packed buffers
// line up. Each process groups its halo elements by owner and sorts them by place in the mesh
// file. It then sends those places to the owners (MPI_Alltoall for counts, MPI_Alltoallv for
// places). Each owner turns the places it receives into its own positions, and that becomes its
// send list.
void SetupLinks(const Mesh& mesh, Subdomain& sub) {
  const int np = sub.nprocesses;
  const Array1<int>& file_index = mesh.elements.file_index;
  auto place = [&](int e) { return FileIndex(file_index, e); };
  // Halo elements by owner, sorted by their places in the mesh file.
  std::vector<std::vector<int>> recv(static_cast<std::size_t>(np));
  // Halo elements are the positions nowned + 1 .. nlocal; owner holds processes counted from 0.
  for (int e = sub.nowned + 1; e <= sub.nlocal; ++e) recv[static_cast<std::size_t>(sub.owner[e])].push_back(e);
  std::vector<int> send_count(static_cast<std::size_t>(np), 0), recv_count(static_cast<std::size_t>(np), 0);
  std::vector<int> wanted;  // places wanted from each owner, owner by owner
  std::vector<int> wanted_offset(static_cast<std::size_t>(np), 0);
  for (int q = 0; q < np; ++q) {
    auto& r = recv[static_cast<std::size_t>(q)];
    std::sort(r.begin(), r.end(), [&](int a, int b) { return place(a) < place(b); });
    recv_count[static_cast<std::size_t>(q)] = static_cast<int>(r.size());
    wanted_offset[static_cast<std::size_t>(q)] = static_cast<int>(wanted.size());
    for (int e : r) wanted.push_back(place(e));
  }
  // After the exchange, send_count[q] is how many elements process q wants from this one.
  CheckMpiCall(MPI_Alltoall(recv_count.data(), 1, MPI_INT, send_count.data(), 1, MPI_INT, MPI_COMM_WORLD));
  std::vector<int> asked_offset(static_cast<std::size_t>(np), 0);
  int total = 0;
  for (int q = 0; q < np; ++q) {
    asked_offset[static_cast<std::size_t>(q)] = total;
    total += send_count[static_cast<std::size_t>(q)];
  }
  // The buffer gets at least one entry, so it exists even when no process asks for anything.
  std::vector<int> asked(static_cast<std::size_t>(std::max(total, 1)));
  CheckMpiCall(MPI_Alltoallv(wanted.data(), recv_count.data(), wanted_offset.data(), MPI_INT, asked.data(),
                             send_count.data(), asked_offset.data(), MPI_INT, MPI_COMM_WORLD));
  // Position here of every place in the mesh file (0: not held here).
  Array1<int> position(GlobalElements(mesh.elements), 0);
  // Places not held here stay 0 in position.
  for (int e = 1; e <= mesh.elements.nelements; ++e) position[place(e)] = e;

  sub.links.clear();
  int nsend = 0, nrecv = 0;
  for (int q = 0; q < np; ++q) {
    const auto qi = static_cast<std::size_t>(q);
    // Only processes with traffic in some direction become links.
    if (send_count[qi] == 0 && recv_count[qi] == 0) continue;
    Subdomain::Link link;
    link.process = q;
    link.recv = recv[qi];
    for (int k = 0; k < send_count[qi]; ++k) {
      const int e = position[asked[static_cast<std::size_t>(asked_offset[qi] + k)]];
      // A place not held here maps to 0, and a place held only as halo maps above nowned. Either
      // means the two processes disagree about ownership.
      if (e < 1 || e > sub.nowned)
        FatalError("SetupSubdomain: process " + std::to_string(q) + " asks for an element that process " +
                   std::to_string(sub.process) + " does not own");
      link.send.push_back(e);
    }
    // Offsets count elements; ExchangeHalo multiplies them by the number of fields of each
    // exchange.
    sub.send_offset.push_back(nsend);
    sub.recv_offset.push_back(nrecv);
    nsend += static_cast<int>(link.send.size());
    nrecv += static_cast<int>(link.recv.size());
    sub.links.push_back(std::move(link));
  }
  // Buffers are sized for kMaxExchangeFields, so any exchange within that limit fits without
  // reallocating.
  sub.send_buffer.assign(static_cast<std::size_t>(nsend) * kMaxExchangeFields, 0.0);
  sub.recv_buffer.assign(static_cast<std::size_t>(nrecv) * kMaxExchangeFields, 0.0);
  // One receive request and one send request per link, used by ExchangeHalo.
  g_requests.assign(2 * sub.links.size(), MPI_REQUEST_NULL);
}

void LogSummary(const Subdomain& sub) {
  WriteLogLine("");
  WriteLogLine("Sub-domain");
  // Domains are logged counting from 1, processes from 0.
  WriteValueLine("Domain                     : %", sub.process + 1);
  WriteValueLine("Owned elements             : %", sub.nowned);
  WriteValueLine("Halo layers                : %", sub.halo_layers);
  WriteValueLine("Halo elements              : %", sub.nlocal - sub.nowned);
  for (const Subdomain::Link& link : sub.links) {
    WriteValueLine("Connected domain           : %", link.process + 1);
    WriteValueLine(" Internal layer            : %", static_cast<int>(link.send.size()));
    WriteValueLine(" External layer            : %", static_cast<int>(link.recv.size()));
  }
}


}  // namespace

// Takes the partition part (sub-domain from 1 for each element) of the whole mesh, which only
// process 0 reads. The other processes pass an empty mesh and receive their part.
void SetupSubdomain(Mesh& mesh, const Array1<int>& part, int halo_layers, const RunControl& run,
                    Subdomain& sub) {
  sub = Subdomain{};
  sub.halo_layers = halo_layers;
  // With one process, or no process id, the whole mesh is owned by process 0, there is no halo and
  // no links, and sub stays inactive.
  if (run.nprocesses <= 1 || run.process_id < 0) {
    sub.nowned = sub.nlocal = mesh.elements.nelements;
    sub.owner.assign(sub.nlocal, 0);
    return;
  }
  sub.process = run.process_id;
  sub.nprocesses = run.nprocesses;
  std::vector<int> owner;  // of the held elements, in their order here
  try {
    if (sub.Root()) {
      const int ne = mesh.elements.nelements;
      std::vector<std::vector<int>> owned(static_cast<std::size_t>(sub.nprocesses));
      // Elements are visited in rising order, so each owned list comes out ascending, as
      // HeldElements expects.
      for (int e = 1; e <= ne; ++e) owned[static_cast<std::size_t>(part[e] - 1)].push_back(e);
      // Faces and their tables are dropped before cutting. Every process rebuilds them for its own
      // part in SetupSubdomainOfHeldMesh.
      DropGeometry(mesh);
      std::vector<char> mark(static_cast<std::size_t>(ne) + 1, 0);
      std::vector<int> node_mark(static_cast<std::size_t>(mesh.nodes.nnodes) + 1, 0);
      int count[3] = {0, 0, 0};
      // Process 0 cuts out every other process's part and sends it; its own
      // comes last, replacing the whole mesh.
      for (int q = sub.nprocesses - 1; q >= 0; --q) {
        const std::vector<int> held = HeldElements(mesh, owned[static_cast<std::size_t>(q)], halo_layers, mark, count);
        owner.resize(held.size());
        for (std::size_t k = 0; k < held.size(); ++k) owner[k] = part[held[k]] - 1;
        if (q != sub.process) {
          // count[0] travels as the owned count; the receiver takes nlocal from the length of
          // owner.
          SendHeldMesh(ExtractElements(mesh, held, node_mark), owner, count[0], q);
          continue;
        }
        sub.nowned = count[0];
        sub.nlocal = count[0] + count[1] + count[2];
        mesh = ExtractElements(mesh, held, node_mark);
        break;
      }
    } else {
      ReceiveHeldMesh(mesh, owner, sub.nowned);
      sub.nlocal = static_cast<int>(owner.size());
    }
  } catch (const std::bad_alloc&) {
    FatalError("SetupSubdomain: Out of memory");
  }
  SetupSubdomainOfHeldMesh(mesh, owner, sub.nowned, halo_layers, run, sub);
}

// Finishes a sub-domain from a held mesh whose elements are ordered owned first, then halo, with
// owner (process from 0) for each. It builds geometry, sets the owned and held counts of elements,
// faces and nodes, builds the links and writes the log. All processes must call it together,
// because SetupLinks uses collectives.
void SetupSubdomainOfHeldMesh(Mesh& mesh, const std::vector<int>& owner, int nowned, int halo_layers,
                              const RunControl& run, Subdomain& sub) {
  sub.halo_layers = halo_layers;
  sub.process = run.process_id;
  sub.nprocesses = run.nprocesses;
  sub.nowned = nowned;
  sub.nlocal = static_cast<int>(owner.size());
  try {
    sub.owner.assign(static_cast<int>(owner.size()), 0);
    std::copy(owner.begin(), owner.end(), sub.owner.begin());
    SetupMeshGeometry(mesh);
  } catch (const std::bad_alloc&) {
    FatalError("SetupSubdomain: Out of memory");
  }

  // Owned counts: the faces of owned elements come first (the elements
  // create their faces in order), and so do their nodes.
  ElementTable& el = mesh.elements;
  FaceTable& fc = mesh.faces;
  el.nelements_int = sub.nowned;
  el.nelements_local = sub.nlocal;
  int nf_local = 0;
  // nf_local is the largest face number of any held element.
  for (int e = 1; e <= sub.nlocal; ++e)
    for (int j = 1; j <= ElementFaceCount(el, e); ++j) nf_local = std::max(nf_local, ElementFace(el, e, j));
  fc.nfaces_local = nf_local;
  int nf = 0;
  // The loop counts the leading faces that touch an owned element (element2 is 0 on a boundary
  // face) and stops at the first face that touches none. Because owned faces come first, that
  // count is the owned face count.
  while (nf < fc.nfaces && (fc.element1[nf + 1] <= sub.nowned ||
                            (fc.element2[nf + 1] > 0 && fc.element2[nf + 1] <= sub.nowned)))
    ++nf;
  fc.nfaces_int = nf;
  int nn = 0;
  // The largest node number used by an owned element is the owned node count, since owned nodes
  // come first.
  for (int e = 1; e <= sub.nowned; ++e)
    for (int j = 1; j <= ElementNodeCount(el, e); ++j) nn = std::max(nn, ElementNode(el, e, j));
  mesh.nodes.nnodes_int = nn;

  SetupLinks(mesh, sub);
  LogSummary(sub);
}



// Finds the element that holds (x, y). With several processes, each searches only its owned
// elements, and the smallest file place over all processes wins. A point on a shared edge thus
// gets one element for the whole run. Every process holding that place, owned or halo, then sets
// element to it; owned is true only on its owner. Every process must call this when sub is active.
PointLocation LocatePoint(const Mesh& mesh, const SearchTree2D& tree, const Subdomain* sub, double x, double y) {
  PointLocation at;
  // On a layered mesh (single process), every element is owned, so owned just means the point was
  // found.
  if (tree.columns) {  // a layered mesh: one process
    at.element = FindElementID2DSearchTree(x, y, mesh, tree);
    at.place = FileIndex(mesh.elements.file_index, at.element);
    at.owned = at.element > 0;
    return at;
  }
  const bool several = sub != nullptr && sub->Active();
  const int nowned = several ? sub->nowned : mesh.elements.nelements;
  const Array1<int>& place = mesh.elements.file_index;
  // INT_MAX stands for "not found", so the minimum picks any real place over it.
  const int none = std::numeric_limits<int>::max();
  const int e = FindFirstElement2D(x, y, mesh, tree, nowned);
  int first = e > 0 ? FileIndex(place, e) : none;
  if (several) first = MinOverProcesses(first, *sub);
  // Found nowhere: at keeps its defaults on every process.
  if (first == none) return at;
  at.place = first;
  // The search tree leaf lists candidates, halo included. A process that does not hold the winning
  // place leaves element at its default.
  for (int c : SearchTreeLeaf(tree, x, y))
    if (FileIndex(place, c) == first) at.element = c;
  at.owned = at.element > 0 && at.element <= nowned;
  return at;
}

// Does what LocatePoint does for n points, but with one MPI_Allreduce for all of them instead of
// one per point. Every process must pass the same number of points, because the reduction is
// element-wise over n.
void LocatePoints(const Mesh& mesh, const SearchTree2D& tree, const Subdomain* sub, const std::vector<double>& x,
                  const std::vector<double>& y, std::vector<PointLocation>& at) {
  const std::size_t n = x.size();
  at.assign(n, PointLocation{});
  const bool several = sub != nullptr && sub->Active();
  if (tree.columns || !several) {
    for (std::size_t k = 0; k < n; ++k) at[k] = LocatePoint(mesh, tree, sub, x[k], y[k]);
    return;
  }
  const int none = std::numeric_limits<int>::max();
  std::vector<int> first(n, none);
  for (std::size_t k = 0; k < n; ++k) {
    const int e = FindFirstElement2D(x[k], y[k], mesh, tree, sub->nowned);
    if (e > 0) first[k] = FileIndex(mesh.elements.file_index, e);
  }
  MinOverProcesses(first.data(), static_cast<int>(n), *sub);
  for (std::size_t k = 0; k < n; ++k) {
    if (first[k] == none) continue;
    at[k].place = first[k];
    for (int e : SearchTreeLeaf(tree, x[k], y[k]))
      if (FileIndex(mesh.elements.file_index, e) == first[k]) at[k].element = e;
    at[k].owned = at[k].element > 0 && at[k].element <= sub->nowned;
  }
}

// Copies each listed field from owned elements to the matching halo elements on neighbouring
// processes. Values are packed element by element, field by field. With two fields and one code,
// each element takes 3 doubles, and the link's offset is scaled by 3.
void ExchangeHalo(Subdomain& sub, std::initializer_list<Array1<double>*> fields,
                  std::initializer_list<Array1<int>*> codes) {
  if (!sub.Active()) return;
  const int nf = static_cast<int>(fields.size() + codes.size());
  // The buffers from SetupLinks hold kMaxExchangeFields values per element, so more fields would
  // overrun them.
  if (nf > kMaxExchangeFields) FatalError("ExchangeHalo: too many fields in one exchange");
  TimingSet& timing = MpiTimings();
  const bool timed = !timing.timers.empty();
  if (timed) {
    StartTiming(timing, kMpiTimerTotal);
    StartTiming(timing, kMpiTimerHalo);
  }
  const int nlinks = static_cast<int>(sub.links.size());
  // All receives are posted before any send, so neighbours sending to each other cannot block.
  for (int l = 0; l < nlinks; ++l) {
    const Subdomain::Link& link = sub.links[static_cast<std::size_t>(l)];
    double* buf = sub.recv_buffer.data() + static_cast<std::size_t>(sub.recv_offset[static_cast<std::size_t>(l)]) * nf;
    CheckMpiCall(MPI_Irecv(buf, static_cast<int>(link.recv.size()) * nf, MPI_DOUBLE, link.process, kHaloTag,
                           MPI_COMM_WORLD, &g_requests[static_cast<std::size_t>(l)]));
  }
  for (int l = 0; l < nlinks; ++l) {
    const Subdomain::Link& link = sub.links[static_cast<std::size_t>(l)];
    double* buf = sub.send_buffer.data() + static_cast<std::size_t>(sub.send_offset[static_cast<std::size_t>(l)]) * nf;
    std::size_t k = 0;
    for (int e : link.send) {
      for (const Array1<double>* a : fields) buf[k++] = (*a)[e];
      for (const Array1<int>* a : codes) buf[k++] = (*a)[e];
    }
    CheckMpiCall(MPI_Isend(buf, static_cast<int>(link.send.size()) * nf, MPI_DOUBLE, link.process, kHaloTag,
                           MPI_COMM_WORLD, &g_requests[static_cast<std::size_t>(nlinks + l)]));
  }
  // Waits for both sends and receives: unpacking needs the data, and the send buffer must not be
  // rewritten by the next exchange while a send is pending.
  CheckMpiCall(MPI_Waitall(2 * nlinks, g_requests.data(), MPI_STATUSES_IGNORE));
  for (int l = 0; l < nlinks; ++l) {
    const Subdomain::Link& link = sub.links[static_cast<std::size_t>(l)];
    const double* buf =
        sub.recv_buffer.data() + static_cast<std::size_t>(sub.recv_offset[static_cast<std::size_t>(l)]) * nf;
    std::size_t k = 0;
    for (int e : link.recv) {
      for (Array1<double>* a : fields) (*a)[e] = buf[k++];
      // Codes travel as doubles; every int value converts back exactly.
      for (Array1<int>* a : codes) (*a)[e] = static_cast<int>(buf[k++]);
    }
  }
  if (timed) {
    StopTiming(timing, kMpiTimerHalo);
    StopTiming(timing, kMpiTimerTotal);
  }
}

// pairs holds npairs (index, value) pairs as doubles. Process 0 writes its own pairs into
// into[index], then receives one message from each other process in order 1, 2, …. buffer must be
// large enough for the biggest message; the received length comes from the status. The other
// processes only send.
void GatherPart(const Subdomain* sub, const double* pairs, int npairs, double* into, std::vector<double>& buffer) {
  const bool several = sub != nullptr && sub->Active();
  if (several && !sub->Root()) {
    CheckMpiCall(MPI_Send(pairs, 2 * npairs, MPI_DOUBLE, 0, kGatherTag, MPI_COMM_WORLD));
    return;
  }
  for (int k = 0; k < npairs; ++k) into[static_cast<std::size_t>(pairs[2 * k])] = pairs[2 * k + 1];
  if (!several) return;
  for (int q = 1; q < sub->nprocesses; ++q) {
    MPI_Status status;
    CheckMpiCall(MPI_Recv(buffer.data(), static_cast<int>(buffer.size()), MPI_DOUBLE, q, kGatherTag, MPI_COMM_WORLD,
                          &status));
    int n = 0;
    CheckMpiCall(MPI_Get_count(&status, MPI_DOUBLE, &n));
    // k + 1 < n drops a trailing unpaired value.
    for (int k = 0; k + 1 < n; k += 2)
      into[static_cast<std::size_t>(buffer[static_cast<std::size_t>(k)])] = buffer[static_cast<std::size_t>(k) + 1];
  }
}

// Ranks each value of mine among the distinct values of every process's list, counting from 0. It
// returns the number of distinct values on every process. Example: lists {7, 3} and {3, 9} give
// distinct {3, 7, 9}, ranks {1, 0} and {0, 2}, and 3.
long RanksOfPlaces(const Subdomain* sub, const std::vector<int>& mine, std::vector<int>& ranks) {
  std::vector<int> all, counts;
  GatherLists(sub, mine, all, &counts);
  const bool several = sub != nullptr && sub->Active();
  std::vector<int> all_ranks(all.size());
  long distinct = 0;
  // Only process 0 holds all lists; elsewhere all_ranks is empty and distinct 0 until the
  // broadcast.
  if (!several || sub->Root()) {
    std::vector<int> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    distinct = static_cast<long>(sorted.size());
    for (std::size_t k = 0; k < all.size(); ++k)
      all_ranks[k] = static_cast<int>(std::lower_bound(sorted.begin(), sorted.end(), all[k]) - sorted.begin());
  }
  if (!several) {
    ranks = std::move(all_ranks);
    return distinct;
  }
  ranks.assign(mine.size(), 0);
  std::vector<int> offsets(counts.size(), 0);
  // These offsets match the ones GatherListsOf used on process 0, so each process gets back the
  // ranks of its own list. On other processes counts is empty and MPI_Scatterv ignores the send
  // side.
  for (std::size_t q = 1; q < counts.size(); ++q) offsets[q] = offsets[q - 1] + counts[q - 1];
  CheckMpiCall(MPI_Scatterv(all_ranks.data(), counts.data(), offsets.data(), MPI_INT, ranks.data(),
                            static_cast<int>(mine.size()), MPI_INT, 0, MPI_COMM_WORLD));
  CheckMpiCall(MPI_Bcast(&distinct, 1, MPI_LONG, 0, MPI_COMM_WORLD));
  return distinct;
}

namespace {

// Concatenates every process's list onto process 0 in process order; all is empty on the others.
// counts_out gets the per-process sizes on process 0, nothing elsewhere, and one entry with a
// single process.
template <class T>
void GatherListsOf(const Subdomain* sub, const std::vector<T>& mine, std::vector<T>& all, MPI_Datatype type,
                   std::vector<int>* counts_out) {
  all.clear();
  if (sub == nullptr || !sub->Active()) {
    all = mine;
    if (counts_out) counts_out->assign(1, static_cast<int>(mine.size()));
    return;
  }
  const int np = sub->nprocesses;
  const int n = static_cast<int>(mine.size());
  // Counts matter only on process 0; other processes get one entry so the buffer exists.
  std::vector<int> counts(sub->Root() ? static_cast<std::size_t>(np) : 1, 0);
  std::vector<int> offsets(counts.size(), 0);
  CheckMpiCall(MPI_Gather(&n, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD));
  std::size_t total = 0;
  if (sub->Root())
    for (int q = 0; q < np; ++q) {
      offsets[static_cast<std::size_t>(q)] = static_cast<int>(total);
      total += static_cast<std::size_t>(counts[static_cast<std::size_t>(q)]);
    }
  all.resize(total);
  CheckMpiCall(MPI_Gatherv(mine.data(), n, type, all.data(), counts.data(), offsets.data(), type, 0,
                           MPI_COMM_WORLD));
  if (counts_out) {
    if (sub->Root()) *counts_out = std::move(counts);
    else counts_out->clear();
  }
}

}  // namespace

void GatherLists(const Subdomain* sub, const std::vector<int>& mine, std::vector<int>& all, std::vector<int>* counts) {
  GatherListsOf(sub, mine, all, MPI_INT, counts);
}

void GatherLists(const Subdomain* sub, const std::vector<double>& mine, std::vector<double>& all) {
  GatherListsOf(sub, mine, all, MPI_DOUBLE, nullptr);
}

void SetupSlotGather(const Subdomain* sub, SlotGather& g) {
  g.send.assign(g.mine.size(), 0.0);
  std::vector<int> all, counts;  // counts: on process 0 only
  GatherLists(sub, g.mine, all, &counts);
  g.slots.clear();
  std::size_t largest = 0, at = 0;
  for (int c : counts) {
    const auto n = static_cast<std::size_t>(c);
    g.slots.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                         all.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    largest = std::max(largest, n);
  }
  g.buffer.assign(largest, 0.0);
}

// The caller fills g.send in the order of g.mine. Process 0 writes its own values directly and
// then receives the others' values in process order.
void GatherSlots(const Subdomain* sub, SlotGather& g, double* into) {
  if (sub == nullptr || !sub->Active() || sub->Root()) {
    for (std::size_t k = 0; k < g.mine.size(); ++k) into[g.mine[k]] = g.send[k];
    if (sub == nullptr || !sub->Active()) return;
  } else {
    // A process with no slots sends nothing, and process 0 skips it because slots[q] is empty, so
    // no zero-length message is posted on either side.
    if (!g.send.empty())
      CheckMpiCall(MPI_Send(g.send.data(), static_cast<int>(g.send.size()), MPI_DOUBLE, 0, kSlotTag,
                            MPI_COMM_WORLD));
    return;
  }
  for (int q = 1; q < sub->nprocesses; ++q) {
    const std::vector<int>& at = g.slots[static_cast<std::size_t>(q)];
    if (at.empty()) continue;
    CheckMpiCall(MPI_Recv(g.buffer.data(), static_cast<int>(at.size()), MPI_DOUBLE, q, kSlotTag, MPI_COMM_WORLD,
                          MPI_STATUS_IGNORE));
    for (std::size_t k = 0; k < at.size(); ++k) into[at[k]] = g.buffer[k];
  }
}

// The reductions must be called by every process when sub is active; otherwise they return the
// input unchanged.
double MaxOverProcesses(double value, const Subdomain& sub) {
  if (!sub.Active()) return value;
  double r = value;
  CheckMpiCall(MPI_Allreduce(&value, &r, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD));
  return r;
}

int MaxOverProcesses(int value, const Subdomain& sub) {
  if (!sub.Active()) return value;
  int r = value;
  CheckMpiCall(MPI_Allreduce(&value, &r, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD));
  return r;
}

int MinOverProcesses(int value, const Subdomain& sub) {
  if (!sub.Active()) return value;
  int r = value;
  CheckMpiCall(MPI_Allreduce(&value, &r, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD));
  return r;
}

// Reduces the n values element by element in place, so every process must pass the same n.
void MinOverProcesses(int* values, int n, const Subdomain& sub) {
  if (!sub.Active() || n <= 0) return;
  CheckMpiCall(MPI_Allreduce(MPI_IN_PLACE, values, n, MPI_INT, MPI_MIN, MPI_COMM_WORLD));
}

// Sums in long long on every process.
long long SumOverProcesses(long long value, const Subdomain& sub) {
  if (!sub.Active()) return value;
  long long r = value;
  CheckMpiCall(MPI_Allreduce(&value, &r, 1, MPI_LONG_LONG, MPI_SUM, MPI_COMM_WORLD));
  return r;
}

void SumOverProcesses(double* values, int n, const Subdomain& sub) {
  if (!sub.Active() || n <= 0) return;
  CheckMpiCall(MPI_Allreduce(MPI_IN_PLACE, values, n, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD));
}

}  // namespace vhd
