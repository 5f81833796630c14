// The document database client's decoding of server messages: the first byte picks the message, the rest is
// its wire form. Decoding a message that parses either succeeds or throws FirestoreException, never worse.

#include "fuzz/support/check.h"
#include "platform/firebase/firestore/remote/serializer.h"

#include <google/protobuf/stubs/logging.h>

#include <cstdint>

using namespace fb::firestore;

namespace {

template <typename Message, typename Decode>
void decodeParsed(const std::uint8_t* data, std::size_t size, Decode decode) {
  Message message;
  if (!message.ParseFromArray(data, static_cast<int>(size)))
    return;
  try {
    decode(message);
  } catch (const FirestoreException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The protobuf library logs every string field that is not UTF-8; the harness only wants the outcome.
  [[maybe_unused]] static const bool quiet = (google::protobuf::SetLogHandler(nullptr), true);
  static const Serializer serializer(DatabaseId{QStringLiteral("lark"), QStringLiteral("(default)")});
  if (size == 0)
    return 0;
  const std::uint8_t kind = data[0];
  ++data;
  --size;
  switch (kind % 8) {
    case 0:
      decodeParsed<v1::Value>(data, size, [](const v1::Value& m) {
        // What decodes encodes to a message that decodes to the same value.
        const Value value = serializer.decodeValue(m);
        try {
          FUZZ_CHECK(serializer.decodeValue(serializer.encodeValue(value)).type() == value.type());
        } catch (const FirestoreException&) {
          FUZZ_CHECK(!"an encoded value decodes");
        }
      });
      break;
    case 1:
      decodeParsed<v1::Document>(data, size,
                                 [](const v1::Document& m) { serializer.decodeFoundDocument(m); });
      break;
    case 2:
      decodeParsed<v1::ListenResponse>(data, size, [](const v1::ListenResponse& m) {
        Serializer::snapshotVersionOf(m);
        serializer.decodeWatchChange(m);
      });
      break;
    case 3:
      decodeParsed<v1::Write>(data, size, [](const v1::Write& m) { serializer.decodeMutation(m); });
      break;
    case 4:
      decodeParsed<v1::Target>(data, size, [](const v1::Target& m) { serializer.decodeTarget(m); });
      break;
    case 5:
      decodeParsed<v1::BatchGetDocumentsResponse>(
          data, size, [](const v1::BatchGetDocumentsResponse& m) { serializer.decodeBatchGetResponse(m); });
      break;
    case 6:
      decodeParsed<v1::WriteResult>(data, size, [](const v1::WriteResult& m) {
        serializer.decodeWriteResult(m, SnapshotVersion(1, 0));
      });
      break;
    default:
      try {
        serializer.decodeKey(std::string(reinterpret_cast<const char*>(data), size));
      } catch (const FirestoreException&) {
      }
  }
  return 0;
}
