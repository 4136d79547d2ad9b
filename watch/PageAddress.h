// The address of a watched page as the user types it: made into one that the fetcher can check
// and the browser can open, or refused with the reason; and addresses compared as a browser
// compares them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "watch/PageEntry.h"

namespace pv::watch {

enum class TAddressFault {
  None,
  Empty,      // nothing but blanks
  Scheme,     // a scheme other than http, https and ftp
  NoHost,     // nothing where the host name goes
  Character,  // a control character anywhere, or one that no host name holds
  Port,       // a port that is not a number from 1 to 65535
  TooLong,    // more than the settings file gives back
};

// The longest address the settings file gives back whole.
inline constexpr std::size_t kMaxAddressLength = 2047;

struct TCheckedAddress {
  TAddressFault Fault = TAddressFault::None;
  // Without a fault: the text without the blanks around it, "https://" in front when it had
  // no scheme (as a browser completes a typed host name); the rest as typed.
  std::string Address;
  std::string Scheme;  // the scheme that was refused (Fault == Scheme)
};

// Schemes kept: those the fetcher checks (http, https, ftp), in any letter case, followed by
// "//". A text that begins with a host name and a port ("localhost:8080/x") has no scheme.
TCheckedAddress CheckTypedAddress(std::string_view typed);

// A stored address that may go to the browser as it stands: the check above keeps it unchanged.
bool IsOpenableAddress(std::string_view address);

// The form in which two addresses are the same page, as a browser compares them: scheme and
// host name with A to Z in lower case, everything else (user, port, path, query) as it stands.
// A text without "://" is its own form.
std::string AddressComparisonForm(std::string_view address);

// The index of the page list's entry whose address is `address` in the form above; -1 when
// none.
int FindPageAddress(const std::vector<TPageEntry>& pageList, std::string_view address);

}  // namespace pv::watch
