// The inside of TJoinPlan, shared by its analysis and its execution: the WHERE and ON parts,
// the steps of a run, and the hash keys that position a table by an equality.
//
// A hash key only narrows the rows to test: values the evaluator finds equal always get the
// same key (NULL with NULL too, as NULL = NULL holds here), and every positioned row is
// still tested with the whole condition. The session's thread only.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "sql/statements/join_plan.h"

namespace tarnix {

// How the two sides of an equality are keyed.
inline constexpr std::uint8_t NoProbeKey = 0;
inline constexpr std::uint8_t NumberKey = 1;  // both numeric: by their value as a double
inline constexpr std::uint8_t TextKey = 2;    // both text, compared by bytes
inline constexpr std::uint8_t RawKey = 3;     // the same type: by the value's bytes

// The key class for "column = value", NoProbeKey when the values cannot be keyed alike.
std::uint8_t ProbeKeyClass(const TExpToken& column, const TExpToken& value, std::uint32_t localeId);
// The key of an evaluated node.
std::uint64_t ProbeKey(const TExpToken& node, std::uint8_t keyClass);

struct TJoinProbe {
  std::size_t Table = 0;        // the table the column belongs to
  TExpToken* Column = nullptr;  // of Table
  TExpToken* Value = nullptr;   // over OtherTables only
  std::vector<std::size_t> OtherTables;
  std::uint8_t KeyClass = NoProbeKey;
};

struct TJoinPlan::TPart {
  TExpToken* Node = nullptr;
  std::vector<std::size_t> Tables;  // sorted
  int LeftOf = -1;                  // a part of the ON condition of that LEFT OUTER table
  std::vector<TJoinProbe> Probes;
};

struct TJoinPlan::TStep {
  std::size_t Source = 0;
  bool Outer = false;                  // the target of a LEFT OUTER join
  std::vector<TExpToken*> Reads;       // of this table alone, tested as its rows are read
  std::vector<TExpToken*> Conditions;  // tested on each positioned row
  std::vector<TExpToken*> After;       // outer target: tested after the match is decided
  TJoinProbe Probe;                    // Column set: the equality that positions the table
  bool Matched = false;

  // Not held: positioned by a range of its index on the probe column, when it has one.
  bool ByIndex = false;
  std::vector<std::uint8_t> RangeRecord;

  // The table's candidate rows, read once per run when they fit in memory.
  bool Held = false;
  std::uint32_t RecordSize = 0;
  std::vector<std::uint8_t> Rows;
  std::unordered_map<std::uint64_t, std::uint32_t> Heads;  // key -> first row
  std::vector<std::uint32_t> Next;                         // row -> next row of its key
  const std::uint8_t* HeldRow(std::uint32_t i) const {
    return Rows.data() + std::size_t{i} * RecordSize;
  }
  std::uint32_t HeldCount() const {
    return RecordSize == 0 ? 0 : static_cast<std::uint32_t>(Rows.size() / RecordSize);
  }
};

}  // namespace tarnix
