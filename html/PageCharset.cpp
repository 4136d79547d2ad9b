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

// Labels that browsers read as another encoding, and the names ICU knows that one by.
std::string Canonical(std::string label) {
  struct TAlias {
    const char* Label;
    const char* Name;
  };
  static constexpr TAlias kAliases[] = {
      {"iso-8859-1", "windows-1252"},
      {"iso8859-1", "windows-1252"},
      {"latin1", "windows-1252"},
      {"l1", "windows-1252"},
      {"ascii", "windows-1252"},
      {"us-ascii", "windows-1252"},
      {"iso-8859-9", "windows-1254"},
      {"latin5", "windows-1254"},
      {"tis-620", "windows-874"},
      {"iso-8859-11", "windows-874"},
      {"gb2312", "gbk"},
      {"x-gbk", "gbk"},
      {"euc-kr", "windows-949"},
      {"ks_c_5601-1987", "windows-949"},
      {"utf-16", "utf-16le"},
      {"unicode", "utf-16le"},
      {"x-sjis", "shift_jis"},
  };
  for (const TAlias& alias : kAliases)
    if (label == alias.Label) return alias.Name;
  return label;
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
      std::string charset = MetaCharset(text, at);
      if (!charset.empty()) {
        if (charset.starts_with("utf-16")) return "utf-8";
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
  std::string charset = CharsetOfContentType(contentType);
  if (charset.empty()) {
    if (page.starts_with("\xEF\xBB\xBF")) {
      charset = "utf-8";
    } else if (page.starts_with("\xFF\xFE")) {
      charset = "utf-16le";
    } else if (page.starts_with("\xFE\xFF")) {
      charset = "utf-16be";
    } else {
      charset = PrescanMetaCharset(page);
      // Browsers that meet a meta element later in the head read the page again in its
      // encoding; pages with a long script or comment before their meta need it.
      if (charset.empty()) charset = HeadMetaCharset(page);
    }
  }
  return charset.empty() ? charset : Canonical(std::move(charset));
}

}  // namespace pv::html
