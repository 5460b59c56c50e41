// The cursor's export to and import from delimited text: every field type comes back as it
// was, by any of the formats; a line that fails stops the import with nothing kept; COPY
// reports its progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/formats/field_text_formats.h"
#include "engine/formats/record_image.h"
#include "engine/table/table_verifier.h"
#include "tests/engine/cursor_fixture.h"
#include "tests/engine/raised_error.h"

namespace tarnix::test {
namespace {

// Runs the cursor's ExportTable, ImportTable and CopyTable on real tables in the fixture's
// directory. The main path fills a table from engine text, exports it by several formats, imports
// the files into new tables and compares the contents as engine text again. The other tests cover
// choice of columns, refused files and options, progress and abort, and what export does to its
// target and its cursor. After imports, failed ones included, VerifyTable checks the table itself
// as well. Cursors must be closed before an import, which needs the table for itself.
TFieldDesc Typed(std::string name, TDataType type, TSubType sub = stNone, std::uint16_t size = 0,
                 std::uint8_t scale = 0) {
  TFieldDesc f = MakeField(std::move(name), type, size, sub);
  f.Scale = scale;
  return f;
}

// One field of every type; the primary index on I.
TTableCreateParams EveryType() {
  TTableCreateParams p;
  // The tests address fields by position in this list: 1 is S, 3 is W, 5 is D and 17 is A, counted
  // from 0. The expected header line follows the same order, so a field added in the middle shifts
  // them all.
  p.Fields = {Typed("I", dtInteger),
              Typed("S", dtString, stNone, 24),
              Typed("X", dtString, stFixedChar, 6),
              Typed("W", dtString, stWideString, 10),
              Typed("G", dtString, stGUID, GuidFieldSize),
              Typed("D", dtDate),
              Typed("T", dtTime),
              Typed("TS", dtTimestamp),
              Typed("Bo", dtBoolean),
              Typed("Si", dtSmallInt),
              Typed("Wo", dtWord),
              Typed("L", dtLargeInt),
              Typed("F", dtFloat),
              Typed("C", dtFloat, stCurrency),
              Typed("Bc", dtBCD, stNone, 0, 2),
              Typed("By", dtBytes, stNone, 4),
              Typed("VB", dtVarBytes, stNone, 5),
              Typed("A", dtInteger, stAutoInc),
              Typed("M", dtBlob, stMemo),
              Typed("Bl", dtBlob),
              Typed("Gr", dtBlob, stGraphic)};
  p.Indexes = {MakeIndex("", {1}, true)};
  return p;
}

// Rows by field name and engine text; BLOB values as their export text (Memo text, hex).
using TRow = std::vector<std::pair<std::string, std::string>>;

// The values are picked to collide with the file formats: they hold commas, semicolons, tabs, both
// kinds of quote and line breaks, and the integers stand at the ends of their ranges. A field that
// a row leaves out stays blank. The rows rise by I, so their order here is the order Contents
// gives.
const std::vector<TRow> Rows = {
    {{"I", "1"},
     {"S", "a,b;\"quoted\" 'x'"},
     {"X", "fix  "},
     {"W", "ワイド,文字"},
     {"G", "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
     {"D", "2024-02-29"},
     {"T", "13:05:09.007"},
     {"TS", "1999-12-31 23:59:59.999"},
     {"Bo", "TRUE"},
     {"Si", "-32768"},
     {"Wo", "65535"},
     {"L", "-9223372036854775808"},
     {"F", "-1.2345678901234567e-300"},
     {"C", "-922337203685.4775"},
     {"Bc", "1234.56"},
     {"By", "00FF0A0D"},
     {"VB", "2C22000A0D"},
     {"A", "7"},
     {"M", "two\nlines, \"quoted\"\r\nand ; tab\tend"},
     {"Bl", "000102FF2C0A"},
     {"Gr", "89504E47"}},
    // Every value blank but the key; the AutoInc takes the next number.
    {{"I", "2"}},
    {{"I", "3"},
     {"S", "Zoë ßtraße ☃"},
     {"W", "é"},
     {"D", "0001-01-01"},
     {"T", "00:00:00.000"},
     {"TS", "9999-12-31 00:00:00.000"},
     {"Bo", "FALSE"},
     {"F", "0.5"},
     {"C", "0.0001"},
     {"Bc", "-0.5"},
     {"M", "ひらがな"}},
};

class TextTransfer : public CursorTest {
 protected:
  // The assertions in here end Fill and not the test that called it, so a caller that depends on
  // the rows should check their number.
  void Fill(const std::string& table) {
    CreateTable(EveryType(), table);
    auto c = Open(table, true);
    for (const TRow& row : Rows) {
      std::vector<std::uint8_t> r = Record(*c);
      for (const auto& [name, text] : row) {
        const TFieldDesc& f = c->FindField(name);
        if (f.DataType == dtBlob) {
          std::vector<std::uint8_t> value;
          ASSERT_TRUE(BlobValueFromText(f, text, value));
          // A BLOB value is not parsed into the record buffer like the others. It is opened on
          // that buffer and written from offset 0, before AppendRecord takes the record.
          c->OpenBlob(f.FieldNumber, r.data());
          c->WriteBlob(f.FieldNumber, 0, value);
        } else {
          ASSERT_TRUE(Engine_.Parse(r.data(), f, text)) << name;
        }
      }
      c->AppendRecord(r.data());
    }
  }

  // Every record of the table, every field as engine text, in primary order.
  std::vector<std::vector<std::string>> Contents(const std::string& table) {
    auto c = Open(table);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::uint8_t> r(c->GetRecordSize());
    c->SetToBegin();
    // Any result other than TARNIX_NONE ends the loop, an error as well as the end of the table.
    // Callers therefore compare the number of rows too.
    while (c->GetNextRecord(r.data()) == TARNIX_NONE) {
      std::vector<std::string>& row = rows.emplace_back();
      for (int i = 1; i <= c->GetFieldCount(); ++i) {
        const TFieldDesc& f = c->GetFieldDef(i);
        std::string text;
        if (f.DataType == dtBlob) {
          std::vector<std::uint8_t> value;
          // A blank BLOB is not opened and gives empty text, as other blank fields do.
          if (FieldHasValue(r.data(), f)) {
            EXPECT_TRUE(c->OpenBlob(i, r.data()));
            value.resize(c->GetBlobSize(i));
            c->ReadBlob(i, 0, value);
            c->CloseBlob(i);
          }
          text = BlobValueText(f, value);
        } else {
          EXPECT_TRUE(Engine_.Format(r.data(), f, text));
        }
        // The name in front of the text makes a mismatch tell which field it is in.
        row.push_back(f.FieldName + "=" + text);
      }
    }
    return rows;
  }

  // Opens a cursor for this one call and closes it on return or on an error, so the next step
  // finds the table free. The count returned is that of the records written.
  std::uint32_t Export(const std::string& table, const std::string& file,
                       const TTextTransferOptions& options, const TMaintenanceHooks& hooks = {}) {
    auto c = Open(table);
    return c->ExportTable(Dir_.File(file), options, hooks).RecordsKept;
  }
  std::uint32_t Import(const std::string& table, const std::string& file,
                       const TTextTransferOptions& options, const TMaintenanceHooks& hooks = {}) {
    // Opened exclusively, without which ImportTable is refused with TARNIX_NEEDEXCLACCESS.
    auto c = Open(table, true);
    return c->ImportTable(Dir_.File(file), options, hooks).RecordsKept;
  }

  // Fill and Contents both use these formats, whatever the test exports by, so tables filled from
  // different files can be compared directly.
  const TFieldTextFormats Engine_{"", "", ".", {}};
};

TEST_F(TextTransfer, EveryTypeComesBackByEveryFormat) {
  Fill("Source");
  // Taken from the table and not from Rows, since the engine adds a value of its own: the first
  // row sets A to 7, so the blank one in the second row becomes 8.
  const auto expected = Contents("Source");
  ASSERT_EQ(expected.size(), Rows.size());
  EXPECT_EQ(expected[1][17], "A=8");  // the blank AutoInc was given a number

  TTextTransferOptions csv;
  // With a comma as decimal separator, 1234,56 needs no quotes because the delimiter is a
  // semicolon. The apostrophe as quote makes the 'x' in the first row the text that must be
  // doubled.
  TTextTransferOptions local;
  local.Format = {";", "'"};
  local.DateFormat = "dd.mm.yyyy";
  // The pictures must keep milliseconds and the half of the day, or 13:05:09.007 could not come
  // back as it was.
  local.TimeFormat = "h:nn:ss.zzz AMPM";
  local.DecimalSeparator = ",";
  local.WithHeaders = true;
  // The memo of the first row holds a tab, so here it has to be quoted for that too. The date
  // picture also writes the weekday's name, which the import must read past.
  TTextTransferOptions tabs;
  tabs.Format = {"\t", "\""};
  tabs.DateFormat = "dddd d mmmm yyyy";
  tabs.TimeFormat = "hh.nn.ss.zzz";
  // Delimiter, quote and decimal separator are one character each but take several bytes.
  TTextTransferOptions unicode;
  unicode.Format = {"→", "«"};
  unicode.DecimalSeparator = "٫";
  const struct {
    const char* name;
    TTextTransferOptions options;
  } cases[] = {{"csv", csv}, {"local", local}, {"tabs", tabs}, {"unicode", unicode}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Export("Source", std::string(c.name) + ".txt", c.options), Rows.size());
    const std::string target = std::string("Into_") + c.name;
    // A new table for each format, so that no row can come from an earlier import.
    CreateTable(EveryType(), target);
    EXPECT_EQ(Import(target, std::string(c.name) + ".txt", c.options), Rows.size());
    EXPECT_EQ(Contents(target), expected);
    auto check = Open(target);
    EXPECT_EQ(VerifyTable(*check->Table()), std::vector<std::string>{});
  }
  // The file as the local formats wrote it, for one line.
  const std::string text = [&] {
    std::ifstream in(Dir_.File("local.txt"));
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all;
  }();
  EXPECT_TRUE(
      text.starts_with("I;S;X;W;G;D;T;TS;Bo;Si;Wo;L;F;C;Bc;By;VB;A;M;Bl;Gr\n"
                       "1;'a,b;\"quoted\" ''x''';fix  ;"))
      << text.substr(0, 200);
  EXPECT_NE(text.find(";29.02.2024;1:05:09.007 PM;31.12.1999 11:59:59.999 PM;TRUE;"),
            std::string::npos);
  EXPECT_NE(text.find("\n2" + std::string(17, ';') + "8;;;\n"), std::string::npos);
}

TEST_F(TextTransfer, ColumnsChooseAndOrderTheFields) {
  Fill("Source");
  TTextTransferOptions options;
  options.Columns = {"s", "I"};  // names ignore case
  options.WithHeaders = true;
  Export("Source", "two.csv", options);
  std::ifstream in(Dir_.File("two.csv"));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "S,I\n\"a,b;\"\"quoted\"\" 'x'\",1\n,2\nZoë ßtraße ☃,3\n");

