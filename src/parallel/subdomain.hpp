#pragma once
// The part of the 2D mesh that one process computes in a run on several
// processes, and the exchanges between the parts.
//
// Layout. Process 0 reads the whole 2D mesh and partitions it, then cuts out
// each process's part and sends it. A process numbers its part so:
//   1 .. nowned            its owned elements (the sub-domain), in the
//                          element order of the run (type_of_reordering);
//   nowned+1 ..            the first halo layer: elements of other
//                          sub-domains that share a node with an owned one,
//   .. nlocal              then the second halo layer (type_of_halo_layer 2):
//                          those that share a node with the first layer;
//   nlocal+1 ..            the rest of the mesh, which is dropped: elements
//                          are named across processes by their place in
//                          the mesh file (FileIndex), and points are found
//                          with LocatePoint.
// Nodes follow in the order of first use, faces in the order the elements
// create them, so that faces 1 .. nfaces_int are exactly the faces of owned
// elements. A process computes its owned elements and the faces of owned
// elements only; after each stage the halo takes the owners' new values
// (ExchangeHalo); so do quantities formed from neighbours (gradients, eddy
// viscosity, the outflow factor), which each process forms for its owned
// elements. Two halo layers hold the second ring of a gradient stencil.
//
// Bitwise equality with one process: every face keeps the orientation it
// has on one process (ElementTable::run_order), every element sums its face
// terms in its own local face order, gradient stencils and node lists are
// ordered by the geometry, and every global sum is an ExactSum. So every
// process forms exactly the values that one process forms for the same
// element or face.
//
// With one process (or message passing off) nowned = nnear = nlocal =
// nelements and every call here returns at once.

#include <initializer_list>
#include <string>
#include <vector>

#include "core/array1.hpp"
#include "core/run.hpp"
#include "mesh/mesh.hpp"
#include "mesh/search_tree.hpp"

namespace vhd {

struct Subdomain {
  int process = 0;     // this process, 0 .. nprocesses-1
  int nprocesses = 1;
  int halo_layers = 2;
  int nowned = 0, nlocal = 0;
  // Owner (0 .. nprocesses-1) of every element, by local position.
  Array1<int> owner;

  // Halo exchange with one neighbouring process: the local positions of the
  // owned elements it needs (send) and of its elements held here (recv),
  // both sorted by the elements' places in the mesh file, so that the two
  // sides pair them without a table.
  struct Link {
    int process = 0;
    std::vector<int> send, recv;
  };
  std::vector<Link> links;

  // Work buffers, sized at setup (the exchanges allocate nothing).
  std::vector<double> send_buffer, recv_buffer;
  std::vector<int> send_offset, recv_offset;  // per link, in values of one field

