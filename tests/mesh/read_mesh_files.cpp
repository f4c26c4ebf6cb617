// The engine's own mesh files: the ascii mesh (header forms, units), the mesh
// check, and the zrnu mesh file (.mesh -> .zrnu -> .mesh and long/lat meshes:
// tests/e2e/mesh_tools.sh and run_outputs.sh).
// Meshes of other tools' formats: gmsh, 2dm, ADCIRC grids, fem, geo, quoddy
// and node/topology files; the domain setup.
// Mesh files that would break the solver are refused with the file and the
// node or element named: non-finite values, repeated nodes, zero areas,
// duplicated elements and nodes, header counts the file cannot hold. A
// quadrilateral with its last node repeated is read as a triangle.
// Grid data files turned into meshes: line grids (.zrn1, .dt1) into 1D meshes
// of lines, 3D grids (.zrn3) into hexahedra or prisms, with the bathymetry
// grid (.zrn2) as the reference for the horizontal placement, and
// bathymetry grids (.zrn2) into quadrilaterals or triangles. Every expected
// value follows from the grid definition (origin, orientation, axis origin and
// spacing): a grid value stands at the cell centre x0 + i dx, a mesh node of a
// 2D or 3D grid at a cell corner half a spacing away, and a local point (x, y)
// lies at easting x0 + x cos(o) + y sin(o), northing y0 - x sin(o) + y cos(o).

#include <gtest/gtest.h>
#include <netcdf.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "io/setup.hpp"
#include "io/units.hpp"
#include "io/zrn.hpp"
#include "log/log.hpp"
#include "mesh/domain.hpp"
#include "mesh/mesh.hpp"
#include "mesh/read_mesh.hpp"
#include "mesh/reorder.hpp"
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
// positions: the refusals and the zrnu tests in this file).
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

using test::TempDir;
using test::WriteTextFile;

// Every element anticlockwise, ids equal positions, and the expected counts.
void ExpectSoundMesh(const Mesh& m, int nnodes, int nelements) {
  ASSERT_EQ(m.nodes.nnodes, nnodes);
  ASSERT_EQ(m.elements.nelements, nelements);
  for (int e = 1; e <= nelements; ++e) EXPECT_GT(test::TwiceSignedArea(m, e), 0.0) << "element " << e;
  CheckMesh(m);
}

// Boundary faces of a mesh whose edges lie on x = x0, x = x1 or the two
// horizontal sides: the code of each face by the side it lies on.
void ExpectSideCodes(Mesh& m, double x0, double x1, int left, int right, int sides) {
  SetupMeshGeometry(m);
  int nleft = 0, nright = 0;
  for (int k = 1; k <= m.faces.nfaces; ++k) {
    if (m.faces.element2[k] != 0) {
      EXPECT_EQ(m.faces.code[k], 0);
      continue;
    }
    const double x = m.faces.xf[k];
    const int expected = std::abs(x - x0) < 1e-6 ? left : std::abs(x - x1) < 1e-6 ? right : sides;
    EXPECT_EQ(m.faces.code[k], expected) << "face at x = " << x << ", y = " << m.faces.yf[k];
    nleft += std::abs(x - x0) < 1e-6;
    nright += std::abs(x - x1) < 1e-6;
  }
  EXPECT_GT(nleft, 0);
  EXPECT_GT(nright, 0);
}

// Good gmsh files of both versions: tests/e2e/mesh_tools.sh.
TEST(ReadGmsh, BadFiles) {
  TempDir dir;
  WriteTextFile(dir.file("bin.msh"), "$MeshFormat\n4.1 1 8\n$EndMeshFormat\n");
  WriteTextFile(dir.file("old.msh"), "$MeshFormat\n3.0 0 8\n$EndMeshFormat\n");
  WriteTextFile(dir.file("tet.msh"),
                "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$Nodes\n1\n1 0 0 0\n$EndNodes\n$Elements\n1\n"
                "1 4 0 1 1 1 1\n$EndElements\n");
  Mesh m;
  EXPECT_FATAL(ReadGmshMesh(m, dir.file("bin.msh"), ""), "ReadGmshMesh: Binary files not supported");
  EXPECT_FATAL(ReadGmshMesh(m, dir.file("old.msh"), ""), "ReadGmshMesh: Version 3.0 not supported");
  EXPECT_FATAL(ReadGmshMesh(m, dir.file("tet.msh"), ""), "Element type 4 not supported");
}

// A 20 x 20 square of nodes 1 .. 9 (row by row, 10 apart, z = -node) and
// its four cells: rows "a b c" of three node numbers for each of the eight
// triangles, clockwise.
const int kTriangles[8][3] = {{1, 5, 2}, {1, 4, 5}, {2, 6, 3}, {2, 5, 6},
                              {4, 8, 5}, {4, 7, 8}, {5, 9, 6}, {5, 8, 9}};

double NodeX(int n) { return 10.0 * ((n - 1) % 3); }
double NodeY(int n) { return 10.0 * ((n - 1) / 3); }

TEST(ReadOtherFormats, Sms2dmWithNodeStringsAndDryElements) {
  TempDir dir;
  std::string text = "MESH2D\nMESHNAME \"test\"\ncoordinate_type UTM-33\nelement_attribute 9\n";
  for (int e = 0; e < 8; ++e)
    text += "E3T " + std::to_string(e + 1) + " " + std::to_string(kTriangles[e][0]) + " " +
            std::to_string(kTriangles[e][1]) + " " + std::to_string(kTriangles[e][2]) + " 1\n";
  text += "E3T 9 3 6 10 9\n";  // dry: left out with its node 10
  for (int n = 1; n <= 9; ++n)
    text += "ND " + std::to_string(n) + " " + std::to_string(NodeX(n)) + " " + std::to_string(NodeY(n)) + " " +
            std::to_string(-n) + "\n";
  text += "ND 10 30 10 -10\nNS 7 4 -1\nNS 3 6 -9 outflow\n";
  WriteTextFile(dir.file("a.2dm"), text);
  Mesh m;
  testing::internal::CaptureStdout();
  ReadMeshFile(m, dir.file("a.2dm"));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Number of dry elements     : 1"), std::string::npos);
  ExpectSoundMesh(m, 9, 8);
  EXPECT_EQ(m.projection, "UTM-33");
  EXPECT_EQ(m.nodes.z[5], -5.0);
  ExpectSideCodes(m, 0.0, 20.0, 2, 3, 1);
}