  // Import by the header's names; the fields the file leaves out keep their defaults.
  CreateTable(EveryType(), "Two");
  TTextTransferOptions byHeader;
  byHeader.WithHeaders = true;
  EXPECT_EQ(Import("Two", "two.csv", byHeader), 3u);
  const auto rows = Contents("Two");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][1], "S=a,b;\"quoted\" 'x'");
  EXPECT_EQ(rows[0][5], "D=");
  // The file has no column for A, so the new table numbers its rows itself from 1 and the third
  // gets 3.
  EXPECT_EQ(rows[2][17], "A=3");

  // With Columns the header line is skipped, and the columns map the fields.
  CreateTable(EveryType(), "Swapped");
  TTextTransferOptions swapped;
  swapped.WithHeaders = true;
  // The file's header says S and I, but the columns given here win: the text of S goes into W.
  swapped.Columns = {"W", "I"};
  EXPECT_EQ(Import("Swapped", "two.csv", swapped), 3u);
  // W takes ten characters and "Zoë ßtraße" has exactly ten, so the blank and the snowman after it
  // are cut. The row is still imported.
  EXPECT_EQ(Contents("Swapped")[2][3], "W=Zoë ßtraße");  // ten characters
}

// People: ID Integer (primary, required), Name String(8), Born Date, Code String(4) unique.
TTableCreateParams People() {
  TTableCreateParams p;
  p.Fields = {MakeField("ID", dtInteger), MakeField("Name", dtString, 8), MakeField("Born", dtDate),
              MakeField("Code", dtString, 4)};
  p.Fields[0].Required = true;
  // Two unique indexes let a line break a key other than the primary one, which the duplicate
  // codes below make use of.
  p.Indexes = {MakeIndex("", {1}, true), MakeIndex("ByCode", {4}, true)};
  return p;
}

