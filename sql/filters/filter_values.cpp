/*
 * Moves values between record images and expression nodes, in both directions. TypeColumnFromField
 * gives a column node its type and buffer once, and FetchFieldValue then fills that node from each
 * record, reading memo text through the cursor's table. StoreProbeValue goes the other way and
 * writes a constant into a blank record image, from which the index plan builds a key. It refuses
 * any value the field cannot hold exactly, since a rounded or cut key would find the wrong
 * records.
 */
#include "sql/filters/filter_values.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/core/little_endian.h"
#include "engine/formats/blob_file.h"
#include "engine/formats/field_values.h"
#include "engine/formats/record_image.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/table/data_table.h"
#include "sql/expressions/value_access.h"

namespace tarnix {

// Hidden fields are looked up first, so such a name wins over a table field with the same name.
// Table fields are numbered from 1, and the result is null when no name matches.
const TFieldDesc* FindColumnField(const TDataCursor& cursor, std::string_view name) {
  const TFieldDesc* field = FindHiddenFieldDesc(name);
  for (int i = 1; field == nullptr && i <= cursor.GetFieldCount(); ++i) {
    const TFieldDesc& f = cursor.GetFieldDef(i);
    if (SameFieldName(f.FieldName, name)) field = &f;
  }
  return field;
}

namespace {

// A Memo node starts with room for a short text; longer ones grow it once.
constexpr std::uint32_t MemoStartSize = 256;

bool IsWide(const TFieldDesc& f) {
  return IsWideString(f.DataType, f.SubType);
}

void FetchMemo(TDataCursor& cursor, const TFieldDesc& field, const std::uint8_t* record,
               TExpToken& column) {
  std::int32_t first = 0;
  std::uint32_t version = 0;
  // No blob reference, a first block that is not positive, or a cursor without a table all read as
  // NULL.
  if (!GetFieldBlobRef(record, field, first, version) || first <= 0 || cursor.Table() == nullptr) {
    WriteNull(column);
    return;
  }
  TBlobBuffer buffer;
  buffer.Cursor = &cursor;
  buffer.Field = &field;
  buffer.FirstBlock = static_cast<std::uint32_t>(first);
  buffer.BlobVersion = version;
  // A chain rewritten since the record was read reads as empty; the record's own change
  // brings the filter up to date.
  if (cursor.Table()->BlobFile().ReadBlob(buffer)) buffer.Data.clear();
  WriteText(column, {reinterpret_cast<const char*>(buffer.Data.data()), buffer.Data.size()});
}

// Guards the narrowing casts in StoreProbeValue: 40000 fits dtWord but not dtSmallInt, and -1 the
// reverse. Other types pass, as a 64-bit field holds any value given here.
bool FitsInteger(TDataType type, std::int64_t v) {
  switch (type) {
    case dtSmallInt:
      return v >= std::numeric_limits<std::int16_t>::min() &&
             v <= std::numeric_limits<std::int16_t>::max();
    case dtWord:
      return v >= 0 && v <= std::numeric_limits<std::uint16_t>::max();
    case dtInteger:
      return v >= std::numeric_limits<std::int32_t>::min() &&
             v <= std::numeric_limits<std::int32_t>::max();
    default:
      return true;
  }
}

// The exact integer a numeric node holds; false for a fraction or a value beyond 64 bits.
bool ExactInteger(const TExpToken& value, std::int64_t& out) {
  if (IsIntegerType(value.DataType)) {
    out = ReadInt64(value);
    return true;
  }
  // Currency values are refused even when whole, so comparing one with an integer field is left to
  // the record evaluation.
  if (value.DataType != dtFloat || value.SubType == stCurrency) return false;
  const double d = value.Get<double>();
  // The limit of 9.2e18 lies just below 2^63, about 9.223e18, so the cast cannot overflow. 5.0
  // gives 5, while 5.5, infinities and NaN are refused.
  if (!std::isfinite(d) || d != std::floor(d) || d < -9.2e18 || d > 9.2e18) return false;
  out = static_cast<std::int64_t>(d);
  return true;
}

}  // namespace

// Must run before the first fetch: the blob branch of FetchFieldValue copies no more than the size
// set here, while the text and default branches enlarge a node that is too small.
void TypeColumnFromField(const TFieldDesc& field, TExpToken& column) {
  column.DataType = field.DataType;
  column.SubType = field.SubType;
  column.Scale = field.Scale;
  switch (field.DataType) {
    case dtString:
      // Wide strings are read as UTF-8 text.
      if (IsWide(field)) {
        column.SubType = stNone;
        // Sized for the longest converted text plus its closing zero, whatever the field's own
        // length.
        column.SetSize(static_cast<std::uint32_t>(WideTextMax) + 1);
      } else {
        column.SetSize(field.PhysicalSize + 1u);
      }
      break;
    case dtBlob:
      column.SetSize(field.SubType == stMemo ? MemoStartSize : BlobPhysicalSize);
      break;
    case dtBytes:
    case dtVarBytes:
    case dtBCD:
      column.SetSize(field.PhysicalSize);
      break;
    default:
      column.SetSize(field.PhysicalSize);
      break;
  }
  column.IsNull = true;
}

void FetchFieldValue(TDataCursor& cursor, const TFieldDesc& field, const std::uint8_t* record,
                     TExpToken& column) {
  if (record == nullptr || !FieldHasValue(record, field)) {
    WriteNull(column);
    return;
  }
  const std::uint8_t* v = FieldValue(record, field);
  column.IsNull = false;
  switch (field.DataType) {
    case dtBoolean:
      // A node holds true as -1, while the record may hold any nonzero word; StoreProbeValue
      // writes 1 on the way back.
      column.Put<std::int16_t>(LoadU16(v) != 0 ? -1 : 0);
      return;
    case dtString: {
      if (IsWide(field)) {
        char text[WideTextMax + 1];
        const std::size_t n = GetFieldWideText(record, field, text);
        WriteText(column, {text, n});
        return;
      }
      // The stored text ends at its first zero byte or at the field's end.
      const std::size_t room = field.PhysicalSize;
      const void* z = std::memchr(v, 0, room);
      const std::size_t n =
          z ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(z) - v) : room;
      // Room for one byte more than the text, as the closing zero is added below even when the
      // stored text fills its field.
      if (column.Size() < n + 1) column.SetSize(static_cast<std::uint32_t>(n + 1));
      std::memcpy(column.Value(), v, n);
      column.Value()[n] = 0;
      // An empty stored text counts as NULL, although the record marks the field as having a
      // value.
      column.IsNull = n == 0;
      return;
    }
    case dtBlob:
      if (field.SubType == stMemo) return FetchMemo(cursor, field, record, column);
      // Copies the blob's reference as stored in the record, not its contents; just memos are read
      // through.
      std::memcpy(column.Value(), v, std::min<std::uint32_t>(column.Size(), BlobPhysicalSize));
      return;
    default:
      if (column.Size() < field.PhysicalSize) column.SetSize(field.PhysicalSize);
      std::memcpy(column.Value(), v, field.PhysicalSize);
      return;
  }
}

