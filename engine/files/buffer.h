// TBuffer: one cached unit of a buffered file (a record, an index page or a BLOB block), and
// the bases of its three kinds, TRecord, TPage and TBlock, from which the data, index and
// BLOB files derive their own buffers.
//
// A unit's on-disk image is PageSize bytes: a kind-specific unit header of HeaderSize bytes
// (0 for records, 13 for pages, 18 for blocks) followed by the BufferDataSize data bytes.
// LoadFrom decodes an image after a read, SaveTo encodes one before a write; both clear
// Dirty. The owning TBufferedFile creates and frees buffers (NewBuffer); users pin a buffer
// while they hold it (TBufferPin) and mark it dirty after changing its data.
//
// Threads: none of its own; a buffer belongs to one table object whose users are serialised.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/error_codes.h"

namespace tarnix {

class TBufferedFile;

enum TUnitKind : std::uint8_t { ukRecord = 0, ukPage = 1, ukBlock = 2 };

// The fixed properties of one unit kind.
struct TUnitTraits {
  std::uint32_t HeaderSize;    // unit header bytes in front of the data in the image
  std::uint32_t MaxMRUScan;    // most recently used buffers looked at before the lookup
  std::uint32_t GrowBy;        // buffers added when the cache is all dirty or pinned
  std::uint32_t BufferCharge;  // bookkeeping bytes charged per buffer against the size pool
  TErrorCode CorruptCode;      // raised for an inconsistent cache of this kind
};

constexpr TUnitTraits UnitTraits(TUnitKind kind) {
  switch (kind) {
    case ukPage:
      return {13, 2, 4, 56, TARNIX_INDEXCORRUPT};
    case ukBlock:
      return {18, 4, 32, 56, TARNIX_MEMOCORRUPT};
    case ukRecord:
    default:
      return {0, 4, 64, 36, TARNIX_FILECORRUPT};
  }
}

class TBuffer {
 public:
  TBuffer(TBufferedFile& owner, std::uint32_t dataSize);
  virtual ~TBuffer() = default;
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  // --- virtual operations, in slot order ---------------------------------------------------
  // Copies number, dirty state and data.
  virtual void Assign(const TBuffer& other);
  // Copies DataSize() bytes in and marks the buffer dirty.
  virtual void SetData(const std::uint8_t* bytes);
  virtual void GetData(std::uint8_t* out) const;
  // Zero-fills and clears Dirty; a page also resets its header from the index descriptor.
  virtual void Init(std::uint32_t indexNumber);
  // image: PageSize bytes read from the file. Clears Dirty.
  virtual void LoadFrom(const std::uint8_t* image);
  // image: PageSize bytes to be written. Clears Dirty.
  virtual void SaveTo(std::uint8_t* image);
  // SaveTo for a write of no more than the image's first count bytes: past them the image
  // is left unspecified (its zero tail is filled up to count only). Returns an end past
  // which the full image would hold only zeros, so that a caller looking for its last
  // non-zero byte need not scan a mostly empty page.
  virtual std::uint32_t SavePrefixTo(std::uint8_t* image, std::uint32_t count);
  virtual bool SameData(const TBuffer& other) const;
  virtual bool SameDataAs(const std::uint8_t* bytes) const;

  TBufferedFile& Owner() const { return Owner_; }
  std::uint8_t* Data() { return Data_; }
  const std::uint8_t* Data() const { return Data_; }
  std::uint32_t DataSize() const { return DataSize_; }
  void MarkDirty() { Dirty = true; }

  bool Dirty = false;
  std::uint16_t PinCount = 0;
  std::uint32_t Number = 0;  // unit number, 1-based
  // What the file holds for this unit: its image up to the last non-zero byte is this long,
  // as last read or written by the cache; zeros follow. A write need not pass it or the new
  // image's own end. Unknown for a unit not yet wholly in the file.
  static constexpr std::uint32_t UnknownDiskExtent = 0xFFFFFFFF;
  std::uint32_t DiskExtent = UnknownDiskExtent;

 protected:
  // storage: dataSize zero-filled bytes behind the object, in the same allocation (see
  // TRecord::Make); the buffer does not own them apart from itself.
  TBuffer(TBufferedFile& owner, std::uint32_t dataSize, std::uint8_t* storage);

  // Bytes of the image in front of the data; the kinds keep their own header copy.
  virtual std::uint32_t HeaderSize() const { return 0; }
  virtual void LoadHeader(const std::uint8_t* /*image*/) {}
  virtual void SaveHeader(std::uint8_t* /*image*/) const {}

