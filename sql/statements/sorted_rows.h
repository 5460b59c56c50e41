// TSortedRows: result rows held back during a fill, then appended in the order of the result
// table's primary index, so that the index only ever grows at its right edge and a private
// result is written in one go (TDataCursor::AppendSortedRecords).
//
// Equal keys keep the order they came in (RecordID is 0 in every held row and ties go by
// arrival), so they end in copy order as if appended directly. Past a memory limit the held
// rows go in and the rest must follow directly: the index still orders them.
//
// Ownership: the result cursor is a link that must outlive the object; the held rows are
// its own. Threads: the result cursor's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/formats/index_key.h"
#include "engine/session/cursor/data_cursor.h"

namespace tarnix {

class TSortedRows {
 public:
  static constexpr std::size_t MaxHeldBytes = std::size_t{64} << 20;

  // expectedRows: how many rows the fill may bring at most (room is kept for them up to
  // the memory limit); disabled: every Take is refused.
  TSortedRows(TDataCursor& result, bool enabled, std::size_t expectedRows);

  // False when the row must be appended by the caller.
  bool Take(const std::uint8_t* record);
  // Appends the held rows and lets them go.
  void AppendAll();

 private:
  std::uint8_t* Row(std::size_t i) { return Rows_.data() + i * RecordSize_; }
  // The held rows' numbers in key order.
  std::vector<std::uint32_t> KeyOrder(std::size_t count);

  TDataCursor& Result_;
  bool Enabled_;
  std::size_t RecordSize_;
  const TKeyFormat& Format_;
  unsigned KeySize_;
  std::vector<std::uint8_t> Rows_;
};

}  // namespace tarnix
