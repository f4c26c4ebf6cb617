// The partition of a 2D mesh over the processes: keys, the METIS 5 options,
// the element graph and weights, the partition types, the checks, the log
// summary and the partition file.

#include "parallel/partition.hpp"

#include <metis.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "io/units.hpp"
#include "io/zrn.hpp"
#include "log/log.hpp"
#include "mesh/cartography.hpp"
#include "mesh/femdata.hpp"
#include "mesh/reorder.hpp"

namespace vhd {

// METIS takes its option array as idx_t, while Metis5Options hands the options on as int. The two
// must be the same size for the copy at the end of Metis5Options to keep every value.
static_assert(sizeof(idx_t) == sizeof(int), "the METIS options are held as int");
// kMetisOptionCount and kMetisOptionNumbering are used where metis.h is not included; these
// asserts tie them to the library's own values.
static_assert(kMetisOptionCount == METIS_NOPTIONS && kMetisOptionNumbering == METIS_OPTION_NUMBERING);

namespace {

// Multiplies radians into degrees (180 / pi): geographic node coordinates are held in radians and
// written to the partition file in degrees.
constexpr double kRadToDeg = 57.29577951308232;

// Names a partition file the same way in every message that refers to it.
std::string PartitionFileText(const std::string& file) { return "partition file " + ZrnLogName(file); }

// ---- files ------------------------------------------------------------------------------

// Values of element item `item`, step 0, of the .zrnu file `file` over
// `mesh`, by element position. `key` names the setup keys in messages.
Array1<double> ReadElementItem(const Mesh& mesh, const std::string& file, int item, const std::string& key,
                               const std::string& section) {
  // Appended to every message, so the user sees which setup keys in which section named the file.
  const std::string where = " (" + key + " in " + section + ")";
  if (file.empty()) FatalError("PartitionMesh: no file given" + where);
  if (zrnFileKind(file) != 4) FatalError("PartitionMesh: " + ZrnLogName(file) + " is not a .zrnu file" + where);
  ZrnFile f;
  int status = 0;
  // The header is not filled when opening fails, so this failure does not go through refuse, which
  // destroys the header.
  if (ZrnOpenInput(f, file, &status) != kZrnOk)
    FatalError("PartitionMesh: cannot open " + ZrnLogName(file) + where + ": " + zrnErrorText(status));
  auto refuse = [&](const std::string& text) {
    zrnHeaderDestroy(f);
    FatalError("PartitionMesh: " + ZrnLogName(file) + where + ": " + text);
  };
  if (!zrnIsMeshFileType(f.file_type)) refuse("not a flexible-mesh file");
  // MeshDifference gives an empty text when the file's mesh matches the run's; any other text is
  // reported as it is.
  const std::string difference = MeshDifference(f, mesh);
  if (!difference.empty()) refuse("not on the mesh of the run: " + difference);
  const int nitems = static_cast<int>(f.items.size());
  // Items count from 1 in the call and in the messages; the vector index below is item - 1.
  if (item < 1 || item > nitems)
    refuse("item " + std::to_string(item) + " asked for, the file has " + std::to_string(nitems) + " items");
  const ZrnSpatialAxis& axis = f.items[static_cast<std::size_t>(item - 1)].axis;
  const int ne = mesh.elements.nelements;
  // The item must hold one value per face location on a D4 axis of exactly ne entries, so that the
  // ne values read map one to one onto the elements.
  if (axis.type != kZrnAxisD4 || axis.location != kZrnLocationFace || axis.n[0] != ne)
    refuse("item " + std::to_string(item) + " does not hold one value per element");
  std::vector<double> in_file_order(static_cast<std::size_t>(ne));
  if (ZrnReadItemAtStep(f, 0, item, in_file_order.data(), ne, &status) != kZrnOk)
    refuse("cannot read item " + std::to_string(item) + ": " + zrnErrorText(status));
  // The delete value is copied before the file is closed, since f is not used after zrnFileClose.
  const double delete_value = f.delete_value;
  zrnFileClose(f);
  Array1<double> values(ne);
  // The file holds the values in file order. FileIndex gives each element's place in the file, so
  // the values come out indexed by the mesh's own element position.
  for (int e = 1; e <= ne; ++e) {
    const int k = FileIndex(mesh.elements.file_index, e);
    const double v = in_file_order[static_cast<std::size_t>(k - 1)];
    // A missing value (the file's delete value, NaN or infinity) can be neither a sub-domain nor a
    // weight, so the element is named by its id and the run stops.
    if (v == delete_value || !std::isfinite(v))
      FatalError("PartitionMesh: " + ZrnLogName(file) + where + ": element " + std::to_string(mesh.elements.id[e]) +
                 " has no value");
    values[e] = v;
  }
  return values;
}

// Sub-domain numbers of a partition file (type 1).
Array1<int> ReadPartitionFile(const Mesh& mesh, const PartitionSettings& ps) {
  const Array1<double> v = ReadElementItem(mesh, ps.file_name_partitioning, ps.item_number_partitioning,
                                           "file_name_partitioning, item_number_partitioning", ps.section);
  Array1<int> part(mesh.elements.nelements);
  for (int e = 1; e <= mesh.elements.nelements; ++e) {
    // Values are truncated toward zero: 2.7 gives sub-domain 2, while 0.9 gives 0 and is refused.
    // The upper bound keeps the cast to int defined.
    const double t = std::trunc(v[e]);
    if (t < 1 || t > std::numeric_limits<int>::max())
      FatalError("PartitionMesh: " + PartitionFileText(ps.file_name_partitioning) + ": element " +
                 std::to_string(mesh.elements.id[e]) + " has the sub-domain number " + fmt::format("{}", v[e]) +
                 "; sub-domains count from 1");
    part[e] = static_cast<int>(t);
  }
  return part;
}

// ---- weights ----------------------------------------------------------------------------

// Element weights as METIS integers (empty: every element weighs the same).
// File weights are scaled so that the largest is 1000 (and their sum stays
// well within 32 bits); every weight is at least 1.
std::vector<idx_t> ElementWeights(const Mesh& mesh, const PartitionSettings& ps, const Mesh* mesh3d) {
  const int ne = mesh.elements.nelements;
  std::vector<idx_t> w;
  // Layer weighting: each 2D element weighs as many 3D elements as its column holds. Without a
  // layered mesh the weights stay empty, so all elements weigh the same.
  if (ps.type_of_weighting == kWeightLayers) {
    if (mesh3d == nullptr || mesh3d->column_element_start.empty()) return w;
    // column_element_start holds one start per column plus the end, so its size must be ne + 1 for
    // every 2D element to have a column.
    if (mesh3d->column_element_start.size() != ne + 1)
      FatalError("PartitionMesh: the layered mesh is not built over the partitioned 2D mesh");
    w.resize(static_cast<std::size_t>(ne));
    // A column's count is the difference of consecutive starts; for example, starts 1 and 11 give
    // 10 elements.
    for (int c = 1; c <= ne; ++c)
      w[static_cast<std::size_t>(c - 1)] = mesh3d->column_element_start[c + 1] - mesh3d->column_element_start[c];
  } else if (ps.type_of_weighting == kWeightFile) {
    const Array1<double> v = ReadElementItem(mesh, ps.file_name_weighting, ps.item_number_weighting,
                                             "file_name_weighting, item_number_weighting", ps.section);
    double largest = 0, sum = 0;
    for (int e = 1; e <= ne; ++e) {
      // Zero and negative weights are refused, which also keeps largest above 0 for the division
      // below.
      if (v[e] <= 0)
        FatalError("PartitionMesh: weight file " + ZrnLogName(ps.file_name_weighting) + ": element " +
                   std::to_string(mesh.elements.id[e]) + " has the weight " + fmt::format("{}", v[e]) +
                   "; weights must be positive");
      largest = std::max(largest, v[e]);
      sum += v[e];
    }
    // The scale makes the largest weight 1000 unless that would push the sum past 1073741824. For
    // example, largest 4 and sum 1000 give scale 250, so a weight of 2.5 becomes 625.
    const double scale = std::min(1000.0 / largest, 1073741824.0 / sum);
    w.resize(static_cast<std::size_t>(ne));
    for (int e = 1; e <= ne; ++e)
      w[static_cast<std::size_t>(e - 1)] = std::max<idx_t>(1, static_cast<idx_t>(std::lround(v[e] * scale)));
  }
  return w;
}

// ---- levels of local time stepping -----------------------------------------------------

// The level (0 .. levels - 1) each element would take in the first cycle of
// local time stepping, estimated from the mesh: its step is its shortest
// edge over the celerity of still water, sqrt(g h) with h the still surface
// over the bed at its centre (every element equally deep when the surface is
// not known, NaN); level k holds the steps from 2^k to 2^(k+1) times the
// smallest. Dry elements take the top level, elements with an open-boundary
// face level 0, and face neighbours differ by at most one level, as in the
// run.
std::vector<int> EstimatedLevels(const Mesh& mesh, int levels, double surface) {
  const FaceTable& fc = mesh.faces;
  const int ne = mesh.elements.nelements, top = levels - 1;
  // rate is the inverse of the element's step up to a constant factor, sqrt(h) / length. g is left
  // out because only ratios to the largest rate are used. Index 0 is unused.
  std::vector<double> rate(static_cast<std::size_t>(ne) + 1, 0.0);
  double rmax = 0;
  for (int e = 1; e <= ne; ++e) {
    double zc = 0, length = 0;
    ElementBedAndLength(mesh, e, zc, length);
    // With a NaN surface every element gets depth 1, so the levels follow the edge length alone.
    const double h = std::isnan(surface) ? 1.0 : surface - zc;
    // A dry element (h <= 0) or one of zero length keeps rate 0, and so keeps the top level below.
    if (h > 0 && length > 0) rate[e] = std::sqrt(h) / length;
    rmax = std::max(rmax, rate[e]);
  }
  std::vector<int> level(static_cast<std::size_t>(ne) + 1, top);
  for (int e = 1; e <= ne; ++e)
    if (rate[e] > 0) level[e] = std::clamp(static_cast<int>(std::floor(std::log2(rmax / rate[e]))), 0, top);
  for (int f = 1; f <= fc.nfaces; ++f) {
    // Faces with a code below 2 are skipped; the others are the open-boundary faces that put both
    // their elements on level 0.
    if (fc.code[f] < 2) continue;
    for (int e : {fc.element1[f], fc.element2[f]})
      if (e > 0) level[e] = 0;
  }
  // Each sweep lowers a level to one above a face neighbour's, in both directions. A bound matters
  // only while it is below top, so it travels across at most top faces, and top sweeps leave
  // neighbours at most one level apart.
  for (int sweep = 0; sweep < top; ++sweep) {
    for (int f = 1; f <= fc.nfaces; ++f) {
      const int a = fc.element1[f], b = fc.element2[f];
      // Boundary faces have no second element.
      if (a <= 0 || b <= 0) continue;
      level[b] = std::min(level[b], level[a] + 1);
      level[a] = std::min(level[a], level[b] + 1);
    }
  }
  return level;
}

// What the partition balances: METIS's vertex weights (ncon per element),
// and the work per element for the curve's slices.
struct PartitionWeights {
  std::vector<idx_t> metis;  // empty: every element weighs the same
  int ncon = 1;
  std::vector<idx_t> work;
  std::vector<int> level;    // estimated levels of local time stepping (1 .. ne), or empty
};

// With local time stepping, every micro step of a cycle advances the
// elements of the levels up to some k, and the processes wait for each
// other at every micro step: so the elements of every level are balanced
// over the sub-domains (one METIS constraint per level; a level holding
// less than a twentieth of the elements goes with the next coarser ones, the
// last group with the one before), and the curve's slices balance the work
// of a cycle, 2^(top - level) updates per element.
PartitionWeights LevelWeights(const Mesh& mesh, const PartitionSettings& ps) {
  PartitionWeights w;
  const int ne = mesh.elements.nelements, top = ps.step_levels - 1;
  w.level = EstimatedLevels(mesh, ps.step_levels, ps.still_surface);
  // count[k] is the number of elements estimated at level k.
  std::vector<int> count(static_cast<std::size_t>(top) + 1, 0);
  for (int e = 1; e <= ne; ++e) ++count[static_cast<std::size_t>(w.level[e])];
  std::vector<int> group(static_cast<std::size_t>(top) + 1, 0);
  int ngroups = 0, held = 0;
  // Levels are grouped from the finest up, and a group closes once it holds at least a twentieth
  // of the elements. For example, with 100 elements and counts 50, 48, 2, groups 0 and 1 close,
  // and level 2's two elements are left open.
  for (int k = 0; k <= top; ++k) {
    group[static_cast<std::size_t>(k)] = ngroups;
    held += count[static_cast<std::size_t>(k)];
    if (20 * held >= ne) ++ngroups, held = 0;
  }
  // Levels left open at the end (held > 0) join the group before them. In the example last is 1,
  // so levels 1 and 2 share constraint 1 and ncon is 2.
  const int last = held > 0 ? std::max(0, ngroups - 1) : ngroups - 1;  // the small rest joins the last group
  for (int& g : group) g = std::min(g, last);
  ngroups = last + 1;
  w.ncon = ngroups;
  // Each element sets 1 in the constraint of its level's group and 0 in the others, so METIS
  // balances the count of every group over the sub-domains.
  w.metis.assign(static_cast<std::size_t>(ne) * ngroups, 0);
  w.work.resize(static_cast<std::size_t>(ne));
  for (int e = 1; e <= ne; ++e) {
    const std::size_t i = static_cast<std::size_t>(e - 1);
    w.metis[i * ngroups + group[static_cast<std::size_t>(w.level[e])]] = 1;
    // An element at level k is updated 2^(top - k) times a cycle: with top 3, a level-0 element
    // counts 8 and a top-level element counts 1.
    w.work[i] = idx_t{1} << (top - w.level[e]);
  }
  std::string line = "Local time stepping: every sub-domain takes its share of each level's elements; elements "
                     "by estimated level (from their size and still water ";
  line += std::isnan(ps.still_surface) ? std::string("of equal depth)") : SubstituteValue("at %)", ps.still_surface);
  line += ":";
  // The log lists the element counts per level, level 0 first.
  for (int k = 0; k <= top; ++k) line += fmt::format(" {}", count[static_cast<std::size_t>(k)]);
  WriteLogLine("");
  WriteLogLine(line);
  return w;
}

// Share of the load of every sub-domain (summing to 1): sub-domain 1 gets 1/m
// of the others' share with small_master_partition m >= 2.
std::vector<double> TargetShares(const PartitionSettings& ps, int nparts) {
  std::vector<double> share(static_cast<std::size_t>(nparts), 1.0);
  // small_master_partition below 2, or a single sub-domain, leaves all shares equal.
  if (ps.small_master_partition >= 2 && nparts > 1) share[0] = 1.0 / ps.small_master_partition;
  double total = 0;
  // The shares are normalized to sum to 1. For example, 4 sub-domains with m = 3 give 1/3, 1, 1, 1
  // over 10/3, that is 0.1, 0.3, 0.3, 0.3.
  for (double s : share) total += s;
  for (double& s : share) s /= total;
  return share;
}

// ---- partitioners -----------------------------------------------------------------------

// Elements joined through their interior faces, counting from 0 (CSR).
void ElementGraph(const Mesh& mesh, std::vector<idx_t>& xadj, std::vector<idx_t>& adjncy) {
  const ElementTable& el = mesh.elements;
  const FaceTable& fc = mesh.faces;
  // xadj[e] marks the end of element e's neighbours in adjncy, so element e (counted from 1) has
  // them at xadj[e - 1] .. xadj[e] - 1; xadj[0] stays 0.
  xadj.assign(static_cast<std::size_t>(el.nelements) + 1, 0);
  adjncy.clear();
  // Every interior face is listed once from each of its two elements, so 2 * nfaces entries are
  // enough.
  adjncy.reserve(static_cast<std::size_t>(2 * fc.nfaces));
  for (int e = 1; e <= el.nelements; ++e) {
    for (int j = 1; j <= ElementFaceCount(el, e); ++j) {
      const int f = ElementFace(el, e, j);
      // The neighbour is whichever element of the face is not e. A boundary face has no positive
      // second element, and a face joining e to itself is left out.
      const int other = fc.element1[f] == e ? fc.element2[f] : fc.element1[f];
      // Neighbours are stored counting from 0, because Metis5Options sets 0-based numbering.
      if (other > 0 && other != e) adjncy.push_back(other - 1);
    }
    xadj[static_cast<std::size_t>(e)] = static_cast<idx_t>(adjncy.size());
  }
}

// Message text for the METIS return codes; any other code is shown by its number.
std::string MetisErrorText(int code) {
  switch (code) {
    case METIS_ERROR_INPUT: return "the graph or the options are not valid (METIS_ERROR_INPUT)";
    case METIS_ERROR_MEMORY: return "out of memory (METIS_ERROR_MEMORY)";
    default: return "error " + std::to_string(code);
  }
}

// Contiguous slices of the elements along the Hilbert curve through their
// centres, each holding its share of the weight; every slice gets at least
// one element (nparts <= elements).
Array1<int> PartitionWithoutMetis(const Mesh& mesh, const std::vector<idx_t>& weights,
                                  const std::vector<double>& share) {
  const int ne = mesh.elements.nelements;
  // order[i] is the element at place i along the Hilbert curve through all ne elements.
  const std::vector<int> order = ElementOrder(mesh, kReorderHilbert, 1, ne);
  // The weight of curve place i is that of the element at that place. With no weights every
  // element counts 1, so the slices split the element count.
  const std::vector<int> start = CurveSliceStarts(ne, share, [&](int i) {
    return weights.empty() ? 1.0 : static_cast<double>(weights[static_cast<std::size_t>(order[i] - 1)]);
  });
  Array1<int> part(ne);
  // Slice p runs over curve places start[p - 1] .. start[p] - 1, and its elements get sub-domain
  // p, counted from 1.
  for (std::size_t p = 1; p < start.size(); ++p)
    for (int i = start[p - 1]; i < start[p]; ++i) part[order[static_cast<std::size_t>(i)]] = static_cast<int>(p);
  return part;
}

Array1<int> PartitionWithMetis(const Mesh& mesh, const PartitionSettings& ps, int nparts,
                               const PartitionWeights& weights, const std::vector<double>& share) {
  const int ne = mesh.elements.nelements;
  // All elements start in sub-domain 1, which is already the answer for a single sub-domain, so
  // METIS is not called.
  Array1<int> part(ne, 1);
  if (nparts == 1) return part;
  std::vector<idx_t> xadj, adjncy;
  ElementGraph(mesh, xadj, adjncy);
  std::vector<idx_t> options = Metis5Options(ps, nparts);
  idx_t nvtxs = ne, ncon = weights.ncon, np = nparts, objval = 0;
  std::vector<real_t> tpwgts;
  // METIS reads tpwgts as nparts rows of ncon fractions. Every constraint of sub-domain p gets p's
  // share, so each level group is split in the same proportions as the load.
  for (double sh : share) tpwgts.insert(tpwgts.end(), static_cast<std::size_t>(ncon), static_cast<real_t>(sh));
  std::vector<idx_t> result(static_cast<std::size_t>(ne), 0);
  // METIS takes non-const pointers; a null pointer gives every vertex the same weight.
  idx_t* vwgt = weights.metis.empty() ? nullptr : const_cast<idx_t*>(weights.metis.data());
  // The call follows the partition type as Metis5Options left it: k-way or recursive bisection.
  const bool kway = options[METIS_OPTION_PTYPE] == METIS_PTYPE_KWAY;
  const int rc = kway ? METIS_PartGraphKway(&nvtxs, &ncon, xadj.data(), adjncy.data(), vwgt, nullptr, nullptr, &np,
                                            tpwgts.data(), nullptr, options.data(), &objval, result.data())
                      : METIS_PartGraphRecursive(&nvtxs, &ncon, xadj.data(), adjncy.data(), vwgt, nullptr, nullptr,
                                                 &np, tpwgts.data(), nullptr, options.data(), &objval, result.data());
  if (rc != METIS_OK)
    FatalError(std::string(kway ? "METIS5_PARTGRAPHKWAY" : "METIS5_PARTGRAPHRECURSIVE") + ": " + MetisErrorText(rc));
  // METIS numbers sub-domains from 0; the run numbers them from 1.
  for (int e = 1; e <= ne; ++e) part[e] = result[static_cast<std::size_t>(e - 1)] + 1;
  std::vector<int> count(static_cast<std::size_t>(nparts) + 1, 0);
  for (int e = 1; e <= ne; ++e) ++count[static_cast<std::size_t>(part[e])];
  // An empty sub-domain would leave a process without elements. The whole partition is then
  // replaced by curve slices of the work weights, which give every sub-domain at least one element
  // when nparts <= ne.
  for (int p = 1; p <= nparts; ++p) {
    if (count[static_cast<std::size_t>(p)] == 0) {
      Warning("METIS left sub-domain " + std::to_string(p) + " of " + std::to_string(nparts) +
              " without elements; the partition without METIS (type 3) is used");
      return PartitionWithoutMetis(mesh, weights.work, share);
    }
  }
  return part;
}

// ---- checks, summary, file --------------------------------------------------------------

[[noreturn]] void IllegalNumber(const std::string& detail) { FatalError("Illegal number of partitions: " + detail); }

void CheckElementCount(const Mesh& mesh, int nparts) {
  if (mesh.elements.nelements < nparts)
    FatalError("Number of elements in 2D mesh must be larger or equal to the number of subdomains (" +
               std::to_string(mesh.elements.nelements) + " elements, " + std::to_string(nparts) + " sub-domains)");
}

void WriteSummaryCounts(const std::vector<long long>& count, int nparts) {
  WriteLogLine("");
  WriteLogLine("Partition");
  WriteValueLine("Number of partitions: %", nparts);
  WriteLogLine("");
  WriteLogLine("  Partition    Number of 2D elements");
  // Each row is the sub-domain number in 9 columns, then its count right-aligned in the next 25.
  for (int p = 1; p <= nparts; ++p) WriteLogLine(fmt::format("  {:9d}{:25d}", p, count[static_cast<std::size_t>(p)]));
}

void WriteSummary(const Mesh& mesh, const Array1<int>& part, int nparts, const Mesh* mesh3d,
                  const std::vector<int>& level, int levels) {
  const int ne = mesh.elements.nelements;
  std::vector<long long> count(static_cast<std::size_t>(nparts) + 1, 0);
  // With a layered mesh the counts are 3D elements (the column sizes), and the table lists each
  // sub-domain's neighbours in place of the levels.
  const bool layered = mesh3d != nullptr && !mesh3d->column_element_start.empty();
  for (int e = 1; e <= ne; ++e)
    count[static_cast<std::size_t>(part[e])] +=
        layered ? mesh3d->column_element_start[e + 1] - mesh3d->column_element_start[e] : 1;
  if (!layered) {
    WriteSummaryCounts(count, nparts);
    // The level table is written only when LevelWeights estimated the levels.
    if (level.empty()) return;
    // Each sub-domain's elements by estimated level.
    std::vector<std::vector<int>> by_level(static_cast<std::size_t>(nparts) + 1, std::vector<int>(levels, 0));
    for (int e = 1; e <= ne; ++e) ++by_level[static_cast<std::size_t>(part[e])][static_cast<std::size_t>(level[e])];
    WriteLogLine("");
    WriteLogLine("  Partition    Elements by estimated level (0 first)");
    for (int p = 1; p <= nparts; ++p) {
      std::string line = fmt::format("  {:9d}   ", p);
      for (int n : by_level[static_cast<std::size_t>(p)]) line += fmt::format(" {:9d}", n);
      WriteLogLine(line);
    }
    return;
  }
  WriteLogLine("");
  WriteLogLine("Partition");
  WriteValueLine("Number of partitions: %", nparts);
  WriteLogLine("");
  // Neighbouring sub-domains (sharing a face) of every sub-domain.
  std::vector<std::set<int>> neighbours(static_cast<std::size_t>(nparts) + 1);
  const FaceTable& fc = mesh.faces;
  for (int f = 1; f <= fc.nfaces; ++f) {
    const int a = fc.element1[f], b = fc.element2[f];
    // Only interior faces whose two elements lie in different sub-domains make those sub-domains
    // neighbours; the sets keep each neighbour once.
    if (a > 0 && b > 0 && part[a] != part[b]) {
      neighbours[static_cast<std::size_t>(part[a])].insert(part[b]);
      neighbours[static_cast<std::size_t>(part[b])].insert(part[a]);
    }
  }
  WriteLogLine("  Partition    Total elements           Domains");
  for (int p = 1; p <= nparts; ++p)
    WriteLogLine(fmt::format("  {:9d}{:18d}{:18d}", p, count[static_cast<std::size_t>(p)],
                             neighbours[static_cast<std::size_t>(p)].size()));
}

}  // namespace

// ---- slices of the curve ----------------------------------------------------------------

std::vector<int> CurveSliceStarts(int ne, const std::vector<double>& share, const std::function<double(int)>& weight) {
  const int nparts = static_cast<int>(share.size());
  double total = 0;
  // weight(i) is called again for the same place in the loop below, and both calls must agree for
  // the bounds to sum to the total.
  for (int i = 0; i < ne; ++i) total += weight(i);
  // Entries default to ne, so a sub-domain that is never opened ends at ne.
  std::vector<int> start(static_cast<std::size_t>(nparts) + 1, ne);
  start[0] = 0;
  int p = 1, in_part = 0;
  double before = 0, bound = share[0] * total;  // weight up to the end of sub-domain p
  for (int i = 0; i < ne; ++i) {
    const double w = weight(i);
    // Next sub-domain when this element's middle lies past the bound, or when
    // the elements left are just enough for one each.
    if (p < nparts && in_part > 0 && (before + 0.5 * w > bound || ne - i == nparts - p)) {
      bound += share[static_cast<std::size_t>(p)] * total;
      start[static_cast<std::size_t>(p)] = i;
      ++p;
      in_part = 0;
    }
    ++in_part;
    before += w;
  }
  return start;
}

// ---- METIS options -----------------------------------------------------------------------

std::vector<int> Metis5Options(const PartitionSettings& ps, int nparts) {
  std::vector<idx_t> o(METIS_NOPTIONS);
  // The defaults come first, so every option not set below keeps METIS's own value.
  METIS_SetDefaultOptions(o.data());
  // 8 or more sub-domains use k-way with a looser imbalance tolerance; fewer use recursive
  // bisection with a tight one.
  const bool kway = nparts >= 8;
  o[METIS_OPTION_PTYPE] = kway ? METIS_PTYPE_KWAY : METIS_PTYPE_RB;
  o[METIS_OPTION_UFACTOR] = kway ? 30 : 1;
  o[METIS_OPTION_OBJTYPE] = METIS_OBJTYPE_CUT;
  o[METIS_OPTION_NITER] = 20;
  o[METIS_OPTION_NCUTS] = 5;
  // A fixed seed makes the same mesh and settings give the same partition on every run.
  o[METIS_OPTION_SEED] = 5489;
  // 0-based numbering matches ElementGraph and the handling of the result in PartitionWithMetis.
  o[METIS_OPTION_NUMBERING] = 0;
  // User options apply only when a full array is given. Index 0 is never taken from it, and an
  // entry left at kOptionNotGiven, or not accepted by IsMetisOptionKey, keeps the value set above.
  if (static_cast<int>(ps.metis5_options.size()) == METIS_NOPTIONS) {
    for (int k = 1; k < METIS_NOPTIONS; ++k) {
      const int v = ps.metis5_options[static_cast<std::size_t>(k)];
      if (IsMetisOptionKey(k) && v != kOptionNotGiven) o[static_cast<std::size_t>(k)] = v;
    }
  }
  return {o.begin(), o.end()};
}

// ---- the partition ----------------------------------------------------------------------

int EffectivePartitionType(const PartitionSettings& ps, int ne, int nprocesses) {
  // The size picks the curve partition only when the type was not given, the mesh has more than
  // curve_partition_above elements and there is more than one process; otherwise the given type
  // stands.
  return !ps.type_of_partitioning_given && ne > ps.curve_partition_above && nprocesses > 1 ? kPartitionNoMetis
                                                                                           : ps.type_of_partitioning;
}

// The slices can be cut from the element count alone only when there are no weights and no
// partition file to write, since PartitionMesh takes both from the whole mesh.
bool CurvePartitionWithoutMesh(const PartitionSettings& ps, int ne, int nprocesses) {
  return EffectivePartitionType(ps, ne, nprocesses) == kPartitionNoMetis && ps.type_of_weighting == kWeightNone &&
         ps.write_partitioning <= 0;
}

namespace {

// The settings a partition of ne elements runs with (the type logged when
// the size chose it), after the checks that need no mesh.
PartitionSettings CheckedSettings(const PartitionSettings& settings, int ne, int nprocesses) {
  PartitionSettings ps = settings;
  ps.type_of_partitioning = EffectivePartitionType(settings, ne, nprocesses);
  // The line is logged only when the size, not the settings, chose the type.
  if (ps.type_of_partitioning != settings.type_of_partitioning)
    WriteLogLine(SubstituteValue("type_of_partitioning not given: the mesh has more than % elements, so the "
                                 "partition follows the Hilbert curve (type 3)",
                                 ps.curve_partition_above));
  // Types outside kPartitionFile .. kPartitionMultiLayer are refused here, before any mesh is
  // needed.
  if (ps.type_of_partitioning < kPartitionFile || ps.type_of_partitioning > kPartitionMultiLayer)
    FatalError("Illegal type of partitioning: type_of_partitioning = " + std::to_string(ps.type_of_partitioning) +
               " in " + ps.section);
  // A negative count is refused here; 0 counts as not requested in ComputedPartCount.
  if (ps.number_of_domains_given && ps.number_of_domains < 0)
    IllegalNumber("number_of_domains = " + std::to_string(ps.number_of_domains) + " in " + ps.section);
  return ps;
}

// One sub-domain per process for the computed types.
int ComputedPartCount(const PartitionSettings& ps, int ne, int nprocesses) {
  const int requested = ps.number_of_domains_given ? ps.number_of_domains : 0;
  // Computed partitions always have one sub-domain per process, so any other requested count is
  // refused.
  if (requested != 0 && requested != nprocesses)
    IllegalNumber("number_of_domains = " + std::to_string(requested) + " in " + ps.section + ", the run has " +
                  std::to_string(nprocesses) + " processes (one process per sub-domain)");
  if (ne < nprocesses)
    FatalError("Number of elements in 2D mesh must be larger or equal to the number of subdomains (" +
               std::to_string(ne) + " elements, " + std::to_string(nprocesses) + " sub-domains)");
  return nprocesses;
}

}  // namespace

std::vector<int> CurvePartitionStarts(const PartitionSettings& settings, int ne, const RunControl& run) {
  // A run.nprocesses below 1 counts as one process.
  const int nprocesses = std::max(1, run.nprocesses);
  const PartitionSettings ps = CheckedSettings(settings, ne, nprocesses);
  // Callers must check CurvePartitionWithoutMesh first; any other partition stops the run here.
  if (!CurvePartitionWithoutMesh(settings, ne, nprocesses))
    FatalError("CurvePartitionStarts: the partition needs the whole mesh");
  const int nparts = ComputedPartCount(ps, ne, nprocesses);
  // Every element weighs 1, so sub-domain p holds the curve ranks start[p - 1] .. start[p] - 1,
  // counted from 0; start has nparts + 1 entries.
  const std::vector<int> start = CurveSliceStarts(ne, TargetShares(ps, nparts), [](int) { return 1.0; });
  std::vector<long long> count(static_cast<std::size_t>(nparts) + 1, 0);
  for (int p = 1; p <= nparts; ++p)
    count[static_cast<std::size_t>(p)] = start[static_cast<std::size_t>(p)] - start[static_cast<std::size_t>(p - 1)];
  // This is the same table that WriteSummary writes for a mesh without layers.
  WriteSummaryCounts(count, nparts);
  return start;
}

Array1<int> PartitionMesh(const Mesh& mesh, const PartitionSettings& settings, const RunControl& run, int nmachines,
                          const Mesh* mesh3d) {
  const int ne = mesh.elements.nelements;
  const int nprocesses = std::max(1, run.nprocesses);
  // ElementGraph, EstimatedLevels and the summary all read the face table, so the faces must be
  // set up.
  if (mesh.ndim != 2 || mesh.elements.face_start.empty())
    FatalError("PartitionMesh: the mesh must be a 2D mesh with its faces set up");
  const PartitionSettings ps = CheckedSettings(settings, ne, nprocesses);
  const int requested = ps.number_of_domains_given ? ps.number_of_domains : 0;

  Array1<int> part;
  int nparts = 0;
  std::vector<int> level;  // estimated levels of local time stepping, when they weigh the elements
  if (ps.type_of_partitioning == kPartitionFile) {
    part = ReadPartitionFile(mesh, ps);
    // The file's highest sub-domain number is taken as the count; a number in between that no
    // element uses is refused below as an empty sub-domain.
    for (int e = 1; e <= ne; ++e) nparts = std::max(nparts, part[e]);
    const std::string file = PartitionFileText(ps.file_name_partitioning);
    if (requested != 0 && requested != nparts)
      IllegalNumber("number_of_domains = " + std::to_string(requested) + " in " + ps.section + ", the " + file +
                    " holds " + std::to_string(nparts) + " sub-domains");
    if (nparts != nprocesses)
      IllegalNumber("the " + file + " holds " + std::to_string(nparts) + " sub-domains, the run has " +
                    std::to_string(nprocesses) + " processes (one process per sub-domain)");
    CheckElementCount(mesh, nparts);
    std::vector<int> count(static_cast<std::size_t>(nparts) + 1, 0);
    for (int e = 1; e <= ne; ++e) ++count[static_cast<std::size_t>(part[e])];
    for (int p = 1; p <= nparts; ++p)
      if (count[static_cast<std::size_t>(p)] == 0)
        IllegalNumber("sub-domain " + std::to_string(p) + " of the " + file + " has no element");
  } else {
    nparts = ComputedPartCount(ps, ne, nprocesses);
    if (ps.type_of_partitioning == kPartitionMetis4)
      WriteLogLine("METIS 4 is not available in this build: type_of_partitioning 4 runs as METIS 5 (type 2)");
    if (ps.type_of_partitioning == kPartitionMultiLayer) {
      if (nmachines > 1)
        FatalError("CalcMultiLayerPartitionMetis: the multi-layer partition over " + std::to_string(nmachines) +
                   " machines is not available in this build; use type_of_partitioning 2 in " + ps.section);
      WriteLogLine(
          "CalcMultiLayerPartitionMetis: Multi-Layer Metis requires more than one machine - Using Metis5 approach");
    }
    PartitionWeights weights;
    // Levels weigh the elements only with local time stepping, no weighting type given and more
    // than one sub-domain. Otherwise the explicit weighting serves METIS and the curve alike.
    if (ps.step_levels > 1 && !ps.type_of_weighting_given && nparts > 1) {
      weights = LevelWeights(mesh, ps);
    } else {
      weights.metis = ElementWeights(mesh, ps, mesh3d);
      weights.work = weights.metis;
    }
    const std::vector<double> share = TargetShares(ps, nparts);
    // Types kPartitionMetis4 and kPartitionMultiLayer (on one machine) also go through
    // PartitionWithMetis.
    part = ps.type_of_partitioning == kPartitionNoMetis ? PartitionWithoutMetis(mesh, weights.work, share)
                                                        : PartitionWithMetis(mesh, ps, nparts, weights, share);
    // The levels are kept for the summary; they are empty unless LevelWeights ran.
    level = std::move(weights.level);
  }
  WriteSummary(mesh, part, nparts, mesh3d, level, ps.step_levels);
  // Only a process with id 0 or below writes the file.
  if (ps.write_partitioning > 0 && run.process_id <= 0) {
    if (ps.type_of_partitioning == kPartitionFile) {
      WriteLogLine("The partition was read from a file and is not written again");
    } else {
      // Without a given name, the file goes to ps.folder as partitioning_<nparts>.zrnu.
      const std::string name = !ps.file_name_partitioning.empty()
                                   ? ps.file_name_partitioning
                                   : ps.folder + "partitioning_" + std::to_string(nparts) + ".zrnu";
      if (zrnFileKind(name) != 4)
        FatalError("PartitionMesh: the partition file " + ZrnLogName(name) +
                   " must be a .zrnu file (file_name_partitioning in " + ps.section + ")");
      WritePartitionFile(mesh, part, name);
    }
  }
  return part;
}

void WritePartitionFile(const Mesh& mesh, const Array1<int>& partition, const std::string& file_name) {
  const NodeTable& nd = mesh.nodes;
  const ElementTable& el = mesh.elements;
  const int nn = nd.nnodes, ne = el.nelements;
  const bool geographic = IsGeographic(mesh.projection);
  ZrnMeshData m;
  m.ndim = 2;
  m.node_id.assign(nn);
  m.x.assign(nn);
  m.y.assign(nn);
  m.z.assign(nn);
  m.node_code.assign(nn);
  for (int n = 1; n <= nn; ++n) {
    // Node n is written at its file place k, so the file keeps the node order it was read in.
    const int k = FileIndex(nd.file_index, n);
    m.node_id[k] = nd.id[n];
    // Geographic coordinates are converted from radians to degrees; z and the codes are written as
    // they are.
    m.x[k] = geographic ? nd.x[n] * kRadToDeg : nd.x[n];
    m.y[k] = geographic ? nd.y[n] * kRadToDeg : nd.y[n];
    m.z[k] = nd.z[n];
    m.node_code[k] = nd.code[n];
  }
  // FileOrder gives the element at each file place, the inverse of file_index, so the elements are
  // written in the order they were read.
  const Array1<int> in_file_order = FileOrder(el.file_index, ne);
  m.element_id.assign(ne);
  m.element_type.assign(ne);
  m.node_start.assign(ne + 1);
  // node_start[ne + 1] - 1 is the total number of corner entries over all elements.
  m.node_list.assign(el.node_start[ne + 1] - 1);
  std::vector<float> values(static_cast<std::size_t>(ne));
  int pos = 1;
  for (int k = 1; k <= ne; ++k) {
    const int e = in_file_order[k];
    m.element_id[k] = el.id[e];
    m.element_type[k] = el.type[e];
    m.node_start[k] = pos;
    // Corners are written as node file places, matching the node arrays above. node_start marks,
    // counting from 1, where each element's corners begin.
    for (int j = 1; j <= ElementNodeCount(el, e); ++j) m.node_list[pos++] = FileIndex(nd.file_index, ElementNode(el, e, j));
    // The sub-domain number is stored as a float, the item's data type.
    values[static_cast<std::size_t>(k - 1)] = static_cast<float>(partition[e]);
  }
  // The end marker gives the last element its corner count.
  m.node_start[ne + 1] = pos;

  const ProjectionCrs crs = ProjectionCrsInfo(mesh.projection);
  ZrnFile f;
  zrnHeaderCreate(f, file_name, kZrnFileMesh2D, "KX Partition");
  // A known CRS passes its WKT text; otherwise an empty text goes with the EPSG value as it
  // stands.
  zrnSetGeoInfoUTMProj(f, mesh.projection, 0.0, 0.0, 0.0, crs.known ? crs.wkt : std::string(), crs.epsg);
  zrnSetEqCalendarAxis(f, ZrnDateTime{1990, 1, 1, 12, 0, 0}, 1.0);
  zrnSetItemInfo(f, 1, "Partition", kUvqItemUndefined, kUvqUnitUndefined, kZrnFloat);
  // One value per element at the face location, which is the layout ReadElementItem checks when
  // the file is read back as type 1.
  zrnSetItemAxisEqD4(f, 1, kZrnLocationFace, ne);
  zrnSetMesh(f, m);
  zrnFileCreate(f, false);
  // A single time step at time 0 holds the partition; ReadElementItem reads step 0.
  zrnWriteItemTimeStep(f, 0.0, values.data(), ne);
  zrnFileClose(f);
}

}  // namespace vhd
