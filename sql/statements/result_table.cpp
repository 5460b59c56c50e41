/*
 * Names, describes and fills the table that takes the rows of a SELECT. NameResultColumns has to
 * run before ResultFieldDesc, which copies the final ResultName into the descriptor. Row by row,
 * CopyColumnValue moves plain columns and StoreColumnValue moves computed ones into a record
 * image. BLOB contents of either kind meet in WriteBlobValue, which hands them to the result
 * cursor instead of placing them in the record itself.
 */
#include "sql/statements/result_table.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"
#include "engine/formats/record_image.h"
#include "engine/session/cursor/data_cursor.h"
#include "sql/expressions/value_access.h"

namespace tarnix {

bool IsAuxiliaryResultField(const TFieldDesc& field) {
  const std::string suffix = std::to_string(field.FieldNumber);
  const std::string_view name = field.FieldName;
  for (const std::string_view prefix :
       {AvgCountName, StdDevCountName, StdDevSumName, IntersectMarkName}) {
    // With the lengths equal, the two tests compare the name with prefix plus number without
    // building that string. Field 7 named Sys__Avg__Count7 matches; the same name on field 8 does
    // not.
    if (name.size() == prefix.size() + suffix.size() && name.starts_with(prefix) &&
        name.ends_with(suffix)) {
      return true;
    }
  }
  return false;
}

namespace {

struct TAggregateNames {
  std::uint8_t Function;
  std::string_view Prefix;
  std::string_view Fallback;
};

constexpr TAggregateNames AggregateNames[] = {
    {fnSum, "Sum Of ", "Sum Of Expr"},         {fnRunSum, "Running Sum Of ", "Running Sum Of Expr"},
    {fnMin, "Min Of ", "Min Of Expr"},         {fnMax, "Max Of ", "Max Of Expr"},
    {fnAvg, "Average Of ", "Average Of Expr"}, {fnStdDev, "StdDev Of ", "StdDev Of Expr"},
    {fnCount, "Count Of ", "Count Of Expr"},
};

std::string_view Trim(std::string_view text) {
  return TrimBlanks(text, SpaceAndTab);
}

// The argument text of an aggregate item: what its outer parentheses enclose.
std::string_view ArgumentText(std::string_view itemText) {
  // The first opening and the last closing parenthesis are paired, so nested calls stay whole:
  // SUM(ABS(x)) gives ABS(x).
  const std::size_t open = itemText.find('(');
  const std::size_t close = itemText.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open) return {};
  return Trim(itemText.substr(open + 1, close - open - 1));
}

// Tries the given name, then one made from the aggregate and its argument, then the item's text,
// and last a fixed word. An aggregate whose function has no entry in AggregateNames falls through
// to its text.
std::string BaseName(const TResultField& column) {
  std::string name = CutText(column.ResultName, MaxResultNameLength);
  if (!name.empty()) return name;
  if (column.AggregateKind == akAggregate) {
    for (const TAggregateNames& a : AggregateNames) {
      if (a.Function != column.AggregateFunction) continue;
      const std::string_view argument = ArgumentText(column.SourceText);
      if (argument.empty()) return std::string(a.Fallback);
      return CutText(std::string(a.Prefix).append(argument), MaxResultNameLength);
    }
  }
  if (column.IsExpression && !column.SourceText.empty()) {
    return CutText(column.SourceText, MaxResultNameLength);
  }
  return "Expression";
}

// Looks only at the columns before the current one, whose names are already final, so of two equal
// names the later one gives way.
bool NameTaken(std::string_view name, std::span<const std::unique_ptr<TResultField>> earlier) {
  if (FindHiddenFieldDesc(name) != nullptr) return true;
  return std::any_of(earlier.begin(), earlier.end(), [&](const std::unique_ptr<TResultField>& c) {
    return SameFieldName(c->ResultName, name);
  });
}

// Closes a BLOB opened for reading.
struct TOpenBlob {
  TDataCursor& Cursor;
  int Number;
  ~TOpenBlob() {
    // An exception leaving a destructor would end the program, so an engine error from closing
    // stops here.
    try {
      Cursor.CloseBlob(Number);
    } catch (const ETARNIXEngineError&) {
      // Nothing was changed; the buffer goes with the cursor at the latest.
    }
  }
};

// The value goes into the result cursor's buffer for the field and is written with the
// record when it is appended.
void WriteBlobValue(TDataCursor& result, const TFieldDesc& field, std::uint8_t* record,
                    std::span<const std::uint8_t> value) {
  // Blanking first clears what the record held for this field and makes an empty value end up as
  // NULL.
  SetFieldBlank(record, field);
  if (value.empty()) return;
  result.OpenBlob(field.FieldNumber, record);
  // A buffer left unposted by a failed append must not lend its tail to this value.
  result.TruncateBlob(field.FieldNumber, 0);
  result.WriteBlob(field.FieldNumber, 0, value);
}

void CopyBlobValue(TDataCursor& source, const TFieldDesc& sourceField, const std::uint8_t* from,
                   TDataCursor& result, const TFieldDesc& resultField, std::uint8_t* to) {
  std::vector<std::uint8_t> value;
  if (FieldHasValue(from, sourceField)) {
    // A chain rewritten since the record was read gives an empty value, as for a reader.
    if (source.OpenBlob(sourceField.FieldNumber, from)) {
      TOpenBlob open{source, sourceField.FieldNumber};
      value.resize(source.GetBlobSize(sourceField.FieldNumber));
      // Trims the buffer to the bytes really read, should that be fewer than the reported size.
      value.resize(source.ReadBlob(sourceField.FieldNumber, 0, value));
    }
  }
  // Reached for a NULL source too, so the target is blanked and cannot keep the value of an
  // earlier row.
  WriteBlobValue(result, resultField, to, value);
}

}  // namespace

