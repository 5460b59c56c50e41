/*
 * Copies what the parser read about a column or an index clause into the engine's descriptor
 * types, without validating it.
 */
#include "sql/statements/column_fields.h"

#include <algorithm>

namespace tarnix {

TFieldDesc FieldFromColumn(const TColumnDefinition& column) {
  TFieldDesc f;
  f.FieldName = column.Name;
  f.FieldDescription = column.Description;
  f.DataType = column.DataType;
  f.SubType = column.SubType;
  // The descriptor holds 16 bits, so larger sizes are capped first: 70000 becomes 65535, where the
  // cast alone would wrap it to 4464.
  f.Size = static_cast<std::uint16_t>(std::min<std::uint32_t>(column.Size, 0xFFFF));
  f.Scale = column.Scale;
  f.Required = column.Required;
  f.CharCase = column.CharCase;
  // Without its flag, each of these three keeps the descriptor's initial value.
  if (column.HasDefault) f.DefaultValue = column.DefaultValue;
  if (column.HasMinimum) f.MinValue = column.MinValue;
  if (column.HasMaximum) f.MaxValue = column.MaxValue;
  f.Compression = column.Compression;
  return f;
}

TKeyCompression KeyCompressionOf(const TIndexClause& clause) {
  switch (clause.Compression) {
    case icDupByte:
      return TKeyCompression::DupByte;
    case icTrailByte:
      return TKeyCompression::TrailByte;
    case icFull:
      return TKeyCompression::Full;
    default:
      return TKeyCompression::None;
  }
}

}  // namespace tarnix
