/*
 * Converts between record bytes and row cells in two layers. The lower one escapes, splits and
 * joins text and codes hex; the upper one turns field and BLOB values into unescaped text and
 * back. The upper layer does no escaping, so a writer escapes after converting, and a reader
 * splits, unescapes, then converts. Malformed escapes or hex give false, and the output buffer may
 * then hold a part.
 */
#include "tools/tsv_codec.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/formats/field_convert.h"
#include "engine/formats/record_image.h"
#include "engine/session/cursor/data_cursor.h"

namespace tarnix::tool {

std::string EscapeCell(std::string_view text) {
  std::string out;
  AppendEscapedCell(out, text);
  return out;
}

namespace {

// A byte added here also needs a case in AppendEscapedCell, whose default writes the line feed
// escape, and in UnescapeCell.
constexpr std::array<bool, 256> EscapedBytes = [] {
  std::array<bool, 256> bytes{};
  for (unsigned char c : {'\\', '\t', '\r', '\n'}) bytes[c] = true;
  return bytes;
}();

// Gives text.size() when nothing needs escaping. The cast to unsigned char keeps bytes above 127
// from becoming negative indexes.
std::size_t FirstEscaped(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && !EscapedBytes[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

}  // namespace

// For a, tab, b: FirstEscaped gives 1, a is copied, a backslash and t follow, and dropping 2 bytes
// leaves b for the next turn.
void AppendEscapedCell(std::string& out, std::string_view text) {
  // Most cells hold nothing to escape: whole runs between escapes are appended at once.
  for (;;) {
    const std::size_t at = FirstEscaped(text);
    if (at == text.size()) {
      out.append(text);
      return;
    }
    out.append(text.data(), at);
    switch (text[at]) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\n";
    }
    text.remove_prefix(at + 1);
  }
}

// The cell must not view out, which is cleared before the first byte is read.
bool UnescapeCell(std::string_view cell, std::string& out) {
  out.clear();
  out.reserve(cell.size());
  for (std::size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] != '\\') {
      out += cell[i];
      continue;
    }
    if (++i == cell.size()) return false;
    switch (cell[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      default:
        return false;
    }
  }
  return true;
}

// The result lasts only as long as the buffer it views: reusing scratch for another cell
// overwrites an earlier unescaped text.
bool UnescapedCellText(std::string_view cell, std::string& scratch, std::string_view& text) {
  if (cell.find('\\') == std::string_view::npos) {
    text = cell;
    return true;
  }
  const bool ok = UnescapeCell(cell, scratch);
  text = scratch;
  return ok;
}

std::vector<std::string_view> SplitCells(std::string_view line) {
  std::vector<std::string_view> cells;
  SplitCellsInto(line, cells);
  return cells;
}

// A line with n tabs gives n + 1 cells, so an empty line is one empty cell. The views point into
// line, which must outlive them. Splitting has to come before unescaping, or a tab inside a value
// would look like a separator.
void SplitCellsInto(std::string_view line, std::vector<std::string_view>& cells) {
  cells.clear();
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
      cells.push_back(line.substr(start));
      return;
    }
    cells.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

// Cells are joined as given, so they must be escaped already.
std::string JoinCells(std::span<const std::string> cells) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += '\t';
    line += cells[i];
  }
  return line;
}

std::string HexEncode(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out(bytes.size() * 2, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 15];
  }
  return out;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsByteType(const TFieldDesc& f) {
  return f.DataType == dtBytes || f.DataType == dtVarBytes;
}

}  // namespace

bool HexDecode(std::string_view text, std::vector<std::uint8_t>& out) {
  out.clear();
  if (text.size() % 2 != 0) return false;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return true;
}

bool FieldToCellText(const std::uint8_t* record, const TFieldDesc& field, std::string& out) {
  out.clear();
  if (!FieldHasValue(record, field)) return true;
  if (IsByteType(field)) {
    // The whole physical size is written, zero fill included: AB stored in a 4-byte field reads
    // back as AB000000.
    out = HexEncode({FieldValue(record, field), field.PhysicalSize});
    return true;
  }
  char text[FieldTextMax];
  std::size_t length = 0;
  if (!GetFieldText(record, field, text, length)) return false;
  out.assign(text, length);
  return true;
}

bool CellTextToField(std::uint8_t* record, const TFieldDesc& field, std::string_view text) {
  // Tested before the empty text, so that an empty cell cannot blank a hidden or BLOB field.
  if (field.IsHidden() || IsBlobType(field.DataType)) return false;
  if (text.empty()) {
    SetFieldBlank(record, field);
    return true;
  }
  if (IsByteType(field)) {
    std::vector<std::uint8_t> bytes;
    // A longer value would lose its tail.
    if (!HexDecode(text, bytes) || bytes.size() > field.PhysicalSize) return false;
    // The engine keeps byte values at the field's size; shorter ones are zero-filled.
    std::vector<std::uint8_t> value(field.PhysicalSize, 0);
    std::memcpy(value.data(), bytes.data(), std::min(bytes.size(), value.size()));
    SetFieldStored(record, field, value.data());
    return true;
  }
  return SetFieldFromText(record, field, text);
}

bool CellTextToRecord(TDataCursor& cursor, std::uint8_t* record, const TFieldDesc& field,
                      std::string_view text) {
  // Empty text skips the case rule and goes to CellTextToField, which blanks the field.
  if (!text.empty() && field.DataType == dtString &&
      (field.CharCase == ccUpper || field.CharCase == ccLower)) {
    return cursor.SetFieldText(field.FieldNumber, record, text);
  }
  return CellTextToField(record, field, text);
}

std::string BlobToCellText(const TFieldDesc& field, std::span<const std::uint8_t> data) {
  if (field.SubType == stMemo) {
    return std::string(reinterpret_cast<const char*>(data.data()), data.size());
  }
  return HexEncode(data);
}

// Empty text succeeds for either kind and leaves out empty.
bool CellTextToBlob(const TFieldDesc& field, std::string_view text,
                    std::vector<std::uint8_t>& out) {
  if (field.SubType == stMemo) {
    out.assign(text.begin(), text.end());
    return true;
  }
  return HexDecode(text, out);
}

}  // namespace tarnix::tool