TEST(ReadOtherFormats, AdcircGridWithOpenAndLandBoundaries) {
  TempDir dir;
  std::string text = "test grid\n8 9\n";
  for (int n = 1; n <= 9; ++n)
    text += std::to_string(n) + " " + std::to_string(NodeX(n)) + " " + std::to_string(NodeY(n)) + " " +
            std::to_string(n) + "\n";
  for (int e = 0; e < 8; ++e)
    text += std::to_string(e + 1) + " 3 " + std::to_string(kTriangles[e][0]) + " " +
            std::to_string(kTriangles[e][1]) + " " + std::to_string(kTriangles[e][2]) + "\n";
  text += "1 = open boundaries\n3 = open boundary nodes\n3 0\n7\n4\n1\n"
          "1 = land boundaries\n7 = land boundary nodes\n7 0\n1\n2\n3\n6\n9\n8\n7\n";
  WriteTextFile(dir.file("a.14"), text);
  Mesh m;
  ReadMeshFile(m, dir.file("a.14"));
  ExpectSoundMesh(m, 9, 8);
  EXPECT_EQ(m.nodes.z[3], -3.0);  // depth positive down
  EXPECT_EQ(m.projection, "UTM-32");
  ExpectSideCodes(m, 0.0, 20.0, 2, 1, 1);
}

TEST(ReadOtherFormats, FemGeoQuoddyAndNodeTopology) {
  TempDir dir;
  WriteTextFile(dir.file("a.fem"),
                "PROBLEM: test\ncoordinate_type NON-UTM\nUVQ_unit_XY 1001\nDIMENS\n4 2 3\nNODE\n1 2 3\n1 3 4\n"
                "COOR\n0, 1, 1, 0\n0, 0, 1, 1\nELEV_I\n-2 1-3\n-7 4\nEND\n");
  Mesh fem;
  ReadMeshFile(fem, dir.file("a.fem"));
  ExpectSoundMesh(fem, 4, 2);
  EXPECT_EQ(fem.nodes.x[2], 1000.0);  // kilometres to metres
  EXPECT_EQ(fem.nodes.z[3], -2.0);
  EXPECT_EQ(fem.nodes.z[4], -7.0);
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(fem.nodes.code[n], 1);

  WriteTextFile(dir.file("a.geo"),
                "coordinate_type LONG/LAT\nVertices 4\n0 0 -1 1\n1 0 -1 1\n1 1 -1 3\n0 1 -1 3\n"
                "Quadrilaterals\n1\n1 4 3 2\nEnd\n");
  Mesh geo;
  ReadMeshFile(geo, dir.file("a.geo"));
  ExpectSoundMesh(geo, 4, 1);
  EXPECT_EQ(geo.nodes.code[3], 3);
  EXPECT_DOUBLE_EQ(geo.nodes.x[2], 0.017453292519943295);

  WriteTextFile(dir.file("q.nod"), "1 0 0\n2 1 0\n3 1 1\n4 0 1\n");
  WriteTextFile(dir.file("q.ele"), "1 1 2 3\n2 1 3 4\n");
  WriteTextFile(dir.file("q.bat"), "1 3\n2 3\n3 4\n4 4\n");
  Mesh quoddy;
  ReadMeshFile(quoddy, dir.file("q.bat"));
  ExpectSoundMesh(quoddy, 4, 2);
  EXPECT_EQ(quoddy.nodes.z[4], -4.0);

  // Node and topology files, numbered from 0, with boundary markers.
  WriteTextFile(dir.file("t.node"), "4 2 1 1\n0 0 0 -1 1\n1 1 0 -2 1\n2 1 1 -3 4\n3 0 1 -4 4\n");
  WriteTextFile(dir.file("t.ele"), "2 3 0\n0 0 1 2\n1 0 2 3\n");
  Mesh topo;
  ReadMeshFile(topo, dir.file("t.xyz"));
  ExpectSoundMesh(topo, 4, 2);
  EXPECT_EQ(topo.nodes.z[3], -3.0);
  EXPECT_EQ(topo.nodes.code[3], 4);
  std::remove(dir.file("q.ele").c_str());
  EXPECT_FATAL(ReadMeshFile(quoddy, dir.file("q.bat")), "Fatal error: ReadMeshBasicQUODDY: Error reading mesh information");
  WriteTextFile(dir.file("u.node"), "2 2 0 0\n1 0 0\n2 1 0\n");
  WriteTextFile(dir.file("u.ele"), "1 3 0\n1 1 2 5\n");
  EXPECT_FATAL(ReadMeshFile(topo, dir.file("u.any")), "Unknown node 5 (file ");
}

// ---- the domain setup ------------------------------------------------------------------------

const char* kSquareMesh =
    "4 UTM-32\n1 0 0 -1 1\n2 10 0 -2 1\n3 10 10 0.5 2\n4 0 10 -3 0\n2 3 21\n1 1 2 3\n2 1 3 4\n";

