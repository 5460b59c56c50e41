// The bulk fill of a private table: a result being built has no other reader or writer, so
// its records go to the file in one write instead of one cached unit each, and its index is
// built from keys already in order instead of one descent per key.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/formats/btree/bulk_build.h"
#include "engine/formats/data_file.h"
#include "engine/formats/index_key.h"
#include "engine/formats/record_image.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/table/data_table.h"

namespace tarnix {

bool TDataCursor::AppendSortedRecords(std::span<const std::uint8_t* const> images) {
  RequireOpen();
  if (ReadOnly_) RaiseReadOnly();
  TDataFile& data = Table_->DataFile();
  TIndexFile& index = Table_->IndexFile();
  // Inside the table's own transaction the write lock is held already and nothing written
  // counts before the commit: a rollback reads the header back, which knows no new slot.
  const bool usable = Table_->InTransaction() && Table_->Exclusive() && Temporary_ &&
                      !PreserveRecordIDs_ && !HasAutoInc_ && !HasConstraints_ && !HasComputed_ &&
                      !HooksEnabled_ && Filters_.empty() && !RangeActive_ &&
                      !Table_->HasBlobFields() && !data.Encrypted() && GetIndexCount() == 1 &&
                      data.PageCount() == 0 && data.RecordCount() == 0 && index.GetRootPage(0) == 0;
  // The keys are built in the given order: RecordIDs must grow with it, without a wrap.
  if (!usable || data.LastRecordID() < 0 ||
      images.size() > static_cast<std::size_t>(INT32_MAX - data.LastRecordID())) {
    return false;
  }
  if (images.empty()) return true;
  if (data.PageCount() + images.size() > DataEngine().MaxTableRecordCount()) {
    Raise(TARNIX_TABLEFULL);
  }

  const TKeyFormat& format = index.KeyFormat(0);
  const unsigned keySize = format.KeySize();
  std::vector<std::uint8_t> keys(images.size() * keySize);
  std::vector<TSortedKey> sorted(images.size());
  // The slots go out in pieces of a few hundred kilobytes: a copy of the whole result
  // would cost more in fresh memory than the write itself.
  const std::size_t perPiece = std::max<std::size_t>(1, (std::size_t{256} << 10) / RecordSize_);
  std::vector<std::uint8_t> piece(std::min(images.size(), perPiece) * RecordSize_);
  std::int32_t recordId = data.LastRecordID();
  for (std::size_t first = 0; first < images.size(); first += perPiece) {
    const std::size_t n = std::min(perPiece, images.size() - first);
    for (std::size_t j = 0; j < n; ++j) {
      const std::size_t i = first + j;
      std::uint8_t* slot = &piece[j * RecordSize_];
      std::memcpy(slot, images[i], RecordSize_);
      SetRecordStatus(slot, rsNew);
      SetNextFreeRecord(slot, 0);
      recordId = NextCounterValue(recordId);
      SetRecordID(slot, recordId);
      format.BuildKey(slot, RecordSize_, &keys[i * keySize]);
      sorted[i] = {&keys[i * keySize], static_cast<std::uint32_t>(i + 1)};
    }
    data.AppendSlots(piece.data(), static_cast<std::uint32_t>(n));
    data.SetLastRecordID(recordId);
  }
  BuildTreeFromSorted(index, 0, this, sorted);
  ClearPosition();
  WriteThrough();
  RecomputeView();
  return true;
}

}  // namespace tarnix
