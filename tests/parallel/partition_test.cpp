// The partition of a 2D mesh over the processes: METIS options, balance and
// connectivity of the sub-domains, weights, the partition file and its checks.
// Boundary lines formed from the parts of a partitioned mesh: the owned
// boundary faces of every sub-domain, each numbered for itself and cut
// beyond its halo, give the faces and the walking order of the whole mesh.
// Exact sums: the same bits for any order and any split of the terms, and
// the right value where a plain sum loses it.

#include <metis.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <queue>
#include <random>
#include <sstream>
#include <vector>

#include "../mesh/mesh_support.hpp"
#include "io/setup.hpp"
#include "log/log.hpp"
#include "mesh/boundary_line.hpp"
#include "mesh/domain.hpp"
#include "mesh/generate.hpp"
#include "mesh/read_mesh.hpp"
#include "mesh/reorder.hpp"
#include "parallel/exact_sum.hpp"
#include "parallel/partition.hpp"
#include "parallel/subdomain.hpp"

namespace vhd {
namespace {

using test::TempDir;

Mesh Generated(CellLayout layout, int nx, int ny, double jitter = 0.15, int reordering = kReorderNone) {
  RectangleMeshSpec s = test::Rectangle(0.0, 1000.0, 0.0, 600.0, nx, ny, layout, jitter);
  s.seed = 11;
  Mesh m;
  GenerateRectangleMesh(s, m);
  if (reordering != kReorderNone) ReorderMesh(m, ElementOrder(m, reordering, 1, m.elements.nelements));
  SetupMeshGeometry(m);
  return m;
}

RunControl Processes(int n) {
  RunControl run;
  run.nprocesses = n;
  run.process_id = 0;
  return run;
}

PartitionSettings Settings(int type) {
  PartitionSettings ps;
  ps.type_of_partitioning = type;
  ps.section = "VantorHD/DOMAIN";
  return ps;
}

std::vector<int> Counts(const Array1<int>& part, int nparts) {
  std::vector<int> count(static_cast<std::size_t>(nparts) + 1, 0);
  for (int p : part) ++count.at(static_cast<std::size_t>(p));
  return count;
}

// Number of face-connected pieces of sub-domain p.
int Pieces(const Mesh& m, const Array1<int>& part, int p) {
  const ElementTable& el = m.elements;
  std::vector<char> seen(static_cast<std::size_t>(el.nelements) + 1, 0);
  int pieces = 0;
  for (int start = 1; start <= el.nelements; ++start) {
    if (part[start] != p || seen[static_cast<std::size_t>(start)]) continue;
    ++pieces;
    std::queue<int> q;
    q.push(start);
    seen[static_cast<std::size_t>(start)] = 1;
    while (!q.empty()) {
      const int e = q.front();
      q.pop();
      for (int j = 1; j <= ElementFaceCount(el, e); ++j) {
        const int f = ElementFace(el, e, j);
        const int o = m.faces.element1[f] == e ? m.faces.element2[f] : m.faces.element1[f];
        if (o > 0 && part[o] == p && !seen[static_cast<std::size_t>(o)]) {
          seen[static_cast<std::size_t>(o)] = 1;
          q.push(o);
        }
      }
    }
  }
  return pieces;
}

// Sub-domain by the x of the element centre: thirds of the rectangle.
Array1<int> Thirds(const Mesh& m, int first = 1) {
  Array1<int> part(m.elements.nelements);
  for (int e = 1; e <= m.elements.nelements; ++e)
    part[e] = first + std::min(2, static_cast<int>(m.elements.xc[e] / (1000.0 / 3)));
  return part;
}

// ---- METIS options -----------------------------------------------------------------------

// Recursive bisection with a tight balance below 8 sub-domains, k-way above;
// setup keys override single entries whatever the scheme.
TEST(Metis5Options, SchemeImbalanceAndSetupKeys) {
  struct Case {
    int nparts, ptype, ufactor;
  } cases[] = {{2, METIS_PTYPE_RB, 1}, {7, METIS_PTYPE_RB, 1}, {8, METIS_PTYPE_KWAY, 30}, {64, METIS_PTYPE_KWAY, 30}};
  for (const Case& c : cases) {
    const std::vector<int> o = Metis5Options(Settings(kPartitionMetis5), c.nparts);
    ASSERT_EQ(o.size(), static_cast<std::size_t>(METIS_NOPTIONS));
    EXPECT_EQ(o[METIS_OPTION_PTYPE], c.ptype) << c.nparts;
    EXPECT_EQ(o[METIS_OPTION_UFACTOR], c.ufactor) << c.nparts;
    EXPECT_EQ(o[METIS_OPTION_NUMBERING], 0);
  }
  TempDir dir;
  test::WriteTextFile(dir.file("run.toml"),
                      "[VantorHD.DOMAIN]\nuse_METIS5_options = 1\noption_16 = 50\noption_7 = 1\noption_11 = 1\n");
  SktOpenFile(dir.file("run.toml"), false);
  SktOpenTarget("VantorHD");
  SktOpenSection("DOMAIN");
  PartitionSettings ps;
  ReadPartitionKeys(ps);
  SktCloseSection();
  SktClose();
  EXPECT_FALSE(ps.number_of_domains_given);
  for (int nparts : {7, 8}) {
    const std::vector<int> o = Metis5Options(ps, nparts);
    EXPECT_EQ(o[METIS_OPTION_UFACTOR], 50);
    EXPECT_EQ(o[METIS_OPTION_NCUTS], 1);
    EXPECT_EQ(o[METIS_OPTION_CONTIG], 1);
    EXPECT_EQ(o[METIS_OPTION_SEED], 5489);  // untouched entries keep their values
  }
}

TEST(PartitionKeys, BadValuesStopNamingTheKey) {
  struct Case {
    const char* keys;
    const char* text;
  } cases[] = {
      {"type_of_partitioning = 6\n", "Illegal type of partitioning: type_of_partitioning = 6"},
      {"type_of_partitioning = 0\n", "Illegal type of partitioning"},
      {"type_of_weighting = 2\n", "type_of_weighting = 2 in VantorHD/DOMAIN"},
      {"use_METIS5_options = 1\noption_17 = 1\n", "option_17 = 1"},
      {"small_master_partition = -1\n", "small_master_partition = -1"},
      {"type_of_halo_layer = 3\n", "type_of_halo_layer = 3"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    test::WriteTextFile(dir.file("run.toml"), std::string("[VantorHD.DOMAIN]\n") + c.keys);
    EXPECT_FATAL(
        {
          SktOpenFile(dir.file("run.toml"), false);
          SktOpenTarget("VantorHD");
          SktOpenSection("DOMAIN");
          PartitionSettings ps;
          ReadPartitionKeys(ps);
        },
        c.text);
  }
}

// ---- computed partitions ------------------------------------------------------------------

struct ComputedCase {
  const char* name;
  CellLayout layout;
  int type, nparts;
  double imbalance;  // largest sub-domain over the mean
};

class ComputedPartition : public ::testing::TestWithParam<ComputedCase> {};

TEST_P(ComputedPartition, BalancedNonEmptyDeterministic) {
  const ComputedCase& c = GetParam();
  const Mesh m = Generated(c.layout, 30, 18, 0.15, kReorderHilbert);
  const PartitionSettings ps = Settings(c.type);
  const Array1<int> part = PartitionMesh(m, ps, Processes(c.nparts));
  const std::vector<int> count = Counts(part, c.nparts);
  const double mean = static_cast<double>(m.elements.nelements) / c.nparts;
  for (int p = 1; p <= c.nparts; ++p) {
    EXPECT_GT(count[static_cast<std::size_t>(p)], 0) << p;
    EXPECT_LE(count[static_cast<std::size_t>(p)], c.imbalance * mean) << p;
    if (c.type != kPartitionNoMetis) {
      EXPECT_EQ(Pieces(m, part, p), 1) << "sub-domain " << p;
    }
  }
  EXPECT_EQ(count[0], 0);
  const Array1<int> again = PartitionMesh(m, ps, Processes(c.nparts));
  EXPECT_TRUE(std::equal(part.begin(), part.end(), again.begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ComputedPartition,
    ::testing::Values(ComputedCase{"TrianglesRecursive", CellLayout::kRightTriangles, kPartitionMetis5, 7, 1.01},
                      ComputedCase{"QuadrilateralsKway", CellLayout::kQuadrilaterals, kPartitionMetis5, 12, 1.04},
                      ComputedCase{"MixedMetis4", CellLayout::kMixed, kPartitionMetis4, 4, 1.01},
                      ComputedCase{"TrianglesMultiLayer", CellLayout::kRandomTriangles, kPartitionMultiLayer, 5, 1.01},
                      ComputedCase{"TrianglesWithoutMetis", CellLayout::kRandomTriangles, kPartitionNoMetis, 7, 1.01},
                      ComputedCase{"QuadrilateralsWithoutMetis", CellLayout::kQuadrilaterals, kPartitionNoMetis, 16,
                                   1.01}),
    [](const ::testing::TestParamInfo<ComputedCase>& info) { return std::string(info.param.name); });

TEST(PartitionMesh, OneElementPerSubdomainAndTooFewElements) {
  const Mesh m = Generated(CellLayout::kQuadrilaterals, 2, 2, 0.0);  // 4 elements
  for (int type : {kPartitionMetis5, kPartitionNoMetis}) {
    const Array1<int> part = PartitionMesh(m, Settings(type), Processes(4));
    const std::vector<int> count = Counts(part, 4);
    EXPECT_EQ(count, (std::vector<int>{0, 1, 1, 1, 1})) << type;
    EXPECT_FATAL(PartitionMesh(m, Settings(type), Processes(5)),
                 "Number of elements in 2D mesh must be larger or equal to the number of subdomains");
  }
  // One process: one sub-domain, no METIS call.
  const Array1<int> single = PartitionMesh(m, Settings(kPartitionMetis5), RunControl{});
  EXPECT_EQ(Counts(single, 1), (std::vector<int>{0, 4}));
}

// Without type_of_partitioning in the setup, a mesh above the size limit is
// cut along the Hilbert curve instead of by METIS; a written type holds.
TEST(PartitionMesh, LargeMeshesWithoutATypeFollowTheCurve) {
  const Mesh m = Generated(CellLayout::kRandomTriangles, 30, 18, 0.15, kReorderHilbert);
  PartitionSettings ps = Settings(kPartitionMetis5);
  ps.curve_partition_above = m.elements.nelements - 1;
  const Array1<int> metis = PartitionMesh(m, ps, Processes(4));
  ps.type_of_partitioning_given = false;
  const Array1<int> chosen = PartitionMesh(m, ps, Processes(4));
  const Array1<int> curve = PartitionMesh(m, Settings(kPartitionNoMetis), Processes(4));
  EXPECT_TRUE(std::equal(chosen.begin(), chosen.end(), curve.begin()));
  EXPECT_FALSE(std::equal(metis.begin(), metis.end(), curve.begin()));
  ps.curve_partition_above = m.elements.nelements;
  const Array1<int> small = PartitionMesh(m, ps, Processes(4));
  EXPECT_TRUE(std::equal(small.begin(), small.end(), metis.begin()));
}

TEST(PartitionMesh, NumberOfDomainsMustMatchTheProcesses) {
  const Mesh m = Generated(CellLayout::kRightTriangles, 6, 4);
  PartitionSettings ps = Settings(kPartitionMetis5);
  ps.number_of_domains = 4;  // the default 16 with the key absent follows the processes
  EXPECT_EQ(Counts(PartitionMesh(m, ps, Processes(3)), 3).size(), 4u);
  ps.number_of_domains_given = true;
  EXPECT_FATAL(PartitionMesh(m, ps, Processes(3)), "number_of_domains = 4 in VantorHD/DOMAIN, the run has 3");
  ps.number_of_domains = 0;
  EXPECT_EQ(Counts(PartitionMesh(m, ps, Processes(3)), 3).size(), 4u);
  ps.number_of_domains = -1;
  EXPECT_FATAL(PartitionMesh(m, ps, Processes(3)), "Illegal number of partitions");
}

TEST(PartitionMesh, SmallMasterPartitionTakesItsShare) {
  const Mesh m = Generated(CellLayout::kMixed, 28, 20);
  for (int type : {kPartitionMetis5, kPartitionNoMetis}) {
    PartitionSettings ps = Settings(type);
    ps.small_master_partition = 3;  // shares 1 : 3 : 3
    const std::vector<int> count = Counts(PartitionMesh(m, ps, Processes(3)), 3);
    const double n = m.elements.nelements;
    EXPECT_NEAR(count[1] / n, 1.0 / 7, 0.01) << type;
    EXPECT_NEAR(count[2] / n, 3.0 / 7, 0.01) << type;
    EXPECT_NEAR(count[3] / n, 3.0 / 7, 0.01) << type;
  }
}

TEST(PartitionMesh, WeightsFromAFileBalanceTheLoad) {
  // Elements in the west third weigh 5, the others 1: two equal loads put
  // far fewer elements into the west sub-domain.
  TempDir dir;
  const Mesh m = Generated(CellLayout::kRandomTriangles, 30, 12);
  Array1<int> weight(m.elements.nelements);
  for (int e = 1; e <= m.elements.nelements; ++e) weight[e] = m.elements.xc[e] < 1000.0 / 3 ? 5 : 1;
  WritePartitionFile(m, weight, dir.file("weights.zrnu"));
  long long total = 0;
  for (int w : weight) total += w;
  for (int type : {kPartitionMetis5, kPartitionNoMetis}) {
    PartitionSettings ps = Settings(type);
    ps.type_of_weighting = kWeightFile;
    ps.file_name_weighting = dir.file("weights.zrnu");
    const Array1<int> part = PartitionMesh(m, ps, Processes(2));
    long long load[3] = {0, 0, 0};
    for (int e = 1; e <= m.elements.nelements; ++e) load[part[e]] += weight[e];
    EXPECT_NEAR(static_cast<double>(load[1]) / total, 0.5, 0.01) << type;
    const std::vector<int> count = Counts(part, 2);
    EXPECT_LT(std::min(count[1], count[2]), 0.4 * m.elements.nelements) << type;
  }
}

// With local time stepping the computed partitions balance every level's
// elements: on a channel graded 16:1 whose water deepens towards its fine
// end, element counts alone give one sub-domain the fine elements, which
// take up to 8 steps a cycle. Each estimated level is shared out instead (the
// curve shares out the work of a cycle); a written type_of_weighting holds.
TEST(PartitionMesh, LocalTimeSteppingSharesOutEveryLevel) {
  TempDir dir;
  RectangleMeshSpec spec = test::Rectangle(0.0, 1.0, 0.0, 300.0, 60, 8, CellLayout::kMixed, 0.1);
  spec.seed = 5;
  spec.bed = [](double x, double) { return -1.0 - 9.0 * (1.0 - x); };
  Mesh m;
  GenerateRectangleMesh(spec, m);
  for (int n = 1; n <= m.nodes.nnodes; ++n) m.nodes.x[n] = 3000.0 * (std::pow(16.0, m.nodes.x[n]) - 1.0) / 15.0;
  SetupMeshFaces(m);
  const int ne = m.elements.nelements;
  for (int type : {kPartitionMetis5, kPartitionNoMetis}) {
    PartitionSettings ps = Settings(type);
    ps.step_levels = 4;
    ps.still_surface = 0.0;
    const std::string log = dir.file(fmt::format("run{}.log", type));
    OpenLogFile(log);
    const Array1<int> part = PartitionMesh(m, ps, Processes(2));
    CloseLogFile();
    // Each sub-domain's elements by level, as the log gives them.
    const std::string text = test::ReadTextFile(log);
    EXPECT_NE(text.find("every sub-domain takes its share of each level's elements"), std::string::npos);
    const std::size_t table = text.find("Elements by estimated level");
    ASSERT_NE(table, std::string::npos);
    std::istringstream rows(text.substr(text.find('\n', table)));
    long long by[3][4] = {}, work[3] = {0, 0, 0};
    int levels_present = 0;
    for (int r = 1; r <= 2; ++r) {
      int p = 0;
      rows >> p;
      EXPECT_EQ(p, r);
      for (int k = 0; k < 4; ++k) rows >> by[r][k], work[r] += by[r][k] << (3 - k);
      EXPECT_EQ(by[r][0] + by[r][1] + by[r][2] + by[r][3], Counts(part, 2)[r]);
    }
    for (int k = 0; k < 4; ++k) {
      const long long total = by[1][k] + by[2][k];
      levels_present += total > 0 ? 1 : 0;
      if (type == kPartitionMetis5 && 20 * total >= ne) {
        EXPECT_NEAR(by[1][k], 0.5 * total, 0.06 * total) << k;
      }
    }
    EXPECT_GE(levels_present, 3);
    EXPECT_NEAR(static_cast<double>(work[1]) / (work[1] + work[2]), 0.5, 0.05) << type;
    // A written type_of_weighting (0 here) balances the element counts.
    ps.type_of_weighting_given = true;
    const Array1<int> by_count = PartitionMesh(m, ps, Processes(2));
    EXPECT_NEAR(Counts(by_count, 2)[1], 0.5 * ne, 0.01 * ne) << type;
    EXPECT_FALSE(std::equal(part.begin(), part.end(), by_count.begin())) << type;
  }
}

// ---- partition files ----------------------------------------------------------------------

TEST(PartitionFile, RoundTripOnRenumberedMeshes) {
  TempDir dir;
  const Mesh in_file_order = Generated(CellLayout::kMixed, 20, 14);
  for (int reordering : {kReorderHilbert, kReorderCuthillMcKee}) {
    const Mesh renumbered = Generated(CellLayout::kMixed, 20, 14, 0.15, reordering);
    PartitionSettings ps = Settings(kPartitionMetis5);
    ps.write_partitioning = 1;
    ps.folder = dir.path().string() + "/";
    const Array1<int> part = PartitionMesh(renumbered, ps, Processes(5));
    const std::string file = dir.file("partitioning_5.zrnu");
    ASSERT_TRUE(std::filesystem::exists(file));

    PartitionSettings back = Settings(kPartitionFile);
    back.file_name_partitioning = file;
    const Array1<int> same = PartitionMesh(renumbered, back, Processes(5));
    EXPECT_TRUE(std::equal(part.begin(), part.end(), same.begin())) << reordering;
    const Array1<int> by_file = PartitionMesh(in_file_order, back, Processes(5));
    for (int e = 1; e <= renumbered.elements.nelements; ++e)
      ASSERT_EQ(by_file[renumbered.elements.file_index[e]], part[e]) << reordering << " element " << e;
  }
}

// The number of sub-domains from the file, and every refusal of a file.
TEST(PartitionFile, SubdomainsFromTheFileAndBadFiles) {
  TempDir dir;
  const Mesh m = Generated(CellLayout::kQuadrilaterals, 9, 4);
  WritePartitionFile(m, Thirds(m), dir.file("three.zrnu"));
  PartitionSettings from_file = Settings(kPartitionFile);
  from_file.file_name_partitioning = dir.file("three.zrnu");
  from_file.number_of_domains_given = true;
  for (int n : {0, 3}) {
    from_file.number_of_domains = n;
    const Array1<int> part = PartitionMesh(m, from_file, Processes(3));
    EXPECT_TRUE(std::equal(part.begin(), part.end(), Thirds(m).begin())) << n;
  }
  from_file.number_of_domains = 4;
  EXPECT_FATAL(PartitionMesh(m, from_file, Processes(4)), "Illegal number of partitions");
  from_file.number_of_domains = 0;
  EXPECT_FATAL(PartitionMesh(m, from_file, Processes(2)), "holds 3 sub-domains, the run has 2 processes");
  WritePartitionFile(m, Thirds(m, 0), dir.file("zero.zrnu"));
  Array1<int> gap = Thirds(m);
  for (int& p : gap) p = p == 2 ? 3 : p;
  WritePartitionFile(m, gap, dir.file("gap.zrnu"));
  const Mesh other = Generated(CellLayout::kQuadrilaterals, 8, 4);
  WritePartitionFile(other, Thirds(other), dir.file("other.zrnu"));
  test::WriteTextFile(dir.file("text.mesh"), "not a partition\n");
  struct Case {
    std::string file;
    int item;
    const char* text;
  } cases[] = {
      {"missing.zrnu", 1, "missing.zrnu (file_name_partitioning"},
      {"three.zrnu", 2, "item 2 asked for, the file has 1 items"},
      {"other.zrnu", 1, "not on the mesh of the run"},
      {"zero.zrnu", 1, "sub-domains count from 1"},
      {"gap.zrnu", 1, "sub-domain 2 of the partition file"},
      {"text.mesh", 1, "is not a .zrnu file"},
      {"", 1, "no file given"},
  };
  for (const Case& c : cases) {
    PartitionSettings ps = Settings(kPartitionFile);
    ps.file_name_partitioning = c.file.empty() ? "" : dir.file(c.file);
    ps.item_number_partitioning = c.item;
    EXPECT_FATAL(PartitionMesh(m, ps, Processes(3)), c.text);
  }
  PartitionSettings ps = Settings(kPartitionMetis5);
  ps.type_of_weighting = kWeightFile;
  ps.file_name_weighting = dir.file("zero.zrnu");
  EXPECT_FATAL(PartitionMesh(m, ps, Processes(2)), "weights must be positive");
}

TEST(PartitionFile, SummaryAndFileOnlyFromProcessZero) {
  TempDir dir;
  const Mesh m = Generated(CellLayout::kRightTriangles, 8, 5);
  PartitionSettings ps = Settings(kPartitionMetis4);
  ps.write_partitioning = 1;
  ps.file_name_partitioning = dir.file("mine.zrnu");
  RunControl run = Processes(2);
  run.process_id = 1;
  const std::string log = dir.file("run.log");
  OpenLogFile(log);
  const Array1<int> part = PartitionMesh(m, ps, run);
  CloseLogFile();
  EXPECT_FALSE(std::filesystem::exists(dir.file("mine.zrnu")));
  const std::vector<int> count = Counts(part, 2);
  const std::string text = test::ReadTextFile(log);
  EXPECT_NE(text.find("type_of_partitioning 4 runs as METIS 5"), std::string::npos);
  EXPECT_NE(text.find("Partition\n  Number of partitions: 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  Partition    Number of 2D elements\n" + fmt::format("  {:9d}{:25d}\n", 1, count[1]) +
                      fmt::format("  {:9d}{:25d}\n", 2, count[2])),
            std::string::npos)
      << text;
  run.process_id = 0;
  PartitionMesh(m, ps, run);
  EXPECT_TRUE(std::filesystem::exists(dir.file("mine.zrnu")));
}

// The mesh as the domain setup leaves it before the partition: generated,
// renumbered along the Hilbert curve, without geometry.
Mesh ReadAndReordered() {
  RectangleMeshSpec s = test::Rectangle(0.0, 1200.0, 0.0, 600.0, 24, 12, CellLayout::kMixed, 0.15);
  s.seed = 5;
  // Code 2 on two separate sides, code 3 around two holes (closed loops),
  // code 4 along the south side.
  s.code_west = 2;
  s.code_east = 2;
  s.code_south = 4;
  s.code_holes = 3;
  s.holes = {{250.0, 450.0, 200.0, 400.0}, {750.0, 900.0, 250.0, 350.0}};
  s.bed = [](double x, double y) { return -3.0 - 0.002 * x + 0.001 * y; };
  Mesh m;
  GenerateRectangleMesh(s, m);
  ReorderMesh(m, ElementOrder(m, kReorderHilbert, 1, m.elements.nelements));
  return m;
}

// Sub-domain p of a partition as a process holds it: its owned elements,
// two halo layers (each layer in the reverse of the whole mesh's order, so
// that no local number follows the whole mesh's), the mesh beyond dropped.
Mesh Part(const Mesh& read, const Mesh& whole, const std::vector<int>& part, int p, int nparts) {
  const int ne = whole.elements.nelements;
  std::vector<int> layer(static_cast<std::size_t>(ne) + 1, 3);
  for (int e = 1; e <= ne; ++e)
    if (part[static_cast<std::size_t>(e)] == p) layer[static_cast<std::size_t>(e)] = 0;
  for (int l = 1; l <= 2; ++l)
    for (int e = 1; e <= ne; ++e) {
      if (layer[static_cast<std::size_t>(e)] != l - 1) continue;
      for (int j = 1; j <= ElementNodeCount(whole.elements, e); ++j) {
        const int n = ElementNode(whole.elements, e, j);
        for (int q = 1; q <= NodeElementCount(whole.nodes, n); ++q) {
          const int c = NodeElement(whole.nodes, n, q);
          if (layer[static_cast<std::size_t>(c)] == 3) layer[static_cast<std::size_t>(c)] = l;
        }
      }
    }
  std::vector<int> order;
  int count[4] = {0, 0, 0, 0};
  for (int l = 0; l < 4; ++l)
    for (int e = ne; e >= 1; --e)
      if (layer[static_cast<std::size_t>(e)] == l) {
        order.push_back(e);
        ++count[l];
      }
  order.resize(static_cast<std::size_t>(count[0] + count[1] + count[2]));
  std::vector<int> node_mark(static_cast<std::size_t>(read.nodes.nnodes) + 1, 0);
  Mesh m = ExtractElements(read, order, node_mark);
  SetupMeshGeometry(m);

  Subdomain sub;
  sub.process = p;
  sub.nprocesses = nparts;
  sub.nowned = count[0];
  sub.nlocal = count[0] + count[1] + count[2];
  sub.owner.assign(sub.nlocal, 0);
  for (int k = 1; k <= sub.nlocal; ++k) sub.owner[k] = part[static_cast<std::size_t>(order[static_cast<std::size_t>(k - 1)])];
  m.elements.nelements_int = sub.nowned;
  m.elements.nelements_local = sub.nlocal;
  int nf = 0;
  for (int e = 1; e <= sub.nlocal; ++e)
    for (int j = 1; j <= ElementFaceCount(m.elements, e); ++j) nf = std::max(nf, ElementFace(m.elements, e, j));
  m.faces.nfaces_local = nf;
  return m;
}

TEST(BoundaryLine, OwnedFacesOfThePartsGiveTheWholeMeshLineInItsWalkingOrder) {
  const Mesh read = ReadAndReordered();
  Mesh whole = read;
  SetupMeshGeometry(whole);

  // The whole mesh's lines as one process walks them.
  std::vector<BoundaryLineFace> one;
  OwnedBoundaryFaces(whole, one);
  OrderBoundaryLine(one);
  std::vector<int> reference;  // faces of the whole mesh, by code in walking order
  for (int code = 1; code <= 4; ++code) {
    MeshSection section;
    SetupMeshSection(whole, code, section);
    reference.insert(reference.end(), section.faces.begin(), section.faces.end());
  }
  ASSERT_EQ(one.size(), reference.size());
  int codes_seen[5] = {0, 0, 0, 0, 0};
  for (std::size_t k = 0; k < one.size(); ++k) {
    EXPECT_EQ(one[k].face, reference[k]) << k;
    ++codes_seen[one[k].code];
  }
  // Two stretches of code 2 and two loops of code 3.
  for (int code = 2; code <= 4; ++code) ASSERT_GT(codes_seen[code], 0);
  int first3 = codes_seen[1] + codes_seen[2];
  EXPECT_EQ(BoundaryStretches(one, codes_seen[1], codes_seen[2]), 2);
  EXPECT_EQ(BoundaryStretches(one, first3, codes_seen[3]), 2);

  // Four sub-domains, each crossed by a side or a hole: quadrants around a
  // point inside the first hole, which the second hole's rim crosses too.
  const int nparts = 4;
  std::vector<int> part(static_cast<std::size_t>(whole.elements.nelements) + 1, 0);
  for (int e = 1; e <= whole.elements.nelements; ++e)
    part[static_cast<std::size_t>(e)] = (whole.elements.xc[e] < 350.0 ? 0 : 1) + (whole.elements.yc[e] < 300.0 ? 0 : 2);
  std::vector<Mesh> parts;
  std::vector<BoundaryLineFace> gathered;
  for (int p = nparts - 1; p >= 0; --p) {  // any order of the processes
    parts.push_back(Part(read, whole, part, p, nparts));
    const Mesh& m = parts.back();
    ASSERT_LT(m.elements.nelements, whole.elements.nelements);
    OwnedBoundaryFaces(m, gathered);
  }
  OrderBoundaryLine(gathered);
  ASSERT_EQ(gathered.size(), one.size());
  for (std::size_t k = 0; k < one.size(); ++k) {
    const BoundaryLineFace &a = one[k], &b = gathered[k];
    SCOPED_TRACE(k);
    EXPECT_EQ(b.code, a.code);
    EXPECT_EQ(b.element_place, a.element_place);
    EXPECT_EQ(b.local_face, a.local_face);
    EXPECT_EQ(b.node_place[0], a.node_place[0]);
    EXPECT_EQ(b.node_place[1], a.node_place[1]);
    EXPECT_EQ(b.order, a.order);
    EXPECT_EQ(b.first_node_order, a.first_node_order);
    // The same bits: the along-boundary sums read them.
    EXPECT_EQ(b.length, a.length);
    EXPECT_EQ(b.length_m, a.length_m);
    EXPECT_EQ(b.nx, a.nx);
    EXPECT_EQ(b.ny, a.ny);
    EXPECT_EQ(b.xf, a.xf);
    EXPECT_EQ(b.yf, a.yf);
    EXPECT_EQ(b.still_depth, a.still_depth);
  }

  // Each part finds the faces it holds, and only those.
  for (const Mesh& m : parts) {
    std::vector<BoundaryLineFace> line = gathered;
    AttachBoundaryLine(m, line);
    int owned = 0, held = 0;
    for (const BoundaryLineFace& b : line) {
      bool here = false;
      for (int e = 1; e <= m.elements.nelements && !here; ++e) here = FileIndex(m.elements.file_index, e) == b.element_place;
      ASSERT_EQ(b.element > 0, here);
      ASSERT_EQ(b.face > 0, here);
      if (!here) continue;
      ++held;
      if (b.element <= m.elements.nelements_int) ++owned;
      EXPECT_EQ(m.faces.element1[b.face], b.element);
      EXPECT_EQ(m.faces.element2[b.face], 0);
      EXPECT_EQ(FileIndex(m.nodes.file_index, FaceNode(m.faces, b.face, 1)), b.node_place[0]);
      EXPECT_EQ(FileIndex(m.nodes.file_index, FaceNode(m.faces, b.face, 2)), b.node_place[1]);
    }
    std::vector<BoundaryLineFace> mine;
    OwnedBoundaryFaces(m, mine);
    EXPECT_EQ(owned, static_cast<int>(mine.size()));
    EXPECT_GT(held, owned);  // the halo holds boundary faces of other parts
  }
}

double Sum(const std::vector<double>& terms) {
  ExactSum s;
  for (double x : terms) s += x;
  return s.Value();
}

TEST(ExactSum, AnyOrderAndAnySplitGiveTheSameBits) {
  // Terms over 40 decades, both signs, and subnormal ones.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::vector<double> terms;
  for (int i = 0; i < 20000; ++i) terms.push_back(mantissa(random) * std::pow(10.0, static_cast<int>(random() % 40) - 20));
  terms.push_back(4.9e-324);
  terms.push_back(-1.5e-310);
  const double reference = Sum(terms);
  // A sum sorted by magnitude in long double is as close as the double can be.
  std::vector<double> sorted = terms;
  std::sort(sorted.begin(), sorted.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
  long double careful = 0;
  for (double x : sorted) careful += x;
  EXPECT_NEAR(reference, static_cast<double>(careful), 1e-15 * std::fabs(reference));

  for (int trial = 0; trial < 3; ++trial) {
    std::shuffle(terms.begin(), terms.end(), random);
    EXPECT_EQ(Sum(terms), reference);
    // Split at a random place, summed apart and merged, as threads and
    // processes do.
    const std::size_t cut = random() % terms.size();
    ExactSum a, b;
    for (std::size_t i = 0; i < terms.size(); ++i) (i < cut ? a : b) += terms[i];
    a.Add(b);
    EXPECT_EQ(a.Value(), reference);
  }
}

TEST(ExactSum, CancellationKeepsWhatAPlainSumLoses) {
  EXPECT_EQ(Sum({1e300, 1.0, -1e300}), 1.0);
  EXPECT_EQ(Sum({-2.0, 0.25}), -1.75);
  // The doubles nearest 0.1, 0.2 and 0.3 sum to 2^-55 exactly; added in
  // order they give 2^-54.
  EXPECT_EQ(Sum({0.1, 0.2, -0.3}), std::ldexp(1.0, -55));
  ExactSum a, b;
  a += 5.0;
  a += 1e-20;
  b += 5.0;
  a.Subtract(b);
  EXPECT_EQ(a.Value(), 1e-20);
  EXPECT_EQ(ExactSum().Value(), 0.0);
}

TEST(ExactSum, TermsThatAreNotFiniteShowInTheValue) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(Sum({1.0, inf}), inf);
  EXPECT_EQ(Sum({1.0, -inf}), -inf);
  EXPECT_TRUE(std::isnan(Sum({inf, -inf})));
  EXPECT_TRUE(std::isnan(Sum({1.0, std::numeric_limits<double>::quiet_NaN()})));
}

}  // namespace
}  // namespace vhd
