/*
 * Converts field values between their stored bytes and the typed accessors, one class family per
 * storage form. A read asks ReadNative for the value, decodes the bytes at Native() and returns
 * false when there is none; a write checks the value, builds the stored form in a local buffer and
 * hands it to SetData. Within a family the accessors funnel through one central pair, such as
 * ReadLargeInt and WriteLargeInt for integers, so range checks and byte layout stay in few places.
 * BLOB kinds differ: their content travels through the dataset. CreateField at the end picks the
 * class for a type.
 */
#include "components/dataset/typed_fields.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "components/dataset/data_set.h"
#include "engine/formats/field_convert.h"
#include "engine/formats/field_text.h"
#include "engine/formats/field_values.h"

namespace tarnix {

namespace {

// The longest prefix of at most max bytes that does not end inside a UTF-8 sequence.
std::size_t Utf8Cut(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text.size();
  // When text[n] is a continuation byte, a cut at n would split a character, so n steps back to
  // that character's lead byte, which is then left out too. For the bytes 61 C3 A9 and max 2,
  // text[2] is A9, n becomes 1, and only the 61 is kept.
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

// Copies instead of casting the pointer, since the stored bytes need not be aligned for T. The
// caller must pass at least sizeof(T) readable bytes.
template <class T>
T Load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The returned view points into the caller's buffer, which must hold IntegerTextMax characters and
// outlive the view.
std::string_view IntText(std::int64_t v, char* buffer) {
  return {buffer, FormatInteger(v, buffer)};
}

}  // namespace

// --- text kinds --------------------------------------------------------------------------------

TStringField::TStringField(std::uint16_t size, TFieldType type) : TField(type, size) {
  if (!ValidSize(size)) throw EDatabaseError(msg::InvalidFieldSize);
}

// One byte more than Size, for the terminating zero: a field of size 20 takes 21 bytes.
std::size_t TStringField::DataSize() const {
  return Size() + 1u;
}

// Allows three bytes for each character, caps that at FieldTextMax and adds the terminating zero.
// Size 20 gives 61 as long as the cap is not below 60.
std::size_t TWideStringField::DataSize() const {
  return std::min<std::size_t>(3u * Size(), FieldTextMax) + 1;
}

bool TStringField::ReadText(std::string& out) const {
  if (!ReadNative()) return false;
  const char* text = reinterpret_cast<const char*>(Native());
  // The scan is bounded by DataSize, so a value without a terminating zero cannot run past its own
  // storage.
  out.assign(text, strnlen(text, DataSize()));
  return true;
}

// Text that is too long is shortened without an error. An empty text is stored as a lone zero
// byte, whereas the number, Boolean and date kinds call Clear for it.
void TStringField::WriteText(std::string_view text) {
  const std::size_t limit = DataSize() - 1;
  const std::size_t n = DataType() == ftWideString
                            ? std::min(text.size(), limit)
                            : Utf8Cut(text, std::min<std::size_t>(Size(), limit));
  char buffer[FieldTextMax + 2];
  if (n > 0) std::memcpy(buffer, text.data(), n);  // an empty view may carry no pointer
  buffer[n] = 0;
  SetData(buffer);
}

// Goes through the text form, as the other typed reads of this class do. They all overwrite
// TextCache(), so its content lasts only until the next such read. The full 64-bit range is
// accepted, because a text field has no narrower limits of its own.
bool TStringField::ReadLargeInt(std::int64_t& out) const {
  if (!ReadText(TextCache())) return false;
  if (!ParseInteger(TextCache(), std::numeric_limits<std::int64_t>::min(),
                    std::numeric_limits<std::int64_t>::max(), out)) {
    RaiseInvalid(msg::NotInteger, TextCache());
  }
  return true;
}

void TStringField::WriteLargeInt(std::int64_t value) {
  char text[IntegerTextMax];
  WriteText(IntText(value, text));
}

bool TStringField::ReadFloat(double& out) const {
  if (!ReadText(TextCache())) return false;
  if (!ParseFloat(TextCache(), out)) RaiseInvalid(msg::NotFloat, TextCache());
  return true;
}

void TStringField::WriteFloat(double value) {
  char text[FloatTextMax];
  WriteText({text, FormatFloat(value, text)});
}

bool TStringField::ReadBoolean(bool& out) const {
  if (!ReadText(TextCache())) return false;
  if (!ParseBoolean(TextCache(), out)) RaiseInvalid(msg::NotBoolean, TextCache());
  return true;
}

void TStringField::WriteBoolean(bool value) {
  WriteText(FormatBoolean(value));
}

bool TStringField::ReadDateTime(TDateTime& out) const {
  if (!ReadText(TextCache())) return false;
  double stamp;
  std::int32_t day, ms;
  // Both steps must succeed: the text has to parse to a stamp, and the stamp has to split into a
  // day and milliseconds. Otherwise the text is reported as not a date-time.
  if (!ParseTimestamp(TextCache(), stamp) || !DecodeTimestamp(stamp, day, ms)) {
    RaiseInvalid(msg::NotDateTime, TextCache());
  }
  // DateDelta shifts the day number to the TDateTime origin, and the time becomes a fraction of a
  // day. Day DateDelta + 2 with ms at half of MsPerDay gives 2.5. The cast keeps the division from
  // truncating to 0.
  out = (day - DateDelta) + static_cast<double>(ms) / MsPerDay;
  return true;
}

TVariant TStringField::ReadVariant() const {
  std::string text;
  if (!ReadText(text)) return {};
  return text;
}

// Empty text skips the format check and is stored as empty; anything else must be a well-formed
// GUID before the base class stores it.
void TGuidField::WriteText(std::string_view text) {
  if (!text.empty() && !IsGuidText(text.data(), text.size())) RaiseInvalid(msg::NotGuid, text);
  TStringField::WriteText(text);
}

// --- integer kinds -----------------------------------------------------------------------------

TIntegerKindField::TIntegerKindField(TFieldType type, std::int64_t min, std::int64_t max)
    : TField(type), Min_(min), Max_(max) {}

// These widths must agree with the ones ReadLargeInt loads and WriteLargeInt fills. The default
// branch covers ftInteger and ftAutoInc.
std::size_t TIntegerKindField::DataSize() const {
  switch (DataType()) {
    case ftSmallint:
    case ftWord:
      return 2;
    case ftLargeint:
      return 8;
    default:
      return 4;
  }
}

bool TIntegerKindField::ReadLargeInt(std::int64_t& out) const {
  if (!ReadNative()) return false;
  switch (DataType()) {
    case ftSmallint:
      out = Load<std::int16_t>(Native());
      break;
    case ftWord:
      // The load type decides the sign: the bytes FF FF are 65535 here, but -1 in the ftSmallint
      // case.
      out = Load<std::uint16_t>(Native());
      break;
    case ftLargeint:
      out = Load<std::int64_t>(Native());
      break;
    default:
      out = Load<std::int32_t>(Native());
      break;
  }
  return true;
}

void TIntegerKindField::WriteLargeInt(std::int64_t value) {
  // The check comes before the narrowing casts below, which are lossless only within the bounds.
  // Without it, 40000 in a Smallint would be stored as -25536.
  if (value < Min_ || value > Max_) {
    char text[IntegerTextMax];
    RaiseInvalid(msg::OutOfRange, IntText(value, text));
  }
  std::uint8_t bytes[8];
  switch (DataType()) {
    case ftSmallint: {
      const auto v = static_cast<std::int16_t>(value);
      std::memcpy(bytes, &v, 2);
      break;
    }
    case ftWord: {
      const auto v = static_cast<std::uint16_t>(value);
      std::memcpy(bytes, &v, 2);
      break;
    }
    case ftLargeint:
      std::memcpy(bytes, &value, 8);
      break;
    default: {
      const auto v = static_cast<std::int32_t>(value);
      std::memcpy(bytes, &v, 4);
      break;
    }
  }
  SetData(bytes);
}

bool TIntegerKindField::ReadText(std::string& out) const {
  std::int64_t value;
  if (!ReadLargeInt(value)) return false;
  char text[IntegerTextMax];
  out.assign(IntText(value, text));
  return true;
}

void TIntegerKindField::WriteText(std::string_view text) {
  if (text.empty()) {
    Clear();
    return;
  }
  std::int64_t value;
  // Parses over the whole 64-bit range, so that 70000 for a Word field is reported as out of range
  // and not as something other than an integer.
  if (!ParseInteger(text, std::numeric_limits<std::int64_t>::min(),
                    std::numeric_limits<std::int64_t>::max(), value)) {
    RaiseInvalid(msg::NotInteger, text);
  }
  // WriteLargeInt checks the range again; testing here first lets the error show the text exactly
  // as the caller gave it.
  if (value < Min_ || value > Max_) RaiseInvalid(msg::OutOfRange, text);
  WriteLargeInt(value);
}

bool TIntegerKindField::ReadFloat(double& out) const {
  std::int64_t value;
  if (!ReadLargeInt(value)) return false;
  out = static_cast<double>(value);
  return true;
}

void TIntegerKindField::WriteFloat(double value) {
  // NaN compares false against both bounds, so it needs the separate finite test. The bounds apply
  // before rounding: 32767.4 is refused for a Smallint although it would round to 32767.
  if (!std::isfinite(value) || value < static_cast<double>(Min_) ||
      value > static_cast<double>(Max_)) {
    char text[FloatTextMax];
    RaiseInvalid(msg::OutOfRange, {text, FormatFloat(value, text)});
  }
  // Halves round away from zero: 2.5 is stored as 3 and -2.5 as -3.
  WriteLargeInt(std::llround(value));
}

bool TIntegerKindField::ReadBoolean(bool& out) const {
  std::int64_t value;
  if (!ReadLargeInt(value)) return false;
  out = value != 0;
  return true;
}

void TIntegerKindField::WriteBoolean(bool value) {
  WriteLargeInt(value ? 1 : 0);
}

TVariant TIntegerKindField::ReadVariant() const {
  std::int64_t value;
  if (!ReadLargeInt(value)) return {};
  return value;
}

// --- floats ------------------------------------------------------------------------------------

bool TFloatField::ReadFloat(double& out) const {
  if (!ReadNative()) return false;
  out = Load<double>(Native());
  return true;
}

void TFloatField::WriteFloat(double value) {
  // Keeps NaN and infinities out of storage. WriteText and WriteLargeInt also end here, so they
  // follow the same rule.
  if (!std::isfinite(value)) {
    char text[FloatTextMax];
    RaiseInvalid(msg::NotFloat, {text, FormatFloat(value, text)});
  }
  SetData(&value);
}

bool TFloatField::ReadText(std::string& out) const {
  double value;
  if (!ReadFloat(value)) return false;
  char text[FloatTextMax];
  out.assign(text, FormatFloat(value, text));
  return true;
}

void TFloatField::WriteText(std::string_view text) {
  if (text.empty()) {
    Clear();
    return;
  }
  double value;
  if (!ParseFloat(text, value)) RaiseInvalid(msg::NotFloat, text);
  WriteFloat(value);
}

bool TFloatField::ReadLargeInt(std::int64_t& out) const {
  double value;
  if (!ReadFloat(value)) return false;
  // The limits lie just inside the 64-bit range, about 9.223e18, so llround cannot overflow.
  // Because the condition is negated, NaN fails it as well.
  if (!(value >= -9.2e18 && value <= 9.2e18)) {
    char text[FloatTextMax];
    RaiseInvalid(msg::NotInteger, {text, FormatFloat(value, text)});
  }
  out = std::llround(value);
  return true;
}

void TFloatField::WriteLargeInt(std::int64_t value) {
  // A double holds integers exactly only up to 2^53 in magnitude; beyond that the nearest double
  // is stored, so 9007199254740993 becomes 9007199254740992.
  WriteFloat(static_cast<double>(value));
}

TVariant TFloatField::ReadVariant() const {
  double value;
  if (!ReadFloat(value)) return {};
  return value;
}

// --- BCD ---------------------------------------------------------------------------------------

bool TBCDField::ReadCurrency(std::int64_t& out) const {
  if (!ReadNative()) return false;
  if (!BcdToCurrency(Native(), out)) RaiseInvalid(msg::NotFloat, "BCD");
  return true;
}

void TBCDField::WriteCurrency(std::int64_t value) {
  std::uint8_t bytes[BcdPhysicalSize];
  // Size is the scale of the packed number. A value that cannot be packed at that scale is
  // refused, and nothing is stored.
  if (!CurrencyToBcd(value, static_cast<std::uint8_t>(Size()), bytes)) {
    char text[CurrencyTextMax];
    RaiseInvalid(msg::OutOfRange, {text, FormatCurrency(value, text)});
  }
  SetData(bytes);
}

bool TBCDField::ReadText(std::string& out) const {
  std::int64_t value;
  if (!ReadCurrency(value)) return false;
  char text[CurrencyTextMax];
  out.assign(text, FormatCurrency(value, text));
  return true;
}

void TBCDField::WriteText(std::string_view text) {
  if (text.empty()) {
    Clear();
    return;
  }
  std::int64_t value;
  if (!ParseCurrency(text, value)) RaiseInvalid(msg::NotFloat, text);
  WriteCurrency(value);
}

bool TBCDField::ReadLargeInt(std::int64_t& out) const {
  std::int64_t value;
  if (!ReadCurrency(value)) return false;
  // Adding half a unit with the sign of the value makes the truncating division round halves away
  // from zero. For 2.5, two and a half scales plus a half make three scales, giving 3; -2.5 gives
  // -3.
  const std::int64_t half = value < 0 ? -CurrencyScale / 2 : CurrencyScale / 2;
  out = (value + half) / CurrencyScale;
  return true;
}

void TBCDField::WriteLargeInt(std::int64_t value) {
  // The largest whole number that can still be multiplied by CurrencyScale without overflowing;
  // the test has to come before the multiplication.
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / CurrencyScale;
  if (value > limit || value < -limit) {
    char text[IntegerTextMax];
    RaiseInvalid(msg::OutOfRange, IntText(value, text));
  }
  WriteCurrency(value * CurrencyScale);
}

bool TBCDField::ReadFloat(double& out) const {
  std::int64_t value;
  if (!ReadCurrency(value)) return false;
  out = CurrencyToDouble(value);
  return true;
}

void TBCDField::WriteFloat(double value) {
  std::int64_t currency;
  if (!DoubleToCurrency(value, currency)) {
    char text[FloatTextMax];
    RaiseInvalid(msg::OutOfRange, {text, FormatFloat(value, text)});
  }
  WriteCurrency(currency);
}

TVariant TBCDField::ReadVariant() const {
  double value;
  if (!ReadFloat(value)) return {};
  return value;
}

// --- Boolean -----------------------------------------------------------------------------------

bool TBooleanField::ReadBoolean(bool& out) const {
  if (!ReadNative()) return false;
  // Any nonzero 16-bit value counts as true, while WriteBoolean stores exactly 1 or 0.
  out = Load<std::uint16_t>(Native()) != 0;
  return true;
}

void TBooleanField::WriteBoolean(bool value) {
  const std::uint16_t v = value ? 1 : 0;
  SetData(&v);
}

bool TBooleanField::ReadText(std::string& out) const {
  bool value;
  if (!ReadBoolean(value)) return false;
  out.assign(FormatBoolean(value));
  return true;
}

void TBooleanField::WriteText(std::string_view text) {
  if (text.empty()) {
    Clear();
    return;
  }
  bool value;
  if (!ParseBoolean(text, value)) RaiseInvalid(msg::NotBoolean, text);
  WriteBoolean(value);
}

TVariant TBooleanField::ReadVariant() const {
  bool value;
  if (!ReadBoolean(value)) return {};
  return value;
}

// --- dates and times ---------------------------------------------------------------------------

bool TDateTimeKindField::ReadDateTime(TDateTime& out) const {
  if (!ReadNative()) return false;
  switch (DataType()) {
    case ftDate:
      out = Load<std::int32_t>(Native()) - DateDelta;
      break;
    case ftTime:
      out = static_cast<double>(Load<std::int32_t>(Native())) / MsPerDay;
      break;
    default: {
      std::int32_t day, ms;
      // A stamp that cannot be split is treated as no value, so the read returns false and does
      // not raise.
      if (!DecodeTimestamp(Load<double>(Native()), day, ms)) return false;
      out = (day - DateDelta) + static_cast<double>(ms) / MsPerDay;
      break;
    }
  }
  return true;
}

void TDateTimeKindField::WriteDateTime(TDateTime value) {
  // Floor, not truncation, keeps the time part at zero or above for negative values: -1.25 splits
  // into day -2 and 0.75, which ReadDateTime adds back to -1.25.
  const double whole = std::floor(value);
  // The range test also protects the cast to int32 below, which is undefined for NaN or a value
  // that does not fit.
  if (!std::isfinite(value) || whole + DateDelta < MinDateNumber ||
      whole + DateDelta > MaxDateNumber) {
    char text[FloatTextMax];
    RaiseInvalid(msg::OutOfRange, {text, FormatFloat(value, text)});
  }
  const auto day = static_cast<std::int32_t>(whole) + DateDelta;
  auto ms = static_cast<std::int32_t>(std::llround((value - whole) * MsPerDay));
  // A time within half a millisecond of midnight rounds up to a full day. It is held at the last
  // millisecond, so the day computed above stays right.
  if (ms >= MsPerDay) ms = MsPerDay - 1;
  // A date field drops the time and a time field drops the day: 2.75 is stored as day DateDelta +
  // 2 in the first and as three quarters of MsPerDay in the second.
  switch (DataType()) {
    case ftDate:
      SetData(&day);
      break;
    case ftTime:
      SetData(&ms);
      break;
    default: {
      const double stamp = EncodeTimestamp(day, ms);
      SetData(&stamp);
      break;
    }
  }
}

bool TDateTimeKindField::ReadText(std::string& out) const {
  if (!ReadNative()) return false;
  char text[TimestampTextMax + 1];
  std::size_t n;
  // Formats the stored form directly, without a detour through the TDateTime fraction and its
  // rounding.
  switch (DataType()) {
    case ftDate:
      n = FormatDate(Load<std::int32_t>(Native()), text);
      break;
    case ftTime:
      n = FormatTime(Load<std::int32_t>(Native()), text);
      break;
    default:
      n = FormatTimestamp(Load<double>(Native()), text);
      break;
  }
  out.assign(text, n);
  return true;
}

void TDateTimeKindField::WriteText(std::string_view text) {
  if (text.empty()) {
    Clear();
    return;
  }
  // The parsers deliver the stored form itself: a day number, milliseconds or a stamp. Nothing is
  // stored unless the parse succeeds.
  switch (DataType()) {
    case ftDate: {
      std::int32_t day;
      if (!ParseDate(text, day)) RaiseInvalid(msg::NotDate, text);
      SetData(&day);
      break;
    }
    case ftTime: {
      std::int32_t ms;
      if (!ParseTime(text, ms)) RaiseInvalid(msg::NotTime, text);
      SetData(&ms);
      break;
    }
    default: {
      double stamp;
      if (!ParseTimestamp(text, stamp)) RaiseInvalid(msg::NotDateTime, text);
      SetData(&stamp);
      break;
    }
  }
}

bool TDateTimeKindField::ReadFloat(double& out) const {
  return ReadDateTime(out);
}
void TDateTimeKindField::WriteFloat(double value) {
  WriteDateTime(value);
}

TVariant TDateTimeKindField::ReadVariant() const {
  TDateTime value;
  if (!ReadDateTime(value)) return {};
  return value;
}

// --- bytes -------------------------------------------------------------------------------------

bool TBytesField::ReadText(std::string& out) const {
  if (!ReadNative()) return false;
  // Takes exactly Size bytes, so zeros inside the value or at its end are part of the text.
  out.assign(reinterpret_cast<const char*>(Native()), Size());
  return true;
}

void TBytesField::WriteText(std::string_view text) {
  // Zeroed first, so a short value is padded: "AB" in a field of size 4 is stored as 41 42 00 00.
  // A longer value is cut to Size.
  std::uint8_t bytes[MaxFieldSize] = {};
  std::memcpy(bytes, text.data(), std::min<std::size_t>(text.size(), Size()));
  SetData(bytes);
}

TVariant TBytesField::ReadVariant() const {
  std::string text;
  if (!ReadText(text)) return {};
  return text;
}

// --- BLOB kinds --------------------------------------------------------------------------------

std::size_t TBlobField::BlobSize() const {
  // Returns 0 without a dataset or a value, so the result does not tell a missing value from an
  // empty one.
  if (!DataSet() || !ReadNative()) return 0;
  return DataSet()->GetBlobSize(*this);
}

bool TBlobField::ReadText(std::string& out) const {
  // ReadNative serves only as the test for a value; the content itself comes from the dataset.
  if (!ReadNative()) return false;
  DataSet()->GetBlobData(*this, out);
  return true;
}

void TBlobField::WriteText(std::string_view text) {
  if (!DataSet()) throw EDatabaseError(FormatText("Field '%s' has no dataset", {FieldName()}));
  DataSet()->SetBlobData(*this, text);
  // This path does not go through SetData, so the change is announced here, after the dataset has
  // taken the content.
  NotifyChanged();
}

TVariant TBlobField::ReadVariant() const {
  std::string text;
  if (!ReadText(text)) return {};
  return text;
}

// --- factory -----------------------------------------------------------------------------------

std::unique_ptr<TField> CreateField(TFieldType type, std::uint16_t size) {
  switch (type) {
    case ftString:
      return std::make_unique<TStringField>(size);
    case ftFixedChar:
      return std::make_unique<TFixedCharField>(size);
    case ftWideString:
      return std::make_unique<TWideStringField>(size);
    case ftGuid:
      return std::make_unique<TGuidField>();
    case ftSmallint:
      return std::make_unique<TSmallintField>();
    case ftInteger:
      return std::make_unique<TIntegerField>();
    case ftWord:
      return std::make_unique<TWordField>();
    case ftAutoInc:
      return std::make_unique<TAutoIncField>();
    case ftLargeint:
      return std::make_unique<TLargeintField>();
    case ftFloat:
      return std::make_unique<TFloatField>();
    case ftCurrency:
      return std::make_unique<TCurrencyField>();
    case ftBCD:
      return std::make_unique<TBCDField>(size);
    case ftBoolean:
      return std::make_unique<TBooleanField>();
    case ftDate:
      return std::make_unique<TDateField>();
    case ftTime:
      return std::make_unique<TTimeField>();
    case ftDateTime:
      return std::make_unique<TDateTimeField>();
    case ftBytes:
      return std::make_unique<TBytesField>(size);
    case ftVarBytes:
      return std::make_unique<TVarBytesField>(size);
    case ftBlob:
      return std::make_unique<TBlobField>();
    case ftMemo:
      return std::make_unique<TMemoField>();
    case ftGraphic:
      return std::make_unique<TGraphicField>();
    default:
      return nullptr;
  }
}

}  // namespace tarnix
