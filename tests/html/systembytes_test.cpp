// Text kept as bytes must give what the UTF-16 road gives: the same code unit counts, the same
// narrowed bytes, the same lines.
#include "html/SystemBytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "html/DomCore.h"
#include "html/Formatter.h"
#include "html/HtmlParser.h"
#include "html/PageText.h"
#include "platform/CodePage.h"
#include "tests/support/SystemText.h"

namespace pv::html {
namespace {

using testsupport::CodePageScope;

// windows-1253 has bytes that stand for no character: they come back as another byte.
constexpr const char* kBytePages[] = {"UTF-8", "windows-1252", "windows-1251", "windows-1253"};

TEST(SystemBytes, KindOfEachCodePage) {
  const struct {
    const char* Page;
    TSystemBytes::TKind Kind;
  } cases[] = {
      {"UTF-8", TSystemBytes::kUtf8},
      {"windows-1252", TSystemBytes::kSingleByte},
      {"windows-1251", TSystemBytes::kSingleByte},
      {"windows-932", TSystemBytes::kNone},  // a second byte may be ASCII
  };
  for (const auto& c : cases) {
    CodePageScope scope(c.Page);
    EXPECT_EQ(TSystemBytes::Current()->Kind(), c.Kind) << c.Page;
  }
}

TEST(SystemBytes, UnitsAndNarrowedBytesAgreeWithTheConversions) {
  std::mt19937 random(4);
  // Besides the three, single-byte pages with bytes that stand for no character, which come
  // back as another byte.
  for (const char* page :
       {"UTF-8", "windows-1252", "windows-1251", "windows-1253", "windows-1255", "windows-874"}) {
    CodePageScope scope(page);
    const std::shared_ptr<const TSystemBytes> bytes = TSystemBytes::Current();
    std::vector<std::string> texts;
    for (int b = 0; b < 256; ++b) texts.emplace_back(1, static_cast<char>(b));
    for (int n = 0; n < 3000; ++n) {
      std::string text(1 + random() % 12, '\0');
      for (char& c : text)
        c = static_cast<char>(random() % 3 == 0 ? 'a' + random() % 3 : 0x80 + random() % 128);
      texts.push_back(text);
    }
    std::string buffer;
    for (const std::string& text : texts) {
      const std::u16string wide = platform::WidenSystem(text);
      EXPECT_EQ(bytes->Units(text), wide.size()) << page << " " << testing::PrintToString(text);
      EXPECT_EQ(bytes->Narrowed(text, buffer), platform::NarrowSystem(wide))
          << page << " " << testing::PrintToString(text);
      std::string appended = "x";
      bytes->AppendNarrowed(wide, appended);
      EXPECT_EQ(appended, "x" + platform::NarrowSystem(wide)) << page;
    }
  }
}

TEST(SystemBytes, ATextOfBytesCountsItsCodeUnits) {
  CodePageScope scope("UTF-8");
  THtmlParser parser;
  // e-acute, an invalid byte (one U+FFFD) and a character of two code units.
  const std::string page = "<p>\xC3\xA9\xE9\xF0\x9D\x84\x9E</p>";
  const std::unique_ptr<TDocument> document = parser.ParseBytes(page);
  const TNode* node = document->DocumentElement();
  while (node->FirstChild() != nullptr) node = node->FirstChild();
  ASSERT_EQ(node->NodeType(), TEXT_NODE);
  const auto& text = static_cast<const TTextNode&>(*node);
  EXPECT_EQ(text.Length(), 4);
  EXPECT_EQ(text.Data(), u"\u00e9\ufffd\U0001D11E");
}

// The lines by the UTF-16 road alone: the whole text formatted as UTF-16, cut at CR LF, NULs
// made spaces, each piece narrowed.
std::vector<std::string> Utf16Lines(std::string_view page) {
  THtmlParser parser;
  parser.KeepOnlyAttributes(TTextFormatter::ReadAttributes());
  const std::unique_ptr<TDocument> document = parser.Parse(platform::WidenSystem(page));
  TTextFormatter formatter;
  std::u16string text = formatter.FormatDocument(*document);
  for (char16_t& c : text)
    if (c == 0) c = u' ';
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = text.find(u"\r\n", at)) != std::u16string::npos; at = end + 2)
    if (end > at) lines.push_back(platform::NarrowSystem(std::u16string_view(text).substr(at, end - at)));
  return lines;
}

