/*
 * Runs the formatters over small documents and compares the text they produce. Trees come either
 * from nested N values, which Make turns into DOM nodes, or from THtmlParser, and both sides of a
 * comparison usually pass through Show so that line breaks are readable. FormatDocument returns
 * the whole text, while FormatDocumentInto hands it line by line to a TLineSink and takes the
 * document element out of the document. TStringBuilder and the white space helpers are also tested
 * on their own.
 */
#include "html/Formatter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "html/DomCore.h"
#include "html/HtmlParser.h"

namespace pv::html {
namespace {

// A node to build: an element with attributes and children, or a leaf of
// another kind.
struct N {
  // Decides which of the other fields Make reads; Attrs and Kids count for elements alone and are
  // ignored for a leaf.
  int32_t Kind;
  std::u16string Name;   // element, entity reference, PI target
  std::u16string Value;  // text, comment, CDATA, PI data
  std::vector<std::pair<std::u16string, std::u16string>> Attrs;
  std::vector<N> Kids;
};

N E(std::u16string name, std::vector<N> kids = {}) {
  return {ELEMENT_NODE, std::move(name), u"", {}, std::move(kids)};
}
N EA(std::u16string name, std::vector<std::pair<std::u16string, std::u16string>> attrs,
     std::vector<N> kids = {}) {
  return {ELEMENT_NODE, std::move(name), u"", std::move(attrs), std::move(kids)};
}
N T(std::u16string text) {
  return {TEXT_NODE, u"", std::move(text), {}, {}};
}
N R(std::u16string name) {
  return {ENTITY_REFERENCE_NODE, std::move(name), u"", {}, {}};
}
N C(std::u16string text) {
  return {COMMENT_NODE, u"", std::move(text), {}, {}};
}
N CD(std::u16string text) {
  return {CDATA_SECTION_NODE, u"", std::move(text), {}, {}};
}
N PI(std::u16string target, std::u16string data) {
  return {PROCESSING_INSTRUCTION_NODE, std::move(target), std::move(data), {}, {}};
}

// Builds the node for n and, for an element, its whole subtree by calling itself for each kid. The
// caller owns the result until it is appended. Recursion depth equals tree depth, so very deep
// trees have to be built in a loop instead.
std::unique_ptr<TNode> Make(TDocument& doc, const N& n) {
  switch (n.Kind) {
    case ELEMENT_NODE: {
      std::unique_ptr<TElement> element = doc.CreateElement(n.Name);
      for (const auto& [name, value] : n.Attrs) {
        std::unique_ptr<TAttr> attr = doc.CreateAttribute(name);
        // An attribute holds its value as a text child, so the formatter has to gather the value
        // from child nodes.
        attr->AppendChild(doc.CreateTextNode(value));
        element->SetAttributeNode(std::move(attr));
      }
      for (const N& kid : n.Kids) element->AppendChild(Make(doc, kid));
      return element;
    }
    case TEXT_NODE:
      return doc.CreateTextNode(n.Value);
    case ENTITY_REFERENCE_NODE:
      return doc.CreateEntityReference(n.Name);
    case COMMENT_NODE:
      return doc.CreateComment(n.Value);
    case CDATA_SECTION_NODE:
      return doc.CreateCDATASection(n.Value);
    // Any kind not listed above ends up here as a processing instruction, so a new kind of N needs
    // its own case first.
    default:
      return doc.CreateProcessingInstruction(n.Name, n.Value);
  }
}

// A document whose children are `top` (at most one element among them).
std::unique_ptr<TDocument> Build(const std::vector<N>& top) {
  std::unique_ptr<TDocument> doc = DomImplementation::CreateEmptyDocument(nullptr);
  for (const N& n : top) doc->AppendChild(Make(*doc, n));
  return doc;
}

std::u16string Format(const std::vector<N>& top) {
  std::unique_ptr<TDocument> doc = Build(top);
  // A new formatter for each call, so pre, link or output state from one tree can't leak into the
  // next.
  TTextFormatter formatter;
  return formatter.FormatDocument(*doc);
}

// Printable form for failure messages.
std::string Show(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c == u'\r') {
      out += "\\r";
    } else if (c == u'\n') {
      out += "\\n";
    } else if (c == u'\t') {
      out += "\\t";
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      out += "\\u" + std::to_string(static_cast<int>(c));
    }
  }
  return out;
}

struct TreeCase {
  const char* What;
  std::vector<N> Top;
  std::u16string Expected;
};

