// Preparing a SELECT: the source table, the expanded and verified select list, ORDER BY,
// the choice between a live and a canned result, and the empty canned result table.
#include <algorithm>

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"
#include "engine/formats/data_file.h"
#include "engine/formats/field_rules.h"
#include "engine/formats/record_image.h"
#include "engine/table/data_table.h"
#include "engine/table/table_names.h"
#include "sql/filters/filter_values.h"
#include "sql/statements/result_table.h"
#include "sql/statements/select_execution.h"
#include "sql/statements/statement_directory.h"

namespace tarnix {

namespace {

// Matches an item whose whole expression is the star. The star of COUNT(*) is an operand of the
// call node, so such an item stays as it is in ExpandStars.
bool IsStar(const TResultField& field) {
  return field.Expression && field.Expression->NodeKind == nkColumn &&
         field.Expression->ColumnName == "*";
}

}  // namespace

// Opens nothing; the work starts in PrepareSelect. The query is changed during preparation
// (RequestLive, Distinct, ResultFields, the ORDER BY column numbers), so the caller's object
// differs afterwards.
TSelectExecution::TSelectExecution(TDataQuery& query, TDataSession& session,
                                   TDataDirectory& directory, TExpressionVerifier& verifier)
    : Query_(query), Session_(session), Directory_(directory), Verifier_(verifier) {}

TSelectExecution::~TSelectExecution() {
  // The result cursor first: closing it deletes the temporary table's files.
  Result_.reset();
  // ResultDirectory_ is set by BuildResultTable, so it is null for a live result.
  if (ResultDirectory_ != nullptr) Session_.CloseDirectory(ResultDirectory_);
  for (auto& source : Sources_) {
    // Each cursor was built on its directory, so it has to go before that directory is closed. The
    // directory can still be null when opening it failed, because OpenSources stores the source
    // first.
    source->Cursor.reset();
    if (source->Directory != nullptr) Session_.CloseDirectory(source->Directory);
  }
}

// Runs once; Prepared_ is set only when all steps have succeeded. The order matters: stars need
// open cursors, types need the expanded list, ORDER BY needs numbered columns, and the live
// decision needs the index search. Members and sub-queries come first because they share the
// verifier and point it at themselves.
void TSelectExecution::PrepareSelect() {
  if (Prepared_) return;
  RefuseUnsupported();
  // An INTO table is a copy by its nature.
  if (!Query_.IntoTableName.empty()) Query_.RequestLive = false;
  Verifier_.SetColumnResolver(this, &ResolveColumn);
  // This form opens no source: the result is one integer column, and the locale falls back to 0
  // because there is no table to take it from.
  if (Query_.IdentityForm) {
    LocaleId_ = Query_.HasLocale ? Query_.LocaleId : 0;
    BuildResultTable();
    Prepared_ = true;
    return;
  }
  if (Query_.Distinct && Query_.HasGroupBy) Query_.Distinct = false;
  // The members' expanded lists are counted in CheckMemberColumns, and their result cursors supply
  // the text lengths in WidenForMembers, so both have to exist before those steps.
  PrepareMembers();
  PrepareSubQueries();
  OpenSources();
  ExpandStars();
  // Tested after ExpandStars so that a star counts as its fields: IN (SELECT * ...) over a table
  // of three fields has three columns and is refused at the second one.
  if (Query_.SubQueryRole == srInSubQuery && Query_.ResultFields.size() > 1) {
    Verifier_.RaiseAt(*Query_.ResultFields[1]->Expression,
                      "The number of columns in an IN sub-query cannot be more than 1");
  }
  VerifySelectList();
  // Has to follow VerifySelectList, since the BLOB check reads the verified types of this query's
  // own columns. It also sets HasIntersect_, which BuildResultTable reads to decide on the mark
  // field.
  CheckMemberColumns();
  PrepareAggregation();
  if (Query_.HasWhere && Query_.Where) {
    Verifier_.VerifyExpression(Query_.Where, true, true);
    WhereReferencesColumns_ = ReferencesColumns(*Query_.Where);
  }
  for (auto& join : Query_.Joins) {
    if (join->Condition) Verifier_.VerifyExpression(join->Condition, true, true);
  }
  // Has to come before FindOrderByIndex, which uses ColumnNumber - 1 as a subscript; an item given
  // by name has number 0 until it is resolved.
  if (Query_.HasOrderBy) ResolveOrderBy();
  FindOrderByIndex();
  if (CanBeLive()) {
    PrepareLive();
  } else {
    // The buffers are sized before PrepareJoin, which hands their addresses to the join plan.
    // Resizing a Record later would leave the plan and Row pointing at freed memory.
    for (auto& source : Sources_) {
      source->Record.assign(source->Cursor->GetRecordSize(), 0);
      source->Row = source->Record.data();
    }
    if (Sources_.size() > 1 || !Query_.Joins.empty()) PrepareJoin();
    if (Query_.Distinct) CheckDistinctColumns();
    BuildResultTable();
  }
  Prepared_ = true;
}

void TSelectExecution::RefuseUnsupported() const {
  auto refuse = [&](std::string_view what) {
    TExpToken at;
    // The second refusal below is raised exactly when there is no source table, so the position
    // can't be read unconditionally; the token then keeps its default one.
    if (!Query_.SourceTables.empty()) {
      at.Line = Query_.SourceTables[0]->Line;
      at.Column = Query_.SourceTables[0]->Column;
    }
    Verifier_.RaiseAt(at, std::string(what) + " cannot be executed by this engine");
  };
  if (Query_.StatementType != skSelect) refuse("A statement other than SELECT");
  if (!Query_.IdentityForm && Query_.SourceTables.empty()) refuse("SELECT without FROM");
}

// Keeps the sources in FROM order. Sources_[0] has a special role later: it gives the default
// locale, the default result order and the cursor of a live result.
void TSelectExecution::OpenSources() {
  for (const auto& table : Query_.SourceTables) {
    auto source = std::make_unique<TSource>();
    source->Table = table.get();
    TSource& s = *source;
    // Stored before anything is opened, so that the destructor can release what was opened if a
    // later step throws. The reference s stays valid when the vector grows, because only the
    // owning pointer moves, not the TSource.
    Sources_.push_back(std::move(source));
    s.Directory = &OpenReferencedDirectory(Session_, Directory_, table->DatabaseName);
    s.Cursor = std::make_unique<TDataCursor>(*s.Directory);
    // The directory part chose the database above; the cursor takes the plain name.
    std::string_view plain = table->TableName;
    // Cuts at the last slash: "archive/orders" gives "orders". A name without a slash is used
    // whole.
    if (const std::size_t slash = plain.rfind('/'); slash != std::string_view::npos) {
      plain.remove_prefix(slash + 1);
    }
    s.Cursor->SetTableName(plain);
    // Follows the request and not the final decision, because CanBeLive needs the open cursor's
    // indexes. A query that asked for a live result but gets a canned one has therefore opened its
    // sources for writing.
    s.Cursor->SetReadOnly(!Query_.RequestLive);
    s.Cursor->SetExclusive(table->Exclusive);
    s.Cursor->SetStartInNaturalOrder(true);
    s.Cursor->OpenCursor();
    // The result table takes the largest block size among the sources: with 512 and 1024 it gets
    // 1024.
    BlobBlockSize_ = std::max(BlobBlockSize_, s.Cursor->Table()->DataFile().BlobBlockSize());
  }
  // Sources_[0] exists here because RefuseUnsupported has turned away a query without source
  // tables.
  LocaleId_ = Query_.HasLocale ? Query_.LocaleId : Sources_[0]->Cursor->LocaleId();
}

void TSelectExecution::PrepareSubQueries() {
  for (const auto& sub : Query_.SubQueries) {
    auto execution = std::make_unique<TSelectExecution>(*sub, Session_, Directory_, Verifier_);
    execution->PrepareSelect();
    SubQueries_.push_back(std::move(execution));
  }
  // Each sub-query set the verifier up for itself.
  Verifier_.SetColumnResolver(this, &ResolveColumn);
  // Set even when there are no sub-queries, so this also replaces the owner pointers left by the
  // member executions that PrepareMembers ran earlier.
  Verifier_.SetSubQueryResolver(this, &ResolveSubQuery);
  Hooks_.RunSubQuery = &RunSubQuery;
}

// Compares addresses, not contents, so a node has to point to the very query object its execution
// was built from. Gives null when none matches.
TSelectExecution* FindSubQuery(const std::vector<std::unique_ptr<TSelectExecution>>& subQueries,
                               const TDataQuery* query) {
  for (const auto& sub : subQueries) {
    if (&sub->Query() == query) return sub.get();
  }
  return nullptr;
}

TSelectExecution* TSelectExecution::SubQueryOf(const TDataQuery* query) const {
  return FindSubQuery(SubQueries_, query);
}

// Called back by the verifier with the owner given to SetSubQueryResolver. A node whose query
// isn't among this execution's sub-queries is left untouched.
void TSelectExecution::ResolveSubQuery(void* owner, TExpToken& subQuery) {
  auto& self = *static_cast<TSelectExecution*>(owner);
  if (const TSelectExecution* sub = self.SubQueryOf(subQuery.Query))
    sub->DescribeInColumn(subQuery);
}

// Gives the sub-query node the type of its first select column. The types are ready because
// PrepareSubQueries prepares each sub-query before the outer expressions are verified. A size of 0
// is raised to 1.
void TSelectExecution::DescribeInColumn(TExpToken& node) const {
  if (Query_.ResultFields.empty()) return;
  const TResultField& column = *Query_.ResultFields[0];
  node.SetType(column.DataType, column.SubType, std::max<std::uint32_t>(column.Size, 1),
               column.Scale);
}

// Recognizes a lone aggregate over one table that can be answered without visiting the rows one by
// one: COUNT(*), or MIN and MAX of a field that leads an index. AggregateIndex_ is set only for
// MIN and MAX.
void TSelectExecution::FindFastAggregate() {
  FastAggregate_ = false;
  const auto& items = Query_.ResultFields;
  if (Sources_.size() != 1 || items.size() != 1 || items[0]->AggregateKind != akAggregate ||
      !Query_.SubQueries.empty()) {
    return;
  }
  const TExpToken& call = *items[0]->Expression;
  const TExpToken* argument = call.Operand(0);
  if (argument == nullptr || argument->NodeKind != nkColumn) return;
  if (call.Operator == fnCount && argument->ColumnName == "*") {
    FastAggregate_ = true;
    return;
  }
  if (call.Operator != fnMin && call.Operator != fnMax) return;
  TDataCursor& cursor = *Sources_[0]->Cursor;
  for (unsigned slot = 0; slot < cursor.GetIndexCount() && slot < NaturalOrder; ++slot) {
    const TIndexDesc& index = cursor.GetIndexDef(slot);
    // Only the leading field is ordered across the whole index: one on (Dept, Salary) serves
    // MIN(Dept) but not MIN(Salary). The first slot that fits is taken.
    if (index.FieldCount() == 0 || index.IndexField(0) != argument->FieldNumber) continue;
    FastAggregate_ = true;
    AggregateIndex_ = static_cast<std::uint8_t>(slot);
    return;
  }
}

// Rebuilds the list in order, moving ordinary items over and putting one column per field in place
// of each star. With A of three fields and B of two, SELECT *, A.X FROM A, B becomes six columns.
void TSelectExecution::ExpandStars() {
  std::vector<std::unique_ptr<TResultField>> expanded;
  for (auto& item : Query_.ResultFields) {
    if (!IsStar(*item)) {
      expanded.push_back(std::move(item));
      continue;
    }
    const TExpToken& star = *item->Expression;
    // A bare star takes in each source. A qualified one such as T.* has to meet at least one
    // source of that name, or it is reported as an unknown column.
    bool matched = star.CorrelationName.empty();
    for (auto& source : Sources_) {
      const TSourceTable& table = *source->Table;
      if (!star.CorrelationName.empty()) {
        if (!SameText(star.CorrelationName, table.CorrelationName)) continue;
        matched = true;
      }
      TDataCursor& cursor = *source->Cursor;
      for (int i = 1; i <= cursor.GetFieldCount(); ++i) {
        const TFieldDesc& f = cursor.GetFieldDef(i);
        auto column = std::make_unique<TResultField>();
        column->Query = &Query_;
        column->ColumnName = f.FieldName;
        column->CorrelationName = star.CorrelationName;
        column->ResultName = f.FieldName;
        column->SourceText = f.FieldName;
        auto node = std::make_unique<TExpToken>(nkColumn, opNone);
        node->Text = f.FieldName;
        node->ColumnName = f.FieldName;
        // The node is qualified with the table's own name even for a bare star. If A and B both
        // have a field ID, ResolveColumn would otherwise bind both expanded columns to A.
        node->CorrelationName = table.CorrelationName;
        node->Query = &Query_;
        node->Line = star.Line;
        node->Column = star.Column;
        column->Expression = std::move(node);
        expanded.push_back(std::move(column));
      }
    }
    if (!matched) Verifier_.RaiseKindError(star, ksColumn);
    // Tested after each star so that the error points at the star that crossed the limit; the test
    // after the loop catches lists made too long by ordinary items that follow.
    if (expanded.size() > MaxResultColumns) {
      Verifier_.RaiseAt(
          star, "Maximum number of columns (" + std::to_string(MaxResultColumns) + ") exceeded");
    }
  }
  if (expanded.size() > MaxResultColumns) {
    Verifier_.RaiseAt(
        *expanded[MaxResultColumns]->Expression,
        "Maximum number of columns (" + std::to_string(MaxResultColumns) + ") exceeded");
  }
  Query_.ResultFields = std::move(expanded);
}

void TSelectExecution::VerifySelectList() {
  std::uint16_t number = 0;
  for (auto& field : Query_.ResultFields) {
    // Numbers start at 1 and equal the field numbers in the result table; BindColumns and the
    // ORDER BY keys depend on that.
    field->ResultNumber = ++number;
    // The verifier is given the owning pointer itself, so node is taken from it only after the
    // call.
    Verifier_.VerifyExpression(field->Expression, false, true);
    const TExpToken& node = *field->Expression;
    if (!field->IsExpression && node.NodeKind == nkColumn) {
      // The cast relies on ResolveColumn, which stores the TSourceTable pointer in Source.
      field->SourceTable = static_cast<TSourceTable*>(node.Source);
      field->SourceFieldNumber = static_cast<std::uint16_t>(node.FieldNumber);
    }
    field->DataType = node.DataType;
    field->SubType = node.SubType;
    field->Size = node.Size();
    field->Scale = node.Scale;
  }
  NameResultColumns(Query_.ResultFields);
}

// Turns each item into a 1-based select-list number, so that later steps need only ColumnNumber. A
// column outside the select list can't be sorted by.
void TSelectExecution::ResolveOrderBy() {
  auto& columns = Query_.ResultFields;
  if (Query_.OrderBy.size() > MaxOrderByColumns) {
    Verifier_.RaiseAt(
        *Query_.OrderBy[MaxOrderByColumns]->Expression,
        "Maximum number of ORDER BY columns (" + std::to_string(MaxOrderByColumns) + ") exceeded");
  }
  for (auto& item : Query_.OrderBy) {
    const TExpToken& node = *item->Expression;
    if (item->ColumnNumber != 0) {
      // With three columns, ORDER BY 3 passes and ORDER BY 4 is refused. Checking here keeps the
      // subscripts below within the list.
      if (item->ColumnNumber > columns.size()) {
        Verifier_.RaiseAt(node, "Expected column number but instead found " + node.Text);
      }
      if (IsBlobType(columns[item->ColumnNumber - 1]->DataType)) {
        Verifier_.RaiseAt(node, "Invalid ORDER BY BLOB column number");
      }
    } else {
      // The first match in select-list order wins. With a correlation name only columns taken
      // straight from a table can match, since an expression has no SourceTable.
      auto found = std::find_if(columns.begin(), columns.end(), [&](const auto& c) {
        if (!SameFieldName(c->ResultName, item->ColumnName)) return false;
        if (item->CorrelationName.empty()) return true;
        return c->SourceTable != nullptr &&
               SameText(c->SourceTable->CorrelationName, item->CorrelationName);
      });
      if (found == columns.end()) Verifier_.RaiseKindError(node, ksColumn);
      if (IsBlobType((*found)->DataType)) {
        Verifier_.RaiseAt(node, "Invalid ORDER BY BLOB column name");
      }
      item->ColumnNumber = (*found)->ResultNumber;
    }
    if (columns[item->ColumnNumber - 1]->IsExpression) OrderByExpression_ = true;
  }
}

// Looks for an index whose leading fields equal the ORDER BY list in sequence and direction. ORDER
// BY Dept, Name DESC fits an index on (Dept, Name DESC, Id), but not one on (Name DESC, Dept).
// When none fits, OrderIndex_ stays NaturalOrder.
void TSelectExecution::FindOrderByIndex() {
  OrderIndexFound_ = false;
  OrderIndex_ = NaturalOrder;
  // A join's driver is chosen as it runs: the result index gives the order.
  if (!Query_.HasOrderBy || OrderByExpression_ || Sources_.size() != 1) return;
  TDataCursor& cursor = *Sources_[0]->Cursor;
  const auto& order = Query_.OrderBy;
  if (order.size() > MaxIndexFields) return;
  for (const auto& item : order) {
    if (Query_.ResultFields[item->ColumnNumber - 1]->SourceTable != Sources_[0]->Table) return;
  }
  const bool anyText = std::any_of(order.begin(), order.end(), [&](const auto& item) {
    return Query_.ResultFields[item->ColumnNumber - 1]->DataType == dtString;
  });
  const unsigned count = cursor.GetIndexCount();
  for (unsigned slot = 0; slot < count && slot < NaturalOrder; ++slot) {
    const TIndexDesc& index = cursor.GetIndexDef(slot);
    if (index.FieldCount() < order.size()) continue;
    // Case handling changes the order of text only, so an index over other types is accepted
    // whatever its setting.
    if (anyText && index.CaseInsensitive() != Query_.OrderByNoCase) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < order.size(); ++i) {
      const TResultField& column = *Query_.ResultFields[order[i]->ColumnNumber - 1];
      const bool descending = index.Descending() || index.FieldDescending(i);
      same = index.IndexField(static_cast<unsigned>(i)) ==
                 static_cast<std::int16_t>(column.SourceFieldNumber) &&
             descending == order[i]->Descending;
    }
    if (!same) continue;
    OrderIndexFound_ = true;
    OrderIndex_ = static_cast<std::uint8_t>(slot);
    return;
  }
}

