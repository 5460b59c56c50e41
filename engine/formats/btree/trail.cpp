// The paths deletions and insertions keep between changes of one index (TTrailPath).
#include "engine/formats/btree/btree.h"
#include "engine/formats/index_file.h"

namespace tarnix {

// Depth is tested before Steps[0] is read. A root replaced by a split makes the trail stale.
bool TBTree::TrailCurrent(const TTrailPath& trail) const {
  return trail.Changes == File_.SlotChanges(Slot_) && trail.Depth != 0 &&
         trail.Steps[0].Page == File_.GetRootPage(Slot_);
}

// The trail holds plain pointers, not pins, so a buffer is looked at only when none has left the
// cache since; its number must still match the page. Otherwise the page is pinned by number.
TBufferPin TBTree::PinTrailLevel(const TTrailPath& trail, unsigned level, bool cached) {
  TBuffer* buffer = trail.Buffers[level];
  if (cached && buffer != nullptr && buffer->Number == trail.Steps[level].Page)
    return File_.PinCached(buffer);
  return Pin(trail.Steps[level].Page);
}

void TBTree::KeepTrailBuffers(TTrailPath& trail, const TBufferPin& leafPin, const TPathPins& pins) {
  const unsigned leafLevel = Path_.Depth - 1;
  for (unsigned level = 0; level < leafLevel; ++level) trail.Buffers[level] = pins[level].Get();
  trail.Buffers[leafLevel] = leafPin.Get();
  trail.Removals = File_.CacheRemovals();
}

}  // namespace tarnix
