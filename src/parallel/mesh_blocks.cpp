/*
 * Reads a 2D mesh file as contiguous blocks spread over all MPI processes, checks it together and
 * orders its elements along a space-filling curve. It then builds each process's held mesh from
 * its owned elements plus halo layers. Process p holds places BlockStart(count, np, p) + 1 through
 * BlockStart(count, np, p + 1) of both nodes and elements. Process 0 parses an ASCII .mesh and
 * streams it out, while every process reads its own slice of a .zrnu. Nearly every function here
 * is collective, so all processes must call them in the same sequence through AllToAll, AskAll,
 * SampleSort and reductions. BlockReadingOf's read and check share the marks of used nodes;
 * SetupSubdomainFromBlocks then replaces each block with the held part, or GatherMeshBlocks
 * collects the whole mesh on process 0.
 */
#include "parallel/mesh_blocks.hpp"

#define OMPI_SKIP_MPICXX 1
#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <thread>

#include "io/zrn.hpp"
#include "log/log.hpp"
#include "mesh/domain.hpp"
#include "mesh/reorder.hpp"
#include "mesh/read_text.hpp"
#include "parallel/message_passing.hpp"
#include "parallel/partition.hpp"
#include "parallel/subdomain.hpp"

namespace vhd {

namespace {

// One tag for every block message: MPI keeps messages between one pair of processes with one tag
// in the order sent, which keeps header, nodes and elements in sequence.
constexpr int kBlockTag = 4720;
constexpr int kChunk = 1 << 16;       // records per message of the stream
constexpr int kMaxElementNodes = 9;   // nodes of one element

// ---- blocks -------------------------------------------------------------------------------

int Rank() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

int Size() {
  int size = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  return size;
}

// Places before the block of process p (count places over nprocesses).
int BlockStart(int count, int nprocesses, int p) {
  // The product is taken in 64 bits so count * p cannot overflow int; e.g. 10 places over 3
  // processes give starts 0, 3, 6 and 10, so blocks of 3, 3 and 4.
  return static_cast<int>(static_cast<long long>(count) * p / nprocesses);
}

// The process whose block holds place (1 .. count).
int BlockOf(int place, int count, int nprocesses) {
  // A first estimate, then corrected in both directions against BlockStart; e.g. place 4 of 10
  // over 3 processes estimates 9 / 10 = 0, then moves to 1 because process 1 starts after 3 < 4,
  // and stops since process 2 starts after 6.
  int p = static_cast<int>(static_cast<long long>(place - 1) * nprocesses / count);
  while (p > 0 && BlockStart(count, nprocesses, p) >= place) --p;
  while (p < nprocesses - 1 && BlockStart(count, nprocesses, p + 1) < place) ++p;
  return p;
}

// Waits for a receive while process 0 parses the file, without spinning.
void WaitQuietly(MPI_Request& request, MPI_Status& status) {
  // Polls with MPI_Test and sleeps 2 ms between tries, so a long parse on process 0 costs the
  // waiting processes little CPU.
  int done = 0;
  for (;;) {
    CheckMpiCall(MPI_Test(&request, &done, &status));
    if (done) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

template <class T>
MPI_Datatype Bytes() {
  // One committed contiguous type per T, built on first use and kept for the run, so counts in the
  // exchanges below are in records rather than bytes; T travels as its raw bytes.
  static MPI_Datatype type = [] {
    MPI_Datatype t;
    CheckMpiCall(MPI_Type_contiguous(static_cast<int>(sizeof(T)), MPI_BYTE, &t));
    CheckMpiCall(MPI_Type_commit(&t));
    return t;
  }();
  return type;
}

// out[q] to process q; returns what the processes sent here, in process order.
template <class T>
std::vector<T> AllToAll(const std::vector<std::vector<T>>& out) {
  // np is taken from out.size(), so callers pass exactly one vector per process.
  const int np = static_cast<int>(out.size());
  std::vector<int> scount(np), sdispl(np), rcount(np), rdispl(np);
  std::size_t total = 0;
  for (int q = 0; q < np; ++q) {
    scount[q] = static_cast<int>(out[q].size());
    sdispl[q] = static_cast<int>(total);
    total += out[q].size();
  }
  // MPI counts and displacements are int, so the concatenated send must stay within INT_MAX
  // records.
  if (total > static_cast<std::size_t>(INT_MAX)) FatalError("SetupSubdomainFromBlocks: a message is too long");
  std::vector<T> send;
  send.reserve(total);
  for (const auto& v : out) send.insert(send.end(), v.begin(), v.end());
  // Counts go first so each process can size its receive buffer and place each sender's records at
  // its running displacement.
  CheckMpiCall(MPI_Alltoall(scount.data(), 1, MPI_INT, rcount.data(), 1, MPI_INT, MPI_COMM_WORLD));
  long long rtotal = 0;
  for (int q = 0; q < np; ++q) {
    rdispl[q] = static_cast<int>(rtotal);
    rtotal += rcount[q];
  }
  if (rtotal > INT_MAX) FatalError("SetupSubdomainFromBlocks: a message is too long");
  std::vector<T> recv(static_cast<std::size_t>(rtotal));
  CheckMpiCall(MPI_Alltoallv(send.data(), scount.data(), sdispl.data(), Bytes<T>(), recv.data(), rcount.data(),
                             rdispl.data(), Bytes<T>(), MPI_COMM_WORLD));
  return recv;
}

// Requests and their answers: ask[q] holds the keys asked of process q;
// every process answers each key it was asked with answer(key, out), which
// appends the answer's records to out. Returns the answers to this
// process's keys, by process in order, each process's in the order asked.
template <class R, class Answer>
std::vector<R> AskAll(const std::vector<std::vector<int>>& ask, Answer answer) {
  const int np = static_cast<int>(ask.size());
  std::vector<int> mine(static_cast<std::size_t>(np)), count(static_cast<std::size_t>(np));
  for (int q = 0; q < np; ++q) mine[static_cast<std::size_t>(q)] = static_cast<int>(ask[static_cast<std::size_t>(q)].size());
  // count[q] is how many keys process q asked here; the loop below answers them in exactly that
  // order, so each asker's answers line up with its keys.
  CheckMpiCall(MPI_Alltoall(mine.data(), 1, MPI_INT, count.data(), 1, MPI_INT, MPI_COMM_WORLD));
  const std::vector<int> asked = AllToAll(ask);
  std::vector<std::vector<R>> out(static_cast<std::size_t>(np));
  std::size_t at = 0;
  // An answer may append any number of records, none included; the askers get them concatenated
  // with no split per key.
  for (int q = 0; q < np; ++q)
    for (int i = 0; i < count[static_cast<std::size_t>(q)]; ++i) answer(asked[at++], out[static_cast<std::size_t>(q)]);
  return AllToAll(out);
}

// The process owning run number r, given the first run (from 0) of every
// process's slice and the count at the end.
int SliceOwner(const std::vector<int>& starts, int r) {
  // With starts {0, 3, 6, 10}, run 4 searches for 3, upper_bound lands on index 2, and the owner
  // is process 1, which holds runs 4 .. 6.
  return static_cast<int>(std::upper_bound(starts.begin(), starts.end(), r - 1) - starts.begin()) - 1;
}

// Sorts the records of all processes together: afterwards each process holds
// a run of the sorted sequence, the runs in process order (their lengths
// vary). Regular samples choose the splitters.
template <class T, class Less>
void SampleSort(std::vector<T>& v, Less less) {
  std::sort(v.begin(), v.end(), less);
  const int np = Size();
  if (np == 1) return;
  std::vector<T> mine;
  // Up to np - 1 regular samples of the locally sorted run; with 8 records and np 4, positions 2,
  // 4 and 6. An empty process contributes none.
  for (int i = 1; i < np && !v.empty(); ++i) mine.push_back(v[v.size() * static_cast<std::size_t>(i) / np]);
  const int n = static_cast<int>(mine.size());
  std::vector<int> count(np), displ(np);
  CheckMpiCall(MPI_Allgather(&n, 1, MPI_INT, count.data(), 1, MPI_INT, MPI_COMM_WORLD));
  int total = 0;
  for (int q = 0; q < np; ++q) {
    displ[q] = total;
    total += count[q];
  }
  std::vector<T> samples(static_cast<std::size_t>(total));
  CheckMpiCall(MPI_Allgatherv(mine.data(), n, Bytes<T>(), samples.data(), count.data(), displ.data(), Bytes<T>(),
                              MPI_COMM_WORLD));
  std::sort(samples.begin(), samples.end(), less);
  std::vector<T> splitters;
  // Every process picks the same splitters from the same gathered samples; with no samples at all
  // there are none and every record goes to process 0.
  for (int i = 1; i < np && total > 0; ++i) splitters.push_back(samples[samples.size() * static_cast<std::size_t>(i) / np]);
  std::vector<std::vector<T>> out(static_cast<std::size_t>(np));
  for (const T& x : v) {
    // upper_bound sends a record equal to a splitter to the higher process, so equal records stay
    // together on one process.
    const auto q = std::upper_bound(splitters.begin(), splitters.end(), x, less) - splitters.begin();
    out[static_cast<std::size_t>(q)].push_back(x);
  }
  // Frees the local copy before the exchange, since out already holds every record.
  std::vector<T>().swap(v);
  v = AllToAll(out);
  // The received run is a concatenation of separately sorted pieces, one per sender, hence the
  // final sort.
  std::sort(v.begin(), v.end(), less);
}

// Records before this process's run of a sorted sequence.
long long RecordsBefore(std::size_t mine) {
  long long n = static_cast<long long>(mine), before = 0;
  CheckMpiCall(MPI_Exscan(&n, &before, 1, MPI_LONG_LONG, MPI_SUM, MPI_COMM_WORLD));
  // MPI_Exscan leaves the result on rank 0 undefined, so it is set to 0 there.
  return Rank() == 0 ? 0 : before;
}

// The fault that a reading of the whole mesh would meet first: the one of
// the smallest `order` over the processes (LLONG_MAX: none here). Returns
// its text on every process, empty when no process found one.
std::string FirstFault(long long order, const std::string& text) {
  // Laid out as MPI_LONG_INT expects, a long then an int; MPI_MINLOC takes the smallest order and,
  // on a tie, the lowest rank.
  struct {
    long order;
    int rank;
  } in{static_cast<long>(order), Rank()}, out{};
  CheckMpiCall(MPI_Allreduce(&in, &out, 1, MPI_LONG_INT, MPI_MINLOC, MPI_COMM_WORLD));
  if (out.order == LONG_MAX) return {};
  int length = static_cast<int>(text.size());
  // The winning rank broadcasts the length first so the others can size the string before the text
  // follows.
  CheckMpiCall(MPI_Bcast(&length, 1, MPI_INT, out.rank, MPI_COMM_WORLD));
  std::string all = text;
  all.resize(static_cast<std::size_t>(length));
  CheckMpiCall(MPI_Bcast(all.data(), length, MPI_CHAR, out.rank, MPI_COMM_WORLD));
  return all;
}

// ---- the stream of an ASCII mesh ----------------------------------------------------------

struct NodeLine {
  int id, code;
  double x, y, z;
};

// Block position k (from 1) gets file place first_node + k; at least one slot is allocated even
// for an empty block.
void AllocateBlock(Mesh& block, int nnodes, int first_node, int count) {
  AllocateNodes(block.nodes, std::max(1, count));
  block.nodes.file_index.assign(std::max(1, count), 0);
  block.nodes.nnodes_global = nnodes;
  for (int k = 1; k <= count; ++k) block.nodes.file_index[k] = first_node + k;
}

// Same layout for elements: position k is file place first + k, and nindexes sizes the node list.
void AllocateElementBlock(Mesh& block, int nelements, int nindexes, int first, int count) {
  AllocateElementsBasic(block.elements, std::max(1, count), std::max(1, nindexes));
  block.elements.file_index.assign(std::max(1, count), 0);
  block.elements.nelements_global = nelements;
  for (int k = 1; k <= count; ++k) block.elements.file_index[k] = first + k;
}

// Process 0's side: parses the file and sends every block to its process.
struct Streamer : AsciiMeshSink {
  Mesh& block;
  int np;
  int nnodes = 0, nelements = 0, max_nodes = 0;
  // Counts of nodes and elements parsed so far, i.e. the file place of the record being handled.
  int node_place = 0, element_place = 0;
  int to = 0;  // process of the records in the buffer
  std::vector<NodeLine> nodes;
  std::vector<int> elements;  // id, type, n, nodes (n of them) per element
  // Element records in `elements`, which holds a varying number of ints per record.
  int buffered = 0;

  Streamer(Mesh& b, int n) : block(b), np(n) {}

  // Every other process gets node count, unit code and projection length, then the projection
  // text, in the order ReceiveBlock reads them. Process 0 then allocates its own block of places 1
  // .. BlockStart(nn, np, 1).
  void Header(int nn, int unit_code, const std::string& projection) override {
    nnodes = nn;
    block.unit_code = unit_code;
    block.projection = projection;
    block.ndim = 2;
    int head[3] = {nn, unit_code, static_cast<int>(projection.size())};
    for (int q = 1; q < np; ++q) {
      CheckMpiCall(MPI_Send(head, 3, MPI_INT, q, kBlockTag, MPI_COMM_WORLD));
      CheckMpiCall(MPI_Send(projection.data(), head[2], MPI_CHAR, q, kBlockTag, MPI_COMM_WORLD));
    }
    AllocateBlock(block, nn, 0, BlockStart(nn, np, 1));
  }
  void SendNodes() {
    if (!nodes.empty())
      CheckMpiCall(MPI_Send(nodes.data(), static_cast<int>(nodes.size()), Bytes<NodeLine>(), to, kBlockTag,
                            MPI_COMM_WORLD));
    nodes.clear();
  }
  void Node(int id, double x, double y, double z, int code) override {
    // Places ascend through the file and blocks are contiguous, so the destination only moves
    // forward; the buffer goes out when the destination changes or it reaches kChunk records, the
    // size of the receiver's buffer.
    const int q = BlockOf(++node_place, nnodes, np);
    if (q == 0) {
      AddNode(block.nodes, id, x, y, z, code);
      return;
    }
    if (q != to || nodes.size() == static_cast<std::size_t>(kChunk)) SendNodes();
    to = q;
    nodes.push_back({id, code, x, y, z});
  }
  void ElementHeader(int ne, int mn) override {
    // Leftover nodes must go before the element header: a receiver keeps taking node messages on
    // this one tag until its block is full.
    SendNodes();
    nelements = ne;
    max_nodes = mn;
    int head[2] = {ne, mn};
    for (int q = 1; q < np; ++q) CheckMpiCall(MPI_Send(head, 2, MPI_INT, q, kBlockTag, MPI_COMM_WORLD));
    // Process 0's element block is sized as its element count times the maximal nodes per element.
    AllocateElementBlock(block, ne, BlockStart(ne, np, 1) * mn, 0, BlockStart(ne, np, 1));
    // Resets the destination so the first element buffer starts afresh.
    to = 0;
  }
  void SendElements() {
    if (!elements.empty())
      CheckMpiCall(MPI_Send(elements.data(), static_cast<int>(elements.size()), MPI_INT, to, kBlockTag,
                            MPI_COMM_WORLD));
    elements.clear();
    buffered = 0;
  }
  void Element(int id, int type, int n, const int* node) override {
    const int q = BlockOf(++element_place, nelements, np);
    if (q == 0) {
      AddElement(block.elements, id, type, n, node);
      return;
    }
    // buffered counts records, not ints; the receiver's buffer holds kChunk * (3 +
    // kMaxElementNodes) ints.
    if (q != to || buffered == kChunk) SendElements();
    to = q;
    // Flattened as id, type, n, then the n node places; ReceiveBlock walks the same layout.
    elements.insert(elements.end(), {id, type, n});
    elements.insert(elements.end(), node, node + n);
    ++buffered;
  }
  // Sends the last element buffer, which no later record would flush.
  void End() override { SendElements(); }
};

// The other processes' side: their block, as process 0 parses it.
void ReceiveBlock(Mesh& block, int np, int p) {
  MPI_Request request = MPI_REQUEST_NULL;
  MPI_Status status;
  int head[3] = {0, 0, 0};
  // Nonblocking receive plus WaitQuietly, since the header only comes once process 0 has read the
  // file's header.
  CheckMpiCall(MPI_Irecv(head, 3, MPI_INT, 0, kBlockTag, MPI_COMM_WORLD, &request));
  WaitQuietly(request, status);
  block.unit_code = head[1];
  block.ndim = 2;
  block.projection.assign(static_cast<std::size_t>(head[2]), ' ');
  CheckMpiCall(MPI_Recv(block.projection.data(), head[2], MPI_CHAR, 0, kBlockTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE));
  const int nnodes = head[0];
  // Bounds come from the same BlockStart that process 0's BlockOf uses, so both sides agree which
  // places arrive here.
  const int first = BlockStart(nnodes, np, p), count = BlockStart(nnodes, np, p + 1) - first;
  AllocateBlock(block, nnodes, first, count);
  std::vector<NodeLine> nodes(static_cast<std::size_t>(kChunk));
  // Loops until the block is full; an empty block expects no node message. A message that is empty
  // or would overfill the block stops the run.
  while (block.nodes.nnodes < count) {
    CheckMpiCall(MPI_Irecv(nodes.data(), kChunk, Bytes<NodeLine>(), 0, kBlockTag, MPI_COMM_WORLD, &request));
    WaitQuietly(request, status);
    int got = 0;
    CheckMpiCall(MPI_Get_count(&status, Bytes<NodeLine>(), &got));
    if (got < 1 || block.nodes.nnodes + got > count) FatalError("ReadMeshBlocks: process 0 sent a wrong block of nodes");
    for (int k = 0; k < got; ++k) {
      const NodeLine& l = nodes[static_cast<std::size_t>(k)];
      AddNode(block.nodes, l.id, l.x, l.y, l.z, l.code);
    }
  }
  CheckMpiCall(MPI_Irecv(head, 2, MPI_INT, 0, kBlockTag, MPI_COMM_WORLD, &request));
  WaitQuietly(request, status);
  const int nelements = head[0], max_nodes = head[1];
  // Element bounds are derived the same way; the node list is sized for ecount elements of
  // max_nodes each.
  const int efirst = BlockStart(nelements, np, p), ecount = BlockStart(nelements, np, p + 1) - efirst;
  AllocateElementBlock(block, nelements, ecount * max_nodes, efirst, ecount);
  std::vector<int> ints(static_cast<std::size_t>(kChunk) * (3 + kMaxElementNodes));
  while (block.elements.nelements < ecount) {
    CheckMpiCall(MPI_Irecv(ints.data(), static_cast<int>(ints.size()), MPI_INT, 0, kBlockTag, MPI_COMM_WORLD,
                           &request));
    WaitQuietly(request, status);
    int got = 0;
    CheckMpiCall(MPI_Get_count(&status, MPI_INT, &got));
    // at + 3 <= got ensures a record's header is present; the checks then bound n by max_nodes,
    // the message end and the block size before AddElement reads n nodes.
    for (int at = 0; at + 3 <= got;) {
      const int n = ints[static_cast<std::size_t>(at) + 2];
      if (n < 1 || n > max_nodes || at + 3 + n > got || block.elements.nelements >= ecount)
        FatalError("ReadMeshBlocks: process 0 sent a wrong block of elements");
      AddElement(block.elements, ints[static_cast<std::size_t>(at)], ints[static_cast<std::size_t>(at) + 1], n,
                 ints.data() + at + 3);
      at += 3 + n;
    }
  }
}

// ---- nodes asked of their blocks -------------------------------------------------------------

struct NodeData {
  // place is the file place; run is the node's run number when the caller supplies them, else 0.
  int place = 0, id = 0, code = 0, run = 0;
  double x = 0, y = 0, z = 0, value = 0;
};

// The nodes at `places` (ascending, unique) from the blocks that hold them,
// in that order. used: marks (by block position) the nodes of this block
// that any process asked for; run: this block's node run numbers, if formed.
std::vector<NodeData> FetchNodes(const Mesh& block, const std::vector<int>& places, std::vector<char>* used = nullptr,
                                 const std::vector<int>* run = nullptr) {
  const NodeTable& nd = block.nodes;
  // first is the number of places before this block, so place n sits at block position n - first.
  const int np = Size(), nn = nd.nnodes_global, first = BlockStart(nn, np, Rank());
  std::vector<std::vector<int>> ask(static_cast<std::size_t>(np));
  // places ascend and BlockOf never decreases, so answers return per process in process order and
  // the result stays ascending by place, which Find relies on.
  for (int n : places) ask[static_cast<std::size_t>(BlockOf(n, nn, np))].push_back(n);
  return AskAll<NodeData>(ask, [&](int n, std::vector<NodeData>& out) {
    const int k = n - first;
    // Marks the node in its own block whenever any process asks for it, so after every process has
    // asked, unmarked nodes are in no element.
    if (used) (*used)[static_cast<std::size_t>(k - 1)] = 1;
    out.push_back({n, nd.id[k], nd.code[k], run ? (*run)[static_cast<std::size_t>(k - 1)] : 0, nd.x[k], nd.y[k],
                   nd.z[k], nd.value[k]});
  });
}

// The distinct node places of this block's elements, ascending.
std::vector<int> BlockElementNodes(const ElementTable& el) {
  // The block's element node lists from position 1 to the end recorded in node_start, as node
  // places.
  std::vector<int> places(el.node_list.data() + 1, el.node_list.data() + el.node_start[el.nelements + 1]);
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  return places;
}

const NodeData& Find(const std::vector<NodeData>& nodes, int place) {
  // nodes must be sorted by place, as FetchNodes returns them.
  const auto it = std::lower_bound(nodes.begin(), nodes.end(), place,
                                   [](const NodeData& d, int p) { return d.place < p; });
  return *it;
}

// ---- checks --------------------------------------------------------------------------------

void RefuseFirst(long long order, const std::string& text, const std::string& file_name) {
  // Collective: every process calls this, with LLONG_MAX when it found nothing, so all stop with
  // the same text or all continue.
  const std::string fault = FirstFault(order, text);
  if (!fault.empty()) FileError("ReadMesh", file_name, fault);
}

struct ElementNodes {
  // The element's node places, sorted, n of them, and its file place e.
  int n;
  int node[kMaxElementNodes];
  int e;
};

bool NodesLess(const ElementNodes& a, const ElementNodes& b) {
  // Orders by node list, then by element place, so equal node sets sort next to each other in a
  // fixed order.
  if (std::lexicographical_compare(a.node, a.node + a.n, b.node, b.node + b.n)) return true;
  return std::equal(a.node, a.node + a.n, b.node, b.node + b.n) && a.e < b.e;
}

bool SameNodes(const ElementNodes& a, const ElementNodes& b) {
  return std::equal(a.node, a.node + a.n, b.node, b.node + b.n);
}

// The first pair of equal neighbours in the sorted sequence (whose run on
// this process is `v`), as a fault order (this process's rank) and the pair.
template <class T, class Same>
long long FirstEqualPair(const std::vector<T>& v, Same same, T& a, T& b) {
  const int np = Size();
  // The first record of every process, to compare across the seams.
  struct Head {
    int has;
    T first;
  } mine{!v.empty(), v.empty() ? T{} : v.front()};
  std::vector<Head> heads(static_cast<std::size_t>(np));
  // Collective: every process must reach this, even with an empty run.
  CheckMpiCall(MPI_Allgather(&mine, 1, Bytes<Head>(), heads.data(), 1, Bytes<Head>(), MPI_COMM_WORLD));
  for (std::size_t i = 1; i < v.size(); ++i)
    if (same(v[i - 1], v[i])) {
      a = v[i - 1];
      b = v[i];
      // The rank serves as the order, so FirstFault reports the pair of the lowest process, the
      // earliest in the sorted sequence.
      return Rank();
    }
  // Across the seam, the last record is compared with the first of the next non-empty process
  // only; the break stops after that one.
  if (!v.empty())
    for (int q = Rank() + 1; q < np; ++q)
      if (heads[static_cast<std::size_t>(q)].has) {
        if (same(v.back(), heads[static_cast<std::size_t>(q)].first)) {
          a = v.back();
          b = heads[static_cast<std::size_t>(q)].first;
          return Rank();
        }
        break;
      }
  return LLONG_MAX;
}

// CheckMeshGeometry over the blocks (before the projection). used: marks
// the nodes of this block that some element holds (for CheckBlocks).
void CheckBlockGeometry(const Mesh& block, const std::string& file_name, std::vector<char>& used) {
  // Each stage ends in RefuseFirst, which every process must reach; where the order is the file
  // place, the fault reported is the earliest in the file.
  const NodeTable& nd = block.nodes;
  const ElementTable& el = block.elements;
  constexpr int kMaxNodeCode = 99999;
  long long order = LLONG_MAX;
  std::string text;
  // Stops at the block's first faulty node; later nodes of this block cannot be first in the file.
  for (int k = 1; k <= nd.nnodes && order == LLONG_MAX; ++k) {
    const int n = nd.file_index[k];
    if (!std::isfinite(nd.x[k]) || !std::isfinite(nd.y[k]) || !std::isfinite(nd.z[k])) {
      order = n;
      text = "Node " + std::to_string(n) + " has a coordinate or bed level that is not a finite number";
    } else if (nd.code[k] > kMaxNodeCode) {
      order = n;
      text = "Node " + std::to_string(n) + " has the boundary code " + std::to_string(nd.code[k]) + ", more than " +
             std::to_string(kMaxNodeCode);
    }
  }
  RefuseFirst(order, text, file_name);

  std::vector<ElementNodes> sorted(static_cast<std::size_t>(el.nelements));
  for (int k = 1; k <= el.nelements; ++k) {
    ElementNodes& s = sorted[static_cast<std::size_t>(k - 1)];
    s.n = ElementNodeCount(el, k);
    s.e = el.file_index[k];
    for (int j = 0; j < s.n; ++j) s.node[j] = ElementNode(el, k, j + 1);
    // Sorting the node places lets adjacent_find spot a repeat and gives the form compared by the
    // duplicate-element check.
    std::sort(s.node, s.node + s.n);
    const int* twice = std::adjacent_find(s.node, s.node + s.n);
    // Keeps only the block's first faulty element, but every element is still filled in for the
    // next stage.
    if (twice != s.node + s.n && order == LLONG_MAX) {
      order = s.e;
      text = "Element " + std::to_string(s.e) + " holds the node " + std::to_string(*twice) + " twice";
    }
  }
  RefuseFirst(order, text, file_name);

  // Elements with one node set become neighbours in the global sorted sequence, possibly on two
  // processes.
  SampleSort(sorted, NodesLess);
  ElementNodes a{}, b{};
  order = FirstEqualPair(sorted, SameNodes, a, b);
  // Built on every process; FirstFault only keeps the text of the process that found a pair.
  RefuseFirst(order, "Elements " + std::to_string(a.e) + " and " + std::to_string(b.e) + " have the same nodes",
              file_name);
  std::vector<ElementNodes>().swap(sorted);

  // used is indexed by block position and has at least one slot.
  used.assign(static_cast<std::size_t>(std::max(1, nd.nnodes)), 0);
  // The marks are set on the blocks that hold the nodes, as they answer the requests of every
  // process.
  const std::vector<NodeData> corners = FetchNodes(block, BlockElementNodes(el), &used);
  for (int k = 1; k <= el.nelements && order == LLONG_MAX; ++k) {
    // Types for which CornersOf2DType gives 0 are skipped; the arrays take up to four corners.
    const int nc = CornersOf2DType(el.type[k]);
    if (nc == 0) continue;
    double x[4], y[4];
    for (int j = 0; j < nc; ++j) {
      const NodeData& d = Find(corners, ElementNode(el, k, j + 1));
      x[j] = d.x;
      y[j] = d.y;
    }
    if (HasZeroArea(nc, x, y)) {
      order = el.file_index[k];
      text = "Element " + std::to_string(order) + " has zero area";
    }
  }
  RefuseFirst(order, text, file_name);

  struct Place {
    double x, y;
    int n;
  };
  std::vector<Place> places(static_cast<std::size_t>(nd.nnodes));
  for (int k = 1; k <= nd.nnodes; ++k) places[static_cast<std::size_t>(k - 1)] = {nd.x[k], nd.y[k], nd.file_index[k]};
  auto less = [](const Place& p, const Place& q) {
    return std::make_tuple(p.x, p.y, p.n) < std::make_tuple(q.x, q.y, q.n);
  };
  // Sorting by (x, y, place) puts nodes at one position together, the lower place first.
  SampleSort(places, less);
  Place p{}, q{};
  order = FirstEqualPair(places, [](const Place& s, const Place& t) { return s.x == t.x && s.y == t.y; }, p, q);
  RefuseFirst(order, "Nodes " + std::to_string(p.n) + " and " + std::to_string(q.n) + " lie at one position",
              file_name);
}

// CheckMesh over the blocks: ids equal to places, every node in an element
// (used: from CheckBlockGeometry).
void CheckBlocks(const Mesh& block, const std::string& file_name, const std::vector<char>& used) {
  // Each check is collective: FirstFault picks the fault earliest in the file over all processes,
  // so every process stops with the same message.
  const NodeTable& nd = block.nodes;
  const ElementTable& el = block.elements;
  auto fail = [&](const std::string& detail, const std::string& text) {
    if (!detail.empty()) WriteLogLine(detail);
    if (!file_name.empty()) WriteLogLine("  Mesh file: " + ZrnLogName(file_name));
    FatalError(text);
  };
  long long order = LLONG_MAX;
  std::string detail;
  for (int k = 1; k <= nd.nnodes && order == LLONG_MAX; ++k)
    if (nd.id[k] != nd.file_index[k]) {
      order = nd.file_index[k];
      detail = "  Node " + std::to_string(order) + " has the id " + std::to_string(nd.id[k]);
    }
  // detail becomes the winning process's text, empty when no process found one.
  detail = FirstFault(order, detail);
  if (!detail.empty()) fail(detail, "The node indicices and IDs must be the same");
  // order is still LLONG_MAX here, since a node fault has already stopped the run.
  for (int k = 1; k <= el.nelements && order == LLONG_MAX; ++k)
    if (el.id[k] != el.file_index[k]) {
      order = el.file_index[k];
      detail = "  Element " + std::to_string(order) + " has the id " + std::to_string(el.id[k]);
    }
  detail = FirstFault(order, detail);
  if (!detail.empty()) fail(detail, "The element indicices and IDs must be the same");
  // The readers keep element nodes within 1 .. nnodes; a node that no
  // element asked for is in no element.
  std::vector<int> unused;
  for (int k = 1; k <= nd.nnodes; ++k)
    if (!used[static_cast<std::size_t>(k - 1)]) unused.push_back(nd.file_index[k]);
  long long nunused = static_cast<long long>(unused.size()), total = 0;
  // The sum tells every process whether to take part in the gather below.
  CheckMpiCall(MPI_Allreduce(&nunused, &total, 1, MPI_LONG_LONG, MPI_SUM, MPI_COMM_WORLD));
  if (total == 0) return;
  std::vector<int> all;
  const int np = Size();
  std::vector<int> count(static_cast<std::size_t>(np)), displ(static_cast<std::size_t>(np));
  const int n = static_cast<int>(unused.size());
  // Counts go to process 0 only, which alone sizes the buffer and logs each unused node, in file
  // order since blocks follow process order.
  CheckMpiCall(MPI_Gather(&n, 1, MPI_INT, count.data(), 1, MPI_INT, 0, MPI_COMM_WORLD));
  int sum = 0;
  for (int q = 0; q < np; ++q) {
    displ[static_cast<std::size_t>(q)] = sum;
    sum += count[static_cast<std::size_t>(q)];
  }
  all.resize(static_cast<std::size_t>(Rank() == 0 ? sum : 0));
  CheckMpiCall(MPI_Gatherv(unused.data(), n, MPI_INT, all.data(), count.data(), displ.data(), MPI_INT, 0,
                           MPI_COMM_WORLD));
  for (int node : all) WriteLogLine("Node not included in mesh: " + std::to_string(node));
  // Every process reaches fail with the same text once any node is unused.
  fail("", "Nodes not included in mesh");
}

// ---- the slices of a .zrnu mesh ---------------------------------------------------------

// Every process reads its own slice of the file's nodes and elements. A 1D
// or 3D mesh, or node ids that are not the places (which the reader of a
// whole mesh sorts by), leave the file to process 0 (false).
bool ReadZrnuSlices(const std::string& file_name, Mesh& block) {
  const char* routine = "ReadMeshBasicZrnu";
  ZrnFile f;
  ZrnOpenInput(f, file_name);
  if (!zrnIsMeshFileType(f.file_type)) FileError(routine, file_name, "Not a flexible-mesh data file");
  long nn = 0, ne = 0;
  zrnGetMeshSize(f, nn, ne);
  // ndim comes from the header that every process reads, so all take the same branch.
  ReadZrnuMeshHeader(f, file_name, block, static_cast<int>(nn), static_cast<int>(ne));
  if (block.ndim != 2) {
    zrnFileClose(f);
    ReleaseMesh(block);
    return false;
  }
  if (nn < 1 || ne < 1) FileError(routine, file_name, "Mesh without nodes or elements");
  const int np = Size(), p = Rank(), nnodes = static_cast<int>(nn), nelements = static_cast<int>(ne);
  // Each process reads node places first + 1 .. first + count and element places efirst + 1 ..
  // efirst + ecount.
  const int first = BlockStart(nnodes, np, p), count = BlockStart(nnodes, np, p + 1) - first;
  const int efirst = BlockStart(nelements, np, p), ecount = BlockStart(nelements, np, p + 1) - efirst;
  ZrnMeshData data;
  int status = 0;
  zrnReadMeshRange(f, first, count, efirst, ecount, data, &status);
  // A fault of the element table: the slice of the lowest process that
  // meets one holds the first in the file.
  const std::string fault = FirstFault(
      status != 0 ? Rank() : LLONG_MAX,
      status != 0 ? "ZRN Error: " + zrnErrorText(status) + " - file: " + ZrnLogName(file_name) + " (" + f.detail + ")"
                  : "");
  // Every process called FirstFault, failed or not, so all stop together on the same text.
  if (!fault.empty()) StopRun(fault);
  zrnFileClose(f);
  int in_order = 1, all_in_order = 1;
  // Node ids differing from places on any process send the whole file to process 0; MPI_MIN makes
  // every process agree.
  for (int k = 1; k <= count; ++k) in_order = in_order && data.node_id[k] == first + k;
  CheckMpiCall(MPI_Allreduce(&in_order, &all_in_order, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD));
  if (!all_in_order) {
    ReleaseMesh(block);
    return false;
  }
  AllocateBlock(block, nnodes, first, count);
  for (int k = 1; k <= count; ++k)
    AddNode(block.nodes, data.node_id[k], data.x[k], data.y[k], data.z[k], data.node_code[k]);
  // The element block is sized by the node indexes actually read for this slice.
  AllocateElementBlock(block, nelements, data.node_list.size(), efirst, ecount);
  const std::string element_fault = AddZrnuElements(block, data, efirst, nnodes);
  // Collective again: the element fault of the lowest process wins.
  const std::string first_fault = FirstFault(element_fault.empty() ? LLONG_MAX : Rank(), element_fault);
  if (!first_fault.empty()) FileError(routine, file_name, first_fault);
  return true;
}

bool ReadBlocks(const std::string& file_name, Mesh& block, std::vector<char>& used) {
  const std::string ext = FileExtension(file_name);
  // Only .mesh and .zrnu files are read in blocks; false leaves the reading to the caller.
  if (ext != "mesh" && ext != "zrnu") return false;
  ReleaseMesh(block);
  const int np = Size(), p = Rank();
  try {
    if (ext == "zrnu") {
      if (!ReadZrnuSlices(file_name, block)) return false;
    } else if (p == 0) {
      Streamer streamer(block, np);
      ParseMeshAscii(file_name, streamer);
    } else {
      ReceiveBlock(block, np, p);
    }
  } catch (const std::bad_alloc&) {
    ReleaseMesh(block);
    FileError("ReadMesh", file_name, "Out of memory");
  }
  // The checks see the coordinates as read, before CompleteMeshProjection.
  CheckBlockGeometry(block, file_name, used);
  CompleteMeshProjection(block);
  return true;
}

// ---- order, partition and the held mesh ----------------------------------------------------

struct ElementRecord {
  // run is 0 until the element is numbered; n counts the entries of node, at most
  // kMaxElementNodes.
  int run = 0, place = 0, id = 0, type = 0, n = 0;
  int node[kMaxElementNodes] = {};  // node places
};

struct PlaceRun {
  int place, run;
};

// Run numbers (from 1) of the records of a sorted sequence, sent back to the
// blocks of their places: result[k - 1] for block position k.
std::vector<int> RunsOfBlock(const std::vector<int>& sorted_places, int count_global, int block_count) {
  const int np = Size(), first = BlockStart(count_global, np, Rank());
  // Global position = before + i + 1; e.g. if process 1 holds sorted places [7, 2] and 5 records
  // precede it, place 7 gets run 6 and place 2 gets run 7.
  const long long before = RecordsBefore(sorted_places.size());
  std::vector<std::vector<PlaceRun>> out(static_cast<std::size_t>(np));
  for (std::size_t i = 0; i < sorted_places.size(); ++i) {
    const int place = sorted_places[i];
    out[static_cast<std::size_t>(BlockOf(place, count_global, np))].push_back(
        {place, static_cast<int>(before + static_cast<long long>(i) + 1)});
  }
  std::vector<int> run(static_cast<std::size_t>(block_count), 0);
  // Each place lies in exactly one process's run, so each block position gets its number once.
  for (const PlaceRun& r : AllToAll(out)) run[static_cast<std::size_t>(r.place - first - 1)] = r.run;
  return run;
}

// The element runs of the whole mesh along the Hilbert curve (ElementOrder):
// result[k - 1] is the run number of block element k.
std::vector<int> ElementRuns(const Mesh& block) {
  const ElementTable& el = block.elements;
  // Coordinates of every node of this block's elements, fetched from their blocks.
  const std::vector<NodeData> nodes = FetchNodes(block, BlockElementNodes(el));
  std::vector<double> cx(static_cast<std::size_t>(el.nelements)), cy(cx.size());
  // Minima of x, y, -x and -y: one MPI_MIN reduction then gives both the lower and the upper
  // corner.
  double box[4] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                   std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};  // x0 y0 -x1 -y1
  for (int k = 1; k <= el.nelements; ++k) {
    const int n = ElementNodeCount(el, k);
    double sx = 0, sy = 0;
    for (int j = 1; j <= n; ++j) {
      const NodeData& d = Find(nodes, ElementNode(el, k, j));
      sx += d.x;
      sy += d.y;
    }
    // Centroid as the mean of the element's nodes; an element with no nodes sits at the origin.
    const double x = n > 0 ? sx / n : 0.0, y = n > 0 ? sy / n : 0.0;
    cx[static_cast<std::size_t>(k - 1)] = x;
    cy[static_cast<std::size_t>(k - 1)] = y;
    box[0] = std::min(box[0], x);
    box[1] = std::min(box[1], y);
    box[2] = std::min(box[2], -x);
    box[3] = std::min(box[3], -y);
  }
  double all[4];
  CheckMpiCall(MPI_Allreduce(box, all, 4, MPI_DOUBLE, MPI_MIN, MPI_COMM_WORLD));
  const double x0 = all[0], y0 = all[1], x1 = -all[2], y1 = -all[3];
  const double span = std::max(x1 - x0, y1 - y0);
  // Maps the longer side of the box onto 0 .. 65535; a span of 1000 gives 65.535 per unit, so x0 +
  // 500 maps to 32767. A zero span maps every centroid to 0.
  const double scale = span > 0 ? 65535.0 / span : 0.0;
  struct Keyed {
    unsigned key;
    double x, y;
    int e;
  };
  std::vector<Keyed> keyed(static_cast<std::size_t>(el.nelements));
  for (int k = 1; k <= el.nelements; ++k) {
    const double x = cx[static_cast<std::size_t>(k - 1)], y = cy[static_cast<std::size_t>(k - 1)];
    const auto ix = static_cast<unsigned>((x - x0) * scale);
    const auto iy = static_cast<unsigned>((y - y0) * scale);
    keyed[static_cast<std::size_t>(k - 1)] = {HilbertIndex(ix, iy), x, y, el.file_index[k]};
  }
  // Ties of the key are broken by centroid and then element place, so the order is total and the
  // same whatever the process count.
  SampleSort(keyed, [](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.e < b.e;
  });
  std::vector<int> places(keyed.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) places[i] = keyed[i].e;
  std::vector<Keyed>().swap(keyed);
  return RunsOfBlock(places, el.nelements_global, el.nelements);
}

// Around the nodes of this block: the run numbers of their elements (CSR by
// block position) and the nodes' run numbers (first use in the run order).
struct NodeBlockTables {
  std::vector<int> start, element_runs, run;
};

NodeBlockTables NodeTables(const Mesh& block, const std::vector<int>& element_run) {
  const ElementTable& el = block.elements;
  const NodeTable& nd = block.nodes;
  const int np = Size(), nn = nd.nnodes_global, ne = el.nelements_global, first = BlockStart(nn, np, Rank());
  struct Use {
    int place, run, local;
  };
  std::vector<std::vector<Use>> out(static_cast<std::size_t>(np));
  for (int k = 1; k <= el.nelements; ++k)
    for (int j = 1; j <= ElementNodeCount(el, k); ++j) {
      const int n = ElementNode(el, k, j);
      // For each node of each element, the node's block gets its place, the element's run and the
      // node's local position j.
      out[static_cast<std::size_t>(BlockOf(n, nn, np))].push_back({n, element_run[static_cast<std::size_t>(k - 1)], j});
    }
  const std::vector<Use> uses = AllToAll(out);
  out.clear();
  NodeBlockTables t;
  t.start.assign(static_cast<std::size_t>(nd.nnodes) + 1, 0);
  // Counts uses into start[k] for block position k = place - first; the prefix sums then make
  // start[k - 1] .. start[k] the range of position k.
  for (const Use& u : uses) ++t.start[static_cast<std::size_t>(u.place - first)];
  for (int k = 0; k < nd.nnodes; ++k) t.start[static_cast<std::size_t>(k) + 1] += t.start[static_cast<std::size_t>(k)];
  t.element_runs.resize(uses.size());
  std::vector<int> fill(t.start.begin(), t.start.end() - 1);
  // A node's first use: the smallest (element run, local node); a node in no
  // element comes after every used node, in file order.
  struct Key {
    long long key;
    int place;
  };
  std::vector<Key> keys(static_cast<std::size_t>(nd.nnodes));
  for (int k = 1; k <= nd.nnodes; ++k)
    keys[static_cast<std::size_t>(k - 1)] = {(static_cast<long long>(ne) + nd.file_index[k]) * 16, nd.file_index[k]};
  for (const Use& u : uses) {
    const std::size_t k = static_cast<std::size_t>(u.place - first - 1);
    t.element_runs[static_cast<std::size_t>(fill[k]++)] = u.run;
    keys[k].key = std::min(keys[k].key, static_cast<long long>(u.run) * 16 + u.local);
  }
  // The global sort gives the node run order, which RunsOfBlock numbers and returns to the blocks.
  SampleSort(keys, [](const Key& a, const Key& b) { return a.key < b.key; });
  std::vector<int> places(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) places[i] = keys[i].place;
  std::vector<Key>().swap(keys);
  t.run = RunsOfBlock(places, nn, nd.nnodes);
  return t;
}

// The run numbers of the elements around the nodes at `places`, from their
// blocks (unsorted, with repeats).
std::vector<int> ElementsAround(const std::vector<int>& places, const NodeBlockTables& t, int nn) {
  const int np = Size(), first = BlockStart(nn, np, Rank());
  std::vector<std::vector<int>> ask(static_cast<std::size_t>(np));
  for (int n : places) ask[static_cast<std::size_t>(BlockOf(n, nn, np))].push_back(n);
  // The askers only need the union.
  return AskAll<int>(ask, [&](int n, std::vector<int>& out) {
    // Position from 0 here, matching the prefix-sum layout of start.
    const std::size_t k = static_cast<std::size_t>(n - first - 1);
    out.insert(out.end(), t.element_runs.begin() + t.start[k], t.element_runs.begin() + t.start[k + 1]);
  });
}

// The element records of the run numbers `runs` (ascending) from their owners.
std::vector<ElementRecord> FetchElements(const std::vector<int>& runs, const std::vector<ElementRecord>& owned,
                                         const std::vector<int>& starts) {
  std::vector<std::vector<int>> ask(static_cast<std::size_t>(Size()));
  for (int r : runs) ask[static_cast<std::size_t>(SliceOwner(starts, r))].push_back(r);
  const int first = starts[static_cast<std::size_t>(Rank())];
  return AskAll<ElementRecord>(ask, [&](int r, std::vector<ElementRecord>& out) {
    // owned is sorted by run and holds exactly this process's slice, so run r sits at r - first -
    // 1.
    out.push_back(owned[static_cast<std::size_t>(r - first - 1)]);
  });
}

// The element runs of `around` that are in none of `before` (each ascending), ascending.
std::vector<int> NewLayer(std::vector<int> around, const std::vector<int>& a, const std::vector<int>& b) {
  // Sorted and unique first, since ElementsAround returns repeats.
  std::sort(around.begin(), around.end());
  around.erase(std::unique(around.begin(), around.end()), around.end());
  std::vector<int> layer;
  for (int r : around)
    if (!std::binary_search(a.begin(), a.end(), r) && !std::binary_search(b.begin(), b.end(), r)) layer.push_back(r);
  return layer;
}

std::vector<int> NodesOf(const std::vector<ElementRecord>& records) {
  std::vector<int> places;
  for (const ElementRecord& r : records) places.insert(places.end(), r.node, r.node + r.n);
  // Distinct node places of the records, ascending, as FetchNodes needs them.
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  return places;
}

}  // namespace

MeshBlockReading BlockReadingOf(const RunControl& run) {
  MeshBlockReading r;
  // A single process, or a negative process id, leaves r empty.
  if (run.nprocesses <= 1 || run.process_id < 0) return r;
  // The marks made by read are needed by check, so both lambdas share them; check frees them when
  // done.
  auto used = std::make_shared<std::vector<char>>();
  r.read = [used](const std::string& file_name, Mesh& block) { return ReadBlocks(file_name, block, *used); };
  r.check = [used](const Mesh& block, const std::string& file_name) {
    CheckBlocks(block, file_name, *used);
    std::vector<char>().swap(*used);
  };
  r.max = [](double v) {
    double all = v;
    // Maximum of v over all processes, returned on each.
    CheckMpiCall(MPI_Allreduce(&v, &all, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD));
    return all;
  };
  return r;
}

void GatherMeshBlocks(Mesh& mesh) {
  const NodeTable& nd = mesh.nodes;
  const ElementTable& el = mesh.elements;
  const int np = Size(), p = Rank();
  std::vector<NodeData> nodes(static_cast<std::size_t>(nd.nnodes));
  for (int k = 1; k <= nd.nnodes; ++k)
    nodes[static_cast<std::size_t>(k - 1)] = {nd.file_index[k], nd.id[k], nd.code[k], 0, nd.x[k], nd.y[k], nd.z[k],
                                              nd.value[k]};
  std::vector<ElementRecord> elements(static_cast<std::size_t>(el.nelements));
  for (int k = 1; k <= el.nelements; ++k) {
    ElementRecord& r = elements[static_cast<std::size_t>(k - 1)];
    r = {0, el.file_index[k], el.id[k], el.type[k], ElementNodeCount(el, k)};
    for (int j = 0; j < r.n; ++j) r.node[j] = ElementNode(el, k, j + 1);
  }
  std::vector<std::vector<NodeData>> node_out(static_cast<std::size_t>(np));
  std::vector<std::vector<ElementRecord>> element_out(static_cast<std::size_t>(np));
  // Only out[0] is filled, so process 0 receives every block and the others receive nothing.
  node_out[0] = std::move(nodes);
  element_out[0] = std::move(elements);
  // Blocks arrive in process order, which is file order.
  nodes = AllToAll(node_out);
  elements = AllToAll(element_out);
  Mesh whole;
  whole.number = mesh.number;
  whole.unit_code = mesh.unit_code;
  whole.projection = mesh.projection;
  whole.ndim = 2;
  if (p == 0) {
    AllocateNodes(whole.nodes, static_cast<int>(nodes.size()));
    for (const NodeData& d : nodes) {
      AddNode(whole.nodes, d.id, d.x, d.y, d.z, d.code);
      // value is set separately because AddNode takes none.
      whole.nodes.value[whole.nodes.nnodes] = d.value;
    }
    int nindexes = 0;
    for (const ElementRecord& r : elements) nindexes += r.n;
    AllocateElementsBasic(whole.elements, static_cast<int>(elements.size()), nindexes);
    for (const ElementRecord& r : elements) AddElement(whole.elements, r.id, r.type, r.n, r.node);
  } else {
    // Other processes keep only the header fields and an empty mesh.
    whole.ndim = mesh.ndim;
  }
  mesh = std::move(whole);
}

void SetupSubdomainFromBlocks(Mesh& mesh, const PartitionSettings& ps, const RunControl& run, Subdomain& sub) {
  const int np = Size();
  const int ne = mesh.elements.nelements_global, nn = mesh.nodes.nnodes_global;
  // starts holds the first run (from 0) of every process's slice and ne at the end, as SliceOwner
  // expects.
  const std::vector<int> starts = CurvePartitionStarts(ps, ne, run);
  std::vector<ElementRecord> held;
  std::vector<NodeData> nodes;
  int count[3] = {0, 0, 0};
  try {
    const std::vector<int> element_run = ElementRuns(mesh);
    const NodeBlockTables tables = NodeTables(mesh, element_run);
    // Every element to its owner, then the layers around the owned ones.
    const ElementTable& el = mesh.elements;
    std::vector<std::vector<ElementRecord>> out(static_cast<std::size_t>(np));
    for (int k = 1; k <= el.nelements; ++k) {
      ElementRecord r{element_run[static_cast<std::size_t>(k - 1)], el.file_index[k], el.id[k], el.type[k],
                      ElementNodeCount(el, k)};
      for (int j = 0; j < r.n; ++j) r.node[j] = ElementNode(el, k, j + 1);
      // Each element goes to the process whose slice holds its run.
      out[static_cast<std::size_t>(SliceOwner(starts, r.run))].push_back(r);
    }
    std::vector<ElementRecord> owned = AllToAll(out);
    out.clear();
    std::sort(owned.begin(), owned.end(), [](const ElementRecord& a, const ElementRecord& b) { return a.run < b.run; });
    std::vector<int> owned_runs(owned.size());
    for (std::size_t i = 0; i < owned.size(); ++i) owned_runs[i] = owned[i].run;
    const std::vector<int> none;
    // Layer 1: elements that share a node with an owned element and are not owned.
    const std::vector<int> layer1 = NewLayer(ElementsAround(NodesOf(owned), tables, nn), owned_runs, none);
    std::vector<ElementRecord> records1 = FetchElements(layer1, owned, starts);
    std::vector<int> layer2;
    // Layer 2: elements sharing a node with layer 1 that are in neither the owned elements nor
    // layer 1.
    if (ps.type_of_halo_layer >= 2) layer2 = NewLayer(ElementsAround(NodesOf(records1), tables, nn), owned_runs, layer1);
    // Called even when layer2 is empty: FetchElements is collective, so every process must take
    // part.
    std::vector<ElementRecord> records2 = FetchElements(layer2, owned, starts);
    count[0] = static_cast<int>(owned.size());
    count[1] = static_cast<int>(records1.size());
    count[2] = static_cast<int>(records2.size());
    // held lists owned elements first, then layer 1, then layer 2; count keeps the three sizes.
    held = std::move(owned);
    held.insert(held.end(), records1.begin(), records1.end());
    held.insert(held.end(), records2.begin(), records2.end());
    // Nodes of all held elements, ascending by place, with their node run numbers.
    nodes = FetchNodes(mesh, NodesOf(held), nullptr, &tables.run);
  } catch (const std::bad_alloc&) {
    FatalError("SetupSubdomainFromBlocks: Out of memory");
  }

  // The held part numbered as ExtractElements numbers it from the whole mesh.
  Mesh part;
  part.number = mesh.number;
  part.unit_code = mesh.unit_code;
  part.projection = mesh.projection;
  part.ndim = 2;
  // Frees the block before the part is built.
  mesh = Mesh{};
  std::vector<int> local(nodes.size(), 0);  // by position in `nodes`
  std::vector<int> first_use;
  int nindexes = 0;
  // Local node numbers follow first use over the held elements in held order; local[at] of 0 means
  // not yet numbered.
  for (const ElementRecord& r : held) {
    nindexes += r.n;
    for (int j = 0; j < r.n; ++j) {
      const std::size_t at = static_cast<std::size_t>(&Find(nodes, r.node[j]) - nodes.data());
      if (local[at] == 0) {
        first_use.push_back(static_cast<int>(at));
        local[at] = static_cast<int>(first_use.size());
      }
    }
  }
  NodeTable& pn = part.nodes;
  const int nlocal_nodes = static_cast<int>(first_use.size());
  AllocateNodes(pn, nlocal_nodes);
  pn.file_index.assign(nlocal_nodes);
  pn.run_order.assign(nlocal_nodes);
  for (int k = 1; k <= nlocal_nodes; ++k) {
    const NodeData& d = nodes[static_cast<std::size_t>(first_use[static_cast<std::size_t>(k - 1)])];
    AddNode(pn, d.id, d.x, d.y, d.z, d.code);
    pn.value[k] = d.value;
    // Each local node keeps its file place and run number beside its data.
    pn.file_index[k] = d.place;
    pn.run_order[k] = d.run;
  }
  pn.nnodes_int = 0;
  pn.nnodes_global = nn;
  ElementTable& pe = part.elements;
  const int nheld = static_cast<int>(held.size());
  AllocateElementsBasic(pe, nheld, nindexes);
  pe.file_index.assign(nheld);
  pe.run_order.assign(nheld);
  std::vector<int> owner(held.size());
  int element_nodes[kMaxElementNodes];
  for (int k = 1; k <= nheld; ++k) {
    const ElementRecord& r = held[static_cast<std::size_t>(k - 1)];
    for (int j = 0; j < r.n; ++j)
      element_nodes[j] = local[static_cast<std::size_t>(&Find(nodes, r.node[j]) - nodes.data())];
    AddElement(pe, r.id, r.type, r.n, element_nodes);
    pe.file_index[k] = r.place;
    pe.run_order[k] = r.run;
    // The owning process of each held element, from its run; the first count[0] are this process's
    // own.
    owner[static_cast<std::size_t>(k - 1)] = SliceOwner(starts, r.run);
  }
  pe.nelements_int = 0;
  pe.nelements_global = ne;
  mesh = std::move(part);
  SetupSubdomainOfHeldMesh(mesh, owner, count[0], ps.type_of_halo_layer, run, sub);
}

void PrintWholeMeshSummary(const Mesh& mesh, const Subdomain& sub) {
  const ElementTable& el = mesh.elements;
  const NodeTable& nd = mesh.nodes;
  const FaceTable& fc = mesh.faces;
  MeshSummary s;
  s.geographic = IsGeographic(mesh.projection);
  // Each face, boundary face and node counted once: by the owner of the
  // first element (in the run's order) that holds it. Every element around
  // a node of an owned element is held.
  long long faces = 0;
  std::map<int, std::pair<long long, long long>> table;
  for (int f = 1; f <= fc.nfaces; ++f) {
    const int a = fc.element1[f], b = fc.element2[f];
    // The face's first element is the one with the smaller run number, or its only element when
    // element2 is 0 (a boundary face).
    const int first = b == 0 || el.run_order[a] < el.run_order[b] ? a : b;
    // Only faces whose first element is numbered within 1 .. sub.nowned are counted on this
    // process.
    if (first > sub.nowned) continue;
    ++faces;
    if (b == 0 && fc.code[f] != 0) ++table[fc.code[f]].first;
  }
  // Extremes as minima of (x, y, z) and of their negatives, for one reduction.
  double lo[6];
  std::fill(lo, lo + 6, std::numeric_limits<double>::max());
  for (int n = 1; n <= nd.nnodes; ++n) {
    int first = 0;
    for (int q = 1; q <= NodeElementCount(nd, n); ++q) {
      const int e = NodeElement(nd, n, q);
      // The element with the smallest run number around the node decides who counts it.
      if (first == 0 || el.run_order[e] < el.run_order[first]) first = e;
    }
    if (first == 0 || first > sub.nowned) continue;
    const double v[3] = {nd.x[n], nd.y[n], nd.z[n]};
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], v[k]);
      lo[k + 3] = std::min(lo[k + 3], -v[k]);
    }
    if (nd.code[n] != 0) ++table[nd.code[n]].second;
  }
  double lo_all[6];
  // Collective: every process contributes its minima and face count, even if it counted nothing.
  CheckMpiCall(MPI_Reduce(lo, lo_all, 6, MPI_DOUBLE, MPI_MIN, 0, MPI_COMM_WORLD));
  CheckMpiCall(MPI_Reduce(&faces, &s.nfaces, 1, MPI_LONG_LONG, MPI_SUM, 0, MPI_COMM_WORLD));
  struct Row {
    long long code, faces, points;
  };
  std::vector<Row> rows;
  for (const auto& [code, c] : table) rows.push_back({code, c.first, c.second});
  // Rows go to process 0 only; every process must still call AllToAll.
  std::vector<std::vector<Row>> out(static_cast<std::size_t>(sub.nprocesses));
  out[0] = rows;
  for (const Row& r : AllToAll(out)) {
    s.table[static_cast<int>(r.code)].first += r.faces;
    s.table[static_cast<int>(r.code)].second += r.points;
  }
  // Only the root fills in totals and extremes and writes the summary.
  if (!sub.Root()) return;
  s.nnodes = GlobalNodes(nd);
  s.nelements = GlobalElements(el);
  for (int k = 0; k < 3; ++k) {
    s.lo[k] = lo_all[k];
    s.hi[k] = -lo_all[k + 3];
  }
  WriteMeshSummary(s);
}

}  // namespace vhd
