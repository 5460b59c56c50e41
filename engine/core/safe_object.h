// TSafeObject: the base of the engine objects a caller holds by handle (directories,
// cursors, statements). It carries a fixed tag from construction until destruction, so a
// handle check can tell a live object from one already freed or never made by the engine.
//
// The tag lives in the object itself; checking a freed object reads freed memory and only
// helps as a debugging aid, never as a guarantee. Any thread may read the tag.
#pragma once

#include <array>
#include <cstring>

namespace tarnix {

class TSafeObject {
 public:
  static constexpr std::size_t TagLength = 10;

  TSafeObject() { std::memcpy(Tag_.data(), LiveTag, TagLength); }
  TSafeObject(const TSafeObject&) : TSafeObject() {}
  TSafeObject& operator=(const TSafeObject&) { return *this; }
  virtual ~TSafeObject() { Tag_.fill(0); }

  bool IsValid() const { return std::memcmp(Tag_.data(), LiveTag, TagLength) == 0; }

 private:
  static constexpr char LiveTag[TagLength + 1] = "TARNIXOBJ1";
  std::array<char, TagLength> Tag_{};
};

// True for a non-null object whose tag is intact.
inline bool IsSafeObject(const TSafeObject* object) {
  return object != nullptr && object->IsValid();
}

}  // namespace tarnix
