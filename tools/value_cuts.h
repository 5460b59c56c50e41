// Cells of `tarnix append` that the engine keeps only in part. The engine cuts a string to
// its field's size (whole characters only) and at a NUL; that rule stays, the tool tells:
// one warning per field with the number of cells cut, or, when strict, a refusal of the
// first such row. Trailing blanks are no loss: strings never keep them.
// Plain object of one append; one thread.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "engine/formats/field_desc.h"

namespace tarnix::tool {

// Whether the record's field, just set from text, holds less than the text says.
bool ValueWasCut(const std::uint8_t* record, const TFieldDesc& field, std::string_view text);

// "cut to 10 bytes" (or characters, for a wide string).
std::string CutLimitText(const TFieldDesc& field);

class TCutCounter {
 public:
  // A cut cell of the row being converted.
  void Note(const TFieldDesc& field);
  // The row was appended: its cut cells count.
  void CommitRow();
  void DropRow() { Pending_.clear(); }
  // "warning: 12 values of Name cut to 10 bytes", one line per field, first cut first.
  void Report(std::ostream& err) const;

 private:
  struct TCount {
    const TFieldDesc* Field;
    std::size_t Cells;
  };
  std::vector<const TFieldDesc*> Pending_;
  std::vector<TCount> Counts_;
};

}  // namespace tarnix::tool
