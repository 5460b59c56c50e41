// Field values as the text of an exported or imported file: the engine's text forms
// (engine/formats/field_text.h) with the user's date and time pictures and decimal separator.
//   Date       by the date picture (none: yyyy-mm-dd)
//   Time       by the time picture (none: hh:mm:ss.zzz; reading also takes h:mm and h:mm:ss)
//   Timestamp  the date, one blank, the time; reading also takes the date alone (midnight)
//   Float, Currency, BCD   the engine's decimal text with the decimal separator in place of
//              "."; reading refuses a "." when another separator is set
//   Bytes, VarBytes, and BLOB and Graphic values: hexadecimal digits, two per byte (reading
//              takes either case); Memo and strings: the text as it is
// A blank field is the empty text. Values are whole: reading refuses surrounding blanks,
// trailing characters and out-of-range values. Plain functions and one immutable object per
// set of formats; any thread may use its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/locales.h"
#include "engine/formats/date_pictures.h"
#include "engine/formats/field_desc.h"

namespace tarnix {

class TFieldTextFormats {
 public:
  // Empty pictures: the engine's forms. names gives month and day names and AM/PM.
  TFieldTextFormats(std::string_view datePicture, std::string_view timePicture,
                    std::string_view decimalSeparator, TLocaleFormats names);

  // A non-BLOB field's text, "" when blank; false when the stored bytes have no text form.
  bool Format(const std::uint8_t* record, const TFieldDesc& field, std::string& out) const;
  // Stores text in a non-BLOB field ("" makes it blank); false when the text is no value of
  // the field's type (the field is then untouched). Strings are cut to the field as
  // SetFieldString cuts them.
  bool Parse(std::uint8_t* record, const TFieldDesc& field, std::string_view text) const;

 private:
  bool FormatDate(std::int32_t dayNumber, std::string& out) const;
  bool FormatTime(std::int32_t ms, std::string& out) const;
  bool ParseDate(std::string_view text, std::int32_t& dayNumber) const;
  bool ParseTime(std::string_view text, std::int32_t& ms) const;
  // The number text with "." for the separator; false when it holds a stray ".".
  bool EngineNumber(std::string_view text, std::string& out) const;

  bool HasDate_;
  bool HasTime_;
  TDateTimePicture Date_;
  TDateTimePicture Time_;
  std::string Decimal_;
  TLocaleFormats Names_;
};

// A BLOB field's value as text: Memo as it is, BLOB and Graphic in hexadecimal.
std::string BlobValueText(const TFieldDesc& field, std::span<const std::uint8_t> data);
// The value of BLOB text; false for a BLOB or Graphic text that is not hexadecimal.
bool BlobValueFromText(const TFieldDesc& field, std::string_view text,
                       std::vector<std::uint8_t>& out);

}  // namespace tarnix
