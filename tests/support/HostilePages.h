// Adversarial pages at a size parameter N, for the parser tests and the page-text benchmarks
// (timing a page at N and at 4N shows whether its cost stays linear).
//
//   for (THostileKind kind : AllHostileKinds) {
//     std::string page = MakeHostilePage(kind, 1000);   // ASCII bytes
//     ... HostileKindName(kind) ...
//   }
//
//   NestedInline        N nested <b> start tags, each followed by a character of text
//   UnmatchedEndTags    N nested <div>, then N </x> that match nothing
//   BigText             one text of N bytes without markup (short lines of words)
//   ManyAttributes      one start tag with N distinct attributes, then a little text
//   ParagraphsInInline  N/10 open inline elements (<b>, <i>, <span>, <font> in turn), then N <p>
//                       each with a short text
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace pv::testsupport {

enum class THostileKind { NestedInline, UnmatchedEndTags, BigText, ManyAttributes, ParagraphsInInline };

inline constexpr std::array<THostileKind, 5> AllHostileKinds = {
    THostileKind::NestedInline, THostileKind::UnmatchedEndTags, THostileKind::BigText,
    THostileKind::ManyAttributes, THostileKind::ParagraphsInInline};

// A short identifier ("NestedInline", ...), usable in test and benchmark names.
const char* HostileKindName(THostileKind kind);

// The page's bytes. The sizes the adversarial cases name: NestedInline 1 000 000,
// UnmatchedEndTags 200 000, BigText 20 000 000, ManyAttributes 100 000, ParagraphsInInline 100 000.
std::string MakeHostilePage(THostileKind kind, size_t n);

}  // namespace pv::testsupport
