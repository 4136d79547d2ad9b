#include "html/PageText.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "html/DomCore.h"
#include "html/Formatter.h"
#include "html/HtmlParser.h"
#include "platform/CodePage.h"

namespace pv::html {

namespace {

// Whether any of four code units is `c` (exact).
bool HoldsUnit(uint64_t units, char16_t c) {
  constexpr uint64_t kLanes = 0x0001000100010001u;
  const uint64_t x = units ^ (kLanes * c);
  return ((x - kLanes) & ~x & 0x8000800080008000u) != 0;
}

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
  // One pass over the text: each piece before a CR LF is a line when it is not empty; the
  // rest after the last CR LF is not a line. A NUL would end the line's text when a snapshot
  // is read back, so every later line would look new at every check: it becomes a space.
  // The pieces are narrowed one by one, which gives the same lines as cutting the narrowed
  // text: the system code pages keep no state from one character to the next, CR and LF are
  // the bytes 13 and 10, and no other character's bytes hold them. It spares the narrowed
  // copy of the whole text.
  char16_t* const data = text.data();
  const size_t size = text.size();
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    // Four code units at a time while none of them is a NUL or a CR.
    while (i + 4 <= size) {
      uint64_t units;
      std::memcpy(&units, data + i, sizeof units);
      if (HoldsUnit(units, u'\0') || HoldsUnit(units, u'\r')) break;
      i += 4;
    }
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