TEST_F(TextTransfer, AFailingLineKeepsNothingOfTheFile) {
  CreateTable(People(), "People");
  {
    auto c = Open("People", true);
    std::vector<std::uint8_t> r = Record(*c);
    // Key 100 stays clear of the keys in the files. The code z is what the case of a key violation
    // with the table runs into.
    const std::int32_t id = 100;
    c->SetField(1, r.data(), &id);
    c->SetField(4, r.data(), "z");
    c->AppendRecord(r.data());
  }
  const std::string prefix =
      "TARNIX Engine Error # 11309 An error occurred during the import into the table 'People' - ";
  // Two lines that import well go before most of the failures, so the error comes when there is
  // already something to take back.
  const std::string good = "1,a,,x\n2,b,2024-01-31,y\n";
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> columns;
    bool headers;
    std::string message;
  } cases[] = {
      {"conversion",
       good + "3,c,2024-13-01,w\n",
       {},
       false,
       prefix + "line 3: '2024-13-01' is no Date value for the field 'Born'"},
      {"key violation in the file",
       good + "3,c,,x\n",
       {},
       false,
       prefix + "line 3: Duplicate key found in the index 'ByCode' of the table 'People'"},
      {"key violation with the table",
       good + "3,c,,z\n",
       {},
       false,
       prefix + "line 3: Duplicate key found in the index 'ByCode' of the table 'People'"},
      {"required field",
       good + ",c,,w\n",
       {},
       false,
       prefix + "line 3: A value must be provided for the field 'ID' in the table 'People'"},
      {"too few values", good + "3,c\n", {}, false, prefix + "line 3: 2 values for 4 columns"},
      {"too many values", "1,a\n", {"ID"}, false, prefix + "line 1: 2 values for 1 column"},
      {"open quote",
       good + "3,\"c\n,,\n",
       {},
       false,
       prefix + "line 3: a quoted field is not closed"},
      {"text after a quote",
       good + "3,\"c\"d,,\n",
       {},
       false,
       prefix + "line 3: text follows a closing quote"},
      {"not UTF-8",
       good + "3,\xFF,,w\n",
       {},
       false,
       prefix + "line 3: the value of the field 'Name' is not UTF-8 text"},
      {"unknown header",
       "ID,Nope\n1,a\n",
       {},
       true,
       prefix + "line 1: the column 'Nope' is no field of the table"},
      {"header twice", "ID,id\n1,2\n", {}, true, prefix + "line 1: the column 'id' is named twice"},
      {"no header", "", {}, true, prefix + "the file holds no header line"},
      {"unknown column",
       good,
       {"ID", "Nope"},
       false,
       "TARNIX Engine Error # 10038 Invalid or duplicate field name 'Nope' specified for the "
       "table 'People'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Dir_.Make("in.csv", c.text);
    TTextTransferOptions options;
    options.Columns = c.columns;
    options.WithHeaders = c.headers;
    EXPECT_STREQ(Raised([&] { Import("People", "in.csv", options); }).what(), c.message.c_str());
    // This cursor lives to the end of the pass. It has to be gone before the next import, which
    // needs the table for itself.
    auto check = Open("People");
    // The one record is the 100 from before the loop; the two good lines must not have stayed.
    EXPECT_EQ(check->GetRecordCount(), 1u);
    EXPECT_EQ(VerifyTable(*check->Table()), std::vector<std::string>{});
  }
  Dir_.Make("in.csv", good);
  // The keys 1, 2, x and y were part of many failed files. That they import now shows that no
  // index entry was left behind, and the count goes from 1 to 3.
  EXPECT_EQ(Import("People", "in.csv", {}), 2u);
  EXPECT_EQ(Open("People")->GetRecordCount(), 3u);
}

