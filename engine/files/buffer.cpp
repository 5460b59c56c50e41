/*
 * Holds a unit's data bytes and converts them to and from page images. LoadFrom and SaveTo place
 * the data right behind the header, whose bytes the derived kinds handle through the header hooks.
 * Data sits either in an array the buffer owns or directly behind a record in one allocation, and
 * Owned_ tells the two apart.
 */
#include "engine/files/buffer.h"

#include <algorithm>
#include <cstring>

#include "engine/files/buffered_file.h"

namespace tarnix {

TBuffer::TBuffer(TBufferedFile& owner, std::uint32_t dataSize)
    : Owner_(owner), Owned_(std::make_unique<std::uint8_t[]>(dataSize)), DataSize_(dataSize) {
  Data_ = Owned_.get();
}

TBuffer::TBuffer(TBufferedFile& owner, std::uint32_t dataSize, std::uint8_t* storage)
    : Owner_(owner), Data_(storage), DataSize_(dataSize) {
  std::memset(Data_, 0, DataSize_);
}

void TBuffer::Assign(const TBuffer& other) {
  Number = other.Number;
  Dirty = other.Dirty;
  // What the file holds is known of the unit's own buffer only: a copy from elsewhere may
  // be older than the file, and a short write over it would leave old bytes behind.
  DiskExtent = UnknownDiskExtent;
  // Only an owned array can be replaced to match the other size; pointers taken from Data()
  // earlier are then stale.
  if (other.DataSize_ != DataSize_ && Owned_ != nullptr) {
    Owned_ = std::make_unique<std::uint8_t[]>(other.DataSize_);
    Data_ = Owned_.get();
    DataSize_ = other.DataSize_;
  }
  // Bytes kept behind the object cannot grow: they take what fits, zero-filled beyond.
  const std::uint32_t n = std::min(DataSize_, other.DataSize_);
  if (n != 0) std::memcpy(Data_, other.Data_, n);
  if (DataSize_ > n) std::memset(Data_ + n, 0, DataSize_ - n);
}

void TBuffer::SetData(const std::uint8_t* bytes) {
  if (DataSize_ != 0) std::memcpy(Data_, bytes, DataSize_);
  Dirty = true;
}

void TBuffer::GetData(std::uint8_t* out) const {
  if (DataSize_ != 0) std::memcpy(out, Data_, DataSize_);
}

void TBuffer::Init(std::uint32_t /*indexNumber*/) {
  if (DataSize_ != 0) std::memset(Data_, 0, DataSize_);
  Dirty = false;
}

void TBuffer::LoadFrom(const std::uint8_t* image) {
  const std::uint32_t page = Owner_.PageSize();
  const std::uint32_t header = std::min(HeaderSize(), page);
  LoadHeader(image);
  // The data may be larger or smaller than the room after the header. With a 4096-byte page and a
  // 13-byte header at most 4083 bytes are copied, and the rest of a larger buffer is zeroed.
  const std::size_t n = std::min<std::size_t>(DataSize_, page - header);
  if (n != 0) std::memcpy(Data_, image + header, n);
  if (DataSize_ > n) std::memset(Data_ + n, 0, DataSize_ - n);
  Dirty = false;
}

void TBuffer::SaveTo(std::uint8_t* image) {
  const std::uint32_t page = Owner_.PageSize();
  const std::uint32_t header = std::min(HeaderSize(), page);
  SaveHeader(image);
  const std::size_t n = std::min<std::size_t>(DataSize_, page - header);
  if (n != 0) std::memcpy(image + header, Data_, n);
  // Clears the tail so that bytes left in a reused image don't reach the file.
  std::memset(image + header + n, 0, page - header - n);
  // Dirty drops once the image is encoded, before the caller has written it.
  Dirty = false;
}

std::uint32_t TBuffer::SavePrefixTo(std::uint8_t* image, std::uint32_t /*count*/) {
  SaveTo(image);
  return Owner_.PageSize();
}

bool TBuffer::SameData(const TBuffer& other) const {
  return DataSize_ == other.DataSize_ &&
         (DataSize_ == 0 || std::memcmp(Data_, other.Data_, DataSize_) == 0);
}

bool TBuffer::SameDataAs(const std::uint8_t* bytes) const {
  return DataSize_ == 0 || std::memcmp(Data_, bytes, DataSize_) == 0;
}

TRecord::TRecord(TInline, TBufferedFile& owner, std::uint32_t dataSize)
    : TBuffer(owner, dataSize, reinterpret_cast<std::uint8_t*>(this) + sizeof(TRecord)) {}

// The argument in new (dataSize) picks the class's private operator new, which adds that many
// bytes behind the object; the constructor points Data_ there. A plain delete frees both together.
std::unique_ptr<TRecord> TRecord::Make(TBufferedFile& owner, std::uint32_t dataSize) {
  return std::unique_ptr<TRecord>(new (dataSize) TRecord(TInline{}, owner, dataSize));
}

void TBufferPin::Release() {
  if (Buffer_ != nullptr) {
    Buffer_->Owner().ReleaseBuffer(Buffer_);
    // Forgetting the buffer makes a second Release, such as the destructor's, do nothing.
    Buffer_ = nullptr;
  }
}

}  // namespace tarnix
