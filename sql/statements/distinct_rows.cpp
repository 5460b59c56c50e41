#include "sql/statements/distinct_rows.h"

#include "engine/formats/record_image.h"
#include "engine/session/cursor/data_cursor.h"

namespace tarnix {

bool TDistinctRows::Admit(TDataCursor& result, std::uint8_t* record) {
  TMD5Digest digest;
  result.ComputeDigest(record, digest.data());
  std::memcpy(record + RecordHashOffset, digest.data(), RecordHashSize);
  return Seen_.insert(digest).second;
}

}  // namespace tarnix
