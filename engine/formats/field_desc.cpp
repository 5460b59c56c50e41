/*
 * Translates field descriptors between their fixed byte layout and TFieldDesc, and supplies the
 * two hidden descriptors that are built in code. DecodeFieldDesc and EncodeFieldDesc share one set
 * of position constants, so a change to the layout reaches both. The hidden descriptors are made
 * once by MakeHidden and handed out by reference, and FindHiddenFieldDesc finds them with the same
 * name comparison as other fields.
 */
#include "engine/formats/field_desc.h"

#include <cstring>

#include "engine/core/little_endian.h"
#include "engine/core/text_utils.h"
#include "engine/formats/short_string.h"

namespace tarnix {

namespace {

// Positions inside the 768-byte descriptor.
constexpr std::size_t kNumber = 0;
// A short string takes a length byte plus its longest text, so a name of up to 60 characters from
// 2 ends at 2 + 1 + 60 = 63, where the description starts. Moving one position means moving those
// after it.
constexpr std::size_t kName = 2;
constexpr std::size_t kDescription = 63;
constexpr std::size_t kDataType = 164;
constexpr std::size_t kSubType = 165;
constexpr std::size_t kSize = 166;
constexpr std::size_t kScale = 168;
constexpr std::size_t kPhysicalSize = 169;
constexpr std::size_t kPhysicalScale = 171;
constexpr std::size_t kOffset = 172;
constexpr std::size_t kRequired = 174;
constexpr std::size_t kCharCase = 175;
constexpr std::size_t kMinValue = 176;
constexpr std::size_t kMaxValue = 277;
constexpr std::size_t kDefaultValue = 378;
constexpr std::size_t kCompression = 479;
constexpr std::size_t kComputed = 480;

// Fails, leaving out as it was, when LoadShortString refuses the length byte.
bool LoadText(const std::uint8_t* bytes, std::size_t pos, std::size_t max, std::string& out) {
  std::string_view text;
  if (!LoadShortString(bytes + pos, max, text)) return false;
  out.assign(text);
  return true;
}

// PhysicalSize repeats size, and offset is that of the value itself, since the negative number
// makes the field hidden and without a has-value byte.
TFieldDesc MakeHidden(std::int16_t number, std::string_view name, TDataType type, TSubType sub,
                      std::uint16_t size, std::uint16_t offset) {
  TFieldDesc d;
  d.FieldNumber = number;
  d.FieldName = std::string(name);
  d.DataType = type;
  d.SubType = sub;
  d.Size = size;
  d.PhysicalSize = size;
  d.Offset = offset;
  return d;
}

}  // namespace

// Only the short strings can make this fail, and they are read in turn, so on false the number and
// the texts before the bad one are already set. The numeric bytes are then taken as they stand.
bool DecodeFieldDesc(const std::uint8_t* bytes, TFieldDesc& desc) {
  desc.FieldNumber = LoadI16(bytes + kNumber);
  if (!LoadText(bytes, kName, MaxFieldNameLength, desc.FieldName) ||
      !LoadText(bytes, kDescription, MaxDescriptionLength, desc.FieldDescription) ||
      !LoadText(bytes, kMinValue, MaxConstraintLength, desc.MinValue) ||
      !LoadText(bytes, kMaxValue, MaxConstraintLength, desc.MaxValue) ||
      !LoadText(bytes, kDefaultValue, MaxConstraintLength, desc.DefaultValue)) {
    return false;
  }
  desc.DataType = bytes[kDataType];
  desc.SubType = bytes[kSubType];
  desc.Size = LoadU16(bytes + kSize);
  desc.Scale = bytes[kScale];
  desc.PhysicalSize = LoadU16(bytes + kPhysicalSize);
  desc.PhysicalScale = bytes[kPhysicalScale];
  desc.Offset = LoadU16(bytes + kOffset);
  desc.Required = bytes[kRequired] != 0;
  desc.CharCase = bytes[kCharCase];
  desc.Compression = bytes[kCompression];
  // Computed columns exist only in cursors' private copies, never in a file.
  desc.Computed = false;
  return true;
}

void EncodeFieldDesc(const TFieldDesc& desc, std::uint8_t* bytes) {
  // Clearing all 768 bytes first gives the reserved area from 481 on its zeros, as nothing below
  // writes there.
  std::memset(bytes, 0, FieldDescSize);
  StoreI16(bytes + kNumber, desc.FieldNumber);
  StoreShortString(bytes + kName, MaxFieldNameLength, desc.FieldName);
  StoreShortString(bytes + kDescription, MaxDescriptionLength, desc.FieldDescription);
  bytes[kDataType] = desc.DataType;
  bytes[kSubType] = desc.SubType;
  StoreU16(bytes + kSize, desc.Size);
  bytes[kScale] = desc.Scale;
  StoreU16(bytes + kPhysicalSize, desc.PhysicalSize);
  bytes[kPhysicalScale] = desc.PhysicalScale;
  StoreU16(bytes + kOffset, desc.Offset);
  bytes[kRequired] = desc.Required ? 1 : 0;
  bytes[kCharCase] = desc.CharCase;
  StoreShortString(bytes + kMinValue, MaxConstraintLength, desc.MinValue);
  StoreShortString(bytes + kMaxValue, MaxConstraintLength, desc.MaxValue);
  StoreShortString(bytes + kDefaultValue, MaxConstraintLength, desc.DefaultValue);
  bytes[kCompression] = desc.Compression;
  // Written as 0 whatever desc.Computed says, to match the decoder, which ignores this byte.
  bytes[kComputed] = 0;
}

// The static is built on the first call, safely even when threads race, and later calls return the
// same object.
const TFieldDesc& RecordIDFieldDesc() {
  static const TFieldDesc desc =
      MakeHidden(RecordIDFieldNumber, RecordIDFieldName, dtInteger, stNone, 4, 5);
  return desc;
}

const TFieldDesc& RecordHashFieldDesc() {
  static const TFieldDesc desc =
      MakeHidden(RecordHashFieldNumber, RecordHashFieldName, dtBytes, stRecordHash, 16, 9);
  return desc;
}

// The pointer is to a shared static that the caller must not delete.
const TFieldDesc* FindHiddenFieldDesc(std::string_view name) {
  if (SameFieldName(name, RecordIDFieldName)) return &RecordIDFieldDesc();
  if (SameFieldName(name, RecordHashFieldName)) return &RecordHashFieldDesc();
  return nullptr;
}

// Only outer blanks are ignored: " name" matches "NAME", but "first name" does not match
// "firstname".
bool SameFieldName(std::string_view a, std::string_view b) {
  return SameText(TrimBlanks(a), TrimBlanks(b));
}

}  // namespace tarnix
