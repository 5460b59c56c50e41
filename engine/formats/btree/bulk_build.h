// BuildTreeFromSorted: builds one index of an index file bottom-up from entries already in
// the index's key order: every page is filled before the next one is started, each level is
// linked left to right and the single page of the top level becomes the root.
//
// Requires: the slot's tree is empty (root 0) and the table's write lock is held. The keys
// are the caller's and need only live for the call; the pages go through the file's cache,
// dirty, as any other change of the index. One thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/formats/index_file.h"

namespace tarnix {

class TDataCursor;

struct TSortedKey {
  const std::uint8_t* Key;  // KeySize bytes of the slot's key format
  std::uint32_t Record;     // the record the key points to
};

void BuildTreeFromSorted(TIndexFile& index, unsigned slot, TDataCursor* cursor,
                         const std::vector<TSortedKey>& keys);

}  // namespace tarnix
