/*
 * Finds libcurl at run time and fills a table of its functions for the downloads to call through.
 * Both public functions read one cached result, so whichever is called first does the loading. The
 * names are tried in order, then the functions are bound one by one, and a single missing one
 * makes the whole table unavailable.
 */
#include "platform/posix/CurlLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace pv::platform::curl {

namespace {

// libcurl's ABI has kept this name since 7.16; Debian also builds it against GnuTLS.
constexpr const char* kNames[] = {"libcurl.so.4", "libcurl-gnutls.so.4"};

struct TLoaded {
  TApi api{};
  bool ok = false;
  std::string problem;
};

// The slot's type comes from curl.h through TApi, but dlsym checks only the name: a name paired
// with another function's slot would compile and be called with the wrong signature.
template <typename Function>
bool Bind(void* library, const char* name, Function& slot, std::string& problem) {
  void* symbol = dlsym(library, name);
  if (!symbol) {
    const char* error = dlerror();
    problem = std::string("libcurl has no ") + name + (error ? std::string(": ") + error : std::string());
    return false;
  }
  slot = reinterpret_cast<Function>(symbol);
  return true;
}

TLoaded Load() {
  TLoaded loaded;
  void* library = nullptr;
  for (const char* name : kNames) {
    // RTLD_NOW makes unresolved symbols fail here, where the next name can still be tried, not in
    // the middle of a download.
    library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library) break;
    const char* error = dlerror();
    // The first failure is kept: with neither library there, the text is about libcurl.so.4, not
    // the GnuTLS name.
    if (loaded.problem.empty())
      loaded.problem = std::string("cannot load libcurl: ") + (error ? error : name);
  }
  if (!library) return loaded;
  // A miss on the first name leaves its text behind even when the second one loads.
  loaded.problem.clear();
  TApi& a = loaded.api;
  // The && chain stops at the first missing function, so the text names that one.
  std::string& p = loaded.problem;
  // Never closed: the library stays for the process, as it would when linked.
  loaded.ok = Bind(library, "curl_global_init", a.global_init, p) && Bind(library, "curl_free", a.free, p) &&
              Bind(library, "curl_url", a.url, p) && Bind(library, "curl_url_cleanup", a.url_cleanup, p) &&
              Bind(library, "curl_url_set", a.url_set, p) && Bind(library, "curl_url_get", a.url_get, p) &&
              Bind(library, "curl_easy_init", a.easy_init, p) &&
              Bind(library, "curl_easy_cleanup", a.easy_cleanup, p) &&
              Bind(library, "curl_easy_setopt", a.easy_setopt, p) &&
              Bind(library, "curl_easy_getinfo", a.easy_getinfo, p) &&
              Bind(library, "curl_easy_pause", a.easy_pause, p) &&
              Bind(library, "curl_easy_strerror", a.easy_strerror, p) &&
              Bind(library, "curl_multi_init", a.multi_init, p) &&
              Bind(library, "curl_multi_cleanup", a.multi_cleanup, p) &&
              Bind(library, "curl_multi_add_handle", a.multi_add_handle, p) &&
              Bind(library, "curl_multi_remove_handle", a.multi_remove_handle, p) &&
              Bind(library, "curl_multi_perform", a.multi_perform, p) &&
              Bind(library, "curl_multi_info_read", a.multi_info_read, p) &&
              Bind(library, "curl_multi_poll", a.multi_poll, p) &&
              Bind(library, "curl_multi_wakeup", a.multi_wakeup, p);
  return loaded;
}

const TLoaded& Loaded() {
  // A failure is kept too: later calls do not try again.
  static const TLoaded loaded = Load();
  return loaded;
}

}  // namespace

const TApi* Api() {
  return Loaded().ok ? &Loaded().api : nullptr;
}

std::string Problem() {
  return Loaded().problem;
}

}  // namespace pv::platform::curl
