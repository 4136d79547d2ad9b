// Our own INI reader and writer with the rules of the Windows profile functions. Each call
// reads the whole file, works on it as text and, for a change, writes it back in one atomic
// replace. Lines are kept byte for byte; only the line that a change is about is touched.
#include "platform/Profile.h"

#include <unordered_map>
#include <utility>

#include "platform/Ascii.h"
#include "platform/AtomicFile.h"
#include "platform/FileAccess.h"

namespace pv::platform {

namespace {

constexpr std::string_view kNewLine = "\r\n";

std::string_view Trim(std::string_view s) {
  return TrimProfileBlanks(s);
}

enum class Kind { kOther, kBlank, kSection, kKey };

struct Line {
  std::size_t begin = 0;  // offset of the first byte
  std::size_t body = 0;   // offset past the text, before a CR LF or LF
  std::size_t end = 0;    // offset past the line break
  bool broken = false;    // ends with LF (the last line of a file may not)
  Kind kind = Kind::kOther;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed
};

Line Classify(std::string_view text) {
  Line line;
  if (text.find('\0') != std::string_view::npos) return line;  // damaged: kept, never read
  const std::string_view t = Trim(text);
  if (t.empty()) {
    line.kind = Kind::kBlank;
  } else if (t.front() == '[') {
    const auto close = t.find(']');
    if (close != std::string_view::npos) {
      line.kind = Kind::kSection;
      line.name = Trim(t.substr(1, close - 1));
    }
  } else if (t.front() != ';') {
    const auto eq = t.find('=');
    if (eq != std::string_view::npos && !Trim(t.substr(0, eq)).empty()) {
      line.kind = Kind::kKey;
      line.name = Trim(t.substr(0, eq));
      line.value = Trim(t.substr(eq + 1));
    }
  }
  return line;
}

// Calls f(line) for every line of `content`, in order; returning false from f stops.
template <typename F>
void ForEachLine(std::string_view content, F f) {
  std::size_t pos = 0;
  // A UTF-8 byte order mark (left by some editors) does not hide the first section.
  if (content.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < content.size()) {
    const auto lf = content.find('\n', pos);
    const std::size_t end = (lf == std::string_view::npos) ? content.size() : lf + 1;
    std::size_t body = (lf == std::string_view::npos) ? content.size() : lf;
    if (body > pos && content[body - 1] == '\r') --body;
    Line line = Classify(content.substr(pos, body - pos));
    line.begin = pos;
    line.body = body;
    line.end = end;
    line.broken = lf != std::string_view::npos;
    if (!f(line)) return;
    pos = end;
  }
}

// Where a section stands in the file: the first section of that name counts.
struct SectionSpan {
  bool found = false;
  std::size_t appendAt = 0;  // past the last non-blank line of the section
  bool appendNeedsBreak = false;
};

// Calls f(line) for every key line of the first section named `section`; returns its span.
template <typename F>
SectionSpan ForEachKey(std::string_view content, std::string_view section, F f) {
  SectionSpan span;
  bool inside = false;
  const std::string_view wanted = Trim(section);
  ForEachLine(content, [&](const Line& line) {
    if (line.kind == Kind::kSection) {
      if (inside) return false;
      inside = EqualsIgnoringAsciiCase(line.name, wanted);
      if (inside) span.found = true;
    }
    if (!inside) return true;
    if (line.kind != Kind::kBlank) {
      span.appendAt = line.end;
      span.appendNeedsBreak = !line.broken;
    }
    if (line.kind == Kind::kKey) return f(line);
    return true;
  });
  return span;
}

// A file in UTF-16 (it begins with a byte-order mark) holds no settings that this reader sees,
// and 8-bit text written into it would leave a file in two encodings: it is not changed.
bool IsUtf16(std::string_view content) {
  return content.starts_with("\xFF\xFE") || content.starts_with("\xFE\xFF");
}

std::string ReadForLookUp(const std::string& file) {
  std::string content;  // left empty when the file cannot be read
  ReadRegularFile(file, kProfileFileLimit, content);
  return content;
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

std::vector<std::string> ReadProfileKeyNames(const std::string& file, std::string_view section,
                                             std::size_t bufferSize) {
  std::vector<std::string> names;
  const std::string content = ReadForLookUp(file);
  std::size_t used = 1;  // the NUL that ends the list
  ForEachKey(content, section, [&](const Line& line) {
    if (used + line.name.size() + 1 > bufferSize) return false;
    used += line.name.size() + 1;
    names.emplace_back(line.name);
    return true;
  });
  return names;
}

std::vector<std::string> ReadProfileStrings(const std::string& file, std::string_view section,
                                            const std::vector<std::string>& keys) {
  const std::string content = ReadForLookUp(file);
  // The first line of a name counts; one pass over the section finds them all.
  std::unordered_map<std::string, std::string_view> first;
  ForEachKey(content, section, [&](const Line& line) {
    first.try_emplace(LowerAscii(line.name), line.value);
    return true;
  });
  std::vector<std::string> values;
  values.reserve(keys.size());
  for (const std::string& key : keys) {
    const auto it = first.find(LowerAscii(Trim(key)));
    values.emplace_back(it == first.end() ? std::string_view()
                                          : Unquote(it->second).substr(0, kProfileValueBuffer - 1));
  }
  return values;
}

std::string ReadProfileString(const std::string& file, std::string_view section, std::string_view key) {
  return std::move(ReadProfileStrings(file, section, {std::string(key)}).front());
}

bool ProfileHasKey(const std::string& file, std::string_view section, std::string_view key) {
  const std::string content = ReadForLookUp(file);
  bool found = false;
  const std::string_view wanted = Trim(key);
  ForEachKey(content, section, [&](const Line& line) {
    found = EqualsIgnoringAsciiCase(line.name, wanted);
    return !found;
  });
  return found;
}

bool WriteProfileString(const std::string& file, std::string_view section, std::string_view key,
                        std::string_view value, TStatus* status) {
  if (!ProfileTextIsWritable(section, key, value))
    return Report(status, Failed(TFailure::kOther, "Unable to write to", file, 0,
                                 "a name or the value holds a line break or a NUL"));
  std::string content;
  TStatus read;
  if (ReadRegularFile(file, kProfileFileLimit, content, &read) == TFileRead::kUnreadable) {
    read.What = "Unable to write to";  // never lose what is there
    return Report(status, std::move(read));
  }
  if (IsUtf16(content))
    return Report(status, Failed(TFailure::kOther, "Unable to write to", file, 0,
                                 "the file is in UTF-16, which is kept as it is"));

  const std::string_view wanted = Trim(key);
  bool replaced = false;
  std::string out;
  const SectionSpan span = ForEachKey(content, section, [&](const Line& line) {
    if (!EqualsIgnoringAsciiCase(line.name, wanted)) return true;
    // The key keeps its place, its spelling and its line break.
    out.reserve(content.size() + value.size());
    out.append(content, 0, line.begin).append(line.name).append("=").append(value);
    out.append(content, line.body, std::string::npos);
    replaced = true;
    return false;
  });
  if (!replaced) {
    const std::string entry = std::string(wanted) + "=" + std::string(value) + std::string(kNewLine);
    if (span.found) {
      out.assign(content, 0, span.appendAt);
      if (span.appendNeedsBreak) out.append(kNewLine);
      out.append(entry).append(content, span.appendAt, std::string::npos);
    } else {
      out = content;
      if (!out.empty() && out.back() != '\n') out.append(kNewLine);
      out.append("[").append(Trim(section)).append("]").append(kNewLine).append(entry);
    }
  }
  return WriteFileAtomically(file, out, status);
}

bool DeleteProfileKey(const std::string& file, std::string_view section, std::string_view key) {
  std::string content;
  const TFileRead read = ReadRegularFile(file, kProfileFileLimit, content);
  if (read == TFileRead::kMissing) return true;
  if (read == TFileRead::kUnreadable || IsUtf16(content)) return false;

  const std::string_view wanted = Trim(key);
  std::string out;
  std::size_t copied = 0;
  bool removed = false;
  ForEachKey(content, section, [&](const Line& line) {
    if (EqualsIgnoringAsciiCase(line.name, wanted)) {
      out.append(content, copied, line.begin - copied);
      copied = line.end;
      removed = true;
    }
    return true;
  });
  if (!removed) return true;  // not there: nothing to write
  out.append(content, copied, std::string::npos);
  return WriteFileAtomically(file, out);
}

void FlushProfile(const std::string&) {}

}  // namespace pv::platform
