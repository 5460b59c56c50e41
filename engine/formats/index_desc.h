// Index descriptors: the 768-byte definition of one B-tree of an index file, the default
// primary index, and the definition operations on the 32 descriptor slots.
//
// TIndexDesc is a value holding the stored image; bytes it does not interpret (reserved
// areas, the full-text parameters) are kept as read. The operations validate the whole
// definition first and change nothing when they raise.
//
//   offset size field
//        0   61 IndexName          short string, <= 60 characters; empty for the primary
//       61    2 KeySize            bytes of a key, <= 4106
//       63   63 reserved
//      126    1 Descending         whole index descending
//      127    1 CaseInsensitive    string parts stored upper-cased
//      128    1 Unique
//      129    1 Compression        0 NONE, 1 DUPBYTE, 2 TRAILBYTE, 3 FULL
//      130    1 IndexFieldCount    1..128
//      131  128 FieldDescending    one byte per key field
//      259  256 IndexFields        128 x int16: field numbers (-1 RecordID, -2 RecordHash)
//      515    1 NoKeyStats         branch entries carry no key counts
//      516  252 reserved           (full-text parameters)
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/little_endian.h"
#include "engine/formats/field_desc.h"
#include "engine/formats/field_types.h"
#include "engine/formats/index_header.h"

namespace tarnix {

enum class TKeyCompression : std::uint8_t { None = 0, DupByte = 1, TrailByte = 2, Full = 3 };

inline constexpr unsigned MaxIndexFields = 128;
inline constexpr unsigned MaxKeySize = 4106;

class TIndexDesc {
 public:
  static constexpr unsigned Size = 768;
  static constexpr unsigned MaxNameLength = 60;

  std::array<std::uint8_t, Size> Bytes{};

  void Clear() { Bytes.fill(0); }
  bool IsEmpty() const;  // all zero: an unused slot

  std::string_view Name() const;
  void SetName(std::string_view name);  // cut to 60 bytes on a character boundary
  std::uint16_t KeySize() const { return LoadU16(&Bytes[61]); }
  void SetKeySize(std::uint16_t v) { StoreU16(&Bytes[61], v); }
  bool Descending() const { return Bytes[126] != 0; }
  void SetDescending(bool v) { Bytes[126] = v; }
  bool CaseInsensitive() const { return Bytes[127] != 0; }
  void SetCaseInsensitive(bool v) { Bytes[127] = v; }
  bool Unique() const { return Bytes[128] != 0; }
  void SetUnique(bool v) { Bytes[128] = v; }
  std::uint8_t CompressionCode() const { return Bytes[129]; }
  // Unknown codes read as NONE; VerifyHeader reports them.
  TKeyCompression Compression() const {
    return Bytes[129] <= 3 ? static_cast<TKeyCompression>(Bytes[129]) : TKeyCompression::None;
  }
  void SetCompression(TKeyCompression v) { Bytes[129] = static_cast<std::uint8_t>(v); }
  std::uint8_t FieldCount() const { return Bytes[130]; }
  void SetFieldCount(std::uint8_t v) { Bytes[130] = v; }
  bool FieldDescending(unsigned i) const { return Bytes[131 + (i % MaxIndexFields)] != 0; }
  void SetFieldDescending(unsigned i, bool v) { Bytes[131 + (i % MaxIndexFields)] = v; }
  std::int16_t IndexField(unsigned i) const {
    return static_cast<std::int16_t>(LoadU16(&Bytes[259 + 2 * (i % MaxIndexFields)]));
  }
  void SetIndexField(unsigned i, std::int16_t v) {
    StoreU16(&Bytes[259 + 2 * (i % MaxIndexFields)], static_cast<std::uint16_t>(v));
  }
  bool NoKeyStats() const { return Bytes[515] != 0; }
  void SetNoKeyStats(bool v) { Bytes[515] = v; }
};

// A table without a defined primary key: empty name, unique, RecordID only, KeySize 5.
TIndexDesc DefaultPrimaryIndex();

// Looks up a stored field (1..FieldCount) of the table; nullptr for an unknown number.
using TFieldLookup = std::function<const TFieldDesc*(std::int16_t)>;

// The hidden descriptor for -1/-2, else lookup's answer (nullptr when unknown or 0).
const TFieldDesc* KeyFieldDesc(std::int16_t number, const TFieldLookup& lookup);
// Bytes a field takes in a key: has-value byte + key value width (8 for BCD).
unsigned KeyPartWidth(const TFieldDesc& field);

// A definition handed to SetPrimaryIndex / AddSecondaryIndex / SetTextIndex.
struct TIndexFieldDef {
  std::int16_t Number = 0;
  bool Descending = false;
};
struct TIndexDefinition {
  std::string Name;
  std::vector<TIndexFieldDef> Fields;
  bool Descending = false;  // makes every field descending
  bool CaseInsensitive = false;
  bool Unique = false;  // forced for the primary index
  bool NoKeyStats = false;
  TKeyCompression Compression = TKeyCompression::None;
};

// The descriptor block of an index file together with the header fields it governs
// (SecondaryIndexCount, RootPage, AuxRootPage). Errors carry tableName.
struct TIndexDescs {
  std::array<TIndexDesc, IndexSlotCount> Slots{};

  // maxKeySize: the largest key the file's pages can hold (page data size div 3).
  void SetPrimaryIndex(TIndexHeader& header, const TIndexDefinition& def,
                       const TFieldLookup& lookup, unsigned maxKeySize, std::string_view tableName);
  // Returns the slot taken.
  unsigned AddSecondaryIndex(TIndexHeader& header, const TIndexDefinition& def,
                             const TFieldLookup& lookup, unsigned maxKeySize,
                             std::string_view tableName);
  void SetTextIndex(const TIndexDefinition& def);
  void DropIndex(TIndexHeader& header, unsigned slot, bool remove);
  // Slot of a primary or secondary index by name (trimmed, without regard to case); -1 if none.
  int FindIndex(const TIndexHeader& header, std::string_view name) const;
};

// The checks of a verifying open, over the header and descriptors: true when consistent;
// otherwise problem (when given) says which check failed, and where.
bool VerifyIndexDescs(const TIndexHeader& header, const TIndexDescs& descs, std::uint32_t pageCount,
                      unsigned pageDataSize, const TFieldLookup& lookup,
                      std::string* problem = nullptr);

// A valid start of an index name: a letter A-Z/a-z, "_" or a byte 128..254.
bool ValidIndexNameStart(std::string_view name);

}  // namespace tarnix
