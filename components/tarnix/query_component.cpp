/*
 * Runs a text of one or more SQL statements on the database that the base class holds. The scanner
 * cuts the text up; Current_ is the piece in hand, PrepareCurrent makes it Statement_, and
 * ExecuteCurrent binds the parameters and runs it. RunText loops over these steps and returns a
 * cursor only when the last statement is a SELECT. CreateHandle supplies that cursor for opening,
 * either by running the text or by taking the one ExecSQL left in HandedCursor_. The statement
 * depends on the database, so it is freed before the last purpose goes.
 */
#include "components/tarnix/query_component.h"

#include <cstring>

#include "components/tarnix/database_component.h"
#include "components/tarnix/table_component.h"
#include "engine/core/abort_error.h"
#include "engine/core/engine_error.h"
#include "engine/core/text_utils.h"
#include "engine/formats/field_text.h"
#include "engine/session/cursor/data_cursor.h"
#include "sql/parser/parse_results.h"
#include "sql/statements/query_statement.h"

namespace tarnix {

namespace {

constexpr const char* NoStatement = "No SQL statement available";
constexpr const char* ParamNotFound = "Parameter '%s' not found";

// SELECT counts as well: these are the kinds for which ExecuteCurrent calls OnGetParams, fills
// parameters from the master and reports through OnQueryProgress.
bool IsDataChange(std::uint8_t type) {
  return type == skSelect || type == skInsert || type == skUpdate || type == skDelete;
}

std::string VariantText(const TVariant& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "TRUE" : "FALSE";
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) {
    char text[FloatTextMax + 1];
    return std::string(text, FormatFloat(*d, text));  // shortest text that reads back the same
  }
  return {};
}

bool VariantInt(const TVariant& v, std::int64_t& out) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return out = *i, true;
  if (const auto* b = std::get_if<bool>(&v)) return out = *b ? 1 : 0, true;
  // The fraction is cut off, not rounded: 2.9 gives 2.
  if (const auto* d = std::get_if<double>(&v)) return out = static_cast<std::int64_t>(*d), true;
  if (const auto* s = std::get_if<std::string>(&v)) {
    try {
      std::size_t used = 0;
      out = std::stoll(*s, &used);
      // The whole text must be a number: "12" gives 12, while "12x" fails although out already
      // holds 12. Use out only when the result is true.
      return used == s->size();
    } catch (const std::exception&) {
      return false;
    }
  }
  return false;
}

bool VariantFloat(const TVariant& v, double& out) {
  if (const auto* d = std::get_if<double>(&v)) return out = *d, true;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return out = static_cast<double>(*i), true;
  if (const auto* b = std::get_if<bool>(&v)) return out = *b ? 1 : 0, true;
  if (const auto* s = std::get_if<std::string>(&v)) {
    try {
      std::size_t used = 0;
      out = std::stod(*s, &used);
      return used == s->size();
    } catch (const std::exception&) {
      return false;
    }
  }
  return false;
}

// The parameters as the engine statement takes them: one descriptor each and one buffer of
// flag bytes and values; BLOB slots point into Texts, which must live through the call.
struct TParamBlock {
  std::vector<TFieldDesc> Descs;
  std::vector<std::uint8_t> Values;
  std::vector<std::string> Texts;

