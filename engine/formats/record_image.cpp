/*
 * Lays out the fields of a record and moves their values into and out of its bytes.
 * AssignFieldLayout gives each stored field its place; the setters then write the value and set
 * the has-value byte through MarkValue, and the getters return nothing unless FieldHasValue
 * agrees. For a hidden field the blank, stored and string setters do nothing, while the number
 * setters write the value and leave out the mark.
 */
#include "engine/formats/record_image.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>

#include "engine/core/text_utils.h"
#include "engine/formats/field_values.h"

namespace tarnix {

namespace {

void MarkValue(std::uint8_t* rec, const TFieldDesc& f, bool hasValue) {
  if (!f.IsHidden()) rec[f.Offset] = hasValue ? 1 : 0;
}

// Stores UTF-8 text as at most f.Size UTF-16 units; false for invalid UTF-8.
bool StoreWide(std::uint8_t* value, const TFieldDesc& f, std::string_view text) {
  std::int32_t i = 0;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::uint32_t units = 0;
  std::uint32_t kept = 0;  // units up to the last non-blank character
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
    if (c == 0) break;
    std::uint32_t need = static_cast<std::uint32_t>(U16_LENGTH(c));
    // A surrogate pair is kept whole or dropped: with Size 5 and 4 units used, a character needing
    // 2 ends the text. Bytes behind the cut are not checked for valid UTF-8.
    if (units + need > f.Size) break;
    if (need == 1) {
      StoreU16(value + 2 * units, static_cast<std::uint16_t>(c));
    } else {
      StoreU16(value + 2 * units, U16_LEAD(c));
      StoreU16(value + 2 * (units + 1), U16_TRAIL(c));
    }
    units += need;
    // For "ab" and two blanks, units ends at 4 and kept at 2, so the zeros start at byte 4 and
    // cover the blanks.
    if (c != ' ') kept = units;
  }
  // Trailing blanks go, as for 8-bit strings.
  std::memset(value + 2 * kept, 0, f.PhysicalSize - 2 * kept);
  return true;
}

}  // namespace

// A stored field takes its has-value byte plus PhysicalSize bytes: sizes 4 and 2 give offsets
// RecordPrefixSize and RecordPrefixSize + 5, and the returned end is RecordPrefixSize + 8.
// Computed fields take no room.
std::uint32_t AssignFieldLayout(std::span<TFieldDesc> fields) {
  std::uint32_t offset = RecordPrefixSize;
  for (TFieldDesc& f : fields) {
    if (f.Computed) continue;
    f.PhysicalSize = PhysicalSizeOf(f.DataType, f.SubType, f.Size);
    f.PhysicalScale = f.Scale;
    f.Offset = static_cast<std::uint16_t>(offset);
    offset += f.PhysicalSize + 1u;
  }
  return offset;
}

// Clears the value along with the mark, so a blank field holds the same bytes whatever was there
// before.
void SetFieldBlank(std::uint8_t* rec, const TFieldDesc& f) {
  if (f.IsHidden()) return;
  rec[f.Offset] = 0;
  std::memset(rec + f.ValueOffset(), 0, f.PhysicalSize);
}

void SetFieldStored(std::uint8_t* rec, const TFieldDesc& f, const std::uint8_t* value) {
  if (f.IsHidden()) return;
  // Booleans take this way to be normalized; other types are copied as they are and marked as a
  // value even when their bytes are all zero.
  if (f.DataType == dtBoolean) {
    SetFieldBoolean(rec, f, LoadU16(value));
    return;
  }
  std::memcpy(rec + f.ValueOffset(), value, f.PhysicalSize);
  MarkValue(rec, f, true);
}

bool SetFieldString(std::uint8_t* rec, const TFieldDesc& f, std::string_view text) {
  if (f.IsHidden()) return true;
  std::uint8_t* value = rec + f.ValueOffset();
  if (IsWideString(f.DataType, f.SubType)) {
    if (!StoreWide(value, f, text)) {
      // StoreWide may have written part of the text before it met the invalid bytes.
      SetFieldBlank(rec, f);
      return false;
    }
    // StoreWide puts zeros behind the text, so a zero first unit means that nothing but blanks, if
    // anything, was given.
    MarkValue(rec, f, LoadU16(value) != 0);
    return true;
  }
  std::size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  std::size_t max = f.PhysicalSize > 0 ? f.PhysicalSize - 1u : 0u;
  // Cutting comes before trimming, because a cut can leave blanks at the end: in 5 bytes "abc  x"
  // becomes "abc" and two blanks, and is stored as "abc". Text that ends up empty counts as no
  // value.
  std::size_t n = CutLength(text, max);
  if (f.SubType != stFixedChar) {
    while (n > 0 && text[n - 1] == ' ') --n;
  }
  // n < PhysicalSize: the text and its zero padding, each byte written once.
  if (n > 0) std::memcpy(value, text.data(), n);
  std::memset(value + n, 0, f.PhysicalSize - n);
  MarkValue(rec, f, n > 0);
  return true;
}

void SetFieldBoolean(std::uint8_t* rec, const TFieldDesc& f, std::uint16_t value) {
  StoreU16(rec + f.ValueOffset(), NormalizeBoolean(value));
  MarkValue(rec, f, true);
}

void SetFieldSmallInt(std::uint8_t* rec, const TFieldDesc& f, std::int16_t value) {
  StoreI16(rec + f.ValueOffset(), value);
  MarkValue(rec, f, true);
}

void SetFieldWord(std::uint8_t* rec, const TFieldDesc& f, std::uint16_t value) {
  StoreU16(rec + f.ValueOffset(), value);
  MarkValue(rec, f, true);
}