// A live result shows the source's own rows through its cursor, so anything that merges, computes
// over groups, limits or sorts rows without a fitting index needs a canned one.
bool TSelectExecution::CanBeLive() const {
  if (!Query_.RequestLive || !Query_.IntoTableName.empty() || Query_.Distinct) return false;
  if (Sources_.size() != 1 || Query_.HasJoins || Query_.IdentityForm) return false;
  if (Query_.HasGroupBy || Query_.HasAggregates || Query_.HasHaving) return false;
  if (Query_.HasOrderBy && (!OrderIndexFound_ || OrderByExpression_)) return false;
  // A negative TopCount means no TOP, so even TOP 0 leads to a canned result.
  if (Query_.TopCount >= 0 || !Query_.SubQueries.empty() || !Query_.Members.empty()) return false;
  const bool blobExpression =
      std::any_of(Query_.ResultFields.begin(), Query_.ResultFields.end(),
                  [](const auto& f) { return f->IsExpression && IsBlobType(f->DataType); });
  if (blobExpression) return false;
  return Query_.IsTopLevel() || (Query_.SubQueryRole == srInSubQuery && !Query_.HasComputedColumns);
}

void TSelectExecution::PrepareJoin() {
  std::vector<TJoinSource> sources;
  for (auto& source : Sources_) {
    TDataCursor& cursor = *source->Cursor;
    // Prepares a row of blanks for each source, for the join to show in place of a missing
    // partner. InitRecord lays out the record first, then each field is blanked explicitly.
    source->NullRecord.assign(cursor.GetRecordSize(), 0);
    cursor.InitRecord(source->NullRecord.data());
    for (int i = 1; i <= cursor.GetFieldCount(); ++i) {
      SetFieldBlank(source->NullRecord.data(), cursor.GetFieldDef(i));
    }
    // The plan keeps raw addresses, including that of Row. They hold because each TSource has its
    // own allocation; Record and NullRecord must keep their storage while the plan is in use.
    sources.push_back({.Table = source->Table,
                       .Cursor = &cursor,
                       .Buffer = source->Record.data(),
                       .NullRow = source->NullRecord.data(),
                       .Row = &source->Row});
  }
  Join_ = std::make_unique<TJoinPlan>();
  Join_->Prepare(Query_, std::move(sources), Verifier_);
}

