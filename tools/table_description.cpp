/*
 * Builds one-line descriptions by appending to a string in a fixed order, leaving out attributes
 * that have their default. Field and index lines take their data from descriptors, and an index
 * also needs the data file to turn field numbers into names. DayCountText stands apart and falls
 * back to the plain number whenever no timestamp can be formed.
 */
#include "tools/table_description.h"

#include <cmath>

#include "engine/formats/field_text.h"
#include "engine/formats/field_values.h"
#include "tools/field_definition.h"

namespace tarnix::tool {

std::string DescribeField(const TFieldDesc& field) {
  std::string_view type = FieldTypeName(field.DataType, field.SubType);
  // A type the engine has no name for is still shown by its numbers, such as "type200.0".
  std::string text =
      field.FieldName + " " +
      (type.empty() ? "type" + std::to_string(field.DataType) + "." + std::to_string(field.SubType)
                    : std::string(type)) +
      " size=" + std::to_string(field.Size) + " offset=" + std::to_string(field.Offset);
  if (HasScale(field.DataType)) text += " scale=" + std::to_string(field.Scale);
  if (field.Required) text += " required";
  if (field.CharCase == ccUpper) text += " upper";
  if (field.CharCase == ccLower) text += " lower";
  if (!field.DefaultValue.empty()) text += " default=" + field.DefaultValue;
  if (!field.MinValue.empty()) text += " min=" + field.MinValue;
  if (!field.MaxValue.empty()) text += " max=" + field.MaxValue;
  if (field.Compression != 0) text += " compress=" + std::to_string(field.Compression);
  return text;
}

std::string DescribeIndex(const TIndexDesc& index, unsigned slot, const TDataFile& data) {
  std::string name(index.Name());
  if (name.empty() && slot == 0) name = "Primary";
  std::string text = name + " fields=";
  for (unsigned i = 0; i < index.FieldCount(); ++i) {
    if (i > 0) text += ',';
    const TFieldDesc* field = data.GetFieldDesc(index.IndexField(i));
    // A field number without a descriptor is printed as "#12", so the line still shows every key
    // position.
    text += field != nullptr ? field->FieldName : "#" + std::to_string(index.IndexField(i));
    if (index.FieldDescending(i)) text += " desc";
  }
  if (index.Unique()) text += " unique";
  if (index.CaseInsensitive()) text += " nocase";
  if (index.Descending()) text += " descending";
  if (index.Compression() != TKeyCompression::None) {
    text += " compress=" + std::string(CompressionName(index.Compression()));
  }
  if (index.NoKeyStats()) text += " nokeystats";
  text += " keysize=" + std::to_string(index.KeySize());
  return text;
}

std::string DayCountText(double dayCount) {
  // NaN, infinities and negative counts must not reach the integer conversions below.
  if (std::isfinite(dayCount) && dayCount >= 0) {
    const double day = std::floor(dayCount);
    const auto ms = static_cast<std::int32_t>(std::llround((dayCount - day) * MsPerDay));
    // Rounding can lift the fraction to a full day: 2.999999999999 gives ms equal to MsPerDay,
    // which is no time of day, so the number is printed. The date limit is compared as a double,
    // before day is narrowed to 32 bits.
    if (ms < MsPerDay && day + DateDelta <= MaxDateNumber) {
      char text[TimestampTextMax];
      const std::size_t n =
          FormatTimestamp(EncodeTimestamp(static_cast<std::int32_t>(day) + DateDelta, ms), text);
      if (n > 0) return std::string(text, n);
    }
  }
  char number[FloatTextMax];
  return std::string(number, FormatFloat(dayCount, number));
}

}  // namespace tarnix::tool