TEST(DomainSetup, DepthAdjustmentsAndSummary) {
  TempDir dir;
  WriteTextFile(dir.file("square.mesh"), kSquareMesh);
  WriteTextFile(dir.file("run.toml"),
                "[VantorHD.DOMAIN]\nfile_name = \"square.mesh\"\ndatum_depth = 1.0\n"
                "minimum_depth = -2.5\nthresshold_depth = -0.5\n");
  SktOpenFile(dir.file("run.toml"), true);
  SktOpenTarget("VantorHD");
  Domain domain;
  ModuleSelection selection;
  SetupSpaceDiscretization(domain, selection);
  const std::string log_path = LogFilePath();
  SktClose();
  CloseLogFile();
  ASSERT_EQ(domain.meshes.size(), 1u);
  const Mesh& m = domain.meshes[0].mesh;
  // Datum: z - 1 -> -2, -3, -0.5, -4. Boundary nodes between -2.5 and -0.5
  // (above the first, not above the second) go to -2.5; node 4 has code 0.
  // Node k of the file, wherever the element order put it.
  const Array1<int> at = FileOrder(m.nodes.file_index, m.nodes.nnodes);
  EXPECT_EQ(m.nodes.z[at[1]], -2.5);
  EXPECT_EQ(m.nodes.z[at[2]], -3.0);
  EXPECT_EQ(m.nodes.z[at[3]], -2.5);
  EXPECT_EQ(m.nodes.z[at[4]], -4.0);
  EXPECT_EQ(domain.meshes[0].number_of_domains, 16);
  EXPECT_EQ(selection.ndim, 2);
  EXPECT_EQ(m.faces.nfaces, 5);
  const std::string log = test::ReadTextFile(log_path);
  for (const char* line : {"Mesh information", "  Number of nodes            : 4",
                           "  Number of faces            : 5", "  Max x-coordinate (m)       : 10",
                           "Boundary information", "  Boundary code     number of faces    number of points"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  // Code 1: faces 1-2 and 4-1 (the face 4-1 has node codes 0 and 1), nodes 1, 2;
  // code 2: faces 2-3 and 3-4, node 3.
  EXPECT_NE(log.find("              1                   2                   2"), std::string::npos) << log;
  EXPECT_NE(log.find("              2                   2                   1"), std::string::npos) << log;
}

TEST(DomainSetup, AtMostFourMeshes) {
  TempDir dir;
  WriteTextFile(dir.file("run.toml"), "[VantorHD.DOMAIN]\nnumber_of_meshes = 5\n");
  EXPECT_FATAL(
      {
        SktOpenFile(dir.file("run.toml"), false);
        SktOpenTarget("VantorHD");
        Domain domain;
        ModuleSelection selection;
        SetupSpaceDiscretization(domain, selection);
      },
      "Fatal error: SetupSpaceDiscretization: Too many meshes");
}

using test::TempDir;
using test::WriteTextFile;

// Two unit squares side by side, as quadrilaterals: nodes 1-3 along y = 0,
// 4-6 along y = 1.
const std::string kTwoSquares =
    "6 UTM-32\n"
    "1 0 0 -1 1\n2 1 0 -1 1\n3 2 0 -1 1\n"
    "4 0 1 -1 1\n5 1 1 -1 1\n6 2 1 -1 1\n"
    "2 4 25\n"
    "1 1 2 5 4\n"
    "2 2 3 6 5\n";

// Triangle 2 has its three nodes on one line.
const std::string kFlat = "4\n1 0 0 -1 1\n2 1 0 -1 1\n3 2 0 -1 1\n4 0 1 -1 1\n2 3 21\n1 1 2 4\n2 1 2 3\n";

std::string Edited(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

// Every refusal of a text mesh file, one row a fault.
TEST(ReadBadMesh, FaultsAreRefusedNamingFileAndPlace) {
  TempDir dir;
  struct Case {
    const char* file;
    std::string text, message;
  };
  std::string orphan = Edited(kTwoSquares, "6 UTM-32", "7 UTM-32");
  orphan.insert(orphan.find("2 4 25"), "7 5 5 5 0\n");
  const Case cases[] = {
      // the ascii reader
      {"short.mesh", "3 UTM-32\n1 0 0 0 0\n2 1 0 0 0\n", "ReadMeshBasicAscii: Unexpected end of file, node 3 of 3"},
      {"badnode.mesh", "2\n1 0 0 0 0\n2 1 x 0 0\n",
       "Node line must hold id, x, y, z, code (file " + dir.file("badnode.mesh") + ", line 3)"},
      {"range.mesh", Edited(kTwoSquares, "2 2 3 6 5", "2 2 3 6 9"), "Node number 9 out of range 0 to 6"},
      {"type.mesh", Edited(kTwoSquares, "2 4 25", "2 4 29"), "Unknown element type 29"},
      {"two.mesh", Edited(kTwoSquares, "2 2 3 6 5", "2 2 3 0 0"), "Element with 2 nodes does not fit element type 25"},
      {"few.mesh", Edited(kTwoSquares, "2 2 3 6 5\n", ""), "Unexpected end of file, element"},
      {"unit.mesh", Edited(kTwoSquares, "6 UTM-32", "100079 1400 6"), "Unit code 1400 is not a unit of length"},
      {"proj.mesh", Edited(kTwoSquares, "6 UTM-32", "6 Nowhere Grid"),
       "Fatal error: Unable to establish projection: Nowhere Grid"},
      // the mesh check and the geometry checks
      {"orphan.mesh", orphan, "Node not included in mesh: 7"},
      {"orphan.mesh", orphan, "Fatal error: Nodes not included in mesh"},
      {"repeat.mesh", Edited(kTwoSquares, "1 1 2 5 4", "1 1 2 2 4"), "Element 1 holds the node 2 twice"},
      {"repeat3.mesh", Edited(kTwoSquares, "1 1 2 5 4", "1 1 5 5 0"), "Element 1 holds the node 5 twice"},
      {"twice.mesh", Edited(Edited(kTwoSquares, "2 4 25", "3 4 25"), "2 2 3 6 5\n", "2 2 3 6 5\n3 3 6 5 2\n"),
       "Elements 2 and 3 have the same nodes"},
      {"flat.mesh", kFlat, "Element 2 has zero area"},
      {"thin.mesh", Edited(kFlat, "3 2 0 -1 1", "3 2 1e-12 -1 1"), "Element 2 has zero area"},
      {"same.mesh", Edited(kTwoSquares, "5 1 1 -1 1", "5 2 1 -1 1"), "Nodes 5 and 6 lie at one position"},
      {"code.mesh", Edited(kTwoSquares, "6 2 1 -1 1", "6 2 1 -1 100000"),
       "Node 6 has the boundary code 100000, more than 99999"},
      {"ids.mesh", Edited(kTwoSquares, "2 2 3 6 5", "7 2 3 6 5"),
       "Mesh file: " + dir.file("ids.mesh") + "\n \n Fatal error: The element indicices and IDs must be the same"},
      // header counts against the file size, in every text format
      {"many.mesh", Edited(kTwoSquares, "2 4 25", "200000000 4 25"),
       "Header gives 200000000 elements, more than the file can hold (file "},
      {"nodes.mesh", Edited(kTwoSquares, "6 UTM-32", "2000000000 UTM-32"),
       "Header gives 2000000000 nodes, more than the file can hold"},
      {"a.14", "grid\n200000000 3\n1 0 0 1\n2 1 0 1\n3 0 1 1\n1 3 1 2 3\n",
       "Header gives 200000000 elements, more than the file can hold"},
      {"a.fem", "DIMENS\n3 200000000 3\nNODE\n1 2 3\nCOOR\n0 1 0\n0 0 1\n",
       "Header gives 200000000 elements, more than the file can hold"},
      {"b.fem", "DIMENS\n2000000000 1 3\nNODE\n1 2 3\nCOOR\n0 1 0\n0 0 1\n",
       "Header gives 2000000000 nodes, more than the file can hold"},
      {"q.14", "quads\n1 4\n1 0 0 1\n2 1 0 1\n3 1 1 1\n4 0 1 1\n1 4 1 2 3 4\n",
       "Fatal error: ReadMeshBasicADCIRC: Element type not supported"},
  };
  Mesh m;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteTextFile(dir.file(c.file), c.text);
    EXPECT_FATAL(ReadMeshFile(m, dir.file(c.file)), c.message);
  }
  EXPECT_FATAL(ReadMeshFile(m, dir.file("missing.mesh")), "ReadMeshBasicAscii: Unable to open file (file ");
  // The geometry checks hold without check_mesh too, and name the file.
  EXPECT_FATAL(ReadMeshFile(m, dir.file("flat.mesh"), {}, 0),
               "ReadMesh: Element 2 has zero area (file " + dir.file("flat.mesh") + ")");
  EXPECT_FATAL(ReadMeshFile(m, dir.file("same.mesh"), {}, 0), "Nodes 5 and 6 lie at one position");
  // Without the check a node outside every element is taken as it is.
  ReadMeshFile(m, dir.file("orphan.mesh"), {}, 0);
  EXPECT_EQ(m.nodes.nnodes, 7);
  // A node moved across the opposite edge folds triangle 2 over triangle 1;
  // the geometry refuses it, naming both.
  WriteTextFile(dir.file("fold.mesh"),
                "4\n1 0 0 -1 1\n2 1 0 -1 1\n3 0 1 -1 1\n4 0.3 0.3 -1 0\n2 3 21\n1 1 2 3\n2 2 3 4\n");
  ReadMeshFile(m, dir.file("fold.mesh"));
  EXPECT_FATAL(SetupMeshGeometry(m), "The mesh folds: elements 1 and 2 lie on the same side of their common face");
}

// "1 2 3 3" in a quadrilateral file is a triangle: in the ascii mesh, in the
// formats read through the mesh builder (here clockwise, so the builder turns
// it), and in a zrnu file; the faces then match without a gap.
TEST(ReadBadMesh, QuadrilateralWithItsLastNodeRepeatedIsATriangle) {
  TempDir dir;
  const std::string ascii = Edited(Edited(kTwoSquares, "2 4 25", "3 4 25"), "2 2 3 6 5\n", "2 2 3 6 6\n3 2 6 5 5\n");
  WriteTextFile(dir.file("a.mesh"), ascii);
  std::string sms = "MESH2D\n";
  for (int n = 1; n <= 6; ++n)
    sms += "ND " + std::to_string(n) + " " + std::to_string((n - 1) % 3) + " " + std::to_string((n - 1) / 3) +
           " -1\n";
  sms += "E4Q 1 1 2 5 4\nE4Q 2 2 5 6 6\nE4Q 3 2 6 3 3\n";
  WriteTextFile(dir.file("a.2dm"), sms);

  Mesh a, b, c;
  ReadMeshFile(a, dir.file("a.mesh"));
  ReadMeshFile(b, dir.file("a.2dm"));
  Mesh quads = a;  // the same rows as quadrilaterals in a zrnu file
  AllocateElementsBasic(quads.elements, 3, 12);
  const int rows[3][4] = {{1, 2, 5, 4}, {2, 3, 6, 6}, {2, 6, 5, 5}};
  for (int e = 1; e <= 3; ++e) AddElement(quads.elements, e, 25, 4, rows[e - 1]);
  WriteMeshZrnu(quads, dir.file("a.zrnu"));
  ReadMeshFile(c, dir.file("a.zrnu"));
  for (Mesh* m : {&a, &b, &c}) {
    ASSERT_EQ(m->elements.nelements, 3);
    EXPECT_EQ(m->elements.type[1], 25);
    for (int e = 2; e <= 3; ++e) {
      EXPECT_EQ(m->elements.type[e], 21);
      EXPECT_EQ(ElementNodeCount(m->elements, e), 3);
    }
    SetupMeshGeometry(*m);
    EXPECT_EQ(m->faces.nfaces, 8);  // 2 interior faces, 6 boundary faces
    EXPECT_EQ(m->faces.nboundary_faces, 6);
    EXPECT_NEAR(m->elements.area[2], 0.5, 1e-12);
    EXPECT_NEAR(m->elements.area[3], 0.5, 1e-12);
  }
}

// A zrnu mesh (written without checks) with a value that is not a number,
// or with a header that does not fit its elements.
TEST(ReadBadMesh, ZrnuNodesMustBeFinite) {
  TempDir dir;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    int node;
    double x, y, z;
  };
  for (const Case& c : {Case{2, nan, 0, -1}, Case{3, 1, inf, -1}, Case{4, 0, 1, nan}, Case{1, 0, 0, -inf}}) {
    Mesh m = test::TwoTriangles();
    m.nodes.x[c.node] = c.x;
    m.nodes.y[c.node] = c.y;
    m.nodes.z[c.node] = c.z;
    WriteMeshZrnu(m, dir.file("a.zrnu"));
    Mesh r;
    EXPECT_FATAL(ReadMeshFile(r, dir.file("a.zrnu")), "ReadMesh: Node " + std::to_string(c.node) +
                                                          " has a coordinate or bed level that is not a finite number");
  }
  // A header that calls the two triangles a 3D mesh.
  int ncid = -1;
  const int items[5] = {4, 2, 3, 5, 5};
  ASSERT_EQ(nc_open(dir.file("a.zrnu").c_str(), NC_WRITE, &ncid), NC_NOERR);
  ASSERT_EQ(nc_redef(ncid), NC_NOERR);
  ASSERT_EQ(nc_put_att_int(ncid, NC_GLOBAL, "zrn_block_TANO_KX", NC_INT, 5, items), NC_NOERR);
  ASSERT_EQ(nc_close(ncid), NC_NOERR);
  Mesh r;
  EXPECT_FATAL(ReadMeshFile(r, dir.file("a.zrnu")), "Element 1 has dimension 2, the header gives ndim 3 (file ");
}

// Running out of memory while reading ends with a message naming the file.
TEST(ReadBadMesh, RunningOutOfMemoryNamesTheFile) {
  TempDir dir;
  Mesh m;
#if !defined(__SANITIZE_ADDRESS__)
  // A 1,000,000-node ADCIRC grid read with 8 MB of address space to spare.
  std::string text = "grid\n1 1000000\n";
  for (int n = 1; n <= 1000000; ++n) text += std::to_string(n) + " " + std::to_string(n) + " 0 1\n";
  text += "1 3 1 2 3\n";
  WriteTextFile(dir.file("big.14"), text);
  EXPECT_FATAL(
      {
        // The address space in use now, from /proc, and 8 MB more; the free
        // memory the heap holds from earlier tests is given back first.
        malloc_trim(0);
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        const std::string status = test::ReadTextFile("/proc/self/status");
        const std::size_t at = status.find("VmSize:");
        limit.rlim_cur = (std::stoull(status.substr(at + 7)) + 8 * 1024) * 1024;
        setrlimit(RLIMIT_AS, &limit);
        ReadMeshFile(m, dir.file("big.14"));
      },
      "ReadMesh: Out of memory (file " + dir.file("big.14") + ")");
#endif
}

// The summary shows a value that is not a number rather than skipping it.
TEST(ReadBadMesh, SummaryShowsNaN) {
  const Mesh good = test::Generated(CellLayout::kRightTriangles, 4, 3, 0.0);
  Mesh m = good;
  m.nodes.z[5] = std::numeric_limits<double>::quiet_NaN();
  testing::internal::CaptureStdout();
  PrintMeshSummary(m);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Min z-coordinate (m)       : NaN"), std::string::npos) << out;
  EXPECT_NE(out.find("Max z-coordinate (m)       : NaN"), std::string::npos) << out;
}

using test::TempDir;
using test::WriteTextFile;

constexpr double kLand = 99.0;
constexpr double kNoData = -999.0;  // the delete value of the test files
constexpr double kTol = 1e-6;

// What a grid file holds: item 1 on an axis of 1 to 3 dimensions.
struct GridFile {
  int dims = 2;
  int n[3] = {1, 1, 1};
  double x0[3] = {0, 0, 0};
  double dx[3] = {1, 1, 1};
  double origin_x = 0, origin_y = 0, orientation = 0;
  bool land = true;  // the file names kLand as its land value
  int nsteps = 1;
  int nitems = 1;
};

void WriteAscendingGrid(const std::string& path, const GridFile& g, const std::vector<double>& values) {
  ZrnFile f;
  ASSERT_EQ(zrnHeaderCreate(f, path, kZrnFileData, "Grid"), 0);
  zrnSetDeleteValFloat(f, kNoData);
  zrnSetGeoInfoUTMProj(f, "UTM-32", g.origin_x, g.origin_y, g.orientation);
  if (g.land) zrnAddCustomBlock(f, "zland", std::vector<double>{kLand});
  zrnSetEqCalendarAxis(f, ZrnDateTime{}, 60.0);
  for (int item = 1; item <= g.nitems; ++item) {
    zrnSetItemInfo(f, item, "Bed level " + std::to_string(item), kUvqIBathymetry, kUvqUmeter, kZrnDouble);
    if (g.dims == 1) zrnSetItemAxisEqD1(f, item, g.n[0], g.x0[0], g.dx[0]);
    if (g.dims == 2) zrnSetItemAxisEqD2(f, item, g.n[0], g.n[1], g.x0[0], g.x0[1], g.dx[0], g.dx[1]);
    if (g.dims == 3)
      zrnSetItemAxisEqD3(f, item, g.n[0], g.n[1], g.n[2], g.x0[0], g.x0[1], g.x0[2], g.dx[0], g.dx[1], g.dx[2]);
  }
  ASSERT_EQ(zrnFileCreate(f, false), 0);
  for (int s = 0; s < g.nsteps; ++s)
    for (int item = 1; item <= g.nitems; ++item)
      ASSERT_EQ(zrnWriteItemTimeStep(f, 0.0, values.data(), static_cast<long>(values.size())), 0);
  ASSERT_EQ(zrnFileClose(f), 0);
}

// A grid with descending axes as other tools write them (rasters from north to
// south, depths downward): the file is written ascending and its coordinate
// values are then reversed behind the layer's back, as such a tool leaves them.
void WriteGrid(const std::string& path, const GridFile& g, const std::vector<double>& values) {
  GridFile ascending = g;
  for (double& d : ascending.dx) d = std::abs(d);
  WriteAscendingGrid(path, ascending, values);
  const char* names[3] = {"x", "y", "z"};
  for (int k = 0; k < g.dims; ++k) {
    if (g.dx[k] > 0) continue;
    int ncid = -1, var = -1;
    ASSERT_EQ(nc_open(path.c_str(), NC_WRITE, &ncid), NC_NOERR);
    ASSERT_EQ(nc_inq_varid(ncid, names[k], &var), NC_NOERR);
    std::vector<double> c;
    for (int i = 0; i < g.n[k]; ++i) c.push_back(g.x0[k] + i * g.dx[k]);
    ASSERT_EQ(nc_put_var_double(ncid, var, c.data()), NC_NOERR);
    ASSERT_EQ(nc_close(ncid), NC_NOERR);
  }
}

// Easting and northing of a local point of the grid.
std::pair<double, double> Placed(const GridFile& g, double x, double y) {
  const double o = g.orientation * kDegToRad;
  return {g.origin_x + x * std::cos(o) + y * std::sin(o), g.origin_y - x * std::sin(o) + y * std::cos(o)};
}

// Node at a position (0 when none).
int NodeAt(const Mesh& m, double x, double y, double z) {
  for (int n = 1; n <= m.nodes.nnodes; ++n)
    if (std::abs(m.nodes.x[n] - x) < kTol && std::abs(m.nodes.y[n] - y) < kTol && std::abs(m.nodes.z[n] - z) < kTol)
      return n;
  return 0;
}

// A layered 3D element: the first half of its nodes is the bottom face,
// anticlockwise seen from above, the second half the same corners one level up.
void ExpectLayeredElement(const Mesh& m, int e, int corners, double area, double dz) {
  ASSERT_EQ(ElementNodeCount(m.elements, e), 2 * corners) << "element " << e;
  EXPECT_NEAR(test::TwiceSignedArea(m, e, 1, corners), 2 * area, kTol) << "element " << e;
  const double zb = m.nodes.z[ElementNode(m.elements, e, 1)];
  for (int j = 1; j <= corners; ++j) {
    const int b = ElementNode(m.elements, e, j), t = ElementNode(m.elements, e, j + corners);
    EXPECT_NEAR(m.nodes.z[b], zb, kTol) << "element " << e;
    EXPECT_NEAR(m.nodes.x[t], m.nodes.x[b], kTol) << "element " << e;
    EXPECT_NEAR(m.nodes.y[t], m.nodes.y[b], kTol) << "element " << e;
    EXPECT_NEAR(m.nodes.z[t], zb + dz, kTol) << "element " << e;
  }
}

// Reads a mesh through the setup file, as a run does.
Mesh ReadThroughSetup(const TempDir& dir, const std::string& keys) {
  test::OpenDomainSection(dir, keys);
  Mesh mesh;
  ReadMesh(mesh);
  SktCloseSection();
  SktClose();
  return mesh;
}

// ---- line grids ------------------------------------------------------------------------------

// Points at local x = 100, 150, ..., turned 90 degrees: the local x axis points
// south, so point i lies at easting 1000, northing 2000 - (100 + 50 i).
GridFile LineGrid(int nx) {
  return {.dims = 1, .n = {nx, 1, 1}, .x0 = {100, 0, 0}, .dx = {50, 1, 1}, .origin_x = 1000, .origin_y = 2000,
          .orientation = 90};
}

TEST(ReadLineGrid, StretchesOfWaterBecomeLinesThroughTheGridPoints) {
  TempDir dir;
  // Water at 0..2 and 5..6; land at 3, no data at 4.
  const std::vector<double> v = {-1, -2, -3, kLand, kNoData, -6, -7};
  WriteGrid(dir.file("line.zrn1"), LineGrid(7), v);
  Mesh m;
  ReadMeshFile(m, dir.file("line.zrn1"));
  EXPECT_EQ(m.ndim, 1);
  EXPECT_EQ(m.projection, "UTM-32");
  ASSERT_EQ(m.nodes.nnodes, 5);
  ASSERT_EQ(m.elements.nelements, 3);
  std::vector<int> node_of_point(7, 0);
  for (int i : {0, 1, 2, 5, 6}) {
    node_of_point[i] = NodeAt(m, 1000.0, 2000.0 - (100.0 + 50.0 * i), v[i]);
    ASSERT_NE(node_of_point[i], 0) << "point " << i;
  }
  // The ends of a stretch are boundary nodes, the point inside is not.
  for (int i : {0, 2, 5, 6}) EXPECT_EQ(m.nodes.code[node_of_point[i]], 1) << "point " << i;
  EXPECT_EQ(m.nodes.code[node_of_point[1]], 0);
  std::set<std::pair<int, int>> lines;
  for (int e = 1; e <= 3; ++e) {
    EXPECT_EQ(m.elements.type[e], 11);
    ASSERT_EQ(ElementNodeCount(m.elements, e), 2);
    const int a = ElementNode(m.elements, e, 1), b = ElementNode(m.elements, e, 2);
    lines.insert({std::min(a, b), std::max(a, b)});
  }
  auto line = [&](int i, int j) { return std::make_pair(node_of_point[i], node_of_point[j]); };
  EXPECT_EQ(lines, (std::set<std::pair<int, int>>{line(0, 1), line(1, 2), line(5, 6)}));
  // A point with land on both sides: no line passes through it.
  WriteGrid(dir.file("alone.zrn1"), LineGrid(7), {-1, -2, kLand, -4, kLand, -6, -7});
  ReadMeshFile(m, dir.file("alone.zrn1"));
  EXPECT_EQ(m.nodes.nnodes, 4);
  EXPECT_EQ(m.elements.nelements, 2);
  EXPECT_EQ(NodeAt(m, 1000.0, 2000.0 - 250.0, -4), 0);
}

TEST(ReadLineGrid, Dt1FileWithoutLandValueThroughTheSetupFile) {
  TempDir dir;
  GridFile g = LineGrid(4);
  g.land = false;  // 99 is an ordinary value then
  WriteGrid(dir.file("line.dt1"), g, {-1, kLand, -3, -4});
  const Mesh m = ReadThroughSetup(dir, "file_name = \"line.dt1\"\n");
  EXPECT_EQ(m.ndim, 1);
  EXPECT_EQ(m.nodes.nnodes, 4);
  EXPECT_EQ(m.elements.nelements, 3);
  const int middle = NodeAt(m, 1000.0, 2000.0 - 150.0, kLand);
  ASSERT_NE(middle, 0);
  EXPECT_EQ(m.nodes.code[middle], 0);
}

// ---- 3D grids --------------------------------------------------------------------------------

// 2 x 2 cells in 2 layers: cell centres x, y = 5, 15 and z = -15, -5, so the
// corners lie at 0, 10, 20 and the levels at -20, -10, 0. The upper cell at
// x = 15, y = 15 holds no water. With `reversed` the y and z axes run the other
// way (from 15 and -5 with spacing -10): the same cells in another order.
GridFile Block(bool reversed) {
  if (reversed) return {.dims = 3, .n = {2, 2, 2}, .x0 = {5, 15, -5}, .dx = {10, -10, -10}};
  return {.dims = 3, .n = {2, 2, 2}, .x0 = {5, 5, -15}, .dx = {10, 10, 10}};
}

// Values of the block with `hole` (land or no data) in the upper cell at x, y = 15.
std::vector<double> BlockValues(const GridFile& g, double hole = kLand) {
  std::vector<double> v;
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) {
        const double x = g.x0[0] + i * g.dx[0], y = g.x0[1] + j * g.dx[1], z = g.x0[2] + k * g.dx[2];
        v.push_back(x == 15 && y == 15 && z == -5 ? hole : 1.0);
      }
  return v;
}

