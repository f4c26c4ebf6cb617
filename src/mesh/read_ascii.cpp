// The ASCII mesh format (.mesh): reader and writer.

#include <cstdio>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "io/units.hpp"
#include "log/log.hpp"
#include "mesh/read_mesh.hpp"
#include "mesh/read_text.hpp"

namespace vhd {

namespace {

// Largest max_nodes_per_element accepted; a larger element header is refused before the row
// buffers are sized.
constexpr int kMaxNodesPerElement = 9;

// The header line in its three forms: item code, unit code, nnodes,
// projection | nnodes, projection | nnodes. The projection is the rest of the
// line after the numeric fields (separators and surrounding blanks removed,
// one pair of enclosing quotes dropped); it may hold blanks.
struct AsciiHeader {
  // These defaults stand when the header line holds fewer than three integers.
  int item_code = kUvqIBathymetry;
  int unit_code = kUvqUmeter;
  int nnodes = 0;
  std::string projection;
};

// Reads up to three leading integers. With three, they set item code, unit code and nnodes, and
// the projection follows the third. With one or two, the first is nnodes and the projection starts
// right after it. For example, "120 32 N" gives nnodes 120 and projection "32 N".
bool ParseHeader(std::string_view line, AsciiHeader& h) {
  auto sep = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; };
  // Leading integer fields with the position where each ends.
  std::vector<int> ints;
  std::size_t pos = 0, after = 0;
  // Stops at three integers, at an empty field (end of line), or at the first field that does not
  // parse as an integer.
  while (ints.size() < 3) {
    std::size_t i = pos;
    while (i < line.size() && sep(line[i])) ++i;
    std::size_t j = i;
    while (j < line.size() && !sep(line[j])) ++j;
    int v = 0;
    if (j == i || !ParseInt(line.substr(i, j - i), v)) break;
    ints.push_back(v);
    pos = j;
    // The end of the first integer is kept for the one- and two-integer forms, where any second
    // integer belongs to the projection.
    if (ints.size() == 1) after = j;
  }
  // A line that does not begin with an integer is refused by the caller.
  if (ints.empty()) return false;
  std::size_t rest_at = after;
  if (ints.size() == 3) {
    h.item_code = ints[0];
    h.unit_code = ints[1];
    h.nnodes = ints[2];
    rest_at = pos;
  } else {
    h.nnodes = ints[0];
  }
  std::size_t i = rest_at;
  while (i < line.size() && sep(line[i])) ++i;
  std::string_view rest = TrimBlanks(line.substr(i));
  // Only a matching pair of quotes is removed; "'UTM-32" keeps its single quote.
  if (rest.size() >= 2 && (rest.front() == '"' || rest.front() == '\'') && rest.back() == rest.front())
    rest = TrimBlanks(rest.substr(1, rest.size() - 2));
  h.projection = std::string(rest);
  return true;
}

}  // namespace

