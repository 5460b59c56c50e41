// UNION and UNION ALL: the members are prepared and run before the first query; their rows
// are then added to its result table. The chain binds from the left, so the rows of the
// first query and of every member up to the last UNION without ALL are kept once; members
// after it add all their rows.
#include "engine/formats/field_types.h"
#include "engine/formats/record_image.h"
#include "sql/expressions/value_access.h"
#include "sql/filters/filter_values.h"
#include "sql/statements/result_table.h"
#include "sql/statements/select_execution.h"

namespace tarnix {

void TSelectExecution::PrepareMembers() {
  for (const auto& member : Query_.Members) {
    if (member->SetOperation != soUnion && member->SetOperation != soUnionAll) {
      TExpToken at;
      if (!member->SourceTables.empty()) {
        at.Line = member->SourceTables[0]->Line;
        at.Column = member->SourceTables[0]->Column;
      }
      Verifier_.RaiseAt(at, "INTERSECT or EXCEPT cannot be executed by this engine");
    }
    auto execution = std::make_unique<TSelectExecution>(*member, Session_, Directory_, Verifier_);
    execution->PrepareSelect();
    Members_.push_back(std::move(execution));
    if (member->SetOperation == soUnion) {
      MergeDistinct_ = true;
      DistinctMembers_ = Members_.size();
    }
  }
}

void TSelectExecution::CheckMemberColumns() {
  if (Members_.empty()) return;
  for (const auto& member : Query_.Members) {
    if (member->ResultFields.size() != Query_.ResultFields.size()) {
      Verifier_.RaiseAt(*member->ResultFields[0]->Expression,
                        "The number of columns in queries involved in a UNION, INTERSECT, or "
                        "EXCEPT operation must match");
    }
    if (!MergeDistinct_) continue;
    if (&member - Query_.Members.data() >= static_cast<std::ptrdiff_t>(DistinctMembers_)) continue;
    for (const auto& column : member->ResultFields) {
      if (IsBlobType(column->DataType)) {
        Verifier_.RaiseAt(*column->Expression,
                          "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the "
                          "ALL clause on queries containing BLOB columns");
      }
    }
  }
  if (MergeDistinct_) {
    for (const auto& column : Query_.ResultFields) {
      if (IsBlobType(column->DataType)) {
        Verifier_.RaiseAt(*column->Expression,
                          "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the "
                          "ALL clause on queries containing BLOB columns");
      }
    }
    Query_.Distinct = true;
  }
}

void TSelectExecution::MergeMembers() {
  TDataCursor& result = *Result_;
  std::uint8_t* out = ResultRecord_.data();
  const std::size_t count = Query_.ResultFields.size();
  for (std::size_t m = 0; m < Members_.size(); ++m) {
    const bool distinct = Query_.Distinct && m < DistinctMembers_;
    TDataCursor& from = *Members_[m]->ResultCursor();
    std::vector<std::uint8_t> row(from.GetRecordSize());
    std::vector<TExpToken> values(count);
    std::vector<TExpToken> stored(count);
    // Whether a column is copied as stored depends on the member only, not on the row.
    std::vector<bool> asStored(count);
    for (std::size_t i = 0; i < count; ++i) {
      const auto number = static_cast<int>(i + 1);
      const TFieldDesc& source = from.GetFieldDef(number);
      const TFieldDesc& target = result.GetFieldDef(number);
      TypeColumnFromField(source, values[i]);
      TypeColumnFromField(target, stored[i]);
      asStored[i] = source.DataType == target.DataType && source.SubType == target.SubType &&
                    source.PhysicalSize <= target.PhysicalSize;
    }
    from.SetToBegin();
    while (from.GetNextRecord(row.data()) == 0) {
      if (RecordStatus(row.data()) == rsFree) continue;
      result.InitRecord(out);
      for (std::size_t i = 0; i < count; ++i) {
        const auto number = static_cast<int>(i + 1);
        const TFieldDesc& target = result.GetFieldDef(number);
        const TFieldDesc& source = from.GetFieldDef(number);
        if (asStored[i]) {
          CopyColumnValue(from, source, row.data(), result, target, out);
          continue;
        }
        FetchFieldValue(from, source, row.data(), values[i]);
        if (values[i].IsNull) {
          SetFieldBlank(out, target);
          continue;
        }
        StoreConverted(stored[i], values[i], true);
        StoreColumnValue(result, target, stored[i], out);
      }
      if (distinct && !Distinct_.Admit(result, out)) continue;
      result.AppendRecord(out, false, false, false, true, false);
    }
  }
}

}  // namespace tarnix
