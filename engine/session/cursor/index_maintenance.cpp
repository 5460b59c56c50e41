// Indexes added to and dropped from a table that already holds records. Both run on an
// exclusive cursor, so no other user sees the index file while its trees are rebuilt.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "engine/core/data_engine.h"
#include "engine/formats/btree/btree.h"
#include "engine/formats/data_file.h"
#include "engine/formats/index_file.h"
#include "engine/formats/index_key.h"
#include "engine/formats/record_image.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/table/data_table.h"
#include "engine/table/directory/data_directory.h"

namespace tarnix {

void TDataCursor::FillIndexSlot(unsigned slot,
                                const std::function<void(unsigned percent)>& progress,
                                bool checkUnique) {
  TIndexFile& index = Table_->IndexFile();
  const TKeyFormat& format = index.KeyFormat(slot);
  const unsigned keySize = format.KeySize();
  const std::uint32_t slots = Table_->DataFile().PageCount();
  std::vector<std::uint8_t> keys;
  std::vector<std::uint32_t> records;
  keys.reserve(std::size_t{static_cast<std::uint32_t>(std::max(0, Table_->RecordCount()))} *
               keySize);
  for (std::uint32_t n = 1; n <= slots; ++n) {
    if (!ReadSlot(n, Work_.data(), 1) || RecordStatus(Work_.data()) == rsFree) continue;
    keys.resize(keys.size() + keySize);
    format.BuildKey(Work_.data(), RecordSize_, keys.data() + keys.size() - keySize);
    records.push_back(n);
  }
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), 0);
  auto key = [&](std::size_t i) { return keys.data() + i * keySize; };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return format.Compare(key(a), key(b), keySize) < 0;
  });
  if (checkUnique) {
    for (std::size_t i = 1; i < order.size(); ++i) {
      if (format.Compare(key(order[i - 1]), key(order[i]), keySize) == 0) {
        Raise(TARNIX_KEYVIOL, {}, GetIndexDef(slot).Name());
      }
    }
  }
  // Keys in order only ever go to the right edge of the tree.
  TBTree tree(index, slot, this);
  unsigned reported = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    tree.InsertKey(key(order[i]), records[order[i]]);
    if (progress) {
      const auto percent = static_cast<unsigned>((i + 1) * 100 / order.size());
      if (percent >= reported + 5) progress(reported = percent);
    }
  }
}

void TDataCursor::AddIndex(const TIndexDefinition& def,
                           const std::function<void(unsigned percent)>& progress) {
  RequireOpen();
  CommitTransaction();
  if (!Exclusive_) Raise(TARNIX_NEEDEXCLACCESS);
  if (ReadOnly_) Raise(TARNIX_OSEACCES);
  TNavigationBracket release(*this, false);
  TIndexFile& index = Table_->IndexFile();
  const unsigned slot = index.AddSecondaryIndex(def);
  try {
    FillIndexSlot(slot, progress, def.Unique);
    index.WriteIndexDescs(true);
    Table_->FlushTable();
  } catch (...) {
    // Keys of a unique index are checked before any page is taken, so only the descriptor
    // has to go; after an I/O error the file is rebuilt on its next open.
    index.DropIndex(slot, true);
    throw;
  }
  if (progress) progress(100);
  TakeSnapshot();
  SelectIndex(ActiveIndex_);
  ClearPosition();
  RecomputeView();
  SetToBegin();
}

void TDataCursor::DeleteIndex(std::string_view name) {
  RequireOpen();
  CommitTransaction();
  if (!Exclusive_) Raise(TARNIX_NEEDEXCLACCESS);
  if (ReadOnly_) Raise(TARNIX_OSEACCES);
  TIndexFile& index = Table_->IndexFile();
  const int slot = index.FindIndex(name);
  // The primary index is the table's record order; it is redefined, never dropped.
  if (slot <= 0) Raise(TARNIX_INVALIDINDEXNAME, {}, name);
  TNavigationBracket release(*this, false);
  if (ActiveIndex_ != NaturalOrder) SelectIndex(0);
  index.DropIndex(static_cast<unsigned>(slot), true);
  // The dropped tree's pages would stay behind as garbage: every tree is written anew.
  index.EmptyFile();
  const unsigned count = 1u + index.SecondaryIndexCount();
  for (unsigned s = 0; s < count; ++s) FillIndexSlot(s, {}, false);
  index.WriteIndexDescs(true);
  Table_->FlushTable();
  TakeSnapshot();
  ClearPosition();
  RecomputeView();
  SetToBegin();
}

}  // namespace tarnix
