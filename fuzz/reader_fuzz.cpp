// Arbitrary bytes through the reader to the end. The first byte picks how the bytes become
// UTF-16: through the system code page (UTF-8) or pairwise as raw code units, so that lone
// surrogates and characters above 255 reach the reader too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzText.h"
#include "html/HtmlReader.h"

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
  const std::u16string text = pv::fuzz::FuzzText(data, size);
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
