// What a page holds besides markup — texts, entity references, comments and CDATA sections — as
// items of a kind letter (t, e, c, d) and the text, so that what the reader reported and what the
// tree holds can be compared: a tree builder must never lose any of it.
#pragma once

#include <string>
#include <vector>

namespace pv::html {
class TDocument;
}

namespace pv::testsupport {

// The items the reader reports for `page`, outside attribute values, in page order.
std::vector<std::u16string> ReaderContent(const std::u16string& page);

// The items the tree holds, walked without recursion, in no fixed order.
std::vector<std::u16string> TreeContent(const html::TDocument& doc);

}  // namespace pv::testsupport
