// The tool's texts for table definitions:
//   FIELD     NAME:TYPE[:SIZE][:required][:default=TEXT][:min=TEXT][:max=TEXT]
//             [:upper|:lower][:compress=N]
//   KEYFIELDS FIELD[ desc][,FIELD[ desc]]...       (RecordID and RecordHash may be named)
//   INDEX     NAME=KEYFIELDS[;unique][;nocase][;compress=none|dupbyte|trailbyte|full]
// TYPE is an engine type name in any letter case; SIZE is the size of String, FixedChar,
// Bytes and VarBytes and the scale of BCD. A default, minimum or maximum text runs up to the
// next ":" that starts another attribute, so times and timestamps keep their colons.
// Malformed texts raise EUsageError; names that the table does not know raise the engine's
// error when the definition is resolved against the fields. Stateless.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/formats/field_desc.h"
#include "engine/formats/index_desc.h"

namespace tarnix::tool {

// The type and sub-type of an engine type name (any letter case); false when unknown.
bool FindFieldType(std::string_view name, TDataType& type, TSubType& subType);

TFieldDesc ParseFieldDefinition(std::string_view source);

struct TKeyFieldText {
  std::string Name;
  bool Descending = false;
};
std::vector<TKeyFieldText> ParseKeyFields(std::string_view source);

struct TIndexText {
  std::string Name;
  std::vector<TKeyFieldText> Fields;
  bool Unique = false;
  bool CaseInsensitive = false;
  TKeyCompression Compression = TKeyCompression::None;
};
TIndexText ParseIndexDefinition(std::string_view source);

// Field numbers for the key fields (hidden names first, then the fields in order, without
// regard to case). An unknown name raises TARNIX_INVALIDIDXDESC with the field and index.
TIndexDefinition ResolveIndex(const TIndexText& source, std::span<const TFieldDesc> fields,
                              std::string_view tableName);

// "none", "dupbyte", "trailbyte" or "full".
std::string_view CompressionName(TKeyCompression compression);

}  // namespace tarnix::tool
