/*
 * Checks the options of a text export or import, resolves column names to field descriptions and
 * raises the errors of both. The error code given at construction decides which operation is
 * meant: it is raised with every message built here, and it makes column lookup stricter for
 * import. Option checks and lookup both end in the same raising method, which adds the database,
 * the table and, if known, the line. The object keeps references to the cursor and options, so
 * both must outlive it.
 */
#include "engine/session/cursor/text_transfer_support.h"

#include "engine/core/data_engine.h"
#include "engine/core/engine_error.h"
#include "engine/core/text_utils.h"
#include "engine/table/directory/data_directory.h"

namespace tarnix {

namespace {

// A decimal separator must not read as part of a number.
bool IsUsableDecimalSeparator(std::string_view text) {
  // The one-character test comes first, so text[0] is never read from an empty separator.
  if (!IsOneCharacter(text) || text == "\r" || text == "\n") return false;
  const char c = text[0];
  // A character of several bytes passes at once; the excluded characters are all single bytes.
  return text.size() > 1 ||
         !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == 'e' || c == 'E' || c == ' ');
}

}  // namespace

// Formats_ is built here from unchecked options, so CheckOptions has to be called before its
// values are relied on.
TTextTransfer::TTextTransfer(const TDataCursor& cursor, const TTextTransferOptions& options,
                             TErrorCode code)
    : Cursor_(cursor),
      Options_(options),
      Code_(code),
      Formats_(options.DateFormat, options.TimeFormat, options.DecimalSeparator,
               DataEngine().GetLocaleFormats(cursor.LocaleId())) {}

void TTextTransfer::CheckOptions(bool reading) const {
  if (std::string problem = DelimitedFormatProblem(Options_.Format); !problem.empty()) {
    Raise(problem);
  }
  if (!IsUsableDecimalSeparator(Options_.DecimalSeparator)) {
    Raise("the decimal separator must be one character other than a digit, sign, blank or E");
  }
  // Export leaves here: a picture without the year or the hour can still be written, but not read
  // back to a whole value. Empty pictures stand for the default forms and need no check.
  if (!reading) return;
  // Pictures that cannot give a whole value would refuse every line.
  if (!Options_.DateFormat.empty() && !TDateTimePicture(Options_.DateFormat).NamesDate()) {
    Raise("the date format " + Quoted(Options_.DateFormat) +
          " does not name the year, month and day");
  }
  if (!Options_.TimeFormat.empty() && !TDateTimePicture(Options_.TimeFormat).NamesTime()) {
    Raise("the time format " + Quoted(Options_.TimeFormat) + " does not name the hour");
  }
}

// The result holds pointers to the field descriptions the cursor returns, not copies, so it is
// only good while those stay in place.
std::vector<const TFieldDesc*> TTextTransfer::Columns(const std::vector<std::string>* names,
                                                      std::uint64_t line) const {
  if (names == nullptr) names = &Options_.Columns;
  std::vector<const TFieldDesc*> columns;
  if (names->empty()) {
    // Field numbers start at 1. Hidden fields are left out here and cannot be named below either.
    for (int i = 1; i <= Cursor_.GetFieldCount(); ++i) {
      const TFieldDesc& f = Cursor_.GetFieldDef(i);
      if (!f.IsHidden()) columns.push_back(&f);
    }
    return columns;
  }
  const bool reading = Code_ == TARNIX_IMPORTERROR;
  for (const std::string& name : *names) {
    const TFieldDesc* found = nullptr;
    for (int i = 1; i <= Cursor_.GetFieldCount() && found == nullptr; ++i) {
      const TFieldDesc& f = Cursor_.GetFieldDef(i);
      if (!f.IsHidden() && SameFieldName(f.FieldName, name)) found = &f;
    }
    if (found == nullptr) {
      // A name from a header line is an error of the file and reported with its line; one from the
      // options is the caller's and gets the invalid field name error.
      if (line != 0) Raise("the column " + Quoted(name) + " is no field of the table", line);
      DataEngine().RaiseError(TARNIX_INVALIDFIELDNAME,
                              {.DatabaseName = Cursor_.Directory().DatabaseName(),
                               .TableName = Cursor_.ErrorName(),
                               .FieldName = name});
    }
    // Two file columns would compete for one field on import. Export may write a field twice.
    if (reading) {
      for (const TFieldDesc* earlier : columns) {
        if (earlier == found) Raise("the column " + Quoted(name) + " is named twice", line);
      }
    }
    columns.push_back(found);
  }
  return columns;
}

void TTextTransfer::Raise(std::string_view message, std::uint64_t line) const {
  std::string text = line != 0 ? "line " + std::to_string(line) + ": " : std::string();
  text += message;
  DataEngine().RaiseError(Code_, {.DatabaseName = Cursor_.Directory().DatabaseName(),
                                  .TableName = Cursor_.ErrorName(),
                                  .ErrorMessage = text,
                                  .ErrorLine = static_cast<std::uint32_t>(line)});
}

std::string TTextTransfer::Quoted(std::string_view value) {
  // A value of 40 bytes is shown whole; a longer one is cut and gets "..." inside the quotes.
  constexpr std::size_t Shown = 40;
  if (value.size() <= Shown) return "'" + std::string(value) + "'";
  return "'" + CutText(value, Shown) + "...'";
}

std::string TTextTransfer::EngineMessage(const std::exception& error) {
  std::string_view text = error.what();
  constexpr std::string_view Prefix = "TARNIX Engine Error # ";
  if (!text.starts_with(Prefix)) return std::string(text);
  text.remove_prefix(Prefix.size());
  const std::size_t blank = text.find(' ');
  // "TARNIX Engine Error # 12 Table is open" becomes "Table is open". With no blank after the
  // number, the number itself is returned.
  return std::string(blank == std::string_view::npos ? text : text.substr(blank + 1));
}

}  // namespace tarnix