  void Add(const TTARNIXParam& param) {
    TFieldDesc d;
    // The offset is that of the flag byte, which is 1 before a value and 0 for null. A first
    // parameter holding the integer 7 fills bytes 0 to 4, so the second descriptor starts at 5.
    d.Offset = static_cast<std::uint16_t>(Values.size());
    const TVariant& v = param.Value();
    TFieldType kind = param.DataType;
    // Without a declared type the value decides. An integer that fits 32 bits goes as ftInteger;
    // 3000000000 does not fit and stays ftLargeint.
    if (kind == ftUnknown) {
      kind = std::holds_alternative<bool>(v)           ? ftBoolean
             : std::holds_alternative<std::int64_t>(v) ? ftLargeint
             : std::holds_alternative<double>(v)       ? ftFloat
             : std::holds_alternative<std::string>(v)  ? ftString
                                                       : ftUnknown;
      if (kind == ftLargeint) {
        const std::int64_t i = std::get<std::int64_t>(v);
        if (i >= INT32_MIN && i <= INT32_MAX) kind = ftInteger;
      }
    }
    const bool null = VarIsNull(v);
    std::int64_t i = 0;
    double f = 0;
    auto put = [&](const void* bytes, std::size_t n) {
      Values.push_back(1);
      const auto* p = static_cast<const std::uint8_t*>(bytes);
      Values.insert(Values.end(), p, p + n);
    };
    // The cases run from narrow to wide, and a value that does not convert falls through to the
    // next form. An ftInteger parameter with the text "2.5" fails both integer cases and is sent
    // as the float 2.5; with "abc" it fails the float case too and ends as a string. Null fails
    // every test and reaches the default case.
    switch (kind) {
      case ftSmallint:
      case ftWord:
      case ftInteger:
      case ftAutoInc:
        if (!null && VariantInt(v, i)) {
          const auto value = static_cast<std::int32_t>(i);
          d.DataType = dtInteger;
          d.PhysicalSize = 4;
          put(&value, 4);
          break;
        }
        [[fallthrough]];
      case ftLargeint:
        if (!null && VariantInt(v, i)) {
          d.DataType = dtLargeInt;
          d.PhysicalSize = 8;
          put(&i, 8);
          break;
        }
        [[fallthrough]];
      case ftFloat:
      case ftCurrency:
      case ftBCD:
      case ftDate:
      case ftTime:
      case ftDateTime:
        if (!null && VariantFloat(v, f)) {
          d.DataType = dtFloat;
          d.PhysicalSize = 8;
          put(&f, 8);
          break;
        }
        [[fallthrough]];
      case ftBoolean:
        // The test of kind keeps numeric parameters that fell through from being taken for
        // booleans; the BLOB case below does the same.
        if (!null && kind == ftBoolean && VariantInt(v, i)) {
          // True is stored as -1, all 16 bits set.
          const std::int16_t value = i != 0 ? -1 : 0;
          d.DataType = dtBoolean;
          d.PhysicalSize = 2;
          put(&value, 2);
          break;
        }
        [[fallthrough]];
      case ftMemo:
      case ftBlob:
      case ftGraphic:
        if (!null && (kind == ftMemo || kind == ftBlob || kind == ftGraphic)) {
          // A BLOB slot holds the flag byte, a 4-byte length and the address of the text, not the
          // text itself. With 8-byte pointers that makes 13 bytes, whatever the length of the
          // text.
          Texts.push_back(VariantText(v));
          d.DataType = dtBlob;
          d.SubType = kind == ftMemo ? stMemo : stNone;
          const auto length = static_cast<std::uint32_t>(Texts.back().size());
          // The text stays where it is: Texts never grows past its reserve during a run.
          const char* pointer = Texts.back().data();
          Values.push_back(1);
          const auto* l = reinterpret_cast<const std::uint8_t*>(&length);
          Values.insert(Values.end(), l, l + 4);
          const auto* q = reinterpret_cast<const std::uint8_t*>(&pointer);
          Values.insert(Values.end(), q, q + sizeof pointer);
          break;
        }
        [[fallthrough]];
      default:
        // Null has no value bytes at all, just the 0 flag, and its descriptor says dtNone whatever
        // type was declared.
        if (null) {
          d.DataType = dtNone;
          Values.push_back(0);
          break;
        }
        const std::string text = VariantText(v);
        d.DataType = dtString;
        // Cut at 65534 bytes so that the size with the closing zero, 65535, still fits 16 bits.
        // The text "abc" gets Size 3 and PhysicalSize 4, and fills 5 bytes with its flag.
        d.Size = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), 0xFFFE));
        d.PhysicalSize = static_cast<std::uint16_t>(d.Size + 1);
        Values.push_back(1);
        Values.insert(Values.end(), text.begin(), text.begin() + d.Size);
        Values.push_back(0);
        break;
    }
    Descs.push_back(d);
  }
};

}  // namespace

// --- parameters ---------------------------------------------------------------------------------

