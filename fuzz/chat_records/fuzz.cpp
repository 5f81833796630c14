// The chat's readers of document fields: a message as the repository hands it over (its id and creation
// time added, the text already read), a call record, and a media document. The first byte picks the reader,
// the rest is the fields as JSON (see document_json.h). Each reads or throws its format failure.

#include "features/calls/domain/call_record.h"
#include "features/chat/data/firebase_media_repository.h"
#include "features/chat/domain/chat_message.h"
#include "features/chat/domain/media_item.h"
#include "fuzz/support/check.h"
#include "fuzz/support/document_json.h"
#include "platform/base/failure.h"

#include <cstdint>

using namespace larkspan;
using fb::firestore::Value;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::uint8_t kind = data[0] % 3;
  std::optional<fb::firestore::MapValue> fields = fuzz_support::documentFromJson(data + 1, size - 1);
  if (!fields)
    return 0;
  try {
    switch (kind) {
      case 0: {
        (*fields)[QStringLiteral("id")] = Value("m1");
        (*fields)[QStringLiteral("createdAtSeconds")] = Value(1700000000LL);
        (*fields)[QStringLiteral("createdAtNanoseconds")] = Value(5LL);
        const ChatMessage message = ChatMessage::fromJson(*fields);
        FUZZ_CHECK(message.id == QStringLiteral("m1"));
        break;
      }
      case 1:
        CallRecord::fromJson(*fields);
        break;
      default:
        MediaItem::fromFields(QStringLiteral("p1"),
                              FirebaseMediaRepository::mediaFields(QStringLiteral("p1"), *fields));
    }
  } catch (const base::Failure&) {
  }
  return 0;
}
