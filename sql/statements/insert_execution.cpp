#include "sql/statements/insert_execution.h"

#include <cstring>

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"
#include "sql/expressions/evaluate.h"
#include "sql/expressions/value_access.h"
#include "sql/filters/filter_values.h"
#include "sql/statements/result_table.h"

namespace tarnix {

TInsertExecution::TInsertExecution(TDataQuery& query, TDataSession& session,
                                   TDataDirectory& directory, TExpressionVerifier& verifier)
    : Query_(query), Session_(session), Directory_(directory), Verifier_(verifier) {}

TInsertExecution::~TInsertExecution() {
  Target_.reset();
  TargetDirectory_.reset();
}

std::string TInsertExecution::TableName() const {
  return Query_.SourceTables[0]->TableName;
}

bool TInsertExecution::ResolveNothing(void*, TExpToken&) {
  return false;
}

void TInsertExecution::FetchNothing(void*, const std::uint8_t*, TExpToken& column) {
  WriteNull(column);
}

void TInsertExecution::Prepare() {
  const TSourceTable& table = *Query_.SourceTables[0];
  TargetDirectory_ = std::make_unique<TDirectoryUse>(Session_, Directory_, table.DatabaseName);
  Target_ = std::make_unique<TDataCursor>(**TargetDirectory_);
  Target_->SetTableName(table.TableName);
  Target_->SetExclusive(table.Exclusive);
  Target_->OpenCursor();
  LocaleId_ = Target_->LocaleId();
  Record_.assign(Target_->GetRecordSize(), 0);

  TExpToken at;
  at.Line = table.Line;
  at.Column = table.Column;
  std::vector<const TFieldDesc*> fields;
  auto allFields = [&] {
    for (int i = 1; i <= Target_->GetFieldCount(); ++i) fields.push_back(&Target_->GetFieldDef(i));
  };
  if (Query_.InsertColumns.empty()) allFields();
  for (const std::string& name : Query_.InsertColumns) {
    if (TrimBlanks(name) == "*") {
      allFields();
      continue;
    }
    const TFieldDesc* found = nullptr;
    for (int i = 1; found == nullptr && i <= Target_->GetFieldCount(); ++i) {
      if (SameFieldName(Target_->GetFieldDef(i).FieldName, name)) found = &Target_->GetFieldDef(i);
    }
    if (found == nullptr) {
      Verifier_.RaiseAt(at, "Only columns from the table being updated can be assigned a value");
    }
    fields.push_back(found);
  }
  auto& values = Query_.InsertValues;
  if (fields.size() != values.size()) {
    // The first value without a column, else the last value that has one.
    const TExpToken& where = fields.size() < values.size() ? *values[fields.size()]
                             : values.empty()              ? at
                                                           : *values.back();
    Verifier_.RaiseAt(where, "The number of columns must match match the number of values");
  }
  Verifier_.SetColumnResolver(this, &ResolveNothing);
  Columns_.clear();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    Verifier_.VerifyExpression(values[i], false, true);
    TTarget target;
    target.Field = fields[i];
    target.Value = values[i].get();
    target.Work = std::make_unique<TExpToken>(nkColumn, opNone);
    TypeColumnFromField(*fields[i], *target.Work);
    Columns_.push_back(std::move(target));
  }
}

std::uint32_t TInsertExecution::Execute() {
  TDataCursor& cursor = *Target_;
  std::uint8_t* record = Record_.data();
  cursor.Refresh();
  cursor.InitRecord(record);
  try {
    for (TTarget& column : Columns_) {
      TExpToken& value = *column.Value;
      EvaluateExpression(value, nullptr, this, LocaleId_, &FetchNothing);
      TExpToken& work = *column.Work;
      if (value.IsNull || value.DataType == dtNone) {
        cursor.SetField(column.Field->FieldNumber, record, nullptr);
        continue;
      }
      if (work.DataType == dtBlob) {
        // A BLOB takes the bytes as they are; text without its terminating zero.
        const bool text = IsText(value);
        const std::uint32_t n =
            text ? static_cast<std::uint32_t>(value.GetString().size()) : value.Size();
        work.SetSize(n + (text ? 1 : 0));
        if (n > 0) std::memcpy(work.Value(), value.Value(), n);
        work.IsNull = false;
      } else {
        StoreConverted(work, value, true);
      }
      if (work.IsNull) {
        DataEngine().RaiseError(
            TARNIX_SQLEXEC,
            {.DatabaseName = Directory_.DatabaseName(),
             .ErrorMessage = "Internal error: type mismatch between column " +
                             column.Field->FieldName + " and constant value " +
                             (value.Text.empty() ? column.Field->FieldName : value.Text) +
                             " in INSERT statement"});
      }
      StoreColumnValue(cursor, *column.Field, work, record);
    }
    cursor.AppendRecord(record, true);
  } catch (...) {
    // BLOB values written into the cursor's buffers belong to no row now.
    cursor.ReleaseBlobs();
    throw;
  }
  return 1;
}

}  // namespace tarnix