void TSelectExecution::PrepareLive() {
  TSource& source = *Sources_[0];
  TDataCursor& cursor = *source.Cursor;
  source.Record.assign(cursor.GetRecordSize(), 0);
  source.Row = source.Record.data();
  // An IN sub-query asks only whether a value occurs, so order is of no use. Otherwise the index
  // matching ORDER BY is set, or slot 0, the primary index, when there is no ORDER BY.
  if (Query_.SubQueryRole == srInSubQuery || Query_.IsMember()) {
    cursor.SetNaturalOrder();
  } else {
    cursor.SetIndexName(cursor.GetIndexDef(OrderIndexFound_ ? OrderIndex_ : 0).Name());
  }
  Live_ = true;
  Editable_ = !cursor.ReadOnly();
  // Expressions get empty entries so that both lists stay in step with ResultFields.
  for (const auto& field : Query_.ResultFields) {
    Origins_.push_back(field->IsExpression
                           ? std::string()
                           : CutText(field->SourceTable->TableName + "." + field->ColumnName, 100));
    OriginDirectories_.push_back(field->IsExpression ? std::string()
                                                     : CutText(source.Directory->Path(), 100));
  }
}

// Works in stages: describe fields and indexes, choose directory and name, check the limits,
// create the files, then open the cursor and bind the columns. Result_ is set only once the table
// is open.
void TSelectExecution::BuildResultTable() {
  TTableCreateParams params;
  params.LocaleId = LocaleId_;
  params.BlobBlockSize = BlobBlockSize_;
  std::vector<TIndexFieldDef> keyFields;
  if (Query_.IdentityForm) {
    TFieldDesc identity;
    identity.FieldNumber = 1;
    identity.FieldName = "Identity";
    identity.DataType = dtInteger;
    params.Fields.push_back(identity);
  } else {
    for (const auto& column : Query_.ResultFields) {
      const TFieldDesc* source = nullptr;
      if (!column->IsExpression)
        source =
            &SourceOf(*column->Expression).Cursor->GetFieldDef(column->Expression->FieldNumber);
      params.Fields.push_back(ResultFieldDesc(*column, source, Verifier_));
    }
    // Has to run before the table is created, when sizes become fixed: a String column of 10 whose
    // member brings 25 is made 25 long.
    WidenForMembers(params.Fields);
    // A lasting INTO table keeps no field of the engine's own.
    if (HasIntersect_ && Query_.IntoTableName.empty()) {
      TFieldDesc mark;
      // The mark takes the number after the last visible column: with three columns it is field 4.
      // ResultRowKey stops at the visible ones, so the mark doesn't influence comparisons.
      // MergeMembers skips marking while MarkField_ is 0.
      mark.FieldNumber = static_cast<std::int16_t>(params.Fields.size() + 1);
      mark.FieldName = std::string(IntersectMarkName) + std::to_string(mark.FieldNumber);
      mark.DataType = dtBoolean;
      params.Fields.push_back(mark);
      MarkField_ = mark.FieldNumber;
    }
    keyFields = [&] {
      std::vector<TIndexFieldDef> keys;
      if (Grouping_ && Query_.HasGroupBy && !Query_.HasOrderBy)
        return Grouping_->GroupByKeyFields();
      if (Query_.HasOrderBy) {
        for (const auto& item : Query_.OrderBy) {
          keys.push_back({static_cast<std::int16_t>(item->ColumnNumber), item->Descending});
        }
        return keys;
      }
      // Without ORDER BY the rows follow the source's primary order where the result shows
      // its fields.
      const TIndexDesc& primary = Sources_[0]->Cursor->GetIndexDef(0);
      // A primary field the result doesn't show is passed over, not treated as the end: for a
      // primary index on (Dept, Id) and a result with only Id, the key is Id alone.
      for (unsigned i = 0; i < primary.FieldCount(); ++i) {
        for (const auto& column : Query_.ResultFields) {
          if (column->IsExpression || column->SourceTable != Sources_[0]->Table ||
              static_cast<std::int16_t>(column->SourceFieldNumber) != primary.IndexField(i)) {
            continue;
          }
          keys.push_back({static_cast<std::int16_t>(column->ResultNumber),
                          primary.Descending() || primary.FieldDescending(i)});
          // One result column per index field is enough, even if the field was selected twice.
          break;
        }
      }
      return keys;
    }();
  }
  bool noCase = Query_.OrderByNoCase;
  if (!Query_.HasOrderBy && !Sources_.empty()) {
    noCase = Sources_[0]->Cursor->GetIndexDef(0).CaseInsensitive();
  }
  params.Indexes.push_back(ResultPrimaryIndex(keyFields, noCase));
  AddAggregationIndexes(params);

  const bool into = !Query_.IntoTableName.empty();
  std::string name;
  if (into) {
    // SELECT ... INTO: a lasting table of that name, beside the tables it names.
    std::string target = NormalizePath(Query_.IntoTableName);
    std::string database;
    // "archive/Totals" is split into the database "archive" and the table "Totals".
    if (const std::size_t slash = target.rfind('/'); slash != std::string::npos) {
      database = target.substr(0, slash);
      target.erase(0, slash + 1);
    }
    ResultDirectory_ = &OpenReferencedDirectory(Session_, Directory_, database);
    name = BareTableName(target, DataEngine().TableDataExtension());
    // An existing table is refused before any file is created, so INTO doesn't overwrite one.
    if (ResultDirectory_->TableExists(name)) {
      DataEngine().RaiseError(TARNIX_TABLEEXISTS, {.DatabaseName = ResultDirectory_->DatabaseName(),
                                                   .TableName = name});
    }
  } else {
    ResultDirectory_ =
        DataEngine().CreateTempTablesInDatabase()
            ? &Session_.OpenDirectory(Directory_.DatabaseName(), Directory_.Path())
            : &Session_.OpenDirectory(Session_.GetPrivateDir(), Session_.GetPrivateDir());
    name = ResultDirectory_->MakeTempTableName();
    const std::string& extension = DataEngine().Extension(TDataEngine::TExtension::DataTemp);
    if (HasExtension(name, extension)) name.resize(name.size() - extension.size());
  }

  auto cursor = std::make_unique<TDataCursor>(*ResultDirectory_);
  cursor->SetTableName(name);
  cursor->SetDisplayName("query (" + name + ")");
  cursor->SetExclusive(true);
  cursor->SetTemporary(!into);
  cursor->SetHooksEnabled(false);
  // Result columns are named after their expressions ("1 + HR", "'x'"), which the rule for
  // names of tables users define would refuse; every other rule applies.
  std::vector<std::string> names;
  for (TFieldDesc& f : params.Fields) {
    names.push_back(std::move(f.FieldName));
    f.FieldName = "F" + std::to_string(f.FieldNumber);
  }
  PrepareNewTableFields(params.Fields, cursor->ErrorName());
  CheckNewTableLimits({.IndexPageSize = params.IndexPageSize,
                       .SecondaryIndexCount = 0,
                       .BlobBlockSize = params.BlobBlockSize,
                       .Encrypted = false,
                       .Password = {},
                       .LocaleID = params.LocaleId},
                      cursor->ErrorName());
  // Names return by position, so nothing in between may reorder Fields. This has to happen before
  // CreateTable, which would otherwise store the F names.
  for (std::size_t i = 0; i < names.size(); ++i) params.Fields[i].FieldName = std::move(names[i]);
  TDataTable& created = ResultDirectory_->CreateTable(name, !into, params);
  try {
    // The table comes back open from its creation and is closed so that the cursor can open it
    // under its own settings.
    ResultDirectory_->CloseTable(created);
    // Opened now, the files take the temporary attribute and go with the cursor's close.
    cursor->OpenCursor();
  } catch (...) {
    // The cursor is let go before the delete, so that it doesn't hold the files being removed.
    cursor.reset();
    try {
      ResultDirectory_->DeleteTable(name, !into);
    } catch (const ETARNIXEngineError&) {
      // The open error is the one to report.
    }
    throw;
  }
  Result_ = std::move(cursor);
  ResultName_ = name;
  // Two separate buffers are needed: MergeMembers builds rows to append in ResultRecord_ and walks
  // the result with Scratch_.
  ResultRecord_.assign(Result_->GetRecordSize(), 0);
  Scratch_.assign(Result_->GetRecordSize(), 0);
  BindColumns();
}

