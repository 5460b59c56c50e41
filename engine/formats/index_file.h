// TIndexFile: the buffered file of a table's index file, with up to 32 B-trees in it. It
// holds the header image and the 32 index descriptors, allocates and frees pages, and gives
// every page of the cache its in-memory form (TIndexPage).
//
// File layout:
//   offset            size               content
//   0                 512                header (engine/formats/index_header.h)
//   512               32 x 768 = 24576   index descriptors, slot 0 primary, 1..30 secondary,
//                                        31 full-text (engine/formats/index_desc.h)
//   25088 + (n-1)*PS  PS = IndexPageSize page n (engine/formats/index_page.h)
//
// Ownership: belongs to one table object (the TBufferedFileOwner); the cache owns the pages.
// Threads: the table object's users are serialised; no locks of its own.
// Requires: SetTableInfo before opening, so that descriptors can be checked against fields.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/files/buffered_file.h"
#include "engine/formats/index_desc.h"
#include "engine/formats/index_header.h"
#include "engine/formats/index_key.h"
#include "engine/formats/index_page.h"

namespace tarnix {

class TIndexFile;
struct TKeptDescent;
struct TDeleteTrail;
struct TInsertTrail;

// One cached index page in its in-memory form. Pages that fail to decode are kept marked
// Corrupt (never raised from inside the cache); the B-tree raises when it meets one.
class TIndexPage : public TPage {
 public:
  TIndexPage(TIndexFile& file);

  void Init(std::uint32_t indexNumber) override;
  void LoadFrom(const std::uint8_t* image) override;
  void SaveTo(std::uint8_t* image) override;
  std::uint32_t SavePrefixTo(std::uint8_t* image, std::uint32_t count) override;
  void Assign(const TBuffer& other) override;

  // Re-initialises an empty page for index slot and type (used when a page is allocated).
  void Reset(unsigned slot, TPageType type);

  unsigned Slot() const { return Slot_; }
  // Its index moved to another slot (an index before it was dropped); the format stays.
  void MoveToSlot(unsigned slot) { Slot_ = slot % IndexSlotCount; }
  bool Corrupt() const { return Corrupt_; }
  TPageContent Content;

 private:
  TIndexFile& File_;
  unsigned Slot_ = 0;
  bool Corrupt_ = false;
};

class TIndexFile : public TBufferedFile {
 public:
  static constexpr std::int64_t DescriptorStart = 512;
  static constexpr std::int64_t PagesStart = 25088;

  TIndexFile(TBufferedFileOwner& owner, std::string fileName, bool inMemory = false);
  ~TIndexFile() override;

  // The table's page size (1024..16384), its fields and locale. Set before open or create.
  void SetTableInfo(std::uint32_t indexPageSize, TFieldLookup lookup, std::uint32_t localeId);

  // --- header and descriptors -----------------------------------------------------------------
  void OpenIndexFile();
  void CreateIndexFile();
  void SetPrimaryIndex(const TIndexDefinition& def);
  unsigned AddSecondaryIndex(const TIndexDefinition& def);
  void SetTextIndex(const TIndexDefinition& def);
  void DropIndex(unsigned slot, bool remove);
  void ReadIndexDescs();
  bool WriteIndexDescs(bool force);
  bool DescsChanged() const { return DescsChanged_; }

  std::uint32_t GetRootPage(unsigned slot) const { return Header_.RootPage(slot); }
  void SetRootPage(unsigned slot, std::uint32_t page);
  std::uint32_t GetFirstFreePage() const { return Header_.FirstFreePage(); }
  void SetFirstFreePage(std::uint32_t page);
  std::uint8_t SecondaryIndexCount() const { return Header_.SecondaryIndexCount(); }
  const TIndexDesc& GetIndexDesc(unsigned slot) const {
    return Descs_.Slots[slot % IndexSlotCount];
  }
  bool IndexExists(std::string_view name) const { return Descs_.FindIndex(Header_, name) >= 0; }
  int FindIndex(std::string_view name) const { return Descs_.FindIndex(Header_, name); }
  const TIndexHeader& Header() const { return Header_; }

  // The key layout and page settings of a slot; a descriptor that does not fit the table's
  // fields or pages raises TARNIX_HEADERCORRUPT.
  const TKeyFormat& KeyFormat(unsigned slot) {
    // Every key built or compared asks for it: the made one is returned in line.
    const std::unique_ptr<TKeyFormat>& made = KeyFormats_[slot % IndexSlotCount];
    return made ? *made : MakeKeyFormat(slot % IndexSlotCount);
  }
  TPageFormat PageFormat(unsigned slot) const {
    return TPageFormat::Of(GetIndexDesc(slot), PageSize());
  }

