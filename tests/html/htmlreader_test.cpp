#include "html/HtmlReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CodePage.h"
#include "tests/support/Corpus.h"
#include "tests/support/TempFiles.h"

namespace pv::html {
namespace {

// Binds all ten slots and writes one compact token per event:
//   <name  start tag          @name  attribute start    @.  attribute end
//   >  />  start tag end      </name end tag            &name  entity reference
//   "text" text               !--text comment           ![text] CDATA section
//   !DOCTYPE(name,"public","system")
class Recorder {
 public:
  // `keep`: the events of attributes outside it are counted but not written, as the parser's
  // KeepOnlyAttributes drops them.
  explicit Recorder(THtmlReader& reader, std::vector<std::u16string> keep = {})
      : reader_(reader), keep_(std::move(keep)) {
    reader.OnAttributeEnd = TReaderEvent::Bind<Recorder, &Recorder::AttributeEnd>(this);
    reader.OnAttributeStart = TReaderEvent::Bind<Recorder, &Recorder::AttributeStart>(this);
    reader.OnCDataSection = TReaderEvent::Bind<Recorder, &Recorder::CDataSection>(this);
    reader.OnComment = TReaderEvent::Bind<Recorder, &Recorder::Comment>(this);
    reader.OnDocType = TReaderEvent::Bind<Recorder, &Recorder::DocType>(this);
    reader.OnStartTagEnd = TReaderEvent::Bind<Recorder, &Recorder::StartTagEnd>(this);
    reader.OnStartTag = TReaderEvent::Bind<Recorder, &Recorder::StartTag>(this);
    reader.OnEndTag = TReaderEvent::Bind<Recorder, &Recorder::EndTag>(this);
    reader.OnEntityReference = TReaderEvent::Bind<Recorder, &Recorder::EntityReference>(this);
    reader.OnText = TReaderEvent::Bind<Recorder, &Recorder::Text>(this);
  }

  // Reads to the end; every Read that returns true must raise exactly one event.
  std::string ReadAll() {
    while (true) {
      const size_t before = events_;
      const bool more = reader_.Read();
      EXPECT_EQ(events_ - before, more ? 1u : 0u) << "at position " << reader_.Position();
      if (!more) break;
    }
    return trace_;
  }

  static std::string Escape(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) {
      if (c == u'\n') {
        out += "\\n";
      } else if (c == u'\r') {
        out += "\\r";
      } else if (c == u'\t') {
        out += "\\t";
      } else if (c < 32 || c > 126) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
    }
    return out;
  }

 private:
  // One event's token, given in pieces (appended, not concatenated: GCC 12 at -O3 takes
  // "x" + string for an overlapping copy, -Wrestrict).
  void Add(std::initializer_list<std::string_view> pieces) {
    ++events_;
    if (dropping_) return;
    if (!trace_.empty()) trace_ += ' ';
    for (std::string_view piece : pieces) trace_ += piece;
  }
  std::string Name() const { return Escape(reader_.NodeName()); }
  void AttributeEnd(THtmlReader&) {
    Add({"@."});
    dropping_ = false;
  }
  void AttributeStart(THtmlReader& r) {
    dropping_ = !keep_.empty() && std::find(keep_.begin(), keep_.end(), r.NodeName()) == keep_.end();
    Add({"@", Name()});
  }
  void CDataSection(THtmlReader& r) { Add({"![", Escape(r.NodeValue()), "]"}); }
  void Comment(THtmlReader& r) { Add({"!--", Escape(r.NodeValue())}); }
  void DocType(THtmlReader& r) {
    Add({"!DOCTYPE(", Name(), ",\"", Escape(r.PublicID()), "\",\"", Escape(r.SystemID()), "\")"});
  }
  void StartTagEnd(THtmlReader& r) {
    dropping_ = false;
    Add({r.IsEmptyElement() ? "/>" : ">"});
  }
  void StartTag(THtmlReader&) { Add({"<", Name()}); }
  void EndTag(THtmlReader&) { Add({"</", Name()}); }
  void EntityReference(THtmlReader&) { Add({"&", Name()}); }
  void Text(THtmlReader& r) { Add({"\"", Escape(r.NodeValue()), "\""}); }

