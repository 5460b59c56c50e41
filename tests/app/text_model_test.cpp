// The fast helpers against a literal model of the removal and parsing algorithm, which
// rescans and copies its work text in every pass, on random texts.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/Sub.h"
#include "app/SubHTML.h"
#include "app/SubString.h"
#include "app/acquisition_list.h"

namespace zkw {
namespace {

// One character of a text with its upper-case key.
struct Unit {
  // Comparisons use Key only and output uses Bytes only, so matching ignores case while the result
  // keeps the original spelling.
  std::string Bytes;
  std::uint32_t Key;
};
using Units = std::vector<Unit>;

// Joining the Bytes of the units gives the text back unchanged, stray bytes included. "aé" becomes
// two units of one and two bytes.
Units Split(const std::string& text) {
  Units units;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    // The call moves i to the start of the next character, which is why start is saved first; the
    // loop ends only because i grows each time.
    const std::uint32_t key = UpperKey(text, i, &i);
    units.push_back({text.substr(start, i - start), key});
  }
  return units;
}

// 1-based index of the first occurrence of Sub's keys in Work's keys, 0 if none.
std::size_t ModelPos(const Units& sub, const Units& work) {
  // An empty Sub must count as not found: it would otherwise match at 1, and ModelCount would
  // erase nothing and loop forever.
  if (sub.empty() || sub.size() > work.size()) return 0;
  for (std::size_t i = 0; i + sub.size() <= work.size(); ++i) {
    bool same = true;
    for (std::size_t k = 0; k < sub.size() && same; ++k) same = work[i + k].Key == sub[k].Key;
    if (same) return i + 1;
  }
  return 0;
}

// Each match is cut out and the search restarts on the joined rest, so new matches can form: "ab"
// in "aabb" leaves "ab" after the first cut and counts 2. Work is a copy, so the caller's units
// stay whole.
std::size_t ModelCount(const Units& sub, Units work) {
  std::size_t count = 0;
  while (std::size_t p = ModelPos(sub, work)) {
    ++count;
    work.erase(work.begin() + static_cast<std::ptrdiff_t>(p - 1),
               work.begin() + static_cast<std::ptrdiff_t>(p - 1 + sub.size()));
  }
  return count;
}

std::string ModelStripTags(const std::string& text, const std::string& openText,
                           const std::string& closeText) {
  const Units open = Split(openText), close = Split(closeText);
  Units work = Split(text);
  // Marks that are equal, or where one contains the other, give an empty result. An empty close
  // mark isn't caught here, as ModelPos reports 0 for it.
  if (ModelPos(open, close) != 0 || ModelPos(close, open) != 0) return "";
  if (open.empty() || work.empty()) return "";
  // The pass count is fixed before any cutting and can exceed the tags really removed.
  // "<<a>>b<c>d" counts 3: the first pass removes "<<a>", the second keeps ">b" and removes "<c>",
  // and the third finds no open mark and drops "d".
  const std::size_t n = ModelCount(open, work);
  std::string result;
  for (std::size_t pass = 0; pass < n; ++pass) {
    const std::size_t a = ModelPos(open, work);
    if (a == 0) {
      work.clear();
      break;
    }
    for (std::size_t i = 0; i + 1 < a; ++i) result += work[i].Bytes;
    // The open mark itself stays in Work, so the close search starts on it and may use its tail:
    // with "<!" and "!>", "<!>" is a whole tag.
    work.erase(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(a - 1));
    const std::size_t b = ModelPos(close, work);
    // An unclosed tag swallows the rest, but the text ahead of it is already in the result.
    if (b == 0) {
      work.clear();
      break;
    }
    work.erase(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(b + close.size() - 1));
  }
  for (const Unit& u : work) result += u.Bytes;
  return result;
}

// The piece count includes 0, so the text may be empty. Pieces may also join into new characters:
// the single bytes E3, 81 and 80 in a row form one three-byte sequence.
std::string RandomText(std::mt19937& rng, const std::vector<std::string>& pieces, int maxPieces) {
  std::string text;
  const int n = std::uniform_int_distribution<int>(0, maxPieces)(rng);
  for (int i = 0; i < n; ++i)
    text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
  return text;
}

TEST(TextModelTest, StripTagsMatchesTheModel) {
  const std::vector<std::string> pieces = {"<", ">", "a", "A", "b",    "<a",   "</A>", "\r\n", "▲",
                                           "é", "É", "ı", "I", "\xE3", "\x81", "\x80", "x",    "-"};
  const std::pair<std::string, std::string> marks[] = {
      {"<", ">"},   {"<a", ">"}, {"a", "b"},   {"<!--", "-->"}, {"I", "x"},
      {"É", ">"},   {"ab", "b"}, {"", ">"},    {"<", ""},       {"\x81", "\x80"},
      {"aa", "bA"}, {"ı", "-"},  {"<a", "a>"}, {"x-", "-x"},  // the close mark may begin inside the
                                                              // open mark
  };
  // The fixed seed repeats the same texts on each run with the same library, so a failing round
  // can be reproduced.
  std::mt19937 rng(20261222);
  for (int round = 0; round < 20000; ++round) {
    const auto& [open, close] = marks[round % std::size(marks)];
    const std::string text = RandomText(rng, pieces, 24);
    ASSERT_EQ(StripTags(text, open, close), ModelStripTags(text, open, close))
        << "text '" << text << "' marks '" << open << "' '" << close << "'";
  }
}

TEST(TextModelTest, CountAndPosMatchTheModel) {
  const std::vector<std::string> pieces = {"a", "b", "A", "é", "É", "\x80"};
  const std::string subs[] = {"a", "ab", "aab", "aba", "abab", "aAb", "éb", "b\x80"};
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    const std::string& sub = subs[round % std::size(subs)];
    const std::string text = RandomText(rng, pieces, 20);
    if (text.empty()) continue;
    const Units units = Split(text);
    std::size_t expectedPos = ModelPos(Split(sub), units);
    std::size_t bytePos = 0;
    // Turns the unit index into a byte offset: for "ab" in "éab" the model says 2, é adds two
    // bytes, and the expected 1-based position is 3.
    for (std::size_t i = 0; i + 1 < expectedPos; ++i) bytePos += units[i].Bytes.size();
    ASSERT_EQ(PosNoCase(sub, text), expectedPos ? bytePos + 1 : 0) << sub << " in " << text;
    ASSERT_EQ(CountOccurrencesNoCase(sub, text), ModelCount(Split(sub), units))
        << sub << " in " << text;
  }
}

