// tarnix sql DIR [FILE] [--batch] [--live] [--plan]: runs SQL text statement by statement on
// the database DIR (created when missing) through a query component, printing each
// statement's rows or rows affected as it ends; --plan prints each statement's execution
// plan on standard error. Result tables go to a private directory of
// the process under TMPDIR, removed at the end, so they never land in DIR.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "components/tarnix/database_component.h"
#include "components/tarnix/engine_component.h"
#include "components/tarnix/query_component.h"
#include "components/tarnix/session_component.h"
#include "engine/core/abort_error.h"
#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/text_utils.h"
#include "engine/formats/record_image.h"
#include "engine/session/cursor/data_cursor.h"
#include "sql/parser/data_query.h"
#include "sql/parser/parse_results.h"
#include "sql/statements/query_statement.h"
#include "sql/statements/result_table.h"
#include "sql/statements/statement_scanner.h"
#include "tools/arguments.h"
#include "tools/blob_values.h"
#include "tools/commands.h"
#include "tools/tsv_codec.h"

namespace tarnix::tool {

namespace {

namespace fs = std::filesystem;

// Plain switches without a value; RunSql only asks whether each was given.
constexpr TOptionDef SqlOptions[] = {{"batch"}, {"live"}, {"plan"}};

// smDefault prints a heading line and escaped rows and stops at the first failure. smBatch leaves
// out the headings, ends statements with "#ok" or "#error" lines and goes on after a failure.
// smTerminal also goes on, and prints aligned tables.
enum class TSqlMode { smDefault, smBatch, smTerminal };

// Keeps a message within one output line, which a reader of "#error" lines depends on. Each
// line-end character becomes a blank, so "\r\n" turns into two.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// A private directory for result tables, gone with the run.
class TPrivateDir {
 public:
  TPrivateDir() {
    // mkdtemp writes the chosen name over the X's in place, so the pattern must be a modifiable
    // string. Path_ is set only after success, and a throwing constructor runs no destructor, so
    // nothing is removed in that case.
    std::string pattern = TDataSession::SystemTempDir() + "tarnix-sql-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("tarnix: cannot create a private directory under " +
                               TDataSession::SystemTempDir());
    }
    Path_ = pattern;
  }
  ~TPrivateDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(Path_, ignored);
  }
  // A copy would delete the directory while the other object still uses it.
  TPrivateDir(const TPrivateDir&) = delete;
  TPrivateDir& operator=(const TPrivateDir&) = delete;
  const std::string& Path() const { return Path_; }

 private:
  std::string Path_;
};

