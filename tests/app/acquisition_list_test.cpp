// The list parser on page texts: which rows reach the sink, with which values, and in which
// order of sink calls.
#include "app/acquisition_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace zkw {
namespace {

// Lines joined with CR LF, each ended by one.
std::string Lines(const std::vector<std::string>& lines) {
  // The last line is ended too, so results can be joined with + and the next text starts on a
  // fresh line.
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A page text up to the first row: the marker's line, two lines and a heading row.
std::string Preamble() {
  // The marker 特定の条件で stands inside the longer second line. From that line on ten lines are passed
  // over (the line itself, two more and seven headings), so whatever a test appends begins at the
  // first line of a row.
  return Lines({"<head text>", "素材は特定の条件で入手できます", "line 1", "line 2", "h1", "h2",
                "h3", "h4", "h5", "h6", "h7"});
}

// Runs the parser with a sink that hands over whole records, so a row the parser cancels does not
// show up in the result.
std::vector<AcquisitionRecord> Parse(const std::string& text) {
  std::vector<AcquisitionRecord> rows;
  AcquisitionRecordSink sink([&rows](const AcquisitionRecord& row) { rows.push_back(row); });
  ParseAcquisitionList(text, sink);
  return rows;
}

// The arguments follow the order of a row's seven lines, which is also the member order of the
// record. Two swapped strings would still compile.
AcquisitionRecord Row(std::string q, std::optional<std::int32_t> hr, std::string map,
                      std::string area, std::string kisetsu, std::string jikan,
                      std::string houhou) {
  return {
      std::move(q),     hr, std::move(map), std::move(area), std::move(kisetsu), std::move(jikan),
      std::move(houhou)};
}

// "31" becomes a number and an empty HR line becomes no value, while the &nbsp; cell becomes an
// empty area. The row that starts with ▲ is not delivered.
TEST(AcquisitionListTest, WorkedExample) {
  const std::string text = Preamble() + Lines({"Q1", "31", "密林", "&nbsp;", "S1", "T1", "M1"}) +
                           Lines({"Q2", "", "砂漠", "3", "S2", "T2", "M2"}) +
                           Lines({"▲ページの先頭へ", "f1", "f2", "f3", "f4", "f5", "f6"});
  EXPECT_EQ(Parse(text), (std::vector{Row("Q1", 31, "密林", "", "S1", "T1", "M1"),
                                      Row("Q2", std::nullopt, "砂漠", "3", "S2", "T2", "M2")}));
}

// Nothing is trimmed or decoded: blanks, tabs and entities stay. A lone CR or LF is part of its
// line, since only the pair CR LF ends one.
TEST(AcquisitionListTest, LinesAreTakenAsTheyStand) {
  const std::string text = Preamble() +
                           Lines({" Q 1 ", "31", "&lt;密林&gt;", "\t2 ", "S\r1", "T\n1", ""}) +
                           Lines({"▲"});
  EXPECT_EQ(Parse(text),
            (std::vector{Row(" Q 1 ", 31, "&lt;密林&gt;", "\t2 ", "S\r1", "T\n1", "")}));
}

// The area becomes empty as soon as the line contains nbsp anywhere, not just for the exact
// entity. The match is case-sensitive, so NBSP stays as text.
TEST(AcquisitionListTest, AreaRule) {
  struct Case {
    std::string Line, Area;
  } cases[] = {{"&nbsp;", ""},   {" nbsp ", ""}, {"xnbspx", ""},
               {"NBSP", "NBSP"}, {"3", "3"},     {"", ""}};
  for (const Case& c : cases) {
    const auto rows = Parse(Preamble() + Lines({"Q", "1", "M", c.Line, "K", "J", "H", "▲"}));
    ASSERT_EQ(rows.size(), 1u) << c.Line;
    EXPECT_EQ(rows[0].Area, c.Area) << c.Line;
  }
}

// Zero counts as no value, as does text that is not a number. A leading blank is accepted but a
// trailing one is not, and $1F is read as hexadecimal: 16 + 15 = 31.
TEST(AcquisitionListTest, HRRule) {
  struct Case {
    std::string Line;
    std::optional<std::int32_t> HR;
  } cases[] = {
      {"0", std::nullopt},   {"", std::nullopt}, {" ", std::nullopt},  {"HR31", std::nullopt},
      {"31 ", std::nullopt}, {"31", 31},         {" 31", 31},          {"+31", 31},
      {"$1F", 31},           {"-5", -5},         {"0x0", std::nullopt}};
  for (const Case& c : cases) {
    const auto rows = Parse(Preamble() + Lines({"Q", c.Line, "M", "A", "K", "J", "H", "▲"}));
    ASSERT_EQ(rows.size(), 1u) << c.Line;
    EXPECT_EQ(rows[0].HR, c.HR) << "'" << c.Line << "'";
  }
}

// Records the sink calls, to see the protocol and what the end row received.
class LogSink : public RecordSink {
 public:
  std::vector<std::string> Calls;
  int FailOnPost = -1;  // the number of the Post call that throws
  void Begin() override { Calls.push_back("begin"); }
  void SetText(std::string_view f, std::string_view v) override {
    Calls.push_back(std::string(f) + "=" + std::string(v));
  }
  // The # sets integers apart from texts in the log, so HR=#5 proves that SetInteger was called
  // and not SetText.
  void SetInteger(std::string_view f, std::int32_t v) override {
    Calls.push_back(std::string(f) + "=#" + std::to_string(v));
  }
  void Clear(std::string_view f) override { Calls.push_back(std::string(f) + "=null"); }
  void Post() override {
    // The comparison uses the value before the decrement: starting at 1, the first Post sees 1 and
    // passes, the second sees 0 and throws. The default -1 only moves further away from 0. A Post
    // that throws leaves no "post" in Calls.
    if (FailOnPost-- == 0) throw std::runtime_error("post failed");
    Calls.push_back("post");
  }
  void Cancel() override { Calls.push_back("cancel"); }
};

// The end sign counts in any of the seven lines, here the sixth. The fields are still set, Houhou
// after the sign included, and only then is the row cancelled. The line "after" starts no new row.
TEST(AcquisitionListTest, EndSignInALaterLineCancelsTheWholeRow) {
  LogSink sink;
  ParseAcquisitionList(Preamble() + Lines({"Q", "5", "M", "A", "K", "昼▲", "H", "after"}), sink);
  EXPECT_EQ(sink.Calls, (std::vector<std::string>{"begin", "QName=Q", "HR=#5", "Map=M", "Area=A",
                                                  "Kisetsu=K", "Jikan=昼▲", "Houhou=H", "cancel"}));
}

// Each case counts the posted rows. Without a marker the ten lines are passed over from the top of
// the text. An end sign in the heading is passed over with it, so the row behind still counts. In
// the last case "Q\r1\nM" runs into the first line of the row and makes one long QName, which
// leaves a single row.
TEST(AcquisitionListTest, RowsAndEndings) {
  const std::string row = Lines({"Q", "1", "M", "A", "K", "J", "H"});
  struct Case {
    const char* Name;
    std::string Text;
    std::size_t Rows;
  } cases[] = {
      {"empty list", Preamble() + Lines({"▲", "", "", "", "", "", ""}), 0},
      {"end sign without the other lines", Preamble() + row + "▲", 1},
      {"end sign on a last line without a line break", Preamble() + row + row + "x▲", 2},
      {"text ends after a row", Preamble() + row + row, 2},
      {"text ends inside a row", Preamble() + row + "Q\r\n2\r\nM", 1},
      {"text ends in the heading", Lines({"特定の条件で", "a", "b", "h1"}), 0},
      {"marker missing: parsing starts at the top",
       Lines({"x", "", "", "", "", "", "", "", "", ""}) + row + "▲", 1},
      {"empty text", "", 0},
      {"marker twice: the second is an ordinary line",
       Lines({"特定の条件で", "a", "b", "h1", "h2", "h3", "h4", "h5", "h6", "h7", "特定の条件で",
              "1", "M", "A", "K", "J", "H", "▲"}),
       1},
      {"end sign only inside the heading", Preamble().replace(Preamble().find("h3"), 2, "▲") + row,
       1},
      {"lone CR and LF are no line breaks", Preamble() + "Q\r1\nM" + row + "▲", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.Text).size(), c.Rows) << c.Name;
}

// Only the first marker is searched for; the same text at the start of a row is stored as its
// QName.
TEST(AcquisitionListTest, RowsKeepPageOrderAndTheSecondMarkerIsData) {
  const auto rows = Parse(Preamble() + Lines({"特定の条件で", "2", "M", "A", "K", "J", "H"}) +
                          Lines({"Q2", "9", "M", "A", "K", "J", "H", "▲"}));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].QName, "特定の条件で");
  EXPECT_EQ(rows[1].QName, "Q2");
}