  // --- pages -----------------------------------------------------------------------------------
  // A fresh empty page of the slot's index, pinned and dirty: the head of the free chain, or
  // a page appended at the end.
  TBufferPin AllocatePage(TDataCursor* cursor, unsigned slot, TPageType type);
  // Puts a page (pinned by the caller) at the head of the free chain.
  void FreePage(TIndexPage& page);
  // Page number of an index slot, pinned. Numbers outside 1..PageCount, pages that do not
  // decode and pages of another index raise TARNIX_INDEXCORRUPT. Empty only when the cache
  // found the table changed by another process.
  TBufferPin PinPage(TDataCursor* cursor, std::uint32_t number, unsigned slot);

  // --- a descent kept from a search for the insertion of the same key
  // (engine/formats/btree/btree.h) ------ Moves with every change of any tree of the file, of its
  // header or descriptors, and with every drop of the cache: a kept descent is good only while it
  // stands where it was.
  std::uint64_t TreeChanges() const { return TreeChanges_ + CacheDrops(); }
  void NoteTreeChange() {
    ++TreeChanges_;
    ++SharedChanges_;
  }
  // A key insertion or deletion changes only its own index's pages (or the roots, noted
  // apart); the pages it takes from the free chain or frees were no live page of another.
  void NoteKeyDeleted(unsigned slot) {
    ++TreeChanges_;
    ++SlotKeyChanges_[slot % IndexSlotCount];
  }
  void NoteKeyInserted(unsigned slot) { NoteKeyDeleted(slot); }
  // Like TreeChanges, but deaf to key insertions and deletions of the other indexes.
  std::uint64_t SlotChanges(unsigned slot) const {
    return SharedChanges_ + SlotKeyChanges_[slot % IndexSlotCount] + CacheDrops();
  }
  // Where the last key deletion from (insertion into) an index left its leaf
  // (engine/formats/btree/btree.h).
  TDeleteTrail& DeleteTrail(unsigned slot);
  TInsertTrail& InsertTrail(unsigned slot) {
    TInsertTrail* trail = InsertTrails_[slot % IndexSlotCount].get();
    return trail != nullptr ? *trail : MakeInsertTrail(slot);
  }
  TKeptDescent& KeptDescent();
  bool HasKeptDescent() const { return Kept_ != nullptr; }
  // Lets go of the pins of a kept descent.
  void DropKeptDescent();

  // Walks the free chain, marking its pages in used (sized PageCount + 1); a page reached
  // twice, out of range or holding entries raises TARNIX_INDEXCORRUPT. Returns its length.
  std::uint32_t CheckFreeChain(TDataCursor* cursor, std::vector<bool>& used);

  // --- kind values -----------------------------------------------------------------------------
  std::unique_ptr<TBuffer> NewBuffer() override;
  void AfterAppend() override;
  std::uint32_t ReadAheadSize() const override { return 1; }
  std::uint32_t PageSize() const override { return PageSize_; }
  std::uint32_t BufferDataSize() const override { return PageSize_ - PageHeaderSize; }
  std::int64_t DataStart() const override { return PagesStart; }
  std::uint32_t PageCount() const override {
    std::uint32_t next = Header_.NextPageNumber();
    return next == 0 ? 0 : next - 1;
  }
  std::int32_t ChangeCount() const override { return Header_.ChangeCount(); }
  void ReadHeader() override;
  bool WriteHeader(bool force) override;
  void MarkHeaderChanged() override;
  void EmptyFile() override;
  void VerifyHeader() override;
  bool Repair(TDataCursor* cursor, bool reportOnly) override;
  bool HeaderChanged() override;

 private:
  void FlagHeader() { Header_.SetChangedFlag(true); }
  void BumpChangeCount();
  unsigned MaxKeySizeForPages() const { return BufferDataSize() / 3; }
  void CheckVersionAndSignature();
  void ClearKeyFormats();
  const TKeyFormat& MakeKeyFormat(unsigned slot);
  TInsertTrail& MakeInsertTrail(unsigned slot);

  std::uint32_t PageSize_ = 4096;
  TFieldLookup Lookup_;
  std::uint32_t LocaleId_ = 0;
  TIndexHeader Header_;
  TIndexDescs Descs_;
  bool DescsChanged_ = false;
  std::array<std::unique_ptr<TKeyFormat>, IndexSlotCount> KeyFormats_;
  std::uint64_t TreeChanges_ = 0;
  std::uint64_t SharedChanges_ = 0;
  std::array<std::uint64_t, IndexSlotCount> SlotKeyChanges_{};
  std::unique_ptr<TKeptDescent> Kept_;
  std::array<std::unique_ptr<TDeleteTrail>, IndexSlotCount> Trails_;
  std::array<std::unique_ptr<TInsertTrail>, IndexSlotCount> InsertTrails_;
};

}  // namespace tarnix
