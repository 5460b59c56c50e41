/*
 * Shapes a result table and fills its records. Column names are settled first, because the field
 * descriptions take them over; a description comes either from the source field or from the
 * verified expression node. The primary index then orders records by the ORDER BY columns with
 * RecordID last. Values arrive on two paths, a raw copy between records and a store from an
 * evaluated node, and both hand BLOB content to the same writer, which puts it in the result
 * table's own BLOB file and leaves a reference in the record.
 */
#include "sql/result_table.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/blob_file.h"
#include "engine/data_cursor.h"
#include "engine/data_engine.h"
#include "engine/data_file.h"
#include "engine/record_image.h"
#include "engine/text_utils.h"
#include "sql/value_access.h"

namespace tarnix {

namespace {

// Prefix ends in a space so the argument text can be appended directly; Fallback serves when no
// argument text is found.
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
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The argument text of an aggregate item: what its outer parentheses enclose.
std::string_view ArgumentText(std::string_view itemText) {
  // Taking the first opening and the last closing parenthesis keeps nested ones: "SUM((A + B) *
  // 2)" gives "(A + B) * 2". An empty result makes BaseName use the fallback name.
  const std::size_t open = itemText.find('(');
  const std::size_t close = itemText.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open) return {};
  return Trim(itemText.substr(open + 1, close - open - 1));
}

// Choices in falling priority: the name already set, the aggregate wording, the expression's own
// text, then a fixed word. An unnamed sum written "SUM( Price )" becomes "Sum Of Price". An
// aggregate function without a table entry falls through to the expression text.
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

// Hidden field names count as taken, so a result column cannot shadow one of them.
bool NameTaken(std::string_view name, std::span<const std::unique_ptr<TResultField>> earlier) {
  if (FindHiddenFieldDesc(name) != nullptr) return true;
  return std::any_of(earlier.begin(), earlier.end(), [&](const std::unique_ptr<TResultField>& c) {
    return SameFieldName(c->ResultName, name);
  });
}

// Holds the table's read lock for one BLOB read.
class TBlobReadLock {
 public:
  explicit TBlobReadLock(TDataTable& table) : Table_(table) { Table_.ReadLockTable(); }
  ~TBlobReadLock() {
    // Destructors are noexcept by default, so an engine error leaving this one would end the
    // program.
    try {
      Table_.ReadUnlockTable();
    } catch (const ETARNIXEngineError&) {
      // The read is done; the lock goes with the table's close at the latest.
    }
  }
  TBlobReadLock(const TBlobReadLock&) = delete;
  TBlobReadLock& operator=(const TBlobReadLock&) = delete;

 private:
  TDataTable& Table_;
};

// Holds the table's write lock for one BLOB write, unless a transaction holds the table.
class TBlobWriteLock {
 public:
  // Held_ is decided once, here, so the destructor releases exactly what was taken even if the
  // transaction state changes in between.
  explicit TBlobWriteLock(TDataTable& table) : Table_(table), Held_(!table.InTransaction()) {
    if (Held_) Table_.WriteLockTable(true);
  }
  ~TBlobWriteLock() {
    if (!Held_) return;
    try {
      Table_.WriteUnlockTable();
    } catch (const ETARNIXEngineError&) {
      // The write itself is what reports.
    }
  }
  TBlobWriteLock(const TBlobWriteLock&) = delete;
  TBlobWriteLock& operator=(const TBlobWriteLock&) = delete;

 private:
  TDataTable& Table_;
  bool Held_;
};

// Sets the reference in the caller's record buffer only; writing the record itself is left to the
// caller. An empty value becomes a blank field and uses up neither a lock nor a BLOB version.
void WriteBlobValue(TDataCursor& result, const TFieldDesc& field, std::uint8_t* record,
                    std::vector<std::uint8_t>&& value) {
  if (value.empty()) {
    SetFieldBlank(record, field);
    return;
  }
  TDataTable& table = *result.Table();
  // The lock must come before NextBlobVersion, so that drawing the version and writing the blocks
  // happen under one hold.
  TBlobWriteLock lock(table);
  TBlobBuffer buffer;
  buffer.Cursor = &result;
  buffer.Field = &field;
  buffer.Data = std::move(value);
  const auto version = static_cast<std::uint32_t>(table.DataFile().NextBlobVersion());
  table.BlobFile().WriteBlob(buffer, version);
  // FirstBlock is read back after WriteBlob, since the buffer was handed over without one.
  SetFieldBlobRef(record, field, static_cast<std::int32_t>(buffer.FirstBlock), buffer.BlobVersion);
}

// Moves the content rather than the reference, because the block number in the source record means
// something only in the source table's BLOB file.
void CopyBlobValue(TDataCursor& source, const TFieldDesc& sourceField, const std::uint8_t* from,
                   TDataCursor& result, const TFieldDesc& resultField, std::uint8_t* to) {
  std::int32_t first = 0;
  std::uint32_t version = 0;
  if (!GetFieldBlobRef(from, sourceField, first, version) || first <= 0) {
    SetFieldBlank(to, resultField);
    return;
  }
  TBlobBuffer buffer;
  buffer.Cursor = &source;
  buffer.Field = &sourceField;
  buffer.FirstBlock = static_cast<std::uint32_t>(first);
  buffer.BlobVersion = version;
  {
    // The inner scope ends the read lock before WriteBlobValue takes its write lock, so this
    // function does not hold both at once.
    TBlobReadLock lock(*source.Table());
    // A chain rewritten since the record was read gives an empty value, as for a reader.
    if (source.Table()->BlobFile().ReadBlob(buffer)) buffer.Data.clear();
  }
  WriteBlobValue(result, resultField, to, std::move(buffer.Data));
}

}  // namespace

