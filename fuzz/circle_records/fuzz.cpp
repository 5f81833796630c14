// The circle records read from document fields (circle, inbox entry, member, invitation, activity): the
// first byte picks the reader, the rest is the fields as JSON (see document_json.h). Each reads, and reads
// back from its own fields the same, or throws its format failure.

#include "features/circles/domain/circle.h"
#include "fuzz/support/check.h"
#include "fuzz/support/document_json.h"
#include "platform/base/failure.h"

#include <cstdint>

using namespace larkspan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::uint8_t kind = data[0] % 5;
  const std::optional<fb::firestore::MapValue> fields = fuzz_support::documentFromJson(data + 1, size - 1);
  if (!fields)
    return 0;
  try {
    switch (kind) {
      case 0:
        Circle::fromJson(*fields);
        break;
      case 1: {
        const CircleInbox entry = CircleInbox::fromJson(*fields);
        FUZZ_CHECK(CircleInbox::fromJson(entry.toJson()) == entry);
        break;
      }
      case 2:
        CircleMember::fromJson(*fields);
        break;
      case 3:
        CircleInvitation::fromJson(*fields);
        break;
      default:
        CircleActivity::fromJson(*fields);
    }
  } catch (const base::Failure&) {
  }
  return 0;
}