// The final "A" has no CR LF and is not taken, so Area is set to empty like the three lines that
// are missing. All seven fields are set before the cancel.
TEST(AcquisitionListTest, ARowCutShortByTheEndOfTextIsCancelled) {
  LogSink sink;
  ParseAcquisitionList(Preamble() + Lines({"Q", "5", "M"}) + "A", sink);
  EXPECT_EQ(sink.Calls, (std::vector<std::string>{"begin", "QName=Q", "HR=#5", "Map=M", "Area=",
                                                  "Kisetsu=", "Jikan=", "Houhou=", "cancel"}));
}

// The first row is posted and the second throws, which makes one post and two begins.
TEST(AcquisitionListTest, ASinkErrorEndsTheParseKeepingEarlierRows) {
  const std::string row = Lines({"Q", "1", "M", "A", "K", "J", "H"});
  LogSink sink;
  sink.FailOnPost = 1;
  EXPECT_THROW(ParseAcquisitionList(Preamble() + row + row + row + "▲", sink), std::runtime_error);
  EXPECT_EQ(std::count(sink.Calls.begin(), sink.Calls.end(), "post"), 1);
  EXPECT_EQ(std::count(sink.Calls.begin(), sink.Calls.end(), "begin"), 2);
  // The log stops at the last field before the failed Post: the parser calls neither Cancel nor
  // Begin after the error.
  EXPECT_EQ(sink.Calls.back(), "Houhou=H");
}

}  // namespace
}  // namespace zkw