void SetFieldInteger(std::uint8_t* rec, const TFieldDesc& f, std::int32_t value) {
  StoreI32(rec + f.ValueOffset(), value);
  MarkValue(rec, f, true);
}

void SetFieldLargeInt(std::uint8_t* rec, const TFieldDesc& f, std::int64_t value) {
  StoreI64(rec + f.ValueOffset(), value);
  MarkValue(rec, f, true);
}

void SetFieldFloat(std::uint8_t* rec, const TFieldDesc& f, double value) {
  StoreDouble(rec + f.ValueOffset(), value);
  MarkValue(rec, f, true);
}

bool SetFieldBcd(std::uint8_t* rec, const TFieldDesc& f, std::int64_t currency) {
  // On failure the has-value byte keeps its earlier state.
  if (!CurrencyToBcd(currency, f.Scale, rec + f.ValueOffset())) return false;
  MarkValue(rec, f, true);
  return true;
}

void SetFieldBlobRef(std::uint8_t* rec, const TFieldDesc& f, std::int32_t firstBlock,
                     std::uint32_t version, bool hasValue) {
  std::uint8_t* value = rec + f.ValueOffset();
  StoreI32(value, firstBlock);
  StoreU32(value + 4, version);
  // Block 0 is no value whatever hasValue says, a positive block is a value, and for a negative
  // one hasValue decides.
  MarkValue(rec, f, firstBlock > 0 || (firstBlock < 0 && hasValue));
}

// The text is a view into rec, so it is valid only while that buffer lives and stays unchanged.
bool GetFieldString(const std::uint8_t* rec, const TFieldDesc& f, std::string_view& text) {
  if (!FieldHasValue(rec, f) || f.PhysicalSize == 0 || IsWideString(f.DataType, f.SubType)) {
    return false;
  }
  const char* p = reinterpret_cast<const char*>(rec + f.ValueOffset());
  // The last byte is the terminator's place; never read past it even when it is not zero.
  std::size_t max = f.PhysicalSize - 1u;
  const void* z = std::memchr(p, 0, max);
  text = std::string_view(p, z ? static_cast<const char*>(z) - p : max);
  return true;
}

// Needs room for WideTextMax bytes at out; no terminator is written, the result is the length.
std::size_t GetFieldWideText(const std::uint8_t* rec, const TFieldDesc& f, char* out) {
  if (!FieldHasValue(rec, f) || !IsWideString(f.DataType, f.SubType)) return 0;
  const std::uint8_t* value = rec + f.ValueOffset();
  const std::int32_t units = std::min<std::int32_t>(f.PhysicalSize / 2, MaxWideFieldSize);
  auto* o = reinterpret_cast<std::uint8_t*>(out);
  std::int32_t n = 0;
  std::int32_t i = 0;
  while (i < units) {
    UChar32 c = LoadU16(value + 2 * i++);
    if (c == 0) break;
    // i is already past the first unit, so i < units keeps the second read inside the field. A
    // surrogate without its partner has no UTF-8 form and becomes U+FFFD.
    if (U16_IS_LEAD(c) && i < units && U16_IS_TRAIL(LoadU16(value + 2 * i))) {
      c = U16_GET_SUPPLEMENTARY(c, LoadU16(value + 2 * i++));
    } else if (U16_IS_SURROGATE(c)) {
      c = 0xFFFD;
    }
    // Each unit gives at most 3 bytes (a pair 4 for two units), so WideTextMax is enough.
    UBool error = false;
    U8_APPEND(o, n, static_cast<std::int32_t>(WideTextMax), c, error);
    if (error) break;
  }
  return static_cast<std::size_t>(n);
}

bool GetFieldBoolean(const std::uint8_t* rec, const TFieldDesc& f, bool& value) {
  if (!FieldHasValue(rec, f)) return false;
  value = LoadU16(rec + f.ValueOffset()) != 0;
  return true;
}

bool GetFieldSmallInt(const std::uint8_t* rec, const TFieldDesc& f, std::int16_t& value) {
  if (!FieldHasValue(rec, f)) return false;
  value = LoadI16(rec + f.ValueOffset());
  return true;
}

bool GetFieldWord(const std::uint8_t* rec, const TFieldDesc& f, std::uint16_t& value) {
  if (!FieldHasValue(rec, f)) return false;
  value = LoadU16(rec + f.ValueOffset());
  return true;
}

bool GetFieldInteger(const std::uint8_t* rec, const TFieldDesc& f, std::int32_t& value) {
  if (!FieldHasValue(rec, f)) return false;
  value = LoadI32(rec + f.ValueOffset());
  return true;
}

bool GetFieldLargeInt(const std::uint8_t* rec, const TFieldDesc& f, std::int64_t& value) {
  if (!FieldHasValue(rec, f)) return false;
  value = LoadI64(rec + f.ValueOffset());
  return true;
}

bool GetFieldFloat(const std::uint8_t* rec, const TFieldDesc& f, double& value) {
  if (!FieldHasValue(rec, f)) return false;
  value = LoadDouble(rec + f.ValueOffset());
  return true;
}

bool GetFieldBcd(const std::uint8_t* rec, const TFieldDesc& f, std::int64_t& currency) {
  if (!FieldHasValue(rec, f)) return false;
  return BcdToCurrency(rec + f.ValueOffset(), currency);
}

bool GetFieldBlobRef(const std::uint8_t* rec, const TFieldDesc& f, std::int32_t& firstBlock,
                     std::uint32_t& version) {
  if (!FieldHasValue(rec, f)) return false;
  firstBlock = LoadI32(rec + f.ValueOffset());
  version = LoadU32(rec + f.ValueOffset() + 4);
  return true;
}

}  // namespace tarnix
