// Page markup as the lookup flow reads it, and the decoding of saved pages.
#include "app/page_markup.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/HtmlTxtCtrl.h"
#include "app/page_decoding.h"
#include "app/page_pipeline.h"

namespace zkw {
namespace {

// Builds the expected document around one body: an empty head, the line break between the two
// blocks, and no break after the opening BODY tag. A case with head content has to spell out the
// whole document instead.
std::string Body(const std::string& inner) {
  return "<HEAD></HEAD>\r\n<BODY>" + inner + "</BODY>";
}

// The comparison is exact, so it pins where a CR LF is written: before a block element that has
// text or another element ahead of it in the same parent. In "<div>a</div>  <span>b</span>
// <div>c</div>" the blanks next to the blocks go, the inline SPAN follows directly, and only the
// second DIV gets a break. Line breaks inside source text come out as a bare LF, so they can't be
// mistaken for a block boundary.
TEST(DocumentMarkupTest, Serialisation) {
  struct Case {
    const char* Name;
    std::string Html, Markup;
  } cases[] = {
      {"blocks on their own lines", "<p>a</p><p>b</p>", Body("<P>a</P>\r\n<P>b</P>")},
      {"table cells one per line",
       "<table>\n <tr>\n  <td>1</td>\n  <td>2</td>\n </tr>\n <tr><td>3</td></tr>\n</table>",
       Body("<TABLE><TBODY><TR><TD>1</TD>\r\n<TD>2</TD></TR>\r\n<TR><TD>3</TD></TR></TBODY></"
            "TABLE>")},
      {"text escapes", "<p>a&amp;b &lt; c&gt;&nbsp;\"q\"</p>",
       Body("<P>a&amp;b &lt; c&gt;&nbsp;\"q\"</P>")},
      {"attribute escapes", "<p class=x title='a\"b&amp;c>&nbsp;'>t</p>",
       Body("<P class=\"x\" title=\"a&quot;b&amp;c&gt;&nbsp;\">t</P>")},
      {"void elements", "<p>a<br>b<img src=x alt></p>",
       Body("<P>a<BR>b<IMG src=\"x\" alt=\"\"></P>")},
      {"comments", "<p>a<!-- c --></p>", Body("<P>a<!-- c --></P>")},
      {"script and style text as it stands",
       "<p>x</p><script>if (a<b && c>d) f();</script><style>p>b{}</style>",
       Body("<P>x</P><SCRIPT>if (a<b && c>d) f();</SCRIPT><STYLE>p>b{}</STYLE>")},
      {"blanks between inline elements stay", "<p><b>a</b> <i>b</i></p>",
       Body("<P><B>a</B> <I>b</I></P>")},
      {"blanks next to a block go", "<div>a</div>  <span>b</span>  <div>c</div>",
       Body("<DIV>a</DIV><SPAN>b</SPAN>\r\n<DIV>c</DIV>")},
      {"a comment is no preceding content", "<div><!--c--><p>a</p></div>",
       Body("<DIV><!--c--><P>a</P></DIV>")},
      {"text is preceding content", "<div>text<p>a</p></div>", Body("<DIV>text\r\n<P>a</P></DIV>")},
      {"an inline element is preceding content", "<div><span></span><p>a</p></div>",
       Body("<DIV><SPAN></SPAN>\r\n<P>a</P></DIV>")},
      {"hr is void and block", "<p>a</p><hr><p>b</p>", Body("<P>a</P>\r\n<HR>\r\n<P>b</P>")},
      {"unknown elements", "<p><zkw-tag a=1>x</zkw-tag></p>",
       Body("<P><ZKW-TAG a=\"1\">x</ZKW-TAG></P>")},
      {"line breaks inside text", "<p>a\r\nb</p>", Body("<P>a\nb</P>")},
      {"head content", "<title>T&amp;</title><p>x</p>",
       "<HEAD><TITLE>T&amp;</TITLE></HEAD>\r\n<BODY><P>x</P></BODY>"},
      {"empty document", "", Body("")},
      {"invalid bytes become U+FFFD", "<p>a\xff</p><x\xffy>t</x\xffy>",
       Body("<P>a\xEF\xBF\xBD</P><X\xEF\xBF\xBDY>t</X\xEF\xBF\xBDY>")},
  };
  for (const Case& c : cases) EXPECT_EQ(DocumentMarkup(c.Html), c.Markup) << c.Name;
}

// A serialiser that called itself for each level would need one stack frame per open element here.
// Such a failure shows as a crash of the test program, not as a failed expectation.
TEST(DocumentMarkupTest, DeepNestingDoesNotExhaustTheStack) {
  std::string html;
  constexpr int kDepth = 100000;
  // The spans are left open on purpose: the parser closes them at the end of input, so the tree is
  // still 100000 levels deep.
  for (int i = 0; i < kDepth; ++i) html += "<span>";
  html += "x";
  const std::string markup = DocumentMarkup(html);
  // This end tag directly after the text shows that the innermost level was reached and that the
  // way back out began.
  EXPECT_NE(markup.find("x</SPAN>"), std::string::npos);
}

TEST(DocumentMarkupTest, SevenCellRowBecomesSevenLines) {
  const std::string text = HtmlToText(DocumentMarkup(
      "<table><tr><td>Q</td><td>1</td><td>M</td><td>&nbsp;</td><td>K</td><td>J</td><td>H</td>"
      "</tr></table>"));
  // The leading break is the one between HEAD and BODY, which outlives the tag removal. The first
  // cell has nothing ahead of it and adds none; the other six add one each. The entity stays
  // undecoded, because only tags are taken out.
  EXPECT_EQ(text, "\r\nQ\r\n1\r\nM\r\n&nbsp;\r\nK\r\nJ\r\nH");
}

// The name comes back in the page's own spelling, and an empty string means that no usable
// declaration was found. A meta inside a comment, a longer tag name and a tag cut off by the end
// of the page don't count.
TEST(DeclaredCharsetTest, Cases) {
  struct Case {
    std::string Page, Charset;
  } cases[] = {
      {"<meta charset=\"Shift_JIS\">", "Shift_JIS"},
      {"<META CHARSET=euc-jp>", "euc-jp"},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">", "Shift_JIS"},
      {"<meta content='text/html;charset=\"EUC-JP\"' http-equiv='content-type'>", "EUC-JP"},
      {"<meta name=\"description\" content=\"charset=x\"><meta charset=utf-8>", "utf-8"},
      {"<!-- <meta charset=euc-jp> --><meta charset=Shift_JIS>", "Shift_JIS"},
      {"<metadata charset=euc-jp>", ""},
      {"<html><body>no meta</body></html>", ""},
      {"<meta charset", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DeclaredCharset(c.Page), c.Charset) << c.Page;
}

// Makes test bytes in another charset. The buffer of four bytes per input byte plus 16 leaves
// ample room for the charsets used here. ICU replaces characters the target charset lacks without
// reporting an error, so pass only text that it can hold.
std::string Encode(const std::string& utf8, const char* charset) {
  UErrorCode status = U_ZERO_ERROR;
  std::string out(utf8.size() * 4 + 16, '\0');
  const int32_t n = ucnv_convert(charset, "UTF-8", out.data(), static_cast<int32_t>(out.size()),
                                 utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  // EXPECT is needed here, since the ASSERT macros return without a value and don't compile in a
  // function that returns a string.
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The mark is dropped from the decoded text, while a meta tag stays in it. EF BB BF is U+FEFF in
// UTF-8, so encoding it yields FF FE for UTF-16LE and FE FF for UTF-16BE. A page whose meta can be
// read as ASCII can't be UTF-16, so that declaration falls back to UTF-8.
TEST(DecodePageTest, ByteOrderMarkThenMetaThenUtf8) {
  const std::string body = "<p>特定の条件で▲</p>";
  const std::string sjisMeta = "<meta charset=Shift_JIS>";
  struct Case {
    const char* Name;
    std::string Bytes, Text;
  } cases[] = {
      {"UTF-8 mark", "\xEF\xBB\xBF" + body, body},
      {"UTF-16LE mark", Encode("\xEF\xBB\xBF" + body, "UTF-16LE"), body},
      {"UTF-16BE mark", Encode("\xEF\xBB\xBF" + body, "UTF-16BE"), body},
      {"mark wins over meta", "\xEF\xBB\xBF" + sjisMeta + body, sjisMeta + body},
      {"Shift_JIS meta", Encode(sjisMeta + body, "Shift_JIS"), sjisMeta + body},
      {"EUC-JP meta", Encode("<meta charset=EUC-JP>" + body, "EUC-JP"),
       "<meta charset=EUC-JP>" + body},
      {"UTF-16 meta read as UTF-8", "<meta charset=utf-16>" + body, "<meta charset=utf-16>" + body},
      {"unknown charset read as UTF-8", "<meta charset=no-such>" + body,
       "<meta charset=no-such>" + body},
      {"no meta", body, body},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodePage(c.Bytes), c.Text) << c.Name;
}

std::string ReadSample(const char* name) {
  // Binary mode keeps the bytes as stored, with no line-end translation on platforms that do it. A
  // file that can't be opened records a failure and yields an empty string.
  std::ifstream in(std::string(TARNIX_SOURCE_DIR) + "/samples/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(DecodePageTest, ShiftJisSampleReadsLikeTheUtf8One) {
  std::string utf8 = MarkupOfPageBytes(ReadSample("sozai.html"));
  const std::string sjis = MarkupOfPageBytes(ReadSample("sozai_sjis.html"));
  const std::size_t at = utf8.find("charset=UTF-8");
  // Must stop the test here, because replace would throw on npos.
  ASSERT_NE(at, std::string::npos);
  // The samples may differ only in their declared charset, so that one value is swapped before
  // comparing; 13 is the length of "charset=UTF-8".
  utf8.replace(at, 13, "charset=Shift_JIS");
  EXPECT_EQ(sjis, utf8);
}

}  // namespace
}  // namespace zkw
