/*
 * Stores documents, pending mutation batches and query targets as entries of one LevelDB database,
 * told apart by the prefix of their keys. Writes go through put and erase, which collect them in
 * batch_ for LevelDB and in batched_ for reads made meanwhile; runInBatch opens the batch and
 * commits it as one. Collections and target key sets that were read stay in loaded_ and
 * loadedTargetKeys_, later writes patch them, and a failed batch drops both. Scans with an
 * iterator see the database itself, not the open batch, so results read during a batch are not
 * kept.
 */
#include "platform/firebase/firestore/local/leveldb_persistence.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>

#include <leveldb/db.h>
#include <leveldb/env.h>
#include <leveldb/write_batch.h>
#include <sys/stat.h>

namespace fb::firestore {

namespace {

// The first byte of document, batch and target entries. Readers refuse other values, so raising it
// makes existing entries unreadable: documents and targets are then erased when met, batches are
// kept but not sent.
constexpr quint8 kFormat = 1;

// Document keys as bytes that keep a collection's documents together: segments joined by NUL.
std::string pathBytes(const ResourcePath& path) {
  // NUL sorts below every other byte, so the documents of "rooms" (rooms NUL a) come before those
  // of "rooms-x" (rooms-x NUL a) and the two never interleave.
  std::string out;
  for (qsizetype i = 0; i < path.size(); ++i) {
    if (i)
      out.push_back('\0');
    out += path.segments()[i].toStdString();
  }
  return out;
}

// The reverse of pathBytes: the bytes rooms NUL r1 become the segments rooms and r1. Empty input
// gives one empty segment, not an empty path.
ResourcePath pathFromBytes(const std::string& bytes) {
  QStringList segments;
  size_t start = 0;
  while (true) {
    const size_t end = bytes.find('\0', start);
    segments.append(QString::fromStdString(
        bytes.substr(start, end == std::string::npos ? std::string::npos : end - start)));
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return ResourcePath(segments);
}

std::string docKey(const DocumentKey& key) {
  return "d|" + pathBytes(key.path());
}
// Big-endian, so that LevelDB's byte order is the numeric order for ids from zero up: 255 is 00 00
// 00 FF and 256 is 00 00 01 00, which sorts after it. allBatches and highestBatchId depend on
// this.
std::string be32(quint32 v) {
  std::string out(4, '\0');
  qToBigEndian(v, out.data());
  return out;
}
std::string batchKey(int id) {
  return "m|" + be32(static_cast<quint32>(id));
}
std::string targetKey(TargetId id) {
  return "t|" + be32(static_cast<quint32>(id));
}
std::string queryKey(const core::Query& q) {
  return "q|" + q.canonicalId().toStdString();
}
// The id has a fixed width of four bytes, so the prefix of one target can't be the beginning of
// another's. The document's path bytes follow it.
std::string targetKeysPrefix(TargetId id) {
  return "k|" + be32(static_cast<quint32>(id));
}
// These keys start with "m" too, but "e" sorts below "|", so they lie outside the range of "m|"
// keys that the batch scans walk.
const std::string kHighestBatch = "meta|batch";
const std::string kHighestTarget = "meta|target";

// The size is passed along because the bytes may contain NUL, at which a plain C string would end.
QByteArray fromStd(const std::string& s) {
  return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}
std::string toStd(const QByteArray& b) {
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// NotFound is not ok either, so a caller for whom a missing entry is normal has to test for it
// first, as read does.
void throwIfBad(const leveldb::Status& s, const char* what) {
  if (!s.ok()) {
    throw FirestoreException(Code::Internal,
                             QStringLiteral("Local cache %1 failed: %2")
                                 .arg(QString::fromLatin1(what), QString::fromStdString(s.ToString())));
  }
}

// The file system with every file LevelDB makes (tables, logs, manifests, the lock, its own log) made
// readable by the owner only, whatever the process's umask.
class OwnerOnlyEnv final : public leveldb::EnvWrapper {
 public:
  explicit OwnerOnlyEnv(leveldb::Env* target) : EnvWrapper(target) {}
  leveldb::Status NewWritableFile(const std::string& f, leveldb::WritableFile** r) override {
    return restrict(f, target()->NewWritableFile(f, r));
  }
  leveldb::Status NewAppendableFile(const std::string& f, leveldb::WritableFile** r) override {
    return restrict(f, target()->NewAppendableFile(f, r));
  }
  leveldb::Status NewLogger(const std::string& f, leveldb::Logger** r) override {
    return restrict(f, target()->NewLogger(f, r));
  }
  leveldb::Status LockFile(const std::string& f, leveldb::FileLock** r) override {
    return restrict(f, target()->LockFile(f, r));
  }

 private:
  // The call that makes the file is evaluated as the argument, so the file exists by the time
  // chmod runs. A failed chmod is reported as an IOError, so LevelDB does not carry on with a file
  // others might read.
  static leveldb::Status restrict(const std::string& file, leveldb::Status made) {
    if (made.ok() && ::chmod(file.c_str(), 0600) != 0)
      return leveldb::Status::IOError(file, "cannot make the file owner-only");
    return made;
  }
};

// Makes the folder and its missing parents owner-only (0700), and tightens a folder left by an earlier run.
bool makeOwnerOnlyFolder(const QString& folder) {
  const QString absolute = QDir(folder).absolutePath();
  QStringList missing;
  // Walks up to the nearest existing folder, collecting parents before children: with only /a
  // present, /a/b/c gives /a/b and then /a/b/c. The check for a path that is its own parent ends
  // the walk at the root.
  for (QString at = absolute; !QFileInfo::exists(at); at = QFileInfo(at).path()) {
    missing.prepend(at);
    if (QFileInfo(at).path() == at)
      break;
  }
  for (const QString& dir : missing) {
    // A failed mkdir is accepted if the folder is there after all, for instance because another
    // process made it in between.
    if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && !QFileInfo(dir).isDir())
      return false;
  }
  const QByteArray path = QFile::encodeName(absolute);
  if (::chmod(path.constData(), 0700) != 0)
    return false;
  // Files already in the folder were not necessarily made through OwnerOnlyEnv, so their modes are
  // set here, before LevelDB opens them.
  for (const QFileInfo& entry : QDir(absolute).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
    if (::chmod(QFile::encodeName(entry.absoluteFilePath()).constData(), 0600) != 0)
      return false;
  }
  return true;
}

// How many entries a collection read takes on its own thread before it reads LevelDB on a second one:
// below this, starting the thread costs more than it saves.
constexpr size_t kScanAloneUpTo = 512;

// The entries of a document prefix read from LevelDB on a thread of its own and handed over in chunks, in
// key order, so that decoding them overlaps the reading. Entries of subcollections are skipped.
class ScanEntries {
 public:
  // Offsets instead of pointers, because bytes may reallocate while the chunk grows. Example: an
  // id of 2 bytes with a value of 30 gives idAt 0 and valueAt 2, and the next entry's idAt is 32.
  struct Entry {
    size_t idAt, idSize, valueAt, valueSize;
  };
  struct Chunk {
    std::string bytes;  // the ids and values, back to back
    std::vector<Entry> entries;
    std::string_view id(const Entry& e) const { return {bytes.data() + e.idAt, e.idSize}; }
    std::string_view value(const Entry& e) const { return {bytes.data() + e.valueAt, e.valueSize}; }
  };

  // Calls take(id, value) for each entry from where `it` stands, up to `limit` entries (counting skipped
  // ones); `it` is left at the first one not read.
  template <typename Take>
  static void read(leveldb::Iterator& it, const std::string& prefix, size_t limit, Take&& take) {
    for (size_t n = 0; n < limit && it.Valid() && it.key().starts_with(prefix); ++n, it.Next()) {
      // The views point into the iterator's current entry and are valid only until it moves, so
      // take has to be done with them, or have copied them, when it returns.
      const std::string_view id(it.key().data() + prefix.size(), it.key().size() - prefix.size());
      if (id.find('\0') != std::string_view::npos)
        continue;  // a document of a subcollection
      take(id, std::string_view(it.value().data(), it.value().size()));
    }
  }

  ScanEntries(std::unique_ptr<leveldb::Iterator> it, std::string prefix)
      : it_(std::move(it)), prefix_(std::move(prefix)), reader_([this] { run(); }) {}
  ~ScanEntries() { reader_.join(); }  // the reader never waits for this side: it always ends

  // The next chunk, null after the last. Valid until the next call.
  const Chunk* next() {
    std::unique_lock lock(mutex_);
    // Chunks still queued are handed out even when done_ is already set; null comes only once the
    // queue is empty and the reader has finished.
    ready_.wait(lock, [this] { return !chunks_.empty() || done_; });
    if (chunks_.empty())
      return nullptr;
    // Moved into a member so that the caller can read the chunk without holding the lock while the
    // reader queues more.
    current_ = std::move(chunks_.front());
    chunks_.pop_front();
    return &current_;
  }

 private:
  // Counts the entries walked, skipped ones included, so a chunk may hold fewer, even none. The
  // consumer must not take an empty chunk for the end.
  static constexpr size_t kChunkEntries = 256;

  // Runs on the reader thread. Chunks are filled without the lock, which is held just to queue
  // them, so decoding on the other side rarely has to wait for it.
  void run() {
    Chunk chunk;
    auto hand = [&] {
      const std::lock_guard lock(mutex_);
      chunks_.push_back(std::move(chunk));
      ready_.notify_one();
    };
    while (it_->Valid() && it_->key().starts_with(prefix_)) {
      read(*it_, prefix_, kChunkEntries, [&](std::string_view id, std::string_view value) {
        const size_t at = chunk.bytes.size();
        chunk.bytes.append(id).append(value);
        chunk.entries.push_back({at, id.size(), at + id.size(), value.size()});
      });
      hand();
      chunk = Chunk();
    }
    // The iterator is released on the thread that used it, before done_ tells the consumer that
    // the scan is over.
    it_.reset();
    const std::lock_guard lock(mutex_);
    done_ = true;
    ready_.notify_one();
  }

  std::unique_ptr<leveldb::Iterator> it_;
  const std::string prefix_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Chunk> chunks_;
  bool done_ = false;
  Chunk current_;
  std::thread reader_;  // last: it starts once the rest is made
};

}  // namespace

class LevelDbPersistence::StoredFieldDecoder final : public FieldDecoder {
 public:
  explicit StoredFieldDecoder(const DatabaseId& database) : serializer_(database) {}

