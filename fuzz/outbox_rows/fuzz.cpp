// The outbox's stored rows as they come back from the database file: the operation's JSON column and a
// pending media item's. The first byte picks the column, the rest is its text. A row reads or throws
// ChatJsonError; an operation that reads writes back to JSON that reads the same.

#include "features/chat/domain/chat_json_error.h"
#include "features/chat/domain/chat_operation.h"
#include "features/chat/domain/pending_media.h"
#include "fuzz/support/check.h"
#include "fuzz/support/document_json.h"

#include <cstdint>

using namespace larkspan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  try {
    if (data[0] % 2 == 0) {
      const ChatOperation operation = ChatOperation::fromJson(
          QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)));
      FUZZ_CHECK(ChatOperation::fromJson(operation.toJson()) == operation);
      chatOperationWellFormed(operation);
      operation.requestHash();
    } else if (const std::optional<QJsonObject> row = fuzz_support::objectFromJson(data + 1, size - 1)) {
      const PendingMedia media = PendingMedia::fromJson(*row);
      media.error();
    }
  } catch (const ChatJsonError&) {
  }
  return 0;
}
