// How much of a prompt's text its box shows, the same on every toolkit: a page can bring any
// number of new lines of any length, and the box must still fit the screen with its question
// and its buttons. The text is 8-bit in the system code page; what is shown is UTF-16.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CodePage.h"

namespace pv::platform {

struct TPromptLimits {
  std::size_t Lines = 0;          // rows shown at most, the question not counted
  std::size_t LineChars = 0;      // UTF-16 units of a line shown at most, before its "…"
  std::size_t QuestionChars = 0;  // a last line up to this long is the question
};

// The lines (split at each CR LF, LF CR, lone CR or lone LF) that a box shows: as many as
// Limits.Lines rows hold (a line is one row unless the toolkit says it wraps into more), each
// cut with "…" after Limits.LineChars units; a short last line (the question) apart, below
// them; how many lines were left out between the two.
struct TPromptShown {
  std::vector<std::u16string> Lines;
  std::size_t Hidden = 0;
  std::u16string Question;  // empty when the last line went into Lines
  bool Whole = true;        // nothing cut and nothing left out
};

// How many units of a line fit where it is shown, leaving room for a "…" after them (a
// measure of the toolkit's font); the whole line's length when it fits as it is.
using TPromptFit = std::function<std::size_t(std::u16string_view line)>;

// The rows a line, as shown, takes where the toolkit wraps it (at least one).
using TPromptRows = std::function<std::size_t(std::u16string_view shown)>;

inline constexpr char16_t kPromptEllipsis = u'\u2026';

// "(altre N righe non mostrate)"
inline std::u16string HiddenLinesNotice(std::size_t hidden) {
  const std::string n = std::to_string(hidden);
  return u"(altre " + std::u16string(n.begin(), n.end()) + u" righe non mostrate)";
}

namespace prompt_detail {

// One line cut to `limit` units and to what `fit` lets stand; only the bytes that can hold
// them are converted, so that a line of megabytes costs no more than a short one.
inline std::u16string ShownLine(std::string_view line, std::size_t limit, const TPromptFit& fit, bool& cut) {
  // A code page character is at most four bytes: enough of them for `limit` units.
  const std::size_t bytes = limit * 4 + 4;
  std::u16string shown = WidenSystem(line.substr(0, std::min(line.size(), bytes)));
  const bool whole = shown.size() <= limit && line.size() <= bytes;
  if (whole && (!fit || fit(shown) >= shown.size())) return shown;
  std::size_t keep = std::min(shown.size(), limit);
  if (fit) {
    // Measured as it would be shown, with its "…".
    std::u16string measured = shown.substr(0, keep);
    measured += kPromptEllipsis;
    const std::size_t fits = fit(measured);
    if (fits < measured.size()) keep = std::min(keep, fits);
  }
  if (keep > 0 && shown[keep - 1] >= 0xD800 && shown[keep - 1] <= 0xDBFF) --keep;
  shown.resize(keep);
  shown += kPromptEllipsis;
  cut = true;
  return shown;
}

}  // namespace prompt_detail

inline TPromptShown CutPrompt(std::string_view text, const TPromptLimits& limits, const TPromptFit& fit = {},
                              const TPromptRows& rows = {}) {
  // The line pieces; only the first ones and the last are converted.
  std::vector<std::string_view> first;
  std::string_view last;
  std::size_t count = 0;
  std::size_t start = 0;
  for (std::size_t i = 0;; ++i) {
    const bool end = i == text.size();
    if (!end && text[i] != '\r' && text[i] != '\n') continue;
    const std::string_view piece(text.data() + start, i - start);
    if (first.size() <= limits.Lines) first.push_back(piece);
    last = piece;
    ++count;
    if (end) break;
    const char pair = text[i] == '\r' ? '\n' : '\r';
    if (i + 1 < text.size() && text[i + 1] == pair) ++i;
    start = i + 1;
  }
  TPromptShown shown;
  const bool question = count > 1 && last.size() <= limits.QuestionChars;
  const std::size_t lines = question ? count - 1 : count;
  bool cut = false;
  std::size_t used = 0;
  for (std::size_t i = 0; i < std::min(lines, limits.Lines); ++i) {
    bool lineCut = false;
    std::u16string line = prompt_detail::ShownLine(first[i], limits.LineChars, fit, lineCut);
    const std::size_t takes = rows ? std::max<std::size_t>(1, rows(line)) : 1;
    // The first line is shown whatever it takes.
    if (used + takes > limits.Lines && !shown.Lines.empty()) break;
    used += takes;
    cut = cut || lineCut;
    shown.Lines.push_back(std::move(line));
  }
  shown.Hidden = lines - shown.Lines.size();
  if (question) shown.Question = prompt_detail::ShownLine(last, limits.QuestionChars, fit, cut);
  shown.Whole = !cut && shown.Hidden == 0;
  return shown;
}

}  // namespace pv::platform
