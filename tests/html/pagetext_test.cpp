#include "html/PageText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "html/MemoryBudget.h"
#include "platform/CodePage.h"
#include "tests/support/Corpus.h"
#include "tests/support/SystemText.h"
#include "tests/support/TempFiles.h"

namespace pv::html {
namespace {

using Lines = std::vector<std::string>;

Lines ToLines(std::string_view page) {
  Lines lines;
  PageToLines(page, lines);
  return lines;
}

using testsupport::ReadFileBytes;

// A page of the corpus by its file name.
std::string CorpusPage(const char* name) {
  const std::string path = (testsupport::CorpusDir() / name).string();
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
  return ReadFileBytes(path);
}

using testsupport::CodePageScope;

struct PageCase {
  const char* What;
  std::string Page;
  Lines Expected;
};

TEST(PageToLines, CutsTheTextIntoLines) {
  using namespace std::string_literals;
  const std::vector<PageCase> cases = {
      {"blocks give one line each", "<p>A</p><p>B</p>", {"A", "B"}},
      {"text after the last break is dropped", "<p>A</p>tail", {"A"}},
      {"a br ends a line, the rest is dropped", "<body>A<br>B<br>C</body>", {"A", "B"}},
      {"no block and no br: no lines", "<html><body><b>bold</b> text</body></html>", {}},
      {"empty page", "", {}},
      {"title alone gives its line", "<title>T</title>after", {"T"}},
      {"LF inside pre stays in the line", "<pre>x\ny</pre>", {"x\ny"}},
      {"lone CR inside pre stays in the line", "<pre>x\ry</pre>", {"x\ry"}},
      {"CR LF inside pre cuts", "<pre>x\r\ny</pre>", {"x", "y"}},
      {"leading and trailing spaces stay", "<p>a <b>b</b> </p><pre>   c</pre>", {"a b ", "c"}},
      {"script and style text reaches the lines",
       "<html><head><style>p{}</style><script>go()</script><title>T</title></"
       "head><body><p>x</p></body></html>",
       {"p{}go()", "T", "x"}},
      {"entities", "<p>a&amp;b&lt;c&nbsp;d&#65;&#x42;</p>", {"a&b<c dAB"}},
      {"NUL from an empty numeric reference", "<p>a&#;b</p>", {"a b"}},
      {"NUL from a zero reference", "<p>a&#0;b&#65536;c</p>", {"a b c"}},
      {"lone surrogates become the default character", "<p>a&#xD800;<br>b&#xDC00;</p>", {"a?", "b?"}},
      {"a pair cut by CR LF gives two defaults", "<pre>x&#xD83D;\r\n&#xDE00;y</pre>", {"x?", "?y"}},
      {"raw NUL byte", "<p>a\0b</p>"s, {"a b"}},
      {"page without html, after a short doctype",
       "<!DOCTYPE html><meta charset=utf-8><title>Title</title><p>Para</p>",
       {"Title", "Para"}},
      {"PHP warning before the page",
       "<br />\n<b>Warning</b>: x<br />\n<html><body><p>Text</p></body></html>",
       {"Warning: x", "Text"}},
      {"script before html",
       "<script>var a;</script><html><body><p>Text</p></body></html>",
       {"var a;", "Text"}},
  };
  for (const PageCase& c : cases) EXPECT_EQ(ToLines(c.Page), c.Expected) << c.What;
}

TEST(PageToLines, AppendsAfterExistingLines) {
  Lines lines = {"old"};
  PageToLines("<p>new</p>", lines);
  EXPECT_EQ(lines, (Lines{"old", "new"}));
}

TEST(PageToLines, PageOverItsBudgetStopsTheConversion) {
  std::string page;
  for (int i = 0; i < 20000; ++i) page += "<p>x";  // 80 KB of tiny blocks, a tree of megabytes
  Lines lines = {"old"};
  EXPECT_THROW(PageToLines(page, lines, 1u << 20), TMemoryBudgetExceeded);
  EXPECT_EQ(lines.front(), "old");  // what came before stays; the page's lines are not whole
  EXPECT_LT(lines.size(), 20001u);
  Lines whole;
  PageToLines(page, whole, 64u << 20);
  EXPECT_EQ(whole, Lines(20000, "x"));
  EXPECT_EQ(ToLines(page), whole);  // within the default budget
}

TEST(MemoryBudget, BudgetOfAPage) {
  constexpr size_t kMiB = size_t{1} << 20;
  const size_t ceiling = sizeof(void*) >= 8 ? 1024 * kMiB : 512 * kMiB;
  const std::vector<std::pair<size_t, size_t>> cases = {
      {0, 64 * kMiB},          {2 * kMiB, 64 * kMiB}, {3 * kMiB, 96 * kMiB},
      {15 * kMiB, 480 * kMiB}, {64 * kMiB, ceiling},  {SIZE_MAX / 2, ceiling},
  };
  for (const auto& [page, budget] : cases) EXPECT_EQ(PageBudget(page), budget) << page;
}

TEST(MemoryBudget, CountsForItsThreadAndNests) {
  EXPECT_EQ(TMemoryBudget::Current(), nullptr);
  TMemoryBudget::Charge(100);  // no budget: nothing counts
  TMemoryBudget outer(1000);
  TMemoryBudget::Charge(600);
  {
    TMemoryBudget inner(100);
    EXPECT_EQ(TMemoryBudget::Current(), &inner);
    TMemoryBudget::Charge(101);
    EXPECT_THROW(TMemoryBudget::CheckCurrent(), TMemoryBudgetExceeded);
    TMemoryBudget::Credit(500);  // more than it holds: nothing below zero
    EXPECT_EQ(inner.Used(), 0u);
    EXPECT_EQ(inner.Peak(), 101u);
  }
  EXPECT_EQ(TMemoryBudget::Current(), &outer);
  EXPECT_NO_THROW(outer.Check());
  TMemoryBudget::Charge(401);
  EXPECT_THROW(outer.Check(), TMemoryBudgetExceeded);
  std::thread([] { EXPECT_EQ(TMemoryBudget::Current(), nullptr); }).join();
}

TEST(PageToLines, WesternCodePage) {
  CodePageScope scope("windows-1252");
  // A Greek letter has no place in windows-1252: the default character. UTF-8
  // bytes are read as two windows-1252 characters and come back as the same
  // bytes.
  EXPECT_EQ(ToLines("<p>&alpha; &eacute; \xE9</p><p>\xC3\xA9</p>"), (Lines{"? \xE9 \xE9", "\xC3\xA9"}));
}

TEST(PageToLines, Utf8CodePage) {
  CodePageScope scope("UTF-8");
  // An invalid byte widens to U+FFFD, which UTF-8 can write back.
  EXPECT_EQ(ToLines("<p>&alpha; \xC3\xA9</p><p>\xE9</p>"), (Lines{"\xCE\xB1 \xC3\xA9", "\xEF\xBF\xBD"}));
}

TEST(PageToLines, JapaneseCodePage) {
  CodePageScope scope("windows-932");
  // Two bytes a character, the second one in the ASCII range; e-acute is not in the page.
  EXPECT_EQ(ToLines("<p>&#x8868;&eacute;\x95\x5C</p>"), (Lines{"\x95\x5C?\x95\x5C"}));
}

// Only the Linux build reads a page in the encoding it declares; the Windows build reads every
// page in the ANSI code page.
#ifndef _WIN32
// A page is read in the encoding it declares; the lines are in the system code page (UTF-8).
TEST(PageToLines, PagesInTheirOwnEncoding) {
  CodePageScope scope("UTF-8");
  struct Case {
    const char* What;
    const char* ContentType;
    std::string Page;
    Lines Expected;
  };
  const auto utf16 = [](std::u16string_view text, bool bigEndian) {
    std::string bytes;
    for (char16_t c : text) {
      const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
      bytes += bigEndian ? high : low;
      bytes += bigEndian ? low : high;
    }
    return bytes;
  };
  const std::vector<Case> cases = {
      {"Latin-1 by its meta element",
       "",
       "<meta charset=iso-8859-1><p>Caf\xE9 cr\xE8me</p>",
       {"Caf\xC3\xA9 cr\xC3\xA8me"}},
      {"windows-1251 by the header",
       "text/html; charset=windows-1251",
       "<p>\xD6\xE5\xED\xE0 100</p>",
       {"\xD0\xA6\xD0\xB5\xD0\xBD\xD0\xB0 100"}},
      {"another windows-1251 word is another line",
       "text/html; charset=windows-1251",
       "<p>\xCC\xE0\xEC\xE0 100</p>",
       {"\xD0\x9C\xD0\xB0\xD0\xBC\xD0\xB0 100"}},
      {"the header wins over the meta element",
       "text/html; charset=iso-8859-2",
       "<meta charset=koi8-r><p>\xB1</p>",
       {"\xC4\x85"}},
      {"http-equiv",
       "",
       "<meta http-equiv=Content-Type content='text/html; charset=gb2312'><p>\xD6\xD0\xCE\xC4</p>",
       {"\xE4\xB8\xAD\xE6\x96\x87"}},
      {"UTF-16LE with its mark", "", "\xFF\xFE" + utf16(u"<p>\u0436 x</p>", false), {"\xD0\xB6 x"}},
      {"UTF-16BE with its mark", "", "\xFE\xFF" + utf16(u"<p>\u0436 x</p>", true), {"\xD0\xB6 x"}},
      // The mark comes before the header's label.
      {"UTF-16LE with its mark served as Latin-1",
       "text/html; charset=iso-8859-1",
       "\xFF\xFE" + utf16(u"<p>\u0436 x</p>", false),
       {"\xD0\xB6 x"}},
      {"UTF-8 with its mark served as windows-1251",
       "text/html; charset=windows-1251",
       "\xEF\xBB\xBF<p>\xD0\xB6</p>",
       {"\xD0\xB6"}},
      // Browsers do not decode UTF-7: its "+ADw-" stays text and never becomes markup.
      {"UTF-7 is unknown",
       "text/html; charset=utf-7",
       "<p>+ADw-b+AD4-x+ADw-/b+AD4-</p>",
       {"+ADw-b+AD4-x+ADw-/b+AD4-"}},
      {"an unknown name: the system code page",
       "text/html; charset=no-such-thing",
       "<p>\xC3\xA9</p>",
       {"\xC3\xA9"}},
      {"nothing declared: the system code page", "", "<p>\xC3\xA9 \xE9</p>", {"\xC3\xA9 \xEF\xBF\xBD"}},
  };
  for (const Case& c : cases) {
    Lines lines;
    PageToLines(c.Page, lines, c.ContentType);
    EXPECT_EQ(lines, c.Expected) << c.What;
  }
}

// Corpus pages written out in another encoding and served with it in the header read as their
// UTF-8 originals do: as many lines, none with a replacement character.
TEST(PageToLines, CorpusPagesInOtherEncodings) {
  if (testsupport::CorpusDir().empty()) GTEST_SKIP() << testsupport::kNoCorpus;
  CodePageScope scope("UTF-8");
  struct Case {
    const char* File;
    const char* Encoding;
  };
  const Case cases[] = {{"04-rp-pl.html", "windows-1250"},
                        {"06-wiadomosci-gazeta-pl.html", "iso-8859-2"},
                        {"22-baike-baidu-com.html", "gb2312"},
                        {"05-archive-he-xinhuanet-com.html", "gb2312"}};
  const std::string replacement = "\xEF\xBF\xBD";
  for (const Case& c : cases) {
    const std::string original = CorpusPage(c.File);
    std::string encoded;
    ASSERT_TRUE(platform::Narrow(c.Encoding, platform::WidenSystem(original), encoded)) << c.Encoding;
    const Lines expected = ToLines(original);
    Lines lines;
    PageToLines(encoded, lines, std::string("text/html; charset=") + c.Encoding);
    EXPECT_EQ(lines.size(), expected.size()) << c.File;
    std::size_t replaced = 0;
    for (const std::string& line : lines) replaced += line.find(replacement) != std::string::npos;
    EXPECT_EQ(replaced, 0u) << c.File << " in " << c.Encoding;
  }
}
// Real pages served without a charset in their header, whose meta element comes after the
// first 1024 bytes (a long comment or script before it): read in their own encoding all the same.
TEST(PageToLines, CorpusPagesDeclaringTheirEncodingLateInTheHead) {
  if (testsupport::CorpusDir().empty()) GTEST_SKIP() << testsupport::kNoCorpus;
  CodePageScope scope("UTF-8");
  const std::string replacement = "\xEF\xBF\xBD";
  for (const char* file :
       {"04-rp-pl.html", "05-archive-he-xinhuanet-com.html", "06-wiadomosci-gazeta-pl.html"}) {
    Lines lines;
    PageToLines(CorpusPage(file), lines);
    EXPECT_GT(lines.size(), 20u) << file;
    std::size_t replaced = 0;
    for (const std::string& line : lines) replaced += line.find(replacement) != std::string::npos;
    EXPECT_EQ(replaced, 0u) << file;
  }
}
#endif

TEST(PageToLines, ShortDoctypePage) {
  EXPECT_EQ(
      ToLines(ReadFileBytes(PV_SOURCE_DIR "/tests/data/short-doctype.html")),
      (Lines{"Pagevigil test page", "Watched page",
             "This is the first paragraph of a page that starts with the "
             "short document type.",
             "* First item", "* Second item with a link http://next.html", "Last paragraph & an entity."}));
}

// Whether `wanted` occur in `lines` in this order (other lines may stand
// between them).
::testing::AssertionResult InOrder(const Lines& lines, const Lines& wanted) {
  size_t at = 0;
  for (const std::string& want : wanted) {
    while (at < lines.size() && lines[at] != want) ++at;
    if (at == lines.size())
      return ::testing::AssertionFailure() << "missing or out of order: \"" << want << "\"";
    ++at;
  }
  return ::testing::AssertionSuccess();
}

TEST(PageToLines, CorpusPageOfTables) {
  using testsupport::SystemText;
  if (testsupport::CorpusDir().empty()) GTEST_SKIP() << testsupport::kNoCorpus;
  const Lines lines = ToLines(CorpusPage("20-hundeverein-kreisunna-de.html"));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "Hunde Verein Kreis Unna 1990 e. V.");
  // The page's letters come out in the system code page.
  EXPECT_TRUE(InOrder(
      lines, {"* Home http://index.html", SystemText("* Beitrittserkl\xC3\xA4rung http://aktuelles.html"),
              "* Galerie http://galerie.html",
              SystemText("Wir wollen alle einen Hund, den wir in jede "
                         "Gastst\xC3\xA4tte, in jedes Hotel und in "
                         "jeden Urlaub mitnehmen k\xC3\xB6nnen.")}));
  // The footer's h6 is placed beside the empty link, whose address then stands
  // alone.
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
            (Lines{"http://index.html", SystemText("zur\xC3\xBC"
                                                   "ck zur Startseite")}));
}

TEST(PageToLines, CorpusPageWithCode) {
  if (testsupport::CorpusDir().empty()) GTEST_SKIP() << testsupport::kNoCorpus;
  const Lines lines = ToLines(CorpusPage("19-flowfx-de.html"));
  EXPECT_TRUE(InOrder(lines, {
                                 "Copy & paste from tmux to system clipboard | FlowFX",
                                 "Skip to main content http://#content ",
                                 "* Blog http://../../ ",
                                 "As usual, StackOverflow "
                                 "https://unix.stackexchange.com/a/349020 knows the answer. In "
                                 "short:",
                                 // An empty span opens the pre: after it the code is ordinary
                                 // text, one line.
                                 "# .tmux.conf set-option -g mouse on set-option -s "
                                 "set-clipboard off bind-key -T "
                                 "copy-mode-vi MouseDragEnd1Pane send-keys -X "
                                 "copy-pipe-and-cancel \"xclip -se c -i\" ",
                                 "* linux http://../../categories/linux/",
                             }));
}

}  // namespace
}  // namespace pv::html
