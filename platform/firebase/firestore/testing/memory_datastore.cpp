/*
 * Acts as a Firestore server held in memory, with documents, versions, transactions and Listen
 * streams. Requests go through post, which runs them later from the event loop or holds them until
 * release, so an answer does not arrive inside the call that asked for it. A successful write
 * moves version_ forward, changes docs_ and calls notifyStreams; each open Stream then compares
 * its query results with what it last sent and reports the difference. Queued failures, the
 * offline state and denied paths are looked at when the posted work runs, not when the request is
 * made.
 */
#include "platform/firebase/firestore/testing/memory_datastore.h"

#include <QTimer>

namespace fb::firestore::testing {

namespace {

// Version 5 s and 2000 ns becomes "v:5:2000", which versionOfToken turns back into the same
// version.
QByteArray tokenFor(const SnapshotVersion& v) {
  return QStringLiteral("v:%1:%2").arg(v.seconds()).arg(v.nanoseconds()).toUtf8();
}

// A token of another form gives nullopt, which addTarget treats as a listen without a token.
std::optional<SnapshotVersion> versionOfToken(const std::string& token) {
  const QStringList parts = QString::fromStdString(token).split(':');
  if (parts.size() != 3 || parts[0] != QLatin1String("v"))
    return std::nullopt;
  return SnapshotVersion(parts[1].toLongLong(), parts[2].toInt());
}

}  // namespace

// The server's end of one Listen connection. The client owns it; the server holds a raw pointer in
// streams_ from the moment it opens until it closes or is destroyed, so both paths must erase it.
class MemoryDatastore::Stream final : public ListenStream {
 public:
  Stream(MemoryDatastore& server, ListenStreamCallback& callback) : server_(server), callback_(callback) {}
  ~Stream() override {
    lifetime_.end();
    server_.streams_.erase(this);
  }

  void start() override {
    send([this] {
      // The queued failure is taken first, so it is used up even while the server is offline.
      if (auto failure = server_.takeFailure(QStringLiteral("Listen")))
        return close(*failure);
      if (!server_.online_)
        return close(Status(Code::Unavailable, QStringLiteral("server unreachable")));
      if (server_.currentToken_)
        server_.tokens_.append(server_.currentToken_());
      // Registered only once the start has succeeded, so a refused stream is neither counted as
      // open nor told of writes.
      server_.streams_.insert(this);
      ++server_.streamsStarted_;
      open_ = true;
      callback_.onStreamOpen();
    });
  }

  void write(const v1::ListenRequest& request) override {
    send([this, request] {
      // A request queued before the stream closed may run after it and is dropped here.
      if (!open_)
        return;
      if (request.has_add_target()) {
        addTarget(request.add_target());
      } else {
        // A request that adds nothing is taken as a removal. The REMOVE answer goes out even for
        // an unknown id and has no cause, unlike a refusal from removeWithCause.
        const int id = request.remove_target();
        targets_.erase(id);
        v1::ListenResponse r;
        r.mutable_target_change()->set_target_change_type(v1::TargetChange::REMOVE);
        r.mutable_target_change()->add_target_ids(id);
        callback_.onStreamResponse(r);
      }
    });
  }

  // The callback comes last, so no member is touched here after it, even if the client destroys
  // the stream in it.
  void close(const Status& status) {
    open_ = false;
    server_.streams_.erase(this);
    callback_.onStreamClose(status);
  }

  // Tells the client what changed since it last heard, then marks a consistent snapshot.
  void sync(bool force) {
    bool any = false;
    // The |= runs syncTarget for each target, where a short-circuiting || would stop after the
    // first one with changes.
    for (auto& [id, target] : targets_)
      any |= syncTarget(id, target, false);
    if (any || force)
      globalSnapshot();
  }

  void bogusFilter() {
    for (auto& [id, target] : targets_) {
      v1::ListenResponse r;
      r.mutable_filter()->set_target_id(id);
      // One more than was sent: three documents give a count of 4, so a client holding exactly
      // those sees a mismatch.
      r.mutable_filter()->set_count(static_cast<int>(target.sent.size()) + 1);
      callback_.onStreamResponse(r);
    }
    globalSnapshot();
  }

  void malformed() {
    v1::ListenResponse r;
    r.mutable_document_change()->mutable_document()->set_name("not/a/valid/name");
    callback_.onStreamResponse(r);
  }

