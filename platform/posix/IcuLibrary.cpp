#include "platform/posix/IcuLibrary.h"

#include <dirent.h>
#include <dlfcn.h>
#include <unicode/uvernum.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

namespace pv::platform::icu {

namespace {

// The folders the system keeps its libraries in: libc's own (the multiarch one on Debian),
// its twin below /usr, and the usual others. Looked in only to learn which versions exist;
// the loader itself finds each by its soname.
std::vector<std::string> LibraryFolders() {
  std::vector<std::string> folders;
  const auto add = [&folders](std::string folder) {
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(std::move(folder));
  };
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&::strlen), &info) != 0 && info.dli_fname) {
    std::string libc = info.dli_fname;
    if (const auto slash = libc.rfind('/'); slash != std::string::npos && slash > 0) {
      std::string folder = libc.substr(0, slash);
      if (folder.starts_with("/usr/")) {
        add(folder.substr(4));
        add(folder);
      } else {
        add(folder);
        add("/usr" + folder);
      }
    }
  }
  for (const char* folder : {"/usr/local/lib", "/usr/lib", "/lib"}) add(folder);
  return folders;
}

// "libicuuc.so.72" gives 72; anything else (the development link, "libicuuc.so.72.1") 0.
int VersionOfName(std::string_view name) {
  constexpr std::string_view kPrefix = "libicuuc.so.";
  if (!name.starts_with(kPrefix) || name.size() == kPrefix.size() || name.size() > kPrefix.size() + 4)
    return 0;
  int version = 0;
  for (const char c : name.substr(kPrefix.size())) {
    if (c < '0' || c > '9') return 0;
    version = version * 10 + (c - '0');
  }
  return version;
}

struct TLibrary {
  void* handle = nullptr;
  int version = 0;
};

std::string Soname(const char* stem, int version) {
  return std::string(stem) + ".so." + std::to_string(version);
}

// The symbol under the version's name, else under the plain one (an ICU built without
// renaming).
template <typename Function>
bool Bind(const TLibrary& library, const char* stem, const char* name, Function& slot, std::string& problem) {
  const std::string versioned = std::string(name) + "_" + std::to_string(library.version);
  dlerror();
  void* symbol = dlsym(library.handle, versioned.c_str());
  if (!symbol) {
    const char* error = dlerror();
    const std::string why = error ? error : versioned;
    symbol = dlsym(library.handle, name);
    if (!symbol) {
      problem = Soname(stem, library.version) + " has no " + versioned + ": " + why;
      return false;
    }
  }
  slot = reinterpret_cast<Function>(symbol);
  return true;
}

template <typename Table>
struct TLoaded {
  Table table{};
  bool ok = false;
  std::string problem;
};

// Opens `stem` of `version`; on failure `problem` says so in the loader's words.
TLibrary Open(const char* stem, int version, std::string& problem) {
  const std::string soname = Soname(stem, version);
  dlerror();
  // Never closed: the library stays for the process, as it would when linked.
  void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = dlerror();
    problem = "cannot load ICU (" + soname + "): " + (error ? error : "unknown error");
    return {};
  }
  return {handle, version};
}

bool BindConverters(const TLibrary& l, TConverters& t, std::string& p) {
  const char* s = "libicuuc";
  return Bind(l, s, "ucnv_open", t.open, p) && Bind(l, s, "ucnv_close", t.close, p) &&
         Bind(l, s, "ucnv_setFallback", t.setFallback, p) &&
         Bind(l, s, "ucnv_setSubstChars", t.setSubstChars, p) &&
         Bind(l, s, "ucnv_setFromUCallBack", t.setFromUCallBack, p) &&
         Bind(l, s, "ucnv_cbFromUWriteSub", t.cbFromUWriteSub, p) &&
         Bind(l, s, "ucnv_getName", t.getName, p) && Bind(l, s, "ucnv_compareNames", t.compareNames, p) &&
         Bind(l, s, "ucnv_toUChars", t.toUChars, p) && Bind(l, s, "ucnv_fromUChars", t.fromUChars, p) &&
         Bind(l, s, "ucnv_getMaxCharSize", t.getMaxCharSize, p);
}

bool BindCollators(const TLibrary& l, TCollators& t, std::string& p) {
  const char* s = "libicui18n";
  return Bind(l, s, "ucol_open", t.open, p) && Bind(l, s, "ucol_close", t.close, p) &&
         Bind(l, s, "ucol_setStrength", t.setStrength, p) &&
         Bind(l, s, "ucol_setAttribute", t.setAttribute, p) &&
         Bind(l, s, "ucol_getLocaleByType", t.getLocaleByType, p) &&
         Bind(l, s, "ucol_getRules", t.getRules, p) && Bind(l, s, "ucol_getSortKey", t.getSortKey, p) &&
         Bind(l, s, "ucol_strcoll", t.strcoll, p);
}

// libicuuc of the first version that loads whole; the first failure is the one told, since
// it is the version the build saw.
struct TCommon {
  TLoaded<TConverters> converters;
  int version = 0;
};

const TCommon& Common() {
  static const TCommon common = [] {
    TCommon c;
    const auto load = [&c](int version) {
      std::string problem;
      const TLibrary library = Open("libicuuc", version, problem);
      if (library.handle && BindConverters(library, c.converters.table, problem)) {
        c.converters = {c.converters.table, true, {}};
        c.version = version;
        return true;
      }
      if (c.converters.problem.empty()) c.converters.problem = problem;
      return false;
    };
    // The folders are looked through only when the build's version is not there.
    if (load(U_ICU_VERSION_MAJOR_NUM)) return c;
    const std::vector<int> versions = VersionsToTry(U_ICU_VERSION_MAJOR_NUM, LibraryFolders());
    for (std::size_t i = 1; i < versions.size(); ++i)
      if (load(versions[i])) break;
    return c;
  }();
  return common;
}

[[noreturn]] void Fail(const std::string& what, const std::string& subject, const std::string& problem) {
  throw TStatusError(Failed(TFailure::kNoLibrary, what, subject, 0, problem));
}

}  // namespace

std::vector<int> VersionsToTry(int built, const std::vector<std::string>& folders) {
  std::vector<int> found;
  for (const std::string& folder : folders) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) continue;
    while (const dirent* entry = readdir(dir)) {
      const int version = VersionOfName(entry->d_name);
      if (version > 0 && version != built && std::find(found.begin(), found.end(), version) == found.end())
        found.push_back(version);
    }
    closedir(dir);
  }
  std::sort(found.begin(), found.end(), std::greater<>());
  found.insert(found.begin(), built);
  return found;
}

const TConverters& Converters(const std::string& what, const std::string& subject) {
  const TCommon& common = Common();
  if (!common.converters.ok) Fail(what, subject, common.converters.problem);
  return common.converters.table;
}

const TCollators& Collators(const std::string& what, const std::string& subject) {
  static const TLoaded<TCollators> collators = [] {
    TLoaded<TCollators> c;
    const TCommon& common = Common();
    if (!common.converters.ok) {
      c.problem = common.converters.problem;
      return c;
    }
    // The collators of the same version as the converters, which they are built on.
    const TLibrary library = Open("libicui18n", common.version, c.problem);
    c.ok = library.handle && BindCollators(library, c.table, c.problem);
    return c;
  }();
  if (!collators.ok) Fail(what, subject, collators.problem);
  return collators.table;
}

}  // namespace pv::platform::icu