// Text display width: CJK and other wide characters take two columns.
std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    // The lead byte gives the sequence length and the first bits; a stray continuation byte is
    // taken as a character of its own, one column wide.
    const auto c = static_cast<unsigned char>(text[i]);
    std::uint32_t cp = c;
    std::size_t n = 1;
    if (c >= 0xF0) {
      n = 4, cp = c & 0x07;
    } else if (c >= 0xE0) {
      n = 3, cp = c & 0x0F;
    } else if (c >= 0xC0) {
      n = 2, cp = c & 0x1F;
    }
    // Each following byte adds six bits, and a sequence cut off by the end of the text stops
    // early. E4 B8 AD gives 4, then 0x138, then 0x4E2D, which lies in 0x2E80 to 0xA4CF and so
    // takes two columns.
    for (std::size_t k = 1; k < n && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += n;
    const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                      (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                      (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
    width += wide ? 2 : 1;
  }
  return width;
}

// Runs SQL text through one query component and prints from its callbacks: the error handler
// stores a message, StatementDone reports it or prints the result, and RunText returns the overall
// outcome. One object can run many texts, as the terminal does.
class TSqlRun {
 public:
  TSqlRun(std::string_view database, TSqlMode mode, bool live, bool plan, std::ostream& out,
          std::ostream& err)
      : Mode_(mode), Out_(out), Err_(err) {
    Query_.SetDatabaseName(database);
    Query_.SetRequestLive(live);
    Query_.GeneratePlan = plan;
    Query_.AfterExecute = [this](TDataSet&) { StatementDone(); };
    // Only these modes go on after a failure. In default mode no handler is set, so the exception
    // leaves ExecSQL and ends the text in RunText.
    if (Mode_ != TSqlMode::smDefault) {
      Query_.OnQueryError = [this](TTARNIXQuery&, std::exception_ptr error, TAbortAction& action) {
        // Rethrowing is how the message is got out of an exception_ptr. It is only stored here;
        // StatementDone prints it, after the statement's plan.
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          Failure_ = e.what();
        }
        action = aaContinue;
      };
    }
  }
  ~TSqlRun() {
    // Closing can throw, and an exception must not leave a destructor.
    try {
      Query_.Close();
      Query_.Unprepare();
    } catch (...) {
    }
  }
  // The callbacks hold this object's address, so a copy's query would call back into the original.
  TSqlRun(const TSqlRun&) = delete;
  TSqlRun& operator=(const TSqlRun&) = delete;

  // Runs every statement of the text; false when one failed. Outside batch mode and the
  // terminal the first failure ends the text.
  bool RunText(std::string_view text) {
    // The terminal calls this again and again on the same object, so the outcome of an earlier
    // text must not count for this one.
    Failed_ = false;
    Failure_.reset();
    PlanShown_ = 0;
    Query_.Close();
    Query_.SetSQLText(text);
    // Looks for the first statement with content. A text that has none succeeds without reaching
    // ExecSQL.
    bool blank = true;
    TStatementScanner scanner(text);
    while (blank && !scanner.AtEnd()) blank = !scanner.Next().HasContent;
    if (blank) return true;
    try {
      Query_.ExecSQL();
      Query_.Close();
    } catch (const EAbort&) {
      // An abort makes the text fail without a message, unlike the other exceptions below.
      Failed_ = true;
    } catch (const std::exception& e) {
      Report(e.what());
      Failed_ = true;
    }
    return !Failed_;
  }

 private:
  void StatementDone() {
    // The plan comes first, so it is shown for a failed statement too.
    PrintPlan();
    if (Failure_) {
      Report(*Failure_);
      // The message is cleared for the next statement, while Failed_ stays set until RunText
      // returns it.
      Failure_.reset();
      Failed_ = true;
      return;
    }
    TDataCursor* result = Query_.StatementResult();
    // A failure without a handler is reported once it reaches RunText.
    if (result == nullptr && Query_.StatementType() == skSelect) return;
    if (result != nullptr) PrintRows(*result);
    // In batch mode a SELECT gets its "#ok" line as well, after its rows. In the other modes only
    // statements without a result report a count, on the error stream; flushing Out_ first keeps
    // the two streams in order on a shared screen.
    if (Mode_ == TSqlMode::smBatch) {
      Out_ << "#ok " << Query_.StatementRowsAffected() << '\n';
    } else if (result == nullptr) {
      Out_.flush();
      Err_ << Query_.StatementRowsAffected() << " rows affected\n";
    }
  }

  // The plan lines the statement just added, with the system's line ends.
  void PrintPlan() {
    // The plan text grows from statement to statement and PlanShown_ marks how much is already
    // printed: with 120 characters shown and 200 present, only the last 80 are printed.
    const std::string& plan = Query_.Plan();
    if (plan.size() <= PlanShown_) return;
    std::string text = plan.substr(PlanShown_);
    PlanShown_ = plan.size();
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Drops the "\r" of a "\r\n" pair only; a lone one is kept. The new text is not empty and a
      // pair leaves its "\n", so lines has a first character to test below.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      lines += text[i];
    }
    if (lines.front() == '\n') lines.erase(0, 1);
    Out_.flush();
    Err_ << lines << '\n';
  }

  // Batch errors go to the same stream as the rows, so a reader sees them in statement order.
  void Report(const std::string& message) {
    if (Mode_ == TSqlMode::smBatch) {
      Out_ << "#error " << OneLine(message) << '\n';
    } else {
      Out_.flush();
      Err_ << OneLine(message) << '\n';
    }
  }

  // First collects the columns to show with their headings in cells, then reuses cells for each
  // record. The order of fields fixes the order of the output columns.
  void PrintRows(TDataCursor& cursor) {
    std::vector<const TFieldDesc*> fields;
    std::vector<std::string> cells;
    const TQueryStatement* statement = Query_.Statement();
    if (statement != nullptr && statement->ResultLive()) {
      // A live result is the source table itself: the select list names its columns.
      for (const auto& column : statement->Query().ResultFields) {
        const int number = column->SourceFieldNumber;
        // A column whose number is no field of this cursor is left out, heading included, so that
        // fields and cells stay in step.
        if (number < 1 || number > cursor.GetFieldCount()) continue;
        fields.push_back(&cursor.GetFieldDef(number));
        cells.push_back(column->ResultName.empty() ? fields.back()->FieldName : column->ResultName);
      }
    } else {
      // A result's auxiliary fields (the INTERSECT mark and the like) are the engine's own.
      for (int i = 1; i <= cursor.GetFieldCount(); ++i) {
        const TFieldDesc& field = cursor.GetFieldDef(i);
        if (IsAuxiliaryResultField(field)) continue;
        fields.push_back(&field);
        cells.push_back(field.FieldName);
      }
    }
    std::vector<std::vector<std::string>> rows;
    // In the terminal the headings become row 0, which PrintTable relies on; batch mode prints
    // none.
    if (Mode_ == TSqlMode::smDefault) Out_ << JoinEscaped(cells) << '\n';
    if (Mode_ == TSqlMode::smTerminal) rows.push_back(cells);
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    std::vector<std::uint8_t> blob;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      if (RecordStatus(record.data()) == rsFree) continue;
      cells.clear();
      for (const TFieldDesc* field : fields) {
        std::string text;
        // Blob values are fetched through the cursor, not taken from the record buffer alone. When
        // either kind of read returns false, the cell stays empty but is still added, so later
        // cells keep their columns.
        if (IsBlobType(field->DataType)) {
          if (ReadBlobValue(cursor, *field, record.data(), blob))
            text = BlobToCellText(*field, blob);
        } else if (!FieldToCellText(record.data(), *field, text)) {
          text.clear();
        }
        cells.push_back(std::move(text));
      }
      // Terminal rows are held in memory until the end because the widths depend on all of them;
      // the other modes write each row at once.
      if (Mode_ == TSqlMode::smTerminal) {
        rows.push_back(cells);
      } else {
        Out_ << JoinEscaped(cells) << '\n';
      }
    }
    DropBlobValues(cursor);
    if (Mode_ == TSqlMode::smTerminal) PrintTable(rows);
  }

  static std::string JoinEscaped(const std::vector<std::string>& cells) {
    std::vector<std::string> escaped;
    escaped.reserve(cells.size());
    // Cells are escaped one by one before joining, so that the separators added by JoinCells are
    // not escaped with them.
    for (const std::string& c : cells) escaped.push_back(EscapeCell(c));
    return JoinCells(escaped);
  }

  void PrintTable(const std::vector<std::vector<std::string>>& rows) {
    if (rows.empty()) return;
    // Row 0 holds the headings and sets the number of columns. Widths are measured on the escaped
    // text, since that is what gets printed.
    std::vector<std::size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows) {
      for (std::size_t i = 0; i < row.size(); ++i)
        widths[i] = std::max(widths[i], DisplayWidth(EscapeCell(row[i])));
    }
    auto line = [&](const std::vector<std::string>& row) {
      for (std::size_t i = 0; i < row.size(); ++i) {
        const std::string cell = EscapeCell(row[i]);
        Out_ << (i == 0 ? "" : " | ") << cell;
        // Pads by display columns, not bytes: a cell of two wide characters in a column of width 6
        // gets 2 blanks. The last cell gets none, which avoids trailing blanks.
        if (i + 1 < row.size()) Out_ << std::string(widths[i] - DisplayWidth(cell), ' ');
      }
      Out_ << '\n';
    };
    line(rows[0]);
    // "-+-" is as long as " | ", so the crosses fall under the bars: widths 2 and 3 give
    // "---+----".
    for (std::size_t i = 0; i < widths.size(); ++i)
      Out_ << (i == 0 ? "" : "-+-") << std::string(widths[i], '-');
    Out_ << '\n';
    for (std::size_t r = 1; r < rows.size(); ++r) line(rows[r]);
    // The heading row is not counted, so an empty result says "(0 rows)".
    Out_ << "(" << rows.size() - 1 << " rows)\n";
  }

  TSqlMode Mode_;
  std::ostream& Out_;
  std::ostream& Err_;
  TTARNIXQuery Query_;
  // Message of the statement that just failed, passed from the error handler to StatementDone.
  std::optional<std::string> Failure_;
  // Whether a statement has failed since RunText began.
  bool Failed_ = false;
  std::size_t PlanShown_ = 0;  // of the query's plan text
};

