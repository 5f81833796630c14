// The web-link finder on any text: links in order, inside the text, never overlapping, each an http(s)
// address with a host.

#include "core/text/web_links.h"
#include "fuzz/support/check.h"

#include <cstdint>

using namespace larkspan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  qsizetype previousEnd = 0;
  for (const WebLink& link : webLinks(text)) {
    FUZZ_CHECK(link.start >= previousEnd && link.start < link.end && link.end <= text.size());
    FUZZ_CHECK(link.uri.scheme() == QLatin1String("http") || link.uri.scheme() == QLatin1String("https"));
    FUZZ_CHECK(!link.uri.host().isEmpty());
    previousEnd = link.end;
  }
  return 0;
}
