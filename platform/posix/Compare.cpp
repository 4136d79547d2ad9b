// Comparison keys through an ICU collator at secondary strength: letter case is a tertiary
// difference and so ignored, accents are secondary and so kept apart. ICU is loaded with the
// first collator (posix/IcuLibrary.h): a check whose new lines all equal old ones by their
// bytes never maps it, nor one in the root collation whose missed lines are printable ASCII
// that no old line equals but for case.
#include "platform/Compare.h"

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/Ascii.h"
#include "platform/CodePage.h"
#include "platform/posix/IcuLibrary.h"

namespace pv::platform {

namespace {

bool IsRootAlias(std::string_view id) {
  return id.empty() || id == "C" || id == "POSIX" || id == "root";
}

// en_US_POSIX's tailoring orders all capitals before all small letters at the primary level,
// so at secondary strength it would still tell "A" from "a".
bool IsPosixCollation(std::string_view id) {
  return LowerAscii(id).find("posix") != std::string::npos;
}

}  // namespace

std::string CollationLocaleFor(std::string_view posixLocale) {
  std::string_view name = posixLocale;
  if (auto at = name.find('@'); at != std::string_view::npos) name = name.substr(0, at);
  if (auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  if (IsRootAlias(name)) return std::string();
  return std::string(name);
}

struct LineKeys::Impl {
  std::string requested;  // the ICU id asked for; "" for root
  const icu::TCollators* icu = nullptr;
  UCollator* collator = nullptr;
  std::string locale;
  bool asciiCaseOnly = false;
  bool asciiKnown = false;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(256);

  ~Impl() {
    if (collator) icu->close(collator);
  }

  UCollator* OpenId(const std::string& id) const {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = icu->open(id.c_str(), &status);
    if (U_FAILURE(status)) {
      if (c) icu->close(c);
      return nullptr;
    }
    icu->setStrength(c, UCOL_SECONDARY);
    // Spaces and punctuation tell lines apart even where the locale's collation would skip
    // them (Thai's does by default).
    icu->setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    if (U_FAILURE(status)) {
      icu->close(c);
      return nullptr;
    }
    return c;
  }

  // The collator, opened (and ICU loaded) at the first need.
  UCollator* Collator() {
    if (collator) return collator;
    icu = &icu::Collators("Unable to compare lines by the collation of",
                          requested.empty() ? "root" : requested);
    std::string id = requested;
    collator = OpenId(id);
    if (collator && !id.empty()) {
      UErrorCode status = U_ZERO_ERROR;
      const char* valid = icu->getLocaleByType(collator, ULOC_VALID_LOCALE, &status);
      std::string validId = U_SUCCESS(status) && valid ? valid : "";
      if (IsPosixCollation(validId)) {
        icu->close(collator);
        collator = OpenId(std::string());
        validId.clear();
      }
      id = IsRootAlias(validId) ? std::string() : validId;
    }
    if (!collator) {
      collator = OpenId(std::string());
      id.clear();
    }
    if (!collator) throw std::runtime_error("no collator available");
    locale = id;
    return collator;
  }
};

static std::string ProcessCollateLocale() {
  // A query only; the host owns the process locale.
  const char* name = std::setlocale(LC_COLLATE, nullptr);
  return CollationLocaleFor(name ? name : "C");
}

LineKeys::LineKeys() : LineKeys(ProcessCollateLocale()) {}

LineKeys::LineKeys(std::string_view locale) : impl_(std::make_unique<Impl>()) {
  impl_->requested = IsRootAlias(locale) || IsPosixCollation(locale) ? std::string() : std::string(locale);
}

LineKeys::~LineKeys() = default;

bool LineKeys::AsciiCaseOnly() const {
  Impl& impl = *impl_;
  if (impl.asciiKnown) return impl.asciiCaseOnly;
  // Without a tailoring the order is the root one, where each printable ASCII character has a
  // weight of its own, equal only to its other case's. The root has none, so it needs no
  // collator to tell.
  int32_t rulesLength = 0;
  if (!impl.requested.empty()) {
    UCollator* collator = impl.Collator();
    impl.icu->getRules(collator, &rulesLength);
  }
  std::string printable;
  for (char c = ' '; c <= '~'; ++c) printable += c;
  const std::u16string wide = WidenSystem(printable);
  impl.asciiCaseOnly =
      rulesLength == 0 && std::equal(printable.begin(), printable.end(), wide.begin(), wide.end(),
                                     [](char a, char16_t b) { return char16_t(a) == b; });
  impl.asciiKnown = true;
  return impl.asciiCaseOnly;
}

const std::string& LineKeys::Locale() const {
  // The root is root whatever ICU is there.
  if (!impl_->requested.empty()) impl_->Collator();
  return impl_->locale;
}

std::string LineKeys::Key(std::string_view line) {
  UCollator* collator = impl_->Collator();
  ++made_;
  std::u16string wide = WidenSystem(line);
  auto& buf = impl_->buffer;
  const int32_t length = static_cast<int32_t>(wide.size());
  int32_t n = impl_->icu->getSortKey(collator, reinterpret_cast<const UChar*>(wide.data()), length,
                                     buf.data(), static_cast<int32_t>(buf.size()));
  if (n > static_cast<int32_t>(buf.size())) {
    buf.resize(static_cast<size_t>(n));
    n = impl_->icu->getSortKey(collator, reinterpret_cast<const UChar*>(wide.data()), length, buf.data(),
                               static_cast<int32_t>(buf.size()));
  }
  if (n <= 0) return std::string();
  // The key ends with a NUL that ucol_getSortKey counts; it adds nothing to equality.
  return std::string(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(n - 1));
}

std::vector<bool> LineKeys::EqualToAny(const std::vector<std::string_view>& lines,
                                       const std::vector<std::string_view>& candidates) {
  std::vector<bool> found(lines.size(), false);
  if (lines.empty() || candidates.empty()) return found;
  UCollator* collator = impl_->Collator();
  const auto strcoll = impl_->icu->strcoll;
  // Each candidate widened once, as Key widens it (the same UTF-16 gives the same answer),
  // end to end in one buffer.
  std::u16string wide;
  std::vector<std::size_t> ends;
  ends.reserve(candidates.size());
  for (const std::string_view line : candidates) {
    wide += WidenSystem(line);
    ends.push_back(wide.size());
  }
  const auto* all = reinterpret_cast<const UChar*>(wide.data());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::u16string line = WidenSystem(lines[i]);
    const auto* text = reinterpret_cast<const UChar*>(line.data());
    const auto length = static_cast<int32_t>(line.size());
    std::size_t begin = 0;
    for (const std::size_t end : ends) {
      ++compared_;
      if (strcoll(collator, text, length, all + begin, static_cast<int32_t>(end - begin)) == UCOL_EQUAL) {
        found[i] = true;
        break;
      }
      begin = end;
    }
  }
  return found;
}

}  // namespace pv::platform
