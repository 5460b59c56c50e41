// Field and index definitions: what a dataset knows of its columns (filled from the cursor
// at open, or written by the user to create a table) and of a table's indexes. Plain values
// owned by their dataset; a definition's size is checked against its kind when set. The
// dataset's thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "components/dataset/dataset_types.h"

namespace tarnix {

class TFieldDef {
 public:
  TFieldDef() = default;
  TFieldDef(std::string_view name, TFieldType type, std::uint16_t size = 0, bool required = false);

  std::string Name;
  TFieldType DataType = ftUnknown;
  bool Required = false;
  int FieldNo = 0;  // 1-based number in the table
  // Table definitions also carry these (empty or 0 when not used).
  std::string DefaultValue;
  std::string MinValue;
  std::string MaxValue;
  std::string Description;
  std::uint8_t CharCase = 0;  // 0 keep, 1 lower, 2 upper
  std::uint8_t Compression = 0;
  std::string Origin;

  std::uint16_t Size() const { return Size_; }
  // "Invalid field size" for a size the kind does not allow.
  void SetSize(std::uint16_t size);
  // The largest size a kind allows; 0 for kinds that take none.
  static std::uint16_t MaxSize(TFieldType type);

 private:
  std::uint16_t Size_ = 0;
};

class TFieldDefs {
 public:
  TFieldDef& Add(std::string_view name, TFieldType type, std::uint16_t size = 0,
                 bool required = false);
  void Clear() { Items_.clear(); }
  std::size_t Count() const { return Items_.size(); }
  bool Empty() const { return Items_.empty(); }
  TFieldDef& operator[](std::size_t i) { return Items_[i]; }
  const TFieldDef& operator[](std::size_t i) const { return Items_[i]; }
  // By name, ignoring case; null when there is none.
  const TFieldDef* Find(std::string_view name) const;
  int IndexOf(std::string_view name) const;
  auto begin() const { return Items_.begin(); }
  auto end() const { return Items_.end(); }
  // Out of date: to be read again from the table before use.
  bool Updated() const { return Updated_; }
  void SetUpdated(bool value) { Updated_ = value; }

 private:
  std::vector<TFieldDef> Items_;
  bool Updated_ = false;
};

struct TIndexOptions {
  bool Primary = false;
  bool Unique = false;
  bool Descending = false;
  bool CaseInsensitive = false;
};

class TIndexDef {
 public:
  std::string Name;
  std::string Fields;      // ";"-separated field names
  std::string DescFields;  // the fields among them that sort descending
  TIndexOptions Options;
  std::uint8_t Compression = 0;  // 0 none, 1 duplicate bytes, 2 trailing bytes, 3 full
};

class TIndexDefs {
 public:
  TIndexDef& Add(std::string_view name, std::string_view fields, TIndexOptions options = {});
  void Clear() { Items_.clear(); }
  std::size_t Count() const { return Items_.size(); }
  TIndexDef& operator[](std::size_t i) { return Items_[i]; }
  const TIndexDef& operator[](std::size_t i) const { return Items_[i]; }
  const TIndexDef* Find(std::string_view name) const;
  // The definition whose fields are exactly these (";"-separated, ignoring case and blanks).
  const TIndexDef* FindByFields(std::string_view fields) const;
  auto begin() const { return Items_.begin(); }
  auto end() const { return Items_.end(); }
  bool Updated() const { return Updated_; }
  void SetUpdated(bool value) { Updated_ = value; }

 private:
  std::vector<TIndexDef> Items_;
  bool Updated_ = false;
};

// The ";"-separated names of a field list, trimmed; empty parts dropped.
std::vector<std::string> SplitFieldNames(std::string_view list);

}  // namespace tarnix
