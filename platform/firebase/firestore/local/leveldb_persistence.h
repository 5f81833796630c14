#pragma once

#include "platform/firebase/firestore/local/persistence.h"
#include "platform/firebase/firestore/remote/serializer.h"
#include "platform/firebase/firestore/remote/wire_value_reader.h"

#include <map>
#include <memory>

namespace leveldb {
class DB;
class Env;
class WriteBatch;
}  // namespace leveldb

namespace fb::firestore {

// Persistence in one LevelDB folder per project, database and user. Entries are written as they change
// (no fsync per write); a document entry that does not decode is deleted and treated as absent, never served
// (the server has it); the fields of an entry that passes are decoded only when first read. The folders are
// made owner-only (0700) and every file in them 0600: the cache holds the user's documents and their paths.
class LevelDbPersistence final : public Persistence, RemoteDocumentCache, MutationQueue, TargetCache {
 public:
  // Opens or creates the folder. A database that fails to open as corrupt is repaired; one that still does
  // not open is left in place untouched, with its pending writes, and this throws FirestoreException
  // (data-loss) saying so. Throws FirestoreException (internal) when the folder cannot be used at all. `env`
  // is the file system LevelDB works on (null: the real one); tests pass one that fails writes.
  LevelDbPersistence(const QString& folder, const DatabaseId& database, leveldb::Env* env = nullptr);
  ~LevelDbPersistence() override;

  RemoteDocumentCache& remoteDocuments() override { return *this; }
  MutationQueue& mutationQueue() override { return *this; }
  TargetCache& targetCache() override { return *this; }
  void clear() override;
  void acknowledgeBatch(int batchId, const std::vector<Document>& documents) override;
  void runInBatch(const std::function<void()>& writes) override;

  // RemoteDocumentCache
  void add(const Document& doc) override;
  void remove(const DocumentKey& key) override;
  std::optional<Document> get(const DocumentKey& key) override;
  std::vector<Document> collection(const ResourcePath& collectionPath) override;

  // MutationQueue
  void addBatch(const MutationBatch& batch) override;
  void removeBatch(int batchId) override;
  std::vector<MutationBatch> allBatches() override;
  int highestBatchId() override;

  // TargetCache
  std::optional<TargetData> targetForQuery(const core::Query& query) override;
  void saveTarget(const TargetData& target) override;
  void removeTarget(TargetId id) override;
  DocumentKeySet targetKeys(TargetId id) override;
  bool containsKey(TargetId id, const DocumentKey& key) override;
  void addTargetKeys(TargetId id, const DocumentKeySet& keys) override;
  void removeTargetKeys(TargetId id, const DocumentKeySet& keys) override;
  TargetId highestTargetId() override;

  // For tests of corrupt entries: writes raw bytes under a document's key.
  void putRawDocumentForTest(const DocumentKey& key, const QByteArray& bytes);

 private:
  std::optional<Document> decodeDocument(DocumentKey key, const char* data, size_t size) const;
  std::optional<TargetData> readTarget(TargetId id);
  std::string encodeDocumentEntry(const Document& doc) const;
  // Writes go to the open batch when there is one (runInBatch), else straight to the database.
  void put(const std::string& key, const std::string& value);
  void erase(const std::string& key);
  // A point read that sees the open batch's writes. False when absent.
  bool read(const std::string& key, std::string* value);
  int readCounter(const std::string& key);
  // Drops the decoded copies (after a failed write they may hold what never reached the disk).
  void forgetLoaded();

  void forget(const DocumentKey& key, const Document* doc);

  class StoredFieldDecoder;

  Serializer serializer_;
  // Checks each entry when read and decodes its fields on first use, for as long as a document needs it.
  std::shared_ptr<const StoredFieldDecoder> decoder_;
  std::unique_ptr<leveldb::Env> env_;  // outlives db_
  std::unique_ptr<leveldb::DB> db_;
  // One collection read whole: its documents in key order, and the writes since then kept apart until the
  // next read of the whole collection merges them in, so that a write is a lookup, not an insertion into a
  // long array, and a read of thousands allocates nothing per document.
  struct LoadedCollection {
    std::vector<Document> documents;                       // in key order
    std::map<DocumentKey, std::optional<Document>> edits;  // none: removed
    // The document, none when absent.
    std::optional<Document> get(const DocumentKey& key) const;
    const std::vector<Document>& merged();
    size_t size() const { return documents.size() + edits.size(); }  // at most this many
  };
  // Collections read whole once, kept and updated with every write, so repeated reads skip LevelDB and
  // checking. Bounded: past kMaxLoadedDocuments everything is forgotten and read again when asked.
  std::map<ResourcePath, LoadedCollection> loaded_;
  size_t loadedCount_ = 0;
  static constexpr size_t kMaxLoadedDocuments = 50000;
  // Every target's keys once read, kept up to date with every write.
  std::map<TargetId, DocumentKeySet> loadedTargetKeys_;
  // The open batch of runInBatch, with its writes by key (none: a delete) for the point reads.
  std::unique_ptr<leveldb::WriteBatch> batch_;
  std::map<std::string, std::optional<std::string>> batched_;
};

}  // namespace fb::firestore