  int targetCount() const { return static_cast<int>(targets_.size()); }
  // Stream work is deferred through here. The lambdas capture a raw stream pointer, and the
  // liveness test keeps them from using it after the stream is destroyed.
  void send(std::function<void()> fn) {
    server_.post([live = lifetime_.liveness(), fn = std::move(fn)] {
      if (live)
        fn();
    });
  }

 private:
  struct Target {
    core::Query query;
    // The version of each document as the client was last told; syncTarget works out its changes
    // from this.
    std::map<DocumentKey, SnapshotVersion> sent;
  };

  void globalSnapshot() {
    v1::ListenResponse r;
    // No target ids are set: NO_CHANGE with an empty list stands for all targets and marks the
    // consistent snapshot.
    r.mutable_target_change()->set_target_change_type(v1::TargetChange::NO_CHANGE);
    *r.mutable_target_change()->mutable_read_time() = Serializer::encodeTimestamp(server_.version_);
    r.mutable_target_change()->set_resume_token(tokenFor(server_.version_).toStdString());
    callback_.onStreamResponse(r);
  }

  // Answers in a fixed order: ADD, the documents, a filter when resuming, CURRENT, then the global
  // snapshot. ADD must come first because the client's aggregator drops messages for a target
  // whose ADD is still awaited.
  void addTarget(const v1::Target& proto) {
    const int id = proto.target_id();
    core::Query query;
    try {
      query = server_.serializer_.decodeTarget(proto);
    } catch (const FirestoreException& e) {
      // A refused target never enters targets_, so later writes are not reported for it.
      return removeWithCause(id, e.status());
    }
    server_.log_.append(QStringLiteral("listen ") + query.canonicalId());
    if (server_.isDenied(query)) {
      return removeWithCause(
          id, Status(Code::PermissionDenied, QStringLiteral("Missing or insufficient permissions.")));
    }
    Target target{query, {}};
    v1::ListenResponse added;
    added.mutable_target_change()->set_target_change_type(v1::TargetChange::ADD);
    added.mutable_target_change()->add_target_ids(id);
    callback_.onStreamResponse(added);
    std::optional<SnapshotVersion> since;
    if (!proto.resume_token().empty())
      since = versionOfToken(proto.resume_token());
    if (since) {
      // Resuming: only what changed since the token, then the count for the client to check.
      for (const Document& d : server_.run(query)) {
        // Unchanged documents are recorded as sent too, although they are not sent again, since
        // the client has them from before the token.
        target.sent[d.key()] = d.version();
        if (d.version() > *since)
          sendDocument(id, d);
      }
      // Documents that left the result since the token are not named to the client. If it holds
      // three and one was deleted, the count of 2 is what reveals it.
      v1::ListenResponse filter;
      filter.mutable_filter()->set_target_id(id);
      filter.mutable_filter()->set_count(static_cast<int>(target.sent.size()));
      callback_.onStreamResponse(filter);
    } else {
      // Nothing is recorded as sent yet, so the whole result goes out.
      syncTarget(id, target, true);
    }
    v1::ListenResponse current;
    current.mutable_target_change()->set_target_change_type(v1::TargetChange::CURRENT);
    current.mutable_target_change()->add_target_ids(id);
    current.mutable_target_change()->set_resume_token(tokenFor(server_.version_).toStdString());
    callback_.onStreamResponse(current);
    // An existing target with the same id is replaced along with its record of what was sent.
    targets_.insert_or_assign(id, std::move(target));
    globalSnapshot();
  }

  void removeWithCause(int id, const Status& status) {
    v1::ListenResponse r;
    auto* tc = r.mutable_target_change();
    tc->set_target_change_type(v1::TargetChange::REMOVE);
    tc->add_target_ids(id);
    tc->mutable_cause()->set_code(static_cast<int>(status.code()));
    tc->mutable_cause()->set_message(status.message().toStdString());
    callback_.onStreamResponse(r);
  }

  void sendDocument(int id, const Document& d) {
    v1::ListenResponse r;
    auto* dc = r.mutable_document_change();
    *dc->mutable_document() = server_.serializer_.encodeDocument(d.key(), d.data());
    *dc->mutable_document()->mutable_update_time() = Serializer::encodeTimestamp(d.version());
    *dc->mutable_document()->mutable_create_time() = Serializer::encodeTimestamp(d.version());
    dc->add_target_ids(id);
    callback_.onStreamResponse(r);
  }

