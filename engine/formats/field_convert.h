// A field's value to and from its text form (engine/formats/field_text.h), in a record image: what
// a blank record's defaults, import, export and the tool use. Strings, Bytes and VarBytes
// take the text's bytes as they are (cut to the field's size, as SetFieldString does).
// Plain functions, no allocation; any thread may use them on its own buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/formats/field_desc.h"

namespace tarnix {

// Room for the text of any field value: a wide string of 256 characters in UTF-8.
inline constexpr std::size_t FieldTextMax = 768;

// Stores the value of `text` in the field. With defaultWords, the CURRENT_* words of the
// field's type give today, now or a new GUID (a Timestamp's CURRENT_TIME is the time on day
// 1899-12-30, CURRENT_DATE today at midnight). False when the text is not a value of the
// type or the value does not fit (the field is then untouched); BLOB fields take no text.
bool SetFieldFromText(std::uint8_t* rec, const TFieldDesc& f, std::string_view text,
                      bool defaultWords = false);

// Writes the field's text into out (FieldTextMax bytes) and returns its length; false when
// the field is blank, a BLOB, or its stored bytes have no text form.
bool GetFieldText(const std::uint8_t* rec, const TFieldDesc& f, char* out, std::size_t& length);

}  // namespace tarnix
