// The document database's local cache reading entries as it finds them on disk: any bytes stored under a
// document's key are served as that document or dropped as absent, and a dropped entry is gone; the fields of
// a served one are read when first asked for, without failing.

#include "fuzz/support/check.h"
#include "platform/firebase/firestore/local/leveldb_persistence.h"

#include <QTemporaryDir>

#include <google/protobuf/stubs/logging.h>

#include <cstdint>

using namespace fb::firestore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The protobuf library logs every string field that is not UTF-8; the harness only wants the outcome.
  [[maybe_unused]] static const bool quiet = (google::protobuf::SetLogHandler(nullptr), true);
  static QTemporaryDir folder;
  static LevelDbPersistence cache(folder.path(),
                                  DatabaseId{QStringLiteral("lark"), QStringLiteral("(default)")});
  static const DocumentKey key = DocumentKey::fromPathString(QStringLiteral("circles/c1/posts/p1"));

  cache.putRawDocumentForTest(key,
                              QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  const std::vector<Document> listed = cache.collection(key.collectionPath());
  const std::optional<Document> read = cache.get(key);
  FUZZ_CHECK(listed.size() == (read ? 1u : 0u));
  if (read) {
    FUZZ_CHECK(read->key() == key && read->isValid());
    // An entry that is served decodes when its fields are first read, and as the listed copy does.
    FUZZ_CHECK(read->data() == listed.front().data());
  } else {
    FUZZ_CHECK(!cache.get(key));
  }
  return 0;
}
