// Deterministic, ASCII-only dumps of a document tree, for tests and `pvtext --tree`.
//
// DumpTree: one node per line, two spaces of indent per level (below level 100, the line
// keeps the indent of level 100 and starts with the level in brackets, "[101] "):
//   #document <!DOCTYPE html "" "">
//     html
//       body
//         p class="x" hidden
//           "a\n"
// DumpCompact: the same on one line, children in parentheses, siblings separated by a space:
//   html(body(p[class="x" hidden]("a\n")))     (a document prints its doctype, then its children)
//
// Nodes: element = its NodeName (attributes in brackets in the compact form); text = "data";
// CDATA = <![CDATA[data]]>; comment = <!--data-->; entity reference = &name;;
// processing instruction = <?target data?>. An attribute prints as name, or name="value" when
// it has children: text children escaped, entity-reference children as &name;.
// Escapes inside quotes: \\ \" \& \n \r \t; other characters below 32 or above 126 as \uXXXX.
// The walk uses an explicit stack, so any depth is safe.
#pragma once

#include <string>
#include <string_view>

#include "html/DomCore.h"

namespace pv::html {

std::string DumpTree(const TNode& root);
std::string DumpCompact(const TNode& root);

// Appends `text` as the dumps print it: ASCII only, \\ \n \r \t escaped, and with `inQuotes`
// also \" and \& (an attribute's text beside its &name; children); other characters below 32
// or above 126 as \uXXXX. pvtext prints the reader's events the same way.
void AppendEscaped(std::string& out, std::u16string_view text, bool inQuotes);

}  // namespace pv::html
