#include "sql/statements/sorted_rows.h"

#include <algorithm>
#include <numeric>

#include "engine/table/data_table.h"

namespace tarnix {

TSortedRows::TSortedRows(TDataCursor& result, bool enabled, std::size_t expectedRows)
    : Result_(result),
      Enabled_(enabled),
      RecordSize_(result.GetRecordSize()),
      Format_(result.Table()->IndexFile().KeyFormat(0)),
      KeySize_(Format_.KeySize()) {
  // Growing by doubling would copy the rows again and again.
  if (Enabled_) Rows_.reserve(std::min(expectedRows * RecordSize_, MaxHeldBytes));
}

bool TSortedRows::Take(const std::uint8_t* record) {
  if (!Enabled_) return false;
  if (Rows_.size() + RecordSize_ > MaxHeldBytes) {
    AppendAll();
    Enabled_ = false;
    return false;
  }
  Rows_.insert(Rows_.end(), record, record + RecordSize_);
  return true;
}

std::vector<std::uint32_t> TSortedRows::KeyOrder(std::size_t count) {
  std::vector<std::uint8_t> keys(count * KeySize_);
  for (std::size_t i = 0; i < count; ++i)
    Format_.BuildKey(Row(i), RecordSize_, keys.data() + i * KeySize_);
  auto key = [&](std::size_t i) { return keys.data() + i * KeySize_; };
  std::vector<std::uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  // Rows that came in key order (a result ordered by RecordID alone, say) stay as they are.
  bool inOrder = true;
  for (std::size_t i = 1; i < count && inOrder; ++i)
    inOrder = Format_.Compare(key(i - 1), key(i), KeySize_) <= 0;
  if (inOrder) return order;

  // Where every part compares as bytes, a descending part compares as its bytes inverted:
  // the keys then sort as plain bytes, mostly by their first eight.
  const auto parts = Format_.Parts();
  const bool bytes = std::all_of(parts.begin(), parts.end(), [&](const TKeyPart& p) {
    return p.Kind == TKeyPartKind::Bytes || Format_.LocaleId() == 0;
  });
  if (!bytes) {
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return Format_.Compare(key(a), key(b), KeySize_) < 0;
    });
    return order;
  }
  for (const TKeyPart& p : parts) {
    if (!p.Descending) continue;
    for (std::size_t i = 0; i < count; ++i) {
      std::uint8_t* at = key(i) + p.KeyOffset;
      for (unsigned b = 0; b < p.Width; ++b) at[b] = static_cast<std::uint8_t>(~at[b]);
    }
  }
  struct TEntry {
    std::uint64_t Prefix;
    std::uint32_t Row;
  };
  const unsigned head = std::min(KeySize_, 8u);
  std::vector<TEntry> entries(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t prefix = 0;
    for (unsigned b = 0; b < 8; ++b) prefix = prefix << 8 | (b < head ? key(i)[b] : 0);
    entries[i] = {prefix, static_cast<std::uint32_t>(i)};
  }
  // The row number last makes the order total: ties keep their arrival order.
  std::sort(entries.begin(), entries.end(), [&](const TEntry& a, const TEntry& b) {
    if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix;
    if (KeySize_ > head) {
      const int c = TKeyFormat::CompareBytes(key(a.Row) + head, key(b.Row) + head, KeySize_ - head);
      if (c != 0) return c < 0;
    }
    return a.Row < b.Row;
  });
  for (std::size_t i = 0; i < count; ++i) order[i] = entries[i].Row;
  return order;
}

void TSortedRows::AppendAll() {
  const std::size_t count = RecordSize_ == 0 ? 0 : Rows_.size() / RecordSize_;
  if (count == 0) return;
  const std::vector<std::uint32_t> order = KeyOrder(count);
  // A private result takes them in one go; else one by one. RecordID, the last key field,
  // makes every key unique: no check is needed. A copy read by its readers only needs no
  // digest either (DISTINCT sets its own).
  std::vector<const std::uint8_t*> images(count);
  for (std::size_t j = 0; j < count; ++j) images[j] = Row(order[j]);
  if (!Result_.AppendSortedRecords(images)) {
    for (const std::uint32_t i : order)
      Result_.AppendRecord(Row(i), false, false, false, true, false);
  }
  Rows_.clear();
}

}  // namespace tarnix