TEST_F(TextTransfer, RefusedBeforeReading) {
  CreateTable(People(), "People");
  Dir_.Make("in.csv", "1,a,,x\n");
  const std::string import =
      "TARNIX Engine Error # 11309 An error occurred during the import into the table 'People' - ";
  const std::string exportError =
      "TARNIX Engine Error # 11310 An error occurred during the export from the table 'People' - ";
  TTextTransferOptions twoCharacters;
  twoCharacters.Format.Delimiter = ";;";
  TTextTransferOptions sameAsQuote;
  // The comma is the default delimiter, so a comma as quote collides with it.
  sameAsQuote.Format.Quote = ",";
  TTextTransferOptions digit;
  digit.DecimalSeparator = "5";
  TTextTransferOptions noYear;
  noYear.DateFormat = "dd/mm";
  TTextTransferOptions noHour;
  noHour.TimeFormat = "nn:ss";
  const struct {
    const char* name;
    TTextTransferOptions options;
    std::string problem;
  } cases[] = {
      {"delimiter", twoCharacters, "the delimiter must be one character other than a line break"},
      {"quote", sameAsQuote, "the delimiter and the quote must differ"},
      {"decimal", digit,
       "the decimal separator must be one character other than a digit, sign, blank or E"},
  };
  // The separators are checked in both directions, and the messages differ just in the error
  // number and the opening words.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(Raised([&] { Import("People", "in.csv", c.options); }).what(),
                 (import + c.problem).c_str());
    EXPECT_STREQ(Raised([&] { Export("People", "out.csv", c.options); }).what(),
                 (exportError + c.problem).c_str());
  }
  // Reading by dd/mm would leave the year open, so an import refuses the picture even though the
  // file's date field is blank.
  EXPECT_STREQ(Raised([&] { Import("People", "in.csv", noYear); }).what(),
               (import + "the date format 'dd/mm' does not name the year, month and day").c_str());
  EXPECT_STREQ(Raised([&] { Import("People", "in.csv", noHour); }).what(),
               (import + "the time format 'nn:ss' does not name the hour").c_str());
  // The table is still empty, hence 0 records.
  EXPECT_EQ(Export("People", "out.csv", noYear), 0u);  // writing by such a picture is fine
  EXPECT_STREQ(Raised([&] { Import("People", "missing.csv", {}); }).what(),
               (import + "the file '" + Dir_.File("missing.csv") +
                "' cannot be opened: No such file or directory")
                   .c_str());
  std::filesystem::create_directory(Dir_.File("folder"));
  EXPECT_STREQ(Raised([&] { Import("People", "folder", {}); }).what(),
               (import + "the file '" + Dir_.File("folder") + "' is a directory").c_str());
  EXPECT_STREQ(Raised([&] { Export("People", "no/such/dir.csv", {}); }).what(),
               (exportError + "the file '" + Dir_.File("no/such/dir.csv") +
                "' cannot be created: No such file or directory")
                   .c_str());

  // An import needs the table for itself and may write it.
  auto shared = Open("People");
  EXPECT_EQ(CodeOf([&] { shared->ImportTable(Dir_.File("in.csv"), {}); }), TARNIX_NEEDEXCLACCESS);
  // The shared cursor has to go first, as the next one asks for the table exclusively.
  shared.reset();
  // Exclusive as well as read-only, so the missing right to write is what is left to refuse the
  // import.
  auto readOnly = Open("People", true, true);
  EXPECT_EQ(CodeOf([&] { readOnly->ImportTable(Dir_.File("in.csv"), {}); }), TARNIX_OSEACCES);
  EXPECT_EQ(readOnly->GetRecordCount(), 0u);
}

