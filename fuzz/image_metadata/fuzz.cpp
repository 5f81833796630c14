// The image sniffer and metadata stripper on any bytes: the format steps throw ImageFormatFailure or return
// an image that sniffs as the same format and strips to itself again.

#include "core/media/image_metadata.h"
#include "fuzz/support/check.h"

#include <cstdint>

using namespace larkspan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArrayView bytes(data, static_cast<qsizetype>(size));
  const std::optional<QString> type = sniffImageContentType(bytes);
  if (type) {
    std::optional<QByteArray> stripped;
    try {
      stripped = stripImageMetadata(bytes, *type);
    } catch (const ImageFormatFailure&) {
    }
    if (stripped) {
      FUZZ_CHECK(sniffImageContentType(*stripped) == type);
      try {
        FUZZ_CHECK(stripImageMetadata(*stripped, *type) == *stripped);
      } catch (const ImageFormatFailure&) {
        FUZZ_CHECK(!"a stripped image strips again");
      }
    }
  }
  // Each step is bounds-safe on any bytes, sniffed or not.
  for (auto strip : {&stripJpeg, &stripPng, &stripWebp}) {
    try {
      strip(bytes);
    } catch (const ImageFormatFailure&) {
    }
  }
  if (const std::optional<int> orientation = tiffOrientation(bytes, 0, bytes.size()))
    FUZZ_CHECK(*orientation >= 1 && *orientation <= 8);
  return 0;
}
