// The system code page: UTF-8, the usual one, converted directly; any other through ICU
// converters, ICU being loaded only then (posix/IcuLibrary.h), so a page of a UTF-8 system
// never maps it. A converter is not safe to share between threads, so every thread keeps its
// own, reopened when the selected code page changes.
#include "platform/CodePage.h"

#include <langinfo.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/Utf8.h"
#include "platform/posix/Codeset.h"
#include "platform/posix/IcuLibrary.h"

namespace pv::platform {

namespace {

std::mutex gMutex;
std::string gSystemName;               // guarded by gMutex; empty until first needed
std::atomic<uint32_t> gGeneration{0};  // raised whenever gSystemName changes

// ICU's converters for work on the code page `name`; a TStatusError when ICU cannot be loaded.
const icu::TConverters& Icu(const std::string& name) {
  return icu::Converters("Unable to convert text of the code page", name);
}

// The converters where one is open already, so ICU is loaded.
const icu::TConverters& Loaded() {
  return Icu(std::string());
}

// Whether ICU takes `name` for UTF-8 by its comparison of names (case and every character but
// letters and digits ignored): text of that code page needs no converter.
bool IsUtf8Name(std::string_view name) {
  std::string kept;
  for (const char c : name) {
    const char lower = LowerAscii(c);
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) kept += lower;
    if (kept.size() > 4) return false;
  }
  return kept == "utf8";
}

// ICU's own substitute callback drops default-ignorable characters (U+200B, U+FEFF, variation
// selectors ...) without a trace; Windows writes the default character for them like for any
// other character the code page lacks, and so does this one.
void SubstituteEveryCharacter(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32,
                              UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;
  *status = U_ZERO_ERROR;
  Loaded().cbFromUWriteSub(args, 0, status);
}

// Opens a converter that writes '?' for what the code page lacks and never uses best-fit
// mappings; nullptr when ICU does not know the name.
UConverter* OpenConverter(const std::string& name) {
  const icu::TConverters& icu = Icu(name);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* c = icu.open(name.c_str(), &status);
  if (U_FAILURE(status)) {
    if (c) icu.close(c);
    return nullptr;
  }
  icu.setFallback(c, false);
  status = U_ZERO_ERROR;
  icu.setSubstChars(c, "?", 1, &status);  // ICU's own substitute for windows-1252 is 0x1A
  status = U_ZERO_ERROR;
  icu.setFromUCallBack(c, SubstituteEveryCharacter, nullptr, nullptr, nullptr, &status);
  return c;
}

// The codeset of the locale the host set up; the C locale's plain ASCII counts as UTF-8.
std::string LocaleCodeset() {
  const char* codeset = nl_langinfo(CODESET);
  std::string name = codeset ? codeset : "";
  if (CodesetMeansUtf8(name)) return "UTF-8";
  if (UConverter* c = OpenConverter(name)) {
    Loaded().close(c);
    return name;
  }
  return "UTF-8";
}

void EnsureSystemNameLocked() {
  if (gSystemName.empty()) {
    gSystemName = LocaleCodeset();
    gGeneration.fetch_add(1);
  }
}

// ICU has one Shift_JIS, IBM's table, behind every label of it (shift_jis, windows-31j and
// cp932 too). It swaps the controls 0x1A, 0x1C and 0x7F and maps 0x80, 0xA0 and 0xFD to 0xFF
// to nothing, where code page 932 of Windows reads them as these (browsers agree on the
// controls and 0x80). Where they stand as characters of their own, not as trail bytes, they
// are converted here and ICU converts the rest.
constexpr const char* kIcuShiftJis = "ibm-943_P15A-2003";

struct TSingleByte {
  unsigned char Byte;
  char16_t Unit;
};

constexpr TSingleByte kWindows932Singles[] = {
    {0x1A, 0x001A}, {0x1C, 0x001C}, {0x7F, 0x007F}, {0x80, 0x0080},
    {0xA0, 0xF8F0}, {0xFD, 0xF8F1}, {0xFE, 0xF8F2}, {0xFF, 0xF8F3},
};

bool IsShiftJis(UConverter* c) {
  UErrorCode status = U_ZERO_ERROR;
  const char* name = Loaded().getName(c, &status);
  return U_SUCCESS(status) && name && std::strcmp(name, kIcuShiftJis) == 0;
}

class CachedConverter {
 public:
  CachedConverter() = default;
  CachedConverter(const CachedConverter&) = delete;
  CachedConverter& operator=(const CachedConverter&) = delete;
  ~CachedConverter() { Close(); }

