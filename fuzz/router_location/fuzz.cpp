// The router's location parser and component coding on any text: a parsed location keeps its text without
// the fragment, and encoding then decoding a valid text gives it back.

#include "fuzz/support/check.h"
#include "platform/router/location.h"

#include <cstdint>

using namespace router;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (const std::optional<Location> location = Location::parse(text)) {
    FUZZ_CHECK(location->text().startsWith(u'/') && !location->text().contains(u'#'));
    FUZZ_CHECK(location->path().startsWith(u'/'));
    for (const QueryItem& item : location->query())
      FUZZ_CHECK(location->queryValue(item.name).has_value());
    // The text it keeps parses to the same location.
    const std::optional<Location> again = Location::parse(location->text());
    FUZZ_CHECK(again && again->segments() == location->segments() && again->query() == location->query());
  }
  decodeComponent(text, false);
  decodeComponent(text, true);
  // fromUtf8 replaced every invalid sequence, so the text is valid UTF-16 and survives the coding.
  FUZZ_CHECK(decodeComponent(encodePathComponent(text), false) == text);
  FUZZ_CHECK(decodeComponent(encodeQueryComponent(text), true) == text);
  return 0;
}
