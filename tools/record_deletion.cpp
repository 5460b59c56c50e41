/*
 * Deletes in two steps: a scan in the cursor's order stores a bookmark for each wanted id, then
 * the records are deleted through those bookmarks in ascending id order. The sorted ids, the found
 * flags and the bookmark buffer share one index. The scan must end first, because a missing id has
 * to raise before the first delete.
 */
#include "tools/record_deletion.h"

#include <algorithm>

#include "engine/core/data_engine.h"
#include "engine/formats/record_image.h"

namespace tarnix::tool {

std::size_t DeleteRecordIDs(TDataCursor& cursor, std::vector<std::int32_t> ids) {
  std::sort(ids.begin(), ids.end());
  // A duplicate left in would never be found, since lower_bound stops at its first copy: {7, 3, 7}
  // must become {3, 7}.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  const auto notFound = [&] {
    DataEngine().RaiseError(TARNIX_RECNOTFOUND, {.TableName = cursor.ErrorName()});
  };
  std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
  const std::size_t markSize = cursor.GetBookmarkSize();
  std::vector<std::uint8_t> marks(ids.size() * markSize, 0);
  std::vector<bool> found(ids.size(), false);
  std::size_t missing = ids.size();
  cursor.SetToBegin();
  while (missing > 0 && cursor.GetNextRecord(record.data()) == 0) {
    const auto it = std::lower_bound(ids.begin(), ids.end(), RecordID(record.data()));
    if (it == ids.end() || *it != RecordID(record.data())) continue;
    const auto at = static_cast<std::size_t>(it - ids.begin());
    if (found[at]) continue;
    found[at] = true;
    --missing;
    cursor.GetBookmark(marks.data() + at * markSize);
  }
  if (missing > 0) notFound();
  for (std::size_t at = 0; at < ids.size(); ++at) {
    if (!cursor.SetToBookmark(marks.data() + at * markSize) ||
        cursor.GetCurRecord(record.data()) != 0 || RecordID(record.data()) != ids[at]) {
      notFound();  // gone since the scan: another process deleted it
    }
    cursor.DeleteRecord(record.data());  // frees the record's BLOB chains too
  }
  return ids.size();
}

}  // namespace tarnix::tool
