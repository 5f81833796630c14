#pragma once

#include "platform/base/liveness.h"
#include "platform/firebase/firestore/api/credentials.h"
#include "platform/firebase/firestore/api/references.h"
#include "platform/firebase/firestore/api/settings.h"
#include "platform/firebase/firestore/api/user_data.h"
#include "platform/firebase/firestore/core/sync_engine.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>

namespace fb {
class App;
}

namespace fb::firestore {

class Transaction;
class WriteBatch;

// The document database of one app: one client with its own cache, Listen stream and write queue. Lives on
// the thread that made it (the UI thread); every callback and every completion runs there. References and
// snapshots keep it alive.
//
// The cache is scoped by project, database and signed-in user: when the user changes, listeners are moved to
// the new user's cache (their next snapshot starts afresh), and the old user's pending writes stay in their
// own cache to be sent when they sign in again; their completions fail with cancelled.
class Firestore : public std::enable_shared_from_this<Firestore> {
 public:
  // The app's database: its project, the document database endpoint of its options, the ID tokens of its
  // authentication instance (read at each call, so the auth instance may come later).
  static std::shared_ptr<Firestore> create(const std::shared_ptr<fb::App>& app, Settings settings);
  static std::shared_ptr<Firestore> create(const std::shared_ptr<fb::App>& app);
  // Settings for the app's endpoints (emulator host without TLS, or the hosted service).
  static Settings settingsFor(const fb::App& app);
  // For tests and tools: explicit credentials, and a datastore (null: gRPC to settings.host) and scheduler
  // (null: real timers).
  static std::shared_ptr<Firestore> create(DatabaseId database, Settings settings,
                                           std::unique_ptr<CredentialsProvider> credentials,
                                           std::unique_ptr<Datastore> datastore = nullptr,
                                           Scheduler* scheduler = nullptr);
  ~Firestore();
  Firestore(const Firestore&) = delete;
  Firestore& operator=(const Firestore&) = delete;

  const DatabaseId& databaseId() const { return database_; }
  const Settings& settings() const { return settings_; }

  // Throw invalid-argument for a path of the wrong kind (odd / even number of segments, empty segments).
  CollectionReference collection(const QString& path);
  DocumentReference document(const QString& path);
  WriteBatch batch();

  // Runs the function with a transaction whose reads must come before its writes, then commits. A commit or
  // read that fails on contention (aborted) runs the function again, at most maxAttempts times in all; any
  // other failure, one thrown by the function, and being offline (unavailable) end it at once with that
  // failure.
  QCoro::Task<void> runTransaction(std::function<QCoro::Task<void>(Transaction&)> function,
                                   int maxAttempts = 5);

  // Offline on request: listeners go to the cache, writes wait.
  void disableNetwork();
  void enableNetwork();
  // Whether the server is reachable: unknown until the Listen stream or a commit answers or fails.
  OnlineState onlineState() const;

  // --- used by the API classes
  // The callback may take the snapshot it is handed: each call gets its own.
  int listen(const core::Query& query, ListenOptions options,
             std::function<void(ViewSnapshot*, const Status*)> callback);
  void stopListening(int id);
  QCoro::Task<void> write(std::vector<Mutation> mutations);
  // As write() while online. While offline, or as soon as the client goes offline while waiting, completes
  // with HeldLocally: the writes are already in the local queue when write starts. A rejection that comes
  // later only reverts the local effect; one that comes first fails the task.
  QCoro::Task<WriteOutcome> writeOrHoldOffline(std::vector<Mutation> mutations);
  QCoro::Task<DocumentSnapshot> getDocument(DocumentKey key, Source source);
  QCoro::Task<QuerySnapshot> getQuery(core::Query query, Source source);
  const UserDataParser& parser() const { return parser_; }
  const Serializer& serializer() const { return serializer_; }
  Datastore& datastore() { return *datastore_; }
  Scheduler& scheduler() { return *scheduler_; }
  SyncEngine& syncEngine() { return *engine_; }
  // The folder of the current user's cache; empty without persistence.
  QString cacheFolder() const { return cacheFolder_; }

 private:
  Firestore(DatabaseId database, Settings settings, std::unique_ptr<CredentialsProvider> credentials,
            std::unique_ptr<Datastore> datastore, Scheduler* scheduler);
  void openUserCache();
  void closeUserCache();
  void handleCredentialChange(bool userChanged);
  void handleOnlineStateChange(OnlineState state);

  struct ActiveListen;
  class Sink;

  base::ThreadAffinity thread_;
  DatabaseId database_;
  Settings settings_;
  std::unique_ptr<CredentialsProvider> credentials_;
  std::unique_ptr<Scheduler> ownScheduler_;
  Scheduler* scheduler_;
  Serializer serializer_;
  UserDataParser parser_;
  std::unique_ptr<Datastore> datastore_;
  QString cacheFolder_;
  QString uid_;
  std::unique_ptr<Persistence> persistence_;
  std::unique_ptr<LocalStore> localStore_;
  std::unique_ptr<SyncEngine> engine_;
  std::map<int, std::unique_ptr<ActiveListen>> listens_;
  int nextListenId_ = 1;
  // Writes of writeOrHoldOffline waiting for the server while online; each settles at most once.
  std::map<int, std::function<void()>> offlineWaiters_;
  int nextOfflineWaiterId_ = 1;
  bool networkEnabled_ = true;
  base::Lifetime lifetime_;  // last, so that it ends first
};

}  // namespace fb::firestore