void ExpectBlockMesh(const Mesh& m, int type) {
  EXPECT_EQ(m.ndim, 3);
  EXPECT_EQ(m.nlayers, 2);
  ASSERT_EQ(m.nodes.nnodes, 26);  // 27 corners less the one only the dry cell has
  EXPECT_EQ(NodeAt(m, 20, 20, 0), 0);
  for (double z : {-20.0, -10.0, 0.0})
    for (double y : {0.0, 10.0, 20.0})
      for (double x : {0.0, 10.0, 20.0}) {
        if (x == 20 && y == 20 && z == 0) continue;
        const int n = NodeAt(m, x, y, z);
        ASSERT_NE(n, 0) << x << " " << y << " " << z;
        // Only the bottom of the middle column lies inside the water body; the
        // node above it touches the side of the dry cell.
        EXPECT_EQ(m.nodes.code[n], x == 10 && y == 10 && z == -20 ? 0 : 1) << x << " " << y << " " << z;
      }
  const bool prisms = type == 32;
  ASSERT_EQ(m.elements.nelements, prisms ? 14 : 7);
  for (int e = 1; e <= m.elements.nelements; ++e) {
    EXPECT_EQ(m.elements.type[e], type);
    ExpectLayeredElement(m, e, prisms ? 3 : 4, prisms ? 50.0 : 100.0, 10.0);
    double x = 0, y = 0, z = 0;
    const int nn = ElementNodeCount(m.elements, e);
    for (int j = 1; j <= nn; ++j) {
      x += m.nodes.x[ElementNode(m.elements, e, j)] / nn;
      y += m.nodes.y[ElementNode(m.elements, e, j)] / nn;
      z += m.nodes.z[ElementNode(m.elements, e, j)] / nn;
    }
    EXPECT_FALSE(x > 10 && y > 10 && z > -10) << "element " << e << " fills the dry cell";
  }
}

