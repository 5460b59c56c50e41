/*
 * Moves one page of a buffered file between its on-disk image and memory, and gives a pinned
 * buffer back to its owner. SetData marks the buffer dirty, while Init, LoadFrom and SaveTo leave
 * it matching its source or target and clear the mark. Raw pointers passed in must cover the whole
 * data area, or a whole page for images.
 */
#include "engine/buffer.h"

#include <algorithm>
#include <cstring>

#include "engine/buffered_file.h"

namespace tarnix {

TBuffer::TBuffer(TBufferedFile& owner, std::uint32_t dataSize)
    : Owner_(owner), Data_(dataSize, 0) {}

void TBuffer::Assign(const TBuffer& other) {
  Number = other.Number;
  Dirty = other.Dirty;
  Data_ = other.Data_;
}

void TBuffer::SetData(const std::uint8_t* bytes) {
  std::memcpy(Data_.data(), bytes, Data_.size());
  Dirty = true;
}

void TBuffer::GetData(std::uint8_t* out) const {
  std::memcpy(out, Data_.data(), Data_.size());
}

void TBuffer::Init(std::uint32_t /*indexNumber*/) {
  std::fill(Data_.begin(), Data_.end(), 0);
  Dirty = false;
}

void TBuffer::LoadFrom(const std::uint8_t* image) {
  const std::uint32_t page = Owner_.PageSize();
  const std::uint32_t header = std::min(HeaderSize(), page);
  LoadHeader(image);
  // With a page of 512, a header of 12 and 600 data bytes, n is 500 and the last 100 bytes become
  // zero.
  const std::size_t n = std::min<std::size_t>(Data_.size(), page - header);
  std::memcpy(Data_.data(), image + header, n);
  std::fill(Data_.begin() + static_cast<std::ptrdiff_t>(n), Data_.end(), 0);
  Dirty = false;
}

void TBuffer::SaveTo(std::uint8_t* image) {
  const std::uint32_t page = Owner_.PageSize();
  const std::uint32_t header = std::min(HeaderSize(), page);
  SaveHeader(image);
  const std::size_t n = std::min<std::size_t>(Data_.size(), page - header);
  std::memcpy(image + header, Data_.data(), n);
  std::memset(image + header + n, 0, page - header - n);
  Dirty = false;
}

bool TBuffer::SameData(const TBuffer& other) const {
  return Data_ == other.Data_;
}

bool TBuffer::SameDataAs(const std::uint8_t* bytes) const {
  return std::memcmp(Data_.data(), bytes, Data_.size()) == 0;
}

void TBufferPin::Release() {
  // A second Release finds null and does nothing.
  if (Buffer_ != nullptr) {
    Buffer_->Owner().ReleaseBuffer(Buffer_);
    Buffer_ = nullptr;
  }
}

}  // namespace tarnix
