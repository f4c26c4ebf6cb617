#pragma once
// The mesh of a run on several processes read, checked, ordered and
// partitioned without any process holding the whole mesh.
//
// Blocks. Process p holds the nodes and the elements of its block of places
// in the file (places nnodes * p / P + 1 .. nnodes * (p + 1) / P, the same
// for the elements). Process 0 parses an ASCII mesh (.mesh) and streams each
// block to its process in messages of at most 65,536 records, keeping one
// message at a time besides its own block; each process reads its own slice
// of a netCDF mesh (.zrnu; one whose node ids are not their places, or that
// is not 2D, is read whole by process 0). Other formats are read whole by
// process 0 as before.
//
// Checks. Every check of a mesh read whole runs over the blocks and refuses
// the mesh with the same message, naming the same node or element: the
// checks of one node or element where its block is (the element's corners
// fetched from their nodes' blocks); two elements with the same nodes and
// two nodes at one position by a sort across the processes (sample sort)
// whose neighbours are compared; a node in no element by the requests of
// the elements' blocks. The fault a mesh read whole would meet first wins.
//
// Order and partition, when the partition is the curve's slices by element
// count (CurvePartitionWithoutMesh) and the element order the Hilbert curve:
// every element's key on the curve through its centre (the box of all
// centres from one reduction), sorted across the processes: its rank is its
// place in the run's element order, exactly as ReorderMesh numbers it. A
// node's run number is its first use in that order: the smallest (element
// rank, local node) over its elements, ranked by a second sort. The
// sub-domains are slices of the ranks (CurvePartitionStarts). Each process
// then asks the nodes' blocks for the elements around the nodes of its
// owned elements (halo layer 1), and again around layer 1 (layer 2),
// fetches those elements and their nodes, and numbers them as ExtractElements
// numbers the part cut from the whole mesh, so the run has the bits of one
// process. Otherwise the blocks are gathered on process 0 (GatherMeshBlocks)
// and the mesh is partitioned whole.
//
// The messages of the set-up are all-to-all exchanges of fixed records; a
// process holds its blocks, its share of each sort and its held mesh, about
// 100 bytes per element of its block in the sorts.

#include <vector>

#include "core/run.hpp"
#include "mesh/mesh.hpp"
#include "mesh/partition_keys.hpp"
#include "mesh/read_mesh.hpp"

namespace vhd {

struct Subdomain;

// The reading by blocks of the run (read, check and the reduction of
// MeshBlockReading) for several processes.
MeshBlockReading BlockReadingOf(const RunControl& run);

// The whole mesh on process 0, in file order, from the blocks (collective;
// the others are left with an empty mesh).
void GatherMeshBlocks(Mesh& mesh);

// The sub-domain of this process from the blocks (collective): `mesh` goes
// in as this process's block and comes out as its owned and halo elements,
// numbered and completed as SetupSubdomain leaves them.
void SetupSubdomainFromBlocks(Mesh& mesh, const PartitionSettings& ps, const RunControl& run, Subdomain& sub);

// The "Mesh information" block of the whole mesh from the sub-domains
// (collective; process 0 writes it).
void PrintWholeMeshSummary(const Mesh& mesh, const Subdomain& sub);

}  // namespace vhd