  // Throws FirestoreException (data-loss) for what decode could not read.
  void check(std::string_view encoded) const {
    // Runs when an entry is read, ahead of the later decode, so that damaged fields show up while
    // the entry can still be dropped.
    const std::lock_guard lock(mutex_);
    reader_.checkDocumentFields(encoded);
  }
  MapValue decode(std::string_view encoded) const override {
    const std::lock_guard lock(mutex_);  // the reader keeps the field names it saw
    return reader_.documentFields(encoded);
  }

 private:
  Serializer serializer_;  // the decoder may outlive the cache: documents keep it
  // Built from serializer_, so it has to be declared after it.
  WireValueReader reader_{serializer_};
  mutable std::mutex mutex_;
};

// Restricts the folder first, then opens the database through env_, so that files LevelDB makes
// during opening or repair are already covered.
LevelDbPersistence::LevelDbPersistence(const QString& folder, const DatabaseId& database, leveldb::Env* env)
    : serializer_(database),
      decoder_(std::make_shared<const StoredFieldDecoder>(database)),
      env_(std::make_unique<OwnerOnlyEnv>(env ? env : leveldb::Env::Default())) {
  if (!makeOwnerOnlyFolder(folder)) {
    throw FirestoreException(Code::Internal, QStringLiteral("Cannot create the local cache folder"));
  }
  leveldb::Options options;
  options.create_if_missing = true;
  // LevelDB keeps this pointer and does not own it, so env_ has to outlive db_.
  options.env = env_.get();
  const std::string path = QDir(folder).absolutePath().toStdString();
  leveldb::DB* raw = nullptr;
  leveldb::Status s = leveldb::DB::Open(options, path, &raw);
  // Repair is tried for corruption alone. Other failures, such as a lock held by another process,
  // go straight to throwIfBad.
  if (s.IsCorruption()) {
    // Repair keeps what it can read. Whatever it cannot mend stays on disk as it is: the cache may hold the
    // only copy of writes not yet sent, so it is never wiped here.
    const leveldb::Status repaired = leveldb::RepairDB(path, options);
    s = leveldb::DB::Open(options, path, &raw);
    if (!s.ok()) {
      throw FirestoreException(
          Code::DataLoss,
          QStringLiteral("The local cache in %1 is damaged and could not be repaired (%2; repair: %3). It is "
                         "left as it is, with any writes not yet sent.")
              .arg(QDir(folder).absolutePath(), QString::fromStdString(s.ToString()),
                   QString::fromStdString(repaired.ToString())));
    }
  }
  throwIfBad(s, "open");
  db_.reset(raw);
}

LevelDbPersistence::~LevelDbPersistence() = default;

// Without an open batch this opens one for the single write and calls itself again, now with
// batch_ set, so there is one path for both cases.
void LevelDbPersistence::put(const std::string& key, const std::string& value) {
  if (!batch_) {
    runInBatch([&] { put(key, value); });
    return;
  }
  batch_->Put(key, value);
  // A WriteBatch can't be looked up by key, so the same change is kept here for read. An erased
  // key is held as nullopt, which differs from a key the batch never touched.
  batched_.insert_or_assign(key, value);
}

void LevelDbPersistence::erase(const std::string& key) {
  if (!batch_) {
    runInBatch([&] { erase(key); });
    return;
  }
  batch_->Delete(key);
  batched_.insert_or_assign(key, std::nullopt);
}

// Looks at the open batch first, so a write is visible to later steps of the same batch. A key
// erased there counts as missing even though the database still has it.
bool LevelDbPersistence::read(const std::string& key, std::string* value) {
  if (auto it = batched_.find(key); it != batched_.end()) {
    if (!it->second)
      return false;
    *value = *it->second;
    return true;
  }
  const leveldb::Status s = db_->Get(leveldb::ReadOptions(), key, value);
  if (s.IsNotFound())
    return false;
  throwIfBad(s, "read");
  return true;
}

// A nested call joins the batch that is open, and the outermost call alone commits. So methods
// such as addBatch can be combined in a larger batch that is written as a whole or not at all.
void LevelDbPersistence::runInBatch(const std::function<void()>& writes) {
  if (batch_) {
    writes();
    return;
  }
  batch_ = std::make_unique<leveldb::WriteBatch>();
  try {
    writes();
    throwIfBad(db_->Write(leveldb::WriteOptions(), batch_.get()), "write");
  } catch (...) {
    batch_.reset();
    batched_.clear();
    // Loaded collections and target keys may already have been patched with writes that did not
    // reach the database, so they are dropped and read again when needed.
    forgetLoaded();
    throw;
  }
  batch_.reset();
  batched_.clear();
}

void LevelDbPersistence::forgetLoaded() {
  loaded_.clear();
  loadedCount_ = 0;
  loadedTargetKeys_.clear();
}

void LevelDbPersistence::clear() {
  forgetLoaded();
  // Deletes every entry in one batch, the id counters included, so the database is emptied as a
  // whole or left as it was.
  leveldb::WriteBatch batch;
  std::unique_ptr<leveldb::Iterator> it(db_->NewIterator(leveldb::ReadOptions()));
  for (it->SeekToFirst(); it->Valid(); it->Next())
    batch.Delete(it->key());
  throwIfBad(db_->Write(leveldb::WriteOptions(), &batch), "clear");
}

// --- documents
// --------------------------------------------------------------------------------------------------

// format u8, state u8, seconds i64, nanos i32, flags u8 (all big-endian), then for a found document the
// Document message (its fields only: the entry's key names it) as u32 length and bytes.
constexpr size_t kEntryHeader = 1 + 1 + 8 + 4 + 1;

// Must match decodeDocument offset by offset: format at 0, state at 1, seconds at 2, nanos at 10,
// flags at 14, and for a found document the length at 15 and the fields from 19.
std::string LevelDbPersistence::encodeDocumentEntry(const Document& doc) const {
  std::string body;
  if (doc.exists()) {
    v1::Document message;
    serializer_.encodeFields(doc.data(), message.mutable_fields());
    body = message.SerializeAsString();
  }
  // A found document with 20 bytes of fields takes 15 + 4 + 20 = 39 bytes; one in another state
  // takes just the 15 of the header.
  std::string out(kEntryHeader + (doc.exists() ? 4 : 0), '\0');
  char* at = out.data();
  at[0] = static_cast<char>(kFormat);
  // The state is stored as its number, so the numeric values of Document::State are part of the
  // stored format and can't be reordered freely.
  at[1] = static_cast<char>(doc.state());
  qToBigEndian(static_cast<qint64>(doc.version().seconds()), at + 2);
  qToBigEndian(static_cast<qint32>(doc.version().nanoseconds()), at + 10);
  at[14] = static_cast<char>(doc.hasCommittedMutations() ? 1 : 0);
  if (doc.exists()) {
    qToBigEndian(static_cast<quint32>(body.size()), at + kEntryHeader);
    out += body;
  }
  return out;
}

void LevelDbPersistence::add(const Document& doc) {
  put(docKey(doc.key()), encodeDocumentEntry(doc));
  forget(doc.key(), &doc);
}

void LevelDbPersistence::acknowledgeBatch(int batchId, const std::vector<Document>& documents) {
  // The acknowledged documents and the removal of their batch are one write. Apart, a crash
  // between them could leave the batch queued after its result was stored, or gone before it was.
  runInBatch([&] {
    for (const Document& d : documents)
      add(d);
    erase(batchKey(batchId));
  });
}

void LevelDbPersistence::remove(const DocumentKey& key) {
  erase(docKey(key));
  forget(key, nullptr);
}

// Drops nothing despite its name: it records the new document, or nullopt for a removal, as an
// edit of the loaded collection. If the collection is not loaded there is nothing to patch, and
// the next read takes it from the database.
void LevelDbPersistence::forget(const DocumentKey& key, const Document* doc) {
  auto it = loaded_.find(key.collectionPath());
  if (it == loaded_.end())
    return;
  LoadedCollection& loaded = it->second;
  const size_t before = loaded.size();
  loaded.edits.insert_or_assign(key, doc ? std::optional<Document>(*doc) : std::nullopt);
  loadedCount_ = loadedCount_ + loaded.size() - before;
}

std::optional<Document> LevelDbPersistence::LoadedCollection::get(const DocumentKey& key) const {
  // Edits are newer than documents, so they decide first, and a nullopt edit means removed. The
  // binary search after it needs documents sorted by key.
  if (auto edit = edits.find(key); edit != edits.end())
    return edit->second;
  auto it = std::lower_bound(documents.begin(), documents.end(), key,
                             [](const Document& d, const DocumentKey& k) { return d.key() < k; });
  if (it == documents.end() || it->key() != key)
    return std::nullopt;
  return *it;
}

// Merges the edits into the sorted documents in one pass, which works because both are ordered by
// key. Example: documents a, b, d with edits b removed and c added give a, c, d. The edits are
// moved from and then cleared, so calling it again returns the same list at no cost.
const std::vector<Document>& LevelDbPersistence::LoadedCollection::merged() {
  if (edits.empty())
    return documents;
  std::vector<Document> out;
  out.reserve(documents.size() + edits.size());
  auto doc = documents.begin();
  for (auto& [key, edit] : edits) {
    for (; doc != documents.end() && doc->key() < key; ++doc)
      out.push_back(std::move(*doc));
    if (doc != documents.end() && doc->key() == key)
      ++doc;  // replaced or removed
    if (edit)
      out.push_back(std::move(*edit));
  }
  std::move(doc, documents.end(), std::back_inserter(out));
  documents = std::move(out);
  edits.clear();
  return documents;
}

// Returns nullopt for whatever it can't read, instead of throwing; get and collection then erase
// the entry.
std::optional<Document> LevelDbPersistence::decodeDocument(DocumentKey key, const char* data,
                                                           size_t size) const {
  // This runs for every document of a cached read: no protobuf message is built on the way.
  constexpr size_t kHeader = kEntryHeader;
  if (size < kHeader || static_cast<quint8>(data[0]) != kFormat)
    return std::nullopt;
  const auto state = static_cast<Document::State>(static_cast<quint8>(data[1]));
  const auto seconds = qFromBigEndian<qint64>(data + 2);
  const auto nanos = qFromBigEndian<qint32>(data + 10);
  const bool committed = static_cast<quint8>(data[14]) & 1;
  try {
    const Timestamp version(seconds, nanos);
    Document doc;
    switch (state) {
      case Document::State::Found: {
        if (size < kHeader + 4)
          return std::nullopt;
        const quint32 length = qFromBigEndian<quint32>(data + kHeader);
        // The length must fit in what follows the 19 bytes before the fields: an entry of 39 bytes
        // allows at most 20. The size test above keeps this subtraction from wrapping.
        if (length == 0xFFFFFFFFu || length > size - kHeader - 4)
          return std::nullopt;
        const std::string_view fields(data + kHeader + 4, length);
        // foundEncoded is given the encoded fields together with the decoder, so they are checked
        // here, where a failure still leads to nullopt.
        decoder_->check(fields);
        doc = Document::foundEncoded(std::move(key), version, fields, decoder_);
        break;
      }
      case Document::State::Missing:
        doc = Document::missing(std::move(key), version);
        break;
      case Document::State::Unknown:
        doc = Document::unknown(std::move(key), version);
        break;
      default:
        return std::nullopt;
    }
    doc.setCommittedMutations(committed);
    return doc;
  } catch (const FirestoreException&) {
    return std::nullopt;
  }
}

std::optional<Document> LevelDbPersistence::get(const DocumentKey& key) {
  // A loaded collection answers for its absent documents too: not found there means not cached,
  // without asking LevelDB.
  if (auto loaded = loaded_.find(key.collectionPath()); loaded != loaded_.end())
    return loaded->second.get(key);
  std::string value;
  const std::string k = docKey(key);
  if (!read(k, &value))
    return std::nullopt;
  auto doc = decodeDocument(key, value.data(), value.size());
  // An unreadable entry is erased, so the document counts as not cached from now on.
  if (!doc)
    erase(k);
  return doc;
}

std::vector<Document> LevelDbPersistence::collection(const ResourcePath& collectionPath) {
  if (auto loaded = loaded_.find(collectionPath); loaded != loaded_.end()) {
    const size_t before = loaded->second.size();
    const std::vector<Document>& docs = loaded->second.merged();
    // Merging may change what size() reports, so the total is corrected by the difference: 10 in
    // total, with 4 before and 3 after, becomes 9.
    loadedCount_ = loadedCount_ + docs.size() - before;
    return docs;
  }
  std::vector<Document> out;
  std::string prefix = "d|" + pathBytes(collectionPath);
  // The closing NUL keeps out collections whose name merely starts the same, and leaves the
  // document id as the rest of the key.
  prefix.push_back('\0');
  // Collected during the scan and erased after it, which keeps writes away from the time the
  // reader thread may be running.
  std::vector<std::string> corrupt;
  const CollectionKeys keys(collectionPath);
  auto take = [&](std::string_view id, std::string_view value) {
    if (auto doc = decodeDocument(keys.key(id.data(), static_cast<qsizetype>(id.size())), value.data(),
                                  value.size())) {
      out.push_back(std::move(*doc));
    } else {
      corrupt.push_back(prefix + std::string(id));
    }
  };
  // The documents read are kept (loaded_): LevelDB's block cache need not keep their blocks too.
  leveldb::ReadOptions whole;
  whole.fill_cache = false;
  std::unique_ptr<leveldb::Iterator> it(db_->NewIterator(whole));
  it->Seek(prefix);
  // Small collections end here. Otherwise the iterator stands at the first unread entry, and the
  // second thread goes on from there without reading anything twice.
  ScanEntries::read(*it, prefix, kScanAloneUpTo,
                    [&](std::string_view id, std::string_view value) { take(id, value); });
  if (it->Valid() && it->key().starts_with(prefix)) {
    // A large collection: LevelDB is read on another thread while the documents are made here.
    ScanEntries scan(std::move(it), prefix);
    while (const ScanEntries::Chunk* chunk = scan.next()) {
      for (const ScanEntries::Entry& e : chunk->entries)
        take(chunk->id(e), chunk->value(e));
    }
  }
  for (const std::string& k : corrupt)
    erase(k);
  if (batch_)
    return out;  // the open batch's writes are not in the scan: nothing to keep
  // If the new collection would pass the limit, the ones loaded earlier are all dropped rather
  // than chosen among. One that is larger than the limit by itself is returned but not kept.
  if (loadedCount_ + out.size() > kMaxLoadedDocuments) {
    loaded_.clear();
    loadedCount_ = 0;
  }
  if (out.size() <= kMaxLoadedDocuments) {
    // LevelDB's byte order of the keys is the documents' order.
    loaded_[collectionPath] = LoadedCollection{out, {}};
    loadedCount_ += out.size();
  }
  return out;
}

void LevelDbPersistence::putRawDocumentForTest(const DocumentKey& key, const QByteArray& bytes) {
  // Otherwise a loaded collection would answer and the raw bytes would not be decoded.
  forgetLoaded();
  put(docKey(key), toStd(bytes));
}

// --- mutation queue
// -----------------------------------------------------------------------------------------------

int LevelDbPersistence::readCounter(const std::string& key) {
  std::string value;
  // A missing counter, or one of the wrong size, reads as 0, so the first id above 0 sets it.
  if (!read(key, &value) || value.size() != 4)
    return 0;
  return static_cast<int>(qFromBigEndian<quint32>(value.data()));
}

void LevelDbPersistence::addBatch(const MutationBatch& batch) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  // The order and the widths of these fields must match what allBatches reads. Each mutation
  // follows as a byte array that carries its own length.
  out << kFormat << static_cast<qint32>(batch.batchId) << static_cast<qint64>(batch.localWriteTime.seconds())
      << static_cast<qint32>(batch.localWriteTime.nanoseconds())
      << static_cast<quint32>(batch.mutations.size());
  for (const Mutation& m : batch.mutations)
    out << fromStd(serializer_.encodeMutation(m).SerializeAsString());
  runInBatch([&] {
    put(batchKey(batch.batchId), toStd(bytes));
    // The counter only rises and is written with the batch, so it still covers ids whose batches
    // have since been removed.
    if (batch.batchId > readCounter(kHighestBatch))
      put(kHighestBatch, be32(static_cast<quint32>(batch.batchId)));
  });
}

void LevelDbPersistence::removeBatch(int batchId) {
  erase(batchKey(batchId));
}

std::vector<MutationBatch> LevelDbPersistence::allBatches() {
  std::vector<MutationBatch> out;
  std::unique_ptr<leveldb::Iterator> it(db_->NewIterator(leveldb::ReadOptions()));
  // Walks the batches in id order, thanks to the big-endian keys. Batches added in a still open
  // runInBatch are not seen.
  for (it->Seek("m|"); it->Valid() && it->key().starts_with("m|"); it->Next()) {
    try {
      QDataStream in(fromStd(it->value().ToString()));
      quint8 format = 0;
      qint32 id = 0, nanos = 0;
      qint64 seconds = 0;
      quint32 count = 0;
      in >> format >> id >> seconds >> nanos >> count;
      // The limit on count makes a damaged number fail at once. The exception is caught below, so
      // one bad entry does not keep the others from being read.
      if (in.status() != QDataStream::Ok || format != kFormat || count > 100000)
        throw FirestoreException(Code::DataLoss, {});
      MutationBatch batch;
      batch.batchId = id;
      batch.localWriteTime = Timestamp(seconds, nanos);
      for (quint32 i = 0; i < count; ++i) {
        QByteArray proto;
        in >> proto;
        v1::Write w;
        if (in.status() != QDataStream::Ok ||
            !w.ParseFromArray(proto.constData(), static_cast<int>(proto.size()))) {
          throw FirestoreException(Code::DataLoss, {});
        }
        batch.mutations.push_back(serializer_.decodeMutation(w));
      }
      out.push_back(std::move(batch));
    } catch (const FirestoreException&) {
      // Kept for a later version or a person to recover; batch ids never reuse its id (highestBatchId).
      qWarning(
          "fb::firestore: a pending write in the local cache cannot be read and is kept unsent (entry %s)",
          QByteArray::fromStdString(it->key().ToString()).toHex().constData());
    }
  }
  return out;
}

int LevelDbPersistence::highestBatchId() {
  // The queue's last entry counts too, readable or not, so that no new batch takes the id of a kept one.
  int highest = readCounter(kHighestBatch);
  std::unique_ptr<leveldb::Iterator> it(db_->NewIterator(leveldb::ReadOptions()));
  // "}" is the byte after "|", so the entry before this position is the last batch if there is
  // one. When nothing lies beyond it the iterator is invalid, and the last entry of the database
  // is taken instead.
  it->Seek("m}");  // just past every "m|" key
  it->Valid() ? it->Prev() : it->SeekToLast();
  // Six bytes are the two of "m|" and the four of the id. The test also rejects an entry of
  // another kind when the queue is empty.
  if (it->Valid() && it->key().starts_with("m|") && it->key().size() == 6)
    highest = std::max(highest, static_cast<int>(qFromBigEndian<quint32>(it->key().data() + 2)));
  return highest;
}

// --- targets
// ------------------------------------------------------------------------------------------------------

std::optional<TargetData> LevelDbPersistence::readTarget(TargetId id) {
  std::string value;
  if (!read(targetKey(id), &value))
    return std::nullopt;
  try {
    QDataStream in(fromStd(value));
    quint8 format = 0;
    qint32 storedId = 0, nanos = 0;
    qint64 seconds = 0;
    QByteArray targetProto, token;
    bool current = false;
    in >> format >> storedId >> targetProto >> token >> seconds >> nanos >> current;
    v1::Target t;
    // The id is stored in the value as well as in the key, and an entry where they differ is
    // treated as damaged.
    if (in.status() != QDataStream::Ok || format != kFormat || storedId != id ||
        !t.ParseFromArray(targetProto.constData(), static_cast<int>(targetProto.size()))) {
      throw FirestoreException(Code::DataLoss, {});
    }
    return TargetData{id, serializer_.decodeTarget(t), token, Timestamp(seconds, nanos), current};
  } catch (const FirestoreException&) {
    // Unlike an unreadable batch, a damaged target is removed together with its document keys, and
    // the caller sees it as not stored.
    removeTarget(id);
    return std::nullopt;
  }
}

std::optional<TargetData> LevelDbPersistence::targetForQuery(const core::Query& query) {
  std::string value;
  // Two steps: the query's canonical id leads to a target id, and that to the target. A query
  // entry whose target has been removed ends in readTarget returning none.
  if (!read(queryKey(query), &value) || value.size() != 4)
    return std::nullopt;
  auto target = readTarget(static_cast<TargetId>(qFromBigEndian<quint32>(value.data())));
  // The stored form is the server's (explicit order, limitToLast reversed); the key already matched the
  // query.
  if (target)
    target->query = query;
  return target;
}

void LevelDbPersistence::saveTarget(const TargetData& target) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  // Same order as in readTarget. The query entry and the counter are written in the same batch
  // below, so a stored query does not point to a target that failed to be written.
  out << kFormat << static_cast<qint32>(target.targetId)
      << fromStd(serializer_.encodeTarget(target.query, target.targetId, {}).SerializeAsString())
      << target.resumeToken << static_cast<qint64>(target.snapshotVersion.seconds())
      << static_cast<qint32>(target.snapshotVersion.nanoseconds()) << target.current;
  runInBatch([&] {
    put(targetKey(target.targetId), toStd(bytes));
    put(queryKey(target.query), be32(static_cast<quint32>(target.targetId)));
    if (target.targetId > readCounter(kHighestTarget))
      put(kHighestTarget, be32(static_cast<quint32>(target.targetId)));
  });
}

