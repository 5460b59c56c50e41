// Date and time pictures, the delimited-text codec and the value forms of export and import.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/formats/date_pictures.h"
#include "engine/formats/delimited_text.h"
#include "engine/formats/field_text_formats.h"
#include "engine/formats/field_values.h"
#include "engine/formats/record_image.h"
#include "tests/engine/field_builder.h"

namespace tarnix::test {
namespace {

// Checks the text forms of values without opening a table: pictures that turn date and time parts
// into text and back, a codec that joins and splits delimited fields, and field formats that parse
// text into a record buffer and format it out again. The tests mostly run tables of cases, and
// where both directions exist they go out and back, so that writer and reader have to agree.
// Refused input shows as a false result, or as a problem text that is compared word for word.
TEST(DatePictures, WriteAndReadBack) {
  const TLocaleFormats names;
  const struct {
    const char* picture;
    // The parts stand in the order year, month, day, hour, minute, second, millisecond, weekday.
    // The weekday counts from Sunday as 1, so the 5 in two of the cases gives Thursday. The mm
    // after an hour writes minutes, as in hh:mm for 13:05, and elsewhere the month.
    TDateTimeParts parts;
    const char* text;
  } cases[] = {
      {"yyyy-mm-dd", {2024, 2, 29}, "2024-02-29"},
      {"d/m/yy", {2005, 1, 9}, "9/1/05"},
      {"dd.mm.yyyy", {1999, 12, 31}, "31.12.1999"},
      {"yyyymmdd", {2024, 3, 4}, "20240304"},
      {"dddd, mmmm d, yyyy", {2024, 7, 4, 0, 0, 0, 0, 5}, "Thursday, July 4, 2024"},
      {"ddd d mmm yyyy", {2024, 7, 4, 0, 0, 0, 0, 5}, "Thu 4 Jul 2024"},
      {"\"day\" d 'of' m, yyyy", {2024, 7, 4}, "day 4 of 7, 2024"},
      {"hh:mm:ss.zzz", {0, 0, 0, 13, 5, 9, 7}, "13:05:09.007"},
      {"h:nn AMPM", {0, 0, 0, 0, 30}, "12:30 AM"},
      {"h:nn AMPM", {0, 0, 0, 12, 0}, "12:00 PM"},
      {"h:nn AMPM", {0, 0, 0, 23, 59}, "11:59 PM"},
      {"hh.mm", {0, 0, 0, 7, 45}, "07.45"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    const TDateTimePicture picture(c.picture);
    std::string text;
    picture.Format(c.parts, names, text);
    EXPECT_EQ(text, c.text);
    TDateTimeParts read;
    ASSERT_TRUE(picture.Parse(text, names, read));
    // Parts the picture does not name must come back as the zeros the case holds, so a date
    // picture may not leave an hour behind. The year has to survive two digits as well: 2005 is
    // written as 05 and read as 2005. The weekday is not compared.
    EXPECT_EQ(read.Year, c.parts.Year);
    EXPECT_EQ(read.Month, c.parts.Month);
    EXPECT_EQ(read.Day, c.parts.Day);
    EXPECT_EQ(read.Hour, c.parts.Hour);
    EXPECT_EQ(read.Minute, c.parts.Minute);
    EXPECT_EQ(read.Second, c.parts.Second);
    EXPECT_EQ(read.Millisecond, c.parts.Millisecond);
  }
}

TEST(DatePictures, ReadingIsLenientInWidthButStrictInValue) {
  const TLocaleFormats names;
  const struct {
    const char* picture;
    const char* text;
    bool ok;
  } cases[] = {
      {"dd/mm/yyyy", "5/1/2024", true},        // one digit where two are written
      {"mmm d yyyy", "JANUARY 5 2024", true},  // a long name, any case
      {"yy-mm-dd", "49-01-01", true},
      {"dd/mm/yyyy", "31/04/2024", false},  // no such day
      {"dd/mm/yyyy", "29/02/2023", false},
      {"dd/mm/yyyy", "01/13/2024", false},
      {"dd/mm/yyyy", "01/01/2024 ", false},  // trailing text
      {"dd/mm/yyyy", "01-01-2024", false},   // another separator
      {"hh:nn", "24:00", false},
      {"hh:nn", "12:60", false},
      {"h AMPM", "0 AM", false},
      {"h AMPM", "13 PM", false},
      {"h AMPM", "7 pm", true},
      {"mmm yyyy d", "Foo 2024 1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " / " + c.text);
    TDateTimeParts parts;
    EXPECT_EQ(TDateTimePicture(c.picture).Parse(c.text, names, parts), c.ok);
  }
  TDateTimeParts parts;
  // The two-digit year 50 falls in the last century, while the 05 of the test above is read as
  // 2005, so the turn lies somewhere between them.
  ASSERT_TRUE(TDateTimePicture("yy-mm-dd").Parse("50-01-01", names, parts));
  EXPECT_EQ(parts.Year, 1950);
  ASSERT_TRUE(TDateTimePicture("h AMPM").Parse("7 pm", names, parts));
  EXPECT_EQ(parts.Hour, 19);
  // A picture names a date when year, month and day are all in it, and a time as soon as it has
  // the hour. Import relies on this to refuse pictures that cannot give a whole value.
  EXPECT_TRUE(TDateTimePicture("d mmmm yyyy").NamesDate());
  EXPECT_FALSE(TDateTimePicture("dd/mm").NamesDate());
  EXPECT_FALSE(TDateTimePicture("dddd yyyy mm").NamesDate());  // a day name is no day
  EXPECT_TRUE(TDateTimePicture("h").NamesTime());
  EXPECT_FALSE(TDateTimePicture("nn:ss").NamesTime());
}

// Builds one record as a file would hold it: the delimiter goes between the fields, not after the
// last, and a line feed ends the line. A single empty field thus becomes a bare line feed.
std::string Written(const std::vector<std::string>& fields, const TDelimitedFormat& format) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += format.Delimiter;
    AppendDelimitedField(line, fields[i], format);
  }
  return line + "\n";
}

TEST(DelimitedText, QuotesOnlyWhatNeedsIt) {
  const TDelimitedFormat csv;
  // Neither an empty field nor a blank inside one calls for quotes.
  EXPECT_EQ(Written({"a", "", "b c"}, csv), "a,,b c\n");
  // The delimiter, the quote and both line break characters each force quotes, and a quote inside
  // the field is doubled. A carriage return counts even alone, since it could otherwise be taken
  // for part of a CR LF line end.
  EXPECT_EQ(Written({"a,b", "say \"hi\"", "two\nlines", "cr\r"}, csv),
            "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\r\"\n");
  const TDelimitedFormat semicolons{";", "'"};
  EXPECT_EQ(Written({"a,b", "it's", "x;y"}, semicolons), "a,b;'it''s';'x;y'\n");
  // Delimiter and quote may take several bytes in UTF-8, so the codec has to work with strings
  // here and not with single bytes.
  const TDelimitedFormat wide{"→", "«"};
  EXPECT_EQ(Written({"a→b", "c"}, wide), "«a→b«→c\n");
}

// Collects records until the end or the first error. An error becomes a last record of one field
// with its line and problem, so a case can state in one value both what was read before the
// failure and where it happened.
std::vector<std::vector<std::string>> ReadAll(const std::string& text,
                                              const TDelimitedFormat& format = {}) {
  std::istringstream in(text);
  TDelimitedReader reader(in, format);
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> fields;
  for (;;) {
    const auto result = reader.Next(fields);
    if (result == TDelimitedReader::TResult::End) break;
    if (result == TDelimitedReader::TResult::Error) {
      records.push_back(
          {"error at " + std::to_string(reader.RecordLine()) + ": " + reader.Problem()});
      break;
    }
    records.push_back(fields);
  }
  return records;
}

using TRecords = std::vector<std::vector<std::string>>;

TEST(DelimitedText, ReadsRecordsAsWritten) {
  const struct {
    const char* name;
    std::string text;
    TRecords records;
  } cases[] = {
      {"plain", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
      {"no final line feed", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"CR LF", "a,b\r\nc,\r\n", {{"a", "b"}, {"c", ""}}},
      {"empty lines are records", "x\n\ny\n\n", {{"x"}, {""}, {"y"}, {""}}},
      {"empty file", "", {}},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "a,b\n",
       {{"a", "b"}}},
      {"quoted over lines",
       "\"two\nlines\",\"a\r\nb\"\nz,w\n",
       {{"two\nlines", "a\r\nb"}, {"z", "w"}}},
      {"doubled quotes", "\"\"\"\",\"a\"\"b\",\"\"\n", {{"\"", "a\"b", ""}}},
      {"a quote inside a field is text", "ab\"c,d\n", {{"ab\"c", "d"}}},
      {"quoted CR LF end", "\"a\"\r\n", {{"a"}}},
      {"unclosed quote",
       "a,b\n\"open\nmore\n",
       {{"a", "b"}, {"error at 2: a quoted field is not closed"}}},
      {"text after the quote", "\"a\"b,c\n", {{"error at 1: text follows a closing quote"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadAll(c.text), c.records);
  }
  EXPECT_EQ(ReadAll("«a→b«→c\n", {"→", "«"}), (TRecords{{"a→b", "c"}}));
}

TEST(DelimitedText, RandomFieldsComeBackUnchanged) {
  // The fixed seed makes a failure repeat with the same fields on the next run.
  std::mt19937 random(7);
  const std::string alphabet[] = {"a", ",", "\"", "\n", "\r", " ", "é", ";", ""};
  for (const TDelimitedFormat& format :
       {TDelimitedFormat{}, TDelimitedFormat{";", "'"}, TDelimitedFormat{"\t", "\""}}) {
    TRecords records;
    std::string text;
    for (int r = 0; r < 200; ++r) {
      // One to four fields of up to five pieces each, so empty fields and records with nothing in
      // them turn up among the others.
      std::vector<std::string> fields(1 + random() % 4);
      for (std::string& f : fields) {
        for (int k = random() % 6; k > 0; --k) f += alphabet[random() % std::size(alphabet)];
      }
      // A record of one field with nothing in it is an empty line: still one record.
      records.push_back(fields);
      text += Written(fields, format);
    }
    // The 200 records are read as one text, so a record boundary lost inside a quoted field shows
    // up in everything after it.
    EXPECT_EQ(ReadAll(text, format), records);
  }
}

TEST(DelimitedText, FormatProblems) {
  // An empty result means that the format can be used.
  EXPECT_EQ(DelimitedFormatProblem({}), "");
  EXPECT_EQ(DelimitedFormatProblem({"\t", "'"}), "");
  EXPECT_EQ(DelimitedFormatProblem({"ab", "\""}),
            "the delimiter must be one character other than a line break");
  EXPECT_EQ(DelimitedFormatProblem({"\xC0\xAC", "\""}),  // an overlong ","
            "the delimiter must be one character other than a line break");
  EXPECT_EQ(DelimitedFormatProblem({"\n", "\""}),
            "the delimiter must be one character other than a line break");
  EXPECT_EQ(DelimitedFormatProblem({",", ""}),
            "the quote must be one character other than a line break");
  EXPECT_EQ(DelimitedFormatProblem({",", ","}), "the delimiter and the quote must differ");
}

// One record holding one field of each kind that has a text form of its own.
class FieldTextFormatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fields_ = {Field("D", dtDate),
               Field("T", dtTime),
               Field("S", dtTimestamp),
               Field("F", dtFloat),
               Field("C", dtFloat, stCurrency),
               Field("B", dtBCD, stNone, 0, 2),
               Field("Y", dtBytes, stNone, 3),
               Field("N", dtInteger)};
    // Field numbers count from 1, in the order of the list.
    for (std::size_t i = 0; i < Fields_.size(); ++i)
      Fields_[i].FieldNumber = static_cast<std::int16_t>(i + 1);
    // The layout call returns the record's length, which sizes the buffer that the tests parse
    // into and format from.
    Record_.resize(AssignFieldLayout(Fields_));
  }
  const TFieldDesc& F(const char* name) const {
    for (const TFieldDesc& f : Fields_)
      if (f.FieldName == name) return f;
    // A misspelt name in a case ends the test with an exception instead of testing some other
    // field.
    throw std::logic_error(name);
  }
  std::vector<TFieldDesc> Fields_;
  std::vector<std::uint8_t> Record_;
};

TEST_F(FieldTextFormatsTest, ValuesByTheGivenFormats) {
  const TFieldTextFormats engine("", "", ".", {});
  const TFieldTextFormats local("dd.mm.yyyy", "h:nn:ss AMPM", ",", {});
  const struct {
    const char* field;
    // The times end in zero milliseconds because the local picture h:nn:ss AMPM does not write
    // them: 13:05:09.007 would come back as 13:05:09.000.
    const char* engineText;  // as the engine forms write it
    const char* localText;   // the same value by the local formats
  } cases[] = {
      {"D", "2024-02-29", "29.02.2024"},
      {"T", "13:05:09.000", "1:05:09 PM"},
      {"S", "2024-02-29 00:00:01.000", "29.02.2024 12:00:01 AM"},
      {"F", "-1.25e+20", "-1,25e+20"},
      {"C", "1234.5678", "1234,5678"},
      {"B", "-0.5", "-0,5"},
      {"Y", "00FF10", "00FF10"},
      {"N", "-7", "-7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    const TFieldDesc& f = F(c.field);
    ASSERT_TRUE(engine.Parse(Record_.data(), f, c.engineText));
    std::string text;
    ASSERT_TRUE(local.Format(Record_.data(), f, text));
    EXPECT_EQ(text, c.localText);
    // Blanking the field first makes sure that the value checked below comes from the local text
    // and is not left over from the engine text.
    SetFieldBlank(Record_.data(), f);
    ASSERT_TRUE(local.Parse(Record_.data(), f, c.localText));
    ASSERT_TRUE(engine.Format(Record_.data(), f, text));
    EXPECT_EQ(text, c.engineText);
    // Empty text is accepted and clears the field, and a blank field in turn formats successfully
    // as empty text.
    ASSERT_TRUE(local.Parse(Record_.data(), f, ""));
    EXPECT_FALSE(FieldHasValue(Record_.data(), f));
    ASSERT_TRUE(local.Format(Record_.data(), f, text));
    EXPECT_EQ(text, "");
  }
}

TEST_F(FieldTextFormatsTest, RefusesWhatIsNoValue) {
  const TFieldTextFormats local("dd.mm.yyyy", "hh:nn", ",", {});
  const struct {
    const char* field;
    // Reasons differ by row: a date in the wrong picture or with no such day, a time with more
    // than the picture names, a point where the comma is the separator. Y holds three bytes, so
    // eight hex digits are too many, and three digits do not make whole bytes.
    const char* text;
  } cases[] = {
      {"D", "2024-02-29"}, {"D", "30.02.2024"}, {"T", "25:00"}, {"T", "12:00:00"},
      {"F", "1.5"},        {"F", "1,5x"},       {"C", "1.5"},   {"Y", "0G"},
      {"Y", "00112233"},   {"Y", "001"},        {"N", " 1"},    {"S", "29.02.2024 x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.text);
    EXPECT_FALSE(local.Parse(Record_.data(), F(c.field), c.text));
  }
  // A timestamp may come as a date alone.
  ASSERT_TRUE(local.Parse(Record_.data(), F("S"), "29.02.2024"));
  // The time missing from the text reads as midnight.
  std::string text;
  ASSERT_TRUE(local.Format(Record_.data(), F("S"), text));
  EXPECT_EQ(text, "29.02.2024 00:00");
}

TEST(FieldTextFormats, BlobValuesAndUtf8) {
  const TFieldDesc memo = Field("M", dtBlob, stMemo);
  const TFieldDesc blob = Field("B", dtBlob);
  const std::vector<std::uint8_t> bytes{0, 0x7F, 0xFF};
  // A memo's text is its bytes unchanged, any other BLOB's is hex, written in capitals but read in
  // either case.
  EXPECT_EQ(BlobValueText(blob, bytes), "007FFF");
  EXPECT_EQ(BlobValueText(memo, std::vector<std::uint8_t>{'h', 'i'}), "hi");
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(BlobValueFromText(blob, "007fff", out));
  EXPECT_EQ(out, bytes);
  EXPECT_FALSE(BlobValueFromText(blob, "hi", out));
  ASSERT_TRUE(BlobValueFromText(memo, "hi", out));
  // Two bytes, not five: the new value replaces what the vector held.
  EXPECT_EQ(out.size(), 2u);

  EXPECT_TRUE(IsValidUtf8("plain, カタカナ, Zoë, 😀"));
  // In order: a byte that UTF-8 does not use, overlong forms of two and three bytes, a surrogate,
  // a value past the end of Unicode, and a sequence that stops one byte short.
  for (const char* bad :
       {"\xFF", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "ab\xE3\x81"}) {
    EXPECT_FALSE(IsValidUtf8(bad)) << bad;
  }
}

}  // namespace
}  // namespace tarnix::test
