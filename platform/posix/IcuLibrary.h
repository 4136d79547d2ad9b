// ICU, loaded when a conversion or a comparison first needs it: a page in the UTF-8 of the
// system and a check whose lines are byte-equal to its snapshot never map its libraries and
// their 30 MB of data. Only ICU's C headers are used here, for its types; its functions come
// through the tables below, bound by their versioned names (ucnv_open_72 ...).
#pragma once

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <string>
#include <vector>

#include "platform/Status.h"

namespace pv::platform::icu {

// The converter functions of libicuuc, by their names without "ucnv_".
struct TConverters {
  decltype(&::ucnv_open) open;
  decltype(&::ucnv_close) close;
  decltype(&::ucnv_setFallback) setFallback;
  decltype(&::ucnv_setSubstChars) setSubstChars;
  decltype(&::ucnv_setFromUCallBack) setFromUCallBack;
  decltype(&::ucnv_cbFromUWriteSub) cbFromUWriteSub;
  decltype(&::ucnv_getName) getName;
  decltype(&::ucnv_compareNames) compareNames;
  decltype(&::ucnv_toUChars) toUChars;
  decltype(&::ucnv_fromUChars) fromUChars;
  decltype(&::ucnv_getMaxCharSize) getMaxCharSize;
};

// The collator functions of libicui18n, by their names without "ucol_".
struct TCollators {
  decltype(&::ucol_open) open;
  decltype(&::ucol_close) close;
  decltype(&::ucol_setStrength) setStrength;
  decltype(&::ucol_setAttribute) setAttribute;
  decltype(&::ucol_getLocaleByType) getLocaleByType;
  decltype(&::ucol_getRules) getRules;
  decltype(&::ucol_getSortKey) getSortKey;
  decltype(&::ucol_strcoll) strcoll;
};

// The tables, loaded at the first call (thread-safe) and kept for the process. They throw
// TStatusError (kNoLibrary: `what` and `subject` say what needed them, the reason which
// library could not be loaded and the loader's words) when ICU cannot be loaded.
const TConverters& Converters(const std::string& what, const std::string& subject);
const TCollators& Collators(const std::string& what, const std::string& subject);

// The major versions of ICU to try, in order: the one the build saw, then every other one
// whose libicuuc.so.N lies in `folders`, newest first.
std::vector<int> VersionsToTry(int built, const std::vector<std::string>& folders);

}  // namespace pv::platform::icu