// html and body add no line breaks of their own, so a case sees just what its kids write: text
// that ends the body stays without a CR LF.
N Body(std::vector<N> kids) {
  return E(u"html", {E(u"body", std::move(kids))});
}

// A block wants an empty line around it, and just the missing part is added. Text a and a br leave
// one CR LF, so a following p adds one more before b, and its end adds two. For p inside div, the
// end of p already completes the empty line and the end of div adds nothing. At the start of the
// output no break is written at all.
TEST(TextFormatter, TreesGiveTheirText) {
  // Pre text keeps its white space until a nested element has been passed: after b inside pre, the
  // two spaces before d shrink to one, and even an empty span has that effect. An inner link
  // likewise ends the anchor state, so the image after it loses its alt text, yet the outer
  // address still follows. Spaces at the very start of the output go even in pre, but a tab there
  // stays.
  const std::vector<TreeCase> cases = {
      {"no document element", {T(u"loose text"), C(u"c")}, u""},
      {"text beside the document element is not written",
       {T(u"before"), Body({E(u"p", {T(u"x")})}), C(u"after")},
       u"x\r\n\r\n"},
      {"p inside div: one blank line", {Body({E(u"div", {E(u"p", {T(u"a")})})})}, u"a\r\n\r\n"},
      {"adjacent blocks",
       {Body({E(u"p", {T(u"a")}), E(u"h1", {T(u"b")}), E(u"td", {T(u"c")})})},
       u"a\r\n\r\nb\r\n\r\nc\r\n\r\n"},
      {"text then block", {Body({T(u"t"), E(u"div", {T(u"d")}), T(u"u")})}, u"t\r\n\r\nd\r\n\r\nu"},
      {"inline and table rows are not blocks",
       {Body({E(u"span", {T(u"a")}), E(u"tr", {T(u"b")}), E(u"tbody", {T(u"c")}), E(u"thead", {T(u"d")})})},
       u"abcd"},
      {"two br add one line break", {Body({T(u"a"), E(u"br"), E(u"br"), T(u"b")})}, u"a\r\nb"},
      {"br at the start writes nothing", {Body({E(u"br"), T(u"a")})}, u"a"},
      {"br after a block adds nothing", {Body({E(u"p", {T(u"a")}), E(u"br"), T(u"b")})}, u"a\r\n\r\nb"},
      {"block after a br completes one empty line",
       {Body({T(u"a"), E(u"br"), E(u"p", {T(u"b")})})},
       u"a\r\n\r\nb\r\n\r\n"},
      {"list items",
       {Body({T(u"t"), E(u"ul", {E(u"li", {T(u"a")}), E(u"li", {T(u" b")})})})},
       u"t\r\n\r\n* a\r\n\r\n* b\r\n\r\n"},
      {"nbsp between texts", {Body({T(u"x"), R(u"nbsp"), T(u"y")})}, u"x y"},
      {"nbsp at the start", {Body({R(u"nbsp"), T(u"y")})}, u"y"},
      {"nbsp after a space", {Body({T(u"x "), R(u"nbsp"), T(u"y")})}, u"x y"},
      {"nbsp after a blank line", {Body({E(u"p", {T(u"a")}), R(u"nbsp"), T(u"b")})}, u"a\r\n\r\nb"},
      {"nbsp is case-sensitive", {Body({T(u"x"), R(u"NBSP"), T(u"y")})}, u"x y"},
      {"named entities",
       {Body({T(u"a"), R(u"amp"), T(u"b"), R(u"copy"), R(u"euro"), R(u"AElig")})},
       u"a&b\u00A9\u20AC\u00C6"},
      {"unknown entity is a space", {Body({T(u"a"), R(u"zork"), T(u"b"), R(u"Amp"), T(u"c")})}, u"a b c"},
      {"white space collapses, leading space trimmed", {Body({T(u"  a \t\r\n b  ")})}, u"a b "},
      {"no space after white space across texts", {Body({T(u"a "), T(u" b"), T(u"\n"), T(u"c")})}, u"a b c"},
      {"space before the end of a block stays", {Body({E(u"p", {T(u"a ")})})}, u"a \r\n\r\n"},
      {"only spaces are trimmed, U+00A0 and U+000C are text",
       {Body({T(u"\u00A0a\u000Cb")})},
       u"\u00A0a\u000Cb"},
      {"pre keeps its white space", {Body({E(u"pre", {T(u"  x\n  y")})})}, u"x\n  y\r\n\r\n"},
      {"pre may start the output with a tab", {E(u"pre", {T(u"\tx  y")})}, u"\tx  y\r\n\r\n"},
      {"pre text after a nested element collapses",
       {Body({E(u"pre", {T(u"a  b"), E(u"b", {T(u"c")}), T(u"  d   e")})})},
       u"a  bc d e\r\n\r\n"},
      {"pre cleared by an empty nested element",
       {Body({E(u"pre", {E(u"span"), T(u"a  b")})})},
       u"a b\r\n\r\n"},
      {"link without scheme",
       {Body({EA(u"a", {{u"href", u"page.html"}}, {T(u"here")})})},
       u"here http://page.html"},
      {"link with mailto", {Body({EA(u"a", {{u"href", u"mailto:a"}}, {T(u"here")})})}, u"here mailto:a"},
      {"scheme in capitals", {Body({EA(u"a", {{u"href", u"HTTPS://x"}}, {T(u"here")})})}, u"here HTTPS://x"},
      {"gopher colon at position seven",
       {Body({EA(u"a", {{u"href", u"gopher:x"}}, {T(u"g")})})},
       u"g gopher:x"},
      {"javascript is no scheme",
       {Body({EA(u"a", {{u"href", u"javascript:go()"}}, {T(u"here")})})},
       u"here http://javascript:go()"},
      {"empty link at the start", {Body({EA(u"a", {{u"href", u"page.html"}})})}, u"http://page.html"},
      {"link without href", {Body({E(u"a", {T(u"here")})})}, u"here"},
      {"link with empty href", {Body({EA(u"a", {{u"href", u""}}, {T(u"x")})})}, u"x http://"},
      {"non-ASCII href keeps its text",
       {Body({EA(u"a", {{u"href", u"\u00E9t\u00E9.html"}}, {T(u"x")})})},
       u"x http://\u00E9t\u00E9.html"},
      {"image inside a link",
       {Body({EA(u"a", {{u"href", u"x.html"}}, {EA(u"img", {{u"alt", u"Logo"}})})})},
       u"Logo http://x.html"},
      {"image alt is not collapsed",
       {Body({EA(u"a", {{u"href", u"x"}}, {EA(u"img", {{u"alt", u" A  B"}})})})},
       u"A  B http://x"},
      {"image outside a link", {Body({EA(u"img", {{u"alt", u"Logo"}}), T(u"t")})}, u"t"},
      {"image without alt in a link",
       {Body({EA(u"a", {{u"href", u"x"}}, {E(u"img"), T(u"t")})})},
       u"t http://x"},
      {"nested link ends the anchor for the outer one",
       {Body({EA(u"a", {{u"href", u"o"}},
                 {EA(u"a", {{u"href", u"i"}}, {T(u"in")}), EA(u"img", {{u"alt", u"A"}})})})},
       u"in http://i http://o"},
      {"comments, CDATA and PIs are not written", {Body({C(u"c"), CD(u"d"), PI(u"t", u"x"), T(u"e")})}, u"e"},
      {"script and style text is written",
       {Body({E(u"script", {T(u"var a;")}), E(u"p", {T(u"p")})})},
       u"var a;\r\n\r\np\r\n\r\n"},
      {"unknown element writes its children", {Body({E(u"foo", {T(u"a")}), E(u"P", {T(u"b")})})}, u"ab"},
      {"title document element is a block", {E(u"title", {T(u"t")})}, u"t\r\n\r\n"},
      {"link document element writes its address", {EA(u"a", {{u"href", u"x"}}, {T(u"t")})}, u"t http://x"},
      {"li document element", {E(u"li", {T(u"t")})}, u"* t\r\n\r\n"},
  };
  for (const TreeCase& c : cases) {
    // Both sides are escaped so that a failure shows a missing CR or a stray U+00A0 instead of
    // invisible characters.
    EXPECT_EQ(Show(Format(c.Top)), Show(c.Expected)) << c.What;
  }
}