  // Runs the query again and sends the difference from the last time. With a and b sent at version
  // 1, and now a at 2 and a new c, it sends a and c and reports b as gone. Returns true if
  // something was sent or this is the first sync.
  bool syncTarget(int id, Target& target, bool initial) {
    bool any = initial;
    std::map<DocumentKey, SnapshotVersion> now;
    for (const Document& d : server_.run(target.query))
      now[d.key()] = d.version();
    for (const auto& [key, version] : now) {
      auto it = target.sent.find(key);
      if (it == target.sent.end() || it->second != version) {
        sendDocument(id, server_.docAt(key));
        any = true;
      }
    }
    for (const auto& [key, version] : target.sent) {
      if (now.count(key))
        continue;
      any = true;
      v1::ListenResponse r;
      const std::string name = server_.serializer_.encodeKey(key).toStdString();
      // A document that is gone from the server is reported as a delete with a read time; one that
      // exists but left the query's result is only a remove from this target.
      if (!server_.docAt(key).exists()) {
        r.mutable_document_delete()->set_document(name);
        r.mutable_document_delete()->add_removed_target_ids(id);
        *r.mutable_document_delete()->mutable_read_time() = Serializer::encodeTimestamp(server_.version_);
      } else {
        r.mutable_document_remove()->set_document(name);
        r.mutable_document_remove()->add_removed_target_ids(id);
      }
      callback_.onStreamResponse(r);
    }
    target.sent = std::move(now);
    return any;
  }