void LevelDbPersistence::removeTarget(TargetId id) {
  loadedTargetKeys_.erase(id);
  runInBatch([&] {
    std::string value;
    if (read(targetKey(id), &value)) {
      // The query key is found through the stored target; a corrupt one leaves an orphan that forQuery
      // ignores.
      erase(targetKey(id));
    }
    const std::string prefix = targetKeysPrefix(id);
    // The iterator walks the database as it was when created while the erases gather in the batch,
    // so removing entries does not disturb the walk.
    std::unique_ptr<leveldb::Iterator> it(db_->NewIterator(leveldb::ReadOptions()));
    for (it->Seek(prefix); it->Valid() && it->key().starts_with(prefix); it->Next())
      erase(it->key().ToString());
  });
}

bool LevelDbPersistence::containsKey(TargetId id, const DocumentKey& key) {
  // A loaded set is complete, so a key absent from it is not looked up again. Without one, the
  // presence of the entry is the answer and its value is ignored.
  if (auto loaded = loadedTargetKeys_.find(id); loaded != loadedTargetKeys_.end())
    return loaded->second.count(key) > 0;
  std::string value;
  return read(targetKeysPrefix(id) + pathBytes(key.path()), &value);
}

DocumentKeySet LevelDbPersistence::targetKeys(TargetId id) {
  if (auto loaded = loadedTargetKeys_.find(id); loaded != loadedTargetKeys_.end())
    return loaded->second;
  DocumentKeySet out;
  const std::string prefix = targetKeysPrefix(id);
  std::unique_ptr<leveldb::Iterator> it(db_->NewIterator(leveldb::ReadOptions()));
  // Keys arrive in ascending order, which is why each is inserted with the end as hint. Paths that
  // can't name a document are passed over.
  for (it->Seek(prefix); it->Valid() && it->key().starts_with(prefix); it->Next()) {
    const ResourcePath path = pathFromBytes(it->key().ToString().substr(prefix.size()));
    if (DocumentKey::isDocumentKey(path))
      out.emplace_hint(out.end(), path);
  }
  // During a batch the scan misses the batch's own changes, so the set is returned but not kept.
  if (!batch_)
    loadedTargetKeys_.emplace(id, out);
  return out;
}

