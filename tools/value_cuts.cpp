#include "tools/value_cuts.h"

#include <ostream>

#include "engine/formats/field_types.h"
#include "engine/formats/record_image.h"
#include "tools/tsv_codec.h"

namespace tarnix::tool {

namespace {

// The stored text of a narrow string is its bytes in the record: no copy, as FieldToCellText
// would make (a blank field is "" there as well).
std::string_view NarrowStoredText(const std::uint8_t* record, const TFieldDesc& field) {
  std::string_view stored;
  if (!GetFieldString(record, field, stored)) return {};
  return stored;
}

}  // namespace

bool ValueWasCut(const std::uint8_t* record, const TFieldDesc& field, std::string_view text) {
  if (field.DataType != dtString || field.IsHidden()) return false;
  if (field.SubType != stFixedChar) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  }
  if (!IsWideString(field.DataType, field.SubType)) {
    return NarrowStoredText(record, field).size() < text.size();
  }
  std::string stored;
  if (!FieldToCellText(record, field, stored)) return true;
  // Case mapping keeps the length, so only a loss makes the stored text shorter.
  return stored.size() < text.size();
}

std::string CutLimitText(const TFieldDesc& field) {
  const bool wide = IsWideString(field.DataType, field.SubType);
  return "cut to " + std::to_string(field.Size) + (wide ? " characters" : " bytes");
}

void TCutCounter::Note(const TFieldDesc& field) {
  Pending_.push_back(&field);
}

void TCutCounter::CommitRow() {
  for (const TFieldDesc* field : Pending_) {
    bool found = false;
    for (TCount& count : Counts_) {
      if (count.Field == field) {
        ++count.Cells;
        found = true;
        break;
      }
    }
    if (!found) Counts_.push_back({field, 1});
  }
  Pending_.clear();
}

void TCutCounter::Report(std::ostream& err) const {
  for (const TCount& count : Counts_) {
    // One fixed form whatever the count, so that scripts can match it.
    err << "warning: " << count.Cells << " values of " << count.Field->FieldName << ' '
        << CutLimitText(*count.Field) << '\n';
  }
}

}  // namespace tarnix::tool