// Statements read line by line at a prompt; each runs once its ";" has been typed.
int RunTerminal(TSqlRun& run, std::istream& in, std::ostream& out) {
  std::string pending;
  std::string line;
  bool ok = true;
  out << "tarnix> " << std::flush;
  while (std::getline(in, line)) {
    pending += line;
    pending += '\n';
    // The whole pending text is scanned again after each line, because a statement may span
    // several lines.
    TStatementScanner scanner(pending);
    std::size_t done = 0;
    while (!scanner.AtEnd()) {
      const TScannedStatement statement = scanner.Next();
      if (!statement.Terminated) break;
      // Marks the end of the last terminated statement. After "SELECT 1; SELECT" it is 9: those 9
      // characters run, the rest waits and the prompt becomes "...>".
      done = scanner.Position().Offset;
    }
    if (done > 0) {
      // RunText stands left of && so that it still runs after an earlier failure. It gets a view
      // into pending, so the erase must come after it.
      ok = run.RunText(std::string_view(pending).substr(0, done)) && ok;
      pending.erase(0, done);
    }
    const bool blank = pending.find_first_not_of(" \t\r\n") == std::string::npos;
    if (blank) pending.clear();
    out << (blank ? "tarnix> " : "   ...> ") << std::flush;
  }
  out << '\n';
  // At the end of input a last statement without its ";" is run as well.
  if (pending.find_first_not_of(" \t\r\n") != std::string::npos) ok = run.RunText(pending) && ok;
  return ok ? 0 : 1;
}

}  // namespace