TEST(TextFormatter, LinkAddressResolvesEntityReferences) {
  std::unique_ptr<TDocument> doc = DomImplementation::CreateEmptyDocument(nullptr);
  // AppendChild takes over the node and returns a plain pointer to it, which stays usable while
  // doc lives. Here body itself is the document element.
  TElement* body = doc->AppendChild(doc->CreateElement(u"body"));
  TElement* a = body->AppendChild(doc->CreateElement(u"a"));
  std::unique_ptr<TAttr> href = doc->CreateAttribute(u"href");
  // The address is split over three children, with the ampersand as an entity reference. The text
  // output needs the character itself, so the parts join to ?a=1&b=2 rather than keeping &amp; as
  // the base formatter would.
  href->AppendChild(doc->CreateTextNode(u"?a=1"));
  href->AppendChild(doc->CreateEntityReference(u"amp"));
  href->AppendChild(doc->CreateTextNode(u"b=2"));
  // The move leaves href null, so its children have to be appended before this step.
  a->SetAttributeNode(std::move(href));
  a->AppendChild(doc->CreateTextNode(u"q"));
  TTextFormatter formatter;
  EXPECT_EQ(Show(formatter.FormatDocument(*doc)), "q http://?a=1&b=2");
}

TEST(TextFormatter, TextLongerThanTwiceTheInitialCapacityIsKept) {
  std::u16string longText(200'001, u'x');
  // A single different character in the middle reveals text that was shifted or copied twice,
  // which a run of equal characters would hide.
  longText[100'000] = u'y';
  // The script text comes first so that the long text arrives when the builder already holds five
  // characters, and those must survive the growth.
  const std::u16string text = Format({Body({E(u"script", {T(u"a")}), E(u"p", {T(longText)})})});
  // Five characters are a and two CR LF pairs, four are the pairs that close the p. This stops the
  // test on a mismatch because substr throws when its start lies past the end.
  ASSERT_EQ(text.size(), 5 + 200'001 + 4);
  EXPECT_EQ(text.substr(0, 5), u"a\r\n\r\n");
  EXPECT_EQ(text.substr(5, 100'000), longText.substr(0, 100'000));
  EXPECT_EQ(text.substr(5 + 100'000, 1), u"y");
  EXPECT_EQ(text.substr(5 + 200'001), u"\r\n\r\n");
}

// Builds a chain of 300,000 nested inline elements under one div. Formatting it with one call
// frame per level could exhaust the stack, and so could destroying it when doc goes out of scope,
// so both have to manage this depth.
TEST(TextFormatter, DeepNestingIsWalkedWithoutRecursion) {
  constexpr int kDepth = 300'000;
  std::unique_ptr<TDocument> doc = DomImplementation::CreateEmptyDocument(nullptr);
  TNode* node = doc->AppendChild(doc->CreateElement(u"div"));
  for (int i = 0; i < kDepth; ++i) {
    // Moves down one level each time. The text is appended to the new element before the next one,
    // so each element holds its text first and the deeper element after it.
    node = node->AppendChild(doc->CreateElement(i % 2 ? u"b" : u"span"));
    node->AppendChild(doc->CreateTextNode(u"x "));
  }
  TTextFormatter formatter;
  const std::u16string text = formatter.FormatDocument(*doc);
  std::u16string expected;
  for (int i = 0; i < kDepth; ++i) expected += u"x ";
  // The div is the sole block, so one empty line closes the whole text, however many inline
  // elements end before it.
  expected += u"\r\n\r\n";
  EXPECT_EQ(text, expected);
}

// The base formatter writes markup for comments and entity references and leaves white space in
// text alone, so both spaces before t stay. Elements add no tags, and the CDATA section and
// processing instruction leave nothing behind.
TEST(BaseFormatter, WritesEveryKindItHasAClassFor) {
  std::unique_ptr<TDocument> doc = Build({Body({C(u"c"), R(u"amp"), T(u"  t"), CD(u"d"), PI(u"x", u"y")})});
  TBaseFormatter formatter;
  EXPECT_EQ(Show(formatter.FormatDocument(*doc)), "<!--c-->&amp;  t");
}

TEST(StringBuilder, GrowsByDoublingAndCompares) {
  TStringBuilder builder(4);
  builder.Append(u"abc");
  // Three characters fit into four, so no growth may happen yet.
  EXPECT_EQ(builder.Capacity, 4);
  builder.Append(u"defghijkl");  // 12 characters: 4 -> 8 -> 16
  EXPECT_EQ(builder.Capacity, 16);
  EXPECT_EQ(builder.Length, 12);
  EXPECT_TRUE(builder.EndsWith(u""));
  EXPECT_TRUE(builder.EndsWith(u"jkl"));
  EXPECT_FALSE(builder.EndsWith(u"jk"));
  // The suffix has 13 characters and the text 12; the length has to be compared first, or the
  // check would read before the start of the buffer.
  EXPECT_FALSE(builder.EndsWith(u"xabcdefghijkl"));
  EXPECT_FALSE(builder.EndsWithWhiteSpace());
  builder.Append(u"\t");
  EXPECT_TRUE(builder.EndsWithWhiteSpace());
  EXPECT_EQ(builder.GetText(), u"abcdefghijkl\t");
}

// Doubling zero gives zero, so growth that merely doubled would never reach three characters.
// Appending an empty text to an empty buffer has to work as well.
TEST(StringBuilder, StartsFromZeroCapacity) {
  TStringBuilder builder(0);
  builder.Append(u"");
  builder.Append(u"xyz");
  EXPECT_EQ(builder.GetText(), u"xyz");
}

// Collects what a sink receives; throws at the piece numbered `failAt`, when given.
struct TPieces final : TLineSink {
  std::vector<std::string> Got;
  // Got can't reach this size, so by default no piece is refused.
  size_t FailAt = SIZE_MAX;
  void Piece(std::u16string_view piece) override {
    // Throws before storing, so Got holds exactly FailAt pieces afterwards. Counting starts at
    // zero: with FailAt 0 the first piece is already refused.
    if (Got.size() == FailAt) throw std::runtime_error("sink full");
    Got.push_back(Show(std::u16string(piece)));
  }
};

TEST(StringBuilder, SinkTakesEachPieceThatACrLfEnds) {
  TPieces pieces;
  // The small capacity makes the buffer grow while pieces are being taken out of it. The first
  // part, a and CR, fills it exactly, and its LF comes with the next append, so a line end has to
  // be recognised across the two calls.
  TStringBuilder builder(2, &pieces);
  // A CR LF split over two appends, a lone CR and LF, an empty piece, a rest without CR LF.
  for (std::u16string_view part : {u"a\r", u"\nb\rc\n", u"d\r\n\r", u"\n", u"ta", u"il"})
    builder.Append(part);
  // The appends join to a, CR LF, b CR c LF d, CR LF, CR LF, tail. A lone CR or LF doesn't cut,
  // two pairs in a row give an empty piece, and tail waits because no CR LF has ended it yet.
  EXPECT_EQ(pieces.Got, (std::vector<std::string>{"a", Show(u"b\rc\nd"), ""}));
  // The builder still answers for the whole text, the pieces handed over included.
  EXPECT_EQ(builder.Length, 16);
  EXPECT_TRUE(builder.EndsWith(u"tail"));
  EXPECT_FALSE(builder.EndsWith(u"\r\n"));
  builder.Append(u"\r\n");
  // This CR LF has already gone to the sink along with tail, so the builder has to remember how
  // the text ended. Without that, a formatter writing to a sink would add line breaks that are
  // already there.
  EXPECT_TRUE(builder.EndsWith(LineBreak));
  EXPECT_FALSE(builder.EndsWith(DoubleLineBreak));
  EXPECT_TRUE(builder.EndsWithWhiteSpace());
  EXPECT_EQ(pieces.Got.back(), "tail");
  // Unlike Length, GetText covers just the part not handed over, and here nothing is left.
  EXPECT_EQ(builder.GetText(), u"");
}

TEST(WhiteSpace, CollapseAndTrim) {
  // A run of space, tab, CR and LF becomes one space, even at either end. Vertical tab, form feed
  // and U+00A0 are ordinary characters here.
  const std::vector<std::pair<std::u16string, std::u16string>> collapse = {
      {u"", u""},
      {u"a", u"a"},
      {u" \t\r\n", u" "},
      {u"  a \t b\n", u" a b "},
      {u"a\u000B\u000C\u00A0b", u"a\u000B\u000C\u00A0b"},
  };
  for (const auto& [in, out] : collapse) EXPECT_EQ(Show(CollapseWhiteSpace(in)), Show(out)) << Show(in);
  // Trimming removes leading spaces alone and stops at the first other character, so a tab or CR
  // at the front protects whatever follows it.
  const std::vector<std::pair<std::u16string, std::u16string>> trim = {
      {u"", u""}, {u"   ", u""}, {u"  a ", u"a "}, {u"\t a", u"\t a"}, {u" \r\na", u"\r\na"}};
  for (const auto& [in, out] : trim) EXPECT_EQ(Show(TrimLeadingSpaces(in)), Show(out)) << Show(in);
}

// Whole pages as the parser really builds them.
struct PageCase {
  const char* What;
  std::u16string Page;
  std::u16string Expected;
};

TEST(TextFormatter, PagesGiveTheirText) {
  const std::vector<PageCase> cases = {
      {"implied html and body", u"<p>a<p>b", u"a\r\n\r\nb\r\n\r\n"},
      {"head and title", u"<html><head><title>T</title></head><body>x<br>y</body></html>",
       u"T\r\n\r\nx\r\ny"},
      {"lone ampersand and numeric no-break space", u"<p>AT & T&#160;x&nbsp;y</p>",
       u"AT & T\u00A0x y\r\n\r\n"},
      {"unquoted href path closes the link at once", u"<p>see <a href=/path>text</a></p>",
       u"see http://text\r\n\r\n"},
      {"two br and text without html or body", u"a<br><br>b", u"b\r\n"},
      {"trailing junk after the top element", u"<html><body><p>x</p></body></html>AT&T", u"x\r\n\r\n&"},
      {"list", u"<ul><li>one<li>two</ul>", u"* one\r\n\r\n* two\r\n\r\n"},
      {"table cells", u"<table><tr><td>a<td>b</table>", u"a\r\n\r\nb\r\n\r\n"},
      {"comment and CDATA", u"<p>a<!-- c -->b<![CDATA[d]]>e</p>", u"abe\r\n\r\n"},
  };
  for (const PageCase& c : cases) {
    THtmlParser parser;
    std::unique_ptr<TDocument> doc = parser.Parse(c.Page);
    TTextFormatter formatter;
    EXPECT_EQ(Show(formatter.FormatDocument(*doc)), Show(c.Expected)) << c.What;
  }
}

// Piece by piece, the text is the same as the whole one cut at each CR LF, and the tree goes
// as it is written; a failure halfway leaves a document that still destroys cleanly.
TEST(TextFormatter, PiecesToASinkMatchTheWholeText) {
  const std::u16string pages[] = {
      u"<p>a<p>b",
      u"<html><head><title>T</title></head><body>x<br>y<pre>p\r\nq</pre></body></html>",
      u"<ul><li>one<li><a href=x><img alt=i>two</a></ul><table><tr><td>a<td>b</table>tail",
      u"<!-- c --><html><body><b><i>deep<p>block</i></b></body></html><!-- after -->",
  };
  for (const std::u16string& page : pages) {
    THtmlParser parser;
    std::unique_ptr<TDocument> whole = parser.Parse(page);
    TTextFormatter formatter;
    const std::u16string text = formatter.FormatDocument(*whole);
    std::vector<std::string> cut;
    // Cuts as the sink should: each CR LF ends a piece and is dropped. The text of the first page,
    // a and b each followed by two pairs, gives a, an empty piece, b, an empty piece. Anything
    // after the last CR LF is left out, since the sink doesn't get it either.
    for (size_t from = 0, at; (at = text.find(u"\r\n", from)) != std::u16string::npos; from = at + 2)
      cut.push_back(Show(text.substr(from, at - from)));

    THtmlParser parser2;
    // Parsed a second time because FormatDocumentInto uses up the tree it writes.
    std::unique_ptr<TDocument> doc = parser2.Parse(page);
    // Counted before formatting, while the document element is still a child; the one subtracted
    // is that element.
    const int32_t others = doc->ChildNodes().Length() - 1;
    TPieces pieces;
    TTextFormatter formatter2;
    formatter2.FormatDocumentInto(*doc, pieces);
    EXPECT_EQ(pieces.Got, cut) << Show(page);
    EXPECT_EQ(doc->DocumentElement(), nullptr) << Show(page);
    EXPECT_EQ(doc->ChildNodes().Length(), others) << Show(page);  // comments around it stay

    // Fails once at each piece, so the tree is abandoned at every stage. The limit is cut.size()
    // because a sink with no further piece to refuse would not throw.
    for (size_t failAt = 0; failAt < cut.size(); ++failAt) {
      THtmlParser parser3;
      std::unique_ptr<TDocument> partial = parser3.Parse(page);
      TPieces failing;
      failing.FailAt = failAt;
      TTextFormatter formatter3;
      EXPECT_THROW(formatter3.FormatDocumentInto(*partial, failing), std::runtime_error);
      // The exception has to pass through to the caller with no further piece offered and none
      // lost before it.
      EXPECT_EQ(failing.Got.size(), failAt);
      // What was not written yet is destroyed with the document (AddressSanitizer checks).
    }
  }
}

}  // namespace
}  // namespace pv::html
