#pragma once

#include "platform/base/liveness.h"
#include "platform/firebase/firestore/remote/datastore.h"
#include "platform/firebase/firestore/remote/serializer.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace fb::firestore::testing {

// An in-memory backend behind the datastore seam: documents with versions, queries evaluated with the
// client's own query model, commits with preconditions and transforms, transactions that abort on contention,
// Listen streams with targets, and scripting for tests (offline, injected errors, refused paths, held
// delivery, a query log).
//
// Every answer is delivered through the event loop, never inside the call; while held, answers queue up until
// release(), which is how a test sees the client's cached snapshot before the server's.
class MemoryDatastore final : public Datastore {
 public:
  explicit MemoryDatastore(DatabaseId database = {QStringLiteral("test-project"),
                                                  QStringLiteral("(default)")});
  ~MemoryDatastore() override;

  // --- the server's data
  void setDocument(const QString& path, const MapValue& data);
  void deleteDocument(const QString& path);
  std::optional<MapValue> document(const QString& path) const;
  SnapshotVersion currentVersion() const { return version_; }

  // --- scripting
  // Offline: calls fail with unavailable, open streams close, new streams fail after starting.
  void setOnline(bool online);
  // The next call of that method ("Commit", "RunQuery", "BatchGetDocuments", "BeginTransaction", "Listen")
  // fails.
  void failNext(const QString& method, Status status);
  // Reads, listens and writes under this path prefix are refused with permission-denied.
  void denyPath(const QString& prefix) { denied_.emplace_back(prefix, false); }
  // Only writes under this prefix are refused.
  void denyWrites(const QString& prefix) { denied_.emplace_back(prefix, true); }
  void allowAll() { denied_.clear(); }
  // By default a commit is answered before the Listen streams hear of it; this turns the order round.
  void answerCommitsAfterListen(bool v) { commitsAfterListen_ = v; }
  void hold() { held_ = true; }
  void release();
  // Sends an existence filter with a wrong count for every target of every open stream (forces a re-listen).
  void sendBogusExistenceFilter();
  // Sends raw bytes that do not decode as a document change (a malformed message).
  void sendMalformedMessage();
  // Closes every open Listen stream with this status.
  void dropStreams(Status status = Status(Code::Unavailable, QStringLiteral("connection reset")));

  // --- observation
  // One entry per query or read the server ran: "listen <path|canonical>", "runQuery ...", "get <path>".
  const QStringList& queryLog() const { return log_; }
  void clearLog() { log_.clear(); }
  int commitCount() const { return commits_; }
  int openStreams() const;
  int streamsStarted() const { return streamsStarted_; }
  int activeTargets() const;
  QStringList tokensSeen() const { return tokens_; }
  void setExpectedToken(std::function<QString()> token) { currentToken_ = std::move(token); }

  // Datastore
  std::unique_ptr<ListenStream> createListenStream(ListenStreamCallback& callback) override;
  void commit(const v1::CommitRequest& request, Callback<v1::CommitResponse> done) override;
  void batchGetDocuments(const v1::BatchGetDocumentsRequest& request,
                         Callback<std::vector<v1::BatchGetDocumentsResponse>> done) override;
  void runQuery(const v1::RunQueryRequest& request,
                Callback<std::vector<v1::RunQueryResponse>> done) override;
  void beginTransaction(const v1::BeginTransactionRequest& request,
                        Callback<v1::BeginTransactionResponse> done) override;
  void rollback(const v1::RollbackRequest& request, Callback<bool> done) override;

  class Stream;

 private:
  friend class Stream;
  struct StoredDoc {
    MapValue data;
    SnapshotVersion created;
    SnapshotVersion updated;
  };
  struct Transaction {
    std::map<DocumentKey, SnapshotVersion> reads;  // zero for a missing document
  };

  void post(std::function<void()> fn);
  std::optional<Status> takeFailure(const QString& method);
  bool isDenied(const DocumentKey& key, bool write) const;
  bool isDenied(const core::Query& query) const;
  SnapshotVersion nextVersion();
  Document docAt(const DocumentKey& key) const;
  std::vector<Document> run(const core::Query& query) const;
  void notifyStreams();
  Status applyWrite(const Mutation& m, const SnapshotVersion& version, v1::WriteResult* result);

  Serializer serializer_;
  std::map<DocumentKey, StoredDoc> docs_;
  SnapshotVersion version_{1, 0};
  bool online_ = true;
  bool held_ = false;
  bool commitsAfterListen_ = false;
  std::deque<std::function<void()>> heldQueue_;
  std::map<QString, std::deque<Status>> failures_;
  std::vector<std::pair<QString, bool>> denied_;  // prefix, writes only
  QStringList log_;
  int commits_ = 0;
  int streamsStarted_ = 0;
  std::set<Stream*> streams_;
  std::map<std::string, Transaction> transactions_;
  int nextTransaction_ = 1;
  QStringList tokens_;
  std::function<QString()> currentToken_;
  base::Lifetime lifetime_;  // last, so that it ends first
};

// A client's connection to a MemoryDatastore that the test owns, so several clients can share one server.
class MemoryConnection final : public Datastore {
 public:
  explicit MemoryConnection(MemoryDatastore& server) : server_(server) {}
  std::unique_ptr<ListenStream> createListenStream(ListenStreamCallback& callback) override {
    return server_.createListenStream(callback);
  }
  void commit(const v1::CommitRequest& r, Callback<v1::CommitResponse> done) override {
    server_.commit(r, std::move(done));
  }
  void batchGetDocuments(const v1::BatchGetDocumentsRequest& r,
                         Callback<std::vector<v1::BatchGetDocumentsResponse>> done) override {
    server_.batchGetDocuments(r, std::move(done));
  }
  void runQuery(const v1::RunQueryRequest& r, Callback<std::vector<v1::RunQueryResponse>> done) override {
    server_.runQuery(r, std::move(done));
  }
  void beginTransaction(const v1::BeginTransactionRequest& r,
                        Callback<v1::BeginTransactionResponse> done) override {
    server_.beginTransaction(r, std::move(done));
  }
  void rollback(const v1::RollbackRequest& r, Callback<bool> done) override {
    server_.rollback(r, std::move(done));
  }
  void invalidateCredentials() override { ++invalidations_; }
  int invalidations() const { return invalidations_; }

 private:
  MemoryDatastore& server_;
  int invalidations_ = 0;
};

}  // namespace fb::firestore::testing
