/*
 * Links the columns named by a statement to fields of the open target cursor and writes evaluated
 * values into a record. ResolveTargetColumns comes first and leaves each Value pointer null; the
 * caller sets the pointers and evaluates the values before AssignTargetValue runs for a row. The
 * columns point at the cursor's own field definitions, so they are of use only while those stay in
 * place.
 */
#include "sql/statements/target_columns.h"

#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"
#include "sql/expressions/value_access.h"
#include "sql/filters/filter_values.h"
#include "sql/statements/result_table.h"

namespace tarnix {

namespace {

// The verifier takes an error's position from a node, so a temporary one carries the line and
// column.
TExpToken NodeAt(TTextPosition at) {
  TExpToken node;
  node.Line = at.Line;
  node.Column = at.Column;
  return node;
}

// An integer of the field's own type is written as it is: its conversion would copy the
// same value into the work token first (SET n = n + 1 on every row). A float is not: the
// conversion makes -0 plain 0.
bool OfFieldIntegerType(const TExpToken& value, const TFieldDesc& field) {
  // The types must be equal, not just both integers: a dtSmallInt value for a dtInteger field
  // still goes through the conversion.
  if (value.DataType != field.DataType) return false;
  switch (field.DataType) {
    case dtSmallInt:
    case dtInteger:
    case dtLargeInt:
      return true;
    default:
      return false;
  }
}

// The work token gets its type once, here, and is then reused for every row the column is assigned
// in.
TTargetColumn ColumnOf(const TFieldDesc& field, TTextPosition at) {
  TTargetColumn column;
  column.Field = &field;
  column.At = at;
  column.Work = std::make_unique<TExpToken>(nkColumn, opNone);
  TypeColumnFromField(field, *column.Work);
  return column;
}

void WriteWholeBlob(TDataCursor& target, const TFieldDesc& field, std::uint8_t* record,
                    std::span<const std::uint8_t> bytes) {
  // The field is blanked first, and empty bytes stop there: an empty text leaves a BLOB field in
  // the same state as NULL does.
  target.SetField(field.FieldNumber, record, nullptr);
  if (bytes.empty()) return;
  target.OpenBlob(field.FieldNumber, record);
  // A buffer left by a failed post must not lend its tail to this value.
  target.TruncateBlob(field.FieldNumber, 0);
  target.WriteBlob(field.FieldNumber, 0, bytes);
}

}  // namespace

std::vector<TTargetColumn> ResolveTargetColumns(TDataCursor& target,
                                                std::string_view correlationName,
                                                std::span<const TTargetName> names,
                                                bool starAllowed,
                                                const TExpressionVerifier& verifier) {
  std::vector<TTargetColumn> columns;
  // The code after each call relies on this not returning; the last one would otherwise
  // dereference a null field pointer.
  auto refuse = [&](TTextPosition at) {
    verifier.RaiseAt(NodeAt(at),
                     "Only columns from the table being updated can be assigned a value");
  };
  for (const TTargetName& name : names) {
    if (!name.CorrelationName.empty() && !SameText(name.CorrelationName, correlationName)) {
      refuse(name.At);
    }
    if (TrimBlanks(name.Name) == "*") {
      if (!starAllowed) refuse(name.At);
      // With three fields, "*" yields three columns in field order, all carrying the position of
      // the star for later errors.
      for (int i = 1; i <= target.GetFieldCount(); ++i) {
        columns.push_back(ColumnOf(target.GetFieldDef(i), name.At));
      }
      continue;
    }
    const TFieldDesc* found = nullptr;
    for (int i = 1; found == nullptr && i <= target.GetFieldCount(); ++i) {
      if (SameFieldName(target.GetFieldDef(i).FieldName, name.Name)) found = &target.GetFieldDef(i);
    }
    if (found == nullptr) refuse(name.At);
    columns.push_back(ColumnOf(*found, name.At));
  }
  return columns;
}

void CheckValueCount(std::span<const TTargetColumn> columns, std::size_t valueCount,
                     TTextPosition tablePosition, const TExpressionVerifier& verifier) {
  if (columns.size() == valueCount) return;
  // With two columns and three values the error points at the second column; with three columns
  // and two values, at columns[2], the third. The last index is in range because that branch has
  // more columns than values.
  const TTextPosition at = columns.empty()               ? tablePosition
                           : columns.size() < valueCount ? columns.back().At
                                                         : columns[valueCount].At;
  verifier.RaiseAt(NodeAt(at), "The number of columns must match match the number of values");
}

void AssignTargetValue(TDataCursor& target, TTargetColumn& column, std::uint8_t* record,
                       std::string_view statement, std::string_view databaseName) {
  const TFieldDesc& field = *column.Field;
  TExpToken& value = *column.Value;
  // NULL is handled before anything else, which lets a null work token further down mean only one
  // thing: the conversion failed.
  if (value.IsNull || value.DataType == dtNone) {
    target.SetField(field.FieldNumber, record, nullptr);
    return;
  }
  if (field.DataType == dtBlob) {
    if (IsText(value)) {
      const std::string_view text = value.GetString();
      WriteWholeBlob(target, field, record,
                     {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    } else {
      // A value that is not text goes into the BLOB as its raw bytes, without conversion.
      WriteWholeBlob(target, field, record, {value.Value(), value.Size()});
    }
    return;
  }
  if (OfFieldIntegerType(value, field)) {
    StoreColumnValue(target, field, value, record);
    return;
  }
  TExpToken& work = *column.Work;
  StoreConverted(work, value, true);
  if (work.IsNull) {
    // The value's own text is not at hand for every value (a column, a computed one): the
    // target field is named in its place.
    DataEngine().RaiseError(
        TARNIX_SQLEXEC,
        {.DatabaseName = std::string(databaseName),
         .ErrorMessage = "Internal error: type mismatch between column " + field.FieldName +
                         " and constant value " + field.FieldName + " in " +
                         std::string(statement) + " statement"});
  }
  StoreColumnValue(target, field, work, record);
}

}  // namespace tarnix
