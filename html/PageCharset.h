// Which encoding a downloaded page declares, found the way browsers find it before they read
// the page: a byte-order mark, else the charset parameter of the HTTP Content-Type, else a
// meta element among the page's first 1024 bytes. Only the labels of the encodings browsers
// decode count; any other label is unknown and declares nothing.
#pragma once

#include <string>
#include <string_view>

namespace pv::html {

// The charset parameter of a Content-Type value ("text/html; charset=UTF-8" gives "utf-8"),
// lower case, empty when there is none.
std::string CharsetOfContentType(std::string_view contentType);

// The encoding named by a <meta charset> or a <meta http-equiv="Content-Type" content=...>
// among the first 1024 bytes, skipping comments, the attributes of other tags and meta
// elements whose label browsers do not know; empty when none. The label is given as written
// (lower case), except that a UTF-16 one is taken for UTF-8 (a page whose markup reads as
// ASCII is not UTF-16) and x-user-defined for windows-1252.
std::string PrescanMetaCharset(std::string_view page);

// The same for a meta element anywhere in the head among the first 64 KiB: the search ends at
// the body's start tag or the head's end tag.
std::string HeadMetaCharset(std::string_view page);

// The page's encoding by the three sources in order (for the page itself: a meta element
// among the first 1024 bytes, else one later in its head, as browsers that meet it there read
// the page again); a header label browsers do not know is passed over like a missing one. As
// a name for the converters: labels that browsers read as another encoding are given as that
// one ("iso-8859-1" is "windows-1252", "gb2312" is "gbk"). Empty when the page declares none
// that browsers decode.
std::string PageCharset(std::string_view page, std::string_view contentType);

}  // namespace pv::html
