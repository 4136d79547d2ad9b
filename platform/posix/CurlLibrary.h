// libcurl, loaded when the first download needs it: a process that only converts pages (pvtext
// on a file, the tests of the html code) never maps it and the 30-odd libraries it brings
// (TLS, Kerberos, LDAP ...), which cost more at start-up than converting an ordinary page.
#pragma once

#include <curl/curl.h>

#include <string>

namespace pv::platform::curl {

// The functions of libcurl that the downloads use, by their names without "curl_".
struct TApi {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_free) free;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_pause) easy_pause;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_wakeup) multi_wakeup;
};

// The library's functions, loaded at the first call (thread-safe); null when the library or
// one of its functions cannot be loaded, and then Problem() says why.
const TApi* Api();
std::string Problem();

}  // namespace pv::platform::curl
