// A field descriptor as a table definition gives it: name, type, subtype, size and scale; the
// layout (number, offset, physical size) is left to the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "engine/formats/field_desc.h"

namespace tarnix::test {

inline TFieldDesc Field(std::string name, TDataType type, TSubType sub = stNone,
                        std::uint16_t size = 0, std::uint8_t scale = 0) {
  TFieldDesc f;
  f.FieldName = std::move(name);
  f.DataType = type;
  f.SubType = sub;
  f.Size = size;
  f.Scale = scale;
  return f;
}

}  // namespace tarnix::test
