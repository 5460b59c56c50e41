/*
 * Turns records into index keys whose bytes sort like the field values, and compares such keys.
 * Init or InitTextIndex lays the key out as a list of parts, and Finish notes whether plain byte
 * order is enough for it. BuildKey walks the parts to fill a key of fixed size; ComparePartwise
 * walks them again where descending order or a locale matters. SameSource uses the same layout to
 * tell from two records that their keys are equal, without building either.
 */
#include "engine/formats/index_key.h"

#include <algorithm>
#include <bit>
#include <string>
#include <string_view>

#include "engine/core/data_engine.h"
#include "engine/core/little_endian.h"
#include "engine/core/text_utils.h"
#include "engine/formats/field_values.h"

namespace tarnix {

namespace {

// The most significant byte goes first, so that memcmp orders the results as numbers: 0x0102 in
// two bytes gives 01 02.
void PutBE(std::uint8_t* p, std::uint64_t v, unsigned width) {
  for (unsigned i = 0; i < width; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * (width - 1 - i)));
}

// Signed numbers: big-endian with the sign bit flipped, so that negatives sort first.
void PutSigned(std::uint8_t* p, std::int64_t v, unsigned width) {
  // In two bytes -1 becomes 7F FF, 0 becomes 80 00 and 1 becomes 80 01. The sign-extended bits
  // above the width are dropped by PutBE.
  std::uint64_t u = static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << (8 * width - 1));
  PutBE(p, u, width);
}

void PutDouble(std::uint8_t* p, double v) {
  // Non-negative values get the top bit set and so sort above negatives, whose bits are all
  // inverted to make larger magnitudes sort lower: -2.0 starts with 3F FF, -1.0 with 40 0F and 1.0
  // with BF F0.
  std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  // -0.0 counts as >= 0, so both zeros give the same key.
  bits = v >= 0 ? (bits | (std::uint64_t{1} << 63)) : ~bits;
  PutBE(p, bits, 8);
}

// Wide strings are left out, so they are copied and compared as raw bytes.
bool IsTextField(TDataType type, TSubType sub) {
  return type == dtString && sub != stWideString;
}

int Sign(int c) {
  return (c > 0) - (c < 0);
}

std::string_view TextOf(const std::uint8_t* p, unsigned n) {
  // The search is bounded by n; text without a terminator counts as all n bytes.
  const void* z = std::memchr(p, 0, n);
  unsigned len = z ? static_cast<unsigned>(static_cast<const std::uint8_t*>(z) - p) : n;
  return {reinterpret_cast<const char*>(p), len};
}

int CompareText(std::uint32_t localeId, const std::uint8_t* a, const std::uint8_t* b, unsigned n) {
  std::string_view ta = TextOf(a, n), tb = TextOf(b, n);
  return DataEngine().LocaleCompare(localeId, ta, tb, false);
}

}  // namespace

void EncodeKeyInt32(std::int32_t value, std::uint8_t* out) {
  PutSigned(out, value, 4);
}

std::int32_t DecodeKeyInt32(const std::uint8_t* in) {
  // Undoes EncodeKeyInt32: 7F FF FF FF is read as 0x7FFFFFFF, and flipping the top bit gives -1.
  std::uint32_t u = (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) |
                    (std::uint32_t{in[2]} << 8) | in[3];
  return static_cast<std::int32_t>(u ^ 0x80000000u);
}

