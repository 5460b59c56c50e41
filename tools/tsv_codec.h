// Cells of the tool's tab-separated rows and the text form of field values in them.
//   - a row is cells separated by tabs; inside a cell "\\", "\t", "\r" and "\n" stand for
//     a backslash, tab, carriage return and line feed; an empty cell is NULL (blank);
//   - values are the engine's text forms (Boolean TRUE/FALSE, Date yyyy-mm-dd, Time
//     hh:mm:ss.zzz, Timestamp "yyyy-mm-dd hh:mm:ss.zzz", Float the shortest text that reads
//     back the same, BCD and Currency decimal text); Bytes, VarBytes, BLOB and Graphic are
//     hex, Memo is text; the hidden RecordHash is hex.
// Plain functions over caller buffers; any thread may call them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/formats/field_desc.h"

namespace tarnix {
class TDataCursor;
}

namespace tarnix::tool {

std::string EscapeCell(std::string_view text);
// EscapeCell's text appended to out; a row of cells is built in one buffer this way.
void AppendEscapedCell(std::string& out, std::string_view text);
// False for a backslash that starts no known escape (out then holds a part).
bool UnescapeCell(std::string_view cell, std::string& out);
// UnescapeCell without the copy for a cell that holds no escape: text is then the cell
// itself, else it views scratch, which holds the unescaped text.
bool UnescapedCellText(std::string_view cell, std::string& scratch, std::string_view& text);
// The raw (still escaped) cells of one line; a trailing "\r" is not removed here.
std::vector<std::string_view> SplitCells(std::string_view line);
// SplitCells into a vector kept by the caller, so that row after row allocates nothing.
void SplitCellsInto(std::string_view line, std::vector<std::string_view>& cells);
std::string JoinCells(std::span<const std::string> cells);

std::string HexEncode(std::span<const std::uint8_t> bytes);
// Upper or lower case digits, an even count; false otherwise.
bool HexDecode(std::string_view text, std::vector<std::uint8_t>& out);

// The unescaped cell text of a field that is not a BLOB; "" when blank. False when the
// stored bytes have no text form (a damaged value).
bool FieldToCellText(const std::uint8_t* record, const TFieldDesc& field, std::string& out);
// Stores the unescaped cell text in the record ("" makes the field blank). False when the
// text is not a value of the field's type (a byte value longer than the field included);
// the field is then untouched.
bool CellTextToField(std::uint8_t* record, const TFieldDesc& field, std::string_view text);

// CellTextToField as a record of the cursor's table takes it: a string with a case rule is
// mapped in the table's locale, as the cursor's own field writes do.
bool CellTextToRecord(TDataCursor& cursor, std::uint8_t* record, const TFieldDesc& field,
                      std::string_view text);

// A BLOB field's value as cell text: Memo as it is, BLOB and Graphic as hex.
std::string BlobToCellText(const TFieldDesc& field, std::span<const std::uint8_t> data);
// False for a BLOB or Graphic cell that is not hex.
bool CellTextToBlob(const TFieldDesc& field, std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace tarnix::tool
