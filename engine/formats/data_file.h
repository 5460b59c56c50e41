// TDataFile: the data file of a table, a buffered file whose units are the record slots
// (record n is unit n). It keeps the 512-byte header image and the field descriptors in
// memory, reads them at open and writes them when flagged.
//
// File layout:
//   0                      512                 header (below), never enciphered
//   512                    768 * FieldCount    field descriptors (engine/formats/field_desc.h)
//   512 + 768*FieldCount   RecordSize * slots  record slots 1, 2, ...
//   (engine/formats/record_image.h)
//
// Header (little-endian):
//   off size field              off size field
//     0   4  ChangeCount          59   4  IndexPageSize
//     4   4  reserved, 0          63   8  LastUpdated (double, days since 1899-12-30 - 693594)
//     8   1  FormatVersion (6)    71 101  Description (short string, up to 100)
//     9  16  SignatureDigest     172   1  Encrypted
//    25   4  FirstFreeRecord     173  16  PasswordDigest
//    29   4  NextRecordNumber    189   4  LocaleID
//    33   4  LastRecordID        193   2  UserMajorVersion
//    37   4  LastAutoIncValue    195   2  UserMinorVersion
//    41   4  RecordCount         197   1  the in-memory header-changed flag (1 after a
//    45   2  RecordSize                   normal write; ignored when read)
//    47   2  FieldCount          198 314  reserved, 0
//    49   2  BlobFieldCount
//    51   4  BlobBlockSize
//    55   4  LastBlobVersion
//
// Open checks every count and offset that later reads depend on, so a damaged file raises
// an engine error instead of reading out of bounds. Counters that give out numbers
// (RecordID, AutoInc, BLOB versions) wrap from 2,147,483,647 to 1.
//
// Ownership: owns its descriptors; the owner (table object) is a link. Threads: none of its
// own; the table object serialises its users. Requires for slot changes: the table's write
// lock is held (the caller's business).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/md5.h"
#include "engine/files/buffered_file.h"
#include "engine/formats/field_desc.h"

namespace tarnix {

inline constexpr std::uint32_t DataHeaderSize = 512;

// The number given out after `last` by the header's counters (RecordID, AutoInc, BLOB
// versions): after 2,147,483,647 (or a negative value) comes 1.
constexpr std::int32_t NextCounterValue(std::int32_t last) {
  return (last >= INT32_MAX || last < 0) ? 1 : last + 1;
}

class TDataFile : public TBufferedFile {
 public:
  explicit TDataFile(TBufferedFileOwner& owner);
  ~TDataFile() override;

  // --- files ---------------------------------------------------------------------------
  // Opens the file, reads and checks the header and the descriptors, resets the cache.
  void OpenFile() override;
  // Creates the file with an empty header (version 6, the engine's signature digest,
  // NextRecordNumber 1), flagged for writing; no descriptors yet.
  void CreateFile() override;

  // --- table definition ----------------------------------------------------------------
  void SetTableInfo(std::uint32_t localeId, std::uint16_t userMajorVersion,
                    std::int32_t lastAutoIncValue, std::uint32_t blobBlockSize,
                    std::uint32_t indexPageSize, std::string_view description,
                    const TMD5Digest& passwordDigest, bool encrypted,
                    std::uint16_t userMinorVersion);
  // Takes over the descriptors (layout recomputed from 25 on), sets FieldCount,
  // BlobFieldCount and RecordSize; TARNIX_FLDLIMIT above 1024 fields, TARNIX_INVALIDFLDTYPE
  // for an unknown type or an oversized String/Bytes/VarBytes, TARNIX_BLOBLIMIT above 128
  // BLOB fields, TARNIX_RECTOOBIG above 65534 bytes. A refused list changes nothing.
  void SetFieldDescs(std::vector<TFieldDesc> descs);
  // Replaces number, name, sub-type, description, Required, MinValue, MaxValue and
  // DefaultValue of field `number` (1..FieldCount) in place. TARNIX_OUTOFRANGE for another
  // number; TARNIX_INVALIDFLDTYPE for a sub-type that changes the field's size.
  void SetFieldAttributes(int number, const TFieldDesc& desc);
  void ReadFieldDescs();
  // Writes the descriptors when flagged; returns whether it did.
  bool WriteFieldDescs();

  // -1 and -2 give the hidden descriptors, 1..FieldCount the stored ones; else nullptr.
  const TFieldDesc* GetFieldDesc(int number) const;
  // By FieldNumber (hidden ones included).
  const TFieldDesc* FindFieldDesc(int number) const;
  // Hidden names first, then the stored names in order, without regard to case.
  const TFieldDesc* FindFieldDescByName(std::string_view name) const;
  // The field's number, 0 when there is none of that name.
  int FieldNumberOf(std::string_view name) const;
  std::span<const TFieldDesc> FieldDescs() const { return Fields_; }
  bool FieldDescsChanged() const { return FieldsChanged_; }

