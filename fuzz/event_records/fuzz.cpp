// The get-together records read from document fields and the answers' status names: the first byte picks
// the reader, the rest is the fields as JSON (see document_json.h) or the name. An event reads or throws
// EventFormatException.

#include "features/events/domain/circle_event.h"
#include "fuzz/support/check.h"
#include "fuzz/support/document_json.h"
#include "platform/base/failure.h"

#include <cstdint>

using namespace larkspan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  if (data[0] % 2 == 1) {
    rsvpStatusNamed(
        QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)));
    return 0;
  }
  const std::optional<fb::firestore::MapValue> fields = fuzz_support::documentFromJson(data + 1, size - 1);
  if (!fields)
    return 0;
  try {
    const CircleEvent event = CircleEvent::fromJson(QStringLiteral("e1"), QStringLiteral("c1"), *fields);
    FUZZ_CHECK(event.id == QStringLiteral("e1"));
  } catch (const base::Failure&) {
  }
  return 0;
}
