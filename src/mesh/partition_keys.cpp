// Keys of the partitioning, read with the domain.

#include "mesh/partition_keys.hpp"

#include "io/setup.hpp"
#include "log/log.hpp"

namespace vhd {

// Accepts option keys 1 to 11 and 16 to 25 only. For example, k = 14 gives false and k = 16 gives
// true, so ReadPartitionKeys never reads option_12 to option_15 or anything above option_25, even
// when the setup holds them.
bool IsMetisOptionKey(int k) { return (k >= 1 && k <= 11) || (k >= 16 && k <= 25); }

void ReadPartitionKeys(PartitionSettings& ps, int number_of_dimensions) {
  ps.section = SktSectionPath();
  ps.folder = SktFolder();
  // Only the presence is recorded here; the value of number_of_domains is not read in this
  // function.
  ps.number_of_domains_given = SktHasKeyword("number_of_domains");
  // Builds the tail of every error message, e.g. ": type_of_halo_layer = 3 in " followed by the
  // section path.
  auto where = [&](const std::string& key, int value) {
    return ": " + key + " = " + std::to_string(value) + " in " + ps.section;
  };
  // Presence is taken before the read, because once the default is filled in a written 2 and a
  // defaulted 2 look the same.
  ps.type_of_partitioning_given = SktHasKeyword("type_of_partitioning");
  SktReadKeyword("type_of_partitioning", ps.type_of_partitioning, kPartitionMetis5);
  // Accepted range is 1 to 5, from kPartitionFile up to kPartitionMultiLayer.
  if (ps.type_of_partitioning < kPartitionFile || ps.type_of_partitioning > kPartitionMultiLayer)
    FatalError("Illegal type of partitioning" + where("type_of_partitioning", ps.type_of_partitioning) +
               " (1 file, 2 METIS 5, 3 without METIS, 4 METIS 4, 5 multi-layer METIS)");
  SktReadFileName("file_name_partitioning", ps.file_name_partitioning);
  SktReadKeyword("item_number_partitioning", ps.item_number_partitioning, 1);
  ps.type_of_weighting_given = SktHasKeyword("type_of_weighting");
  // The default depends on the run: a 3D run gets layer weights (1), any other value of
  // number_of_dimensions gets none (0).
  SktReadKeyword("type_of_weighting", ps.type_of_weighting, number_of_dimensions == 3 ? kWeightLayers : kWeightNone);
  // The accepted values are not contiguous: 0, 1 and 3 pass, while 2 is refused.
  if (ps.type_of_weighting != kWeightNone && ps.type_of_weighting != kWeightLayers &&
      ps.type_of_weighting != kWeightFile)
    FatalError("Illegal type of weighting" + where("type_of_weighting", ps.type_of_weighting) +
               " (0 none, 1 layers of the 3D mesh, 3 from a file)");
  SktReadFileName("file_name_weighting", ps.file_name_weighting);
  SktReadKeyword("item_number_weighting", ps.item_number_weighting, 1);
  SktReadKeyword("use_METIS5_options", ps.use_METIS5_options, 0);
  // Cleared first so that a reused settings object keeps no options from an earlier read when
  // use_METIS5_options is 0.
  ps.metis5_options.clear();
  if (ps.use_METIS5_options > 0) {
    // Entry k holds option_k; every entry starts as kOptionNotGiven, and entry 0 is never read
    // because the loop starts at 1.
    ps.metis5_options.assign(kMetisOptionCount, kOptionNotGiven);
    for (int k = 1; k < kMetisOptionCount; ++k) {
      const std::string key = "option_" + std::to_string(k);
      if (!IsMetisOptionKey(k) || !SktHasKeyword(key)) continue;
      SktReadKeyword(key, ps.metis5_options[static_cast<std::size_t>(k)]);
      // Entry kMetisOptionNumbering accepts only 0.
      if (k == kMetisOptionNumbering && ps.metis5_options[static_cast<std::size_t>(k)] != 0)
        FatalError("Illegal METIS option" + where(key, ps.metis5_options[static_cast<std::size_t>(k)]) +
                   " (the numbering of the graph must stay 0)");
    }
  }
  SktReadKeyword("small_master_partition", ps.small_master_partition, 1);
  // Both 0 and 1 mean equal loads, so only negative values are refused.
  if (ps.small_master_partition < 0)
    FatalError("Illegal share of the master partition" + where("small_master_partition", ps.small_master_partition) +
               " (0 or 1 equal loads, m >= 2 a share of 1/m)");
  SktReadKeyword("write_partitioning", ps.write_partitioning, 0);
  SktReadKeyword("type_of_halo_layer", ps.type_of_halo_layer, 2);
  if (ps.type_of_halo_layer != 1 && ps.type_of_halo_layer != 2)
    FatalError("Illegal type of halo layer" + where("type_of_halo_layer", ps.type_of_halo_layer) + " (1 or 2)");
}

}  // namespace vhd
