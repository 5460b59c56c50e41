// Moving values between a cursor's record images and expression nodes, for filters: the
// type a field gives a column node, loading a field into a column node for evaluation, and
// the reverse for index probes (a constant written into a record image as the field would
// hold it, only when that is exact).
//
// Plain functions on the caller's buffers. FetchFieldValue does not allocate, except for
// Memo values (read from the BLOB file) and wide strings longer than the node's buffer.
// One thread at a time per cursor.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/formats/field_desc.h"
#include "sql/parser/exp_token.h"

namespace tarnix {

class TDataCursor;

// The field a column name names in the cursor: a hidden field first, then the cursor's own
// fields by name; null when neither has it.
const TFieldDesc* FindColumnField(const TDataCursor& cursor, std::string_view name);

// Gives a column node the type, sub-type, scale and value buffer of the field.
void TypeColumnFromField(const TFieldDesc& field, TExpToken& column);

// Loads the field's value of record into the column node (typed by TypeColumnFromField).
// Booleans become -1/0, wide strings UTF-8, Memo fields their text; a blank field is NULL.
void FetchFieldValue(TDataCursor& cursor, const TFieldDesc& field, const std::uint8_t* record,
                     TExpToken& column);

// Writes value (a non-NULL node) into record as the field's stored value and marks it set.
// False, record untouched, when the field cannot hold exactly that value (out of range, a
// fraction for an integer field, text longer than the field, another type family), so that
// a key built from the record would not stand for the value.
bool StoreProbeValue(const TFieldDesc& field, const TExpToken& value, std::uint8_t* record);

}  // namespace tarnix