TTARNIXParam* TTARNIXParams::FindParam(std::string_view name) {
  for (TTARNIXParam& p : Items_) {
    if (SameText(p.Name, name)) return &p;
  }
  return nullptr;
}

TTARNIXParam& TTARNIXParams::ParamByName(std::string_view name) {
  if (TTARNIXParam* p = FindParam(name)) return *p;
  throw EDatabaseError(FormatText(ParamNotFound, {name}));
}

TTARNIXParam& TTARNIXParams::Add(std::string name, TFieldType type) {
  Items_.emplace_back(std::move(name), type);
  return Items_.back();
}

// --- the query ----------------------------------------------------------------------------------

TTARNIXQuery::TTARNIXQuery() : MasterLink_(*this) {}

// Closing comes first, so a notice sent while the master link is cut finds the query inactive and
// MasterChanged does nothing. The statement then goes before the purpose that may be the last hold
// on its database.
TTARNIXQuery::~TTARNIXQuery() {
  try {
    Close();
  } catch (...) {
  }
  MasterLink_.SetDataSource(nullptr);
  FreeStatement();
  try {
    ReleaseDatabase(PreparedPurpose);
  } catch (...) {
  }
}

void TTARNIXQuery::SetSQL(std::vector<std::string> lines) {
  // The statement and its cursor belong to the old text, so both go before the lines are replaced.
  // The new text is scanned at once, which makes its parameters available before anything is
  // prepared.
  Close();
  Unprepare();
  SQL_ = std::move(lines);
  Scanner_.SetText(SQLText());
  ScanFirst(ParamCheck);
}

void TTARNIXQuery::SetSQLText(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // A carriage return and line feed pair is one break: "a\r\nb" gives two lines, while "a\n\nb"
    // gives three with an empty one between. A break at the very end adds no empty line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  SetSQL(std::move(lines));
}

std::string TTARNIXQuery::SQLText() const {
  std::string text;
  for (const std::string& line : SQL_) {
    text += line;
    text += '\n';
  }
  return text;
}

void TTARNIXQuery::SetRequestLive(bool value) {
  // Comes before the comparison, so even setting the same value is refused while the query is
  // open.
  CheckInactive();
  if (value == RequestLive_) return;
  // The flag is read when a statement is prepared, so one prepared with the old value cannot be
  // kept.
  Unprepare();
  RequestLive_ = value;
}

void TTARNIXQuery::SetMaxRowCount(std::int32_t value) {
  MaxRowCount_ = value;
  // Passed to the existing statement, so a change needs no new prepare and is allowed while the
  // query is open.
  if (Statement_) Statement_->SetMaxRowCount(value);
}

void TTARNIXQuery::SetReadOnly(bool value) {
  CheckInactive();
  ReadOnly_ = value;
}

bool TTARNIXQuery::DependsOn(const TDataSet* dataSet) const {
  // Masters of masters, as far as queries and tables name them.
  for (int depth = 0; dataSet != nullptr && depth < 256; ++depth) {
    if (dataSet == this) return true;
    TDataSource* next = nullptr;
    if (const auto* query = dynamic_cast<const TTARNIXQuery*>(dataSet)) {
      next = query->DataSource();
    } else if (const auto* table = dynamic_cast<const TTARNIXTable*>(dataSet)) {
      next = table->MasterSource();
    }
    dataSet = next != nullptr ? next->DataSet() : nullptr;
  }
  return false;
}

void TTARNIXQuery::SetDataSource(TDataSource* source) {
  if (source != nullptr && DependsOn(source->DataSet())) throw EDatabaseError(msg::CircularLink);
  MasterLink_.SetDataSource(source);
}

std::uint8_t TTARNIXQuery::StatementType() const {
  return Statement_ ? Statement_->StatementType() : skUnknown;
}

TDataCursor* TTARNIXQuery::StatementResult() const {
  if (!Statement_ || StatementFailed_ || Statement_->StatementType() != skSelect) return nullptr;
  return Statement_->ResultCursor();
}

// --- scanning -----------------------------------------------------------------------------------

