// Typed addresses: what is stored for each, or why it is refused; and which addresses name the
// same page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "watch/PageAddress.h"

namespace pv::watch {
namespace {

using F = TAddressFault;

TEST(PageAddress, TypedAddressesAreCompletedOrRefused) {
  struct Case {
    std::string typed;
    F fault;
    // Refused rows hold "", so a refusal must also leave the address empty.
    std::string stored;  // with no fault
  };
  const Case cases[] = {
      {"http://example.com/page?a=1#x", F::None, "http://example.com/page?a=1#x"},
      {"  \thttps://example.com/\r\n ", F::None, "https://example.com/"},
      {"HTTPS://Example.COM/A", F::None, "HTTPS://Example.COM/A"},
      {"ftp://ftp.example.org/pub/", F::None, "ftp://ftp.example.org/pub/"},
      {"127.0.0.1:8765/c.html", F::None, "https://127.0.0.1:8765/c.html"},
      {"example.com", F::None, "https://example.com"},
      {"localhost:8080/x", F::None, "https://localhost:8080/x"},
      {"www.example.it/a b|c", F::None, "https://www.example.it/a b|c"},
      {"//example.com/x", F::None, "https://example.com/x"},
      {"http://user:pw@host.example:21/", F::None, "http://user:pw@host.example:21/"},
      {"http://[::1]:8080/x", F::None, "http://[::1]:8080/x"},
      {"http://caff\xC3\xA8.it/", F::None, "http://caff\xC3\xA8.it/"},
      {"http://host:/x", F::None, "http://host:/x"},
      {"-x", F::None, "https://-x"},
      {"", F::Empty, ""},
      {" \t ", F::Empty, ""},
      {"htp://example.com/", F::Scheme, ""},
      {"mailto:someone@example.com", F::Scheme, ""},
      {"javascript:alert(1)", F::Scheme, ""},
      {"file:///etc/passwd", F::Scheme, ""},
      {"C:\\pages\\a.html", F::Scheme, ""},
      {"http:example.com", F::NoHost, ""},
      {"http:/example.com", F::NoHost, ""},
      {"http://", F::NoHost, ""},
      {"https:///path", F::NoHost, ""},
      {"http://user@/x", F::NoHost, ""},
      {"http://:8080/", F::NoHost, ""},
      {"http://exa mple.com/", F::Character, ""},
      {"http://example.com\\x", F::Character, ""},
      {"http://exa<mple.com/", F::Character, ""},
      {"http://[::1/", F::Character, ""},
      {"http://[::1]x/", F::Character, ""},
      {"http://example.com/a\tb", F::Character, ""},
      {std::string("http://example.com/a\0b", 22), F::Character, ""},
      {"http://example.com/\x7F", F::Character, ""},
      {"http://example.com:http/", F::Port, ""},
      {"http://example.com:0/", F::Port, ""},
      {"http://example.com:65536/", F::Port, ""},
      {"http://example.com:65535/", F::None, "http://example.com:65535/"},
      {"localhost:99999", F::Port, ""},
      {"http://example.com/" + std::string(2047 - 19, 'a'), F::None,
       "http://example.com/" + std::string(2047 - 19, 'a')},
      {"http://example.com/" + std::string(2048 - 19, 'a'), F::TooLong, ""},
      {"example.com/" + std::string(2047 - 12 - 7, 'a'), F::TooLong, ""},  // too long once completed
  };
  for (const Case& c : cases) {
    // Cut to 60 bytes because the length rows would flood the trace with some 2000 letters.
    SCOPED_TRACE(c.typed.substr(0, 60));
    const TCheckedAddress checked = CheckTypedAddress(c.typed);
    EXPECT_EQ(checked.Fault, c.fault);
    EXPECT_EQ(checked.Address, c.stored);
  }
  // The refused scheme is handed back as typed, with its capital letter.
  EXPECT_EQ(CheckTypedAddress("Gopher://x/").Scheme, "Gopher");
}

TEST(PageAddress, OnlyAddressesTheCheckKeepsAsTheyStandAreOpened) {
  for (const char* address : {"http://example.com/", "https://x/a b", "ftp://h/"}) {
    EXPECT_TRUE(IsOpenableAddress(address)) << address;
  }
  // Refused for lacking a scheme, for an unknown one, for a leading space and for being empty.
  for (const char* address : {"-x", "--help", "127.0.0.1:8765/c.html", "htp://x/", " http://x/", ""}) {
    EXPECT_FALSE(IsOpenableAddress(address)) << address;
  }
}

// Scheme and host name in any case, everything else exactly.
TEST(PageAddress, SamePageAsABrowserComparesIt) {
  // The expected index is the position in this list, not the number in the key: "URL5" is found as
  // 1.
  const std::vector<TPageEntry> pages = {{"URL0", "http://Example.com/Page"},
                                         {"URL5", "https://user@Host.example:8080/x?Q"},
                                         {"URL9", "bare text"}};
  struct Case {
    const char* address;
    // -1 when no page in the list matches.
    int index;
  };
  // The second page's rows change one part at a time: host case is ignored, while the case of the
  // user name or query, or a missing port, makes it another page. Text without a scheme must match
  // byte for byte.
  const Case cases[] = {
      {"HTTP://EXAMPLE.COM/Page", 0},
      {"http://example.com/Page", 0},
      {"http://example.com/page", -1},
      {"http://example.com/Page/", -1},
      {"https://example.com/Page", -1},
      {"https://user@host.EXAMPLE:8080/x?Q", 1},
      {"https://USER@host.example:8080/x?Q", -1},
      {"https://user@host.example:8080/x?q", -1},
      {"https://user@host.example/x?Q", -1},
      {"bare text", 2},
      {"Bare text", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindPageAddress(pages, c.address), c.index) << c.address;
  }
  // Only the scheme and host are lowered; the user info, path and fragment keep their case, and
  // port 80 is kept although it is the default for http.
  EXPECT_EQ(AddressComparisonForm("HTTP://U:P@WWW.X.IT:80/A#B"), "http://U:P@www.x.it:80/A#B");
}

}  // namespace
}  // namespace pv::watch