// Pairs each result field with its source field for filling rows. The pointers lead into the
// cursors' field descriptions, so Result_ has to be open first and the bindings can't outlive the
// cursors.
void TSelectExecution::BindColumns() {
  Columns_.clear();
  Origins_.clear();
  OriginDirectories_.clear();
  for (const auto& field : Query_.ResultFields) {
    TColumnFill fill;
    fill.Field = field.get();
    fill.ResultField = &Result_->GetFieldDef(field->ResultNumber);
    if (!field->IsExpression) {
      fill.Source = &SourceOf(*field->Expression);
      fill.SourceField = &fill.Source->Cursor->GetFieldDef(field->Expression->FieldNumber);
      Origins_.push_back(CutText(field->SourceTable->TableName + "." + field->ColumnName, 100));
      OriginDirectories_.push_back(CutText(fill.Source->Directory->Path(), 100));
    } else {
      Origins_.emplace_back();
      OriginDirectories_.emplace_back();
    }
    Columns_.push_back(fill);
  }
}

// --- column resolution -----------------------------------------------------------------------

TSelectExecution::TSource& TSelectExecution::SourceOf(const TExpToken& column) const {
  // Matches the table pointer left by ResolveColumn. A column bound to none of the sources falls
  // back to the first, so at least one source has to exist.
  for (const auto& source : Sources_) {
    if (source->Table == column.Source) return *source;
  }
  return *Sources_[0];
}

// Searches the sources in FROM order and stops at the first match: an unqualified ID found in both
// A and B binds to A. On failure the column is left unchanged.
bool TSelectExecution::ResolveColumn(void* owner, TExpToken& column) {
  auto& self = *static_cast<TSelectExecution*>(owner);
  for (const auto& source : self.Sources_) {
    if (!column.CorrelationName.empty() &&
        !SameText(column.CorrelationName, source->Table->CorrelationName)) {
      continue;
    }
    TDataCursor& cursor = *source->Cursor;
    // Hidden field names are tried before the table's own. Such a name needs no scan, so the first
    // source that passes the correlation test takes it.
    const TFieldDesc* field = FindHiddenFieldDesc(column.ColumnName);
    for (int i = 1; field == nullptr && i <= cursor.GetFieldCount(); ++i) {
      const TFieldDesc& f = cursor.GetFieldDef(i);
      if (SameFieldName(f.FieldName, column.ColumnName)) field = &f;
    }
    if (field == nullptr) continue;
    // These values are what VerifySelectList and SourceOf read later to find the source field
    // again.
    column.FieldNumber = field->FieldNumber;
    column.Source = source->Table;
    TypeColumnFromField(*field, column);
    return true;
  }
  return false;
}

}  // namespace tarnix
