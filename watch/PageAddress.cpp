/*
 * Turns text typed as a page address into a complete one, or names the first fault found, and
 * compares addresses without regard to letter case in scheme and host. CheckTypedAddress trims the
 * text, refuses control characters and settles the scheme, then passes what lies between "://" and
 * the path to CheckAuthority. IsOpenableAddress reruns that check on a finished address.
 * FindPageAddress compares through AddressComparisonForm and does no checking of its own.
 */
#include "watch/PageAddress.h"

#include "platform/Ascii.h"
#include "watch/PageStore.h"

namespace pv::watch {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsControl(char c) {
  // Without the cast, a platform with signed char would see bytes from 0x80 up as negative, so
  // below 0x20, and refuse them as controls.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Letters, digits, "-", "." and "_" (found in real host names); bytes beyond ASCII for a
// name in the user's letters, which the browser and the fetcher turn into its ASCII form.
bool IsHostCharacter(char c) {
  return IsAsciiLetter(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool IsIpv6Character(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// The length of a scheme at the start of `text` ("http" of "http:..."): a letter, then
// letters, digits, "+", "-" or "."; 0 when the text does not begin with one and a colon.
std::size_t SchemeLength(std::string_view text) {
  if (text.empty() || !IsAsciiLetter(text[0])) return 0;
  std::size_t i = 1;
  while (i < text.size() &&
         (IsAsciiLetter(text[i]) || IsDigit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
    ++i;
  // The scan has to stop at a colon: "localhost/x:80" stops at the slash and gives 0.
  return i < text.size() && text[i] == ':' ? i : 0;
}

bool IsKeptScheme(std::string_view scheme) {
  for (std::string_view kept : {"http", "https", "ftp"}) {
    if (platform::EqualsIgnoringAsciiCase(scheme, kept)) return true;
  }
  return false;
}

// The part after "scheme://" up to the path, query or fragment.
std::string_view Authority(std::string_view afterSlashes) {
  // With no delimiter find_first_of gives npos, and substr then takes the whole text.
  return afterSlashes.substr(0, afterSlashes.find_first_of("/?#"));
}

TAddressFault CheckAuthority(std::string_view authority) {
  // Tested before the user info is dropped, because the host loops below see only what follows the
  // "@".
  if (authority.find_first_of(" \\") != std::string_view::npos) return TAddressFault::Character;
  std::string_view hostPort = authority;
  // The last "@" ends the user info: "a@b@host" leaves "host".
  if (const std::size_t at = hostPort.rfind('@'); at != std::string_view::npos)
    hostPort.remove_prefix(at + 1);
  std::string_view host;
  std::string_view rest;  // ":port" or empty
  // A bracketed literal holds colons itself, so a port is looked for only after the "]":
  // "[::1]:8080" gives host "::1" and rest ":8080".
  if (!hostPort.empty() && hostPort.front() == '[') {
    const std::size_t close = hostPort.find(']');
    if (close == std::string_view::npos) return TAddressFault::Character;
    host = hostPort.substr(1, close - 1);
    for (char c : host) {
      if (!IsIpv6Character(c)) return TAddressFault::Character;
    }
    rest = hostPort.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return TAddressFault::Character;
  } else {
    const std::size_t colon = hostPort.find(':');
    host = hostPort.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : hostPort.substr(colon);
    for (char c : host) {
      if (!IsHostCharacter(c)) return TAddressFault::Character;
    }
  }
  if (host.empty()) return TAddressFault::NoHost;
  if (!rest.empty()) {
    const std::string_view port = rest.substr(1);  // an empty port is the scheme's own
    // At most five digits reach the sum, so it cannot exceed 99999 or overflow; "00080" passes as
    // 80.
    if (port.size() > 5) return TAddressFault::Port;
    unsigned value = 0;
    for (char c : port) {
      if (!IsDigit(c)) return TAddressFault::Port;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (!port.empty() && (value == 0 || value > 65535)) return TAddressFault::Port;
  }
  return TAddressFault::None;
}

}  // namespace

TCheckedAddress CheckTypedAddress(std::string_view typed) {
  TCheckedAddress result;
  while (!typed.empty() && IsBlank(typed.front())) typed.remove_prefix(1);
  while (!typed.empty() && IsBlank(typed.back())) typed.remove_suffix(1);
  if (typed.empty()) {
    result.Fault = TAddressFault::Empty;
    return result;
  }
  for (char c : typed) {
    if (IsControl(c)) {
      result.Fault = TAddressFault::Character;
      return result;
    }
  }

  std::string address;
  const std::size_t scheme = SchemeLength(typed);
  // "localhost:8080/x" looks like scheme "localhost", but the digit after the colon marks a port.
  // The size test keeps the index inside the text when the colon comes last.
  const bool hostAndPort = scheme > 0 && scheme + 1 < typed.size() && IsDigit(typed[scheme + 1]);
  if (scheme > 0 && !hostAndPort) {
    const std::string_view name = typed.substr(0, scheme);
    if (!IsKeptScheme(name)) {
      result.Fault = TAddressFault::Scheme;
      result.Scheme = std::string(name);
      return result;
    }
    // "http:" without "//" names no host.
    if (typed.substr(scheme + 1, 2) != "//") {
      result.Fault = TAddressFault::NoHost;
      return result;
    }
    address = std::string(typed);
  } else if (typed.starts_with("//")) {
    address = "https:" + std::string(typed);
  } else {
    address = "https://" + std::string(typed);
  }

  // Each branch above leaves "://" in the address, so find succeeds, and its first occurrence is
  // the one right after the scheme.
  const std::size_t slashes = address.find("://") + 3;
  result.Fault = CheckAuthority(Authority(std::string_view(address).substr(slashes)));
  if (result.Fault == TAddressFault::None && address.size() > kMaxAddressLength)
    result.Fault = TAddressFault::TooLong;
  if (result.Fault == TAddressFault::None) result.Address = std::move(address);
  return result;
}

bool IsOpenableAddress(std::string_view address) {
  const TCheckedAddress checked = CheckTypedAddress(address);
  // Text with blanks around it or without a scheme comes back altered, so it fails the comparison
  // even though its fault is None.
  return checked.Fault == TAddressFault::None && checked.Address == address;
}

std::string AddressComparisonForm(std::string_view address) {
  std::string form(address);
  const std::size_t slashes = form.find("://");
  if (slashes == std::string::npos) return form;
  const std::size_t start = slashes + 3;
  const std::size_t authority = Authority(std::string_view(form).substr(start)).size();
  // Searched within the authority only, so an "@" in the path or query does not move the start of
  // the host.
  const std::size_t at = std::string_view(form).substr(start, authority).rfind('@');
  const std::size_t host = at == std::string_view::npos ? start : start + at + 1;
  for (std::size_t i = 0; i < form.size(); ++i) {
    if (i < slashes || (i >= host && i < start + authority)) form[i] = platform::LowerAscii(form[i]);
  }
  return form;
}

int FindPageAddress(const std::vector<TPageEntry>& pageList, std::string_view address) {
  const std::string wanted = AddressComparisonForm(address);
  // The first match wins when several entries share a form.
  for (std::size_t i = 0; i < pageList.size(); ++i) {
    if (AddressComparisonForm(pageList[i].Address) == wanted) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace pv::watch