void TTARNIXQuery::TakeParams(const TScannedStatement& statement, bool buildParams) {
  if (!buildParams) return;
  // The new list follows the order of the statement, and values carry over by name. With a and b
  // in the old list and b and c in the statement, b keeps its type, value and bound state, c
  // starts fresh and a is dropped.
  TTARNIXParams fresh;
  for (const std::string& name : statement.ParamNames) {
    TTARNIXParam& param = fresh.Add(name);
    if (TTARNIXParam* old = Params_.FindParam(name)) {
      param.DataType = old->DataType;
      param.Value_ = old->Value_;
      param.Bound_ = old->Bound_;
    }
  }
  Params_ = std::move(fresh);
}

void TTARNIXQuery::ScanFirst(bool buildParams) {
  Scanner_.SetPosition({});
  // Noted before Next() moves the scanner, so that a retry can go back to the start of this
  // statement.
  CurrentStart_ = Scanner_.Position();
  Current_ = Scanner_.Next();
  TakeParams(Current_, buildParams);
}

void TTARNIXQuery::ScanNext(bool buildParams) {
  CurrentStart_ = Scanner_.Position();
  Current_ = Scanner_.Next();
  TakeParams(Current_, buildParams);
}

// --- preparing ----------------------------------------------------------------------------------

void TTARNIXQuery::Prepare() {
  CheckInactive();
  if (Statement_) return;
  // This purpose keeps the database open, and so the statement alive, while the cursor is closed
  // between runs.
  AcquireDatabase(PreparedPurpose);
  try {
    PrepareCurrent();
  } catch (...) {
    ReleaseDatabase(PreparedPurpose);
    throw;
  }
}

void TTARNIXQuery::PrepareCurrent() {
  // Lets RunText call this in each round, whether or not the statement was prepared beforehand.
  if (Statement_) return;
  if (!Current_.HasContent) throw EDatabaseError(NoStatement);
  auto statement = std::make_unique<TQueryStatement>(Directory());
  statement->SetRequestLive(RequestLive_);
  statement->SetMaxRowCount(MaxRowCount_);
  statement->Prepare(Current_.Text, Current_.Start.Line, Current_.Start.Column);
  // Stored only once prepared: if Prepare throws, Statement_ stays null and the next attempt
  // starts over.
  Statement_ = std::move(statement);
}

void TTARNIXQuery::FreeStatement() {
  // The handed cursor comes from the statement, so it must not outlive it.
  HandedCursor_ = nullptr;
  Statement_.reset();
}

void TTARNIXQuery::Unprepare() {
  FreeStatement();
  ReleaseDatabase(PreparedPurpose);
}

bool TTARNIXQuery::UseDatabase(int purpose, bool acquire) {
  if (!acquire && HoldsPurpose(purpose)) {
    // With the open and the prepared purpose both held, closing the cursor keeps the statement for
    // the next run; giving up the prepared purpose after that frees it. Releasing a purpose that
    // is not held leaves the statement alone.
    bool others = false;
    for (int p = 0; p < 16; ++p) others = others || (p != purpose && HoldsPurpose(p));
    // The statement works on the database's directory: it goes before the database does.
    if (!others) FreeStatement();
  }
  return TTARNIXDBDataSet::UseDatabase(purpose, acquire);
}

void TTARNIXQuery::CloseForDatabase() {
  FreeStatement();
  TTARNIXDBDataSet::CloseForDatabase();
  // Closing gives back only the open purpose; the prepared one would still hold the database.
  ReleaseDatabase(PreparedPurpose);
}

// --- running ------------------------------------------------------------------------------------

void TTARNIXQuery::FillFromMaster() {
  TDataSet* master = MasterLink_.DataSet();
  if (master == nullptr || !master->Active()) return;
  for (std::size_t i = 0; i < Params_.Count(); ++i) {
    TTARNIXParam& param = Params_.Items(i);
    // Bound parameters keep their value. Value_ is written without touching Bound_, so the same
    // parameter is filled again on the next run. One with no field of its name in the master stays
    // as it is.
    if (param.Bound()) continue;
    // The master's value fills the parameter for this run only; it follows the master's row.
    if (TField* field = master->FindField(param.Name)) param.Value_ = field->Value();
  }
}

