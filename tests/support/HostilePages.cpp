/*
 * Builds pages that strain a parser, each from one simple pattern repeated according to n. The
 * same kind and n give the same bytes, so timings at different sizes can be compared. Space is
 * reserved up front to keep string growth out of the building cost.
 */
#include "tests/support/HostilePages.h"

#include <string_view>

namespace pv::testsupport {

const char* HostileKindName(THostileKind kind) {
  switch (kind) {
    case THostileKind::NestedInline:
      return "NestedInline";
    case THostileKind::UnmatchedEndTags:
      return "UnmatchedEndTags";
    case THostileKind::BigText:
      return "BigText";
    case THostileKind::ManyAttributes:
      return "ManyAttributes";
    case THostileKind::ParagraphsInInline:
      return "ParagraphsInInline";
  }
  // Reached only by a value outside the enumeration; the switch has no default, so compilers can
  // warn about a kind left out.
  return "?";
}

std::string MakeHostilePage(THostileKind kind, size_t n) {
  std::string page;
  switch (kind) {
    case THostileKind::NestedInline:
      page.reserve(4 * n);
      for (size_t i = 0; i < n; ++i) page += "<b>x";
      break;
    case THostileKind::UnmatchedEndTags:
      // Five bytes for each <div> and four for each </x>.
      page.reserve(9 * n);
      for (size_t i = 0; i < n; ++i) page += "<div>";
      for (size_t i = 0; i < n; ++i) page += "</x>";
      break;
    case THostileKind::BigText: {
      static constexpr std::string_view kLine = "lorem ipsum dolor sit amet, consectetur adipiscing elit\n";
      page.reserve(n + kLine.size());
      while (page.size() < n) page += kLine;
      // The loop adds whole lines and may overshoot, so the last line is cut to make exactly n
      // bytes.
      page.resize(n);
      break;
    }
    case THostileKind::ManyAttributes:
      // Each attribute takes six bytes plus its digits, so 16 leaves room for ten digits.
      page.reserve(16 * n + 16);
      page += "<p";
      for (size_t i = 0; i < n; ++i) {
        page += " a";
        page += std::to_string(i);
        page += "=\"v\"";
      }
      page += ">text</p>";
      break;
    case THostileKind::ParagraphsInInline: {
      static constexpr std::string_view kInline[] = {"<b>", "<i>", "<span>", "<font>"};
      // At least one element stays open: n = 5 gives 1, n = 1000 gives 100.
      const size_t open = n / 10 == 0 ? 1 : n / 10;
      page.reserve(5 * open + 8 * n);
      for (size_t i = 0; i < open; ++i) page += kInline[i % 4];
      for (size_t i = 0; i < n; ++i) page += "<p>text";
      break;
    }
  }
  return page;
}

}  // namespace pv::testsupport
