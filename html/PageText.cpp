#include "html/PageText.h"

#include <memory>
#include <utility>

#include "html/DomCore.h"
#include "html/Formatter.h"
#include "html/HtmlParser.h"
#include "html/PageCharset.h"
#include "html/TextScan.h"
#include "platform/CodePage.h"

namespace pv::html {

namespace {

std::unique_ptr<TDocument> ParsePage(std::u16string page) {
  // The parser, and the UTF-16 copy of the page its reader holds, go before formatting starts.
  THtmlParser parser;
  return parser.Parse(std::move(page));
}

std::u16string FormatPage(std::u16string page) {
  const std::unique_ptr<TDocument> document = ParsePage(std::move(page));
  TTextFormatter formatter;
  return formatter.FormatDocument(*document);
}

}  // namespace

std::u16string DecodePage(std::string_view page, std::string_view contentType) {
  return platform::WidenPage(page, PageCharset(page, contentType));
}

void PageToLines(std::string_view page, std::vector<std::string>& lines, std::string_view contentType) {
  TextToLines(DecodePage(page, contentType), lines);
}

void TextToLines(std::u16string page, std::vector<std::string>& lines) {
  // The formatter and then the document go as soon as the text is made.
  std::u16string text = FormatPage(std::move(page));
  // One pass over the text: each piece before a CR LF is a line when it is not empty; the
  // rest after the last CR LF is not a line. A NUL would end the line's text when a snapshot
  // is read back, so every later line would look new at every check: it becomes a space.
  // The pieces are narrowed one by one, which gives the same lines as cutting the narrowed
  // text: the system code pages keep no state from one character to the next, CR and LF are
  // the bytes 13 and 10, and no other character's bytes hold them. It spares the narrowed
  // copy of the whole text.
  char16_t* const data = text.data();
  const size_t size = text.size();
  const std::u16string_view view(data, size);
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    i = FindEither(view, i, u'\0', u'\r');
    if (i == size) break;
    const char16_t c = data[i];
    if (c == u'\0') {
      data[i] = u' ';
    } else if (c == u'\r' && i + 1 < size && data[i + 1] == u'\n') {
      if (i > start) {
        std::string line = platform::NarrowSystem(std::u16string_view(data + start, i - start));
        if (!line.empty()) lines.push_back(std::move(line));
      }
      start = i + 2;
      ++i;
    }
  }
}

}  // namespace pv::html