TEST_F(TextTransfer, ProgressCutsAndAborts) {
  CreateTable(People(), "People");
  std::string text;
  for (int i = 1; i <= 200; ++i) text += std::to_string(i) + ",name,,c" + std::to_string(i) + "\n";
  text += "201,much too long,,c\n";
  Dir_.Make("in.csv", text);

  // An abort in the middle keeps nothing.
  TMaintenanceHooks abort;
  std::vector<unsigned> seen;
  abort.OnProgress = [&](unsigned percent, bool& stop) {
    seen.push_back(percent);
    // Stops at the first report of 50 percent or more, when part of the file has been taken in.
    stop = percent >= 50;
  };
  {
    auto c = Open("People", true);
    // An abort comes back in the result and is not raised as an error. The cursor stays usable, as
    // the count read through it shows.
    EXPECT_TRUE(c->ImportTable(Dir_.File("in.csv"), {}, abort).Aborted);
    EXPECT_EQ(c->GetRecordCount(), 0u);
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 0u);

  // A whole run reports 0 first and 100 last, rising in the session's steps; a cut value is
  // logged with its line.
  TMaintenanceHooks watch;
  std::vector<unsigned> percents;
  std::vector<std::string> log;
  watch.OnProgress = [&](unsigned percent, bool&) { percents.push_back(percent); };
  // The view is copied into a string, since the text behind it need not outlive the call.
  watch.OnLog = [&](std::string_view line) { log.emplace_back(line); };
  // The row with the cut value counts too. The aborted run used the same keys, so a record left
  // from it would collide here.
  EXPECT_EQ(Import("People", "in.csv", {}, watch), 201u);
  ASSERT_GE(percents.size(), 3u);
  EXPECT_EQ(percents.front(), 0u);
  EXPECT_EQ(percents.back(), 100u);
  // Sorted allows the same percentage twice in a row but no step back.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(log,
            std::vector<std::string>{"line 201: the value of the field 'Name' was cut to 8 bytes"});

  // An aborted export leaves the file as it was.
  Dir_.Make("out.csv", "before");
  // The same hook as for the import stops this run, and the old content must survive, so the
  // target may not be emptied before the export is complete.
  EXPECT_TRUE(Open("People")->ExportTable(Dir_.File("out.csv"), {}, abort).Aborted);
  std::ifstream in(Dir_.File("out.csv"));
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
            "before");
  // No temporary file may be left in the directory after the abort either.
  for (const auto& entry : std::filesystem::directory_iterator(Dir_.Path()))
    EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
}

