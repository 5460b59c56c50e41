// UNION, INTERSECT and EXCEPT: the members are prepared and run before the first query; their
// rows are then merged into its result table one member after the other, left to right (the
// chain's operations have no precedence among themselves). With ALL the rows are a multiset:
// UNION ALL adds every member row, INTERSECT ALL keeps min(m, n) copies of a value the
// result holds m times and the member n times, EXCEPT ALL max(m - n, 0) copies. Without ALL
// the result so far is made distinct first; then UNION adds the member rows not yet there,
// INTERSECT keeps the rows the member has (marked in the hidden "Sys__Intersect__Mark"
// field), EXCEPT removes them. Member values are converted to the first query's column
// types (a String column as long as the longest member's) and compared by their bytes
// (TRowKeyCounts). TOP and the row limit apply to the merged result.
#include "engine/core/data_engine.h"
#include "engine/formats/field_types.h"
#include "engine/formats/record_image.h"
#include "sql/expressions/value_access.h"
#include "sql/filters/filter_values.h"
#include "sql/statements/result_table.h"
#include "sql/statements/row_keys.h"
#include "sql/statements/select_execution.h"

namespace tarnix {

namespace {

bool IsDistinctOperation(std::uint8_t operation) {
  return operation == soUnion || operation == soIntersect || operation == soExcept;
}

// Values of one family convert into each other without losing their meaning.
enum class TTypeFamily { Text, Number, Boolean, DateTime, Binary, Blob };

TTypeFamily FamilyOf(const TFieldDesc& field) {
  switch (field.DataType) {
    case dtString:
      return TTypeFamily::Text;
    case dtBlob:
      return field.SubType == stMemo ? TTypeFamily::Text : TTypeFamily::Blob;
    case dtBoolean:
      return TTypeFamily::Boolean;
    case dtDate:
    case dtTime:
    case dtTimestamp:
      return TTypeFamily::DateTime;
    case dtBytes:
    case dtVarBytes:
      return TTypeFamily::Binary;
    default:
      return TTypeFamily::Number;
  }
}

bool ColumnsFit(const TFieldDesc& member, const TFieldDesc& result) {
  const TTypeFamily from = FamilyOf(member);
  const TTypeFamily to = FamilyOf(result);
  if (from == to) return true;
  // Bytes are kept in a BLOB and a BLOB's bytes in a binary column.
  return (from == TTypeFamily::Binary || from == TTypeFamily::Blob) &&
         (to == TTypeFamily::Binary || to == TTypeFamily::Blob);
}

}  // namespace

void TSelectExecution::PrepareMembers() {
  for (const auto& member : Query_.Members) {
    auto execution = std::make_unique<TSelectExecution>(*member, Session_, Directory_, Verifier_);
    execution->PrepareSelect();
    Members_.push_back(std::move(execution));
  }
}

void TSelectExecution::CheckMemberColumns() {
  if (Members_.empty()) return;
  // A distinct operation compares every row merged before it.
  std::size_t compared = 0;
  for (std::size_t m = 0; m < Query_.Members.size(); ++m) {
    if (IsDistinctOperation(Query_.Members[m]->SetOperation)) compared = m + 1;
  }
  auto refuseBlobs = [&](const TDataQuery& query) {
    for (const auto& column : query.ResultFields) {
      if (IsBlobType(column->DataType)) {
        Verifier_.RaiseAt(*column->Expression,
                          "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the "
                          "ALL clause on queries containing BLOB columns");
      }
    }
  };
  for (std::size_t m = 0; m < Query_.Members.size(); ++m) {
    const TDataQuery& member = *Query_.Members[m];
    if (member.ResultFields.size() != Query_.ResultFields.size()) {
      Verifier_.RaiseAt(*member.ResultFields[0]->Expression,
                        "The number of columns in queries involved in a UNION, INTERSECT, or "
                        "EXCEPT operation must match");
    }
    if (m < compared) refuseBlobs(member);
    if (member.SetOperation == soIntersect || member.SetOperation == soIntersectAll)
      HasIntersect_ = true;
  }
  if (compared > 0) refuseBlobs(Query_);
}

void TSelectExecution::CheckMemberTypes() const {
  const TDataCursor& result = *Result_;
  for (const auto& member : Members_) {
    const TDataCursor& from = *member->ResultCursor();
    for (std::size_t i = 0; i < Query_.ResultFields.size(); ++i) {
      const auto number = static_cast<int>(i + 1);
      if (ColumnsFit(from.GetFieldDef(number), result.GetFieldDef(number))) continue;
      DataEngine().RaiseError(
          TARNIX_SQLEXEC,
          {.DatabaseName = Directory_.DatabaseName(),
           .ErrorMessage =
               "Internal error: type mismatch between columns in UNION, INTERSECT, or EXCEPT "
               "operation"});
    }
  }
}

void TSelectExecution::WidenForMembers(std::vector<TFieldDesc>& fields) const {
  // A String column holds the longest text any member brings, so that no member's value is
  // cut and then taken for another.
  for (const auto& member : Members_) {
    const TDataCursor& from = *member->ResultCursor();
    for (std::size_t i = 0; i < fields.size() && i < from.GetFieldCount(); ++i) {
      TFieldDesc& field = fields[i];
      const TFieldDesc& other = from.GetFieldDef(static_cast<int>(i + 1));
      if (field.DataType == dtString && field.SubType == stNone && other.DataType == dtString &&
          other.SubType == stNone && other.Size > field.Size) {
        field.Size = other.Size;
      }
    }
  }
}

void TSelectExecution::ResultRowKey(const std::uint8_t* record, std::string& key) {
  key.clear();
  TDataCursor& result = *Result_;
  const auto count = static_cast<int>(Query_.ResultFields.size());
  for (int i = 1; i <= count; ++i) AppendFieldKey(result, result.GetFieldDef(i), record, key);
}

void TSelectExecution::MergeMembers() {
  if (Members_.empty()) return;
  TDataCursor& result = *Result_;
  std::uint8_t* out = ResultRecord_.data();
  std::uint8_t* row = Scratch_.data();
  const std::size_t count = Query_.ResultFields.size();
  const TFieldDesc* mark = MarkField_ != 0 ? &result.GetFieldDef(MarkField_) : nullptr;
  // The values the result holds, valid while it is known to be distinct.
  TRowKeyCounts present;
  bool distinct = false;
  std::string key;

  // Walks the result in its primary order, deleting the rows keep refuses; the first of
  // equal rows in that order is the one kept.
  auto walk = [&](auto keep) {
    result.SetIndexName("");
    result.SetToBegin();
    while (result.GetNextRecord(row) == 0) {
      if (RecordStatus(row) == rsFree) continue;
      ResultRowKey(row, key);
      if (!keep(row)) result.DeleteRecord(row, false);
    }
  };
  auto makeDistinct = [&] {
    if (distinct) return;
    present.Clear();
    walk([&](std::uint8_t*) { return present.Add(key) == 0; });
    distinct = true;
  };

  for (std::size_t m = 0; m < Members_.size(); ++m) {
    const std::uint8_t operation = Query_.Members[m]->SetOperation;
    TDataCursor& from = *Members_[m]->ResultCursor();
    std::vector<std::uint8_t> memberRow(from.GetRecordSize());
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
    // Each member row in the result's layout (for appending), or its key (for comparing):
    // BLOB values are keyed as the member holds them, since in a result record they would
    // wait in the result cursor's buffers for an append.
    const bool appending = operation == soUnion || operation == soUnionAll;
    const bool keyed = operation != soUnionAll;
    auto forEachMemberRow = [&](auto take) {
      from.SetToBegin();
      while (from.GetNextRecord(memberRow.data()) == 0) {
        if (RecordStatus(memberRow.data()) == rsFree) continue;
        result.InitRecord(out);
        key.clear();
        for (std::size_t i = 0; i < count; ++i) {
          const auto number = static_cast<int>(i + 1);
          const TFieldDesc& target = result.GetFieldDef(number);
          const TFieldDesc& source = from.GetFieldDef(number);
          const bool blob = IsBlobType(target.DataType);
          if (blob && keyed) AppendFieldKey(from, source, memberRow.data(), key);
          if (blob && !appending) continue;
          if (asStored[i]) {
            CopyColumnValue(from, source, memberRow.data(), result, target, out);
          } else {
            FetchFieldValue(from, source, memberRow.data(), values[i]);
            if (values[i].IsNull) {
              SetFieldBlank(out, target);
            } else {
              StoreConverted(stored[i], values[i], true);
              StoreColumnValue(result, target, stored[i], out);
            }
          }
          if (keyed && !blob) AppendFieldKey(result, target, out, key);
        }
        take();
      }
    };
    auto append = [&] { result.AppendRecord(out, false, false, false, true, false); };

    switch (operation) {
      case soUnionAll:
        forEachMemberRow(append);
        distinct = false;
        break;
      case soUnion:
        makeDistinct();
        forEachMemberRow([&] {
          if (present.Add(key) == 0) append();
        });
        break;
      default: {
        // INTERSECT and EXCEPT: count the member's values, then walk the result.
        TRowKeyCounts member;
        forEachMemberRow([&] { member.Add(key); });
        const bool all = operation == soIntersectAll || operation == soExceptAll;
        const bool intersect = operation == soIntersect || operation == soIntersectAll;
        if (!all) {
          distinct = false;
          present.Clear();
        }
        walk([&](std::uint8_t* kept) {
          const bool found = all ? member.Take(key) : member.Contains(key);
          if (found != intersect) return false;
          if (!all && present.Add(key) != 0) return false;
          if (mark != nullptr && intersect && !FieldHasValue(kept, *mark) &&
              result.GetCurRecord(kept, true) == 0) {
            SetFieldBoolean(kept, *mark, true);
            result.ModifyRecord(kept, true, true, false);
          }
          return true;
        });
        // Without ALL the walk kept each value once: the result is distinct again.
        distinct = !all;
        if (all) present.Clear();
        break;
      }
    }
  }

  // TOP and the row limit count the merged rows, the first in result order.
  std::int64_t limit = Query_.TopCount;
  if (Query_.MaxRowCount != -1 && (limit < 0 || Query_.MaxRowCount < limit))
    limit = Query_.MaxRowCount;
  if (limit < 0) return;
  result.SetIndexName("");
  std::int64_t excess = static_cast<std::int64_t>(result.GetRecordCount()) - limit;
  result.SetToEnd();
  while (excess > 0 && result.GetPriorRecord(row) == 0) {
    if (RecordStatus(row) == rsFree) continue;
    result.DeleteRecord(row, false);
    --excess;
  }
}

}  // namespace tarnix
