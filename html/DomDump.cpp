/*
 * Renders a node tree as printable ASCII, either indented with one node per line or on a single
 * line with children in parentheses. Both walks keep their own stack instead of recursing, so a
 * deep tree uses heap and not call stack. For each node they reach, they have PutLabel write the
 * node without its descendants, then handle the children themselves. Text taken from the tree goes
 * through AppendEscaped, so a line break in the output comes from the walk and not from the
 * content.
 */
#include "html/DomDump.h"

#include <algorithm>

#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

namespace pv::html {

namespace {

// Counted in levels of two spaces, so indentation stops growing at 200 columns.
constexpr size_t kMaxIndent = 100;

void PutQuoted(std::string& out, std::u16string_view text) {
  out += '"';
  AppendEscaped(out, text, true);
  out += '"';
}

// The value is built from the attribute's children, which keeps entity references visible. With no
// children only the bare name is written, while a single empty text child gives a="".
void PutAttribute(std::string& out, const TNode& attr) {
  AppendEscaped(out, attr.NodeName(), false);
  const TNodeList& children = attr.ChildNodes();
  if (children.Length() == 0) return;
  out += "=\"";
  for (int32_t i = 0; i < children.Length(); ++i) {
    const TNode* child = children.Item(i);
    if (child->NodeType() == ENTITY_REFERENCE_NODE) {
      out += '&';
      AppendEscaped(out, child->NodeName(), false);
      out += ';';
    } else {
      // Escaping the ampersand keeps literal text apart from a reference: the text a&b; comes out
      // as a\&b; but a reference named b as &b;.
      AppendEscaped(out, child->NodeValue(), true);
    }
  }
  out += '"';
}

// The node itself, without its children; `compact` puts attributes in brackets.
void PutLabel(std::string& out, const TNode& node, bool compact) {
  switch (node.NodeType()) {
    case ELEMENT_NODE: {
      AppendEscaped(out, node.NodeName(), false);
      const TNamedNodeMap* attrs = node.Attributes();
      int32_t n = attrs != nullptr ? attrs->Length() : 0;
      if (n != 0 && compact) out += '[';
      for (int32_t i = 0; i < n; ++i) {
        // Compact form gives p[a="1" b="2"], the other form p a="1" b="2".
        if (!compact || i != 0) out += ' ';
        PutAttribute(out, *attrs->Item(i));
      }
      if (n != 0 && compact) out += ']';
      break;
    }
    case ATTRIBUTE_NODE:
      PutAttribute(out, node);
      break;
    case TEXT_NODE:
      PutQuoted(out, node.NodeValue());
      break;
    case CDATA_SECTION_NODE:
      out += "<![CDATA[";
      AppendEscaped(out, node.NodeValue(), false);
      out += "]]>";
      break;
    case ENTITY_REFERENCE_NODE:
      out += '&';
      AppendEscaped(out, node.NodeName(), false);
      out += ';';
      break;
    case PROCESSING_INSTRUCTION_NODE:
      out += "<?";
      AppendEscaped(out, node.NodeName(), false);
      out += ' ';
      AppendEscaped(out, node.NodeValue(), false);
      out += "?>";
      break;
    case COMMENT_NODE:
      out += "<!--";
      AppendEscaped(out, node.NodeValue(), false);
      out += "-->";
      break;
    case DOCUMENT_TYPE_NODE: {
      const auto& type = static_cast<const TDocumentType&>(node);
      out += "<!DOCTYPE ";
      AppendEscaped(out, type.NodeName(), false);
      out += ' ';
      PutQuoted(out, type.PublicID());
      out += ' ';
      PutQuoted(out, type.SystemID());
      out += '>';
      break;
    }
    case DOCUMENT_NODE: {
      if (!compact) out += "#document";
      const TDocumentType* type = static_cast<const TDocument&>(node).DocType();
      if (type != nullptr) {
        if (!compact) out += ' ';
        PutLabel(out, *type, compact);
      }
      break;
    }
    default:
      AppendEscaped(out, node.NodeName(), false);
      break;
  }
}

}  // namespace

void AppendEscaped(std::string& out, std::u16string_view text, bool inQuotes) {
  for (char16_t c : text) {
    switch (c) {
      case u'\\':
        out += "\\\\";
        continue;
      case u'\n':
        out += "\\n";
        continue;
      case u'\r':
        out += "\\r";
        continue;
      case u'\t':
        out += "\\t";
        continue;
      case u'"':
        if (inQuotes) {
          out += "\\\"";
          continue;
        }
        break;
      case u'&':
        if (inQuotes) {
          out += "\\&";
          continue;
        }
        break;
      default:
        break;
    }
    if (c < 32 || c > 126) {
      // A unit is at most FFFF, so an escape takes six characters plus the terminator.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
}

std::string DumpTree(const TNode& root) {
  std::string out;
  std::vector<std::pair<const TNode*, size_t>> stack{{&root, 0}};  // node, depth
  while (!stack.empty()) {
    // Copied, not referenced, because the pop destroys the entry.
    auto [node, depth] = stack.back();
    stack.pop_back();
    // Past kMaxIndent levels the depth is written instead, so a deep tree's dump stays linear.
    if (depth <= kMaxIndent) {
      out.append(2 * depth, ' ');
    } else {
      out.append(2 * kMaxIndent, ' ');
      out += '[' + std::to_string(depth) + "] ";
    }
    PutLabel(out, *node, false);
    out += '\n';
    if (node->NodeType() == ATTRIBUTE_NODE) continue;  // its children are in its label
    // Last child first on the stack, so that the first comes off first.
    const size_t mark = stack.size();
    for (const TNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling())
      stack.emplace_back(child, depth + 1);
    // Reverses just the new entries: with C waiting and children b1, b2 pushed, C b1 b2 becomes C
    // b2 b1, and C still comes last.
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  }
  return out;
}

// An element div holding p with text a, then br, gives div(p("a") br).
std::string DumpCompact(const TNode& root) {
  std::string out;
  const bool isDocument = root.NodeType() == DOCUMENT_NODE;
  PutLabel(out, root, true);
  // Frames: a node whose children are being written and the next child to write.
  std::vector<std::pair<const TNode*, const TNode*>> stack;
  if (root.FirstChild() != nullptr && root.NodeType() != ATTRIBUTE_NODE) {
    if (isDocument) {
      // A document without a doctype has an empty label here, so no leading space is written.
      if (!out.empty()) out += ' ';
    } else {
      out += '(';
    }
    stack.emplace_back(&root, root.FirstChild());
  }
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next == nullptr) {
      stack.pop_back();
      // The document's frame is the bottom one and opened no parenthesis, so none is closed when
      // it goes.
      if (!stack.empty() || !isDocument) out += ')';
      continue;
    }
    if (next != node->FirstChild()) out += ' ';
    const TNode* child = next;
    // Advance before the push below, which may reallocate the stack and leave node and next
    // dangling.
    next = child->NextSibling();
    PutLabel(out, *child, true);
    if (child->FirstChild() != nullptr && child->NodeType() != ATTRIBUTE_NODE) {
      out += '(';
      stack.emplace_back(child, child->FirstChild());
    }
  }
  return out;
}

}  // namespace pv::html