void LevelDbPersistence::addTargetKeys(TargetId id, const DocumentKeySet& keys) {
  if (keys.empty())
    return;
  runInBatch([&] {
    for (const DocumentKey& k : keys)
      put(targetKeysPrefix(id) + pathBytes(k.path()), {});
  });
  // Patched after the write, and only if loaded; a set that is not loaded is read in full later.
  // If an outer batch fails afterwards, forgetLoaded discards this change.
  if (auto loaded = loadedTargetKeys_.find(id); loaded != loadedTargetKeys_.end())
    loaded->second.insert(keys.begin(), keys.end());
}

void LevelDbPersistence::removeTargetKeys(TargetId id, const DocumentKeySet& keys) {
  if (keys.empty())
    return;
  runInBatch([&] {
    for (const DocumentKey& k : keys)
      erase(targetKeysPrefix(id) + pathBytes(k.path()));
  });
  if (auto loaded = loadedTargetKeys_.find(id); loaded != loadedTargetKeys_.end()) {
    for (const DocumentKey& k : keys)
      loaded->second.erase(k);
  }
}

TargetId LevelDbPersistence::highestTargetId() {
  // Comes from the counter alone, which removeTarget leaves as it is, so the ids of removed
  // targets still count.
  return readCounter(kHighestTarget);
}

}  // namespace fb::firestore