void TTARNIXQuery::ExecuteCurrent() {
  TQueryStatement& statement = *Statement_;
  const std::uint8_t type = statement.StatementType();
  if (IsDataChange(type)) {
    if (OnQueryProgress) {
      statement.SetQueryProgress([this](unsigned percent, bool& abort) {
        OnQueryProgress(*this, static_cast<std::uint16_t>(percent), abort);
      });
    }
    // Asked before the master is read, so a parameter bound in the handler is not overwritten by
    // the master's field.
    if (Params_.Count() > 0 && OnGetParams) OnGetParams(*this);
    if (DataSource() != nullptr) FillFromMaster();
  } else {
    // An export or import without a handler of its own reports to OnIndexProgress, as do all the
    // remaining kinds.
    const TProgressEvent& progress = type == skExportTable && OnExportProgress   ? OnExportProgress
                                     : type == skImportTable && OnImportProgress ? OnImportProgress
                                                                                 : OnIndexProgress;
    if (progress) {
      statement.SetProgress([this, &progress](unsigned percent) {
        progress(*this, static_cast<std::uint16_t>(percent));
      });
    }
    if (OnVerifyLog) statement.SetLog([this](std::string_view text) { OnVerifyLog(*this, text); });
  }
  if (BeforeExecute) BeforeExecute(*this);
  TParamBlock block;
  // The smallest of the three counts is used, so surplus parameters are left out.
  const std::size_t count =
      std::min<std::size_t>({Params_.Count(), statement.ParamCount(), MaxStatementParams});
  // A short string may keep its characters inside the string object, so a growing vector would
  // move them and leave the pointers in Values dangling.
  block.Texts.reserve(count);
  for (std::size_t i = 0; i < count; ++i) block.Add(Params_.Items(i));
  std::string plan;
  statement.Execute(block.Descs, block.Values.empty() ? nullptr : block.Values.data(), GeneratePlan,
                    &plan);
  // Added up over all statements of one run; RunText sets the totals to zero at the start.
  RowsAffected_ += statement.RowsAffected();
  ExecutionTime_ += statement.ExecutionTime();
  // One plan after the other, each starting on a line of its own.
  if (!Plan_.empty() && !plan.empty()) Plan_ += "\r\n";
  Plan_ += plan;
  // Remembers that the text itself began the transaction. After an error rollbackOwn relies on
  // this, and so leaves alone a transaction that the application started.
  if (type == skStartTransaction) TextTransaction_ = true;
  if (type == skCommit || type == skRollback) TextTransaction_ = false;
}

TDataCursor* TTARNIXQuery::RunText() {
  RowsAffected_ = 0;
  ExecutionTime_ = 0;
  Plan_.clear();
  // A statement prepared beforehand is run as it stands; otherwise scanning starts again at the
  // top of the text.
  if (!Statement_) ScanFirst(ParamCheck);
  TDataCursor* result = nullptr;
  auto rollbackOwn = [&] {
    if (!TextTransaction_) return;
    TextTransaction_ = false;
    if (Database() != nullptr && Database()->InTransaction()) Database()->Rollback();
  };
  for (;;) {
    bool retry = false;
    StatementRows_ = 0;
    // Counts as failed until it has finished, so StatementResult() gives null to an AfterExecute
    // handler called after an error.
    StatementFailed_ = true;
    try {
      PrepareCurrent();
      ExecuteCurrent();
      result = Statement_->ResultCursor();
      if (Statement_->StatementType() != skSelect) result = nullptr;
      StatementRows_ = Statement_->RowsAffected();
      StatementFailed_ = false;
    } catch (const EAbort&) {
      // An abort goes straight to the caller and is not offered to OnQueryError.
      throw;
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      if (!OnQueryError) {
        rollbackOwn();
        throw;
      }
      // A handler that leaves the action alone skips the failed statement, and the run goes on
      // with the next one.
      TAbortAction action = aaContinue;
      OnQueryError(*this, error, action);
      if (action == aaAbort) {
        rollbackOwn();
        throw EAbort();
      }
      if (action == aaRetry) {
        // The same statement is scanned and prepared anew from its start. The parameters are not
        // taken again, so values changed in the error handler are used.
        FreeStatement();
        Scanner_.SetPosition(CurrentStart_);
        Current_ = Scanner_.Next();
        retry = true;
      }
    }
    // Also called after a failed attempt that OnQueryError let pass, before a retry begins.
    if (AfterExecute) AfterExecute(*this);
    if (retry) continue;
    if (Scanner_.AtEnd()) break;
    const TScanPosition from = Scanner_.Position();
    TScannedStatement next = Scanner_.Next();
    // What follows the last statement may hold no statement at all. Leaving here, before anything
    // is freed, keeps the cursor of a SELECT that ended just before it.
    if (!next.HasContent) break;
    FreeStatement();
    // The cursor went with its statement, so a SELECT followed by another statement yields no
    // result.
    result = nullptr;
    CurrentStart_ = from;
    Current_ = std::move(next);
    TakeParams(Current_, ParamCheck);
  }
  // Set directly, because the setter insists on an inactive query. GetCanModify then refuses
  // changes, and the flag stays on until SetReadOnly clears it.
  if (result != nullptr && result->ReadOnly()) ReadOnly_ = true;
  return result;
}