void NameResultColumns(std::span<const std::unique_ptr<TResultField>> columns) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    TResultField& column = *columns[i];
    const std::span<const std::unique_ptr<TResultField>> earlier = columns.first(i);
    std::string base = BaseName(column);
    if (!NameTaken(base, earlier)) {
      column.ResultName = std::move(base);
      continue;
    }
    // The base is cut anew for each suffix to keep the whole name within the limit: a 60-character
    // base becomes its first 58 characters plus _1. Columns A, A, A_1 come out as A, A_1, A_1_1.
    for (unsigned n = 1;; ++n) {
      const std::string suffix = "_" + std::to_string(n);
      std::string name = CutText(base, MaxResultNameLength - suffix.size()) + suffix;
      if (!NameTaken(name, earlier)) {
        column.ResultName = std::move(name);
        break;
      }
    }
  }
}

TFieldDesc ResultFieldDesc(const TResultField& column, const TFieldDesc* source,
                           const TExpressionVerifier& verifier) {
  TFieldDesc field;
  field.FieldNumber = static_cast<std::int16_t>(column.ResultNumber);
  field.FieldName = CutText(column.ResultName, MaxResultNameLength);
  // A plain column passed without a source takes the computed path below, so its Expression must
  // be set.
  if (!column.IsExpression && source != nullptr) {
    field.DataType = source->DataType;
    field.SubType =
        source->DataType == dtBytes && source->SubType == stRecordHash ? stNone : source->SubType;
    field.Size =
        source->IsHidden() && IsSizedType(source->DataType) ? source->PhysicalSize : source->Size;
    field.Scale = source->Scale;
    field.Compression = source->Compression;
    return field;
  }
  const TExpToken& node = *column.Expression;
  field.DataType = node.DataType;
  field.SubType = node.SubType;
  field.Scale = HasScale(node.DataType) ? node.Scale : 0;
  switch (node.DataType) {
    case dtString: {
      // A string node's size counts one more than the characters to store: 21 gives a field of 20.
      // The test for zero keeps the unsigned subtraction from wrapping round to a huge size. 513
      // still passes as 512, while 514 raises; a length of 0 becomes a field of size 1.
      const std::uint32_t size = node.Size() > 0 ? node.Size() - 1 : 0;
      if (size > MaxComputedStringSize) {
        verifier.RaiseAt(node, "Maximum field size (" + std::to_string(MaxComputedStringSize) +
                                   ") exceeded for column expression " + column.SourceText);
      }
      field.SubType = node.SubType == stFixedChar || node.SubType == stGUID ? node.SubType : stNone;
      field.Size = static_cast<std::uint16_t>(std::max<std::uint32_t>(size, 1));
      break;
    }
    case dtBytes:
    case dtVarBytes:
      // Has to come before the cast below, which would silently cut a size that does not fit into
      // 16 bits.
      if (node.Size() == 0 || node.Size() > MaxFieldSize) {
        verifier.RaiseAt(node, "Invalid column expression");
      }
      field.Size = static_cast<std::uint16_t>(node.Size());
      break;
    default:
      if (!IsKnownDataType(node.DataType)) verifier.RaiseAt(node, "Invalid column expression");
      break;
  }
  return field;
}

