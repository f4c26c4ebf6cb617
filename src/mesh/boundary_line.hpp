#pragma once
// The boundary faces of a 2D mesh as lines along the boundary, described by
// what does not depend on the numbering of one process: a run on several
// processes holds only the faces of its owned and halo elements, and still
// every process needs the whole line of a boundary code (its order, the
// distances along it, its deepest face).
//
// Each process describes the boundary faces of its owned elements
// (OwnedBoundaryFaces); the descriptions of all processes together
// (parallel/boundary_gather.hpp) are put in the order of the boundary walk
// (OrderBoundaryLine), which is the order SetupMeshSection gives on one
// process, and each process marks the faces it holds (AttachBoundaryLine).
//
// Order on one process. SetupMeshSection chains the faces of a code by
// their nodes (a face's first node is the previous face's second node),
// starting the open stretches in the order of their first faces and then the
// closed loops in the order of their first nodes, a loop at the face that
// comes first among those of its smallest first node. Faces and nodes are
// numbered on one process in the run's order: a boundary face, which one
// element only reaches, by the run order of that element and its local face
// number there, a node by its place in the whole mesh's node order
// (NodeTable::run_order). These keys give the same order on every process.

#include <vector>

#include "mesh/mesh.hpp"

namespace vhd {

struct BoundaryLineFace {
  int code = 0;
  // Keys of the whole mesh.
  int element_place = 0;          // element1's place in the mesh file
  int local_face = 0;             // the face's local face number in element1
  int node_place[2] = {0, 0};     // places in the mesh file of its first and second node
  int node_id[2] = {0, 0};        // their numbers as read (messages)
  long long order = 0;            // the face's rank on one process (run order of element1, local face)
  int first_node_order = 0;       // the first node's place in the whole mesh's node order
  // Geometry, as the owner of element1 forms it.
  double length = 0.0;            // in the mesh's units (FaceTable::length)
  double length_m = 0.0;          // in metres, with the unit normal in metres (FaceMetres)
  double nx = 0.0, ny = 0.0;
  double xf = 0.0, yf = 0.0;      // face centre, in the mesh's coordinates
  double still_depth = 0.0;       // minus the mean bed level of its nodes (m)
  // Positions here (AttachBoundaryLine): 0 where this process does not hold
  // the face.
  int face = 0, element = 0;
};

// Whether face b continues the stretch of face a (b starts where a ends).
inline bool FollowsOn(const BoundaryLineFace& a, const BoundaryLineFace& b) {
  return a.node_place[1] == b.node_place[0];
}

// Appends the boundary faces of the owned elements 1 .. nelements_int of a 2D
// mesh (element2 0), their positions here set.
void OwnedBoundaryFaces(const Mesh& mesh, std::vector<BoundaryLineFace>& faces);

// Puts the boundary faces of the whole mesh (each once, in any order) in
// code order and, within a code, in the order of the boundary walk. A face
// that the walk does not reach (a second face leaving a node where the
// boundary touches itself) is dropped, as SetupMeshSection drops it.
void OrderBoundaryLine(std::vector<BoundaryLineFace>& faces);

// Sets face and element of every face to its position in this mesh (0: not
// held here).
void AttachBoundaryLine(const Mesh& mesh, std::vector<BoundaryLineFace>& faces);

// Connected stretches among faces[first .. first + n - 1] (walking order).
int BoundaryStretches(const std::vector<BoundaryLineFace>& faces, int first, int n);

}  // namespace vhd
