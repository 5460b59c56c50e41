/*
 * Turns the parsed order and range options into calls on a cursor. The order is settled first,
 * since key text can be converted only against the fields of the active index. Each bound is then
 * split at commas and written into a blank record image, which goes to the cursor with the number
 * of fields filled.
 */
#include "tools/view_options.h"

#include <cstring>

#include "engine/formats/field_text.h"
#include "engine/formats/record_image.h"
#include "tools/tsv_codec.h"

namespace tarnix::tool {

namespace {

// Empty pieces are kept: "a,,b" gives three values and an empty key gives one empty value, never
// none. The views point into key.
std::vector<std::string_view> SplitKey(std::string_view key) {
  std::vector<std::string_view> values;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = key.find(',', start);
    if (comma == std::string_view::npos) {
      values.push_back(key.substr(start));
      return values;
    }
    values.push_back(key.substr(start, comma - start));
    start = comma + 1;
  }
}

// A record image holding the key values; returns the number of key fields given.
unsigned BuildKeyRecord(TDataCursor& cursor, std::string_view key, std::string_view option,
                        std::vector<std::uint8_t>& record) {
  const TIndexDesc& index = cursor.GetIndexDef(cursor.ActiveIndex());
  const std::vector<std::string_view> values = SplitKey(key);
  // Checked before the loop, so that IndexField is never asked for a position past the last key
  // field.
  if (values.size() > index.FieldCount()) {
    throw EUsageError("--" + std::string(option) + " gives " + std::to_string(values.size()) +
                      " values, the index has " + std::to_string(index.FieldCount()) +
                      " key fields");
  }
  record.assign(cursor.GetRecordSize(), 0);
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const TFieldDesc& field = cursor.GetFieldDef(index.IndexField(static_cast<unsigned>(i)));
    bool ok = UnescapeCell(values[i], text);
    if (ok && field.FieldNumber == RecordIDFieldNumber) {
      std::int64_t id = 0;
      // The limits make the narrowing cast below lossless: 2147483648 is refused, not wrapped.
      ok = ParseInteger(text, INT32_MIN, INT32_MAX, id);
      if (ok) SetRecordID(record.data(), static_cast<std::int32_t>(id));
    } else if (ok && field.FieldNumber == RecordHashFieldNumber) {
      std::vector<std::uint8_t> bytes;
      // The length must match exactly, as the copy below takes RecordHashSize bytes whatever was
      // decoded.
      ok = HexDecode(text, bytes) && bytes.size() == RecordHashSize;
      if (ok) std::memcpy(record.data() + RecordHashOffset, bytes.data(), RecordHashSize);
    } else if (ok) {
      ok = CellTextToRecord(cursor, record.data(), field, text);
    }
    if (!ok) {
      throw EUsageError("--" + std::string(option) + ": '" + std::string(values[i]) +
                        "' is not a value of the field '" + field.FieldName + "'");
    }
  }
  return static_cast<unsigned>(values.size());
}

}  // namespace

void ApplyViewOptions(TDataCursor& cursor, const TArguments& a) {
  const bool ranged = a.Has("from") || a.Has("to");
  if (a.Has("natural")) {
    if (a.Has("index")) throw EUsageError("--index and --natural exclude each other");
    if (ranged) throw EUsageError("a range needs an index");
    cursor.SetNaturalOrder();
    return;
  }
  // Must precede BuildKeyRecord, which reads the active index; without --index the range applies
  // to the index already active.
  if (a.Has("index")) cursor.SetIndexName(a.Value("index"));
  if (!ranged) return;
  std::vector<std::uint8_t> start, end;
  unsigned startFields = 0, endFields = 0;
  if (a.Has("from")) startFields = BuildKeyRecord(cursor, a.Value("from"), "from", start);
  if (a.Has("to")) endFields = BuildKeyRecord(cursor, a.Value("to"), "to", end);
  // An empty vector means the option was absent: --from alone passes null and 0 as the end.
  cursor.SetRange(start.empty() ? nullptr : start.data(), startFields,
                  end.empty() ? nullptr : end.data(), endFields);
}

}  // namespace tarnix::tool
