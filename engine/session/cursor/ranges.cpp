// Key ranges of the active index.
#include <cstring>

#include "engine/formats/index_key.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/table/data_table.h"

namespace tarnix {

// Overwrites the key bytes of the parts from fieldCount on with their lowest (high false) or
// highest values, leaving the earlier parts as the caller built them. SetRange uses it to turn a
// key of a few fields into a bound.
void TDataCursor::FillKeyTail(std::uint8_t* key, unsigned fieldCount, bool high) const {
  const TKeyFormat& format = KeyFormat();
  const auto parts = format.Parts();
  const std::uint8_t highText = (*OrderTable_)[255];
  unsigned end = 0;
  for (unsigned i = 0; i < parts.size(); ++i) {
    const TKeyPart& p = parts[i];
    end = p.KeyOffset + p.Width;
    // Given parts are skipped only after end has moved past them, so the RecordID tail is found
    // even when fieldCount covers every part.
    if (i < fieldCount) continue;
    // A descending part sorts its lowest bytes last.
    const bool top = high != p.Descending;
    std::uint8_t* out = key + p.KeyOffset;
    if (!top) {
      std::memset(out, 0, p.Width);
      continue;
    }
    out[0] = 0xFF;
    // Under a locale other than 0, text is topped with the order table's entry for 255 instead of
    // 0xFF; the leading byte is 0xFF either way.
    const bool localeText = p.Kind == TKeyPartKind::Text && format.LocaleId() != 0;
    std::memset(out + 1, localeText ? highText : 0xFF, p.Width - 1u);
  }
  // The RecordID that ends a key of a non-unique index.
  if (end < format.KeySize()) std::memset(key + end, high ? 0xFF : 0x00, format.KeySize() - end);
}

void TDataCursor::SetRange(const std::uint8_t* start, unsigned startFieldCount,
                           const std::uint8_t* end, unsigned endFieldCount, bool keysRaw) {
  TNavigationBracket bracket(*this);
  if (ActiveIndex_ == NaturalOrder) Raise(TARNIX_INVALIDINDEXNAME);
  const TKeyFormat& format = KeyFormat();
  const auto fields = static_cast<unsigned>(format.Parts().size());
  auto makeKey = [&](const std::uint8_t* source, unsigned count, bool high, std::uint8_t* key) {
    std::memset(key, 0, MaxKeySize);
    if (source == nullptr) {
      // Zero bytes sort last in a descending part: an open end is filled like any tail.
      FillKeyTail(key, 0, high);
      return;
    }
    if (keysRaw) {
      std::memcpy(key, source, KeySize_);
    } else {
      format.BuildKey(source, RecordSize_, key);
    }
    // In a three-field index a count of 1 refills parts two and three, replacing what the source
    // put there. A count of 0 or above 3 means all fields, so a non-unique index gets only its
    // RecordID bytes filled.
    if ((count >= 1 && count < fields) || !format.Unique()) {
      FillKeyTail(key, count == 0 || count > fields ? fields : count, high);
    }
  };
  makeKey(start, startFieldCount, false, StartKey_.data());
  makeKey(end, endFieldCount, true, EndKey_.data());
  // Flag and both keys must be set before RecomputeView, and the view before Reposition.
  RangeActive_ = true;
  RecomputeView();
  Reposition();
}

void TDataCursor::ResetRange() {
  TNavigationBracket bracket(*this);
  RangeActive_ = false;
  StartKey_.fill(0);
  EndKey_.fill(0);
  RecomputeView();
  Reposition();
}

}  // namespace tarnix
