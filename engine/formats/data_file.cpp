/*
 * Keeps a table's data file: a header image in memory, the field descriptors behind it and the
 * record slots numbered from 1. Setters change the image and flag it; StageHeader adds a new
 * change count and time, and WriteHeader puts it into the file, while the descriptors have a flag
 * and a write of their own. Opening runs in a fixed order, since the header's counts size the
 * descriptor read and the descriptors must agree with the record size before slots are used. Slots
 * are taken from a free chain headed in the header, or else at the end, and the record count moves
 * along with them.
 */
#include "engine/formats/data_file.h"

#include <algorithm>
#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/core/little_endian.h"
#include "engine/formats/field_rules.h"
#include "engine/formats/field_values.h"
#include "engine/formats/record_image.h"
#include "engine/formats/short_string.h"
#include "engine/session/cursor/data_cursor.h"

namespace tarnix {

namespace {

// Header positions.
constexpr std::size_t hChangeCount = 0;
constexpr std::size_t hFormatVersion = 8;
constexpr std::size_t hSignatureDigest = 9;
// The digest before takes 16 bytes, 9 + 16 = 25, so from here on the numbers stand unaligned and
// go through the Load and Store helpers instead of casts.
constexpr std::size_t hFirstFreeRecord = 25;
constexpr std::size_t hNextRecordNumber = 29;
constexpr std::size_t hLastRecordID = 33;
constexpr std::size_t hLastAutoIncValue = 37;
constexpr std::size_t hRecordCount = 41;
constexpr std::size_t hRecordSize = 45;
constexpr std::size_t hFieldCount = 47;
constexpr std::size_t hBlobFieldCount = 49;
constexpr std::size_t hBlobBlockSize = 51;
constexpr std::size_t hLastBlobVersion = 55;
constexpr std::size_t hIndexPageSize = 59;
constexpr std::size_t hLastUpdated = 63;
// A length byte and then the text, 172 - 71 = 101 bytes in all; a longer description would run
// into the encryption flag.
constexpr std::size_t hDescription = 71;
constexpr std::size_t hEncrypted = 172;
constexpr std::size_t hPasswordDigest = 173;
constexpr std::size_t hLocaleID = 189;
constexpr std::size_t hUserMajorVersion = 193;
constexpr std::size_t hUserMinorVersion = 195;
constexpr std::size_t hChangedFlag = 197;

}  // namespace

TDataFile::TDataFile(TBufferedFileOwner& owner) : TBufferedFile(owner, ukRecord) {}

TDataFile::~TDataFile() = default;

void TDataFile::RaiseHeaderCorrupt(std::string_view detail) const {
  RaiseFileError(TARNIX_HEADERCORRUPT, detail);
}

// --- files -----------------------------------------------------------------------------

void TDataFile::OpenFile() {
  // An open file is not opened again, so the same call reloads the definition of one. The cache is
  // reset last, when the record size has been checked against the fields.
  if (!IsOpen) TEngineFile::OpenFile();
  Header_.fill(0);
  Fields_.clear();
  FieldsChanged_ = false;
  ReadHeader();
  CheckOpenedHeader();
  ReadFieldDescs();
  ResetCache();
}

void TDataFile::CheckOpenedHeader() {
  const std::uint8_t version = FormatVersion();
  if (version != TDataEngine::CurrentTableVersion) {
    // An older version has an error of its own; a newer one is reported like a foreign signature.
    RaiseFileError(version < TDataEngine::CurrentTableVersion ? TARNIX_OLDVERSION
                                                              : TARNIX_BADSIGNATURE);
  }
  const std::uint8_t* digest = Header_.data() + hSignatureDigest;
  const TDataEngine& engine = DataEngine();
  // Either of two digests will do: the one the engine has now or its default one.
  if (std::memcmp(digest, engine.SignatureDigest().data(), 16) != 0 &&
      std::memcmp(digest, engine.DefaultSignatureDigest().data(), 16) != 0) {
    RaiseFileError(TARNIX_BADSIGNATURE);
  }
  if (FieldCount() > MaxFieldCount) {
    RaiseHeaderCorrupt("data header: FieldCount " + std::to_string(FieldCount()) + " above " +
                       std::to_string(MaxFieldCount));
  }
  // Counts that decide where slots are read and which slot a new record takes.
  const std::int32_t next = NextRecordNumber();
  const std::int32_t firstFree = FirstFreeRecord();
  // The slots in use or free are 1 to next - 1, and 0 means no free chain. With next 5 a first
  // free record of 4 passes and 5 is refused; a new table has 1 and 0.
  if (next < 1 || firstFree < 0 || firstFree >= next) {
    RaiseHeaderCorrupt("data header: NextRecordNumber " + std::to_string(next) +
                       " and FirstFreeRecord " + std::to_string(firstFree) + " disagree");
  }
  if (Encrypted()) {
    // Without a callback nobody can vouch for the password, so an encrypted table is refused.
    if (HasPassword == nullptr || !HasPassword(PasswordContext, PasswordDigest())) {
      RaiseFileError(TARNIX_NOTSUFFTABLERIGHTS);
    }
  }
}

void TDataFile::CreateFile() {
  TBufferedFile::CreateFile();
  Header_.fill(0);
  Fields_.clear();
  FieldsChanged_ = false;
  Header_[hFormatVersion] = TDataEngine::CurrentTableVersion;
  std::memcpy(Header_.data() + hSignatureDigest, DataEngine().SignatureDigest().data(), 16);
  // The number the first record will take. PageCount derives from it and is 0 now.
  StoreI32(Header_.data() + hNextRecordNumber, 1);
  FlagHeader();
}

// --- table definition --------------------------------------------------------------------

void TDataFile::SetTableInfo(std::uint32_t localeId, std::uint16_t userMajorVersion,
                             std::int32_t lastAutoIncValue, std::uint32_t blobBlockSize,
                             std::uint32_t indexPageSize, std::string_view description,
                             const TMD5Digest& passwordDigest, bool encrypted,
                             std::uint16_t userMinorVersion) {
  std::uint8_t* h = Header_.data();
  StoreU32(h + hLocaleID, localeId);
  StoreU16(h + hUserMajorVersion, userMajorVersion);
  StoreI32(h + hLastAutoIncValue, lastAutoIncValue == -1 ? 0 : lastAutoIncValue);
  StoreU32(h + hBlobBlockSize, blobBlockSize);
  StoreU32(h + hIndexPageSize, indexPageSize);
  StoreShortString(h + hDescription, MaxDescriptionLength, description);
  std::memcpy(h + hPasswordDigest, passwordDigest.data(), 16);
  // Encrypted() tests for the value 1, so the flag is stored as exactly 1 or 0.
  h[hEncrypted] = encrypted ? 1 : 0;
  StoreU16(h + hUserMinorVersion, userMinorVersion);
  FlagHeader();
}

// Everything is checked on the caller's copy, and Fields_ is replaced after the last test, so a
// refused definition leaves the current one in place.
void TDataFile::SetFieldDescs(std::vector<TFieldDesc> descs) {
  if (descs.size() > MaxFieldCount) RaiseFileError(TARNIX_FLDLIMIT);
  unsigned blobs = 0;
  for (const TFieldDesc& f : descs) {
    // The layout must stay computable: an oversized declared size would wrap PhysicalSize.
    if (!f.Computed &&
        (!IsKnownDataType(f.DataType) ||
         (IsSizedType(f.DataType) && f.Size > MaxDeclaredSize(f.DataType, f.SubType)))) {
      DataEngine().RaiseError(TARNIX_INVALIDFLDTYPE,
                              {.TableName = GetFileName(), .FieldName = f.FieldName});
    }
    if (IsBlobType(f.DataType)) ++blobs;
  }
  if (blobs > MaxBlobFieldCount) RaiseFileError(TARNIX_BLOBLIMIT);
  // The record layout follows from the types alone; recomputing it keeps the cache and the
  // cursors inside the record whatever offsets the caller brought.
  const std::uint32_t size = RoundRecordSize(AssignFieldLayout(descs));
  // Tested while the size still has 32 bits: the header keeps 16, and the cast below would turn
  // 65540 into 4.
  if (size > MaxRecordSize) RaiseFileError(TARNIX_RECTOOBIG);
  Fields_ = std::move(descs);
  std::uint8_t* h = Header_.data();
  StoreU16(h + hFieldCount, static_cast<std::uint16_t>(Fields_.size()));
  StoreU16(h + hBlobFieldCount, static_cast<std::uint16_t>(blobs));
  StoreU16(h + hRecordSize, static_cast<std::uint16_t>(size));
  FlagHeader();
  // Separate from the header's flag: WriteHeader does not write the descriptors, WriteFieldDescs
  // does.
  FieldsChanged_ = true;
  if (BufferCount() == 0) ResetCache();
}

// Changes what can change without moving a byte of the records: type, size, scale and offset stay
// as they are. The number is the position in the list from 1, not the FieldNumber, which this call
// may itself replace.
void TDataFile::SetFieldAttributes(int number, const TFieldDesc& desc) {
  if (number < 1 || number > static_cast<int>(Fields_.size())) {
    DataEngine().RaiseError(TARNIX_OUTOFRANGE,
                            {.TableName = GetFileName(), .FieldName = desc.FieldName});
  }
  TFieldDesc& f = Fields_[static_cast<std::size_t>(number - 1)];
  // A new SubType can alter the space a value takes. The new one is therefore measured with the
  // field's present type and size, and refused if the fields behind it would have to move.
  if (PhysicalSizeOf(f.DataType, desc.SubType, f.Size) != f.PhysicalSize) {
    DataEngine().RaiseError(TARNIX_INVALIDFLDTYPE,
                            {.TableName = GetFileName(), .FieldName = desc.FieldName});
  }
  f.FieldNumber = desc.FieldNumber;
  f.FieldName = desc.FieldName;
  f.SubType = desc.SubType;
  f.FieldDescription = desc.FieldDescription;
  f.Required = desc.Required;
  f.MinValue = desc.MinValue;
  f.MaxValue = desc.MaxValue;
  f.DefaultValue = desc.DefaultValue;
  FieldsChanged_ = true;
}

void TDataFile::ReadFieldDescs() {
  const std::size_t count = FieldCount();
  // The count sizes both the buffer and the read, so it is bounded here too and not just when the
  // file is opened.
  if (count > MaxFieldCount) {
    RaiseHeaderCorrupt("data header: FieldCount " + std::to_string(count) + " above " +
                       std::to_string(MaxFieldCount));
  }
  std::vector<std::uint8_t> bytes(count * FieldDescSize);
  if (count > 0) {
    // The read depends on the position the seek has set, so both stay under one lock.
    TEngineIOLock io(*this);
    SeekFile(soBeginning, DataHeaderSize);
    ReadBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
  std::vector<TFieldDesc> fields(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!DecodeFieldDesc(bytes.data() + i * FieldDescSize, fields[i])) {
      RaiseHeaderCorrupt("field descriptor " + std::to_string(i + 1) + " cannot be read");
    }
  }
  // Checked before they replace the current ones: a failed re-read keeps descriptors that
  // fit the records.
  CheckLayout(fields);
  Fields_ = std::move(fields);
  FieldsChanged_ = false;
}

// Recomputes each value's size from its type and checks that the offsets and the record
// size are the ones the types make; anything else would place reads outside the record.
void TDataFile::CheckLayout(std::vector<TFieldDesc>& fields) const {
  // Walks the offsets as the writer laid them out. With prefix size P and two fields of physical
  // size 4 and 10, the fields must start at P and P + 5, and P + 16, rounded, must be the record
  // size.
  std::uint32_t offset = RecordPrefixSize;
  for (TFieldDesc& f : fields) {
    const std::string field = "field " + std::to_string(f.FieldNumber) + " '" + f.FieldName + "'";
    if (!IsKnownDataType(f.DataType)) {
      RaiseHeaderCorrupt(field + ": unknown type " + std::to_string(f.DataType));
    }
    // Comes before PhysicalSizeOf, whose result an oversized Size could wrap into one that looks
    // valid.
    if (IsSizedType(f.DataType) && f.Size > MaxDeclaredSize(f.DataType, f.SubType)) {
      RaiseHeaderCorrupt(field + ": Size " + std::to_string(f.Size) + " above " +
                         std::to_string(MaxDeclaredSize(f.DataType, f.SubType)));
    }
    f.PhysicalSize = PhysicalSizeOf(f.DataType, f.SubType, f.Size);
    f.PhysicalScale = f.Scale;
    if (f.Offset != offset) {
      RaiseHeaderCorrupt(field + ": Offset " + std::to_string(f.Offset) + " where " +
                         std::to_string(offset) + " follows from the fields before");
    }
    // Each field takes one byte more than its value.
    offset += f.PhysicalSize + 1u;
  }
  if (RecordSize() != RoundRecordSize(offset)) {
    RaiseHeaderCorrupt("data header: RecordSize " + std::to_string(RecordSize()) + " where " +
                       std::to_string(RoundRecordSize(offset)) + " follows from the fields");
  }
}

// Tells whether there was anything to write. The flag is cleared at the end, so that descriptors
// whose write raised are still due at the next call. A table without fields skips the transfer but
// counts as written.
bool TDataFile::WriteFieldDescs() {
  if (!FieldsChanged_) return false;
  std::vector<std::uint8_t> bytes(Fields_.size() * FieldDescSize);
  for (std::size_t i = 0; i < Fields_.size(); ++i) {
    EncodeFieldDesc(Fields_[i], bytes.data() + i * FieldDescSize);
  }
  if (!bytes.empty()) {
    TEngineIOLock io(*this);
    SeekFile(soBeginning, DataHeaderSize);
    WriteBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
  if (Owner().ForceBufferFlush()) FlushFile();
  Owner().MarkTableWritten();
  FieldsChanged_ = false;
  return true;
}

// Looks up by position, from 1, whereas FindFieldDesc goes by FieldNumber; the two differ once
// SetFieldAttributes has renumbered a field. The pointer leads into Fields_ and is dead as soon as
// the definition is read or set again.
const TFieldDesc* TDataFile::GetFieldDesc(int number) const {
  if (number == RecordIDFieldNumber) return &RecordIDFieldDesc();
  if (number == RecordHashFieldNumber) return &RecordHashFieldDesc();
  if (number >= 1 && number <= static_cast<int>(Fields_.size())) {
    return &Fields_[static_cast<std::size_t>(number - 1)];
  }
  return nullptr;
}

// Needs a search, as the FieldNumber of a field need not be its position.
const TFieldDesc* TDataFile::FindFieldDesc(int number) const {
  if (number == RecordIDFieldNumber) return &RecordIDFieldDesc();
  if (number == RecordHashFieldNumber) return &RecordHashFieldDesc();
  for (const TFieldDesc& f : Fields_) {
    if (f.FieldNumber == number) return &f;
  }
  return nullptr;
}

// The hidden fields are asked first, so a table's own field of the same name is not found by it.
const TFieldDesc* TDataFile::FindFieldDescByName(std::string_view name) const {
  if (const TFieldDesc* hidden = FindHiddenFieldDesc(name)) return hidden;
  for (const TFieldDesc& f : Fields_) {
    if (SameFieldName(f.FieldName, name)) return &f;
  }
  return nullptr;
}

int TDataFile::FieldNumberOf(std::string_view name) const {
  const TFieldDesc* f = FindFieldDescByName(name);
  // 0 stands for an unknown name; VerifyHeader demands that a table's own fields are numbered from
  // 1.
  return f ? f->FieldNumber : 0;
}

// --- header ------------------------------------------------------------------------------

std::int32_t TDataFile::FirstFreeRecord() const {
  // Head of the chain of free slots, each of which holds the number of the next; 0 means that no
  // slot is free.
  return LoadI32(Header_.data() + hFirstFreeRecord);
}
void TDataFile::SetFirstFreeRecord(std::int32_t value) {
  StoreI32(Header_.data() + hFirstFreeRecord, value);
  FlagHeader();
}
std::int32_t TDataFile::NextRecordNumber() const {
  return LoadI32(Header_.data() + hNextRecordNumber);
}
std::int32_t TDataFile::LastRecordID() const {
  return LoadI32(Header_.data() + hLastRecordID);
}
void TDataFile::SetLastRecordID(std::int32_t value) {
  StoreI32(Header_.data() + hLastRecordID, value);
  FlagHeader();
}
std::int32_t TDataFile::NextRecordID() {
  // The counter is stored before it is handed out, so two calls in a row start from different
  // values.
  SetLastRecordID(NextCounterValue(LastRecordID()));
  return LastRecordID();
}
std::int32_t TDataFile::LastAutoIncValue() const {
  return LoadI32(Header_.data() + hLastAutoIncValue);
}
void TDataFile::SetLastAutoIncValue(std::int32_t value) {
  StoreI32(Header_.data() + hLastAutoIncValue, value);
  FlagHeader();
}
std::int32_t TDataFile::RecordCount() const {
  return LoadI32(Header_.data() + hRecordCount);
}
void TDataFile::SetRecordCount(std::int32_t value) {
  StoreI32(Header_.data() + hRecordCount, value);
  FlagHeader();
}
void TDataFile::IncRecordCount() {
  SetRecordCount(RecordCount() + 1);
}
void TDataFile::DecRecordCount() {
  // Stays at 0 when the stored count is already too low, rather than going negative.
  SetRecordCount(RecordCount() > 0 ? RecordCount() - 1 : 0);
}
std::int32_t TDataFile::LastBlobVersion() const {
  return LoadI32(Header_.data() + hLastBlobVersion);
}
std::int32_t TDataFile::NextBlobVersion() {
  StoreI32(Header_.data() + hLastBlobVersion, NextCounterValue(LastBlobVersion()));
  FlagHeader();
  return LastBlobVersion();
}

std::uint16_t TDataFile::RecordSize() const {
  return LoadU16(Header_.data() + hRecordSize);
}
std::uint16_t TDataFile::FieldCount() const {
  return LoadU16(Header_.data() + hFieldCount);
}
std::uint16_t TDataFile::BlobFieldCount() const {
  return LoadU16(Header_.data() + hBlobFieldCount);
}
std::uint32_t TDataFile::BlobBlockSize() const {
  return LoadU32(Header_.data() + hBlobBlockSize);
}
std::uint32_t TDataFile::IndexPageSize() const {
  return LoadU32(Header_.data() + hIndexPageSize);
}
std::uint32_t TDataFile::LocaleID() const {
  return LoadU32(Header_.data() + hLocaleID);
}
std::uint16_t TDataFile::UserMajorVersion() const {
  return LoadU16(Header_.data() + hUserMajorVersion);
}
std::uint16_t TDataFile::UserMinorVersion() const {
  return LoadU16(Header_.data() + hUserMinorVersion);
}
bool TDataFile::Encrypted() const {
  return Header_[hEncrypted] == 1;
}
std::string_view TDataFile::Description() const {
  std::string_view text;
  // A length byte beyond the area is cut to the area rather than read past it.
  if (!LoadShortString(Header_.data() + hDescription, MaxDescriptionLength, text)) {
    text = std::string_view(reinterpret_cast<const char*>(Header_.data() + hDescription + 1),
                            MaxDescriptionLength);
  }
  return text;
}
TMD5Digest TDataFile::PasswordDigest() const {
  TMD5Digest d;
  std::memcpy(d.data(), Header_.data() + hPasswordDigest, d.size());
  return d;
}
double TDataFile::LastUpdated() const {
  // The file counts its days from another origin than the engine: DateDelta is added here and
  // taken off in StageHeader, and both must use the same value.
  return LoadDouble(Header_.data() + hLastUpdated) + DateDelta;
}

// Only looks and takes nothing, so a caller can lock the slot first and hand its number to
// TakeRecordSlot as the expected one. With first free 7 and next 20 it answers 7; without a free
// chain it answers 20.
std::int32_t TDataFile::NewRecordSlot() const {
  return FirstFreeRecord() != 0 ? FirstFreeRecord() : NextRecordNumber();
}

// --- buffered file kind --------------------------------------------------------------------

void TDataFile::AfterAppend() {
  // TakeRecordSlot does not move this number itself. One slot is added here, while AppendSlots
  // adds its whole count on its own.
  StoreI32(Header_.data() + hNextRecordNumber, NextRecordNumber() + 1);
  FlagHeader();
}

std::uint32_t TDataFile::ReadAheadSize() const {
  // Half of what the cache holds, but at least 1: a capacity of 1 would otherwise give 0.
  return std::max<std::uint32_t>(static_cast<std::uint32_t>(Capacity() / 2), 1);
}

std::uint32_t TDataFile::ReadAheadCount(TDataCursor* cursor, TReadDirection direction) {
  return cursor != nullptr ? cursor->ReadAheadCount(direction) : 1;
}

// Counts free slots as well as used ones: next 5 means 4 slots. A next of 0 or less gives 0
// instead of wrapping into a huge count.
std::uint32_t TDataFile::PageCount() const {
  const std::int32_t next = NextRecordNumber();
  return next > 0 ? static_cast<std::uint32_t>(next - 1) : 0;
}

std::int32_t TDataFile::ChangeCount() const {
  return LoadI32(Header_.data() + hChangeCount);
}

void TDataFile::ReadHeader() {
  {
    TEngineIOLock io(*this);
    SeekFile(soBeginning, 0);
    ReadBuffer(Header_.data(), DataHeaderSize);
  }
  // The image now equals the file, so changes flagged or staged before the read are gone with the
  // old bytes.
  Header_[hChangedFlag] = 0;
  HeaderStaged_ = false;
}

// Until the header is written or read again, further calls return the same image without raising
// the count or moving the time, so whoever asked first and the write itself see the same bytes.
const std::uint8_t* TDataFile::StageHeader() {
  std::uint8_t* h = Header_.data();
  if (!HeaderStaged_) {
    // Added as unsigned, because a signed overflow is undefined: 2147483647 goes on to
    // -2147483648. HeaderChanged tests for a different count, not a larger one, so the wrap does
    // no harm.
    StoreI32(h + hChangeCount,
             static_cast<std::int32_t>(static_cast<std::uint32_t>(ChangeCount()) + 1));
    const double now = Clock ? Clock() : CurrentDayCount();
    StoreDouble(h + hLastUpdated, now - DateDelta);
    HeaderStaged_ = true;
  }
  return h;
}

// Answers whether the header was written. With force it is written even when unflagged, and the
// change count rises all the same.
bool TDataFile::WriteHeader(bool force) {
  if (!force && !HeaderFlagged()) return false;
  StageHeader();
  // Ends the staging, so that the next write gets a new count and time.
  HeaderStaged_ = false;
  std::uint8_t* h = Header_.data();
  {
    TEngineIOLock io(*this);
    SeekFile(soBeginning, 0);
    WriteBuffer(h, DataHeaderSize);
  }
  Owner().MarkTableWritten();
  // Cleared after the transfer: if the write raises, the header is still flagged and will be
  // written later.
  Header_[hChangedFlag] = 0;
  return true;
}

// Raises the count without staging it, so the write that follows may raise it once more, say 7 to
// 8 here and 9 there. Readers look for a difference, so a skipped number does not matter to them.
void TDataFile::MarkHeaderChanged() {
  StoreI32(Header_.data() + hChangeCount,
           static_cast<std::int32_t>(static_cast<std::uint32_t>(ChangeCount()) + 1));
  FlagHeader();
  Owner().MarkTableWritten();
}

bool TDataFile::HeaderChanged() {
  // Seen through the file's mapping, a header that ReadHeader would leave as it is costs no
  // system call. Only the in-memory flag may differ: the file keeps whatever the last write
  // had there. A staged or flagged image would change under a read: it is read.
  // The byte after the header is the low byte of the first descriptor's FieldNumber, 1: a
  // mapping shows zeros past the end of a cut file, so a file cut to the header or below
  // goes to the read, which fails as it always did.
  std::array<std::uint8_t, DataHeaderSize + 1> now;
  // Without fields no descriptor follows the header, and the byte behind it proves nothing; such a
  // table goes to the read.
  if (!HeaderStaged_ && !HeaderFlagged() && FieldCount() > 0 &&
      PeekHead(now.data(), static_cast<std::uint32_t>(now.size())) && now[DataHeaderSize] == 1) {
    now[hChangedFlag] = 0;
    if (std::memcmp(now.data(), Header_.data(), DataHeaderSize) == 0) return false;
  }
  // The count is saved first because ReadHeader overwrites the image. The new image stays in
  // either case; the answer tells whether the change count differs.
  const std::int32_t before = ChangeCount();
  ReadHeader();
  return ChangeCount() != before;
}

void TDataFile::EmptyFile() {
  // Cached slots would outlive the truncation.
  DiscardBuffers();
  TBufferedFile::EmptyFile();
  std::uint8_t* h = Header_.data();
  // The counters start again as in a new file, with next record 1 and an empty free chain.
  // Everything else in the image, such as the field counts, the description and LastBlobVersion,
  // keeps its value.
  StoreI32(h + hChangeCount, 0);
  StoreI32(h + hFirstFreeRecord, 0);
  StoreI32(h + hNextRecordNumber, 1);
  StoreI32(h + hLastRecordID, 0);
  StoreI32(h + hLastAutoIncValue, 0);
  StoreI32(h + hRecordCount, 0);
  FlagHeader();
}

// Stricter than CheckLayout: beyond sizes and offsets it tests names, numbering, scales and
// constraints, and then compares the header's counts with the real length of the file. It expects
// Fields_ to be loaded.
void TDataFile::VerifyHeader() {
  const std::uint32_t locale = LocaleID();
  if (locale != 0 && !DataEngine().IsValidLocale(locale)) {
    RaiseFileError(TARNIX_CANNOTLOADLDDRV);
  }
  std::uint32_t offset = RecordPrefixSize;
  for (std::size_t i = 0; i < Fields_.size(); ++i) {
    TFieldDesc& f = Fields_[i];
    f.PhysicalSize = PhysicalSizeOf(f.DataType, f.SubType, f.Size);
    f.PhysicalScale = f.Scale;
    bool ok = IsValidFieldNameText(f.FieldName) &&
              f.FieldNumber == static_cast<std::int32_t>(i + 1) && IsKnownDataType(f.DataType);
    // Compares with the fields before it only; over the whole loop every pair is still met once.
    for (std::size_t j = 0; ok && j < i; ++j) {
      ok = !SameFieldName(Fields_[j].FieldName, f.FieldName) &&
           Fields_[j].FieldNumber != f.FieldNumber;
    }
    if (ok) {
      // A type without a declared size must have Size 0, just as one without a scale must have
      // Scale 0 below.
      ok = IsSizedType(f.DataType) ? f.Size <= MaxDeclaredSize(f.DataType, f.SubType) : f.Size == 0;
    }
    ok = ok && HasValidConstraints(f) &&
         (HasScale(f.DataType) ? f.Scale <= MaxBcdScale : f.Scale == 0) && f.Offset == offset;
    if (!ok) {
      RaiseHeaderCorrupt("field " + std::to_string(i + 1) + " '" + f.FieldName +
                         "': name, number, type, size, scale, constraints or offset invalid");
    }
    offset += f.PhysicalSize + 1u;
  }
  if (RecordSize() != RoundRecordSize(offset)) {
    RaiseHeaderCorrupt("data header: RecordSize " + std::to_string(RecordSize()) + " where " +
                       std::to_string(RoundRecordSize(offset)) + " follows from the fields");
  }
  const std::int64_t size = GetFileSize();
  const std::int64_t start = DataStart();
  const std::int64_t recordSize = RecordSize();
  std::int64_t slots = 0;
  if (size > start) {
    // The divisor has just been matched with the fields. With 50-byte records, 200 bytes make 4
    // slots and NextRecordNumber must be 5, while 201 bytes are refused.
    if ((size - start) % recordSize != 0) {
      RaiseHeaderCorrupt("data file: " + std::to_string(size - start) +
                         " bytes after the header are no whole number of " +
                         std::to_string(recordSize) + "-byte records");
    }
    slots = (size - start) / recordSize;
  }
  if (NextRecordNumber() != slots + 1) {
    RaiseHeaderCorrupt("data header: NextRecordNumber " + std::to_string(NextRecordNumber()) +
                       " but the file holds " + std::to_string(slots) + " slots");
  }
  // 0 is allowed and means an empty chain. Just the head is tested here; the links behind it are
  // checked as TakeRecordSlot follows them.
  if (FirstFreeRecord() < 0 || FirstFreeRecord() > slots) {
    RaiseHeaderCorrupt("data header: FirstFreeRecord " + std::to_string(FirstFreeRecord()) +
                       " outside the " + std::to_string(slots) + " slots");
  }
}

bool TDataFile::Repair(TDataCursor* /*cursor*/, bool /*reportOnly*/) {
  return false;
}

// --- record slots ------------------------------------------------------------------------

void TDataFile::CheckSlotNumber(std::int64_t number) const {
  // The 64-bit parameter keeps both kinds of caller's number intact: a negative link from a record
  // stays negative, and a large unsigned number does not turn negative.
  if (number < 1 || number > static_cast<std::int64_t>(PageCount())) {
    RaiseFileError(TARNIX_FILECORRUPT, "record " + std::to_string(number) +
                                           ": outside slots 1 to " + std::to_string(PageCount()));
  }
}

// Puts a new record into the slot NewRecordSlot names and returns its number, or 0 when the slot
// could not be pinned, in which case neither the free chain nor the record count has been touched
// here. The tests all come before the first byte of the slot is changed.
std::uint32_t TDataFile::TakeRecordSlot(TDataCursor* cursor, const std::uint8_t* image,
                                        std::uint8_t status, std::uint32_t expected) {
  const std::int32_t n = NewRecordSlot();
  const bool fromChain = FirstFreeRecord() != 0;
  if (fromChain) CheckSlotNumber(n);
  // An expected number of 0 skips this test. Otherwise a chain that moved since the caller locked
  // its slot would put the record into one that is not locked.
  if (expected != 0 && static_cast<std::uint32_t>(n) != expected) {
    RaiseFileError(TARNIX_FILECORRUPT, "record " + std::to_string(n) +
                                           ": the new record's slot is not the locked slot " +
                                           std::to_string(expected));
  }
  const auto number = static_cast<std::uint32_t>(n);
  TBufferPin pin = PinBuffer(cursor, number);
  if (!pin) return 0;
  std::uint8_t* rec = pin->Data();
  std::int32_t nextFree = 0;
  if (fromChain) {
    // The chain must lead through free slots only; following it into a slot in use would
    // overwrite a record.
    if (RecordStatus(rec) != rsFree) RaiseCorrupt(number, "on the free chain but in use");
    // Read before the image is copied over it. With the chain 7, 3 the record takes 7 and the head
    // becomes 3.
    nextFree = NextFreeRecord(rec);
    if (nextFree != 0) CheckSlotNumber(nextFree);
    if (nextFree == n) RaiseCorrupt(number, "the free chain leads back to itself");
  }
  std::memcpy(rec, image, RecordSize());
  // An image marked free would leave a counted record in a slot that looks free, so it is stored
  // as new.
  SetRecordStatus(rec, status == rsFree ? rsNew : status);
  // An image that came from ReadRecordSlot has its old slot number in this place, which must not
  // remain as a link.
  SetNextFreeRecord(rec, 0);
  pin->MarkDirty();
  // For a slot at the end nextFree is still 0, which the head was already.
  SetFirstFreeRecord(nextFree);
  IncRecordCount();
  return number;
}

// Writes count images, lying one behind the other at RecordSize bytes each, straight to the file
// without going through the buffers. The images are stored as they are, so status and link have to
// be set by the caller.
void TDataFile::AppendSlots(const std::uint8_t* images, std::uint32_t count) {
  if (count == 0) return;
  if (FirstFreeRecord() != 0) RaiseCorrupt("slots appended in bulk past a free chain");
  const TDataEngine& engine = DataEngine();
  const std::uint64_t size = RecordSize();
  // Both sums are made in 64 bits, so a large count cannot wrap and slip under the limits.
  if (PageCount() + std::uint64_t{count} > engine.MaxTableRecordCount() ||
      static_cast<std::uint64_t>(DataEnd()) + count * size > engine.MaxTableFileSize()) {
    RaiseFileError(TARNIX_TABLEFULL);
  }
  // In pieces: one transfer's count is 32 bits.
  const std::uint32_t perWrite =
      std::max<std::uint32_t>(1, (std::uint32_t{1} << 24) / RecordSize());
  // With 100-byte records perWrite is 16777216 / 100 = 167772, so 400000 records go out in pieces
  // of 167772, 167772 and 64456.
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = std::min(perWrite, count - done);
    TEngineIOLock io(*this);
    // PageCount() keeps its old value through the loop, and done adds the progress; the header
    // moves on after the last piece. If a write raises, the header still names the old end and the
    // slots written so far do not count.
    SeekFile(soBeginning, UnitOffset(PageCount() + done + 1));
    WriteBuffer(images + done * size, static_cast<std::uint32_t>(n * size));
    done += n;
  }
  StoreI32(Header_.data() + hNextRecordNumber,
           NextRecordNumber() + static_cast<std::int32_t>(count));
  SetRecordCount(RecordCount() + static_cast<std::int32_t>(count));
  FlagHeader();
  Owner().MarkTableWritten();
}

// Puts the slot at the head of the free chain, so the slot freed last is the first to be used
// again. False means that it could not be pinned and nothing was changed.
bool TDataFile::FreeRecordSlot(TDataCursor* cursor, std::uint32_t number) {
  CheckSlotNumber(number);
  TBufferPin pin = PinBuffer(cursor, number);
  if (!pin) return false;
  std::uint8_t* rec = pin->Data();
  // Freeing a free slot again would tie the chain into a loop.
  if (RecordStatus(rec) == rsFree) RaiseCorrupt(number, "freed a second time");
  SetRecordStatus(rec, rsFree);
  // The link has to be set before the head moves, or the slot would point to itself. Freeing 7
  // with head 3 makes 7 lead to 3 and the head 7.
  SetNextFreeRecord(rec, FirstFreeRecord());
  pin->MarkDirty();
  SetFirstFreeRecord(static_cast<std::int32_t>(number));
  DecRecordCount();
  return true;
}

// Replaces a record in its slot; the chain and the record count stay as they are, which is why a
// free slot is refused.
bool TDataFile::WriteRecordSlot(TDataCursor* cursor, std::uint32_t number,
                                const std::uint8_t* image) {
  CheckSlotNumber(number);
  TBufferPin pin = PinBuffer(cursor, number);
  if (!pin) return false;
  std::uint8_t* rec = pin->Data();
  if (RecordStatus(rec) == rsFree) RaiseCorrupt(number, "a changed record's slot is free");
  std::memcpy(rec, image, RecordSize());
  // The copy has brought the image's own status, so this second test is about the image: one
  // marked free would take the record out of use without linking its slot into the chain.
  if (RecordStatus(rec) == rsFree) SetRecordStatus(rec, rsNew);
  SetNextFreeRecord(rec, 0);
  pin->MarkDirty();
  return true;
}

// Copies the slot as it is, free ones included, so the caller has to look at the status. On false,
// out has not been written.
bool TDataFile::ReadRecordSlot(TDataCursor* cursor, std::uint32_t number, std::uint8_t* out) {
  CheckSlotNumber(number);
  TBufferPin pin = PinBuffer(cursor, number, true, rdForward);
  if (!pin) return false;
  std::memcpy(out, pin->Data(), RecordSize());
  // In the copy of a used record the link field carries the record's own number; a free slot keeps
  // its link to the next one. The cached slot is not changed, and both writers set the field back
  // to 0.
  if (RecordStatus(out) != rsFree) SetNextFreeRecord(out, static_cast<std::int32_t>(number));
  return true;
}

}  // namespace tarnix