 private:
  friend class TBufferedFile;
  TBufferedFile& Owner_;
  std::unique_ptr<std::uint8_t[]> Owned_;  // empty when the bytes lie behind the object
  std::uint8_t* Data_ = nullptr;
  std::uint32_t DataSize_ = 0;
  // MRU list links, kept by the owning file.
  TBuffer* MRUPrev_ = nullptr;
  TBuffer* MRUNext_ = nullptr;
  bool Detached_ = false;        // no longer in the cache, kept only for its pins
  std::size_t CacheSlot_ = 0;    // its place in the owning file's buffer list
  std::uint64_t FloorMark_ = 0;  // see TBufferedFile::InFloor
};

// A data file record: the image is the record itself.
class TRecord : public TBuffer {
 public:
  using TBuffer::TBuffer;
  // The record and its bytes in one allocation: inside a transaction the cache grows by one
  // record for every append, so a second allocation per record shows.
  static std::unique_ptr<TRecord> Make(TBufferedFile& owner, std::uint32_t dataSize);

  static void* operator new(std::size_t size) { return ::operator new(size); }
  static void operator delete(void* p) { ::operator delete(p); }

 private:
  struct TInline {};
  TRecord(TInline, TBufferedFile& owner, std::uint32_t dataSize);
  static void* operator new(std::size_t size, std::uint32_t extra) {
    return ::operator new(size + extra);
  }
  // Frees the block when the constructor throws.
  static void operator delete(void* p, std::uint32_t /*extra*/) { ::operator delete(p); }
};

// Base of the index file's pages and the BLOB file's blocks: keeps the raw unit header of
// N bytes, which the kinds decode in their own LoadFrom/SaveTo overrides.
template <std::uint32_t N>
class TUnitWithHeader : public TBuffer {
 public:
  static constexpr std::uint32_t UnitHeaderSize = N;
  using TBuffer::TBuffer;
  void Init(std::uint32_t indexNumber) override {
    TBuffer::Init(indexNumber);
    UnitHeader_.fill(0);
  }
  void Assign(const TBuffer& other) override {
    TBuffer::Assign(other);
    if (auto* same = dynamic_cast<const TUnitWithHeader*>(&other)) UnitHeader_ = same->UnitHeader_;
  }
  std::array<std::uint8_t, N>& UnitHeader() { return UnitHeader_; }
  const std::array<std::uint8_t, N>& UnitHeader() const { return UnitHeader_; }

 protected:
  std::uint32_t HeaderSize() const override { return N; }
  void LoadHeader(const std::uint8_t* image) override {
    for (std::uint32_t i = 0; i < N; ++i) UnitHeader_[i] = image[i];
  }
  void SaveHeader(std::uint8_t* image) const override {
    for (std::uint32_t i = 0; i < N; ++i) image[i] = UnitHeader_[i];
  }

 private:
  std::array<std::uint8_t, N> UnitHeader_{};
};

class TPage : public TUnitWithHeader<UnitTraits(ukPage).HeaderSize> {
 public:
  using TUnitWithHeader::TUnitWithHeader;
};

class TBlock : public TUnitWithHeader<UnitTraits(ukBlock).HeaderSize> {
 public:
  using TUnitWithHeader::TUnitWithHeader;
};

// A pinned buffer: releases the pin when it goes out of scope. Move-only.
class TBufferPin {
 public:
  TBufferPin() = default;
  explicit TBufferPin(TBuffer* buffer) : Buffer_(buffer) {}
  ~TBufferPin() { Release(); }
  TBufferPin(TBufferPin&& other) noexcept : Buffer_(std::exchange(other.Buffer_, nullptr)) {}
  TBufferPin& operator=(TBufferPin&& other) noexcept {
    if (this != &other) {
      Release();
      Buffer_ = std::exchange(other.Buffer_, nullptr);
    }
    return *this;
  }
  TBufferPin(const TBufferPin&) = delete;
  TBufferPin& operator=(const TBufferPin&) = delete;

  void Release();
  TBuffer* Get() const { return Buffer_; }
  TBuffer* operator->() const { return Buffer_; }
  explicit operator bool() const { return Buffer_ != nullptr; }
  template <class T>
  T* As() const {
    return static_cast<T*>(Buffer_);
  }

 private:
  TBuffer* Buffer_ = nullptr;
};

}  // namespace tarnix
