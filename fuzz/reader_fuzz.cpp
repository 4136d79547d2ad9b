// Arbitrary bytes through the reader to the end. The first byte picks how the bytes become
// UTF-16: through the system code page (UTF-8) or pairwise as raw code units, so that lone
// surrogates and characters above 255 reach the reader too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "html/HtmlReader.h"
#include "platform/CodePage.h"

namespace {

struct Sink {
  size_t total = 0;
  void Take(pv::html::THtmlReader& r) {
    // Touch every view the reader hands out, so a dangling one shows under ASan.
    for (std::u16string_view v :
         {r.NodeName(), r.Prefix(), r.LocalName(), r.NodeValue(), r.PublicID(), r.SystemID()}) {
      for (char16_t c : v) total += c;
    }
    if (r.NodeName().size() != (r.Prefix().empty() ? 0 : r.Prefix().size() + 1) + r.LocalName().size()) {
      __builtin_trap();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::u16string text;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      text.push_back(
          static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    }
  } else {
    text = pv::platform::WidenSystem(bytes);
  }
  pv::html::THtmlReader reader;
  Sink sink;
  using pv::html::TReaderEvent;
  const TReaderEvent e = TReaderEvent::Bind<Sink, &Sink::Take>(&sink);
  reader.OnAttributeEnd = reader.OnAttributeStart = reader.OnCDataSection = reader.OnComment = e;
  reader.OnDocType = reader.OnStartTagEnd = reader.OnStartTag = reader.OnEndTag = e;
  reader.OnEntityReference = reader.OnText = e;
  const size_t length = text.size();
  reader.SetSourceText(std::move(text));
  // Each Read either consumes input or changes state, so the count stays linear.
  size_t reads = 0;
  while (reader.Read()) {
    if (++reads > 4 * length + 4) __builtin_trap();
  }
  return 0;
}
