/*
 * Implements the part of a field that is common to all kinds. Public getters and setters hand over
 * to virtual converters, and a converter that a kind does not override raises an error. ReadNative
 * locates the value and leaves Native_ pointing at it, while SetData stores through the dataset
 * and then announces the change. The typed getters turn null into 0, false or empty text, so only
 * IsNull or Value tells null from a real zero.
 */
#include "components/dataset/field.h"

#include <limits>

#include "components/dataset/data_set.h"
#include "engine/core/database_error.h"
#include "engine/formats/field_text.h"

namespace tarnix {

TField::TField(TFieldType type, std::uint16_t size) : DataType_(type), Size_(size) {
  // Numeric kinds are aligned right by default; the others, dates and Booleans included, are
  // aligned left.
  Alignment_ = (type == ftSmallint || type == ftInteger || type == ftWord || type == ftAutoInc ||
                type == ftLargeint || type == ftFloat || type == ftCurrency || type == ftBCD)
                   ? taRightJustify
                   : taLeftJustify;
}

void TField::SetFieldName(std::string_view name) {
  if (DataSet_ && DataSet_->Active()) throw EDatabaseError(msg::DataSetOpen);
  FieldName_ = name;
}

void TField::SetSize(std::uint16_t size) {
  // The size is fixed while the dataset is open. The base ValidSize accepts only 0, so a kind with
  // a size must override it.
  if (DataSet_ && DataSet_->Active()) throw EDatabaseError(msg::DataSetOpen);
  if (!ValidSize(size)) throw EDatabaseError(msg::InvalidFieldSize);
  Size_ = size;
}

void TField::SetFieldKind(TFieldKind kind) {
  if (DataSet_ && DataSet_->Active()) throw EDatabaseError(msg::DataSetOpen);
  FieldKind_ = kind;
}

bool TField::IsBlob() const {
  return DataType_ == ftBlob || DataType_ == ftMemo || DataType_ == ftGraphic;
}

std::size_t TField::DataSize() const {
  return Size_;
}

bool TField::ReadNative() const {
  if (!DataSet_) return false;
  const std::uint8_t* row;
  // Tries the cheapest source first: a pointer into the browsed row, then a pointer from
  // PeekFieldData, and last a copy into Scratch_. On the first route a missing row or a zero flag
  // byte means null.
  if (FlagOffset_ != NoPlace && DataSet_->BrowseRow(row)) {
    Native_ = row && row[FlagOffset_] != 0 ? row + ValueOffset_ : nullptr;
    return Native_ != nullptr;
  }
  if (DataSet_->PeekFieldData(*this, Native_)) return Native_ != nullptr;
  Native_ = Scratch_.data();
  // Sized once (at binding); this only runs for a field read before it was bound.
  if (Scratch_.size() < DataSize() + 1) {
    Scratch_.assign(DataSize() + 1, 0);
    // Taken again because assign may have moved the buffer.
    Native_ = Scratch_.data();
  }
  return DataSet_->GetFieldData(*this, Scratch_.data());
}

bool TField::GetData(void* buffer) const {
  return DataSet_ != nullptr && DataSet_->GetFieldData(*this, buffer);
}

void TField::SetData(const void* buffer) {
  if (!DataSet_) throw EDatabaseError(FormatText("Field '%s' has no dataset", {FieldName_}));
  DataSet_->SetFieldData(*this, buffer);
  // Announced after the store, so that listeners reading the field get the new value.
  DataSet_->FieldChanged(*this);
}

bool TField::IsNull() const {
  return !ReadNative();
}

void TField::NotifyChanged() {
  // Has no check for a missing dataset, unlike SetData, so the field must belong to one.
  DataSet_->FieldChanged(*this);
}

void TField::Clear() {
  SetData(nullptr);
}

const std::string& TField::AsString() const {
  // The result refers to Text_, which the next call overwrites; copy it to keep two values apart.
  if (!ReadText(Text_)) Text_.clear();
  return Text_;
}

void TField::SetAsString(std::string_view text) {
  WriteText(text);
}

std::int32_t TField::AsInteger() const {
  std::int64_t value = 0;
  if (!ReadLargeInt(value)) return 0;
  // The value is read as 64 bits and checked before narrowing, so 2147483648 raises an error
  // instead of wrapping to a negative number.
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    char text[IntegerTextMax];
    RaiseInvalid(msg::NotInteger, std::string_view(text, FormatInteger(value, text)));
  }
  return static_cast<std::int32_t>(value);
}

void TField::SetAsInteger(std::int32_t value) {
  WriteLargeInt(value);
}

std::int64_t TField::AsLargeInt() const {
  std::int64_t value = 0;
  return ReadLargeInt(value) ? value : 0;
}

void TField::SetAsLargeInt(std::int64_t value) {
  WriteLargeInt(value);
}

double TField::AsFloat() const {
  double value = 0;
  return ReadFloat(value) ? value : 0;
}

void TField::SetAsFloat(double value) {
  WriteFloat(value);
}

bool TField::AsBoolean() const {
  bool value = false;
  return ReadBoolean(value) && value;
}

void TField::SetAsBoolean(bool value) {
  WriteBoolean(value);
}

TDateTime TField::AsDateTime() const {
  TDateTime value = 0;
  return ReadDateTime(value) ? value : 0;
}

void TField::SetAsDateTime(TDateTime value) {
  WriteDateTime(value);
}

TVariant TField::Value() const {
  return ReadVariant();
}

void TField::SetValue(const TVariant& value) {
  // The cases follow the order of the alternatives in TVariant; reordering them there would make
  // std::get throw here.
  switch (value.index()) {
    case 0:
      Clear();
      break;
    case 1:
      WriteBoolean(std::get<bool>(value));
      break;
    case 2:
      WriteLargeInt(std::get<std::int64_t>(value));
      break;
    case 3:
      WriteFloat(std::get<double>(value));
      break;
    default:
      WriteText(std::get<std::string>(value));
      break;
  }
}

void TField::RaiseNoConversion(const char* kind) const {
  throw EDatabaseError(FormatText(msg::NoConversion, {DisplayName(), kind}));
}

void TField::RaiseInvalid(const char* pattern, std::string_view text) const {
  // The value comes first and the field name second. Patterns with a single "%s", such as
  // NotInteger, show just the value, while OutOfRange shows both.
  throw EDatabaseError(FormatText(pattern, {text, DisplayName()}));
}

bool TField::ReadText(std::string&) const {
  // No return is needed after RaiseNoConversion, which is declared noreturn.
  RaiseNoConversion("String");
}
void TField::WriteText(std::string_view) {
  RaiseNoConversion("String");
}
bool TField::ReadLargeInt(std::int64_t&) const {
  RaiseNoConversion("Integer");
}
void TField::WriteLargeInt(std::int64_t) {
  RaiseNoConversion("Integer");
}
bool TField::ReadFloat(double&) const {
  RaiseNoConversion("Float");
}
void TField::WriteFloat(double) {
  RaiseNoConversion("Float");
}
bool TField::ReadBoolean(bool&) const {
  RaiseNoConversion("Boolean");
}
void TField::WriteBoolean(bool) {
  RaiseNoConversion("Boolean");
}
bool TField::ReadDateTime(TDateTime&) const {
  RaiseNoConversion("DateTime");
}
void TField::WriteDateTime(TDateTime) {
  RaiseNoConversion("DateTime");
}

TVariant TField::ReadVariant() const {
  std::string text;
  // Null becomes the empty alternative, which VarIsNull recognizes; other values are given as text
  // unless a kind overrides this.
  if (!ReadText(text)) return {};
  return text;
}

}  // namespace tarnix