void ParseMeshAscii(const std::string& file_name, AsciiMeshSink& sink) {
  // Messages name ReadMeshBasicAscii, so a block reader using this parser reports the same
  // routine.
  const char* routine = "ReadMeshBasicAscii";
  TextFile in(routine, file_name);

  in.Require("header line expected");
  AsciiHeader h;
  if (!ParseHeader(in.line(), h)) in.Fail("Header line must begin with the number of nodes");
  if (h.nnodes < 1) in.Fail("Number of nodes must be at least 1, found " + std::to_string(h.nnodes));
  in.CheckCount("nodes", h.nnodes, 5);
  // Converting a probe value tests the unit before any node is read. A code with no conversion to
  // metres is refused; metres itself skips the test.
  double probe = 1.0;
  if (h.unit_code != kUvqUmeter && uvqConvertUnit(h.unit_code, kUvqUmeter, probe) != 0)
    in.Fail("Unit code " + std::to_string(h.unit_code) + " is not a unit of length");
  sink.Header(h.nnodes, h.unit_code, h.projection);

  for (int n = 1; n <= h.nnodes; ++n) {
    in.Require("node " + std::to_string(n) + " of " + std::to_string(h.nnodes) + " expected");
    int id = 0, code = 0;
    double xyz[3];
    in.Ints("Node line must hold id, x, y, z, code", 0, 1, &id);
    in.Doubles("Node line must hold id, x, y, z, code", 1, 3, xyz);
    in.Ints("Node line must hold id, x, y, z, code", 4, 1, &code);
    double z = xyz[2];
    // Only z is converted to metres; x and y stay in the file's unit, and unit_code is handed to
    // the sink for them.
    if (h.unit_code != kUvqUmeter) uvqConvertUnit(h.unit_code, kUvqUmeter, z);
    sink.Node(id, xyz[0], xyz[1], z, code);
  }

  in.Require("element header (nelements, max_nodes_per_element, element_type) expected");
  int eh[3];
  in.Ints("Element header must hold nelements, max_nodes_per_element, element_type", 0, 3, eh);
  const int nelements = eh[0], max_nodes = eh[1], type = eh[2];
  if (nelements < 1) in.Fail("Number of elements must be at least 1, found " + std::to_string(nelements));
  if (ElementTypeNodeCount(type) == 0) in.Fail("Unknown element type " + std::to_string(type));
  // max_nodes must lie between the element type's node count and 9; for example, a type with 4
  // nodes and max_nodes 3 is refused.
  if (max_nodes < ElementTypeNodeCount(type) || max_nodes > kMaxNodesPerElement)
    in.Fail("Element type " + std::to_string(type) + " does not fit " + std::to_string(max_nodes) +
            " nodes per element");
  in.CheckCount("elements", nelements, max_nodes + 1);
  // The product is taken in 64 bits so the limit test cannot overflow; ToMesh later forms the same
  // product as int, which this check keeps in range.
  const long long nindexes = static_cast<long long>(nelements) * max_nodes;
  if (nindexes > std::numeric_limits<int>::max()) in.Fail("Too many element nodes");
  sink.ElementHeader(nelements, max_nodes);

  // row[0] is the element id, and row[1..max_nodes] are node numbers in which 0 is padding.
  std::vector<int> row(static_cast<std::size_t>(max_nodes) + 1);
  std::vector<int> nodes(static_cast<std::size_t>(max_nodes));
  for (int e = 1; e <= nelements; ++e) {
    in.Require("element " + std::to_string(e) + " of " + std::to_string(nelements) + " expected");
    in.Ints("Element line must hold id and " + std::to_string(max_nodes) + " node numbers", 0, max_nodes + 1,
            row.data());
    int positive = 0;
    for (int j = 1; j <= max_nodes; ++j) {
      if (row[j] < 0 || row[j] > h.nnodes)
        in.Fail("Node number " + std::to_string(row[j]) + " out of range 0 to " + std::to_string(h.nnodes));
      // Zeros are dropped wherever they stand; the non-zero numbers are packed in their file
      // order.
      if (row[j] > 0) nodes[static_cast<std::size_t>(positive++)] = row[j];
    }
    // Three nodes in a row wider than three are taken as a triangle (type 21). In a file with
    // max_nodes 4, "7 1 2 3 0" becomes a triangle, which lets triangles stand in a quadrilateral
    // file.
    int etype = positive == 3 && max_nodes > 3 ? 21 : type;
    if (positive != ElementTypeNodeCount(etype))
      in.Fail("Element with " + std::to_string(positive) + " nodes does not fit element type " +
              std::to_string(etype));
    // The sink gets n, not positive, so it sees the node list after CollapseRepeatedLastNode has
    // processed it.
    const int n = CollapseRepeatedLastNode(etype, positive, nodes.data());
    sink.Element(row[0], etype, n, nodes.data());
  }
  sink.End();
}

