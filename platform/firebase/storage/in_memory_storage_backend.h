#pragma once

#include "platform/base/clock.h"
#include "platform/firebase/storage/storage_backend.h"
#include "platform/firebase/storage/storage_exception.h"

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace fb::storage {

enum class StorageOperation { upload, metadata, remove };

// A storage service in memory, for tests: objects with their metadata, an access rule, injected failures and
// a record of the calls (with whether a token came along). UI thread only.
class InMemoryStorageBackend final : public StorageBackend {
 public:
  struct Object {
    QByteArray data;
    FullMetadata metadata;
  };
  struct Call {
    StorageOperation operation;
    QString bucket;
    QString path;
    bool hadToken;
  };
  // Decides whether a call may go ahead; the token is the caller's ID token (empty when signed out). Return
  // nullopt to allow, or the HTTP status to refuse with (401, 403 ...).
  using AccessRule =
      std::function<std::optional<int>(StorageOperation, const QString& path, const QString& idToken)>;

  explicit InMemoryStorageBackend(const base::Clock* clock = nullptr);

  std::optional<Object> object(const QString& bucket, const QString& path) const;
  void putObject(const QString& bucket, const QString& path, const QByteArray& data,
                 SettableMetadata metadata = {});
  int objectCount() const { return int(objects_.size()); }

  // Without a rule every call is allowed. requireSignIn() refuses calls without a token with 401.
  void setAccessRule(AccessRule rule) { rule_ = std::move(rule); }
  void requireSignIn();
  // The next call of op fails with this exception, before anything else is checked.
  void failNext(StorageOperation op, StorageException error);
  const std::vector<Call>& calls() const { return calls_; }

  QCoro::Task<FullMetadata> upload(QString bucket, QString path, QByteArray data, SettableMetadata metadata,
                                   QString idToken) override;
  QCoro::Task<FullMetadata> metadata(QString bucket, QString path, QString idToken) override;
  QCoro::Task<void> remove(QString bucket, QString path, QString idToken) override;

 private:
  void enter(StorageOperation op, const QString& bucket, const QString& path, const QString& idToken);
  FullMetadata store(const QString& bucket, const QString& path, const QByteArray& data,
                     const SettableMetadata& metadata);

  const base::Clock* clock_;
  std::map<std::pair<QString, QString>, Object> objects_;
  std::map<StorageOperation, std::vector<StorageException>> failures_;
  AccessRule rule_;
  std::vector<Call> calls_;
  qint64 generation_ = 1000;
};

}  // namespace fb::storage