TEST_F(TextTransfer, ExportWritesThroughLinksAndIntoDevices) {
  CreateTable(ItemsTable());
  auto c = Open("Items");
  Append(*c, {1, "one", 1, ""});
  Dir_.Make("real.csv", "old");
  // Replacing the target by a rename would turn the link into a plain file and leave real.csv with
  // its old text. The checks below rule out both.
  std::filesystem::create_symlink(Dir_.File("real.csv"), Dir_.File("link.csv"));
  EXPECT_EQ(c->ExportTable(Dir_.File("link.csv"), {}).RecordsKept, 1u);
  EXPECT_TRUE(std::filesystem::is_symlink(Dir_.File("link.csv")));
  std::ifstream in(Dir_.File("real.csv"));
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
            "1,one,1,c1\n");
  EXPECT_EQ(c->ExportTable("/dev/null", {}).RecordsKept, 1u);
  // The device must still be a device: an export that put a new file in its place would fail here.
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  EXPECT_STREQ(Raised([&] { c->ExportTable(Dir_.Path(), {}); }).what(),
               ("TARNIX Engine Error # 11310 An error occurred during the export from the table "
                "'Items' - the file '" +
                Dir_.Path() + "' is a directory")
                   .c_str());
}

TEST_F(TextTransfer, ExportKeepsTheCursorWhereItWas) {
  CreateTable(ItemsTable());
  auto c = Open("Items");
  for (int i = 1; i <= 5; ++i) Append(*c, {i, "n" + std::to_string(i), i % 2, ""});
  c->SetIndexName("ByName");
  // Puts the cursor in the middle, under an index other than the primary one, so that a position
  // lost by the export can be noticed.
  ASSERT_TRUE(c->SetToRecNo(3));
  const std::int32_t before = CurrentID(*c);
  std::ostringstream out;
  // Five records although the cursor stands on the third: the export does not begin at the current
  // position. This form writes to a stream and needs no file.
  EXPECT_EQ(c->ExportTable(out, {}).RecordsKept, 5u);
  // The export ran on this same cursor, so it must leave it on the record it found it on.
  EXPECT_EQ(CurrentID(*c), before);
  EXPECT_EQ(out.str(), "1,n1,1,c1\n2,n2,0,c2\n3,n3,1,c3\n4,n4,0,c4\n5,n5,1,c5\n");
}

TEST_F(TextTransfer, CopyReportsItsProgress) {
  CreateTable(ItemsTable());
  auto c = Open("Items");
  for (int i = 1; i <= 3000; ++i) Append(*c, {i, "name" + std::to_string(i), i, ""});
  std::vector<unsigned> percents;
  TMaintenanceHooks hooks;
  hooks.OnProgress = [&](unsigned percent, bool&) { percents.push_back(percent); };
  c->CopyTable("Copied", "", hooks);
  // A first and a last report are enough to pass; how many come between them is left open.
  ASSERT_GE(percents.size(), 2u);
  EXPECT_EQ(percents.front(), 0u);
  EXPECT_EQ(percents.back(), 100u);
  EXPECT_EQ(Scan(*Open("Copied")).size(), 3000u);

  // Stopped through the hook: nothing of the copy stays.
  hooks.OnProgress = [](unsigned, bool& stop) { stop = true; };
  // The hook asks to stop at its first report, and CopyTable returns without raising an error.
  c->CopyTable("Stopped", "", hooks);
  // A table is several files with one base name, so the search goes by the start of the name and
  // not by a single extension.
  for (const auto& entry : std::filesystem::directory_iterator(Dir_.Path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("Stopped")) << entry.path();
}

}  // namespace
}  // namespace tarnix::test
