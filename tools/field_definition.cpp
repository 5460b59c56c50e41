/*
 * Turns textual definitions of fields, keys and indexes into the structures the engine works with.
 * Field texts are split at colons; index texts at the first "=" and then at semicolons, with the
 * key list split at commas. Parsing an index yields field names only, and ResolveIndex later turns
 * them into numbers, so it needs the table's fields in their final order. Malformed text raises a
 * usage error, while a key that names an unknown field raises an engine error. The functions share
 * no changing state, only the table of types.
 */
#include "tools/field_definition.h"

#include <array>
#include <charconv>

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"
#include "engine/formats/field_text.h"
#include "engine/formats/field_types.h"
#include "tools/arguments.h"

namespace tarnix::tool {

namespace {

// A type and subtype that can be asked for by name. The name itself is not stored: FindFieldType
// gets it from FieldTypeName, so the two cannot drift apart.
struct TTypeName {
  TDataType Type;
  TSubType SubType;
};

constexpr std::array<TTypeName, 20> TypeNames{{
    {dtString, stNone},    {dtString, stFixedChar}, {dtString, stGUID},     {dtDate, stNone},
    {dtBlob, stNone},      {dtBlob, stMemo},        {dtBlob, stGraphic},    {dtBoolean, stNone},
    {dtSmallInt, stNone},  {dtInteger, stNone},     {dtInteger, stAutoInc}, {dtFloat, stNone},
    {dtFloat, stCurrency}, {dtBCD, stNone},         {dtBytes, stNone},      {dtTime, stNone},
    {dtTimestamp, stNone}, {dtWord, stNone},        {dtVarBytes, stNone},   {dtLargeInt, stNone},
}};

// Empty parts are kept and there is at least one part, so callers may use parts[0]: "a::b" gives
// "a", "" and "b". The parts are views and must not outlive the text.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameAsciiNoCase(text.substr(0, prefix.size()), prefix);
}

// The whole text must be a number without a sign: "12x" fails because parsing stops before the
// end. The value may be overwritten even when the result is false, as with 300 and a maximum of
// 255.
bool ParseSmallNumber(std::string_view text, unsigned max, unsigned& value) {
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc() && ptr == end && value <= max;
}

// Attributes after NAME:TYPE[:SIZE]; a segment that starts none continues a value text.
bool StartsAttribute(std::string_view segment) {
  // Must list the same words as the branches in ParseFieldDefinition; an attribute missing here
  // would be glued onto the value before it.
  return SameAsciiNoCase(segment, "required") || SameAsciiNoCase(segment, "upper") ||
         SameAsciiNoCase(segment, "lower") || StartsWithNoCase(segment, "default=") ||
         StartsWithNoCase(segment, "min=") || StartsWithNoCase(segment, "max=") ||
         StartsWithNoCase(segment, "compress=");
}

[[noreturn]] void BadField(std::string_view source, std::string_view why) {
  throw EUsageError("invalid field '" + std::string(source) + "': " + std::string(why));
}

}  // namespace

// Ignores ASCII case and leaves type and subType untouched when no name matches.
bool FindFieldType(std::string_view name, TDataType& type, TSubType& subType) {
  for (const TTypeName& entry : TypeNames) {
    if (SameAsciiNoCase(name, FieldTypeName(entry.Type, entry.SubType))) {
      type = entry.Type;
      subType = entry.SubType;
      return true;
    }
  }
  return false;
}

TFieldDesc ParseFieldDefinition(std::string_view source) {
  std::vector<std::string_view> raw = Split(source, ':');
  if (raw.size() < 2) BadField(source, "NAME:TYPE expected");
  TFieldDesc field;
  field.FieldName = std::string(raw[0]);
  if (!FindFieldType(raw[1], field.DataType, field.SubType)) {
    BadField(source, "unknown type '" + std::string(raw[1]) + "'");
  }
  std::size_t next = 2;
  unsigned size = 0;
  // The size is optional: a third segment counts as one only when it starts with a digit,
  // otherwise it is the first attribute.
  if (next < raw.size() && !raw[next].empty() && raw[next][0] >= '0' && raw[next][0] <= '9') {
    if (!ParseSmallNumber(raw[next], 65535, size)) BadField(source, "bad size");
    // For dtBCD the number is the scale, not the size, and it is stored in one byte, hence the
    // lower limit of 255.
    if (field.DataType == dtBCD) {
      if (size > 255) BadField(source, "bad scale");
      field.Scale = static_cast<std::uint8_t>(size);
    } else {
      field.Size = static_cast<std::uint16_t>(size);
    }
    ++next;
  }
  // Glue value texts back together across colons that start no attribute.
  std::vector<std::string> attributes;
  for (; next < raw.size(); ++next) {
    // "default=12:30:upper" arrives as three segments and becomes "default=12:30" and "upper". The
    // first segment starts an entry even when unknown, so that back() is valid and the loop below
    // can reject it.
    if (StartsAttribute(raw[next]) || attributes.empty()) {
      attributes.emplace_back(raw[next]);
    } else {
      attributes.back() += ':';
      attributes.back() += raw[next];
    }
  }
  bool caseSet = false;
  for (const std::string& attribute : attributes) {
    std::string_view a = attribute;
    auto valueOf = [&](std::string_view key) { return std::string(a.substr(key.size())); };
    if (SameAsciiNoCase(a, "required")) {
      field.Required = true;
    } else if (SameAsciiNoCase(a, "upper") || SameAsciiNoCase(a, "lower")) {
      // One case word is allowed per field, so a second is refused whichever it is.
      if (caseSet) BadField(source, "upper and lower both given");
      caseSet = true;
      field.CharCase = SameAsciiNoCase(a, "upper") ? ccUpper : ccLower;
    } else if (StartsWithNoCase(a, "default=")) {
      field.DefaultValue = valueOf("default=");
    } else if (StartsWithNoCase(a, "min=")) {
      field.MinValue = valueOf("min=");
    } else if (StartsWithNoCase(a, "max=")) {
      field.MaxValue = valueOf("max=");
    } else if (StartsWithNoCase(a, "compress=")) {
      unsigned level = 0;
      // 9 is the length of "compress=". A level above 255 would not fit the one-byte field.
      if (!ParseSmallNumber(a.substr(9), 255, level)) BadField(source, "bad compression level");
      field.Compression = static_cast<std::uint8_t>(level);
    } else {
      BadField(source, "unknown attribute '" + attribute + "'");
    }
  }
  return field;
}

