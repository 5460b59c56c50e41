/*
 * Defines, drops, finds and verifies the indexes held in the descriptor slots of an index file.
 * Slot 0 is the primary index, the secondary ones follow without gaps from slot 1, and the
 * full-text index has a slot of its own. Adding a primary or secondary index first checks the
 * definition and computes its key size, then writes the descriptor and resets the root pages in
 * the header, which must stay in step with the slots. Verification computes the key widths again
 * from the fields and compares them with what is stored.
 */
#include "engine/formats/index_desc.h"

#include <algorithm>

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"

namespace tarnix {

namespace {

// Index names lose control bytes around them as well as spaces.
constexpr std::string_view ControlsAndSpace{
    "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16"
    "\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x20",
    33};

// The character set is built with an explicit length because its first byte is zero, which would
// end a plain C string at once.
std::string_view Trim(std::string_view s) {
  return TrimBlanks(s, ControlsAndSpace);
}

bool IsBlob(const TFieldDesc& f) {
  return f.DataType == dtBlob;
}

// Key size of a definition's fields, or 0 when a field is unknown or a BLOB (firstBad set).
unsigned DefinitionKeySize(const TIndexDefinition& def, const TFieldLookup& lookup,
                           std::int16_t& badField, std::string& badName) {
  unsigned size = 0;
  for (const TIndexFieldDef& f : def.Fields) {
    const TFieldDesc* info = KeyFieldDesc(f.Number, lookup);
    // The 0 returned here cannot be mistaken for a real size, as each accepted field adds at least
    // 1. An unknown field has no name, so its number is reported instead.
    if (!info || IsBlob(*info)) {
      badField = f.Number;
      badName = info ? info->FieldName : std::to_string(f.Number);
      return 0;
    }
    size += KeyPartWidth(*info);
  }
  return size;
}

void FillDescriptor(TIndexDesc& d, std::string_view name, const TIndexDefinition& def, bool unique,
                    unsigned keySize) {
  // Clearing first matters beyond tidiness: VerifiedKeyWidth rejects a descriptor with a field
  // number left over after the last key field.
  d.Clear();
  d.SetName(name);
  d.SetKeySize(static_cast<std::uint16_t>(keySize));
  d.SetDescending(def.Descending);
  d.SetCaseInsensitive(def.CaseInsensitive);
  d.SetUnique(unique);
  d.SetCompression(def.Compression);
  d.SetFieldCount(static_cast<std::uint8_t>(def.Fields.size()));
  for (unsigned i = 0; i < def.Fields.size(); ++i) {
    d.SetIndexField(i, def.Fields[i].Number);
    // The flag of the whole index is folded into each field's byte, so a single field cannot opt
    // out of a descending index.
    d.SetFieldDescending(i, def.Descending || def.Fields[i].Descending);
  }
  d.SetNoKeyStats(def.NoKeyStats);
}

// Shared checks of the primary and secondary definitions after the name checks.
unsigned CheckedKeySize(const TIndexDefinition& def, bool unique, const TFieldLookup& lookup,
                        unsigned maxKeySize, std::string_view indexName,
                        std::string_view tableName) {
  std::int16_t badField = 0;
  std::string badName;
  unsigned size = DefinitionKeySize(def, lookup, badField, badName);
  if (size == 0)
    DataEngine().RaiseError(TARNIX_SEARCHCOLREQD,
                            {.TableName = tableName, .FieldName = badName, .IndexName = indexName});
  // Keys of a non-unique index end in a 4-byte RecordID, which counts towards both limits. A BCD
  // field alone makes 1 + 8 = 9 bytes, or 13 when the index is not unique.
  if (!unique) size += 4;
  if (size > MaxKeySize || size > maxKeySize)
    DataEngine().RaiseError(TARNIX_INDEXLIMIT, {.TableName = tableName, .IndexName = indexName});
  return size;
}

}  // namespace

bool TIndexDesc::IsEmpty() const {
  return std::all_of(Bytes.begin(), Bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::string_view TIndexDesc::Name() const {
  // The length byte may come from a damaged file, so it is capped to stay inside the name area.
  // The view points into Bytes and changes with them.
  unsigned len = std::min<unsigned>(Bytes[0], MaxNameLength);
  return {reinterpret_cast<const char*>(&Bytes[1]), len};
}

void TIndexDesc::SetName(std::string_view name) {
  std::size_t len = CutLength(name, MaxNameLength);
  // The whole name area is cleared so that no tail of a longer old name remains. For that reason
  // name must not point into this descriptor's own Bytes.
  std::fill(Bytes.begin(), Bytes.begin() + 1 + MaxNameLength, 0);
  Bytes[0] = static_cast<std::uint8_t>(len);
  std::copy_n(name.begin(), len, Bytes.begin() + 1);
}

TIndexDesc DefaultPrimaryIndex() {
  TIndexDesc d;
  // One has-value byte plus the 4-byte RecordID; VerifyIndexDescs expects the size to match the
  // field.
  d.SetKeySize(5);
  d.SetUnique(true);
  d.SetFieldCount(1);
  d.SetIndexField(0, RecordIDFieldNumber);
  return d;
}

const TFieldDesc* KeyFieldDesc(std::int16_t number, const TFieldLookup& lookup) {
  if (number == RecordIDFieldNumber) return &RecordIDFieldDesc();
  if (number == RecordHashFieldNumber) return &RecordHashFieldDesc();
  // The hidden fields have negative numbers and are answered above, so they resolve even with an
  // empty lookup. Calling an empty std::function would throw.
  if (number <= 0 || !lookup) return nullptr;
  return lookup(number);
}

unsigned KeyPartWidth(const TFieldDesc& field) {
  // A BCD value takes 8 bytes in a key, not the 34 of its stored form.
  return 1u + (field.DataType == dtBCD ? 8u : field.PhysicalSize);
}

bool ValidIndexNameStart(std::string_view name) {
  if (name.empty()) return false;
  // Plain char may be signed, so without the cast bytes from 128 up could compare as negative.
  unsigned char c = static_cast<unsigned char>(name[0]);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

void TIndexDescs::SetPrimaryIndex(TIndexHeader& header, const TIndexDefinition& def,
                                  const TFieldLookup& lookup, unsigned maxKeySize,
                                  std::string_view tableName) {
  const TIndexDesc& cur = Slots[0];
  // A primary key may be set only while the slot is unused or still keyed on RecordID first, as
  // the default is. Another primary key has to be dropped before a new one is set.
  if (cur.KeySize() != 0 && !(cur.FieldCount() > 0 && cur.IndexField(0) == RecordIDFieldNumber))
    DataEngine().RaiseError(TARNIX_PRIMARYKEYREDEFINE, {.TableName = tableName});
  if (def.Fields.empty() || def.Fields.size() > MaxIndexFields)
    DataEngine().RaiseError(TARNIX_INDEXLIMIT, {.TableName = tableName});
  // Uniqueness is passed as true whatever def.Unique says, so no RecordID suffix is counted.
  unsigned keySize = CheckedKeySize(def, true, lookup, maxKeySize, "Primary", tableName);
  FillDescriptor(Slots[0], "", def, true, keySize);
  header.SetRootPage(0, 0);
}

unsigned TIndexDescs::AddSecondaryIndex(TIndexHeader& header, const TIndexDefinition& def,
                                        const TFieldLookup& lookup, unsigned maxKeySize,
                                        std::string_view tableName) {
  unsigned count = std::min<unsigned>(header.SecondaryIndexCount(), MaxSecondaryIndexes);
  if (count >= MaxSecondaryIndexes || def.Fields.empty() || def.Fields.size() > MaxIndexFields)
    DataEngine().RaiseError(TARNIX_INDEXLIMIT, {.TableName = tableName});
  std::string_view name = Trim(def.Name);
  // The cut comes before the checks below, so they see the name that will be stored.
  name = name.substr(0, CutLength(name, TIndexDesc::MaxNameLength));
  if (name.empty()) DataEngine().RaiseError(TARNIX_INDEXNAMEREQUIRED, {.TableName = tableName});
  if (!ValidIndexNameStart(name))
    DataEngine().RaiseError(TARNIX_INVALIDINDEXNAME, {.TableName = tableName, .IndexName = name});
  for (unsigned slot = 1; slot <= count; ++slot)
    if (SameText(Trim(Slots[slot].Name()), name))
      DataEngine().RaiseError(TARNIX_INDEXEXISTS, {.TableName = tableName, .IndexName = name});
  unsigned keySize = CheckedKeySize(def, def.Unique, lookup, maxKeySize, name, tableName);
  // Taking the slot right after the last one keeps the secondary indexes free of gaps, which the
  // loops over 1..count depend on.
  unsigned slot = count + 1;
  FillDescriptor(Slots[slot], name, def, def.Unique, keySize);
  header.SetRootPage(slot, 0);
  header.SetAuxRootPage(slot, 0);
  header.SetSecondaryIndexCount(static_cast<std::uint8_t>(slot));
  return slot;
}

// Stores the definition without checking it and with a fixed key size. To pass VerifyIndexDescs,
// def must bring the name "Sys Text", full compression, NoKeyStats and string or memo fields.
void TIndexDescs::SetTextIndex(const TIndexDefinition& def) {
  // The full-text key: 3 bytes, a 61-byte word, a 4-byte number.
  FillDescriptor(Slots[TextIndexSlot], Trim(def.Name), def, def.Unique, 68);
}

void TIndexDescs::DropIndex(TIndexHeader& header, unsigned slot, bool remove) {
  if (slot >= IndexSlotCount) return;
  unsigned count = std::min<unsigned>(header.SecondaryIndexCount(), MaxSecondaryIndexes);
  if (remove && slot >= 1 && slot <= count) {
    // Later indexes move down together with their root pages. With 3 indexes, dropping slot 2
    // moves slot 3 into it, clears slot 3 and leaves a count of 2, so slot numbers above the
    // dropped one are no longer valid afterwards.
    for (unsigned s = slot; s < count; ++s) {
      Slots[s] = Slots[s + 1];
      header.SetRootPage(s, header.RootPage(s + 1));
      header.SetAuxRootPage(s, header.AuxRootPage(s + 1));
    }
    Slots[count].Clear();
    header.SetRootPage(count, 0);
    header.SetAuxRootPage(count, 0);
    header.SetSecondaryIndexCount(static_cast<std::uint8_t>(count - 1));
    return;
  }
  // Otherwise the index loses its root pages but keeps its definition, except that slot 0 goes
  // back to the default primary index.
  header.SetRootPage(slot, 0);
  header.SetAuxRootPage(slot, 0);
  if (slot == 0) Slots[0] = DefaultPrimaryIndex();
}

int TIndexDescs::FindIndex(const TIndexHeader& header, std::string_view name) const {
  name = Trim(name);
  unsigned count = std::min<unsigned>(header.SecondaryIndexCount(), MaxSecondaryIndexes);
  // The search starts at the primary index, whose name is empty, so a blank name finds slot 0. The
  // full-text index is not searched.
  for (unsigned slot = 0; slot <= count; ++slot)
    if (SameText(Trim(Slots[slot].Name()), name)) return static_cast<int>(slot);
  return -1;
}

namespace {

// Key fields of one descriptor: 1..128 valid numbers, nothing after a 0; returns the key
// size they make (without the RecordID suffix), 0 when invalid.
unsigned VerifiedKeyWidth(const TIndexDesc& d, const TFieldLookup& lookup, bool textIndex) {
  unsigned n = d.FieldCount();
  if (n < 1 || n > MaxIndexFields) return 0;
  unsigned size = 0;
  // The loop covers all 128 entries, not just the first n, to catch field numbers stored past the
  // count.
  for (unsigned i = 0; i < MaxIndexFields; ++i) {
    std::int16_t f = d.IndexField(i);
    if (i >= n) {
      if (f != 0) return 0;
      continue;
    }
    const TFieldDesc* info = KeyFieldDesc(f, lookup);
    if (!info) return 0;
    // The full-text index takes only strings and memo BLOBs, while other indexes take no BLOB at
    // all.
    if (textIndex) {
      bool memo = info->DataType == dtBlob && info->SubType == stMemo;
      if (info->DataType != dtString && !memo) return 0;
    } else if (IsBlob(*info)) {
      return 0;
    }
    size += KeyPartWidth(*info);
  }
  return size;
}

}  // namespace

bool VerifyIndexDescs(const TIndexHeader& header, const TIndexDescs& descs, std::uint32_t pageCount,
                      unsigned pageDataSize, const TFieldLookup& lookup, std::string* problem) {
  const auto fail = [&](std::string text) {
    if (problem != nullptr) *problem = std::move(text);
    return false;
  };
  const std::string pages = " beyond the last page " + std::to_string(pageCount);
  if (header.FirstFreePage() > pageCount) {
    return fail("index header: FirstFreePage " + std::to_string(header.FirstFreePage()) + pages);
  }
  unsigned count = header.SecondaryIndexCount();
  // The count is refused rather than capped as elsewhere, and before the loop uses it to index
  // Slots.
  if (count > MaxSecondaryIndexes) {
    return fail("index header: SecondaryIndexCount " + std::to_string(count) + " above " +
                std::to_string(MaxSecondaryIndexes));
  }
  for (unsigned slot = 0; slot <= count; ++slot) {
    const TIndexDesc& d = descs.Slots[slot];
    const std::string what = "index descriptor " + std::to_string(slot);
    // Tests the raw byte because Name() would hide an excessive length by capping it.
    if (d.Bytes[0] > TIndexDesc::MaxNameLength) return fail(what + ": name length too long");
    std::string_view name = d.Name();
    if (slot == 0) {
      // An all-zero slot 0 fails here too, since its Unique byte is 0.
      if (!name.empty() || !d.Unique())
        return fail(what + ": the primary index is named or not unique");
    } else {
      if (!ValidIndexNameStart(name)) return fail(what + ": invalid name");
      for (unsigned other = 1; other < slot; ++other)
        if (SameText(Trim(descs.Slots[other].Name()), Trim(name))) {
          return fail(what + ": the name of descriptor " + std::to_string(other));
        }
    }
    // Compression() reads unknown codes as None, so only the raw code reveals them.
    if (d.CompressionCode() > 3) {
      return fail(what + ": CompressionCode " + std::to_string(d.CompressionCode()));
    }
    unsigned width = VerifiedKeyWidth(d, lookup, false);
    if (width == 0 || width > MaxKeySize || width > pageDataSize / 3) {
      return fail(what + ": key fields of width " + std::to_string(width) +
                  " unknown or too wide for the pages");
    }
    // The stored size drives the pages; it must be the one the fields make.
    if (d.KeySize() != width + (d.Unique() ? 0 : 4)) {
      return fail(what + ": KeySize " + std::to_string(d.KeySize()) + " where the fields make " +
                  std::to_string(width + (d.Unique() ? 0 : 4)));
    }
    // Page 0 passes, as it must: new and emptied indexes have their roots set to 0.
    if (header.RootPage(slot) > pageCount || header.AuxRootPage(slot) > pageCount) {
      return fail(what + ": root page " +
                  std::to_string(std::max(header.RootPage(slot), header.AuxRootPage(slot))) +
                  pages);
    }
  }
  const TIndexDesc& text = descs.Slots[TextIndexSlot];
  if (!text.IsEmpty()) {
    // The key size is fixed at 68, so the width of the fields serves only to show that they are
    // valid.
    if (text.Name() != "Sys Text" || text.KeySize() != 68 || text.CompressionCode() != 3 ||
        !text.NoKeyStats() || VerifiedKeyWidth(text, lookup, true) == 0)
      return fail("text index descriptor: not the one the text index takes");
    if (header.RootPage(TextIndexSlot) > pageCount || header.AuxRootPage(TextIndexSlot) > pageCount)
      return fail("text index descriptor: root page" + pages);
  }
  return true;
}

}  // namespace tarnix