  MemoryDatastore& server_;
  ListenStreamCallback& callback_;
  std::map<int, Target> targets_;
  bool open_ = false;
  base::Lifetime lifetime_;  // last, so that it ends first
};

MemoryDatastore::MemoryDatastore(DatabaseId database) : serializer_(std::move(database)) {}

MemoryDatastore::~MemoryDatastore() = default;

// The zero timer runs the work after control returns to the event loop. While held, work queues up
// in order instead.
void MemoryDatastore::post(std::function<void()> fn) {
  if (held_) {
    heldQueue_.push_back(std::move(fn));
    return;
  }
  QTimer::singleShot(0, [live = lifetime_.liveness(), fn = std::move(fn)] {
    if (live)
      fn();
  });
}

void MemoryDatastore::release() {
  // Cleared before the loop, because post would otherwise put each function back into the queue
  // and the loop would not end.
  held_ = false;
  while (!heldQueue_.empty()) {
    auto fn = std::move(heldQueue_.front());
    heldQueue_.pop_front();
    post(std::move(fn));
  }
}

// Gives out one failure per call, oldest first: two queued for "Commit" fail the next two commits,
// and the third goes ahead.
std::optional<Status> MemoryDatastore::takeFailure(const QString& method) {
  auto it = failures_.find(method);
  if (it == failures_.end() || it->second.empty())
    return std::nullopt;
  Status s = it->second.front();
  it->second.pop_front();
  return s;
}

void MemoryDatastore::failNext(const QString& method, Status status) {
  failures_[method].push_back(std::move(status));
}

// An entry marked writesOnly blocks writes alone; the others block reads as well. The match is on
// text, not path segments, so "rooms/a" also covers "rooms/ab".
bool MemoryDatastore::isDenied(const DocumentKey& key, bool write) const {
  for (const auto& [prefix, writesOnly] : denied_) {
    if ((write || !writesOnly) && key.toString().startsWith(prefix))
      return true;
  }
  return false;
}

// A query is a read, so writesOnly entries do not apply. Only the query's own path is tested:
// denying "rooms/a" does not stop a query on "rooms".
bool MemoryDatastore::isDenied(const core::Query& query) const {
  for (const auto& [prefix, writesOnly] : denied_) {
    if (!writesOnly && query.path().toString().startsWith(prefix))
      return true;
  }
  return false;
}

// Moves the clock by one microsecond, so versions strictly increase. At 999999000 ns the sum is
// 1000000000, over the limit, and the result is the next second with 0 ns.
SnapshotVersion MemoryDatastore::nextVersion() {
  int32_t nanos = version_.nanoseconds() + 1000;
  int64_t seconds = version_.seconds();
  if (nanos > 999999999) {
    nanos = 0;
    ++seconds;
  }
  version_ = SnapshotVersion(seconds, nanos);
  return version_;
}

// A missing document carries the server's present version, which changes with each write; callers
// comparing versions over time must test exists first.
Document MemoryDatastore::docAt(const DocumentKey& key) const {
  auto it = docs_.find(key);
  if (it == docs_.end())
    return Document::missing(key, version_);
  return Document::found(key, it->second.updated, it->second.data);
}

std::vector<Document> MemoryDatastore::run(const core::Query& query) const {
  std::vector<Document> candidates;
  for (const auto& [key, doc] : docs_) {
    // Picks candidates by path alone, the document itself or the direct children of a collection;
    // the query's apply decides what is returned.
    if (query.isDocumentQuery() ? key.path() == query.path() : query.path().isImmediateParentOf(key.path())) {
      candidates.push_back(Document::found(key, doc.updated, doc.data));
    }
  }
  return query.apply(std::move(candidates));
}

void MemoryDatastore::notifyStreams() {
  // The syncs run later and compare whole results, so after several writes in a row the first sync
  // covers them all and the others find nothing to send.
  for (Stream* s : std::set<Stream*>(streams_)) {
    s->send([s] { s->sync(false); });
  }
}

void MemoryDatastore::setDocument(const QString& path, const MapValue& data) {
  const DocumentKey key = DocumentKey::fromPathString(path);
  const SnapshotVersion v = nextVersion();
  auto it = docs_.find(key);
  // Overwriting keeps the creation version of an existing document.
  docs_.insert_or_assign(key, StoredDoc{data, it == docs_.end() ? v : it->second.created, v});
  notifyStreams();
}

void MemoryDatastore::deleteDocument(const QString& path) {
  docs_.erase(DocumentKey::fromPathString(path));
  // Moved even if there was no such document, so the next snapshot has a later read time.
  nextVersion();
  notifyStreams();
}

std::optional<MapValue> MemoryDatastore::document(const QString& path) const {
  auto it = docs_.find(DocumentKey::fromPathString(path));
  if (it == docs_.end())
    return std::nullopt;
  return it->second.data;
}

// Going offline closes the open streams through posted work. Going online reopens none: a client
// has to start a new stream.
void MemoryDatastore::setOnline(bool online) {
  online_ = online;
  if (!online)
    dropStreams(Status(Code::Unavailable, QStringLiteral("server unreachable")));
}

void MemoryDatastore::dropStreams(Status status) {
  for (Stream* s : std::set<Stream*>(streams_)) {
    s->send([s, status] { s->close(status); });
  }
}

void MemoryDatastore::sendBogusExistenceFilter() {
  for (Stream* s : std::set<Stream*>(streams_))
    s->send([s] { s->bogusFilter(); });
}

void MemoryDatastore::sendMalformedMessage() {
  for (Stream* s : std::set<Stream*>(streams_))
    s->send([s] { s->malformed(); });
}

int MemoryDatastore::openStreams() const {
  return static_cast<int>(streams_.size());
}

int MemoryDatastore::activeTargets() const {
  int n = 0;
  for (Stream* s : streams_)
    n += s->targetCount();
  return n;
}

std::unique_ptr<ListenStream> MemoryDatastore::createListenStream(ListenStreamCallback& callback) {
  return std::make_unique<Stream>(*this, callback);
}

// Applies one mutation directly to docs_, so later mutations of the same commit see its effect. An
// error returns before this mutation changes anything, and commit undoes the earlier ones.
Status MemoryDatastore::applyWrite(const Mutation& m, const SnapshotVersion& version,
                                   v1::WriteResult* result) {
  if (isDenied(m.key(), true))
    return Status(Code::PermissionDenied, QStringLiteral("Missing or insufficient permissions."));
  Document current = docAt(m.key());
  if (!m.precondition().isValidFor(current)) {
    // The code depends on which condition failed: NotFound if the document had to exist,
    // AlreadyExists if it had to be absent, FailedPrecondition for the remaining kind.
    if (m.precondition().kind == Precondition::Kind::Exists && m.precondition().exists) {
      return Status(Code::NotFound, QStringLiteral("No document to update: ") + m.key().toString());
    }
    if (m.precondition().kind == Precondition::Kind::Exists) {
      return Status(Code::AlreadyExists, QStringLiteral("Document already exists: ") + m.key().toString());
    }
    return Status(Code::FailedPrecondition, QStringLiteral("The document changed: ") + m.key().toString());
  }
  *result->mutable_update_time() = Serializer::encodeTimestamp(version);
  if (m.type() == Mutation::Type::Delete) {
    docs_.erase(m.key());
    return Status::ok();
  }
  MapValue base = current.exists() ? current.data() : MapValue{};
  MapValue data = m.value();
  if (m.type() == Mutation::Type::Patch) {
    data = base;
    // A path in the mask without a value in the mutation deletes the field: stored {a: 1, b: 2}
    // with mask a, b and value {a: 5} becomes {a: 5}.
    for (const FieldPath& p : m.mask()) {
      if (const Value* v = fieldOf(m.value(), p)) {
        setFieldOf(data, p, *v);
      } else {
        deleteFieldOf(data, p);
      }
    }
  }
  // Transforms come after the set or patch, so they overwrite a value written at the same path.
  // Their results are added in the order of the transforms.
  for (const FieldTransform& t : m.transforms()) {
    Value v = t.kind == FieldTransform::Kind::ServerTimestamp
                  ? Value(version)
                  : applyTransformLocally(t, fieldOf(base, t.path), version);
    setFieldOf(data, t.path, v);
    *result->add_transform_results() = serializer_.encodeValue(v);
  }
  auto it = docs_.find(m.key());
  docs_.insert_or_assign(
      m.key(), StoredDoc{std::move(data), it == docs_.end() ? version : it->second.created, version});
  return Status::ok();
}

void MemoryDatastore::commit(const v1::CommitRequest& request, Callback<v1::CommitResponse> done) {
  post([this, request, done = std::move(done)] {
    if (auto failure = takeFailure(QStringLiteral("Commit")))
      return done(*failure, {});
    if (!online_)
      return done(Status(Code::Unavailable, QStringLiteral("server unreachable")), {});
    if (currentToken_)
      tokens_.append(currentToken_());
    // Counts commits that got as far as the online server, including those refused below.
    ++commits_;
    std::vector<Mutation> mutations;
    try {
      // All writes are decoded before one is applied, so a malformed write refuses the request
      // with docs_ untouched.
      for (const auto& w : request.writes())
        mutations.push_back(serializer_.decodeMutation(w));
    } catch (const FirestoreException& e) {
      return done(Status(Code::InvalidArgument, e.message()), {});
    }
    if (!request.transaction().empty()) {
      auto t = transactions_.find(request.transaction());
      if (t == transactions_.end())
        return done(Status(Code::InvalidArgument, QStringLiteral("unknown transaction")), {});
      for (const auto& [key, readVersion] : t->second.reads) {
        const Document now = docAt(key);
        // A missing document compares as the zero version, as batchGetDocuments recorded it. Using
        // docAt's version for it would report a conflict after any unrelated write.
        if ((now.exists() ? now.version() : SnapshotVersion{}) != readVersion) {
          // The transaction is used up on conflict as well as on success, so another attempt needs
          // a new one.
          transactions_.erase(t);
          return done(Status(Code::Aborted, QStringLiteral("Transaction lock timeout / contention")), {});
        }
      }
      transactions_.erase(t);
    }
    // All or nothing: check against a copy first.
    const auto saved = docs_;
    // One version serves all writes of the commit, so they become visible at the same time.
    const SnapshotVersion version = nextVersion();
    v1::CommitResponse response;
    for (const Mutation& m : mutations) {
      const Status s = applyWrite(m, version, response.add_write_results());
      if (!s.isOk()) {
        // The mutations were made on docs_ itself, so the saved copy is put back. version_ stays
        // advanced, which only leaves a gap between versions.
        docs_ = saved;
        return done(s, {});
      }
    }
    *response.mutable_commit_time() = Serializer::encodeTimestamp(version);
    notifyStreams();
    // The stream syncs were posted just above, so posting the answer puts it behind them and the
    // listener hears of the write first. Without the flag done runs now, ahead of the syncs.
    if (commitsAfterListen_)
      return post([done, response] { done(Status::ok(), response); });
    done(Status::ok(), response);
  });
}

void MemoryDatastore::batchGetDocuments(const v1::BatchGetDocumentsRequest& request,
                                        Callback<std::vector<v1::BatchGetDocumentsResponse>> done) {
  post([this, request, done = std::move(done)] {
    if (auto failure = takeFailure(QStringLiteral("BatchGetDocuments")))
      return done(*failure, {});
    if (!online_)
      return done(Status(Code::Unavailable, QStringLiteral("server unreachable")), {});
    std::vector<v1::BatchGetDocumentsResponse> out;
    for (const auto& name : request.documents()) {
      DocumentKey key;
      try {
        // One bad or denied name fails the whole request, and no partial result is returned.
        key = serializer_.decodeKey(name);
      } catch (const FirestoreException& e) {
        return done(Status(Code::InvalidArgument, e.message()), {});
      }
      log_.append(QStringLiteral("get ") + key.toString());
      if (isDenied(key, false))
        return done(Status(Code::PermissionDenied, QStringLiteral("Missing or insufficient permissions.")),
                    {});
      const Document d = docAt(key);
      if (!request.transaction().empty()) {
        // Remembers the version read, for commit to compare. An unknown transaction is ignored
        // here and refused at commit.
        auto t = transactions_.find(request.transaction());
        if (t != transactions_.end())
          t->second.reads[key] = d.exists() ? d.version() : SnapshotVersion{};
      }
      v1::BatchGetDocumentsResponse r;
      if (d.exists()) {
        *r.mutable_found() = serializer_.encodeDocument(key, d.data());
        *r.mutable_found()->mutable_update_time() = Serializer::encodeTimestamp(d.version());
        *r.mutable_found()->mutable_create_time() = Serializer::encodeTimestamp(d.version());
      } else {
        r.set_missing(name);
      }
      *r.mutable_read_time() = Serializer::encodeTimestamp(version_);
      out.push_back(std::move(r));
    }
    done(Status::ok(), std::move(out));
  });
}

void MemoryDatastore::runQuery(const v1::RunQueryRequest& request,
                               Callback<std::vector<v1::RunQueryResponse>> done) {
  post([this, request, done = std::move(done)] {
    if (auto failure = takeFailure(QStringLiteral("RunQuery")))
      return done(*failure, {});
    if (!online_)
      return done(Status(Code::Unavailable, QStringLiteral("server unreachable")), {});
    // The request is repacked as a listen target, so queries and listens share one decoder.
    v1::Target::QueryTarget target;
    target.set_parent(request.parent());
    *target.mutable_structured_query() = request.structured_query();
    core::Query query;
    try {
      query = serializer_.decodeQueryTarget(target);
    } catch (const FirestoreException& e) {
      return done(e.status(), {});
    }
    log_.append(QStringLiteral("runQuery ") + query.canonicalId());
    if (isDenied(query))
      return done(Status(Code::PermissionDenied, QStringLiteral("Missing or insufficient permissions.")), {});
    std::vector<v1::RunQueryResponse> out;
    for (const Document& d : run(query)) {
      v1::RunQueryResponse r;
      *r.mutable_document() = serializer_.encodeDocument(d.key(), d.data());
      *r.mutable_document()->mutable_update_time() = Serializer::encodeTimestamp(d.version());
      *r.mutable_read_time() = Serializer::encodeTimestamp(version_);
      out.push_back(std::move(r));
    }
    // An empty result still gives one response without a document, which carries the read time.
    if (out.empty()) {
      v1::RunQueryResponse r;
      *r.mutable_read_time() = Serializer::encodeTimestamp(version_);
      out.push_back(std::move(r));
    }
    done(Status::ok(), std::move(out));
  });
}

void MemoryDatastore::beginTransaction(const v1::BeginTransactionRequest&,
                                       Callback<v1::BeginTransactionResponse> done) {
  post([this, done = std::move(done)] {
    if (auto failure = takeFailure(QStringLiteral("BeginTransaction")))
      return done(*failure, {});
    if (!online_)
      return done(Status(Code::Unavailable, QStringLiteral("server unreachable")), {});
    const std::string id = "tx" + std::to_string(nextTransaction_++);
    // Starts with no reads recorded, so a commit without reads has nothing to conflict with.
    transactions_[id] = {};
    v1::BeginTransactionResponse r;
    r.set_transaction(id);
    done(Status::ok(), r);
  });
}

void MemoryDatastore::rollback(const v1::RollbackRequest& request, Callback<bool> done) {
  post([this, request, done = std::move(done)] {
    // An unknown or finished transaction is rolled back with success too; neither queued failures
    // nor the offline state apply here.
    transactions_.erase(request.transaction());
    done(Status::ok(), true);
  });
}

}  // namespace fb::firestore::testing