// Hexahedra by default, prisms through the setup file or the options; a dry
// cell of land or of no data; axes running either way.
TEST(Read3DGrid, CellsBecomeHexahedraOrPrismsBetweenTheLevels) {
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "axes running south and downward" : "ascending axes");
    TempDir dir;
    const GridFile g = Block(reversed);
    WriteGrid(dir.file("block.zrn3"), g, BlockValues(g, reversed ? kNoData : kLand));
    Mesh hexahedra, prisms;
    ReadMeshFile(hexahedra, dir.file("block.zrn3"));
    ExpectBlockMesh(hexahedra, 33);
    GridMeshOptions options;
    options.type_of_element = 32;
    if (reversed) ReadMeshFile(prisms, dir.file("block.zrn3"), options);
    else prisms = ReadThroughSetup(dir, "file_name = \"block.zrn3\"\ntype_of_element = 32\n");
    ExpectBlockMesh(prisms, 32);
  }
}

// A turned and shifted 3D grid stands on the corners of the bathymetry grid of
// the same horizontal axes.
TEST(Read3DGrid, PlacedLikeTheBathymetryGrid) {
  TempDir dir;
  const GridFile g3{.dims = 3, .n = {3, 2, 2}, .x0 = {25, -10, -3}, .dx = {50, 20, 2}, .origin_x = 500000,
                    .origin_y = 6000000, .orientation = 30};
  GridFile g2 = g3;
  g2.dims = 2;
  WriteGrid(dir.file("g.zrn3"), g3, std::vector<double>(12, -1.0));
  WriteGrid(dir.file("g.zrn2"), g2, {-1, -2, -3, -4, -5, -6});
  Mesh m3, m2;
  ReadMeshFile(m3, dir.file("g.zrn3"));
  ReadMeshFile(m2, dir.file("g.zrn2"));
  ASSERT_EQ(m2.nodes.nnodes, 12);
  ASSERT_EQ(m3.nodes.nnodes, 36);
  ASSERT_EQ(m3.elements.nelements, 12);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) {
      const auto [x, y] = Placed(g3, 25 + (i - 0.5) * 50, -10 + (j - 0.5) * 20);
      int found2 = 0;  // bed levels of the 2D mesh are means of the cells: look up by x, y
      for (int n = 1; n <= m2.nodes.nnodes; ++n)
        if (std::abs(m2.nodes.x[n] - x) < kTol && std::abs(m2.nodes.y[n] - y) < kTol) ++found2;
      EXPECT_EQ(found2, 1) << "corner " << i << " " << j;
      for (double z : {-4.0, -2.0, 0.0}) EXPECT_NE(NodeAt(m3, x, y, z), 0) << "corner " << i << " " << j << " " << z;
    }
  for (int e = 1; e <= 12; ++e) ExpectLayeredElement(m3, e, 4, 50.0 * 20.0, 2.0);
}