  // --- header --------------------------------------------------------------------------
  std::int32_t FirstFreeRecord() const;
  void SetFirstFreeRecord(std::int32_t value);
  std::int32_t NextRecordNumber() const;
  std::int32_t LastRecordID() const;
  void SetLastRecordID(std::int32_t value);
  std::int32_t NextRecordID();  // increases LastRecordID (with the wrap) and returns it
  std::int32_t LastAutoIncValue() const;
  void SetLastAutoIncValue(std::int32_t value);
  std::int32_t RecordCount() const;
  void SetRecordCount(std::int32_t value);
  void IncRecordCount();
  void DecRecordCount();
  std::int32_t LastBlobVersion() const;
  std::int32_t NextBlobVersion();  // increases LastBlobVersion (with the wrap), returns it

  std::uint16_t RecordSize() const;
  std::uint16_t FieldCount() const;
  std::uint16_t BlobFieldCount() const;
  std::uint32_t BlobBlockSize() const;
  std::uint32_t IndexPageSize() const;
  std::uint32_t LocaleID() const;
  std::uint16_t UserMajorVersion() const;
  std::uint16_t UserMinorVersion() const;
  bool Encrypted() const;
  std::string_view Description() const;
  TMD5Digest PasswordDigest() const;
  std::uint8_t FormatVersion() const { return Header_[8]; }
  // The local time of the last header write as a day count relative to 1899-12-30.
  double LastUpdated() const;
  std::array<std::uint8_t, DataHeaderSize> HeaderCopy() const { return Header_; }
  bool HeaderFlagged() const { return Header_[197] != 0; }

  // The slot the next new record takes: the head of the free chain, else a new slot.
  std::int32_t NewRecordSlot() const;

  // --- record slots (images of RecordSize bytes) ---------------------------------------
  // Writes a new record into NewRecordSlot() with the given status and NextFreeRecord 0,
  // moves the free chain on and counts the record. Returns the slot, or 0 when the cache
  // found the table changed by another process (nothing was changed; start again).
  // expected (not 0): the slot the caller locked; any other raises TARNIX_FILECORRUPT before
  // anything is written.
  std::uint32_t TakeRecordSlot(TDataCursor* cursor, const std::uint8_t* image,
                               std::uint8_t status = 0, std::uint32_t expected = 0);
  // Marks slot `number` free, pushes it onto the free chain, uncounts the record. False
  // when the table was changed by another process (start again).
  bool FreeRecordSlot(TDataCursor* cursor, std::uint32_t number);
  // Writes count images (RecordSize bytes each, written as given) into the slots after the
  // last one straight to the file, past the cache, and counts them as records. For the bulk
  // fill of a table no one else uses; requires an empty free chain. TARNIX_TABLEFULL past
  // the engine's limits.
  void AppendSlots(const std::uint8_t* images, std::uint32_t count);
  // Writes an image over the record in slot `number` (in use). False as above.
  bool WriteRecordSlot(TDataCursor* cursor, std::uint32_t number, const std::uint8_t* image);
  // Copies slot `number` into out; a slot in use carries its own number in bytes 1-4 of
  // the copy. False as above.
  bool ReadRecordSlot(TDataCursor* cursor, std::uint32_t number, std::uint8_t* out);

  // The clock of LastUpdated (days since 1899-12-30); replaceable for tests.
  double (*Clock)() = nullptr;

  // A session password whose digest matches an encrypted table's PasswordDigest; the table
  // object installs it. Without it, encrypted tables cannot be opened.
  bool (*HasPassword)(void* context, const TMD5Digest& digest) = nullptr;
  void* PasswordContext = nullptr;

  // --- buffered file kind ----------------------------------------------------------------
  void AfterAppend() override;
  std::uint32_t ReadAheadSize() const override;
  // As many records as the cursor's access pattern asks for.
  std::uint32_t ReadAheadCount(TDataCursor* cursor, TReadDirection direction) override;
  std::uint32_t PageSize() const override { return RecordSize(); }
  std::uint32_t BufferDataSize() const override { return RecordSize(); }
  std::int64_t DataStart() const override {
    return DataHeaderSize + static_cast<std::int64_t>(FieldDescSize) * FieldCount();
  }
  std::uint32_t PageCount() const override;
  std::int32_t ChangeCount() const override;
  void ReadHeader() override;
  bool WriteHeader(bool force) override;
  // The header as the next WriteHeader writes it, its change counter moved and its time of
  // the last change set now (a journal compares it with the old one beforehand); that write
  // then takes it as it is.
  const std::uint8_t* StageHeader();
  void MarkHeaderChanged() override;
  void EmptyFile() override;
  void VerifyHeader() override;
  bool Repair(TDataCursor* cursor, bool reportOnly) override;
  // Re-reads the header and says whether its change counter moved; a header the file's
  // mapping shows unchanged is not read at all.
  bool HeaderChanged() override;

 private:
  void FlagHeader() { Header_[197] = 1; }
  void CheckOpenedHeader();
  void CheckLayout(std::vector<TFieldDesc>& fields) const;
  // TARNIX_HEADERCORRUPT; detail: the header item or descriptor that disagrees.
  [[noreturn]] void RaiseHeaderCorrupt(std::string_view detail) const;
  // Slot number checked against the slots in the file.
  void CheckSlotNumber(std::int64_t number) const;

  std::array<std::uint8_t, DataHeaderSize> Header_{};
  bool HeaderStaged_ = false;
  std::vector<TFieldDesc> Fields_;
  bool FieldsChanged_ = false;
};

}  // namespace tarnix
