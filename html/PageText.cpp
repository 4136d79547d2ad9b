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

std::u16string FormatPage(std::string_view page) {
  const std::unique_ptr<TDocument> document = ParsePage(page);
  TTextFormatter formatter;
  return formatter.FormatDocument(*document);
}

}  // namespace

void PageToLines(std::string_view page, std::vector<std::string>& lines) {
  // The formatter and then the document go as soon as the text is made.
  std::u16string text = FormatPage(page);
  // A NUL would end the line's text when a snapshot is read back, so every later line would
  // look new at every check: it becomes a space.
  std::replace(text.begin(), text.end(), u'\0', u' ');
  // One pass over the text: each piece before a CR LF is a line when it is not empty; the
  // rest after the last CR LF is not a line. The pieces are narrowed one by one, which gives
  // the same lines as cutting the narrowed text: the system code pages keep no state from
  // one character to the next, CR and LF are the bytes 13 and 10, and no other character's
  // bytes hold them. It spares the narrowed copy of the whole text.
  const std::u16string_view rest(text);
  size_t start = 0;
  for (size_t crlf = rest.find(u"\r\n"); crlf != std::u16string_view::npos;
       crlf = rest.find(u"\r\n", start)) {
    if (crlf > start) {
      std::string line = platform::NarrowSystem(rest.substr(start, crlf - start));
      if (!line.empty()) lines.push_back(std::move(line));
    }
    start = crlf + 2;
  }
}

}  // namespace pv::html