  bool Active() const { return nprocesses > 1; }
  bool Root() const { return process == 0; }
};

// Largest number of fields that one ExchangeHalo call carries.
inline constexpr int kMaxExchangeFields = 8;

// Splits a 2D mesh over the processes of the run (collective). Process 0
// holds the mesh as read, with its faces, and part[e] (1 .. nprocesses), the
// sub-domain of element e; it sends every other process its owned and halo
// elements and keeps its own. The other processes come with an empty mesh
// and part, and wait for theirs without spinning. Then each process builds
// the geometry of what it holds, sets the owned counts of the mesh tables,
// sets up the exchange lists and logs the halo summary. halo_layers is 1 or
// 2. With one process: sub covers the whole mesh and the mesh is untouched.
//
// The held mesh. Its faces are those of the held elements; a face between a
// second-layer halo element and an element not held is a boundary face (code
// 0) of the held one, which only that halo element's own (never used) values
// see. Owned and first-layer elements, their faces and their nodes have the
// geometry one process gives them: every element around their nodes is held.
void SetupSubdomain(Mesh& mesh, const Array1<int>& part, int halo_layers, const RunControl& run,
                    Subdomain& sub);
// The part of SetupSubdomain after the cut: `mesh` holds this process's
// owned elements (nowned, first) and halo layers, numbered as the cut
// numbers them, owner[k] the process of held element k + 1 (collective).
void SetupSubdomainOfHeldMesh(Mesh& mesh, const std::vector<int>& owner, int nowned, int halo_layers,
                              const RunControl& run, Subdomain& sub);

// The element that holds point (x, y) over all processes (collective on
// several processes): of the elements that hold it (a point on an edge or a
// node lies in several), the one first in the mesh file. place: its place in
// the mesh file (0: no element holds the point); element: its position here
// (0: not held here); owned: this process owns it. One process: owned is
// element > 0.
struct PointLocation {
  int place = 0;
  int element = 0;
  bool owned = false;
};
PointLocation LocatePoint(const Mesh& mesh, const SearchTree2D& tree, const Subdomain* sub, double x, double y);
// LocatePoint for many points in one exchange: at[k] locates (x[k], y[k]).
void LocatePoints(const Mesh& mesh, const SearchTree2D& tree, const Subdomain* sub, const std::vector<double>& x,
                  const std::vector<double>& y, std::vector<PointLocation>& at);

// Copies the owners' values of the halo elements into fields (every process
// calls it at the same point).
void ExchangeHalo(Subdomain& sub, std::initializer_list<Array1<double>*> fields,
                  std::initializer_list<Array1<int>*> codes = {});

// One part of a record too large for process 0 to hold whole (an area
// output's values on a large mesh), gathered from every process (collective
// per part): each process gives npairs pairs (slot in the part, value) of its
// own entries; process 0 stores into[slot] = value for every process's pairs,
// its own included, receiving into buffer (at least twice the part's slots),
// and the others send theirs. One process: its own pairs.
void GatherPart(const Subdomain* sub, const double* pairs, int npairs, double* into, std::vector<double>& buffer);

// The rank of each place of mine among the distinct places of all
// processes (how many distinct places are smaller; a place may be on several
// processes); returns their number (collective; process 0 holds every
// process's places once, during set-up).
long RanksOfPlaces(const Subdomain* sub, const std::vector<int>& mine, std::vector<int>& ranks);

// Process 0 collects every process's list (process by process, in process
// order); the other processes send theirs, all is left empty there
// (collective; one process: all = mine).
// counts (when given): on process 0 (or one process) the length of each
// process's list, empty elsewhere.
void GatherLists(const Subdomain* sub, const std::vector<int>& mine, std::vector<int>& all,
                 std::vector<int>* counts = nullptr);
void GatherLists(const Subdomain* sub, const std::vector<double>& mine, std::vector<double>& all);

// Values of a fixed set of slots, each held by one process (the points of a
// point output: a slot a point, held by the owner of the element holding
// it), that process 0 collects into an array by slot. Set mine, then
// SetupSlotGather (collective, sizes every buffer); per gather, fill send
// (one value per entry of mine) and call GatherSlots (collective): process 0
// stores into[slot] for every slot held anywhere and leaves the others.
struct SlotGather {
  std::vector<int> mine;                // this process's slots, in the order of send
  std::vector<double> send;             // this process's values
  std::vector<std::vector<int>> slots;  // process 0: the slots of every process
  std::vector<double> buffer;           // process 0: the values of one process
};
void SetupSlotGather(const Subdomain* sub, SlotGather& g);
void GatherSlots(const Subdomain* sub, SlotGather& g, double* into);

// The largest value over all processes.
double MaxOverProcesses(double value, const Subdomain& sub);
int MaxOverProcesses(int value, const Subdomain& sub);
int MinOverProcesses(int value, const Subdomain& sub);
// values[0 .. n-1], each the smallest over all processes, in place.
void MinOverProcesses(int* values, int n, const Subdomain& sub);
long long SumOverProcesses(long long value, const Subdomain& sub);
// values[0 .. n-1] summed entry by entry over all processes, in place (exact
// where every entry is non-zero on one process at most).
void SumOverProcesses(double* values, int n, const Subdomain& sub);


}  // namespace vhd
