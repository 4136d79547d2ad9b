/*
 * Checks the trees THtmlParser builds, mostly by comparing the DumpCompact text of a parsed
 * document with an expected string. The table-driven tests send each page through CheckTrees,
 * ParseToDump and Widen with a new parser per row, so rows share no state. Other tests keep one
 * parser to see what persists or starts over between calls to Parse. The corpus test compares the
 * sorted content of reader and tree instead of a dump, and the hostile-page test walks its large
 * trees node by node and dumps only small parts.
 */
#include "html/HtmlParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "html/DomDump.h"
#include "tests/support/Corpus.h"
#include "tests/support/HostilePages.h"
#include "tests/support/PageContent.h"
#include "tests/support/TempFiles.h"

namespace pv::html {
namespace {

// The tests' pages are ASCII or Latin-1, so widening byte by byte is exact.
std::u16string Widen(std::string_view bytes) {
  std::u16string wide;
  wide.reserve(bytes.size());
  // The step through unsigned char matters where char is signed: byte 0xE9 would otherwise be
  // sign-extended to 0xFFE9 instead of becoming 0x00E9.
  for (char c : bytes) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  return wide;
}

std::string ParseToDump(std::string_view page) {
  THtmlParser parser;
  std::unique_ptr<TDocument> doc = parser.Parse(Widen(page));
  return DumpCompact(*doc);
}

// The page is a C string, so a row's text ends at its first NUL; a page with a NUL inside needs a
// test of its own.
struct TreeCase {
  const char* name;
  const char* page;
  const char* tree;
};

// EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name and
// page identify the one that failed.
void CheckTrees(const std::vector<TreeCase>& cases) {
  for (const TreeCase& c : cases) EXPECT_EQ(ParseToDump(c.page), c.tree) << c.name << ": " << c.page;
}

// Only elements bring in html and body: bare text stays directly under the document. In "p beside
// b" the p leaves the open b for the body, so the later end tag of b finds nothing to close and
// "z" joins "y" inside the p.
TEST(HtmlParser, ImpliedElementsAndPlacement) {
  CheckTrees({
      {"empty page", "", ""},
      {"text only", "hello", "\"hello\""},
      {"p does not nest", "<p>a<p>b", "html(body(p(\"a\") p(\"b\")))"},
      {"p inside div", "<div><p>a<p>b</div>", "html(body(div(p(\"a\") p(\"b\"))))"},
      {"list items", "<ul><li>a<li>b</ul>", "html(body(ul(li(\"a\") li(\"b\"))))"},
      {"nested lists", "<ol><li>a<ul><li>b</ul><li>c</ol>",
       "html(body(ol(li(\"a\" ul(li(\"b\"))) li(\"c\"))))"},
      {"definition list", "<dl><dt>a<dd>b", "html(body(dl(dt(\"a\") dd(\"b\"))))"},
      {"table without tbody", "<table><tr><td>a<td>b<tr><td>c</table>",
       "html(body(table(tr(td(\"a\") td(\"b\")) tr(td(\"c\")))))"},
      {"table sections and columns", "<table><colgroup><col><col></colgroup><tbody><tr><td>x",
       "html(body(table(colgroup(col col) tbody(tr(td(\"x\"))))))"},
      {"cell without row", "<td>x", "html(body(td(\"x\")))"},
      {"options", "<select><option>a<option>b</select>", "select(option(\"a\") option(\"b\"))"},
      {"p under inline only", "<html><body><b><p>x", "html(body(b p(\"x\")))"},
      {"block leaves the p", "<p>a<table><tr><td><p>b</td></tr></table>c",
       "html(body(p(\"a\") table(tr(td(p(\"b\")))) \"c\"))"},
      {"heading holds a heading", "<h1>a<h2>b</h2>c", "html(body(h1(\"a\" h2(\"b\") \"c\")))"},
      {"p beside b", "<html><body><b>x<p>y</b>z", "html(body(b(\"x\") p(\"y\" \"z\")))"},
      {"head, then body made", "<html><head><title>t</title></head><p>x",
       "html(head(title(\"t\")) body(p(\"x\")))"},
      {"top element title", "<title>t</title><p>x", "title(\"t\" body(p(\"x\")))"},
      {"inline top element", "<b><p>x", "b(body(p(\"x\")))"},
      {"xml declaration", "<?xml version=\"1.0\"?><html><p>x",
       "?xml[version=\"1.0\" ?](html body(p(\"x\")))"},
  });
}

// A repeated attribute keeps its last value and moves to the end: x=1 y=2 x=3 gives y="2", then
// x="3". An end tag closes every element opened inside its match, while one without a match leaves
// no node and does not split the open element, only the text around it.
TEST(HtmlParser, UnknownAndEmptyElementsAndEndTags) {
  CheckTrees({
      {"unknown element", "<p><foo>a</foo>b", "html(body(p(foo(\"a\") \"b\")))"},
      {"empty elements", "<p>a<br>b<img src=x alt=y>c</br>d",
       "html(body(p(\"a\" br \"b\" img[src=\"x\" alt=\"y\"] \"c\" \"d\")))"},
      {"slash closes", "<p><span/>x", "html(body(p(span \"x\")))"},
      {"end tag closes several", "<div><b><i>x</div>y", "html(body(div(b(i(\"x\"))) \"y\"))"},
      {"unmatched end tag", "<p>a</x>b", "html(body(p(\"a\" \"b\")))"},
      {"case of end tag", "<DIV>a</Div>b", "html(body(div(\"a\") \"b\"))"},
      {"attributes", "<a href=\"x&amp;y\" b>t</a>", "a[href=\"x&amp;y\" b](\"t\")"},
      {"repeated attribute", "<a x=1 y=2 x=3>", "a[y=\"2\" x=\"3\"]"},
  });
}

// A parser told which attributes to keep leaves the others out, values and entities
// included, and the rest of the page lands where it would anyway.
TEST(HtmlParser, AttributesLeftOut) {
  // HREF and href count as one name, so the later value "w" replaces the first along with its
  // entity. The entities in title and id must vanish with their attributes and not turn up as
  // content of the p or a.
  const char* page =
      "<p title=\"a &amp; b\" class=c>x<a HREF=\"u&amp;v\" href=w id=&lt;>t</a>"
      "<img alt=\"i\" src=s>y</p>";
  THtmlParser parser;
  parser.KeepOnlyAttributes({u"href", u"alt"});
  EXPECT_EQ(DumpCompact(*parser.Parse(Widen(page))),
            "html(body(p(\"x\" a[href=\"w\"](\"t\") img[alt=\"i\"] \"y\")))");
  // The same parser keeps every attribute again once told to.
  parser.KeepOnlyAttributes({});
  // An empty list means no filter, not "keep nothing".
  EXPECT_EQ(DumpCompact(*parser.Parse(Widen("<a id=1 href=2>"))), "a[id=\"1\" href=\"2\"]");
}

// The first element becomes the top one, whatever it is. In "texts around br" the first br takes
// that place, "y" goes to the document, and the second br goes into a body made inside the first,
// where "z" follows it.
TEST(HtmlParser, DocumentLevelNodes) {
  CheckTrees({
      {"comment first", "<!--c--><p>x", "<!--c--> html(body(p(\"x\")))"},
      {"doctype",
       "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\"><p>x",
       "<!DOCTYPE HTML \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\"> "
       "html(body(p(\"x\")))"},
      {"last doctype wins", "<!DOCTYPE a PUBLIC \"1\"><!DOCTYPE b PUBLIC \"2\">", "<!DOCTYPE b \"2\" \"\">"},
      {"p after the top element", "<html><body>a</body></html><p>b", "html(body(\"a\" p(\"b\")))"},
      {"text and comment after the top element", "<html></html>t<!--c-->", "html \"t\" <!--c-->"},
      {"texts around br", "x<br>y<br>z", "\"x\" br(body(br \"z\")) \"y\""},
      {"inline element closed at the top", "<b><i>x</b>y", "b(i(\"x\")) \"y\""},
  });
}

// What the document would refuse at its top goes to the body section, and the page goes on.
TEST(HtmlParser, RefusedAppendsGoToTheBodySection) {
  // Text is accepted at the document's top but an entity reference is not, so "AT&T" after the
  // closed html is split: the two texts stay at the top and the entity lands in the body. An
  // inline element sent to the body takes what follows with it, as "y" after the b shows.
  CheckTrees({
      {"entity before the first tag", "&amp;<p>x", "html(body(&amp; p(\"x\")))"},
      {"CDATA before the first tag", "<![CDATA[x]]>t", "html(body(<![CDATA[x]]>)) \"t\""},
      {"CDATA in html", "<html><![CDATA[x]]><p>", "html(<![CDATA[x]]> body(p))"},
      {"entity after the top element", "<html><body><p>a</p></body></html>AT&T",
       "html(body(p(\"a\") &amp;)) \"AT\" \"T\""},
      {"inline after the top element", "<html><body><p>a</p></body></html><b>x</b>y",
       "html(body(p(\"a\") b(\"x\") \"y\"))"},
      {"inline after the top element, again", "<html><body><b><i>x</i></b></body></html><p>z<i>w",
       "html(body(b(i(\"x\")) p(\"z\" i(\"w\"))))"},
      {"page without html", "<!DOCTYPE html><meta charset=utf-8><title>T</title><p>Hello",
       "<!DOCTYPE html \"\" \"\"> meta[charset=\"utf-8\"](body(title(\"T\") p(\"Hello\")))"},
      {"script before html", "<script>var a;</script><html><body><p>x</p></body></html>",
       "script(\"var a;\" body(html(body) p(\"x\")))"},
      {"html closed by its unquoted value", "<html xmlns=http://www.w3.org/1999/xhtml><body><p>x",
       "html[xmlns=\"http:\"](body(body p(\"x\")))"},
      {"PHP warning before the page",
       "<br />\n<b>Warning</b>: x in y on line 3<br />\n<html><head><title>T</title></head><body><p>Hi</p>"
       "</body></html>",
       "br(body(b(\"Warning\") \": x in y on line 3\" br \"\\n\" html(head(title(\"T\")) body) p(\"Hi\"))) "
       "\"\\n\""},
  });
}

TEST(HtmlParser, ShortDoctypePage) {
  const std::string page = testsupport::ReadFileBytes(PV_SOURCE_DIR "/tests/data/short-doctype.html");
  // An empty page parses to an empty dump, so stopping here tells a fixture that gave no bytes
  // from a wrong tree.
  ASSERT_FALSE(page.empty());
  // Line breaks between tags are text nodes of their own, so reformatting the fixture changes this
  // tree.
  EXPECT_EQ(
      ParseToDump(page),
      "<!DOCTYPE html \"\" \"\"> \"\\n\" html[lang=\"en\"](\"\\n\" head(\"\\n\" meta[charset=\"utf-8\"] "
      "\"\\n\" title(\"Pagevigil test page\") \"\\n\") \"\\n\" body(\"\\n\" h1(\"Watched page\") \"\\n\" "
      "p(\"This is the first paragraph of a page that starts with the short document type.\") \"\\n\" "
      "ul(\"\\n\" li(\"First item\") \"\\n\" li(\"Second item with \" a[href=\"next.html\"](\"a link\")) "
      "\"\\n\") \"\\n\" p(\"Last paragraph \" &amp; \" an entity.\") \"\\n\") \"\\n\") \"\\n\"");
}

TEST(HtmlParser, EachParseStartsAfresh) {
  THtmlParser parser;
  // The unfinished value still yields href="x". If the open tag carried over, the next page's
  // "<p>y" would be taken for more of it.
  std::unique_ptr<TDocument> first = parser.Parse(u"<p>a<a href=\"x");  // ends inside a start tag
  std::unique_ptr<TDocument> second = parser.Parse(u"<p>y");
  std::unique_ptr<TDocument> third = parser.Parse(u"");
  // The dumps are taken only after all three parses, which also shows that a document is not
  // altered by later use of its parser.
  EXPECT_EQ(DumpCompact(*first), "html(body(p(\"a\" a[href=\"x\"])))");
  EXPECT_EQ(DumpCompact(*second), "html(body(p(\"y\")))");
  EXPECT_EQ(DumpCompact(*third), "");
  EXPECT_NE(first.get(), second.get());
}

// Everything the reader reports outside attribute values has its node in the tree: a real page
// never loses its tail.
TEST(HtmlParser, CorpusPagesKeepAllTheirContent) {
  if (testsupport::CorpusDir().empty()) GTEST_SKIP() << testsupport::kNoCorpus;
  const std::vector<std::filesystem::path> pages = testsupport::CorpusPages();
  // A corpus directory that is set but holds no pages must fail, or the loop below would pass
  // without checking anything.
  ASSERT_FALSE(pages.empty()) << testsupport::CorpusDir();
  for (const auto& path : pages) {
    const std::u16string page = Widen(testsupport::ReadFileBytes(path.string()));
    THtmlParser parser;
    std::unique_ptr<TDocument> doc = parser.Parse(page);
    // Both lists come from the same widened string, so the page's real encoding does not affect
    // the comparison.
    std::vector<std::u16string> expected = testsupport::ReaderContent(page);
    std::vector<std::u16string> actual = testsupport::TreeContent(*doc);
    // The tree may hold content in another order than it was read: "x<br>y<br>z" is read x, y, z
    // but stored x, z, y. Sorting removes the order and keeps the counts, so a lost or doubled
    // piece still shows, though a misplaced one does not.
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    // Comparing inside EXPECT_TRUE keeps the failure message to the file name instead of printing
    // two whole pages.
    EXPECT_TRUE(expected == actual) << path.filename();
    EXPECT_NE(doc->DocumentElement(), nullptr) << path.filename();
  }
}

// The adversarial pages at a moderate size: built to the end, with the shape the rules give.
TEST(HtmlParser, HostilePages) {
  using testsupport::THostileKind;
  const size_t n = 20000;
  for (THostileKind kind : testsupport::AllHostileKinds) {
    SCOPED_TRACE(testsupport::HostileKindName(kind));
    THtmlParser parser;
    std::unique_ptr<TDocument> doc = parser.Parse(Widen(testsupport::MakeHostilePage(kind, n)));
    // There is no default, so a new kind needs its own case for its tree to be checked. A failed
    // ASSERT in a case ends the whole test, leaving the later kinds unread.
    switch (kind) {
      case THostileKind::NestedInline: {
        const TNode* at = doc->DocumentElement();
        size_t depth = 0;
        while (at != nullptr && at->NodeName() == u"b") {
          ++depth;
          ASSERT_EQ(at->FirstChild()->NodeValue(), u"x");
          // Each b holds the text "x" and then the next b, so the second child leads one level
          // down. A loop instead of recursion keeps the walk's stack use constant at 20000 levels.
          at = at->ChildNodes().Item(1);
        }
        EXPECT_EQ(depth, n);
        break;
      }
      case THostileKind::UnmatchedEndTags: {
        const TNode* at = doc->DocumentElement()->FirstChild();  // body
        ASSERT_EQ(at->NodeName(), u"body");
        size_t depth = 0;
        // Following first children down to null demands a div at every level, so the unmatched end
        // tags may neither close one nor leave a node in front of the next.
        for (at = at->FirstChild(); at != nullptr; at = at->FirstChild()) {
          ASSERT_EQ(at->NodeName(), u"div");
          ++depth;
        }
        EXPECT_EQ(depth, n);
        break;
      }
      case THostileKind::BigText:
        // The long text must arrive as a single node directly under the document, not cut into
        // pieces.
        ASSERT_EQ(doc->ChildNodes().Length(), 1);
        EXPECT_EQ(static_cast<const TTextNode*>(doc->FirstChild())->Length(), static_cast<int32_t>(n));
        break;
      case THostileKind::ManyAttributes: {
        // The p may be the top element itself or sit under html and body. Finding a0 on the top
        // element decides which; otherwise two steps through first children reach it.
        const TElement* p =
            doc->DocumentElement()->GetAttributeNode(u"a0") != nullptr
                ? doc->DocumentElement()
                : static_cast<const TElement*>(doc->DocumentElement()->FirstChild()->FirstChild());
        ASSERT_EQ(p->NodeName(), u"p");
        EXPECT_EQ(p->Attributes()->Length(), static_cast<int32_t>(n));
        // First, middle and last stand for the rest: a0, a10000 and a19999.
        for (size_t i : {size_t{0}, n / 2, n - 1}) {
          const std::string name = std::string("a").append(std::to_string(i));
          const TAttr* attr = p->GetAttributeNode(Widen(name));
          ASSERT_NE(attr, nullptr) << name;
          EXPECT_EQ(attr->NodeValue(), u"v");
        }
        // The text after the huge start tag must still become the content of the p.
        EXPECT_EQ(DumpCompact(*p->FirstChild()), "\"text\"");
        break;
      }
      case THostileKind::ParagraphsInInline: {
        // the p elements leave the inline elements for the body section, one after another
        const TNode* top = doc->DocumentElement();
        ASSERT_EQ(top->NodeName(), u"b");
        // The body is made once the first p arrives, after whatever the top b already held, so it
        // is the last child.
        const TNode* body = top->ChildNodes().Item(top->ChildNodes().Length() - 1);
        ASSERT_EQ(body->NodeName(), u"body");
        // A count of n direct children shows that the paragraphs are siblings and that they share
        // one body.
        ASSERT_EQ(body->ChildNodes().Length(), static_cast<int32_t>(n));
        EXPECT_EQ(DumpCompact(*body->ChildNodes().Item(static_cast<int32_t>(n) - 1)), "p(\"text\")");
        break;
      }
    }
  }
}

}  // namespace
}  // namespace pv::html
