/*
 * Holds an index file's header and descriptor images in memory, where they are changed in place
 * and flagged, then written whole by WriteHeader and WriteIndexDescs. Pages go through the
 * inherited cache as decoded TIndexPage objects. Opening reads the header, checks version and
 * signature, and then loads the descriptors from which the page and key formats derive. New pages
 * come from a free chain linked through NextPage, or from the end of the file when the chain is
 * empty. Root and descriptor changes advance counters that show whether a remembered tree descent
 * is stale.
 */
#include "engine/formats/index_file.h"

#include <algorithm>
#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/formats/btree/btree.h"

namespace tarnix {

// --- TIndexPage ---------------------------------------------------------------------------------

// The entries live in Content; the buffer's own data block stays empty.
TIndexPage::TIndexPage(TIndexFile& file) : TPage(file, 0), File_(file) {}

// The slot selects the page format, and LoadFrom decodes with the format set here, so this has to
// run before an image is loaded.
void TIndexPage::Init(std::uint32_t indexNumber) {
  TPage::Init(indexNumber);
  Slot_ = indexNumber % IndexSlotCount;
  Corrupt_ = false;
  Content.Init(File_.PageFormat(Slot_), ptRootBranch);
}

// The content starts anew here, so AllocatePage reads the page's free-chain link before calling
// this.
void TIndexPage::Reset(unsigned slot, TPageType type) {
  Slot_ = slot % IndexSlotCount;
  Corrupt_ = false;
  Content.Init(File_.PageFormat(Slot_), type);
  MarkDirty();
}

void TIndexPage::LoadFrom(const std::uint8_t* image) {
  Dirty = false;
  // The format derives from a descriptor read from disk, so it is tested before Decode runs with
  // it. A failure is only recorded; PinPage, AllocatePage and CheckFreeChain raise it.
  const TPageFormat& format = Content.Format();
  Corrupt_ = !format.Valid() || !Content.Decode(image);
}

void TIndexPage::SaveTo(std::uint8_t* image) {
  Content.Encode(image);
  Dirty = false;
}

std::uint32_t TIndexPage::SavePrefixTo(std::uint8_t* image, std::uint32_t count) {
  const std::uint32_t end = Content.Encode(image, count);
  Dirty = false;
  return end;
}

void TIndexPage::Assign(const TBuffer& other) {
  TPage::Assign(other);
  // A buffer of another kind contributes only its TPage part. Content, slot and corrupt mark
  // travel together, since PinPage judges a page by all of them; File_ is a reference and stays
  // with this page's own file.
  if (auto* page = dynamic_cast<const TIndexPage*>(&other)) {
    Content = page->Content;
    Slot_ = page->Slot_;
    Corrupt_ = page->Corrupt_;
  }
}

// --- TIndexFile
// -----------------------------------------------------------------------------------

TIndexFile::TIndexFile(TBufferedFileOwner& owner, std::string fileName, bool inMemory)
    : TBufferedFile(owner, ukPage) {
  FileName = std::move(fileName);
  InMemory = inMemory;
}

TIndexFile::~TIndexFile() {
  // The kept pins go before the cache they pin.
  Kept_.reset();
}

TDeleteTrail& TIndexFile::DeleteTrail(unsigned slot) {
  std::unique_ptr<TDeleteTrail>& trail = Trails_[slot % IndexSlotCount];
  if (!trail) trail = std::make_unique<TDeleteTrail>();
  return *trail;
}

TInsertTrail& TIndexFile::MakeInsertTrail(unsigned slot) {
  std::unique_ptr<TInsertTrail>& trail = InsertTrails_[slot % IndexSlotCount];
  if (!trail) trail = std::make_unique<TInsertTrail>();
  return *trail;
}

void TIndexFile::SetTableInfo(std::uint32_t indexPageSize, TFieldLookup lookup,
                              std::uint32_t localeId) {
  PageSize_ = indexPageSize;
  Lookup_ = std::move(lookup);
  LocaleId_ = localeId;
  // Formats already made depend on the former lookup and locale; KeyFormat builds them again on
  // the next request.
  ClearKeyFormats();
}

// Destroys the formats, so a reference obtained from KeyFormat must not be held across a
// descriptor change or a reread of the descriptors.
void TIndexFile::ClearKeyFormats() {
  for (auto& f : KeyFormats_) f.reset();
  NoteTreeChange();  // the descriptors changed
}

void TIndexFile::DropKeptDescent() {
  // Only the pins are let go; the object stays allocated for the next descent.
  if (Kept_) Kept_->Release();
}

TKeptDescent& TIndexFile::KeptDescent() {
  if (!Kept_) Kept_ = std::make_unique<TKeptDescent>();
  return *Kept_;
}

std::unique_ptr<TBuffer> TIndexFile::NewBuffer() {
  return std::make_unique<TIndexPage>(*this);
}

void TIndexFile::AfterAppend() {
  // PageCount is derived from this number, so raising it from 1 to 2 is what makes page 1 exist
  // for the range checks.
  Header_.SetNextPageNumber(Header_.NextPageNumber() + 1);
  FlagHeader();
}

void TIndexFile::ReadHeader() {
  TEngineIOLock io(*this);
  SeekFile(soBeginning, 0);
  ReadBuffer(Header_.Bytes.data(), TIndexHeader::Size);
  // The flag byte is part of the 512-byte image, and WriteHeader can store it while it is still
  // set. Without this line a header just read would count as changed.
  Header_.SetChangedFlag(false);
  NoteTreeChange();  // the roots may be others'
}

bool TIndexFile::WriteHeader(bool force) {
  if (!force && !Header_.ChangedFlag()) return false;
  // The count goes up before the image is written, so that HeaderChanged in another process sees a
  // different number.
  BumpChangeCount();
  {
    TEngineIOLock io(*this);
    SeekFile(soBeginning, 0);
    WriteBuffer(Header_.Bytes.data(), TIndexHeader::Size);
  }
  Owner().MarkTableWritten();
  // Cleared last: if the write throws, the header still counts as changed and a later call tries
  // again.
  Header_.SetChangedFlag(false);
  return true;
}

// The counter comes from disk and may stand at its maximum: it wraps.
void TIndexFile::BumpChangeCount() {
  // The sum is formed unsigned because signed overflow is undefined; 2147483647 becomes
  // -2147483648.
  Header_.SetChangeCount(
      static_cast<std::int32_t>(static_cast<std::uint32_t>(Header_.ChangeCount()) + 1u));
}

void TIndexFile::MarkHeaderChanged() {
  // WriteHeader advances the count once more when it stores the image. The double step does no
  // harm, as HeaderChanged only asks whether the number differs.
  BumpChangeCount();
  FlagHeader();
  Owner().MarkTableWritten();
}

bool TIndexFile::HeaderChanged() {
  // Saved first because ReadHeader replaces the whole image in memory, including header changes
  // that were not yet written.
  std::int32_t before = Header_.ChangeCount();
  ReadHeader();
  return Header_.ChangeCount() != before;
}

void TIndexFile::CheckVersionAndSignature() {
  std::uint8_t version = Header_.FormatVersion();
  // Version 5 and below is reported as an old table; a higher number that does not match is
  // treated as a foreign file.
  if (version != TDataEngine::CurrentTableVersion)
    RaiseFileError(version <= 5 ? TARNIX_OLDVERSION : TARNIX_BADSIGNATURE);
  const std::uint8_t* digest = Header_.SignatureDigest();
  const TDataEngine& engine = DataEngine();
  // Either digest will do, so a file created under the engine's default signature opens even when
  // another signature is set.
  if (std::memcmp(digest, engine.SignatureDigest().data(), 16) != 0 &&
      std::memcmp(digest, engine.DefaultSignatureDigest().data(), 16) != 0)
    RaiseFileError(TARNIX_BADSIGNATURE);
  if (Header_.SecondaryIndexCount() > MaxSecondaryIndexes) {
    RaiseFileError(TARNIX_HEADERCORRUPT, "index header: SecondaryIndexCount " +
                                             std::to_string(Header_.SecondaryIndexCount()) +
                                             " above " + std::to_string(MaxSecondaryIndexes));
  }
}

void TIndexFile::OpenIndexFile() {
  if (!IsOpen) OpenFile();
  Header_.Clear();
  for (TIndexDesc& d : Descs_.Slots) d.Clear();
  ClearKeyFormats();
  ReadHeader();
  CheckVersionAndSignature();
  ReadIndexDescs();
  // Any page cached earlier got its format from the former descriptors, so the cache is emptied
  // once the new ones are in place.
  ResetCache();
}

void TIndexFile::ReadIndexDescs() {
  // 32 descriptors of 768 bytes, 24576 in all, are read at once; slot 2 starts at byte 1536 of the
  // block. Descriptor changes not yet written are replaced.
  std::array<std::uint8_t, IndexSlotCount * TIndexDesc::Size> block;
  {
    TEngineIOLock io(*this);
    SeekFile(soBeginning, DescriptorStart);
    ReadBuffer(block.data(), static_cast<std::uint32_t>(block.size()));
  }
  for (unsigned i = 0; i < IndexSlotCount; ++i)
    std::memcpy(Descs_.Slots[i].Bytes.data(), &block[i * TIndexDesc::Size], TIndexDesc::Size);
  DescsChanged_ = false;
  ClearKeyFormats();
}

// Header and descriptors are only filled and flagged here; they reach the disk through WriteHeader
// and WriteIndexDescs.
void TIndexFile::CreateIndexFile() {
  CreateFile();
  Header_.Clear();
  Header_.SetFormatVersion(TDataEngine::CurrentTableVersion);
  Header_.SetSignatureDigest(DataEngine().SignatureDigest().data());
  // 1 stands for a file without pages: PageCount gives 0, and the first AllocatePage takes number
  // 1.
  Header_.SetNextPageNumber(1);
  FlagHeader();
  for (TIndexDesc& d : Descs_.Slots) d.Clear();
  // Until a primary key is defined the table is keyed by RecordID alone.
  Descs_.Slots[0] = DefaultPrimaryIndex();
  DescsChanged_ = true;
  ClearKeyFormats();
  ResetCache();
}

bool TIndexFile::WriteIndexDescs(bool force) {
  if (!force && !DescsChanged_) return false;
  std::array<std::uint8_t, IndexSlotCount * TIndexDesc::Size> block;
  for (unsigned i = 0; i < IndexSlotCount; ++i)
    std::memcpy(&block[i * TIndexDesc::Size], Descs_.Slots[i].Bytes.data(), TIndexDesc::Size);
  {
    TEngineIOLock io(*this);
    SeekFile(soBeginning, DescriptorStart);
    WriteBuffer(block.data(), static_cast<std::uint32_t>(block.size()));
  }
  if (Owner().ForceBufferFlush()) FlushFile();
  Owner().MarkTableWritten();
  // Dropped only after write and flush, so an exception on the way leaves the descriptors due for
  // writing.
  DescsChanged_ = false;
  return true;
}

void TIndexFile::SetPrimaryIndex(const TIndexDefinition& def) {
  Descs_.SetPrimaryIndex(Header_, def, Lookup_, MaxKeySizeForPages(), GetFileName());
  // Flagged after the call, so a definition refused by an exception marks nothing as changed. The
  // call receives both header and descriptors, hence both flags.
  DescsChanged_ = true;
  FlagHeader();
  ClearKeyFormats();
}

unsigned TIndexFile::AddSecondaryIndex(const TIndexDefinition& def) {
  unsigned slot =
      Descs_.AddSecondaryIndex(Header_, def, Lookup_, MaxKeySizeForPages(), GetFileName());
  DescsChanged_ = true;
  FlagHeader();
  ClearKeyFormats();
  return slot;
}

void TIndexFile::SetTextIndex(const TIndexDefinition& def) {
  // This call gets no header, so unlike the other index changes it leaves the header unflagged.
  Descs_.SetTextIndex(def);
  DescsChanged_ = true;
  ClearKeyFormats();
}

void TIndexFile::DropIndex(unsigned slot, bool remove) {
  // Taken before the drop, which works on the same header, and capped at 30 because the byte comes
  // from disk.
  const unsigned count = std::min<unsigned>(Header_.SecondaryIndexCount(), MaxSecondaryIndexes);
  Descs_.DropIndex(Header_, slot, remove);
  if (remove && slot >= 1 && slot <= count) {
    // Cached pages of the later trees follow their descriptors down one slot, or the trees
    // would read as corrupt until the cache is dropped.
    for (std::uint32_t n = 1; n <= PageCount(); ++n) {
      // With 5 secondary indexes and slot 2 removed, cached pages of slots 3, 4 and 5 move to 2, 3
      // and 4. The full-text slot 31 lies above the count and stays. A page that is not cached
      // gives null and is passed over.
      auto* page = dynamic_cast<TIndexPage*>(CachedBuffer(n));
      if (page != nullptr && page->Slot() > slot && page->Slot() <= count)
        page->MoveToSlot(page->Slot() - 1);
    }
  }
  DescsChanged_ = true;
  FlagHeader();
  ClearKeyFormats();
}

void TIndexFile::SetRootPage(unsigned slot, std::uint32_t page) {
  Header_.SetRootPage(slot, page);
  // Counts for all slots, so descents remembered for other indexes go stale too.
  NoteTreeChange();
  FlagHeader();
}

void TIndexFile::SetFirstFreePage(std::uint32_t page) {
  Header_.SetFirstFreePage(page);
  FlagHeader();
}

// Expects a slot already reduced below 32, as KeyFormat passes it. The format is stored only after
// it proved usable, so a bad descriptor raises again on each request. The full-text slot has a
// fixed layout and skips the descriptor check.
const TKeyFormat& TIndexFile::MakeKeyFormat(unsigned slot) {
  auto format = std::make_unique<TKeyFormat>();
  if (slot == TextIndexSlot) {
    format->InitTextIndex(LocaleId_);
  } else if (!format->Init(GetIndexDesc(slot), Lookup_, LocaleId_) || !PageFormat(slot).Valid()) {
    RaiseFileError(TARNIX_HEADERCORRUPT, "index descriptor " + std::to_string(slot) +
                                             ": its key fields or page format are unusable");
  }
  KeyFormats_[slot] = std::move(format);
  return *KeyFormats_[slot];
}

TBufferPin TIndexFile::PinPage(TDataCursor* cursor, std::uint32_t number, unsigned slot) {
  if (number == 0 || number > PageCount()) {
    RaiseCorrupt(number, "outside pages 1 to " + std::to_string(PageCount()));
  }
  TBufferPin pin = PinBuffer(cursor, number, false, rdNone, slot);
  // An empty pin goes back as it is; the caller has to test for it before using the page.
  if (!pin) return pin;
  auto* page = pin.As<TIndexPage>();
  if (page->Corrupt()) RaiseCorrupt(number, "its entries cannot be decoded");
  // Catches a link that leads into another index's tree, when the cache holds that page under the
  // other slot.
  if (page->Slot() != slot % IndexSlotCount) {
    RaiseCorrupt(number, "belongs to index " + std::to_string(page->Slot()) + ", not " +
                             std::to_string(slot % IndexSlotCount));
  }
  return pin;
}

TBufferPin TIndexFile::AllocatePage(TDataCursor* cursor, unsigned slot, TPageType type) {
  std::uint32_t number = Header_.FirstFreePage();
  bool reused = number != 0;
  if (!reused) number = Header_.NextPageNumber();
  // Only a reused number is checked against the end, since an appended page lies just past it:
  // with 10 pages and no free one, number is 11.
  if (reused && number > PageCount()) {
    RaiseCorrupt(number,
                 "the free page chain leads beyond the last page " + std::to_string(PageCount()));
  }
  // PinPage would refuse a number past the end, and also a free page still cached under the index
  // that gave it up. Reset assigns the new slot below.
  TBufferPin pin = PinBuffer(cursor, number, false, rdNone, slot);
  // The caller holds the write lock: nobody else can change it.
  if (!pin) RaiseCorrupt(number, "the table changed under the write lock");
  auto* page = pin.As<TIndexPage>();
  if (reused) {
    // A page on the free chain holds no entries, and its link stays inside the file.
    if (page->Corrupt() || page->Content.KeyCount() != 0 || page->Content.NextPage > PageCount())
      RaiseCorrupt(number, "a free page that holds entries or links beyond the last page");
    // The link must be saved into the header before Reset starts the content anew, or the rest of
    // the chain would be lost.
    SetFirstFreePage(page->Content.NextPage);
  }
  page->Reset(slot, type);
  return pin;
}

// The page must no longer be referenced by its tree, as nothing here unlinks it. With 7 at the
// head, freeing 12 makes 12 link to 7 and the header point to 12, so the old head is read before
// it is replaced.
void TIndexFile::FreePage(TIndexPage& page) {
  page.Content.Init(page.Content.Format(), page.Content.Type);
  page.Content.NextPage = Header_.FirstFreePage();
  page.MarkDirty();
  SetFirstFreePage(page.Number);
}

std::uint32_t TIndexFile::CheckFreeChain(TDataCursor* cursor, std::vector<bool>& used) {
  std::uint32_t length = 0;
  for (std::uint32_t n = Header_.FirstFreePage(); n != 0;) {
    if (n > PageCount() || n >= used.size()) {
      RaiseCorrupt(n,
                   "the free page chain leads beyond the last page " + std::to_string(PageCount()));
    }
    // Also what ends the loop on a circular chain: for 5, 9, 5 the second visit to 5 raises.
    if (used[n]) RaiseCorrupt(n, "on the free page chain and in use or on it twice");
    used[n] = true;
    ++length;
    // Free pages are read with any slot's format: they hold no entries to decode.
    TBufferPin pin = PinBuffer(cursor, n, false, rdNone, 0);
    if (!pin) RaiseCorrupt(n, "the table changed during the check");
    auto* page = pin.As<TIndexPage>();
    if (page->Corrupt() || page->Content.KeyCount() != 0) {
      RaiseCorrupt(n, "a free page that holds entries");
    }
    n = page->Content.NextPage;
  }
  return length;
}

void TIndexFile::EmptyFile() {
  // Pins are released before DiscardBuffers drops the pages they hold. Descriptors, secondary
  // index count and signature are left alone, so the emptied file keeps its index definitions.
  DropKeptDescent();
  NoteTreeChange();
  DiscardBuffers();
  TBufferedFile::EmptyFile();
  Header_.SetChangeCount(0);
  Header_.SetNextPageNumber(1);
  Header_.SetFirstFreePage(0);
  for (unsigned slot = 0; slot < IndexSlotCount; ++slot) {
    Header_.SetRootPage(slot, 0);
    Header_.SetAuxRootPage(slot, 0);
  }
  Header_.SetFormatVersion(TDataEngine::CurrentTableVersion);
  FlagHeader();
}

void TIndexFile::VerifyHeader() {
  std::string problem;
  if (!VerifyIndexDescs(Header_, Descs_, PageCount(), BufferDataSize(), Lookup_, &problem))
    RaiseFileError(TARNIX_HEADERCORRUPT, problem);
}

bool TIndexFile::Repair(TDataCursor*, bool) {
  // Index files are repaired by rebuilding their indexes from the data file.
  return false;
}

}  // namespace tarnix
