// The profile record read from a document's fields as JSON (see document_json.h): it reads or throws its
// format failure.

#include "features/profile/domain/profile.h"
#include "fuzz/support/document_json.h"
#include "platform/base/failure.h"

#include <cstdint>

using namespace larkspan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<fb::firestore::MapValue> fields = fuzz_support::documentFromJson(data, size);
  if (!fields)
    return 0;
  try {
    Profile::fromJson(*fields);
  } catch (const base::Failure&) {
  }
  return 0;
}
