/*
 * Joins the public calls to a stack built for one user: persistence, a local store on it, and a
 * sync engine that also uses the datastore and the scheduler. Listens and writes go through the
 * engine; one-off reads ask the datastore directly unless only the cache is wanted, and store the
 * answer locally. A change of user tears the stack down and builds it again for the new uid, while
 * the registrations in listens_ stay and are attached to the new engine. Snapshots, listen errors
 * and write results reach callers on a later event loop turn.
 */
#include "platform/firebase/firestore/api/firestore.h"

#include "platform/base/liveness.h"
#include "platform/base/qt_scheduler.h"
#include "platform/firebase/app/app.h"
#include "platform/firebase/firestore/api/transaction.h"
#include "platform/firebase/firestore/api/write_batch.h"
#include "platform/firebase/firestore/local/leveldb_persistence.h"
#include "platform/firebase/firestore/local/memory_persistence.h"
#include "platform/firebase/firestore/remote/grpc_datastore.h"
#include "platform/firebase/firestore/util/awaitable.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>

namespace fb::firestore {

namespace {

// Folder names made from outside text keep only safe characters; the uid is hashed so it never shapes a path.
QString folderName(const QString& text) {
  QString out;
  for (const QChar c : text) {
    if (c.isLetterOrNumber() && c.unicode() < 128) {
      out += c;
    } else if (c == '-' || c == '_') {
      out += c;
    } else {
      // Each escape has exactly four hex digits and % itself is escaped, so two different texts
      // cannot share a name: "(default)" becomes "%0028default%0029".
      out += QStringLiteral("%%1").arg(c.unicode(), 4, 16, QChar('0'));
    }
  }
  return out;
}

QString userFolder(const QString& uid) {
  if (uid.isEmpty())
    return QStringLiteral("signed-out");
  return QStringLiteral("user-") +
         QString::fromLatin1(
             QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

void later(std::function<void()> fn) {
  // No context object is passed, so nothing cancels the call; a closure that touches an object
  // must carry its liveness and check it.
  QTimer::singleShot(0, std::move(fn));
}

}  // namespace

// One listener as the API registered it: survives a change of user (it is listened again on the new cache).
struct Firestore::ActiveListen {
  core::Query query;
  ListenOptions options;
  std::unique_ptr<Sink> sink;
  int engineId = 0;
};

// Delivers what the engine raises on a later turn of the event loop, so a listener never runs inside the call
// that registered it or inside a write; dropped once the registration is gone.
class Firestore::Sink final : public ViewSnapshotSink {
 public:
  explicit Sink(std::function<void(ViewSnapshot*, const Status*)> callback)
      : callback_(std::move(callback)) {}
  void onViewSnapshot(ViewSnapshot snapshot) override {
    // The closure owns a copy of the callback because the callback may stop its own listen, which
    // destroys this sink while it runs. It is mutable so that the callback can move out of the
    // snapshot.
    later([live = lifetime_.liveness(), cb = callback_, snapshot = std::move(snapshot)]() mutable {
      if (live)
        cb(&snapshot, nullptr);
    });
  }
  void onListenError(const Status& status) override {
    later([live = lifetime_.liveness(), cb = callback_, status] {
      if (live)
        cb(nullptr, &status);
    });
  }

 private:
  std::function<void(ViewSnapshot*, const Status*)> callback_;
  base::Lifetime lifetime_;  // last, so that it ends first
};

Settings Firestore::settingsFor(const fb::App& app) {
  Settings s;
  s.host = app.endpoints().firestoreHost();
  s.sslEnabled = app.endpoints().firestoreUsesTls();
  return s;
}

std::shared_ptr<Firestore> Firestore::create(const std::shared_ptr<fb::App>& app) {
  return create(app, settingsFor(*app));
}

std::shared_ptr<Firestore> Firestore::create(const std::shared_ptr<fb::App>& app, Settings settings) {
  DatabaseId database{app->options().projectId, settings.databaseId};
  // The database keeps its app alive, as every service of an app does.
  auto credentials = std::make_unique<IdTokenCredentialsProvider>(
      [app]() -> IdTokenSource* { return app->idTokenSource(); });
  return create(std::move(database), std::move(settings), std::move(credentials));
}

std::shared_ptr<Firestore> Firestore::create(DatabaseId database, Settings settings,
                                             std::unique_ptr<CredentialsProvider> credentials,
                                             std::unique_ptr<Datastore> datastore, Scheduler* scheduler) {
  if (database.projectId.isEmpty())
    throwInvalidArgument(QStringLiteral("The document database needs a project id"));
  return std::shared_ptr<Firestore>(new Firestore(std::move(database), std::move(settings),
                                                  std::move(credentials), std::move(datastore), scheduler));
}

Firestore::Firestore(DatabaseId database, Settings settings, std::unique_ptr<CredentialsProvider> credentials,
                     std::unique_ptr<Datastore> datastore, Scheduler* scheduler)
    : database_(std::move(database)),
      settings_(std::move(settings)),
      credentials_(std::move(credentials)),
      scheduler_(scheduler),
      serializer_(database_),
      parser_(database_),
      datastore_(std::move(datastore)) {
  if (!scheduler_) {
    ownScheduler_ = std::make_unique<base::QtScheduler>();
    scheduler_ = ownScheduler_.get();
  }
  if (!credentials_)
    credentials_ = std::make_unique<EmptyCredentialsProvider>();
  if (!datastore_)
    datastore_ =
        std::make_unique<GrpcDatastore>(database_, settings_.host, settings_.sslEnabled, *credentials_);
  // The uid picks the cache folder, so it is read before the cache is opened. The scheduler and
  // datastore must be set by now, as the engine is built on them, and the listener comes last
  // because its handler uses engine_.
  uid_ = credentials_->uid();
  openUserCache();
  credentials_->setChangeListener([this, live = lifetime_.liveness()](bool userChanged) {
    if (!live)
      return;
    handleCredentialChange(userChanged);
  });
}

Firestore::~Firestore() {
  // Queued closures that hold a liveness then leave the members alone. closeUserCache() still
  // queues a cancelled result for each unanswered write, so those waits finish after the client is
  // gone.
  lifetime_.end();
  credentials_->setChangeListener(nullptr);
  listens_.clear();
  closeUserCache();
}

void Firestore::openUserCache() {
  if (settings_.persistenceEnabled) {
    QString base = settings_.cacheDirectory;
    if (base.isEmpty())
      base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
             QStringLiteral("/firestore");
    // Project "demo", database "main" and no user give demo/main/signed-out under the base folder.
    // The last part keeps the users' caches apart.
    cacheFolder_ = QDir(base).filePath(folderName(database_.projectId) + '/' +
                                       folderName(database_.databaseId) + '/' + userFolder(uid_));
    try {
      persistence_ = std::make_unique<LevelDbPersistence>(cacheFolder_, database_);
    } catch (const FirestoreException& e) {
      // A cache that cannot be opened (locked by another process, unwritable) must not stop the client.
      qWarning("fb::firestore: local cache unavailable, keeping data in memory: %s", e.what());
      persistence_ = std::make_unique<MemoryPersistence>();
      cacheFolder_.clear();
    }
  } else {
    persistence_ = std::make_unique<MemoryPersistence>();
    cacheFolder_.clear();
  }
  localStore_ = std::make_unique<LocalStore>(*persistence_);
  engine_ = std::make_unique<SyncEngine>(*localStore_, *datastore_, serializer_, *scheduler_);
  engine_->setOnlineStateObserver([this](OnlineState state) { handleOnlineStateChange(state); });
  // The flag outlives the engine; without this a change of user would lose an earlier
  // disableNetwork().
  if (!networkEnabled_)
    engine_->remoteStore().disableNetwork();
}

void Firestore::closeUserCache() {
  if (engine_) {
    // The callbacks are taken out before the engine goes, so each waiting write still gets an
    // answer. They run on a later turn, when a rebuild for the new user is over.
    for (auto& cb : engine_->takeWriteCallbacks()) {
      later([cb = std::move(cb)] {
        cb(Status(Code::Cancelled,
                  QStringLiteral("The signed-in user changed before the write was acknowledged")));
      });
    }
  }
  engine_.reset();
  localStore_.reset();
  persistence_.reset();
}

void Firestore::handleCredentialChange(bool userChanged) {
  thread_.check("credential change");
  const QString uid = credentials_->uid();
  // Same user with a new token: the cache stays and only the remote store is told. A true flag
  // with an unchanged uid still rebuilds everything, as does a new uid with a false flag.
  if (!userChanged && uid == uid_) {
    engine_->remoteStore().handleCredentialChange();
    return;
  }
  for (auto& [id, listen] : listens_)
    engine_->unlisten(listen->engineId);
  // The old cache is closed before the new one opens because both are the same folder when the uid
  // did not change, and LevelDB lets only one opener hold a database.
  closeUserCache();
  datastore_->invalidateCredentials();
  uid_ = uid;
  openUserCache();
  // New engine ids replace the old ones while the keys of listens_ stay, so an id handed out by
  // listen() still works in stopListening().
  for (auto& [id, listen] : listens_)
    listen->engineId = engine_->listen(listen->query, listen->options, *listen->sink);
}

CollectionReference Firestore::collection(const QString& path) {
  const ResourcePath p = ResourcePath::fromString(path);
  // "rooms" and "rooms/a/messages" have one and three segments and pass; "rooms/a" has two and is
  // refused, as is an empty path.
  if (p.empty() || p.size() % 2 == 0) {
    throwInvalidArgument(
        QStringLiteral("Invalid collection path \"%1\": a collection path needs an odd number of segments")
            .arg(path));
  }
  return CollectionReference(shared_from_this(), p);
}

DocumentReference Firestore::document(const QString& path) {
  return DocumentReference(shared_from_this(), DocumentKey(ResourcePath::fromString(path)));
}

int Firestore::listen(const core::Query& query, ListenOptions options,
                      std::function<void(ViewSnapshot*, const Status*)> callback) {
  thread_.check("listen");
  query.validateForRun();
  // The sink lives on the heap because the engine is given a reference to it, which must still
  // hold after the registration moves into the map.
  auto listen = std::make_unique<ActiveListen>(
      ActiveListen{query, options, std::make_unique<Sink>(std::move(callback)), 0});
  listen->engineId = engine_->listen(query, options, *listen->sink);
  const int id = nextListenId_++;
  listens_.emplace(id, std::move(listen));
  return id;
}

void Firestore::stopListening(int id) {
  thread_.check("stopListening");
  auto it = listens_.find(id);
  if (it == listens_.end())
    return;
  // The engine lets go of the sink before erase destroys it. Erasing also ends the sink's
  // lifetime, so snapshots already queued are dropped.
  if (engine_)
    engine_->unlisten(it->second->engineId);
  listens_.erase(it);
}

void Firestore::disableNetwork() {
  networkEnabled_ = false;
  engine_->remoteStore().disableNetwork();
}

void Firestore::enableNetwork() {
  networkEnabled_ = true;
  engine_->remoteStore().enableNetwork();
}

QCoro::Task<void> Firestore::write(std::vector<Mutation> mutations) {
  thread_.check("write");
  // No reference to the client is kept while waiting: a write that never reaches the server must not keep the
  // client (and its cache folder) alive. Destroying the client fails the wait with cancelled.
  CallbackAwaitable<Status> op1([this, m = std::move(mutations)](auto resume) mutable {
    // Resuming on a later turn keeps the caller's code out of the engine's own callback, where it
    // could start another write or drop the client.
    engine_->write(std::move(m), [resume](const Status& s) { later([resume, s] { resume(s); }); });
  });
  const Status status = co_await op1;
  // After the wait only locals may be used, since the client can be destroyed meanwhile.
  if (!status.isOk())
    throw FirestoreException(status);
}

QCoro::Task<WriteOutcome> Firestore::writeOrHoldOffline(std::vector<Mutation> mutations) {
  thread_.check("writeOrHoldOffline");
  using Settled = std::pair<Status, WriteOutcome>;
  CallbackAwaitable<Settled> op([this, m = std::move(mutations)](auto resume) mutable {
    // Whichever comes first, the server's answer or going offline, settles the wait; the other does nothing.
    auto pending = std::make_shared<std::function<void(Settled)>>(std::move(resume));
    auto settle = [pending](Settled settled) {
      // An empty function marks a settled wait. Both settlers share it through pending, so the
      // slower one finds it empty and returns.
      if (!*pending)
        return;
      auto resume = std::move(*pending);
      *pending = nullptr;
      later([resume = std::move(resume), settled] { resume(settled); });
    };
    const int waiterId = nextOfflineWaiterId_++;
    engine_->write(std::move(m), [this, live = lifetime_.liveness(), waiterId, settle](const Status& s) {
      if (live)
        offlineWaiters_.erase(waiterId);
      settle({s, WriteOutcome::Acknowledged});
    });
    // Asked after engine_->write(), so the mutations are queued locally before HeldLocally is
    // reported. Otherwise a waiter is kept: if the client then goes offline, the task completes
    // with HeldLocally, and a later rejection no longer reaches it.
    if (engine_->onlineState() == OnlineState::Offline) {
      settle({Status::ok(), WriteOutcome::HeldLocally});
      return;
    }
    offlineWaiters_.emplace(waiterId, [settle] { settle({Status::ok(), WriteOutcome::HeldLocally}); });
  });
  const Settled settled = co_await op;
  if (!settled.first.isOk())
    throw FirestoreException(settled.first);
  co_return settled.second;
}

OnlineState Firestore::onlineState() const {
  return engine_->onlineState();
}

void Firestore::handleOnlineStateChange(OnlineState state) {
  if (state != OnlineState::Offline)
    return;
  // The waiters are moved out before they run, so each is called once; clear() puts the moved-from
  // map into a known state for later writes.
  auto waiters = std::move(offlineWaiters_);
  offlineWaiters_.clear();
  for (auto& [id, hold] : waiters)
    hold();
}

QCoro::Task<DocumentSnapshot> Firestore::getDocument(DocumentKey key, Source source) {
  thread_.check("get");
  auto self = shared_from_this();
  if (!networkEnabled_ && source == Source::Server) {
    throw FirestoreException(Code::Unavailable, QStringLiteral("The network is disabled"));
  }
  if (source != Source::Cache && networkEnabled_) {
    v1::BatchGetDocumentsRequest request;
    request.set_database(database_.name().toStdString());
    request.add_documents(serializer_.encodeKey(key).toStdString());
    using Result = std::pair<Status, std::vector<v1::BatchGetDocumentsResponse>>;
    // Capturing request by reference works because it lives in the coroutine frame, which stays in
    // place during the wait.
    CallbackAwaitable<Result> op2([this, &request](auto resume) {
      datastore_->batchGetDocuments(request, [resume](const Status& s, auto r) {
        resume({s, std::move(r)});
      });
    });
    Result result = co_await op2;
    Status status = result.first;
    std::vector<Document> docs;
    if (status.isOk()) {
      try {
        for (const auto& r : result.second)
          docs.push_back(serializer_.decodeBatchGetResponse(r));
      } catch (const FirestoreException& e) {
        status = e.status();
      }
    }
    if (status.isOk()) {
      // The server's answer goes into the cache and is read back from there, so local writes still
      // waiting show in the result. When the cache gives no valid document, the server's own one
      // is used.
      localStore_->applyServerDocuments(docs);
      Document local = localStore_->localDocument(key);
      if (!local.isValid() && !docs.empty())
        local = docs.front();
      const bool pending = local.hasLocalMutations();
      co_return DocumentSnapshot(self, key, local, SnapshotMetadata(pending, false));
    }
    // Only Unavailable lets a source other than Server fall through to the cache; a refusal such
    // as permission denied is thrown, not hidden behind older data.
    if (source == Source::Server || status.code() != Code::Unavailable)
      throw FirestoreException(status);
  }
  const Document local = localStore_->localDocument(key);
  if (!local.isValid() || local.state() == Document::State::Unknown) {
    throw FirestoreException(
        Code::Unavailable,
        QStringLiteral("The document is not in the local cache and the client is offline: ") +
            key.toString());
  }
  co_return DocumentSnapshot(self, key, local, SnapshotMetadata(local.hasPendingWrites(), true));
}

QCoro::Task<QuerySnapshot> Firestore::getQuery(core::Query query, Source source) {
  thread_.check("get");
  query.validateForRun();
  auto self = shared_from_this();
  if (!networkEnabled_ && source == Source::Server) {
    throw FirestoreException(Code::Unavailable, QStringLiteral("The network is disabled"));
  }
  if (source != Source::Cache && networkEnabled_) {
    v1::RunQueryRequest request;
    const v1::Target::QueryTarget target = serializer_.encodeQueryTarget(query);
    request.set_parent(target.parent());
    *request.mutable_structured_query() = target.structured_query();
    using Result = std::pair<Status, std::vector<v1::RunQueryResponse>>;
    CallbackAwaitable<Result> op3([this, &request](auto resume) {
      datastore_->runQuery(request, [resume](const Status& s, auto r) { resume({s, std::move(r)}); });
    });
    Result result = co_await op3;
    Status status = result.first;
    std::vector<Document> docs;
    if (status.isOk()) {
      try {
        for (const auto& r : result.second) {
          if (r.has_document())
            docs.push_back(serializer_.decodeFoundDocument(r.document()));
        }
      } catch (const FirestoreException& e) {
        status = e.status();
      }
    }
    if (status.isOk()) {
      localStore_->applyServerDocuments(docs);
      co_return QuerySnapshot(self, engine_->queryFromServerDocuments(query, docs), false);
    }
    if (source == Source::Server || status.code() != Code::Unavailable)
      throw FirestoreException(status);
  }
  // Reached for Source::Cache, a disabled network or an unavailable server. Unlike getDocument(),
  // finding nothing in the cache raises no error here.
  co_return QuerySnapshot(self, engine_->queryFromCache(query), false);
}

WriteBatch Firestore::batch() {
  return WriteBatch(shared_from_this());
}

QCoro::Task<void> Firestore::runTransaction(std::function<QCoro::Task<void>(Transaction&)> function,
                                            int maxAttempts) {
  thread_.check("runTransaction");
  auto self = shared_from_this();
  ExponentialBackoff backoff(*scheduler_, TimerId::TransactionRetry);
  Status last;
  // With maxAttempts 5 the attempts are 0 to 4 and a wait comes before 1 to 4, so there are at
  // most four waits.
  for (int attempt = 0; attempt < maxAttempts; ++attempt) {
    if (attempt > 0) {
      CallbackAwaitable<bool> op4(
          [&backoff](auto resume) { backoff.backoffAndRun([resume] { resume(true); }); });
      co_await op4;
    }
    // Made anew for each attempt, so the reads and writes of an aborted one are not carried over.
    Transaction transaction(self);
    // A handler may not co_await, so the failure is carried out of it.
    std::exception_ptr error;
    bool retry = false;
    try {
      co_await function(transaction);
    } catch (const FirestoreException& e) {
      error = std::current_exception();
      retry = e.firestoreCode() == Code::Aborted;
      if (retry)
        last = e.status();
    } catch (...) {
      error = std::current_exception();
    }
    if (error) {
      // Rollback comes first in both cases: before the next attempt after Aborted, and before the
      // caller sees any other error.
      co_await transaction.rollback();
      if (retry)
        continue;
      std::rethrow_exception(error);
    }
    const Status status = co_await transaction.commit();
    if (status.isOk())
      co_return;
    if (status.code() != Code::Aborted)
      throw FirestoreException(status);
    last = status;
  }
  // Reached when each attempt was aborted, or when none ran because maxAttempts is 0 or less. In
  // that second case last holds no failure, and an OK status must not be thrown, so Aborted is
  // used.
  throw FirestoreException(last.isOk() ? Status(Code::Aborted, QStringLiteral("Transaction failed")) : last);
}

}  // namespace fb::firestore
