#include "html/PageText.h"

#include <algorithm>
#include <memory>

#include "html/DomCore.h"
#include "html/Formatter.h"
#include "html/HtmlParser.h"
#include "platform/CodePage.h"

namespace pv::html {

namespace {

std::unique_ptr<TDocument> ParsePage(std::string_view page) {
  // The parser, and the UTF-16 copy of the page its reader holds, go before formatting starts.
  THtmlParser parser;
  return parser.Parse(platform::WidenSystem(page));
}

std::string FormatPage(TDocument& document) {
  std::u16string text;
  {
    TTextFormatter formatter;
    text = formatter.FormatDocument(document);
  }
  // A NUL would end the line's text when a snapshot is read back, so every later line would
  // look new at every check: it becomes a space.
  std::replace(text.begin(), text.end(), u'\0', u' ');
  return platform::NarrowSystem(text);
}

}  // namespace

void PageToLines(std::string_view page, std::vector<std::string>& lines) {
  std::string text;
  {
    // The document goes as soon as its text is made; the cutting needs only the text.
    const std::unique_ptr<TDocument> document = ParsePage(page);
    text = FormatPage(*document);
  }
  // One pass: each piece before a CR LF is a line when it is not empty; the rest after the
  // last CR LF is not a line.
  const std::string_view rest(text);
  size_t start = 0;
  for (size_t crlf = rest.find("\r\n"); crlf != std::string_view::npos; crlf = rest.find("\r\n", start)) {
    if (crlf > start) lines.emplace_back(rest.substr(start, crlf - start));
    start = crlf + 2;
  }
}

}  // namespace pv::html