// A false return can leave the parts half filled, so the object must then be discarded, as
// MakeKeyFormat does by raising.
bool TKeyFormat::Init(const TIndexDesc& desc, const TFieldLookup& lookup, std::uint32_t localeId) {
  Parts_.clear();
  LocaleId_ = localeId;
  Unique_ = desc.Unique();
  CaseInsensitive_ = desc.CaseInsensitive();
  unsigned n = desc.FieldCount();
  if (n < 1 || n > MaxIndexFields) return false;
  unsigned offset = 0;
  for (unsigned i = 0; i < n; ++i) {
    const TFieldDesc* f = KeyFieldDesc(desc.IndexField(i), lookup);
    if (!f || f->DataType == dtBlob) return false;
    TKeyPart part;
    part.KeyOffset = static_cast<std::uint16_t>(offset);
    part.Width = static_cast<std::uint16_t>(KeyPartWidth(*f));
    part.Descending = desc.Descending() || desc.FieldDescending(i);
    part.Kind = IsTextField(f->DataType, f->SubType) ? TKeyPartKind::Text : TKeyPartKind::Bytes;
    part.DataType = f->DataType;
    part.SubType = f->SubType;
    part.Hidden = f->IsHidden();
    part.HasValueOffset = f->Offset;
    part.ValueOffset = static_cast<std::uint16_t>(f->ValueOffset());
    part.PhysicalSize = f->PhysicalSize;
    offset += part.Width;
    if (offset > MaxKeySize) return false;
    Parts_.push_back(part);
  }
  // A non-unique key ends in four extra bytes that BuildKey takes from the record. One part of
  // width 5 thus makes a key of 9, or of 5 when unique. The descriptor's stored size must agree,
  // or keys in the pages would be cut at the wrong places.
  KeySize_ = offset + (Unique_ ? 0 : 4);
  if (KeySize_ != desc.KeySize()) return false;
  Finish();
  return true;
}

void TKeyFormat::InitTextIndex(std::uint32_t localeId) {
  Parts_.clear();
  LocaleId_ = localeId;
  // Keeps the four extra bytes of non-unique keys out: the parts alone fill 3 + 61 + 4 = 68 bytes.
  Unique_ = true;
  CaseInsensitive_ = false;
  Parts_.push_back({.KeyOffset = 0, .Width = 3});
  Parts_.push_back({.KeyOffset = 3, .Width = 61, .Kind = TKeyPartKind::Word});
  Parts_.push_back({.KeyOffset = 64, .Width = 4});
  KeySize_ = 68;
  Finish();
}

void TKeyFormat::Finish() {
  BytesOnly_ = true;
  // Mirrors ComparePartwise: with locale 0 text compares as bytes there too, so only descending
  // parts and locale-ordered text or words rule out a plain comparison.
  for (const TKeyPart& p : Parts_)
    if (p.Descending || (p.Kind != TKeyPartKind::Bytes && LocaleId_ != 0)) BytesOnly_ = false;
}

void TKeyFormat::BuildKey(const std::uint8_t* record, std::size_t recordSize,
                          std::uint8_t* key) const {
  static constexpr std::uint8_t Zeros[8] = {};
  // Short texts and blank fields rely on this padding; leftover bytes would make equal values give
  // different keys.
  std::memset(key, 0, KeySize_);
  for (const TKeyPart& p : Parts_) {
    std::uint8_t* out = key + p.KeyOffset;
    unsigned width = p.Width - 1u;
    // Fields reaching past the end of a short record are keyed as blank instead of being read.
    bool inside =
        std::size_t{p.ValueOffset} + p.PhysicalSize <= recordSize && p.HasValueOffset < recordSize;
    bool hasValue = inside && (p.Hidden || record[p.HasValueOffset] != 0);
    // The first byte of a part puts blanks before values: a blank integer gives 00 80 00 00 00, a
    // stored 0 gives 01 80 00 00 00.
    out[0] = hasValue ? 1 : 0;
    ++out;
    // A blank field keys as the value of zero bytes.
    const std::uint8_t* v = hasValue ? record + p.ValueOffset : nullptr;
    // A field stored in fewer bytes than its type needs is keyed as zero rather than read beyond
    // its end.
    auto fixed = [&](unsigned n) { return v && p.PhysicalSize >= n ? v : Zeros; };
    switch (p.DataType) {
      case dtSmallInt:
        PutSigned(out, LoadI16(fixed(2)), 2);
        break;
      case dtInteger:
      case dtDate:
      case dtTime:
        PutSigned(out, LoadI32(fixed(4)), 4);
        break;
      case dtLargeInt:
        PutSigned(out, LoadI64(fixed(8)), 8);
        break;
      case dtBCD: {
        std::int64_t currency = 0;
        // Undecodable digits key as 0 rather than as garbage.
        if (v && (p.PhysicalSize < BcdPhysicalSize || !BcdToCurrency(v, currency))) currency = 0;
        PutSigned(out, currency, 8);
        break;
      }
      case dtWord:
      case dtBoolean:
        PutBE(out, LoadU16(fixed(2)), 2);
        break;
      case dtFloat:
      case dtTimestamp:
        PutDouble(out, LoadDouble(fixed(8)));
        break;
      default:
        if (!v) break;
        if (IsTextField(p.DataType, p.SubType)) {
          // Keep the terminator even if the stored text lacks one.
          std::string_view text = TextOf(v, std::min<unsigned>(p.PhysicalSize, width) - 1u);
          // Case is folded into the key itself, so Abc and ABC give the same bytes.
          if (!CaseInsensitive_) {
            std::memcpy(out, text.data(), text.size());
          } else if (LocaleId_ == 0) {
            PlainUpperInto(text, reinterpret_cast<char*>(out));
          } else {
            // The locale's mapping may change the length: keep what fits the width.
            std::string upper = DataEngine().LocaleUpper(LocaleId_, text);
            std::memcpy(out, upper.data(), CutLength(upper, width - 1u));
          }
        } else {
          std::memcpy(out, v, std::min<unsigned>(p.PhysicalSize, width));
        }
        break;
    }
  }
  // Bytes 5 to 8 of the record close a non-unique key; a record under 9 bytes leaves zeros there.
  if (!Unique_ && recordSize >= 9) PutSigned(key + KeySize_ - 4, LoadI32(record + 5), 4);
}