void ReadMeshBasicAscii(Mesh& mesh, const std::string& file_name) {
  // Earlier content is released first, because the sink only allocates and appends.
  ReleaseMesh(mesh);
  // Adapter that stores each parsed record directly in the Mesh tables.
  struct ToMesh : AsciiMeshSink {
    Mesh& mesh;
    explicit ToMesh(Mesh& m) : mesh(m) {}
    void Header(int nnodes, int unit_code, const std::string& projection) override {
      mesh.unit_code = unit_code;
      mesh.projection = projection;
      AllocateNodes(mesh.nodes, nnodes);
    }
    void Node(int id, double x, double y, double z, int code) override { AddNode(mesh.nodes, id, x, y, z, code); }
    void ElementHeader(int nelements, int max_nodes) override {
      AllocateElementsBasic(mesh.elements, nelements, nelements * max_nodes);
    }
    void Element(int id, int type, int n, const int* nodes) override { AddElement(mesh.elements, id, type, n, nodes); }
    // ndim is set only after the last element; the ASCII format always yields a 2D mesh.
    void End() override { mesh.ndim = 2; }
  } sink(mesh);
  ParseMeshAscii(file_name, sink);
}

// Writes the three-integer header form that ParseMeshAscii reads back, with z converted from
// metres into the mesh's unit.
void WriteMeshAscii(const Mesh& mesh, const std::string& file_name) {
  const char* routine = "WriteMeshAscii";
  const NodeTable& nd = mesh.nodes;
  const ElementTable& el = mesh.elements;
  if (nd.nnodes < 1 || el.nelements < 1) FileError(routine, file_name, "Mesh without nodes or elements");

  // One element type for the file; triangles may stand in a quadrilateral file.
  std::set<int> types;
  int max_nodes = 0;
  for (int e = 1; e <= el.nelements; ++e) {
    types.insert(el.type[e]);
    max_nodes = std::max(max_nodes, ElementTypeNodeCount(el.type[e]));
  }
  int type = *types.rbegin();
  // Triangles (21) mixed with quadrilaterals (25) are written as type 25, with triangle rows
  // padded by 0; the reader's three-node rule turns them back into type 21.
  if (types.size() == 2 && types.count(21) && types.count(25)) {
    type = 25;
  } else if (types.size() != 1) {
    FileError(routine, file_name, "Mixed element types cannot be written to an ASCII mesh file");
  }

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(file_name.c_str(), "w"), &std::fclose);
  if (!f) FileError(routine, file_name, "Unable to create file");
  fmt::memory_buffer out;
  // The buffer is written out once it passes 1 MiB, and at the end with always true, which bounds
  // memory on large meshes.
  auto drain = [&](bool always) {
    if (always || out.size() > (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), f.get());
      out.clear();
    }
  };
  const int item = kUvqIBathymetry;
  // The item code is always bathymetry. The projection is written unquoted after the three
  // integers, so a projection with blanks reads back as the rest of the line.
  fmt::format_to(std::back_inserter(out), "{} {} {} {}\n", item, mesh.unit_code, nd.nnodes, mesh.projection);
  for (int n = 1; n <= nd.nnodes; ++n) {
    double z = nd.z[n];
    if (mesh.unit_code != kUvqUmeter) uvqConvertUnit(kUvqUmeter, mesh.unit_code, z);
    fmt::format_to(std::back_inserter(out), "{} {} {} {} {}\n", nd.id[n], nd.x[n], nd.y[n], z, nd.code[n]);
    drain(false);
  }
  fmt::format_to(std::back_inserter(out), "{} {} {}\n", el.nelements, max_nodes, type);
  for (int e = 1; e <= el.nelements; ++e) {
    fmt::format_to(std::back_inserter(out), "{}", el.id[e]);
    const int n = ElementNodeCount(el, e);
    // Every row is padded with 0 up to max_nodes; for example, a triangle in a quadrilateral file
    // is written as "id a b c 0".
    for (int j = 1; j <= max_nodes; ++j) fmt::format_to(std::back_inserter(out), " {}", j <= n ? ElementNode(el, e, j) : 0);
    out.push_back('\n');
    drain(false);
  }
  drain(true);
  // Failures of the buffered fwrite calls show in the stream's error flag, which is tested after
  // the flush.
  if (std::fflush(f.get()) != 0 || std::ferror(f.get())) FileError(routine, file_name, "Unable to write file");
}

}  // namespace vhd