std::vector<TKeyFieldText> ParseKeyFields(std::string_view source) {
  std::vector<TKeyFieldText> fields;
  for (std::string_view part : Split(source, ',')) {
    part = TrimBlanks(part);
    TKeyFieldText key;
    // Field names may contain blanks, so only the last word is tested for a direction: "Last Name
    // desc" gives the name "Last Name", descending. A lone "desc" has no blank before it and is a
    // field name.
    if (auto blank = part.rfind(' '); blank != std::string_view::npos) {
      std::string_view word = part.substr(blank + 1);
      if (SameAsciiNoCase(word, "desc") || SameAsciiNoCase(word, "asc")) {
        key.Descending = SameAsciiNoCase(word, "desc");
        part = TrimBlanks(part.substr(0, blank));
      }
    }
    // Also catches an empty list and a stray comma, since Split keeps empty parts.
    if (part.empty()) throw EUsageError("empty field name in key '" + std::string(source) + "'");
    key.Name = std::string(part);
    fields.push_back(std::move(key));
  }
  return fields;
}

TIndexText ParseIndexDefinition(std::string_view source) {
  // The first "=" ends the name, so the one in a later "compress=" flag does no harm. In
  // "ByName=Last,First desc;unique" the name is "ByName", the keys are "Last,First desc" and the
  // flag is "unique".
  const std::size_t eq = source.find('=');
  if (eq == std::string_view::npos) {
    throw EUsageError("invalid index '" + std::string(source) + "': NAME=KEYFIELDS expected");
  }
  TIndexText index;
  index.Name = std::string(source.substr(0, eq));
  std::vector<std::string_view> parts = Split(source.substr(eq + 1), ';');
  index.Fields = ParseKeyFields(parts[0]);
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string_view flag = parts[i];
    if (SameAsciiNoCase(flag, "unique")) {
      index.Unique = true;
    } else if (SameAsciiNoCase(flag, "nocase")) {
      index.CaseInsensitive = true;
    } else if (StartsWithNoCase(flag, "compress=")) {
      std::string_view mode = flag.substr(9);
      bool known = false;
      // Compares with the texts of CompressionName, so both directions share one spelling; a new
      // kind must be added to this list and to that function.
      for (auto c : {TKeyCompression::None, TKeyCompression::DupByte, TKeyCompression::TrailByte,
                     TKeyCompression::Full}) {
        if (SameAsciiNoCase(mode, CompressionName(c))) {
          index.Compression = c;
          known = true;
        }
      }
      if (!known) throw EUsageError("unknown index compression '" + std::string(mode) + "'");
    } else {
      throw EUsageError("unknown index flag '" + std::string(flag) + "'");
    }
  }
  return index;
}

TIndexDefinition ResolveIndex(const TIndexText& source, std::span<const TFieldDesc> fields,
                              std::string_view tableName) {
  TIndexDefinition def;
  def.Name = source.Name;
  def.Unique = source.Unique;
  def.CaseInsensitive = source.CaseInsensitive;
  def.Compression = source.Compression;
  for (const TKeyFieldText& key : source.Fields) {
    // 0 means not found, as field numbers start at 1. Hidden fields are tried first and win over a
    // table field of the same name.
    std::int16_t number = 0;
    if (const TFieldDesc* hidden = FindHiddenFieldDesc(key.Name)) {
      number = hidden->FieldNumber;
    } else {
      for (std::size_t i = 0; i < fields.size() && number == 0; ++i) {
        if (SameFieldName(fields[i].FieldName, key.Name)) {
          // Numbers come from the position in the span, not from the descriptions: the field at
          // position 2 becomes number 3.
          number = static_cast<std::int16_t>(i + 1);
        }
      }
    }
    if (number == 0) {
      DataEngine().RaiseError(TARNIX_INVALIDIDXDESC,
                              {.TableName = tableName,
                               .FieldName = key.Name,
                               .IndexName = source.Name.empty() ? "Primary" : source.Name});
    }
    // Keys are added in the order they were written, which is their order in the index.
    def.Fields.push_back({number, key.Descending});
  }
  return def;
}

// ParseIndexDefinition matches its input against these texts, so changing one also changes what
// users must type.
std::string_view CompressionName(TKeyCompression compression) {
  switch (compression) {
    case TKeyCompression::DupByte:
      return "dupbyte";
    case TKeyCompression::TrailByte:
      return "trailbyte";
    case TKeyCompression::Full:
      return "full";
    default:
      return "none";
  }
}

}  // namespace tarnix::tool
