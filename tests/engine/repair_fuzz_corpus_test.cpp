// Repair over the damaged files the file fuzz targets keep in their corpora, each placed as
// the matching file of a sound table: the repair makes the table clean or refuses with the
// files as they were, and loses no record the damage did not reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fuzz/memory_input.h"
#include "tests/engine/repair_damage.h"

namespace tarnix::test {
namespace {

using testing::TRepairDamage;
using testing::TTableFiles;

std::vector<std::uint8_t> Bytes(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::vector<std::filesystem::path> Corpus(const std::string& target) {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path dir =
      std::filesystem::path(TARNIX_SOURCE_DIR) / "fuzz/corpus" / target;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void RepairBoth(const TTableFiles& files, const std::set<unsigned>& hit) {
  for (bool force : {false, true}) {
    SCOPED_TRACE(force ? "FORCEINDEXREBUILD" : "damaged indexes only");
    EXPECT_EQ(TRepairDamage::Check(files, force, hit), "");
  }
}

// A data file the data file target opens, with its own field descriptors, in place of the
// table's data file.
TEST(RepairFuzzCorpus, DataFilesInPlaceOfTheDataFile) {
  const std::vector<std::filesystem::path> corpus = Corpus("data_file_fuzz");
  ASSERT_FALSE(corpus.empty());
  for (const std::filesystem::path& path : corpus) {
    SCOPED_TRACE(path.filename().string());
    TTableFiles files = TRepairDamage::Sound();
    files[testing::tfData] = Bytes(path);
    RepairBoth(files, {testing::tfData});
  }
}

// The index target's input: a control byte (page size; unless bit 2, a valid version and
// signature stamped in), then the file over a table of the same shape as ours.
TEST(RepairFuzzCorpus, IndexFilesInPlaceOfTheIndexFile) {
  const std::vector<std::filesystem::path> corpus = Corpus("index_file_fuzz");
  ASSERT_FALSE(corpus.empty());
  static const unsigned pageSizes[] = {1024, 2048, 4096, 1024};
  for (const std::filesystem::path& path : corpus) {
    SCOPED_TRACE(path.filename().string());
    const std::vector<std::uint8_t> input = Bytes(path);
    if (input.empty()) continue;
    std::vector<std::uint8_t> index(input.begin() + 1, input.end());
    if (!(input[0] & 4)) fuzz::StampValidHeader(index);
    TTableFiles files = TRepairDamage::Sound(pageSizes[input[0] & 3]);
    files[testing::tfIndex] = std::move(index);
    RepairBoth(files, {testing::tfIndex});
  }
}

// This target's own corpus and the findings kept in it, replayed through the same decoding.
TEST(RepairFuzzCorpus, TableRepairInputs) {
  const std::vector<std::filesystem::path> corpus = Corpus("table_repair_fuzz");
  ASSERT_FALSE(corpus.empty());
  for (const std::filesystem::path& path : corpus) {
    SCOPED_TRACE(path.filename().string());
    const std::vector<std::uint8_t> input = Bytes(path);
    if (input.empty()) continue;
    bool force = false;
    std::set<unsigned> hit;
    const TTableFiles files = testing::DamageFromInput(input.data(), input.size(), force, hit);
    EXPECT_EQ(TRepairDamage::Check(files, force, hit), "");
  }
}

}  // namespace
}  // namespace tarnix::test