// Goes left to right, and a settled name is not changed again. Three columns that all want "Total"
// become "Total", "Total_1" and "Total_2".
void NameResultColumns(std::span<const std::unique_ptr<TResultField>> columns) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    TResultField& column = *columns[i];
    // Later columns are left out because their names are not settled yet. The earlier column
    // therefore wins: after "Total" and "Total_1" were given out, a third column asking for
    // "Total_1" gets "Total_1_1".
    const std::span<const std::unique_ptr<TResultField>> earlier = columns.first(i);
    std::string base = BaseName(column);
    if (!NameTaken(base, earlier)) {
      column.ResultName = std::move(base);
      continue;
    }
    for (unsigned n = 1;; ++n) {
      const std::string suffix = "_" + std::to_string(n);
      // The base is cut to make room for the suffix, so the limit holds as the number grows: "_9"
      // takes two places, "_10" three.
      std::string name = CutText(base, MaxResultNameLength - suffix.size()) + suffix;
      if (!NameTaken(name, earlier)) {
        column.ResultName = std::move(name);
        break;
      }
    }
  }
}

// Needs column.Expression whenever the column is an expression or has no source field. Offset and
// PhysicalSize are not set here, though the value functions below read them.
TFieldDesc ResultFieldDesc(const TResultField& column, const TFieldDesc* source,
                           const TExpressionVerifier& verifier) {
  TFieldDesc field;
  field.FieldNumber = static_cast<std::int16_t>(column.ResultNumber);
  field.FieldName = CutText(column.ResultName, MaxResultNameLength);
  if (!column.IsExpression && source != nullptr) {
    field.DataType = source->DataType;
    // A copied record hash is ordinary bytes in the result, so it loses its special subtype.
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
      // The node's size is one more than the field's: 21 gives a field of 20. The test for zero
      // keeps the unsigned subtraction from wrapping, and sizes 0 and 1 both end as a field of 1.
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

// RecordID as the last key field lets the index be unique even when rows tie on all ORDER BY
// columns. With no ORDER BY columns it is the whole key.
TIndexDefinition ResultPrimaryIndex(std::span<const TIndexFieldDef> keyFields, bool noCase) {
  TIndexDefinition index;
  // The key builder would turn a whole-index descending flag onto RecordID as well; the
  // per-field flags give the same order for the ORDER BY columns and keep RecordID ascending.
  index.Fields.assign(keyFields.begin(), keyFields.end());
  // One place is kept free for RecordID; surplus ORDER BY columns drop off the end of the key.
  if (index.Fields.size() > MaxIndexFields - 1) index.Fields.resize(MaxIndexFields - 1);
  index.Fields.push_back({RecordIDFieldNumber, false});
  index.CaseInsensitive = noCase;
  index.Unique = true;
  index.Compression = TKeyCompression::Full;
  return index;
}

// Copies stored bytes without conversion, so both fields must have the same data type, as
// ResultFieldDesc arranges for plain columns.
void CopyColumnValue(TDataCursor& source, const TFieldDesc& sourceField, const std::uint8_t* from,
                     TDataCursor& result, const TFieldDesc& resultField, std::uint8_t* to) {
  if (IsBlobType(sourceField.DataType)) {
    CopyBlobValue(source, sourceField, from, result, resultField, to);
    return;
  }
  if (!FieldHasValue(from, sourceField)) {
    SetFieldBlank(to, resultField);
    return;
  }
  // The smaller size bounds both the read and the write; the clearing before the copy leaves zeros
  // behind a shorter source value.
  const std::uint16_t n = std::min(sourceField.PhysicalSize, resultField.PhysicalSize);
  std::uint8_t* out = FieldValue(to, resultField);
  std::memset(out, 0, resultField.PhysicalSize);
  std::memcpy(out, FieldValue(from, sourceField), n);
  // The byte at the field's offset marks it as holding a value.
  to[resultField.Offset] = 1;
}

// The field's type, not the node's, picks the accessor, so the node must already hold a value of a
// matching form.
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
    case dtBlob: {
      std::vector<std::uint8_t> bytes;
      // An empty memo text ends as a blank field, because WriteBlobValue does not tell it from a
      // missing value.
      if (field.SubType == stMemo) {
        const std::string_view text = value.GetString();
        bytes.assign(text.begin(), text.end());
      } else {
        bytes.assign(value.Value(), value.Value() + value.Size());
      }
      WriteBlobValue(result, field, record, std::move(bytes));
      return;
    }
    default: {
      // BCD, Bytes and VarBytes: the node holds the stored form.
      std::uint8_t* out = FieldValue(record, field);
      // A shorter value is padded with zeros and a longer one is cut at the field's physical size.
      std::memset(out, 0, field.PhysicalSize);
      std::memcpy(out, value.Value(), std::min<std::uint32_t>(value.Size(), field.PhysicalSize));
      record[field.Offset] = 1;
      return;
    }
  }
}

}  // namespace tarnix