// True means equal keys, but false only means they may differ: leftover bytes under a blank field
// are compared as well.
bool TKeyFormat::SameSource(const std::uint8_t* a, const std::uint8_t* b,
                            std::size_t recordSize) const {
  for (const TKeyPart& p : Parts_) {
    if (p.Kind == TKeyPartKind::Word) return false;
    const bool inside =
        std::size_t{p.ValueOffset} + p.PhysicalSize <= recordSize && p.HasValueOffset < recordSize;
    // BuildKey treats such a field as blank in both records, so it cannot tell them apart.
    if (!inside) continue;
    if (!p.Hidden && a[p.HasValueOffset] != b[p.HasValueOffset]) return false;
    if (std::memcmp(a + p.ValueOffset, b + p.ValueOffset, p.PhysicalSize) != 0) return false;
  }
  return Unique_ || recordSize < 9 || std::memcmp(a + 5, b + 5, 4) == 0;
}

int TKeyFormat::ComparePartwise(const std::uint8_t* a, const std::uint8_t* b,
                                unsigned length) const {
  unsigned pos = 0;
  for (const TKeyPart& p : Parts_) {
    // A length below the key size compares a prefix: with parts of 5 and 21 bytes, length 5 looks
    // at the first part only.
    if (pos >= length) return 0;
    unsigned n = std::min<unsigned>(p.Width, length - pos);
    int c;
    if (p.Kind == TKeyPartKind::Bytes || LocaleId_ == 0) {
      c = Sign(std::memcmp(a + pos, b + pos, n));
    } else if (p.Kind == TKeyPartKind::Text) {
      // The value byte decides first, so the locale sees only the text behind it. Word parts have
      // no such byte and are compared from their start.
      c = Sign(int{a[pos]} - int{b[pos]});
      if (c == 0 && n > 1) c = CompareText(LocaleId_, a + pos + 1, b + pos + 1, n - 1);
    } else {
      c = CompareText(LocaleId_, a + pos, b + pos, n);
    }
    if (c != 0) return p.Descending ? -c : c;
    pos = p.KeyOffset + p.Width;
  }
  if (pos >= length) return 0;
  // What follows the parts, such as the four extra bytes, is compared ascending even when the
  // parts are descending.
  return Sign(std::memcmp(a + pos, b + pos, length - pos));
}

}  // namespace tarnix