std::vector<std::string> ByteLines(std::string_view page) {
  std::vector<std::string> lines;
  SystemPageToLines(page, lines);
  return lines;
}

TEST(SystemBytes, PagesGiveTheLinesOfTheUtf16Road) {
  const std::string cases[] = {
      // A pair of surrogates from two references, and each alone; one split by an element.
      "<p>&#xD83D;&#xDE00; &#xD83D;x &#xDE00;</p><p>&#xD83D;<b>&#xDE00;</b></p>",
      "<p>&#xD83D;</p><br>&#xD83D;<pre>&#xDE00;</pre>",
      // Bytes: valid and cut sequences, single-byte letters, NULs, a byte-order mark.
      "\xEF\xBB\xBF<p>caf\xC3\xA9 \xE9\xE2\x82 \xF0\x9F\x98\x80 \xC0\xAF</p><p>a\0b&#0;c</p>",
      // White space to collapse across the blocks of sixteen, leading spaces after a break.
      "<p>   aaaaaaaaaaaaaaa   bbbbbbbbbbbbbbbbbbbbbbbbb \t\r\n c d  e\x01 f</p><p> \xC3\xA9  x</p>",
      // A run that starts at the end of a block of sixteen and goes on in the next.
      "<p>aaaaaaaaaaaaaaa  bbbbbbbbbbbbbbbbbbbbbbb</p><p>aaaaaaaaaaaaaa\t\n  cccccccccccccccccccc</p>",
      "<div>one<br>  two <br><br>three</div>\n   <p>\n\n</p><li>item  \xE9 </li>",
      // Pre keeps CR and LF; a CR of one text and the LF of the next make a line break.
      "<pre>a\r\nb\n\r c&#13;\nd\r</pre>&#10;x<p>y</p><pre>\r</pre>\n<br>",
      // Entities, links, images in links.
      "<p>&alpha;&nbsp;&eacute;&amp;&nosuch; <a href='page.html'>here \xC3\xA9</a> "
      "<a href=\"caf\xC3\xA9\xE9\"><img alt='\xE9 logo'></a></p>",
      "<p><a href=''>e</a> <a href='a&amp;b'>f</a> <a href='MAILTO:x'>g</a><a href='\r\n x'>h</a>"
      "<a>i</a> <a href='  y'></a></p>",
  };
  for (const char* page : kBytePages) {
    CodePageScope scope(page);
    for (const std::string& html : cases)
      EXPECT_EQ(ByteLines(html), Utf16Lines(html)) << page << " " << testing::PrintToString(html);
  }
}

TEST(SystemBytes, RandomPagesGiveTheLinesOfTheUtf16Road) {
  const std::string pieces[] = {"<p>",
                                "</p>",
                                "<pre>",
                                "</pre>",
                                "<br>",
                                "<li>",
                                "<a href=x>",
                                "</a>",
                                "<img alt=\"\xE9\">",
                                "&#xD83D;",
                                "&#xDE00;",
                                "&#13;",
                                "&nbsp;",
                                "&eacute;",
                                " ",
                                "  ",
                                "\t",
                                "\r",
                                "\n",
                                "\r\n",
                                "a",
                                "word ",
                                "\xC3\xA9",
                                "\xE9",
                                "\xE2\x82",
                                "\xF0\x9F\x98\x80",
                                std::string(1, '\0'),
                                "                  ",
                                "<!-- c -->",
                                "<b>"};
  std::mt19937 random(7);
  for (const char* page : kBytePages) {
    CodePageScope scope(page);
    for (int n = 0; n < 400; ++n) {
      std::string html;
      for (int k = 0, count = 1 + static_cast<int>(random() % 40); k < count; ++k)
        html += pieces[random() % std::size(pieces)];
      ASSERT_EQ(ByteLines(html), Utf16Lines(html)) << page << " " << testing::PrintToString(html);
    }
  }
}

}  // namespace
}  // namespace pv::html
