/*
 * Filters repeated records out of a result, first by comparing whole field images and, once those
 * take too much memory, by digest alone.
 */
#include "sql/statements/distinct_rows.h"

#include "engine/formats/record_image.h"
#include "engine/session/cursor/data_cursor.h"

namespace tarnix {

void TDistinctRows::Clear() {
  Rows_.clear();
  Digests_.clear();
  HeldBytes_ = 0;
  ByDigest_ = false;
}

bool TDistinctRows::Admit(TDataCursor& result, std::uint8_t* record) {
  const std::size_t size = result.GetRecordSize() - RecordPrefixSize;
  const auto* fields = reinterpret_cast<const char*>(record + RecordPrefixSize);
  if (!ByDigest_) {
    Key_.assign(fields, size);
    if (!Rows_.insert(Key_).second) return false;
    // With 100 field bytes a row counts as 132, so row 508401 is the one that passes the 64 MiB
    // limit.
    HeldBytes_ += size + 32;
    result.ComputeDigest(record, record + RecordHashOffset);
    // Every held row, the current one included, must get its digest before Rows_ is emptied, or a
    // later duplicate would be admitted.
    if (HeldBytes_ > MaxHeldBytes) {
      // The digest is what the result's "Distinct" index keys on, so both checks agree.
      for (const std::string& row : Rows_) Digests_.insert(MD5Digest(row.data(), row.size()));
      Rows_.clear();
      ByDigest_ = true;
    }
    return true;
  }
  TMD5Digest digest;
  result.ComputeDigest(record, digest.data());
  if (!Digests_.insert(digest).second) return false;
  std::memcpy(record + RecordHashOffset, digest.data(), RecordHashSize);
  return true;
}

}  // namespace tarnix