  THtmlReader& reader_;
  std::vector<std::u16string> keep_;
  bool dropping_ = false;
  std::string trace_;
  size_t events_ = 0;
};

std::string Trace(std::u16string source) {
  THtmlReader reader;
  Recorder recorder(reader);
  reader.SetSourceText(std::move(source));
  return recorder.ReadAll();
}

std::string TraceBytes(std::string_view bytes) {
  THtmlReader reader;
  Recorder recorder(reader);
  reader.SetSourceBytes(bytes);
  return recorder.ReadAll();
}

struct Case {
  std::u16string source;
  std::string trace;
};

void ExpectTraces(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(Trace(c.source), c.trace) << Recorder::Escape(c.source);
}

TEST(HtmlReaderTest, TagsAttributesAndText) {
  ExpectTraces({
      {u"", ""},
      {u"plain text\r\n", R"("plain text\r\n")"},
      {u"<a href=\"x&amp;y\" b>t</a>", R"(<a @href "x" &amp "y" @. @b @. > "t" </a)"},
      {u"<DIV Class=Big>x</DIV >", R"(<div @class "Big" @. > "x" </div)"},
      {u"<BR/>", R"(<br />)"},
      {u"<br / >", R"(<br />)"},
      {u"<a b = 'c' d=\"e'f\">", R"(<a @b "c" @. @d "e'f" @. >)"},
      {u"<a b=\"<p>\">", R"(<a @b "<p>" @. >)"},
      {u"<a b=>", R"(<a @b @. >)"},
      {u"<a =x>", R"(<a >)"},
      {u"<a/b>c", R"(<a /> "c")"},
      {u"<a\fb\u00a0c>", R"(<a\u000cb\u00a0c >)"},  // only TAB, LF, CR and SPACE are white space
      {u"</p junk>", R"(</p)"},
      {u"<x:y a:b=1>", R"(<x:y @a:b "1" @. >)"},
      {u"<:y>", R"(<y >)"},
  });
}

TEST(HtmlReaderTest, AttributeValues) {
  ExpectTraces({
      // An empty quoted value still has its closing quote stepped over.
      {u"<img alt=\"\" src=x>", R"(<img @alt @. @src "x" @. >)"},
      {u"<img alt='' src=x>", R"(<img @alt @. @src "x" @. >)"},
      // A slash ends an unquoted value, and the tag then ends there as an empty element.
      {u"<a href=/path/x.html>t", R"(<a @href @. /> "t")"},
      {u"<a href=http://example.org/p>t", R"(<a @href "http:" @. /> "t")"},
      // A stray quote after an unquoted value starts an attribute name.
      {u"<a href=x\"y>", R"(<a @href "x" @. @"y @. >)"},
      // References: anywhere in a quoted value, only at the start of an unquoted one.
      {u"<a t='&lt;&#65;&bad x'>", R"(<a @t &lt "A" &amp "bad x" @. >)"},
      {u"<a t=&amp;x&amp;>", R"(<a @t &amp "x&amp;" @. >)"},
      {u"<a t=\"&\">", R"(<a @t &amp @. >)"},
      {u"<A HREF=X>", R"(<a @href "X" @. >)"},
  });
}

TEST(HtmlReaderTest, References) {
  ExpectTraces({
      {u"&amp;", R"(&amp)"},
      {u"&AMP;", R"(&AMP)"},
      {u"&word and more", R"(&amp "word and more")"},
      {u"a&", R"("a" &amp)"},
      {u"&;", R"(&)"},
      {u"&a=\">;", R"(&a=">)"},                    // quotes, '=' and '>' belong to an entity name
      {u"a&b<i>c;", R"("a" &amp "b" <i > "c;")"},  // a "<" ends the name: the tag stays a tag
      {u"&b c;", R"(&amp "b c;")"},                // and so does white space
      {std::u16string(u"&amp\0;", 6), R"(&amp\u0000)"},
      {u"&#65;&#x41;&#X41;", R"("A" "A" "A")"},
      {u"&#xE9;&#xe9;", R"("\u00e9" "\u00e9")"},
      {u"&#65601;", R"("A")"},  // 65536 + 65
      {u"&#x1F600;", R"("\uf600")"},
      {u"&#;&#x;", R"("\u0000" "\u0000")"},
      {u"&#65 x", R"(&amp "#65 x")"},
      {u"&#", R"(&amp "#")"},
      {u"&#12a;", R"(&amp "#12a;")"},
  });
}

TEST(HtmlReaderTest, MarkupThatCannotBeReadFallsBackToText) {
  ExpectTraces({
      {u"< x", R"(&lt " x")"},
      {u"a <", R"("a " &lt)"},
      {u"<a", R"(&lt "a")"},
      {u"<ab", R"(<ab)"},
      {u"<ab c", R"(<ab @c)"},
      {u"</a", R"(&lt "/a")"},
      {u"</>", R"(&lt "/>")"},
      {u"</ a>", R"(&lt "/ a>")"},
      {u"<!-- c <b>x", R"(&lt "!-- c " <b > "x")"},
      {u"<![CDATA[x <b>", R"(&lt "![CDATA[x " <b >)"},
      {u"<![cdata[x]]>", R"(&lt "![cdata[x]]>")"},
      {u"<!ELEMENT x>", R"(&lt "!ELEMENT x>")"},
      {u"<!", R"(&lt "!")"},
      {u"<!--->", R"(&lt "!--->")"},
  });
}

TEST(HtmlReaderTest, CommentsAndCData) {
  ExpectTraces({
      {u"<!-- a -- > b -->z", R"(!-- a -- > b  "z")"},
      {u"<!---->", R"(!--)"},
      {u"<!-->-->", R"(!-->)"},
      {u"<![CDATA[x<y]]>z", R"(![x<y] "z")"},
      {u"<![CDATA[]]>", R"(![])"},
  });
}

TEST(HtmlReaderTest, ProcessingInstructionsAndScripts) {
  ExpectTraces({
      {u"<?xml version=\"1.0\"?>", R"(<?xml @version "1.0" @. @? @. >)"},
      {u"<script>if (a<b) x</script>", R"(<script > "if (a" <b) @x< @. />)"},
  });
}

TEST(HtmlReaderTest, DocumentTypes) {
  ExpectTraces({
      {u"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\"><p>",
       R"(!DOCTYPE(HTML,"-//W3C//DTD HTML 4.01//EN","http://www.w3.org/TR/html4/strict.dtd") <p >)"},
      {u"<!DOCTYPE html PUBLIC \"p\" 's' junk><b>", R"(!DOCTYPE(html,"p","") <b >)"},
      {u"<!DOCTYPE html SYSTEM \"about:legacy-compat\">", R"(!DOCTYPE(html,"about:legacy-compat",""))"},
      {u"<!doctype html PUBLIC 'p'>", R"(!DOCTYPE(html,"p",""))"},
      // The short form: no literal, and the tags after it are read.
      {u"<!DOCTYPE html><html><head>", R"(!DOCTYPE(html,"","") <html > <head >)"},
      {u"<!doctype HTML>\n<html>", R"(!DOCTYPE(HTML,"","") "\n" <html >)"},
      {u"<!DocType html >", R"(!DOCTYPE(html,"",""))"},
      {u"<!DOCTYPE>", R"(&lt "!DOCTYPE>")"},
      {u"<!DOCTYPE html", R"(&lt "!DOCTYPE html")"},
      {u"<!DOCTYPE html PUBLIC \"open", R"(&lt "!DOCTYPE html PUBLIC "open")"},
      {u"<!DOCTYPE html PUBLIC \"p\" \"open", R"(&lt "!DOCTYPE html PUBLIC "p" "open")"},
  });
}

// A handler that records the names the reader splits, and what the reader holds otherwise.
struct NameParts {
  std::u16string nodeName, prefix, localName, publicId, value;
  void Take(THtmlReader& r) {
    nodeName = r.NodeName();
    prefix = r.Prefix();
    localName = r.LocalName();
    publicId = r.PublicID();
    value = r.NodeValue();
  }
};

TEST(HtmlReaderTest, NamesAreSplitAtTheFirstColon) {
  const struct {
    std::u16string source, nodeName, prefix, localName;
  } cases[] = {
      {u"<x:y>", u"x:y", u"x", u"y"}, {u"<a:b:c>", u"a:b:c", u"a", u"b:c"},  {u"<:y>", u"y", u"", u"y"},
      {u"<y:>", u"y:", u"y", u""},    {u"<plain>", u"plain", u"", u"plain"},
  };
  for (const auto& c : cases) {
    THtmlReader reader;
    NameParts parts;
    reader.OnStartTag = TReaderEvent::Bind<NameParts, &NameParts::Take>(&parts);
    reader.SetSourceText(c.source);
    while (reader.Read()) {
    }
    EXPECT_EQ(parts.nodeName, c.nodeName);
    EXPECT_EQ(parts.prefix, c.prefix);
    EXPECT_EQ(parts.localName, c.localName);
  }
}

TEST(HtmlReaderTest, FieldsOfEarlierEventsAreEmptied) {
  // A DOCTYPE whose system literal is open falls back to "lt": it must not leave its
  // public identifier behind, nor a name for the text that follows.
  THtmlReader reader;
  std::vector<NameParts> seen;
  struct Sink {
    std::vector<NameParts>* seen;
    void Take(THtmlReader& r) {
      seen->emplace_back();
      seen->back().Take(r);
    }
  } sink{&seen};
  reader.OnEntityReference = TReaderEvent::Bind<Sink, &Sink::Take>(&sink);
  reader.OnText = TReaderEvent::Bind<Sink, &Sink::Take>(&sink);
  reader.SetSourceText(u"<!DOCTYPE html PUBLIC \"p\" \"open");
  while (reader.Read()) {
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].nodeName, u"lt");
  EXPECT_EQ(seen[0].publicId, u"");
  EXPECT_EQ(seen[1].nodeName, u"");
  EXPECT_EQ(seen[1].value, u"!DOCTYPE html PUBLIC \"p\" \"open");
}

TEST(HtmlReaderTest, EmptySlotsAreNotRaisedAndReadingGoesOn) {
  THtmlReader reader;
  std::vector<std::u16string> texts;
  struct Sink {
    std::vector<std::u16string>* texts;
    void Take(THtmlReader& r) { texts->emplace_back(r.NodeValue()); }
  } sink{&texts};
  reader.OnText = TReaderEvent::Bind<Sink, &Sink::Take>(&sink);
  reader.SetSourceText(u"<p class=x>a&amp;b<!--c--></p>");
  int reads = 0;
  while (reader.Read()) ++reads;
  EXPECT_EQ(reads, 10);  // <p @class "x" @. > "a" &amp "b" !--c </p  (no event is skipped)
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"x", u"a", u"b"}));
  EXPECT_EQ(reader.State(), rsContent);
}

TEST(HtmlReaderTest, StateAndPosition) {
  THtmlReader reader;
  EXPECT_EQ(reader.State(), rsContent);
  EXPECT_EQ(reader.Position(), 1);
  EXPECT_EQ(reader.QuoteChar(), 0);
  reader.SetSourceText(u"<a b='c'>");
  const TReaderState expected[] = {rsInStartTag, rsAfterAttrName, rsQuotedValue, rsInStartTag, rsContent};
  for (TReaderState state : expected) {
    ASSERT_TRUE(reader.Read());
    EXPECT_EQ(reader.State(), state);
  }
  EXPECT_EQ(reader.Position(), 10);
  EXPECT_FALSE(reader.Read());
  // A new text does not reset the state: a start tag cut at the end goes on in the next one.
  reader.SetSourceText(u"<a");
  reader.SetSourceText(u"<ab");
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.State(), rsInStartTag);
  EXPECT_FALSE(reader.Read());
  reader.SetSourceText(u" c=\"d\">");
  EXPECT_EQ(reader.Position(), 1);
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.NodeName(), u"c");
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.QuoteChar(), u'"');
}

TEST(HtmlReaderTest, NamesAreLowerCasedThroughTheCodePage) {
  const struct {
    const char* codePage;
    std::u16string source;
    std::string trace;
  } cases[] = {
      {"UTF-8", u"<D\u0130V \u00c9A=1>", R"(<d\u0130v @\u00c9a "1" @. >)"},
      {"UTF-8", u"<A\xd800>", R"(<a? >)"},  // a lone surrogate comes back as '?'
      {"windows-1252", u"<D\u0130V>", R"(<d?v >)"},
      {"windows-1252", u"<\u00c0B \u20acX=1>", R"(<\u00c0b @\u20acx "1" @. >)"},
      {"windows-1252", u"</\u0394IV>", R"(</?iv)"},
      {"windows-1252", u"<A\u200b>", R"(<a? >)"},  // not the table's a
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::SelectSystemCodePage(c.codePage));
    EXPECT_EQ(Trace(c.source), c.trace) << c.codePage;
  }
  platform::SelectSystemCodePage("UTF-8");
}

TEST(HtmlReaderTest, ShortDocTypeFixtureKeepsItsTags) {
  const std::string bytes = testsupport::ReadFileBytes(PV_SOURCE_DIR "/tests/data/short-doctype.html");
  ASSERT_FALSE(bytes.empty());
  const std::string trace = Trace(platform::WidenSystem(bytes));
  EXPECT_EQ(trace.rfind(R"(!DOCTYPE(html,"","") "\n" <html @lang "en" @. > "\n" <head > "\n" <meta)", 0), 0u)
      << trace.substr(0, 200);
  EXPECT_NE(trace.find(R"(<li > "Second item with " <a @href "next.html" @. > "a link" </a </li)"),
            std::string::npos);
  EXPECT_NE(trace.find(R"("Last paragraph " &amp " an entity." </p)"), std::string::npos);
}

// Every page of the corpus is read to the end, one event per Read, and the first start tag
// after a document type is the html element (the short form included).
TEST(HtmlReaderTest, CorpusPages) {
  if (testsupport::CorpusDir().empty()) GTEST_SKIP() << testsupport::kNoCorpus;
  int pages = 0;
  for (const auto& path : testsupport::CorpusPages()) {
    const std::string bytes = testsupport::ReadFileBytes(path.string());
    THtmlReader reader;
    Recorder recorder(reader);
    reader.SetSourceText(platform::WidenSystem(bytes));
    const std::string trace = recorder.ReadAll();
    ++pages;
    const size_t doctype = trace.find("!DOCTYPE(");
    if (doctype == std::string::npos) continue;
    const size_t tag = trace.find(" <", doctype);
    ASSERT_NE(tag, std::string::npos) << path;
    EXPECT_EQ(trace.substr(tag, 6), " <html") << path;
  }
  EXPECT_GT(pages, 0);
}

// Reading the bytes as they are gives the events of reading the widened page, in the code
// pages that allow it; the double-byte ones, whose second bytes may be "]" or a letter, do not.
TEST(HtmlReaderTest, BytesReadAsTheyAreGiveTheEventsOfTheWidenedPage) {
  std::vector<std::string> pages = {
      "<P CLASS=\"\xC9t\xE9\">caf\xC3\xA9 &eacute;&#233;&#x;<b\xC3>\xE9</B\xC3\xA9>\xFF\xFE</p>",
      "<!DOCTYPE ht\xE9ml PUBLIC \"-//\xE9\" \"x\xC3\xA9\"><!--\xE9-->"
      "<![CDATA[\xE9]]><a href='\xE9&amp;\xC3' \xE9=\xE9\xC3 b>",
      "\xC3<\xC3\xA9 &\xC3\xA9; &\xC3; <!-- \xE9 <x y=\"\xE9",  // unterminated constructs
      std::string("<p a\0b=\0>\0\x80\x81\x8D\x9D\xA0</p>", 19),
      // One character of several bytes after a "<" that ends the page: UTF-8, EUC-KR, EUC-JP.
      "a<\xC3\xA9",
      "a<\xB0\xA1",
      "a<\xA4\xA2",
      "a<\xF0\x9F\x98\x80",
      "a<\x8F\xB0\xA1",
      // Sequences cut before markup: EUC-JP's three bytes, EUC-TW's four.
      "\x8F\xA1<p>x",
      "\x8E\xA2<p>x",
      "\x8E\xA2\xA1<p>x",
      "\xA4<b>\x8F<i>",
  };
  const std::vector<std::string>& corpus = testsupport::CorpusPageBytes();
  pages.insert(pages.end(), corpus.begin(), corpus.end());
  // Where the bytes path is taken is the probe's to say for the EUC code pages (-1); what it
  // reads must be exact wherever it is.
  const struct {
    const char* codePage;
    int bytes;
  } codePages[] = {{"UTF-8", 1},   {"windows-1252", 1}, {"windows-1251", 1}, {"windows-932", 0},
                   {"EUC-KR", -1}, {"EUC-JP", -1},      {"EUC-TW", -1}};
  for (const auto& c : codePages) {
    // The EUC code pages are ICU's; Windows names its code pages otherwise.
    if (!platform::SelectSystemCodePage(c.codePage)) {
      ASSERT_LT(c.bytes, 0) << c.codePage;
      continue;
    }
    if (c.bytes >= 0) {
      EXPECT_EQ(THtmlReader::ReadsBytesExactly(), c.bytes == 1) << c.codePage;
    }
    if (!THtmlReader::ReadsBytesExactly()) continue;
    for (const std::string& page : pages)
      EXPECT_EQ(TraceBytes(page), Trace(platform::WidenSystem(page)))
          << c.codePage << " " << page.substr(0, 60);
  }
  platform::SelectSystemCodePage("UTF-8");
}

// Reading past the attributes a consumer drops gives the events it keeps: the same as
// dropping them from the full reading, in UTF-16 and in bytes, up to inputs that end inside a
// dropped attribute.
TEST(HtmlReaderTest, AttributesReadPastGiveTheKeptEvents) {
  std::vector<std::string> pages = {
      "<a class=x href=\"h&amp;i\" id='q&r;' alt>t</a>",
      "<img SRC=a.png ALT=\"&#65;lt&x\" data-x=\"&\" HREF=/x/y>",
      "<a b c=d e = \"f\" g= 'h' i=j/k href>",
      "<a x=\"unterminated",
      "<a x=",
      "<a x",
      "<a x ",
      "<a x=1 ",
      "<a x=\"1\"",
      "<a x='1' href=2",
      "<a x=&amp;y=1 href=&amp;>",
      "<a hrefx=1 hre=2 href:x=3 HrEf=4>",
      "<p a=\xC3\xA9 \xC3\xA9=b alt=\xC3\xA9>",
  };
  const std::vector<std::string>& corpus = testsupport::CorpusPageBytes();
  pages.insert(pages.end(), corpus.begin(), corpus.end());
  const std::vector<std::u16string> keep = {u"href", u"alt"};
  ASSERT_TRUE(platform::SelectSystemCodePage("UTF-8"));
  for (const std::string& page : pages) {
    for (const bool bytes : {false, true}) {
      THtmlReader full, skipping;
      Recorder dropped(full, keep), kept(skipping);
      skipping.SkipAttributesOtherThan(keep);
      if (bytes) {
        full.SetSourceBytes(page);
        skipping.SetSourceBytes(page);
      } else {
        full.SetSourceText(platform::WidenSystem(page));
        skipping.SetSourceText(platform::WidenSystem(page));
      }
      EXPECT_EQ(kept.ReadAll(), dropped.ReadAll()) << (bytes ? "bytes " : "UTF-16 ") << page.substr(0, 60);
    }
  }
}

}  // namespace
}  // namespace pv::html