// The parser's calls to its sink, as one log line per call.
class LogSink : public RecordSink {
 public:
  // The separators keep the kinds of call apart: an empty text logs "Area=", a cleared field "Area
  // null", and an integer uses "#".
  std::string Log;
  void Begin() override { Log += "B\n"; }
  void SetText(std::string_view f, std::string_view v) override {
    Log += std::string(f) + "=" + std::string(v) + "\n";
  }
  void SetInteger(std::string_view f, std::int32_t v) override {
    Log += std::string(f) + "#" + std::to_string(v) + "\n";
  }
  void Clear(std::string_view f) override { Log += std::string(f) + " null\n"; }
  void Post() override { Log += "P\n"; }
  void Cancel() override { Log += "X\n"; }
};

// The parser as written, on whole strings, ending where line breaks run out.
std::string ModelParse(std::string text) {
  const std::string crlf = "\r\n";
  auto cutAfter = [](const std::string& d, const std::string& t) {
    const std::size_t p = t.find(d);
    return p == std::string::npos ? t : t.substr(p + d.size());
  };
  // Each takeHead call overwrites this flag, so it must be read right after the call that matters.
  bool found = true;
  auto takeHead = [&found](const std::string& d, std::string& t) {
    const std::size_t p = t.find(d);
    found = p != std::string::npos;
    if (!found) return std::string();
    std::string head = t.substr(0, p);
    t = t.substr(p + d.size());
    return head;
  };
  LogSink sink;
  // Without the marker the text stays whole, and the three line cuts and seven skipped lines then
  // come off its start.
  text = cutAfter("特定の条件で", text);
  for (int i = 0; i < 3; ++i) text = cutAfter(crlf, text);
  for (int i = 0; i < 7; ++i) takeHead(crlf, text);
  const char* names[] = {"QName", "HR", "Map", "Area", "Kisetsu", "Jikan", "Houhou"};
  for (;;) {
    bool more = true, ranOut = false;
    sink.Begin();
    for (int f = 0; f < 7; ++f) {
      const std::string line = takeHead(crlf, text);
      // Running out doesn't stop the row: takeHead returns empty strings and the remaining fields
      // are still logged before Cancel.
      if (!found) ranOut = true;
      if (line.find("▲") != std::string::npos) more = false;
      if (f == 1) {
        // Decimal lines only in these texts, so strtol is a fair model here.
        char* end = nullptr;
        const long v = line.empty() ? 0 : std::strtol(line.c_str(), &end, 10);
        // The empty check must come first, because end is still null then. The first-character
        // test rejects the leading blanks and plus sign that strtol would accept.
        const bool number = !line.empty() &&
                            (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '-') &&
                            *end == '\0' && v >= INT32_MIN && v <= INT32_MAX;
        // Zero is cleared just like a line that isn't a number, so "0" and "q" both log "HR null".
        if (number && v != 0)
          sink.SetInteger(names[f], static_cast<std::int32_t>(v));
        else
          sink.Clear(names[f]);
      } else if (f == 3 && line.find("nbsp") != std::string::npos) {
        // "nbsp" anywhere in the line empties the whole area, as text and not as null.
        sink.SetText(names[f], "");
      } else {
        sink.SetText(names[f], line);
      }
    }
    // The row in progress is dropped when any of its lines holds the end sign or lacks a closing
    // line break, even if its seven fields were set.
    if (!more || ranOut) {
      sink.Cancel();
      break;
    }
    sink.Post();
  }
  return sink.Log;
}