// ---- bathymetry grids -----------------------------------------------------------------------------------

// A 3 x 2 bathymetry grid with cell centres at x = 5, 15, 25 and y = 5, 15.
GridFile Bathymetry(bool land) { return {.n = {3, 2, 1}, .x0 = {5, 5, 0}, .dx = {10, 10, 1}, .land = land}; }

TEST(ReadGridMesh, CellsBecomeElementsAndLandIsLeftOut) {
  TempDir dir;
  // Row y = 5: -1, -2, land; row y = 15: -3, -4, -5.
  WriteGrid(dir.file("g.zrn2"), Bathymetry(true), {-1, -2, kLand, -3, -4, -5});
  Mesh quads;
  ReadMeshFile(quads, dir.file("g.zrn2"));
  EXPECT_EQ(quads.elements.nelements, 5);
  EXPECT_EQ(quads.nodes.nnodes, 11);  // 12 corners less the land cell's lone corner
  for (int e = 1; e <= 5; ++e) EXPECT_EQ(quads.elements.type[e], 25);
  // The corner at (10, 10) is shared by the cells -1, -2, -3, -4.
  bool found = false;
  for (int n = 1; n <= quads.nodes.nnodes; ++n) {
    if (quads.nodes.x[n] == 10.0 && quads.nodes.y[n] == 10.0) {
      EXPECT_DOUBLE_EQ(quads.nodes.z[n], -2.5);
      EXPECT_EQ(quads.nodes.code[n], 0);
      found = true;
    } else {
      EXPECT_NE(quads.nodes.code[n], 0);
    }
  }
  EXPECT_TRUE(found);
  GridMeshOptions triangles;
  triangles.type_of_element = 21;
  Mesh tri;
  ReadMeshFile(tri, dir.file("g.zrn2"), triangles);
  EXPECT_EQ(tri.elements.nelements, 10);
  EXPECT_EQ(tri.elements.type[1], 21);
}