TDataCursor* TTARNIXQuery::CreateHandle() {
  if (HandedCursor_ != nullptr) {
    TDataCursor* cursor = HandedCursor_;
    // Taken once only. Without this handover, the Open called by ExecSQL would run the text a
    // second time.
    HandedCursor_ = nullptr;
    return cursor;
  }
  // True for no lines at all as well as for lines of blanks, so both give the same error.
  const bool blank = std::all_of(SQL_.begin(), SQL_.end(), [](const std::string& line) {
    return line.find_first_not_of(" \t\r\n") == std::string::npos;
  });
  if (blank) throw EDatabaseError(NoStatement);
  return RunText();
}

bool TTARNIXQuery::GetCanModify() const {
  return TTARNIXDBDataSet::GetCanModify() && !ReadOnly_;
}

void TTARNIXQuery::ExecSQL() {
  CheckInactive();
  // The statement needs Directory(), which throws unless a purpose holds the database.
  AcquireDatabase(OpenPurpose);
  try {
    TDataCursor* result = RunText();
    if (result != nullptr && Statement_ && Statement_->StatementType() == skSelect) {
      HandedCursor_ = result;
      // Open takes the open purpose again, which does nothing as it is already held. It is
      // therefore not released here; closing the query does that.
      Open();
      return;
    }
  } catch (...) {
    HandedCursor_ = nullptr;
    // If Open failed, it has already released the purpose, and this second release does nothing.
    ReleaseDatabase(OpenPurpose);
    throw;
  }
  // Without a SELECT nothing stays open. If this was the last purpose, the statement is freed too,
  // so StatementType() then gives skUnknown.
  ReleaseDatabase(OpenPurpose);
}

// --- the master
// -----------------------------------------------------------------------------------

void TTARNIXQuery::MasterChanged() {
  if (!Active()) return;
  // Closing and opening runs the text again, and FillFromMaster then reads the master's new row.
  // When the master is inactive or in dsSetKey, the query stays closed, and later notices do not
  // reopen it.
  Close();
  TDataSet* master = MasterLink_.DataSet();
  if (master != nullptr && master->Active() && master->State() != dsSetKey) Open();
}

void TTARNIXQuery::TMasterLink::ActiveChanged() {
  Query_.MasterChanged();
}

void TTARNIXQuery::TMasterLink::RecordChanged(TField* field) {
  // A notice that names a field concerns that field alone and does not run the query again.
  if (field == nullptr) Query_.MasterChanged();
}

void TTARNIXQuery::TMasterLink::DataSetChanged() {
  Query_.MasterChanged();
}

void TTARNIXQuery::TMasterLink::DataSetScrolled(int /*distance*/) {
  // Each move in the master runs the query again, whatever the distance.
  Query_.MasterChanged();
}

}  // namespace tarnix