TEST(TextModelTest, ParserMatchesTheModel) {
  // Lines of a few pieces each; the end sign and the marker are rare, so rows get through.
  const std::vector<std::string> common = {"31", "-5", "nbsp", "q", "\r", "\n", "特定", "0", ""};
  const std::vector<std::string> rare = {"▲", "特定の条件で"};
  std::mt19937 rng(99);
  int withRows = 0;
  for (int round = 0; round < 5000; ++round) {
    std::string text = RandomText(rng, common, 3);
    const int lines = std::uniform_int_distribution<int>(0, 60)(rng);
    // Ten lines go to the skipped part, so 60 lines leave room for about seven rows of seven.
    for (int i = 0; i < lines; ++i) {
      text += "\r\n" + RandomText(rng, common, 3);
      if (std::uniform_int_distribution<int>(0, 24)(rng) == 0)
        text += rare[std::uniform_int_distribution<std::size_t>(0, 1)(rng)];
    }
    if (rng() % 2) text += "\r\n";
    if (rng() % 2) text = "特定の条件で" + text;
    LogSink sink;
    ParseAcquisitionList(text, sink);
    // Comparing whole logs also checks the order of the calls and the fields of the cancelled last
    // row.
    ASSERT_EQ(sink.Log, ModelParse(text)) << "text '" << text << "'";
    if (sink.Log.find("P\n") != std::string::npos) ++withRows;
  }
  EXPECT_GT(withRows, 1000);  // the texts must reach the rows, not only the skipped lines
}

}  // namespace
}  // namespace zkw
