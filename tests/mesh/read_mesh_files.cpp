// The engine's own mesh files: the ascii mesh (header forms, units), the mesh
// check, and the zrnu mesh file (.mesh -> .zrnu -> .mesh and long/lat meshes:
// tests/e2e/mesh_tools.sh and run_outputs.sh).

#include <gtest/gtest.h>
#include <netcdf.h>

#include <string>
#include <vector>

#include "io/zrn.hpp"
#include "mesh/mesh.hpp"
#include "mesh/read_mesh.hpp"
#include "mesh_support.hpp"

namespace vhd {
namespace {

using test::TempDir;
using test::WriteTextFile;

// Two triangles and a quadrilateral in a file of type 25 with 4 node slots.
const std::string kNodesAndElements =
    "1 0 0 -1 1\n"
    "2 10 0 -2 1\n"
    "3 10 10 -3 0\n"
    "4 0 10 -4 2\n"
    "5 20 0 -5 1\n"
    "6 20 10 -6 1\n"
    "3 4 25\n"
    "1 1 2 3 0\n"
    "2 1 3 4 0\n"
    "3 2 5 6 3\n";

Mesh ReadAscii(const std::string& path) {
  Mesh mesh;
  ReadMeshBasicAscii(mesh, path);
  return mesh;
}

void ExpectSameMesh(const Mesh& a, const Mesh& b) {
  EXPECT_EQ(a.projection, b.projection);
  EXPECT_EQ(a.nodes.id.raw(), b.nodes.id.raw());
  EXPECT_EQ(a.nodes.x.raw(), b.nodes.x.raw());
  EXPECT_EQ(a.nodes.y.raw(), b.nodes.y.raw());
  EXPECT_EQ(a.nodes.z.raw(), b.nodes.z.raw());
  EXPECT_EQ(a.nodes.code.raw(), b.nodes.code.raw());
  EXPECT_EQ(a.elements.id.raw(), b.elements.id.raw());
  EXPECT_EQ(a.elements.type.raw(), b.elements.type.raw());
  EXPECT_EQ(a.elements.node_start.raw(), b.elements.node_start.raw());
  EXPECT_EQ(a.elements.node_list.raw(), b.elements.node_list.raw());
}

// Full and short headers, commas, projections with blanks (bare or quoted),
// the default projection; rows with a 0 in the last slot are triangles.
TEST(ReadAsciiMesh, HeaderFormsGiveTheSameMesh) {
  TempDir dir;
  const std::string proj = "+proj=tmerc +lat_0=0 +lon_0=9 +k=0.9996 +x_0=500000 +datum=WGS84";
  WriteTextFile(dir.file("a.mesh"), "100079 1000 6 UTM-33\n" + kNodesAndElements);
  WriteTextFile(dir.file("b.mesh"), "6 UTM-33\n" + kNodesAndElements);
  WriteTextFile(dir.file("c.mesh"), "6\n" + kNodesAndElements);
  WriteTextFile(dir.file("d.mesh"), "100079, 1000, 6, UTM-33\n" + kNodesAndElements);
  WriteTextFile(dir.file("e.mesh"), "100079 1000 6   " + proj + "   \n" + kNodesAndElements);
  WriteTextFile(dir.file("f.mesh"), "6 \"" + proj + "\"\n" + kNodesAndElements);
  const Mesh a = ReadAscii(dir.file("a.mesh"));
  ExpectSameMesh(a, ReadAscii(dir.file("b.mesh")));
  ExpectSameMesh(a, ReadAscii(dir.file("d.mesh")));
  EXPECT_EQ(a.projection, "UTM-33");
  EXPECT_EQ(a.unit_code, 1000);
  Mesh c, e, f;
  ReadMeshFile(c, dir.file("c.mesh"));
  EXPECT_EQ(c.projection, "UTM-32");
  ReadMeshFile(e, dir.file("e.mesh"));
  ReadMeshFile(f, dir.file("f.mesh"));
  EXPECT_EQ(e.projection, proj);
  EXPECT_EQ(f.projection, proj);

  ASSERT_EQ(a.elements.nelements, 3);
  EXPECT_EQ(a.elements.type[1], 21);
  EXPECT_EQ(a.elements.type[2], 21);
  EXPECT_EQ(a.elements.type[3], 25);
  EXPECT_EQ(ElementNodeCount(a.elements, 1), 3);
  EXPECT_EQ(ElementNodeCount(a.elements, 3), 4);
  EXPECT_EQ(ElementNode(a.elements, 3, 4), 3);
}

TEST(ReadAsciiMesh, FeetBecomeMetres) {
  TempDir dir;
  WriteTextFile(dir.file("a.mesh"), "100079 1014 6 NON-UTM\n" + kNodesAndElements);
  const Mesh m = ReadAscii(dir.file("a.mesh"));
  EXPECT_EQ(m.unit_code, 1014);
  EXPECT_NEAR(m.nodes.z[2], -2 * 0.3048, 1e-12);
  // Written back in feet, read again in metres.
  WriteMeshAscii(m, dir.file("b.mesh"));
  EXPECT_NEAR(ReadAscii(dir.file("b.mesh")).nodes.z[2], -2 * 0.3048, 1e-12);
}

// The mesh check on faults no reader lets through (ids that are not the
// positions: read_bad_meshes.cpp and the zrnu tests below).
TEST(CheckMeshTest, NodesOutsideTheTable) {
  TempDir dir;
  WriteTextFile(dir.file("ok.mesh"), "6\n" + kNodesAndElements);
  Mesh bad = ReadAscii(dir.file("ok.mesh"));
  bad.elements.node_list[2] = -1;
  EXPECT_FATAL(CheckMesh(bad), "Node in the element table is lower than 1");
  bad.elements.node_list[2] = 7;
  EXPECT_FATAL(CheckMesh(bad), "Node in the element table is larger than the number of nodes");
}

// ---- zrnu ----------------------------------------------------------------------------------

// A zrnu file of two triangles whose node ids are given per file position;
// without `header_items` an older file, whose block of header items holds
// only the two counts.
void WriteTwoTriangles(const std::string& path, const std::vector<int>& ids, bool header_items = true) {
  WriteMeshZrnu(test::TwoTriangles(1.0, ids), path);
  if (!header_items) {
    int ncid = -1;
    const int counts[2] = {4, 2};
    ASSERT_EQ(nc_open(path.c_str(), NC_WRITE, &ncid), NC_NOERR);
    ASSERT_EQ(nc_redef(ncid), NC_NOERR);
    ASSERT_EQ(nc_put_att_int(ncid, NC_GLOBAL, "zrn_block_TANO_KX", NC_INT, 2, counts), NC_NOERR);
    ASSERT_EQ(nc_close(ncid), NC_NOERR);
  }
}

TEST(ReadZrnuMesh, NodesMoveToThePositionOfTheirIds) {
  TempDir dir;
  WriteTwoTriangles(dir.file("a.zrnu"), {3, 1, 2, 4});
  Mesh m;
  testing::internal::CaptureStdout();
  ReadMeshFile(m, dir.file("a.zrnu"));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Warning: Reordering of node information"), std::string::npos) << out;
  ASSERT_EQ(m.nodes.nnodes, 4);
  // File position 1 (id 3) is now node 3, and so on.
  EXPECT_EQ(m.nodes.x[3], 0.0);
  EXPECT_EQ(m.nodes.z[3], -1.0);
  EXPECT_EQ(m.nodes.z[1], -2.0);
  EXPECT_EQ(m.nodes.z[2], -3.0);
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(m.nodes.id[n], n);
  // Elements still join the same points: element 1 is (0,0), (1,0), (1,1).
  EXPECT_EQ(ElementNode(m.elements, 1, 1), 3);
  EXPECT_EQ(ElementNode(m.elements, 1, 2), 1);
  EXPECT_EQ(ElementNode(m.elements, 1, 3), 2);
  EXPECT_EQ(m.projection, "UTM-32");
  EXPECT_EQ(m.ndim, 2);
}

TEST(ReadZrnuMesh, IdsThatAreNoPermutationStopTheRun) {
  TempDir dir;
  WriteTwoTriangles(dir.file("a.zrnu"), {1, 2, 2, 5});
  Mesh m;
  EXPECT_FATAL(ReadMeshFile(m, dir.file("a.zrnu")), "Fatal error: The node indicices and IDs must be the same");
  ReadMeshFile(m, dir.file("a.zrnu"), {}, 0);
  EXPECT_EQ(m.nodes.id[4], 5);
}

TEST(ReadZrnuMesh, MissingHeaderItemsAreWarnings) {
  TempDir dir;
  WriteTwoTriangles(dir.file("a.zrnu"), {1, 2, 3, 4}, false);
  Mesh m;
  testing::internal::CaptureStdout();
  ReadMeshBasicZrnu(m, dir.file("a.zrnu"));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Warning: ndim not found in file, ndim = 2 assumed"), std::string::npos) << out;
  EXPECT_NE(out.find("Warning: nlayers not found i file, nlayers = 0 assumed"), std::string::npos);
  EXPECT_EQ(out.find("nlayers_sigma"), std::string::npos);  // only for 3D meshes
  EXPECT_EQ(m.ndim, 2);
  EXPECT_EQ(m.nlayers, 0);
  EXPECT_EQ(m.vertical_type, 1);
}

}  // namespace
}  // namespace vhd
