// BLOB values through the cursor: a buffer per open field holds the whole value; posting a
// record turns changed buffers into chains of the table's BLOB file, and removing or
// replacing a value frees its chain, so that no block is left without a record.
//
// A buffer belongs to the record it was opened for and lives until that record is posted,
// the edit is cancelled or the cursor moves. A posted value always goes to a new chain; the
// chain it replaces is freed only once the record names the new one, so a post that fails
// leaves the old value whole and takes its new chains back.
#include <algorithm>
#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/formats/blob_file.h"
#include "engine/formats/record_image.h"
#include "engine/session/cursor/data_cursor.h"
#include "engine/table/data_table.h"

namespace tarnix {

namespace {

// The reference of a BLOB field; a blank or negative one counts as no chain.
std::pair<std::int32_t, std::uint32_t> ChainOf(const std::uint8_t* record, const TFieldDesc& f) {
  std::int32_t first = 0;
  std::uint32_t version = 0;
  if (!GetFieldBlobRef(record, f, first, version) || first <= 0) return {0, 0};
  return {first, version};
}

// The number a record image carries for its slot: 0 for one not appended yet.
std::uint32_t ImageRecord(const std::uint8_t* record) {
  const std::int32_t number = NextFreeRecord(record);
  return number > 0 ? static_cast<std::uint32_t>(number) : 0;
}

}  // namespace

TBlobBuffer& TDataCursor::OpenBuffer(int number) const {
  const TFieldDesc& f = GetFieldDef(number);
  if (!IsBlobType(f.DataType)) Raise(TARNIX_NOTABLOB, f.FieldName);
  const auto at = static_cast<std::size_t>(number - 1);
  if (at >= Blobs_.size() || !Blobs_[at]) Raise(TARNIX_INVALIDBLOBHANDLE, f.FieldName);
  return *Blobs_[at];
}

bool TDataCursor::OpenBlob(int number, const std::uint8_t* record) {
  RequireOpen();
  const TFieldDesc& f = GetFieldDef(number);
  if (!IsBlobType(f.DataType)) Raise(TARNIX_NOTABLOB, f.FieldName);
  const auto [first, version] = ChainOf(record, f);
  const std::uint32_t owner = ImageRecord(record);
  Blobs_.resize(std::max<std::size_t>(Blobs_.size(), FieldCount_));
  std::unique_ptr<TBlobBuffer>& slot = Blobs_[static_cast<std::size_t>(number - 1)];
  // Another record's buffer is dropped: its unposted changes are not this record's.
  if (slot && slot->Record != owner) slot.reset();
  if (slot && slot->FirstBlock == static_cast<std::uint32_t>(first) &&
      slot->BlobVersion == version) {
    ++slot->OpenCount;  // the same value, unposted changes included
    return true;
  }
  auto buffer = std::make_unique<TBlobBuffer>();
  buffer->Cursor = this;
  buffer->Field = &f;
  buffer->Record = owner;
  buffer->FirstBlock = static_cast<std::uint32_t>(first);
  buffer->BlobVersion = version;
  if (first != 0) {
    if (!Table_->BlobFile().IsOpen) Raise(TARNIX_INVALIDBLOBHANDLE, f.FieldName);
    TNavigationBracket release(*this, false);
    if (Table_->BlobFile().ReadBlob(*buffer)) return false;
  }
  buffer->Original = buffer->Data;
  buffer->OpenCount = slot ? static_cast<std::uint16_t>(slot->OpenCount + 1) : 1;
  slot = std::move(buffer);
  return true;
}

void TDataCursor::CloseBlob(int number) {
  TBlobBuffer& buffer = OpenBuffer(number);
  if (buffer.OpenCount > 1) {
    --buffer.OpenCount;
    return;
  }
  Blobs_[static_cast<std::size_t>(number - 1)].reset();
}

bool TDataCursor::BlobOpen(int number) const {
  return number >= 1 && static_cast<std::size_t>(number) <= Blobs_.size() &&
         Blobs_[static_cast<std::size_t>(number - 1)] != nullptr;
}

std::size_t TDataCursor::GetBlobSize(int number) const {
  return OpenBuffer(number).Length();
}

std::size_t TDataCursor::ReadBlob(int number, std::size_t offset,
                                  std::span<std::uint8_t> out) const {
  const TBlobBuffer& buffer = OpenBuffer(number);
  if (offset >= buffer.Data.size()) return 0;
  const std::size_t count = std::min(out.size(), buffer.Data.size() - offset);
  std::memcpy(out.data(), buffer.Data.data() + offset, count);
  return count;
}

void TDataCursor::WriteBlob(int number, std::size_t offset, std::span<const std::uint8_t> data) {
  TBlobBuffer& buffer = OpenBuffer(number);
  if (offset > buffer.Data.size()) Raise(TARNIX_INVALIDBLOBOFFSET, buffer.Field->FieldName);
  if (offset + data.size() > buffer.Data.size()) buffer.Data.resize(offset + data.size());
  std::copy(data.begin(), data.end(), buffer.Data.begin() + static_cast<std::ptrdiff_t>(offset));
  buffer.Changed = true;
}

void TDataCursor::TruncateBlob(int number, std::size_t length) {
  TBlobBuffer& buffer = OpenBuffer(number);
  if (length > buffer.Data.size()) Raise(TARNIX_INVALIDBLOBLEN, buffer.Field->FieldName);
  buffer.Data.resize(length);
  buffer.Changed = true;
}

void TDataCursor::DropBlobBuffers() {
  if (!HasBlobs_) return;  // only BLOB fields have buffers: every change spares the walk
  for (std::unique_ptr<TBlobBuffer>& buffer : Blobs_) buffer.reset();
}

void TDataCursor::ReleaseBlobs() {
  RequireOpen();
  DropBlobBuffers();
}

void TDataCursor::KeepBlobsOf(std::uint32_t record) {
  if (!HasBlobs_) return;
  for (std::unique_ptr<TBlobBuffer>& buffer : Blobs_) {
    if (buffer && buffer->Record != record) buffer.reset();
  }
}

void TDataCursor::DropBlobsIfMoved(std::uint32_t at, bool bof, bool eof) {
  if (at != CurRecNo_ || bof != Bof_ || eof != Eof_) DropBlobBuffers();
}

// --- posting ---------------------------------------------------------------------------------

void TDataCursor::StoreBlobs(std::uint8_t* work, const std::uint8_t* stored) {
  WrittenBlobs_.clear();
  if (!HasBlobs_) return;
  try {
    for (std::size_t i = 0; i < Blobs_.size(); ++i) {
      TBlobBuffer* buffer = Blobs_[i].get();
      if (buffer == nullptr) continue;
      const TFieldDesc& f = *buffer->Field;
      // A change writes only what was changed; an append writes every open value, as a
      // chain of its own (sharing another record's would free it twice).
      if (stored != nullptr && !buffer->Changed) continue;
      if (buffer->Data.empty()) {
        SetFieldBlank(work, f);  // a chain left behind is freed with the replaced ones
        continue;
      }
      if (!Table_->BlobFile().IsOpen) Raise(TARNIX_INVALIDBLOBHANDLE, f.FieldName);
      // Never over the old chain: until the record is written it still names that one.
      TBlobBuffer chain;
      chain.Cursor = this;
      chain.Field = &f;
      chain.Data = buffer->Data;
      Table_->BlobFile().WriteBlob(
          chain, static_cast<std::uint32_t>(Table_->DataFile().NextBlobVersion()));
      WrittenBlobs_.emplace_back(static_cast<std::int32_t>(chain.FirstBlock), chain.BlobVersion);
      SetFieldBlobRef(work, f, static_cast<std::int32_t>(chain.FirstBlock), chain.BlobVersion);
    }
  } catch (...) {
    FreeWrittenBlobs();  // the values written before the failing one
    throw;
  }
}

void TDataCursor::FreeWrittenBlobs() {
  for (const auto& [first, version] : WrittenBlobs_) {
    TBlobBuffer chain;
    chain.Cursor = this;
    chain.FirstBlock = static_cast<std::uint32_t>(first);
    chain.BlobVersion = version;
    try {
      Table_->BlobFile().FreeBlob(chain,
                                  static_cast<std::uint32_t>(Table_->DataFile().NextBlobVersion()));
    } catch (const ETARNIXEngineError&) {
      // The change's own failure is the one to report; the blocks stay unused at worst.
    }
  }
  WrittenBlobs_.clear();
}

void TDataCursor::FreeReplacedBlobs(const std::uint8_t* stored, const std::uint8_t* work) {
  if (!HasBlobs_ || !Table_->BlobFile().IsOpen) return;
  for (const TFieldDesc& f : Fields_) {
    if (!IsBlobType(f.DataType)) continue;
    const auto [first, version] = ChainOf(stored, f);
    if (first == 0) continue;
    if (work != nullptr && ChainOf(work, f).first == first) continue;  // kept or rewritten
    TBlobBuffer chain;
    chain.Cursor = this;
    chain.Field = &f;
    chain.FirstBlock = static_cast<std::uint32_t>(first);
    chain.BlobVersion = version;
    // A chain of another version was rewritten for someone else's record: left alone.
    Table_->BlobFile().FreeBlob(chain,
                                static_cast<std::uint32_t>(Table_->DataFile().NextBlobVersion()));
  }
}

}  // namespace tarnix