TIndexDefinition ResultPrimaryIndex(std::span<const TIndexFieldDef> keyFields, bool noCase) {
  TIndexDefinition index;
  // The key builder would turn a whole-index descending flag onto RecordID as well; the
  // per-field flags give the same order for the ORDER BY columns and keep RecordID ascending.
  index.Fields.assign(keyFields.begin(), keyFields.end());
  // Keeps one place free for RecordID, which lets rows with equal ORDER BY values stand side by
  // side in a unique index. Columns beyond MaxIndexFields - 1 take no part in the key.
  if (index.Fields.size() > MaxIndexFields - 1) index.Fields.resize(MaxIndexFields - 1);
  index.Fields.push_back({RecordIDFieldNumber, false});
  index.CaseInsensitive = noCase;
  index.Unique = true;
  index.Compression = TKeyCompression::Full;
  return index;
}

void CopyColumnValue(TDataCursor& source, const TFieldDesc& sourceField, const std::uint8_t* from,
                     TDataCursor& result, const TFieldDesc& resultField, std::uint8_t* to) {
  // The record holds only a reference to BLOB contents, which means nothing in another table, so
  // the contents themselves are moved.
  if (IsBlobType(sourceField.DataType)) {
    CopyBlobValue(source, sourceField, from, result, resultField, to);
    return;
  }
  if (!FieldHasValue(from, sourceField)) {
    SetFieldBlank(to, resultField);
    return;
  }
  const std::uint16_t n = std::min(sourceField.PhysicalSize, resultField.PhysicalSize);
  std::uint8_t* out = FieldValue(to, resultField);
  // Zeroes the whole target before the copy, so no old bytes stay behind a shorter source: 10
  // bytes copied into a field of 20 leave the last 10 zero.
  std::memset(out, 0, resultField.PhysicalSize);
  std::memcpy(out, FieldValue(from, sourceField), n);
  to[resultField.Offset] = 1;
}

// The field's type, not the node's, picks the setter, so the descriptor has to come from the same
// expression, as ResultFieldDesc builds it. A node of type dtNone counts as NULL.
void StoreColumnValue(TDataCursor& result, const TFieldDesc& field, const TExpToken& value,
                      std::uint8_t* record) {
  if (value.IsNull || value.DataType == dtNone) {
    SetFieldBlank(record, field);
    return;
  }
  switch (field.DataType) {
    case dtString:
      SetFieldString(record, field, value.GetString());
      return;
    case dtBoolean:
      SetFieldBoolean(record, field, value.GetBoolean() ? 1 : 0);
      return;
    case dtSmallInt:
      SetFieldSmallInt(record, field, value.Get<std::int16_t>());
      return;
    case dtWord:
      SetFieldWord(record, field, value.Get<std::uint16_t>());
      return;
    case dtInteger:
    case dtDate:
    case dtTime:
      SetFieldInteger(record, field, value.Get<std::int32_t>());
      return;
    case dtLargeInt:
      SetFieldLargeInt(record, field, value.Get<std::int64_t>());
      return;
    case dtFloat:
    case dtTimestamp:
      SetFieldFloat(record, field, value.Get<double>());
      return;
    case dtBlob:
      // A Memo takes the node's text, other BLOBs its raw bytes. Either way an empty value leaves
      // the field blank, as WriteBlobValue does for copied columns.
      if (field.SubType == stMemo) {
        const std::string_view text = value.GetString();
        WriteBlobValue(result, field, record,
                       {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
      } else {
        WriteBlobValue(result, field, record, {value.Value(), value.Size()});
      }
      return;
    default: {
      // BCD, Bytes and VarBytes: the node holds the stored form.
      std::uint8_t* out = FieldValue(record, field);
      std::memset(out, 0, field.PhysicalSize);
      std::memcpy(out, value.Value(), std::min<std::uint32_t>(value.Size(), field.PhysicalSize));
      // The raw copy bypasses the setters, so the has-value byte is set by hand; without it the
      // field would read as NULL.
      record[field.Offset] = 1;
      return;
    }
  }
}

}  // namespace tarnix
