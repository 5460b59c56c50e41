// The records of a table converted to an altered definition, field by field: what the
// cursor's AlterTable does to each record before the new files are written. A field takes
// its old field's stored bytes when both are alike, else goes through the value's text form;
// a value that has no form in the new field (or would be cut) is blanked and named as lost.
// New fields get their default (AutoInc fields numbers counting on). Plain objects for one
// operation on the cursor's thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/formats/field_desc.h"

namespace tarnix {

// One value that did not survive the conversion.
struct TConversionLoss {
  std::string What;       // for the data-lost hook and the log
  std::string FieldName;  // the new field
};

class TRecordConversion {
 public:
  // sources: per new field, the old field number it takes its value from (0: none); the
  // caller checked them. lastAutoInc: the highest AutoInc value given out so far.
  TRecordConversion(std::span<const TFieldDesc> oldFields, std::span<const TFieldDesc> newFields,
                    std::vector<std::int16_t> sources, std::int32_t lastAutoInc);

  // out (the new record size, zeroed by the caller) gets the prefix of old and the converted
  // fields. oldBlobs holds the values of old's BLOB fields (by old field number - 1, others
  // empty); newBlobs receives those of the new BLOB fields (by new field number - 1).
  void Convert(std::uint32_t recordNumber, const std::uint8_t* old,
               std::vector<std::vector<std::uint8_t>>& oldBlobs, std::uint8_t* out,
               std::vector<std::vector<std::uint8_t>>& newBlobs,
               std::vector<TConversionLoss>& lost);

  // The first required field that a converted record leaves blank (none: null).
  const TFieldDesc* MissingRequired(const std::uint8_t* out) const;

  std::int32_t LastAutoInc() const { return LastAutoInc_; }

  // The sources for a new definition: sourceFields per new field (shorter: the rest
  // AlterSameName), AlterSameName resolved by name. TARNIX_OUTOFRANGE (field name, table)
  // for a number that is no old field.
  static std::vector<std::int16_t> Resolve(std::span<const TFieldDesc> oldFields,
                                           std::span<const TFieldDesc> newFields,
                                           std::span<const std::int16_t> sourceFields,
                                           std::string_view tableName);

 private:
  void Default(std::uint8_t* out, const TFieldDesc& f);

  std::span<const TFieldDesc> Old_;
  std::span<const TFieldDesc> New_;
  std::vector<std::int16_t> Sources_;
  std::int32_t LastAutoInc_;
};

}  // namespace tarnix
