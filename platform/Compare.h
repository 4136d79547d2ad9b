// Comparison keys for the snapshot test: two lines of 8-bit text (system code page) get equal
// keys exactly when the locale-aware, case-insensitive comparison calls them equal, so a hash
// set of keys finds a line's match in O(1). For a few lines the same comparison made directly,
// pair by pair, costs less than keys.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pv::platform {

// Builds keys for one locale. Not thread-safe itself: give every thread (or run) its own.
// Linux: an ICU collator at secondary strength (case ignored, accents not), ucol_getSortKey
// (ucol_strcoll for pairs); ICU is loaded and the collator opened only when something below
// needs them (a key, a pair, a named locale's AsciiCaseOnly or Locale), and then a
// TStatusError (kNoLibrary) says when ICU cannot be loaded.
// Windows: LCMapStringA for the user's default locale with LCMAP_SORTKEY | NORM_IGNORECASE;
// pairs through CompareStringA with the same locale and flag, whose equality is its keys'.
class LineKeys {
 public:
  // The user's locale: on Linux the process's LC_COLLATE locale (the host sets it; the C and
  // POSIX locales use the root collation, since ICU's en_US_POSIX tells "A" from "a").
  LineKeys();
  // A named locale (an ICU locale id on Linux, e.g. "de" or "tr"; ignored on Windows). An empty
  // name, "C" and "POSIX" give the root collation.
  explicit LineKeys(std::string_view locale);
  ~LineKeys();
  LineKeys(const LineKeys&) = delete;
  LineKeys& operator=(const LineKeys&) = delete;

  // The key of `line`, 8-bit text in the system code page. Equal keys <=> equal lines.
  std::string Key(std::string_view line);
  // How many keys this object has made: a key costs far more than a look-up.
  std::size_t KeysMade() const { return made_; }

  // For each of `lines`, whether some line of `candidates` equals it as their keys would say,
  // without a key: each comparison (ucol_strcoll on Linux) stops at the first difference, so
  // a few lines against a page's lines cost less than keying both. Ends each line's search at
  // its first equal candidate.
  std::vector<bool> EqualToAny(const std::vector<std::string_view>& lines,
                               const std::vector<std::string_view>& candidates);
  // How many pairs EqualToAny has compared.
  std::size_t Comparisons() const { return compared_; }

  // True when two lines of printable ASCII (bytes 32 to 126 only) can have equal keys only if
  // they are equal but for the case of A to Z: the order has no tailoring (no contractions or
  // expansions among those characters), each of them weighs something, and the code page
  // reads those bytes as themselves. Such a line then needs no key to be told from another
  // one; its key still decides whether two lines are equal.
  bool AsciiCaseOnly() const;

  // The locale whose rules the keys follow (the ICU id actually opened; "" for root).
  const std::string& Locale() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::size_t made_ = 0;
  std::size_t compared_ = 0;
};

// Whether every byte of `line` is printable ASCII (32 to 126).
inline bool IsPrintableAscii(std::string_view line) {
  for (const char c : line)
    if (c < ' ' || c > '~') return false;
  return true;
}

// The ICU locale id that LineKeys() uses for a POSIX locale name such as "de_DE.UTF-8@euro":
// codeset and modifier dropped; "C", "POSIX" and "" give "" (root).
std::string CollationLocaleFor(std::string_view posixLocale);

}  // namespace pv::platform
