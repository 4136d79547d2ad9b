#include "html/PageCharset.h"

#include <algorithm>
#include <cstddef>

#include "platform/Ascii.h"

namespace pv::html {

namespace {

constexpr std::size_t kPrescanBytes = 1024;
// How far into a page its head is searched for a meta element that the prescan did not reach.
constexpr std::size_t kHeadScanBytes = 64 * 1024;

using platform::LowerAscii;

// White space as the prescan counts it: form feed too.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string LowerTrimmed(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return LowerAscii(text);
}

bool StartsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view prefix) {
  return platform::StartsWithIgnoringAsciiCase(text.substr(at), prefix);
}

// The encodings browsers decode, each with every label they know it by (lower case), and the
// name the converters know it by. A label that is not here is unknown, as it is to a browser:
// UTF-7, UTF-32, EBCDIC and the like are never decoded (UTF-7 would turn "+ADw-" into markup),
// and the labels browsers map to their "replacement" decoder (ISO-2022-KR, HZ, ...) are not
// here either. Labels of a wider encoding are given as that one ("iso-8859-1" is
// windows-1252, "gb2312" is GBK, "euc-kr" windows-949).
struct TEncoding {
  const char* Name;
  const char* Labels;  // separated by single spaces
};

constexpr TEncoding kEncodings[] = {
    {"utf-8", "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {"ibm866", "866 cp866 csibm866 ibm866"},
    {"iso-8859-2",
     "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {"iso-8859-3",
     "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {"iso-8859-4",
     "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {"iso-8859-5",
     "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 iso_8859-5:1988"},
    {"iso-8859-6",
     "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e "
     "iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987"},
    {"iso-8859-7",
     "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 iso_8859-7 "
     "iso_8859-7:1987 sun_eu_greek"},
    // The logical and the visual order are the same bytes.
    {"iso-8859-8",
     "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 iso_8859-8 "
     "iso_8859-8:1988 visual csiso88598i iso-8859-8-i logical"},
    {"iso-8859-10", "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {"iso-8859-13", "iso-8859-13 iso8859-13 iso885913"},
    {"iso-8859-14", "iso-8859-14 iso8859-14 iso885914"},
    {"iso-8859-15", "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {"iso-8859-16", "iso-8859-16"},
    {"koi8-r", "cskoi8r koi koi8 koi8-r koi8_r"},
    {"koi8-u", "koi8-ru koi8-u"},
    {"macintosh", "csmacintosh mac macintosh x-mac-roman"},
    {"windows-874", "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {"windows-1250", "cp1250 windows-1250 x-cp1250"},
    {"windows-1251", "cp1251 windows-1251 x-cp1251"},
    {"windows-1252",
     "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 iso88591 "
     "iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252"},
    {"windows-1253", "cp1253 windows-1253 x-cp1253"},
    {"windows-1254",
     "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 latin5 "
     "windows-1254 x-cp1254"},
    {"windows-1255", "cp1255 windows-1255 x-cp1255"},
    {"windows-1256", "cp1256 windows-1256 x-cp1256"},
    {"windows-1257", "cp1257 windows-1257 x-cp1257"},
    {"windows-1258", "cp1258 windows-1258 x-cp1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic x-mac-ukrainian"},
    {"gbk", "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    {"gb18030", "gb18030"},
    {"big5", "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"euc-jp", "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {"iso-2022-jp", "csiso2022jp iso-2022-jp"},
    {"shift_jis", "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {"windows-949",
     "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 ksc_5601 "
     "windows-949"},
    {"utf-16be", "unicodefffe utf-16be"},
    {"utf-16le", "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
    {"x-user-defined", "x-user-defined"},
};

// The encoding a label names, as the converters know it; empty for a label browsers do not
// decode. `label` is lower case and trimmed.
std::string_view EncodingOfLabel(std::string_view label) {
  if (label.empty()) return {};
  for (const TEncoding& encoding : kEncodings) {
    const std::string_view labels = encoding.Labels;
    for (std::size_t at = labels.find(label); at != std::string_view::npos; at = labels.find(label, at + 1)) {
      const std::size_t end = at + label.size();
      if ((at == 0 || labels[at - 1] == ' ') && (end == labels.size() || labels[end] == ' '))
        return encoding.Name;
    }
  }
  return {};
}

// The value after the first "charset" that "=" follows in `text` (a Content-Type value or a
// meta element's content), quoted or up to a space or ";"; empty when none.
std::string CharsetParameter(std::string_view text) {
  for (std::size_t at = 0; at + 7 <= text.size(); ++at) {
    if (!StartsWithIgnoringCase(text, at, "charset")) continue;
    std::size_t i = at + 7;
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i >= text.size() || text[i] != '=') {
      at = i - 1;  // "charset" without "=": look for a later one
      continue;
    }
    ++i;
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i >= text.size()) return {};
    if (text[i] == '"' || text[i] == '\'') {
      const char quote = text[i];
      const std::size_t end = text.find(quote, i + 1);
      if (end == std::string_view::npos) return {};
      return LowerTrimmed(text.substr(i + 1, end - i - 1));
    }
    std::size_t end = i;
    while (end < text.size() && !IsSpace(text[end]) && text[end] != ';') ++end;
    return LowerTrimmed(text.substr(i, end - i));
  }
  return {};
}

// One attribute of a tag at `at`; false at the tag's end (or the text's).
bool NextAttribute(std::string_view text, std::size_t& at, std::string& name, std::string& value) {
  name.clear();
  value.clear();
  while (at < text.size() && (IsSpace(text[at]) || text[at] == '/')) ++at;
  if (at >= text.size() || text[at] == '>') return false;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '=' && !name.empty()) break;
    if (IsSpace(c) || c == '/' || c == '>') break;
    name += LowerAscii(c);
    ++at;
  }
  while (at < text.size() && IsSpace(text[at])) ++at;
  if (at >= text.size() || text[at] != '=') return true;  // no value
  ++at;
  while (at < text.size() && IsSpace(text[at])) ++at;
  if (at >= text.size()) return true;
  if (text[at] == '"' || text[at] == '\'') {
    const char quote = text[at++];
    while (at < text.size() && text[at] != quote) value += LowerAscii(text[at++]);
    if (at < text.size()) ++at;
    return true;
  }
  while (at < text.size() && !IsSpace(text[at]) && text[at] != '>') value += LowerAscii(text[at++]);
  return true;
}

// The encoding a meta element declares, its attributes starting at `at`; moves past the tag.
std::string MetaCharset(std::string_view text, std::size_t& at) {
  std::string name, value, charset, content;
  bool contentType = false, haveCharset = false, haveContent = false;
  while (NextAttribute(text, at, name, value)) {
    if (name == "http-equiv") {
      contentType = contentType || LowerTrimmed(value) == "content-type";
    } else if (name == "charset" && !haveCharset) {
      haveCharset = true;
      charset = LowerTrimmed(value);
    } else if (name == "content" && !haveContent) {
      haveContent = true;
      content = value;
    }
  }
  if (haveCharset) return charset;
  if (contentType && haveContent) return CharsetParameter(content);
  return {};
}

}  // namespace

std::string CharsetOfContentType(std::string_view contentType) {
  return CharsetParameter(contentType);
}

namespace {

// The encoding of the first meta element that names one among the first `limit` bytes; with
// `headOnly`, the search ends at the body's start tag or the head's end tag.
std::string ScanMetaCharset(std::string_view page, std::size_t limit, bool headOnly) {
  const std::string_view text = page.substr(0, std::min(page.size(), limit));
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] != '<') {
      ++at;
      continue;
    }
    if (text.compare(at, 4, "<!--") == 0) {
      const std::size_t end = text.find("-->", at + 2);
      if (end == std::string_view::npos) return {};
      at = end + 3;
    } else if (StartsWithIgnoringCase(text, at, "<meta") && at + 5 < text.size() &&
               (IsSpace(text[at + 5]) || text[at + 5] == '/')) {
      at += 5;
      // A label browsers do not know declares nothing: a later meta element may.
      std::string charset = MetaCharset(text, at);
      const std::string_view encoding = EncodingOfLabel(charset);
      if (!encoding.empty()) {
        // Markup that reads as ASCII is not UTF-16; and x-user-defined declared in the page
        // itself is read as windows-1252, as browsers do.
        if (encoding.starts_with("utf-16")) return "utf-8";
        if (encoding == "x-user-defined") return "windows-1252";
        return charset;
      }
    } else if (at + 1 < text.size() &&
               (IsLetter(text[at + 1]) ||
                (text[at + 1] == '/' && at + 2 < text.size() && IsLetter(text[at + 2])))) {
      // Another tag: its attribute values may hold a "<meta" that is no element.
      if (headOnly &&
          (StartsWithIgnoringCase(text, at, "<body") || StartsWithIgnoringCase(text, at, "</head")))
        return {};
      at += text[at + 1] == '/' ? 2 : 1;
      while (at < text.size() && !IsSpace(text[at]) && text[at] != '>') ++at;
      std::string name, value;
      while (NextAttribute(text, at, name, value)) {
      }
    } else if (at + 1 < text.size() && (text[at + 1] == '!' || text[at + 1] == '/' || text[at + 1] == '?')) {
      const std::size_t end = text.find('>', at + 1);
      if (end == std::string_view::npos) return {};
      at = end + 1;
    } else {
      ++at;
    }
  }
  return {};
}

}  // namespace

std::string PrescanMetaCharset(std::string_view page) {
  return ScanMetaCharset(page, kPrescanBytes, false);
}

std::string HeadMetaCharset(std::string_view page) {
  return ScanMetaCharset(page, kHeadScanBytes, true);
}

std::string PageCharset(std::string_view page, std::string_view contentType) {
  // A byte-order mark first: a browser believes it before any label.
  if (page.starts_with("\xEF\xBB\xBF")) return "utf-8";
  if (page.starts_with("\xFF\xFE")) return "utf-16le";
  if (page.starts_with("\xFE\xFF")) return "utf-16be";
  // Then the header's charset, when it names an encoding browsers decode.
  std::string_view encoding = EncodingOfLabel(CharsetOfContentType(contentType));
  if (!encoding.empty()) return std::string(encoding);
  std::string charset = PrescanMetaCharset(page);
  // Browsers that meet a meta element later in the head read the page again in its encoding;
  // pages with a long script or comment before their meta need it.
  if (charset.empty()) charset = HeadMetaCharset(page);
  return std::string(EncodingOfLabel(charset));
}

}  // namespace pv::html