TEST(ReadGridMesh, WithoutLandValueOrWithASeparateGridFile) {
  TempDir dir;
  WriteGrid(dir.file("noland.zrn2"), Bathymetry(false), {-1, -2, kLand, -3, -4, -5});
  WriteGrid(dir.file("land.zrn2"), Bathymetry(true), std::vector<double>(6, kLand));
  Mesh m;
  testing::internal::CaptureStdout();
  ReadMeshFile(m, dir.file("noland.zrn2"));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Warning: zland not found i file, all point included"),
            std::string::npos);
  EXPECT_EQ(m.elements.nelements, 6);
  GridMeshOptions grid;
  grid.type_of_grid = 2;
  grid.filename_grid = dir.file("noland.zrn2");
  ReadMeshFile(m, dir.file("land.zrn2"), grid);  // geometry from the grid file, z from the bathymetry
  EXPECT_EQ(m.elements.nelements, 6);
  EXPECT_DOUBLE_EQ(m.nodes.z[1], 99.0);
}

// Every refusal of a grid file, one row a fault.
TEST(ReadGridMesh, BadFilesAreNamed) {
  TempDir dir;
  // A plane grid under the extensions of other kinds (files are created by kind).
  WriteGrid(dir.file("plane.zrn2"), {.n = {2, 2, 1}}, {-1, -2, -3, -4});
  std::filesystem::copy_file(dir.file("plane.zrn2"), dir.file("plane.zrn1"));
  std::filesystem::copy_file(dir.file("plane.zrn2"), dir.file("plane.zrn3"));
  GridFile empty = LineGrid(3), no_steps = LineGrid(3);
  empty.nitems = 0;
  no_steps.nsteps = 0;
  WriteGrid(dir.file("empty.zrn1"), empty, {});
  WriteGrid(dir.file("nosteps.zrn1"), no_steps, {-1, -2, -3});
  WriteGrid(dir.file("single.zrn1"), LineGrid(3), {kLand, -2, kLand});
  WriteGrid(dir.file("land.zrn1"), LineGrid(3), {kLand, kNoData, kLand});
  WriteGrid(dir.file("land.zrn2"), Bathymetry(true), std::vector<double>(6, kLand));
  WriteGrid(dir.file("land.zrn3"), Block(false), std::vector<double>(8, kLand));
  WriteGrid(dir.file("block.zrn3"), Block(false), BlockValues(Block(false)));
  GridMeshOptions none, triangles, grid3, wrong_grid;
  triangles.type_of_element = 21;
  grid3.type_of_grid = 3;
  wrong_grid.type_of_grid = 2;
  wrong_grid.filename_grid = dir.file("plane.zrn3");
  const std::string pure_land = "Input bathymetry consists of pure land values. Mesh cannot be generated.";
  struct Case {
    const char* file;
    const GridMeshOptions& options;
    std::string message;
  };
  const Case cases[] = {
      {"plane.zrn1", none, "Fatal error: ReadMeshBasicZrn1: Wrong mesh file"},
      {"empty.zrn1", none, "Fatal error: ReadMeshBasicZrn1: Wrong number of items in file"},
      {"nosteps.zrn1", none, "Fatal error: ReadMeshBasicZrn1: Error Reading data file"},
      {"single.zrn1", none, "ReadMeshBasicZrn1: No two neighbouring grid points hold water"},
      {"land.zrn1", none, pure_land},
      {"missing.zrn1", none, dir.file("missing.zrn1")},
      {"plane.zrn3", none, "Fatal error: ReadMeshBasicZrn3: Wrong mesh file"},
      {"land.zrn3", none, pure_land},
      {"block.zrn3", triangles, "Fatal error: Type not supported for"},
      {"land.zrn2", none, pure_land},
      {"plane.zrn2", grid3, "Fatal error: Grid type not supported"},
      {"plane.zrn2", wrong_grid, "Fatal error: Illegal input file"},
  };
  Mesh m;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_FATAL(ReadMeshFile(m, dir.file(c.file), c.options), c.message);
  }
}

}  // namespace
}  // namespace vhd
