// Comparison keys through an ICU collator at secondary strength: letter case is a tertiary
// difference and so ignored, accents are secondary and so kept apart.
#include "platform/Compare.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/Ascii.h"
#include "platform/CodePage.h"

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
  UCollator* collator = nullptr;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(256);

  ~Impl() {
    if (collator) ucol_close(collator);
  }

  static UCollator* Open(const std::string& id) {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open(id.c_str(), &status);
    if (U_FAILURE(status)) {
      if (c) ucol_close(c);
      return nullptr;
    }
    ucol_setStrength(c, UCOL_SECONDARY);
    // Spaces and punctuation tell lines apart even where the locale's collation would skip
    // them (Thai's does by default).
    ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    if (U_FAILURE(status)) {
      ucol_close(c);
      return nullptr;
    }
    return c;
  }
};

static std::string ProcessCollateLocale() {
  // A query only; the host owns the process locale.
  const char* name = std::setlocale(LC_COLLATE, nullptr);
  return CollationLocaleFor(name ? name : "C");
}

LineKeys::LineKeys() : LineKeys(ProcessCollateLocale()) {}

LineKeys::LineKeys(std::string_view locale) : impl_(std::make_unique<Impl>()) {
  std::string id = IsRootAlias(locale) || IsPosixCollation(locale) ? std::string() : std::string(locale);
  impl_->collator = Impl::Open(id);
  if (impl_->collator && !id.empty()) {
    UErrorCode status = U_ZERO_ERROR;
    const char* valid = ucol_getLocaleByType(impl_->collator, ULOC_VALID_LOCALE, &status);
    std::string validId = U_SUCCESS(status) && valid ? valid : "";
    if (IsPosixCollation(validId)) {
      ucol_close(impl_->collator);
      impl_->collator = Impl::Open(std::string());
      validId.clear();
    }
    id = IsRootAlias(validId) ? std::string() : validId;
  }
  if (!impl_->collator) {
    impl_->collator = Impl::Open(std::string());
    id.clear();
  }
  if (!impl_->collator) throw std::runtime_error("no collator available");
  locale_ = id;
  // Without a tailoring the order is the root one, where each printable ASCII character has a
  // weight of its own, equal only to its other case's.
  int32_t rulesLength = 0;
  ucol_getRules(impl_->collator, &rulesLength);
  std::string printable;
  for (char c = ' '; c <= '~'; ++c) printable += c;
  const std::u16string wide = WidenSystem(printable);
  asciiCaseOnly_ =
      rulesLength == 0 && std::equal(printable.begin(), printable.end(), wide.begin(), wide.end(),
                                     [](char a, char16_t b) { return char16_t(a) == b; });
}

LineKeys::~LineKeys() = default;

std::string LineKeys::Key(std::string_view line) {
  ++made_;
  std::u16string wide = WidenSystem(line);
  auto& buf = impl_->buffer;
  const int32_t length = static_cast<int32_t>(wide.size());
  int32_t n = ucol_getSortKey(impl_->collator, reinterpret_cast<const UChar*>(wide.data()), length,
                              buf.data(), static_cast<int32_t>(buf.size()));
  if (n > static_cast<int32_t>(buf.size())) {
    buf.resize(static_cast<size_t>(n));
    n = ucol_getSortKey(impl_->collator, reinterpret_cast<const UChar*>(wide.data()), length, buf.data(),
                        static_cast<int32_t>(buf.size()));
  }
  if (n <= 0) return std::string();
  // The key ends with a NUL that ucol_getSortKey counts; it adds nothing to equality.
  return std::string(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(n - 1));
}

}  // namespace pv::platform