// The caller passes a zeroed record, since this writes one field and leaves the rest alone. False
// means no exact key exists, and the plan then leaves the comparison to the record evaluation.
bool StoreProbeValue(const TFieldDesc& field, const TExpToken& value, std::uint8_t* record) {
  // NULL has no stored form to write; the plan uses the key of a blank record for it.
  if (value.IsNull || value.DataType == dtNone) return false;
  std::uint8_t* out = FieldValue(record, field);
  auto mark = [&] {
    // A field that is not hidden has a byte at its offset that is set along with the value; hidden
    // fields have none to set.
    if (!field.IsHidden()) record[field.Offset] = 1;
    return true;
  };
  switch (field.DataType) {
    case dtSmallInt:
    case dtWord:
    case dtInteger:
    case dtLargeInt: {
      std::int64_t v = 0;
      if (!ExactInteger(value, v) || !FitsInteger(field.DataType, v)) return false;
      if (field.DataType == dtLargeInt) {
        StoreI64(out, v);
      } else if (field.DataType == dtInteger) {
        StoreI32(out, static_cast<std::int32_t>(v));
      } else {
        // Serves both 16-bit types: -1 in a dtSmallInt becomes the bytes FF FF, the same bits as
        // the signed value.
        StoreU16(out, static_cast<std::uint16_t>(v));
      }
      return mark();
    }
    case dtFloat: {
      double d = 0;
      if (value.DataType == dtFloat) {
        d = value.Get<double>();
      } else if (IsIntegerType(value.DataType)) {
        const std::int64_t i = ReadInt64(value);
        // 9007199254740993 turns into 9007199254740992.0, so the cast back differs and the value
        // is refused. The size limit also catches larger integers that happen to survive the round
        // trip.
        d = static_cast<double>(i);
        // Beyond 2^53 the double stands for more than one integer.
        if (static_cast<std::int64_t>(d) != i || std::fabs(d) > 9007199254740992.0) return false;
      } else {
        return false;
      }
      // NaN has no place in the order of values, so no key is built for it.
      if (std::isnan(d)) return false;
      StoreDouble(out, d);
      return mark();
    }
    case dtDate:
    case dtTime:
      // Nothing is converted between date, time and timestamp; a constant of another type is left
      // to the record evaluation.
      if (value.DataType != field.DataType) return false;
      StoreI32(out, value.Get<std::int32_t>());
      return mark();
    case dtTimestamp: {
      if (value.DataType != dtTimestamp) return false;
      const double d = value.Get<double>();
      if (std::isnan(d)) return false;
      StoreDouble(out, d);
      return mark();
    }
    case dtBoolean:
      if (value.DataType != dtBoolean) return false;
      StoreU16(out, value.GetBoolean() ? 1 : 0);
      return mark();
    case dtString: {
      if (IsWide(field) || value.DataType != dtString) return false;
      const std::string_view text = value.GetString();
      // An empty text is refused because it reads back as NULL. The length must leave room for a
      // closing zero: a PhysicalSize of 21 takes up to 20 bytes, and a longer text is refused, not
      // cut.
      if (text.empty() || text.size() + 1 > field.PhysicalSize) return false;
      std::memset(out, 0, field.PhysicalSize);
      std::memcpy(out, text.data(), text.size());
      return mark();
    }
    case dtBytes:
      // Requires the full field length; a shorter value is not padded.
      if (value.DataType != dtBytes || value.Size() != field.PhysicalSize) return false;
      std::memcpy(out, value.Value(), field.PhysicalSize);
      return mark();
    default:
      return false;
  }
}

}  // namespace tarnix