int RunSql(const TCommandArgs& args, std::istream& in, std::ostream& out, std::ostream& err) {
  const TArguments a = ParseArguments(args, {1, 2, SqlOptions});
  const std::string& dir = a.Positional[0];
  // A missing FILE and "-" both mean the input stream.
  const bool fromFile = a.Positional.size() > 1 && a.Positional[1] != "-";
  std::string text;
  if (fromFile) {
    // Read before anything is created, so an unreadable file leaves no new database directory
    // behind.
    std::ifstream file(a.Positional[1], std::ios::binary);
    if (!file) throw std::runtime_error("tarnix: cannot read " + a.Positional[1]);
    std::ostringstream buffer;
    buffer << file.rdbuf();
    text = buffer.str();
  }
  std::error_code error;
  fs::create_directories(dir, error);
  if (error) throw std::runtime_error("tarnix: cannot create the directory " + dir);

  // Declared ahead of the query's block, so the directory is removed only after the query and the
  // database are gone.
  TPrivateDir privateDir;
  TTARNIXSession& session = DefaultSession();
  session.SetPrivateDir(privateDir.Path());
  // A database component's name is no path: the directory's own name stands for it in
  // messages. "Memory" would make it a database in memory, gone with the process.
  std::string name = fs::path(dir).lexically_normal().filename().string();
  // A path such as "sales/" has an empty file name and "." names nothing useful, so both fall back
  // to "Database"; "/srv/sales" gives "sales".
  if (name.empty() || name == "." || name == "..") name = "Database";
  if (SameText(TrimBlanks(name), "Memory")) name = "Memory_";
  TTARNIXDatabase& database = session.CreateDatabase();
  database.SetDatabaseName(name);
  database.SetDirectory(dir);
  const bool batch = a.Has("batch");
  // Prompts appear only when the stream really is std::cin and standard input is a terminal; piped
  // input or another stream is read as one text.
  const bool terminal = !batch && !fromFile && &in == &std::cin && isatty(STDIN_FILENO) != 0;
  const TSqlMode mode = batch      ? TSqlMode::smBatch
                        : terminal ? TSqlMode::smTerminal
                                   : TSqlMode::smDefault;
  int status = 0;
  {
    // Lives in its own block so that the query is closed and unprepared before DestroyDatabase
    // below.
    TSqlRun run(name, mode, a.Has("live"), a.Has("plan"), out, err);
    if (terminal) {
      status = RunTerminal(run, in, out);
    } else {
      if (!fromFile) {
        std::ostringstream buffer;
        buffer << in.rdbuf();
        text = buffer.str();
      }
      status = run.RunText(text) ? 0 : 1;
    }
  }
  session.DestroyDatabase(database);
  session.SetActive(false);
  return status;
}

}  // namespace tarnix::tool
