// The field classes of every field kind: text (string, fixed char, wide string, GUID),
// integers (smallint, integer, word, auto-increment, large integer), floats (float,
// currency), BCD, Boolean, date, time, date-time, bytes, var-bytes and the BLOB kinds
// (BLOB, memo, graphic). Each converts its native form (field.h) to and from the typed
// accessors. CreateField makes the class that belongs to a field type.
#pragma once

#include <memory>

#include "components/dataset/field.h"

namespace tarnix {

// Keeps zero-terminated text and offers the other types by parsing or formatting it. Derived kinds
// vary the type tag, the storage size or the check on writing.
class TStringField : public TField {
 public:
  // The type parameter lets derived classes report their own kind; DataType() then steers how
  // WriteText shortens.
  explicit TStringField(std::uint16_t size = 20, TFieldType type = ftString);
  std::size_t DataSize() const override;

 protected:
  // The Read methods return false when there is no value, and the caller must not use out then.
  // Text that does not convert goes to RaiseInvalid.
  bool ReadText(std::string& out) const override;
  void WriteText(std::string_view text) override;
  bool ReadLargeInt(std::int64_t& out) const override;
  void WriteLargeInt(std::int64_t value) override;
  bool ReadFloat(double& out) const override;
  void WriteFloat(double value) override;
  bool ReadBoolean(bool& out) const override;
  void WriteBoolean(bool value) override;
  bool ReadDateTime(TDateTime& out) const override;
  TVariant ReadVariant() const override;
  bool ValidSize(std::uint16_t size) const override { return size <= 512; }
};

// Differs from TStringField only in its type: text is neither padded on writing nor trimmed on
// reading here.
class TFixedCharField : public TStringField {
 public:
  explicit TFixedCharField(std::uint16_t size = 20) : TStringField(size, ftFixedChar) {}
};

// Held as UTF-8 text; Size counts characters.
class TWideStringField : public TStringField {
 public:
  explicit TWideStringField(std::uint16_t size = 20) : TStringField(size, ftWideString) {}
  // In bytes, not characters, with the terminating zero included.
  std::size_t DataSize() const override;

 protected:
  bool ValidSize(std::uint16_t size) const override { return size <= 256; }
};

class TGuidField : public TStringField {
 public:
  TGuidField() : TStringField(38, ftGuid) {}

 protected:
  void WriteText(std::string_view text) override;
  // Size 0 is accepted beside 38.
  bool ValidSize(std::uint16_t size) const override { return size == 38 || size == 0; }
};

// Integer kinds: Smallint, Integer, Word, AutoInc, Largeint.
class TIntegerKindField : public TField {
 public:
  // Both bounds are inclusive and must fit the storage width of the type, since WriteLargeInt
  // narrows the value after checking only against them.
  TIntegerKindField(TFieldType type, std::int64_t min, std::int64_t max);
  std::size_t DataSize() const override;
  std::int64_t MinValue() const { return Min_; }
  std::int64_t MaxValue() const { return Max_; }

 protected:
  bool ReadText(std::string& out) const override;
  void WriteText(std::string_view text) override;
  bool ReadLargeInt(std::int64_t& out) const override;
  void WriteLargeInt(std::int64_t value) override;
  // Exact up to 2^53 in magnitude; larger values of a Largeint field are rounded to the nearest
  // double.
  bool ReadFloat(double& out) const override;
  void WriteFloat(double value) override;
  // Zero is false and any other number is true, negative ones included.
  bool ReadBoolean(bool& out) const override;
  void WriteBoolean(bool value) override;
  TVariant ReadVariant() const override;
  int DefaultWidth() const override { return 11; }

 private:
  // Set once by the constructor; the integer, text and float writes all test against this pair.
  std::int64_t Min_;
  std::int64_t Max_;
};

class TSmallintField : public TIntegerKindField {
 public:
  TSmallintField() : TIntegerKindField(ftSmallint, -32768, 32767) {}
};
class TIntegerField : public TIntegerKindField {
 public:
  TIntegerField() : TIntegerKindField(ftInteger, INT32_MIN, INT32_MAX) {}

 protected:
  // Lets a derived kind share the 32-bit range and storage while reporting a type of its own.
  explicit TIntegerField(TFieldType type) : TIntegerKindField(type, INT32_MIN, INT32_MAX) {}
};
class TWordField : public TIntegerKindField {
 public:
  // Unsigned, so -1 is refused and not stored as 65535.
  TWordField() : TIntegerKindField(ftWord, 0, 65535) {}
};
// Converts and checks values just as TIntegerField does; no number is generated here.
class TAutoIncField : public TIntegerField {
 public:
  TAutoIncField() : TIntegerField(ftAutoInc) {}
};
class TLargeintField : public TIntegerKindField {
 public:
  // The bounds are those of the value type itself, so the range check in WriteLargeInt always
  // passes.
  TLargeintField() : TIntegerKindField(ftLargeint, INT64_MIN, INT64_MAX) {}
};

// Float and Currency (a float shown as money).
class TFloatField : public TField {
 public:
  explicit TFloatField(TFieldType type = ftFloat) : TField(type) {}
  std::size_t DataSize() const override { return sizeof(double); }

