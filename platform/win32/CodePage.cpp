// The system code page is the ANSI code page (CP_ACP) unless one was selected. UTF-8 is
// converted by our own code (platform/Utf8.h), as on Linux.
#include "platform/CodePage.h"

#include "platform/Ascii.h"
#include "platform/Utf8.h"
#include "platform/win32/WinHeaders.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace pv::platform {

namespace {

std::atomic<UINT> gSelected{CP_ACP};

// "UTF-8", "windows-1252", "cp1252", "ibm-850" or a plain number; 0 when unknown.
UINT CodePageOf(std::string_view name) {
  // Case, dashes and underscores are dropped, then at most one prefix: "Windows-1252" becomes
  // "windows1252", then "1252", and gives 1252.
  std::string lower;
  for (char c : name) {
    if (c != '-' && c != '_') lower.push_back(LowerAscii(c));
  }
  if (lower == "utf8") return CP_UTF8;
  if (lower == "usascii" || lower == "ascii") return 20127;
  for (std::string_view prefix : {"windows", "cp", "ibm"}) {
    if (lower.rfind(prefix, 0) == 0) {
      lower.erase(0, prefix.size());
      break;
    }
  }
  // At most five digits keep the value within 99999, so strtoul cannot overflow; "cp" alone leaves
  // nothing and "cp1252x" holds a letter, so both give 0.
  if (lower.empty() || lower.size() > 5 || lower.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  const UINT page = static_cast<UINT>(std::strtoul(lower.c_str(), nullptr, 10));
  // Page 0 is CP_ACP, so the name "0" counts as unknown and cannot stand for the default.
  return page != 0 && IsValidCodePage(page) ? page : 0;
}

UINT Effective(UINT page) {
  return page == CP_ACP ? GetACP() : page;
}

void ToUnicode(UINT page, std::string_view text, std::u16string& out) {
  out.clear();
  if (text.empty()) return;
  // Effective() matters here: CP_ACP may itself be UTF-8, and then it too takes our own converter.
  if (Effective(page) == CP_UTF8) return Utf8ToUnicode(text, out);
  const int length = static_cast<int>(text.size());
  // The first call only counts UTF-16 units and the second fills exactly that many; if the count
  // fails, out stays empty.
  const int n = MultiByteToWideChar(page, 0, text.data(), length, nullptr, 0);
  if (n <= 0) return;
  out.resize(static_cast<size_t>(n));
  MultiByteToWideChar(page, 0, text.data(), length, reinterpret_cast<wchar_t*>(out.data()), n);
}

// A lone surrogate becomes '?' everywhere; a pair becomes one '?' in the code pages that
// hold no supplementary characters, where the system might write one per code unit.
bool NeedsCleaning(std::u16string_view text) {
  for (char16_t c : text) {
    if (c >= 0xD800 && c <= 0xDFFF) return true;
  }
  return false;
}

// With keepPairs false, D83D DE00 becomes one '?'; with it true both units stay. D83D before 'a'
// gives "?a" either way.
std::u16string CleanSurrogates(std::u16string_view text, bool keepPairs) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    const bool low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      if (keepPairs) {
        out.push_back(c);
        out.push_back(text[i + 1]);
      } else {
        out.push_back(u'?');
      }
      // Skips the low half, which would otherwise count as lone and add a second '?'.
      ++i;
    } else {
      out.push_back(high || low ? u'?' : c);
    }
  }
  return out;
}

void FromUnicode(UINT page, std::u16string_view text, std::string& out) {
  out.clear();
  if (text.empty()) return;
  const UINT effective = Effective(page);
  if (effective == CP_UTF8) return UnicodeToUtf8(text, out);
  std::u16string cleaned;
  if (NeedsCleaning(text)) {
    cleaned = CleanSurrogates(text, effective == 54936 || effective == 65000);
    // text now views cleaned, which is why cleaned is declared outside this block: it must live
    // until the conversion below.
    text = cleaned;
  }
  // A character the page lacks becomes '?' rather than a similar-looking one.
  const DWORD flags = WC_NO_BEST_FIT_CHARS;
  const char* defaultChar = "?";
  const wchar_t* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(page, flags, wide, length, nullptr, 0, defaultChar, nullptr);
  if (n <= 0) return;
  out.resize(static_cast<size_t>(n));
  WideCharToMultiByte(page, flags, wide, length, out.data(), n, defaultChar, nullptr);
}

}  // namespace

std::u16string WidenSystem(std::string_view text) {
  std::u16string out;
  ToUnicode(gSelected.load(), text, out);
  return out;
}

std::string NarrowSystem(std::u16string_view text) {
  std::string out;
  FromUnicode(gSelected.load(), text, out);
  return out;
}

// The result tells only whether the name is known; a failed conversion still returns true, with
// out empty.
bool Widen(std::string_view codePage, std::string_view text, std::u16string& out) {
  out.clear();
  const UINT page = CodePageOf(codePage);
  if (page == 0) return false;
  ToUnicode(page, text, out);
  return true;
}

bool Narrow(std::string_view codePage, std::u16string_view text, std::string& out) {
  out.clear();
  const UINT page = CodePageOf(codePage);
  if (page == 0) return false;
  FromUnicode(page, text, out);
  return true;
}

// The second argument has no effect: the bytes are read as system code page text.
std::u16string WidenPage(std::string_view page, std::string_view) {
  return WidenSystem(page);
}

bool PageIsInSystemCodePage(std::string_view) {
  return true;
}

bool SelectSystemCodePage(std::string_view name) {
  const UINT page = CodePageOf(name);
  if (page == 0) return false;
  gSelected.store(page);
  return true;
}

// A default of 1252 reads "windows-1252", a name CodePageOf() turns back into the same page.
std::string SystemCodePageName() {
  const UINT page = Effective(gSelected.load());
  if (page == CP_UTF8) return "UTF-8";
  return "windows-" + std::to_string(page);
}

}  // namespace pv::platform
