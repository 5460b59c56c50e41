// Deleting records by RecordID in one pass: a single walk of the cursor's order finds
// every id (it stops once all are found), then each record is deleted through its
// bookmark, so the cost is one scan plus the deletes however many ids are given. An id
// that no record carries raises TARNIX_RECNOTFOUND before anything is deleted.
// Requires: the cursor open and not read-only. One thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/session/cursor/data_cursor.h"

namespace tarnix::tool {

// The number of records deleted: each distinct id once.
std::size_t DeleteRecordIDs(TDataCursor& cursor, std::vector<std::int32_t> ids);

}  // namespace tarnix::tool