 protected:
  bool ReadText(std::string& out) const override;
  void WriteText(std::string_view text) override;
  bool ReadLargeInt(std::int64_t& out) const override;
  void WriteLargeInt(std::int64_t value) override;
  // The central read of this class: text, integer and variant reads are all derived from it.
  bool ReadFloat(double& out) const override;
  void WriteFloat(double value) override;
  TVariant ReadVariant() const override;
};

// Stored as a double like TFloatField and formatted by the same ReadText; only the type differs.
class TCurrencyField : public TFloatField {
 public:
  TCurrencyField() : TFloatField(ftCurrency) {}
};

// Size is the number of digits after the point (at most 32).
class TBCDField : public TField {
 public:
  // The scale is kept as the field's Size, which WriteCurrency reads back when it packs a value.
  explicit TBCDField(std::uint16_t scale = 4) : TField(ftBCD, scale) {}
  // The same for every scale.
  std::size_t DataSize() const override { return 34; }

 protected:
  bool ReadText(std::string& out) const override;
  void WriteText(std::string_view text) override;
  bool ReadLargeInt(std::int64_t& out) const override;
  void WriteLargeInt(std::int64_t value) override;
  bool ReadFloat(double& out) const override;
  void WriteFloat(double value) override;
  // Gives a double, so it can be less exact than ReadText, which formats from the integer form.
  TVariant ReadVariant() const override;
  bool ValidSize(std::uint16_t size) const override { return size <= 32; }

 private:
  // The value is an integer count of 1/CurrencyScale units: with u for CurrencyScale, 2.5 is 2u +
  // u/2. The public types are all converted from and to this form.
  bool ReadCurrency(std::int64_t& out) const;
  void WriteCurrency(std::int64_t value);
};

class TBooleanField : public TField {
 public:
  TBooleanField() : TField(ftBoolean) {}
  // Two bytes, matching the 16-bit integer that ReadBoolean loads and WriteBoolean stores.
  std::size_t DataSize() const override { return 2; }

 protected:
  bool ReadText(std::string& out) const override;
  void WriteText(std::string_view text) override;
  bool ReadBoolean(bool& out) const override;
  void WriteBoolean(bool value) override;
  TVariant ReadVariant() const override;
  int DefaultWidth() const override { return 5; }
};

// Date, Time and DateTime.
class TDateTimeKindField : public TField {
 public:
  explicit TDateTimeKindField(TFieldType type) : TField(type) {}
  // A date is a 32-bit day number, a time is 32-bit milliseconds and a date-time is a double
  // stamp. The load types in ReadDateTime and ReadText depend on these widths.
  std::size_t DataSize() const override { return DataType() == ftDateTime ? 8 : 4; }

 protected:
  bool ReadText(std::string& out) const override;
  void WriteText(std::string_view text) override;
  // The number is the TDateTime itself, in days, so 0.5 means half a day.
  bool ReadFloat(double& out) const override;
  void WriteFloat(double value) override;
  bool ReadDateTime(TDateTime& out) const override;
  void WriteDateTime(TDateTime value) override;
  TVariant ReadVariant() const override;
  int DefaultWidth() const override { return DataType() == ftDateTime ? 23 : 12; }
};

class TDateField : public TDateTimeKindField {
 public:
  TDateField() : TDateTimeKindField(ftDate) {}
};
class TTimeField : public TDateTimeKindField {
 public:
  TTimeField() : TDateTimeKindField(ftTime) {}
};
class TDateTimeField : public TDateTimeKindField {
 public:
  TDateTimeField() : TDateTimeKindField(ftDateTime) {}
};

// Bytes and VarBytes: AsString is the bytes as they are.
class TBytesField : public TField {
 public:
  explicit TBytesField(std::uint16_t size = 16, TFieldType type = ftBytes) : TField(type, size) {}
  // No room for a terminator or a length, so a value that was padded on writing reads back at full
  // Size.
  std::size_t DataSize() const override { return Size(); }

 protected:
  bool ReadText(std::string& out) const override;
  void WriteText(std::string_view text) override;
  TVariant ReadVariant() const override;
  bool ValidSize(std::uint16_t size) const override { return size <= 512; }
};

// Shares the storage and conversions of TBytesField, zero padding included.
class TVarBytesField : public TBytesField {
 public:
  explicit TVarBytesField(std::uint16_t size = 16) : TBytesField(size, ftVarBytes) {}
};

// BLOB, Memo and Graphic: the value is read and written whole through the dataset.
class TBlobField : public TField {
 public:
  explicit TBlobField(TFieldType type = ftBlob) : TField(type) {}
  // Size of the field's own slot, not of the content; BlobSize gives the latter.
  std::size_t DataSize() const override { return 8; }
  std::size_t BlobSize() const;

 protected:
  bool ReadText(std::string& out) const override;
  // Replaces the whole content. Throws when the field has no dataset, since there is nowhere else
  // to keep it.
  void WriteText(std::string_view text) override;
  TVariant ReadVariant() const override;
};

// The text passes through unconverted, as in TBlobField.
class TMemoField : public TBlobField {
 public:
  TMemoField() : TBlobField(ftMemo) {}
};
class TGraphicField : public TBlobField {
 public:
  TGraphicField() : TBlobField(ftGraphic) {}
};

// The field class of a type; none for ftUnknown and the structured kinds.
std::unique_ptr<TField> CreateField(TFieldType type, std::uint16_t size);

}  // namespace tarnix
