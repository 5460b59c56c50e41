// TField: one column of a dataset as an object with typed access. A field reads and writes
// its value through its dataset (GetFieldData / SetFieldData) in the field's native form:
//   text kinds  zero-terminated UTF-8 text of at most Size bytes (GUID: 38 characters)
//   Smallint int16, Integer/AutoInc int32, Word uint16, Largeint int64, Boolean uint16,
//   Float/Currency double, BCD the 34 stored bytes, Date int32 day number (day 1 =
//   0001-01-01), Time int32 ms since midnight, DateTime double ms (day number * 86,400,000
//   + ms), Bytes/VarBytes the stored bytes, BLOB kinds the 8-byte reference (their value
//   goes through the dataset's BLOB calls).
// Typed access converts between kinds; a value that does not fit raises EDatabaseError with
// the conversion message and stores nothing.
//
// Ownership: the dataset owns its fields. Persistent fields are declared before opening and
// bound by name to a field definition at open; default fields are created at open and
// destroyed at close. AsString returns text held by the field, valid until this field is
// read again. The dataset's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "components/dataset/dataset_types.h"

namespace tarnix {

class TDataSet;

class TField {
 public:
  TField(TFieldType type, std::uint16_t size = 0);
  virtual ~TField() = default;
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  // --- description ----------------------------------------------------------------------
  TDataSet* DataSet() const { return DataSet_; }
  TFieldType DataType() const { return DataType_; }
  const std::string& FieldName() const { return FieldName_; }
  void SetFieldName(std::string_view name);
  // The field's label for people; the field name when none is set.
  const std::string& DisplayLabel() const {
    return DisplayLabel_.empty() ? FieldName_ : DisplayLabel_;
  }
  void SetDisplayLabel(std::string_view text) { DisplayLabel_ = text; }
  // The name error messages show.
  const std::string& DisplayName() const { return DisplayLabel(); }
  int DisplayWidth() const { return DisplayWidth_ > 0 ? DisplayWidth_ : DefaultWidth(); }
  void SetDisplayWidth(int width) { DisplayWidth_ = width; }
  bool Visible() const { return Visible_; }
  void SetVisible(bool value) { Visible_ = value; }
  TAlignment Alignment() const { return Alignment_; }
  void SetAlignment(TAlignment value) { Alignment_ = value; }
  bool ReadOnly() const { return ReadOnly_; }
  void SetReadOnly(bool value) { ReadOnly_ = value; }
  bool Required() const { return Required_; }
  void SetRequired(bool value) { Required_ = value; }
  std::uint16_t Size() const { return Size_; }
  // Only before the field is bound; sizes outside the kind's range raise "Invalid field size".
  void SetSize(std::uint16_t size);
  TFieldKind FieldKind() const { return FieldKind_; }
  void SetFieldKind(TFieldKind kind);
  bool Calculated() const { return FieldKind_ != fkData; }
  // The field definition's number (1-based) while bound; 0 for calculated fields.
  int FieldNo() const { return FieldNo_; }
  // Position in the dataset's Fields list.
  int Index() const { return Index_; }
  bool IsBlob() const;
  // Bytes of the native form.
  virtual std::size_t DataSize() const;

  // --- values -----------------------------------------------------------------------------
  bool IsNull() const;
  void Clear();
  const std::string& AsString() const;
  void SetAsString(std::string_view text);
  std::int32_t AsInteger() const;
  void SetAsInteger(std::int32_t value);
  std::int64_t AsLargeInt() const;
  void SetAsLargeInt(std::int64_t value);
  double AsFloat() const;
  void SetAsFloat(double value);
  bool AsBoolean() const;
  void SetAsBoolean(bool value);
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime value);
  TVariant Value() const;
  void SetValue(const TVariant& value);
  // The native form; false when the field is null.
  bool GetData(void* buffer) const;
  // null makes the field null.
  void SetData(const void* buffer);

 protected:
  // Converters of the kinds; the base refuses with the no-conversion message.
  virtual bool ReadText(std::string& out) const;  // false: null
  virtual void WriteText(std::string_view text);
  virtual bool ReadLargeInt(std::int64_t& out) const;
  virtual void WriteLargeInt(std::int64_t value);
  virtual bool ReadFloat(double& out) const;
  virtual void WriteFloat(double value);
  virtual bool ReadBoolean(bool& out) const;
  virtual void WriteBoolean(bool value);
  virtual bool ReadDateTime(TDateTime& out) const;
  virtual void WriteDateTime(TDateTime value);
  virtual TVariant ReadVariant() const;
  virtual int DefaultWidth() const { return Size_ > 0 ? Size_ : 10; }
  virtual bool ValidSize(std::uint16_t size) const { return size == 0; }

  [[noreturn]] void RaiseNoConversion(const char* kind) const;
  [[noreturn]] void RaiseInvalid(const char* pattern, std::string_view text) const;
  // The native bytes into Scratch_; false when null.
  bool ReadNative() const;
  // The native bytes ReadNative found: in the row itself or in Scratch_.
  const std::uint8_t* Native() const { return Native_; }
  // Text of the field reused across reads, so that reading does not allocate.
  std::string& TextCache() const { return Text_; }
  // Tells the dataset the value changed (after a write that bypassed SetData).
  void NotifyChanged();

 private:
  friend class TDataSet;

  TDataSet* DataSet_ = nullptr;
  TFieldType DataType_;
  std::string FieldName_;
  std::string DisplayLabel_;
  int DisplayWidth_ = 0;
  bool Visible_ = true;
  TAlignment Alignment_ = taLeftJustify;
  bool ReadOnly_ = false;
  bool Required_ = false;
  std::uint16_t Size_ = 0;
  TFieldKind FieldKind_ = fkData;
  int FieldNo_ = 0;
  int Index_ = 0;
  bool Persistent_ = false;
  // Offset of the null flag in the calculated area (calculated and lookup fields).
  std::size_t CalcOffset_ = 0;
  mutable std::vector<std::uint8_t> Scratch_;
  mutable const std::uint8_t* Native_ = nullptr;
  // Where the dataset keeps this field in a browsed row (has-value byte, value); NoPlace when
  // it reads through GetFieldData only.
  static constexpr std::uint16_t NoPlace = 0xFFFF;
  std::uint16_t FlagOffset_ = NoPlace;
  std::uint16_t ValueOffset_ = 0;
  mutable std::string Text_;
};

}  // namespace tarnix
