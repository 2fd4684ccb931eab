// What the data managers' benchmarks (and the tests that feed a manager by
// hand) share: a reply's text handed to a manager's reply handler as the
// transport hands it once the reply passed its checks (parsed, the position
// inside "response"), with the parameter text of the package that was sent.
#pragma once

#include <string>

#include "app/agent/buffer_t.h"
#include "foundation/xml/xml_reader.h"

namespace bench_data {

// `Mgr` makes its OnReply public.
template <typename Mgr>
void HandReply(Mgr& mgr, const char16_t* command, const std::u16string& text, const std::u16string& param = {}) {
  const CBufferT<unsigned char> raw(1);
  CXmlReader document(text);
  document.FindElement(u"response");
  document.IntoElement();
  mgr.OnReply(command, param, document, raw);
}

}  // namespace bench_data
