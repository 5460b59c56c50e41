// Index keys: how a record becomes the key an index stores (BuildKey), and the order in
// which keys compare (CompareKeys).
//
// A key is KeySize bytes: per key field a has-value byte and the field's value in an
// order-preserving big-endian form, then, for an index that is not unique, the RecordID
// (4 bytes, top bit inverted). Numbers compare as bytes; text parts of an index with a
// locale other than 0 compare by the locale's collation.
//
// TKeyFormat is built once per index (from its descriptor and the table's fields) and is
// then read-only: any thread may use it. BuildKey and CompareKeys do not allocate, except
// for the locale-aware upper-casing of a case-insensitive key with a locale other than 0.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "engine/formats/field_desc.h"
#include "engine/formats/index_desc.h"

namespace tarnix {

enum class TKeyPartKind : std::uint8_t {
  Bytes,  // compared as unsigned bytes
  Text,   // has-value byte, then zero-terminated text in the locale's order
  Word,   // text only (the word of the full-text key)
};

struct TKeyPart {
  std::uint16_t KeyOffset = 0;
  std::uint16_t Width = 0;  // bytes in the key, has-value byte included
  bool Descending = false;
  TKeyPartKind Kind = TKeyPartKind::Bytes;
  // Where BuildKey takes the value from.
  TDataType DataType = dtNone;
  TSubType SubType = stNone;
  bool Hidden = false;
  std::uint16_t HasValueOffset = 0;
  std::uint16_t ValueOffset = 0;
  std::uint16_t PhysicalSize = 0;
};

class TKeyFormat {
 public:
  // The format of a primary or secondary index. False (format unusable) when a key field is
  // unknown or a BLOB, or the descriptor's KeySize is not the size its fields make.
  bool Init(const TIndexDesc& desc, const TFieldLookup& lookup, std::uint32_t localeId);
  // The full-text key: 3 bytes, a 61-byte word in the locale's order, 4 bytes.
  void InitTextIndex(std::uint32_t localeId);

  unsigned KeySize() const { return KeySize_; }
  bool Unique() const { return Unique_; }
  bool CaseInsensitive() const { return CaseInsensitive_; }
  std::uint32_t LocaleId() const { return LocaleId_; }
  std::span<const TKeyPart> Parts() const { return Parts_; }

  // Writes KeySize bytes into key from a record image of recordSize bytes.
  void BuildKey(const std::uint8_t* record, std::size_t recordSize, std::uint8_t* key) const;
  // Whether two record images of recordSize bytes give the same key because every byte
  // BuildKey reads from them is equal; false says nothing (the keys must be built).
  bool SameSource(const std::uint8_t* a, const std::uint8_t* b, std::size_t recordSize) const;
  // Compares the first `length` bytes (at most KeySize) of two keys: -1, 0 or 1.
  int Compare(const std::uint8_t* a, const std::uint8_t* b, unsigned length) const {
    if (BytesOnly_) return CompareBytes(a, b, length);
    return ComparePartwise(a, b, length);
  }
  // Unsigned byte order of the first length bytes: -1, 0 or 1.
  static int CompareBytes(const std::uint8_t* a, const std::uint8_t* b, unsigned length) {
    // Keys are short (numbers, a RecordID): eight bytes at a time as big-endian words beat
    // both a byte loop and a library call.
    for (; length >= 8; length -= 8, a += 8, b += 8) {
      const std::uint64_t x = LoadBig64(a), y = LoadBig64(b);
      if (x != y) return x < y ? -1 : 1;
    }
    if (length >= 4) {
      const std::uint32_t x = LoadBig32(a), y = LoadBig32(b);
      if (x != y) return x < y ? -1 : 1;
      length -= 4, a += 4, b += 4;
    }
    for (; length > 0; --length, ++a, ++b)
      if (*a != *b) return *a < *b ? -1 : 1;
    return 0;
  }

 private:
  static std::uint64_t LoadBig64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
  }
  static std::uint32_t LoadBig32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    return v;
  }
  int ComparePartwise(const std::uint8_t* a, const std::uint8_t* b, unsigned length) const;
  void Finish();

  std::vector<TKeyPart> Parts_;
  unsigned KeySize_ = 0;
  bool Unique_ = true;
  bool CaseInsensitive_ = false;
  bool BytesOnly_ = true;  // no descending part and no locale-ordered text
  std::uint32_t LocaleId_ = 0;
};

inline void BuildKey(const TKeyFormat& format, const std::uint8_t* record, std::size_t recordSize,
                     std::uint8_t* key) {
  format.BuildKey(record, recordSize, key);
}
inline int CompareKeys(const TKeyFormat& format, const std::uint8_t* a, const std::uint8_t* b,
                       unsigned length) {
  return format.Compare(a, b, length);
}

// The 4 bytes a RecordID takes at the end of a non-unique key (also the key value of an
// Integer): big-endian with the top bit inverted.
void EncodeKeyInt32(std::int32_t value, std::uint8_t* out);
std::int32_t DecodeKeyInt32(const std::uint8_t* in);

}  // namespace tarnix