  UConverter* For(const std::string& name) {
    if (!converter_ || name != name_) {
      Close();
      converter_ = OpenConverter(name);
      name_ = converter_ ? name : std::string();
      shiftJis_ = converter_ && IsShiftJis(converter_);
    }
    return converter_;
  }

  // Whether the converter For gave last is ICU's Shift_JIS.
  bool ShiftJis() const { return shiftJis_; }

  uint32_t generation = UINT32_MAX;

 private:
  void Close() {
    if (converter_) Loaded().close(converter_);
    converter_ = nullptr;
  }

  UConverter* converter_ = nullptr;
  std::string name_;
  bool shiftJis_ = false;
};

thread_local CachedConverter tSystem;
thread_local CachedConverter tNamed;

thread_local bool tSystemIsUtf8 = false;

// The system code page's converter; null for UTF-8 (tSystemIsUtf8), which needs none.
UConverter* SystemConverter() {
  static thread_local std::string name;
  if (tSystem.generation != gGeneration.load()) {
    // Name and generation are changed together under the lock, so they are read together.
    std::lock_guard lock(gMutex);
    EnsureSystemNameLocked();
    name = gSystemName;
    tSystemIsUtf8 = IsUtf8Name(name);
    tSystem.generation = gGeneration.load();
  }
  return tSystemIsUtf8 ? nullptr : tSystem.For(name);
}

void ConvertToUnicode(UConverter* c, std::string_view text, std::u16string& out) {
  out.clear();
  if (text.empty()) return;
  // One byte never gives more than one code unit in the 8-bit and UTF-8 code pages; the
  // retry covers converters where it can.
  out.resize(text.size() + 1);
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = Loaded().toUChars(c, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                text.data(), static_cast<int32_t>(text.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING) {
    out.resize(static_cast<size_t>(n) + 1);
    status = U_ZERO_ERROR;
    n = Loaded().toUChars(c, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                          text.data(), static_cast<int32_t>(text.size()), &status);
  }
  out.resize(U_FAILURE(status) ? 0 : static_cast<size_t>(n));
}

void ConvertFromUnicode(UConverter* c, std::u16string_view text, std::string& out) {
  out.clear();
  if (text.empty()) return;
  const int32_t length = static_cast<int32_t>(text.size());
  const icu::TConverters& icu = Loaded();
  out.resize(UCNV_GET_MAX_BYTES_FOR_STRING(length, icu.getMaxCharSize(c)) + 1);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = icu.fromUChars(c, out.data(), static_cast<int32_t>(out.size()),
                                   reinterpret_cast<const UChar*>(text.data()), length, &status);
  out.resize(U_FAILURE(status) ? 0 : static_cast<size_t>(n));
  // Sized for the code page's longest character: a line keeps only its own bytes.
  if (out.capacity() > out.size() + 16) out.shrink_to_fit();
}

const TSingleByte* SingleOfByte(unsigned char byte) {
  for (const TSingleByte& single : kWindows932Singles)
    if (single.Byte == byte) return &single;
  return nullptr;
}

const TSingleByte* SingleOfUnit(char16_t unit) {
  for (const TSingleByte& single : kWindows932Singles)
    if (single.Unit == unit) return &single;
  return nullptr;
}

// Shift_JIS: a lead byte with a trail byte after it is one character, taken whole by ICU.
bool IsShiftJisLead(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

bool IsShiftJisTrail(unsigned char b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

void ToUnicode(UConverter* c, bool shiftJis, std::string_view text, std::u16string& out) {
  if (!shiftJis) return ConvertToUnicode(c, text, out);
  out.clear();
  std::u16string piece;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (IsShiftJisLead(b) && i + 1 < text.size() &&
        IsShiftJisTrail(static_cast<unsigned char>(text[i + 1]))) {
      i += 2;
      continue;
    }
    const TSingleByte* single = SingleOfByte(b);
    ++i;
    if (!single) continue;
    ConvertToUnicode(c, text.substr(start, i - 1 - start), piece);
    out += piece;
    out += single->Unit;
    start = i;
  }
  ConvertToUnicode(c, text.substr(start), piece);
  out += piece;
}

void FromUnicode(UConverter* c, bool shiftJis, std::u16string_view text, std::string& out) {
  if (!shiftJis) return ConvertFromUnicode(c, text, out);
  out.clear();
  std::string piece;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const TSingleByte* single = SingleOfUnit(text[i]);
    if (!single) continue;
    ConvertFromUnicode(c, text.substr(start, i - start), piece);
    out += piece;
    out += static_cast<char>(single->Byte);
    start = i + 1;
  }
  ConvertFromUnicode(c, text.substr(start), piece);
  out += piece;
}

}  // namespace

std::u16string WidenSystem(std::string_view text) {
  std::u16string out;
  UConverter* c = SystemConverter();
  if (tSystemIsUtf8) {
    Utf8ToUnicode(text, out);
  } else if (c) {
    ToUnicode(c, tSystem.ShiftJis(), text, out);
  }
  return out;
}

std::string NarrowSystem(std::u16string_view text) {
  std::string out;
  UConverter* c = SystemConverter();
  if (tSystemIsUtf8) {
    UnicodeToUtf8(text, out);
  } else if (c) {
    FromUnicode(c, tSystem.ShiftJis(), text, out);
  }
  return out;
}

bool Widen(std::string_view codePage, std::string_view text, std::u16string& out) {
  out.clear();
  UConverter* c = tNamed.For(std::string(codePage));
  if (!c) return false;
  ToUnicode(c, tNamed.ShiftJis(), text, out);
  return true;
}

bool Narrow(std::string_view codePage, std::u16string_view text, std::string& out) {
  out.clear();
  UConverter* c = tNamed.For(std::string(codePage));
  if (!c) return false;
  FromUnicode(c, tNamed.ShiftJis(), text, out);
  return true;
}

namespace {

// The converter of `charset` when a page of it is not read as the system code page reads it.
// The system's own code page takes the path every page took before, byte-order mark and all,
// so snapshots made then still match; a UTF-8 page of a UTF-8 system is known for one without
// ICU.
UConverter* PageConverter(std::string_view charset) {
  if (charset.empty()) return nullptr;
  UConverter* system = SystemConverter();
  if (tSystemIsUtf8 && IsUtf8Name(charset)) return nullptr;
  UConverter* c = tNamed.For(std::string(charset));
  if (!c || (!system && !tSystemIsUtf8)) return nullptr;
  const icu::TConverters& icu = Loaded();
  UErrorCode status = U_ZERO_ERROR;
  const char* systemName = tSystemIsUtf8 ? "UTF-8" : icu.getName(system, &status);
  if (icu.compareNames(icu.getName(c, &status), systemName) == 0) return nullptr;
  return c;
}

}  // namespace

bool PageIsInSystemCodePage(std::string_view charset) {
  return PageConverter(charset) == nullptr;
}

std::u16string WidenPage(std::string_view page, std::string_view charset) {
  UConverter* c = PageConverter(charset);
  if (!c) return WidenSystem(page);
  std::u16string out;
  ToUnicode(c, tNamed.ShiftJis(), page, out);
  if (out.empty()) return WidenSystem(page);  // the converter failed as a whole
  if (out.front() == u'\uFEFF') out.erase(0, 1);
  return out;
}

bool SelectSystemCodePage(std::string_view name) {
  const std::string wanted(name);
  if (!IsUtf8Name(wanted)) {
    UConverter* c = OpenConverter(wanted);
    if (!c) return false;
    Loaded().close(c);
  }
  std::lock_guard lock(gMutex);
  gSystemName = wanted;
  gGeneration.fetch_add(1);
  return true;
}

std::string SystemCodePageName() {
  std::lock_guard lock(gMutex);
  EnsureSystemNameLocked();
  return gSystemName;
}

}  // namespace pv::platform
