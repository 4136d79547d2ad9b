#include "html/HtmlTags.h"

#include <algorithm>

#include "platform/Ascii.h"

namespace pv::html {

const THtmlTagList HtmlTagList;

const THtmlTag& THtmlTagList::LookupTag(std::u16string_view name) const {
  // Code units compare in the same order as the 8-bit forms of these ASCII names, and a name
  // matches only when it is that ASCII text exactly, so no narrowing and no stored key.
  const THtmlTag* begin = std::begin(tags_detail::kTags);
  const THtmlTag* end = std::end(tags_detail::kTags);
  const THtmlTag* it = std::lower_bound(
      begin, end, name, [](const THtmlTag& row, std::u16string_view key) { return row.Name < key; });
  if (it != end && it->Name == name) return *it;
  return fallback_;
}

int32_t THtmlTagList::Count() const {
  return tags_detail::kTagCount;
}

const THtmlTag& THtmlTagList::Item(int32_t i) const {
  return tags_detail::kTags[i];
}

int32_t TURLSchemes::Add(std::string scheme) {
  maxLen_ = std::max(maxLen_, static_cast<int32_t>(scheme.size()));
  items_.push_back(std::move(scheme));
  return static_cast<int32_t>(items_.size()) - 1;
}

bool TURLSchemes::IsScheme(std::string_view text) const {
  return std::any_of(items_.begin(), items_.end(),
                     [&](const std::string& item) { return platform::EqualsIgnoringAsciiCase(item, text); });
}

std::string TURLSchemes::GetScheme(std::string_view url) const {
  // Only the first MaxLen + 1 characters can hold the colon that ends a known scheme.
  const size_t limit = std::min(url.size(), static_cast<size_t>(maxLen_) + 1);
  const size_t colon = url.substr(0, limit).find(':');
  if (colon == std::string_view::npos) return std::string();
  const std::string_view scheme = url.substr(0, colon);
  return IsScheme(scheme) ? std::string(scheme) : std::string();
}

const TURLSchemes URLSchemes = [] {
  TURLSchemes schemes;
  for (const char* s : {"http", "https", "ftp", "mailto", "news", "nntp", "gopher"}) schemes.Add(s);
  return schemes;
}();

}  // namespace pv::html
