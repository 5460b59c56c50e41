/*
 * Turns record fields and BLOB values into the text of an export and back, using the user's
 * pictures and decimal separator where given and the engine's own forms otherwise. Format and
 * Parse choose by data type: bytes go through hexadecimal, dates and times through the private
 * date and time methods, and the rest through GetFieldText and SetFieldFromText. Numbers take that
 * same route with the separator swapped on the way. Parse converts the text completely before it
 * writes to the record.
 */
#include "engine/formats/field_text_formats.h"

#include <cstring>

#include "engine/core/little_endian.h"
#include "engine/formats/field_convert.h"
#include "engine/formats/field_text.h"
#include "engine/formats/field_values.h"
#include "engine/formats/record_image.h"

namespace tarnix {

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

// Appends without clearing, high half of the byte first, so 0xAF becomes "AF".
void AppendHex(std::string& out, std::span<const std::uint8_t> bytes) {
  out.reserve(out.size() + bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out += HexDigits[b >> 4];
    out += HexDigits[b & 15];
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An odd length fails before out is touched, but a bad digit leaves the bytes decoded so far in
// out. Callers must ignore out on false.
bool DecodeHex(std::string_view text, std::vector<std::uint8_t>& out) {
  if (text.size() % 2 != 0) return false;
  out.clear();
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    // The -1 for a bad digit has to be caught before the sum is cast to a byte, where it would
    // look like ordinary data.
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return true;
}

bool IsNumberField(const TFieldDesc& f) {
  return f.DataType == dtFloat || f.DataType == dtBCD;
}

// DecodeDate's result is not checked, so the caller must pass a day number within the valid range.
TDateTimeParts DateParts(std::int32_t dayNumber) {
  TDateTimeParts p;
  DecodeDate(dayNumber, p.Year, p.Month, p.Day);
  p.DayOfWeek = DayOfWeek(dayNumber);
  return p;
}

}  // namespace

TFieldTextFormats::TFieldTextFormats(std::string_view datePicture, std::string_view timePicture,
                                     std::string_view decimalSeparator, TLocaleFormats names)
    : HasDate_(!datePicture.empty()),
      HasTime_(!timePicture.empty()),
      Date_(datePicture),
      Time_(timePicture),
      Decimal_(decimalSeparator.empty() ? std::string_view(".") : decimalSeparator),
      Names_(std::move(names)) {}

bool TFieldTextFormats::FormatDate(std::int32_t dayNumber, std::string& out) const {
  // This range test is what makes the unchecked decoding in DateParts acceptable.
  if (dayNumber < MinDateNumber || dayNumber > MaxDateNumber) return false;
  if (!HasDate_) {
    char text[DateTextMax];
    // The buffer has no terminating zero, so the returned length is passed along. The tarnix::
    // prefix is needed because the member of the same name hides the free function.
    out.append(text, tarnix::FormatDate(dayNumber, text));
    return true;
  }
  Date_.Format(DateParts(dayNumber), Names_, out);
  return true;
}

bool TFieldTextFormats::FormatTime(std::int32_t ms, std::string& out) const {
  TDateTimeParts p;
  if (!DecodeTime(ms, p.Hour, p.Minute, p.Second, p.Millisecond)) return false;
  if (!HasTime_) {
    char text[TimeTextMax];
    out.append(text, tarnix::FormatTime(ms, text));
    return true;
  }
  Time_.Format(p, Names_, out);
  return true;
}

bool TFieldTextFormats::ParseDate(std::string_view text, std::int32_t& dayNumber) const {
  if (!HasDate_) return tarnix::ParseDate(text, dayNumber);
  TDateTimeParts p;
  return Date_.NamesDate() && Date_.Parse(text, Names_, p) &&
         EncodeDate(p.Year, p.Month, p.Day, dayNumber);
}

bool TFieldTextFormats::ParseTime(std::string_view text, std::int32_t& ms) const {
  if (!HasTime_) return tarnix::ParseTime(text, ms);
  TDateTimeParts p;
  return Time_.NamesTime() && Time_.Parse(text, Names_, p) &&
         EncodeTime(p.Hour, p.Minute, p.Second, p.Millisecond, ms);
}

bool TFieldTextFormats::EngineNumber(std::string_view text, std::string& out) const {
  out.assign(text);
  if (Decimal_ == ".") return true;
  // With "," as the separator, "1,5" becomes "1.5", while "1.5" is refused rather than read as a
  // number in the other notation.
  if (out.find('.') != std::string::npos) return false;
  // Only the first separator is replaced; a second one stays in the text for the number parser to
  // deal with.
  if (const std::size_t at = out.find(Decimal_); at != std::string::npos) {
    out.replace(at, Decimal_.size(), ".");
  }
  return true;
}

bool TFieldTextFormats::Format(const std::uint8_t* record, const TFieldDesc& field,
                               std::string& out) const {
  // The out text is valid only on true: a timestamp whose time fails has already appended its date
  // and the blank.
  out.clear();
  if (!FieldHasValue(record, field)) return true;
  const std::uint8_t* value = FieldValue(record, field);
  switch (field.DataType) {
    case dtBytes:
    case dtVarBytes:
      // The whole stored width is written, so zero bytes that Parse added as filling appear in the
      // text as well.
      AppendHex(out, {value, field.PhysicalSize});
      return true;
    case dtDate:
      return FormatDate(LoadI32(value), out);
    case dtTime:
      return FormatTime(LoadI32(value), out);
    case dtTimestamp: {
      std::int32_t day = 0, ms = 0;
      if (!DecodeTimestamp(LoadDouble(value), day, ms)) return false;
      if (!FormatDate(day, out)) return false;
      out += ' ';
      return FormatTime(ms, out);
    }
    default:
      break;
  }
  char text[FieldTextMax];
  std::size_t length = 0;
  if (!GetFieldText(record, field, text, length)) return false;
  out.assign(text, length);
  // Limited to number fields because a "." inside a string is data and must stay.
  if (IsNumberField(field) && Decimal_ != ".") {
    if (const std::size_t at = out.find('.'); at != std::string::npos) {
      out.replace(at, 1, Decimal_);
    }
  }
  return true;
}

bool TFieldTextFormats::Parse(std::uint8_t* record, const TFieldDesc& field,
                              std::string_view text) const {
  // Refused before the empty-text case, so such a field cannot be blanked through here either.
  if (field.IsHidden() || field.DataType == dtBlob) return false;
  if (text.empty()) {
    SetFieldBlank(record, field);
    return true;
  }
  std::int32_t day = 0, ms = 0;
  switch (field.DataType) {
    case dtBytes:
    case dtVarBytes: {
      std::vector<std::uint8_t> bytes;
      // A longer value would lose its tail.
      if (!DecodeHex(text, bytes) || bytes.size() > field.PhysicalSize) return false;
      // Byte values are kept at the field's size; shorter ones are zero-filled.
      bytes.resize(field.PhysicalSize, 0);
      SetFieldStored(record, field, bytes.data());
      return true;
    }
    case dtDate:
      if (!ParseDate(text, day)) return false;
      SetFieldInteger(record, field, day);
      return true;
    case dtTime:
      if (!ParseTime(text, ms)) return false;
      SetFieldInteger(record, field, ms);
      return true;
    case dtTimestamp: {
      // The date and the time are split at the blank after the date: the pictures may
      // hold blanks of their own, so each blank is tried in turn.
      if (ParseDate(text, day)) {
        SetFieldFloat(record, field, EncodeTimestamp(day, 0));
        return true;
      }
      for (std::size_t at = text.find(' '); at != std::string_view::npos;
           at = text.find(' ', at + 1)) {
        // Both halves must parse at the same blank. For "5 March 2024 10:30" under a matching
        // picture, the first two blanks leave no complete date, and the third gives the date and
        // 10:30.
        if (ParseDate(text.substr(0, at), day) && ParseTime(text.substr(at + 1), ms)) {
          SetFieldFloat(record, field, EncodeTimestamp(day, ms));
          return true;
        }
      }
      return false;
    }
    case dtFloat:
    case dtBCD: {
      std::string number;
      // The && keeps the record untouched when the separator check fails.
      return EngineNumber(text, number) && SetFieldFromText(record, field, number);
    }
    default:
      return SetFieldFromText(record, field, text);
  }
}

std::string BlobValueText(const TFieldDesc& field, std::span<const std::uint8_t> data) {
  if (field.SubType == stMemo) {
    // The length is passed explicitly, so zero bytes inside a memo do not end the text.
    return std::string(reinterpret_cast<const char*>(data.data()), data.size());
  }
  std::string out;
  AppendHex(out, data);
  return out;
}

// Memo text is taken byte for byte and cannot fail. For the other sub-types an empty text is valid
// and gives an empty value.
bool BlobValueFromText(const TFieldDesc& field, std::string_view text,
                       std::vector<std::uint8_t>& out) {
  if (field.SubType == stMemo) {
    out.assign(text.begin(), text.end());
    return true;
  }
  return DecodeHex(text, out);
}

}  // namespace tarnix
