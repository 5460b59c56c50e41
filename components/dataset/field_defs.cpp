/*
 * Keeps the lists of field and index definitions and looks them up by name or by field list.
 * Searches are linear and return the first match, comparing names through shared helpers. Both Add
 * methods return a reference into a vector, so a later Add or Clear can leave it dangling.
 */
#include "components/dataset/field_defs.h"

#include "engine/core/database_error.h"
#include "engine/core/text_utils.h"
#include "engine/formats/field_desc.h"

namespace tarnix {

TFieldDef::TFieldDef(std::string_view name, TFieldType type, std::uint16_t size, bool required)
    : Name(name), DataType(type), Required(required) {
  // DataType is already set by the initializer list, which the size check depends on.
  SetSize(size);
}

std::uint16_t TFieldDef::MaxSize(TFieldType type) {
  switch (type) {
    case ftString:
    case ftBytes:
    case ftVarBytes:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      return 512;
    case ftBCD:
      return 32;
    default:
      return 0;
  }
}

void TFieldDef::SetSize(std::uint16_t size) {
  // Size 0 passes for every kind, and ftUnknown takes any size. A BCD size of 32 is accepted and
  // 33 raises, leaving Size_ unchanged.
  if (size != 0 && DataType != ftUnknown && size > MaxSize(DataType)) {
    throw EDatabaseError(msg::InvalidFieldSize);
  }
  Size_ = size;
}

TFieldDef& TFieldDefs::Add(std::string_view name, TFieldType type, std::uint16_t size,
                           bool required) {
  TFieldDef& def = Items_.emplace_back(name, type, size, required);
  // Taken after the append, so the first definition gets number 1.
  def.FieldNo = static_cast<int>(Items_.size());
  return def;
}

const TFieldDef* TFieldDefs::Find(std::string_view name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : &Items_[i];
}

int TFieldDefs::IndexOf(std::string_view name) const {
  for (std::size_t i = 0; i < Items_.size(); ++i) {
    if (SameFieldName(Items_[i].Name, name)) return static_cast<int>(i);
  }
  return -1;
}

TIndexDef& TIndexDefs::Add(std::string_view name, std::string_view fields, TIndexOptions options) {
  TIndexDef& def = Items_.emplace_back();
  def.Name = name;
  def.Fields = fields;
  def.Options = options;
  return def;
}

const TIndexDef* TIndexDefs::Find(std::string_view name) const {
  for (const TIndexDef& def : Items_) {
    if (SameText(TrimBlanks(def.Name), TrimBlanks(name))) return &def;
  }
  return nullptr;
}

const TIndexDef* TIndexDefs::FindByFields(std::string_view fields) const {
  const std::vector<std::string> wanted = SplitFieldNames(fields);
  for (const TIndexDef& def : Items_) {
    const std::vector<std::string> have = SplitFieldNames(def.Fields);
    if (have.size() != wanted.size()) continue;
    bool same = true;
    // Position matters: "A;B" matches "a; b" but not "B;A".
    for (std::size_t i = 0; i < have.size() && same; ++i) same = SameFieldName(have[i], wanted[i]);
    if (same) return &def;
  }
  return nullptr;
}

std::vector<std::string> SplitFieldNames(std::string_view list) {
  std::vector<std::string> names;
  while (!list.empty()) {
    const std::size_t semi = list.find(';');
    const std::string_view part = TrimBlanks(list.substr(0, semi));
    if (!part.empty()) names.emplace_back(part);
    // Without another semicolon the part just taken was the last. "A; ;B" gives A and B, as the
    // blank part is dropped.
    if (semi == std::string_view::npos) break;
    list.remove_prefix(semi + 1);
  }
  return names;
}

}  // namespace tarnix
