/*
 * Converts between the text form of a value and the bytes of a field in a record image, choosing
 * the conversion by the field's data type and, for strings and floats, its sub-type.
 * SetFieldFromText first offers the text to SetDefaultWord when default words are allowed, then
 * parses it into a local variable and stores it only if that succeeded. GetFieldText goes the
 * other way from the stored bytes, so the two switches must agree on how each type is stored.
 */
#include "engine/formats/field_convert.h"

#include <cstring>

#include "engine/formats/field_text.h"
#include "engine/formats/field_values.h"
#include "engine/formats/record_image.h"

namespace tarnix {

namespace {

// A false result means nothing was written, and SetFieldFromText then treats the text as an
// ordinary value.
bool SetDefaultWord(std::uint8_t* rec, const TFieldDesc& f, std::string_view text) {
  switch (f.DataType) {
    case dtDate:
      if (!SameAsciiNoCase(text, CurrentDateWord)) return false;
      SetFieldInteger(rec, f, CurrentDateNumber());
      return true;
    case dtTime:
      if (!SameAsciiNoCase(text, CurrentTimeWord)) return false;
      SetFieldInteger(rec, f, CurrentTimeMs());
      return true;
    case dtTimestamp:
      if (SameAsciiNoCase(text, CurrentTimestampWord)) {
        SetFieldFloat(rec, f, CurrentTimestamp());
      } else if (SameAsciiNoCase(text, CurrentDateWord)) {
        SetFieldFloat(rec, f, EncodeTimestamp(CurrentDateNumber(), 0));
      } else if (SameAsciiNoCase(text, CurrentTimeWord)) {
        // A timestamp needs a day as well, so the time of day is joined to the fixed day
        // DateDelta.
        SetFieldFloat(rec, f, EncodeTimestamp(DateDelta, CurrentTimeMs()));
      } else {
        return false;
      }
      return true;
    case dtString:
      // In a string field of another sub-type the word is no default; SetFieldFromText stores it
      // as plain text.
      if (f.SubType != stGUID || !SameAsciiNoCase(text, CurrentGuidWord)) return false;
      {
        char guid[GuidFieldSize + 1];
        NewGuidText(guid);
        // The buffer has one character more than the field takes, and the explicit length leaves
        // that one out.
        SetFieldString(rec, f, std::string_view(guid, GuidFieldSize));
      }
      return true;
    default:
      return false;
  }
}

void SetFieldBytes(std::uint8_t* rec, const TFieldDesc& f, std::string_view text) {
  std::uint8_t* value = FieldValue(rec, f);
  // Clearing first leaves no bytes of an older, longer value: 3 bytes of text in a 16-byte field
  // are followed by 13 zeros. Longer text is cut to the field's size, and empty text still counts
  // as a value, all zeros.
  std::memset(value, 0, f.PhysicalSize);
  std::memcpy(value, text.data(), text.size() < f.PhysicalSize ? text.size() : f.PhysicalSize);
  // A hidden field has no has-value byte; its Offset is the value itself, so writing 1 there would
  // overwrite the first byte just stored.
  if (!f.IsHidden()) rec[f.Offset] = 1;
}

}  // namespace

bool SetFieldFromText(std::uint8_t* rec, const TFieldDesc& f, std::string_view text,
                      bool defaultWords) {
  // The words must be tried before the switch, because a date or time word is not a value the
  // parsers below are meant to read.
  if (defaultWords && SetDefaultWord(rec, f, text)) return true;
  std::int64_t i = 0;
  std::int32_t n = 0;
  double d = 0;
  bool b = false;
  switch (f.DataType) {
    case dtString:
      if (f.SubType == stGUID && !IsGuidText(text.data(), text.size())) return false;
      return SetFieldString(rec, f, text);
    case dtBytes:
    case dtVarBytes:
      SetFieldBytes(rec, f, text);
      return true;
    case dtDate:
      if (!ParseDate(text, n)) return false;
      SetFieldInteger(rec, f, n);
      return true;
    case dtTime:
      if (!ParseTime(text, n)) return false;
      SetFieldInteger(rec, f, n);
      return true;
    case dtTimestamp:
      if (!ParseTimestamp(text, d)) return false;
      SetFieldFloat(rec, f, d);
      return true;
    case dtBoolean:
      if (!ParseBoolean(text, b)) return false;
      SetFieldBoolean(rec, f, b ? 1 : 0);
      return true;
    case dtSmallInt:
      // The limits of the stored type go to the parser, so the cast below loses nothing: 40000 is
      // too large for a SmallInt but fits a Word.
      if (!ParseInteger(text, INT16_MIN, INT16_MAX, i)) return false;
      SetFieldSmallInt(rec, f, static_cast<std::int16_t>(i));
      return true;
    case dtWord:
      if (!ParseInteger(text, 0, UINT16_MAX, i)) return false;
      SetFieldWord(rec, f, static_cast<std::uint16_t>(i));
      return true;
    case dtInteger:
      if (!ParseInteger(text, INT32_MIN, INT32_MAX, i)) return false;
      SetFieldInteger(rec, f, static_cast<std::int32_t>(i));
      return true;
    case dtLargeInt:
      if (!ParseInteger(text, INT64_MIN, INT64_MAX, i)) return false;
      SetFieldLargeInt(rec, f, i);
      return true;
    case dtFloat:
      if (f.SubType == stCurrency) {
        // Currency values are whole ten-thousandths; a text with more decimals is rounded.
        if (!ParseCurrency(text, i)) {
          // Only a text that ParseCurrency refuses goes through a double. If that fails too, the
          // field keeps its old value.
          if (!ParseFloat(text, d) || !DoubleToCurrency(d, i)) return false;
        }
        // The field holds a double, but one made from whole ten-thousandths: 12345 is stored as
        // 1.2345.
        SetFieldFloat(rec, f, CurrencyToDouble(i));
        return true;
      }
      if (!ParseFloat(text, d)) return false;
      SetFieldFloat(rec, f, d);
      return true;
    case dtBCD:
      // There is no second try through ParseFloat here, so a text ParseCurrency refuses is not
      // stored.
      return ParseCurrency(text, i) && SetFieldBcd(rec, f, i);
    default:
      return false;
  }
}

// length is set only on success; after false the caller must not use it or out.
bool GetFieldText(const std::uint8_t* rec, const TFieldDesc& f, char* out, std::size_t& length) {
  if (!FieldHasValue(rec, f)) return false;
  const std::uint8_t* value = FieldValue(rec, f);
  std::size_t n = 0;
  std::int64_t c = 0;
  switch (f.DataType) {
    case dtString:
      if (IsWideString(f.DataType, f.SubType)) {
        n = GetFieldWideText(rec, f, out);
      } else {
        std::string_view s;
        GetFieldString(rec, f, s);
        std::memcpy(out, s.data(), s.size());
        n = s.size();
      }
      break;
    case dtBytes:
    case dtVarBytes:
      // The whole field is given, padding included: 3 bytes stored in a 16-byte field come back as
      // 16 bytes.
      n = f.PhysicalSize < FieldTextMax ? f.PhysicalSize : FieldTextMax;
      std::memcpy(out, value, n);
      break;
    case dtDate:
      n = FormatDate(LoadI32(value), out);
      // A length of 0 is the formatter's sign that the stored number has no text form.
      if (n == 0) return false;
      break;
    case dtTime:
      n = FormatTime(LoadI32(value), out);
      if (n == 0) return false;
      break;
    case dtTimestamp:
      n = FormatTimestamp(LoadDouble(value), out);
      if (n == 0) return false;
      break;
    case dtBoolean: {
      std::string_view s = FormatBoolean(LoadU16(value) != 0);
      std::memcpy(out, s.data(), s.size());
      n = s.size();
      break;
    }
    case dtSmallInt:
      n = FormatInteger(LoadI16(value), out);
      break;
    case dtWord:
      n = FormatInteger(LoadU16(value), out);
      break;
    case dtInteger:
      n = FormatInteger(LoadI32(value), out);
      break;
    case dtLargeInt:
      n = FormatInteger(LoadI64(value), out);
      break;
    case dtFloat:
      if (f.SubType == stCurrency) {
        // Going back to whole ten-thousandths first means the text is made from an integer, not
        // from the binary fraction of the double.
        if (!DoubleToCurrency(LoadDouble(value), c)) return false;
        n = FormatCurrency(c, out);
      } else {
        n = FormatFloat(LoadDouble(value), out);
      }
      break;
    case dtBCD:
      if (!BcdToCurrency(value, c)) return false;
      n = FormatCurrency(c, out);
      break;
    default:
      return false;
  }
  length = n;
  return true;
}

}  // namespace tarnix
