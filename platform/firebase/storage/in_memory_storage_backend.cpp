/*
 * Answers the three backend operations from a map keyed by bucket and path. Each operation first
 * passes through enter(), which records the call and may throw, and only then touches the map, so
 * a refused call changes no object. Uploads and putObject() both go through store() and so build
 * the same kind of metadata, but putObject() skips enter(): seeding an object leaves no record and
 * is not subject to the rule or to injected failures.
 */
#include "platform/firebase/storage/in_memory_storage_backend.h"

#include <QCryptographicHash>
#include <QUuid>

namespace fb::storage {

InMemoryStorageBackend::InMemoryStorageBackend(const base::Clock* clock)
    : clock_(clock ? clock : &base::systemClock()) {}

std::optional<InMemoryStorageBackend::Object> InMemoryStorageBackend::object(const QString& bucket,
                                                                             const QString& path) const {
  auto it = objects_.find({bucket, path});
  if (it == objects_.end())
    return std::nullopt;
  // A copy, so what the caller holds does not change when the object is later replaced or removed.
  return it->second;
}

void InMemoryStorageBackend::putObject(const QString& bucket, const QString& path, const QByteArray& data,
                                       SettableMetadata metadata) {
  store(bucket, path, data, metadata);
}

void InMemoryStorageBackend::requireSignIn() {
  // Takes the place of a rule set earlier; the two are not combined.
  rule_ = [](StorageOperation, const QString&, const QString& idToken) -> std::optional<int> {
    if (idToken.isEmpty())
      return 401;
    return std::nullopt;
  };
}

void InMemoryStorageBackend::failNext(StorageOperation op, StorageException error) {
  failures_[op].push_back(std::move(error));
}

void InMemoryStorageBackend::enter(StorageOperation op, const QString& bucket, const QString& path,
                                   const QString& idToken) {
  // Recorded before anything can throw, so calls() also lists the calls that failed or were
  // refused.
  calls_.push_back(Call{op, bucket, path, !idToken.isEmpty()});
  auto& pending = failures_[op];
  if (!pending.empty()) {
    // Copied out first, because erase() destroys the element. Failures queued for one operation
    // are thrown in the order they were added, one per call.
    StorageException error = pending.front();
    pending.erase(pending.begin());
    throw error;
  }
  if (rule_) {
    if (const std::optional<int> refusal = rule_(op, path, idToken)) {
      throw StorageException::fromHttpStatus(*refusal, QString());
    }
  }
}

FullMetadata InMemoryStorageBackend::store(const QString& bucket, const QString& path, const QByteArray& data,
                                           const SettableMetadata& settable) {
  const QDateTime now = clock_->now();
  FullMetadata metadata;
  metadata.bucket = bucket;
  metadata.fullPath = path;
  metadata.name = path.section(QLatin1Char('/'), -1);
  metadata.size = data.size();
  // The counter is shared by all objects and starts at 1000, so the first store gets 1001 and the
  // next 1002, even when it replaces the same path.
  metadata.generation = ++generation_;
  metadata.metageneration = 1;
  metadata.timeCreated = now;
  metadata.updated = now;
  metadata.md5Hash = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toBase64());
  metadata.contentType = settable.contentType.value_or(QStringLiteral("application/octet-stream"));
  metadata.cacheControl = settable.cacheControl;
  metadata.contentDisposition = settable.contentDisposition;
  metadata.contentEncoding = settable.contentEncoding;
  metadata.contentLanguage = settable.contentLanguage;
  metadata.customMetadata = settable.customMetadata;
  metadata.downloadTokens = {QUuid::createUuid().toString(QUuid::WithoutBraces)};
  // Replaces the whole entry, so metadata of an earlier object at this path does not survive, nor
  // does its download token.
  objects_[{bucket, path}] = Object{data, metadata};
  return metadata;
}

QCoro::Task<FullMetadata> InMemoryStorageBackend::upload(QString bucket, QString path, QByteArray data,
                                                         SettableMetadata metadata, QString idToken) {
  enter(StorageOperation::upload, bucket, path, idToken);
  co_return store(bucket, path, data, metadata);
}

QCoro::Task<FullMetadata> InMemoryStorageBackend::metadata(QString bucket, QString path, QString idToken) {
  enter(StorageOperation::metadata, bucket, path, idToken);
  auto it = objects_.find({bucket, path});
  if (it == objects_.end())
    throw StorageException::fromHttpStatus(404, QStringLiteral("Not Found."));
  co_return FullMetadata(it->second.metadata);  // a copy: co_return moves from a non-const lvalue
}

QCoro::Task<void> InMemoryStorageBackend::remove(QString bucket, QString path, QString idToken) {
  enter(StorageOperation::remove, bucket, path, idToken);
  if (objects_.erase({bucket, path}) == 0)
    throw StorageException::fromHttpStatus(404, QStringLiteral("Not Found."));
  co_return;
}

}  // namespace fb::storage
