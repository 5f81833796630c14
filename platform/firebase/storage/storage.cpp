/*
 * Resolves locations in a bucket and runs operations on them through a StorageBackend. A Storage
 * creates one StorageCore, holding the app, the backend and the token source, and every Reference
 * made from it shares that core, so references keep working after the Storage is gone. An
 * operation copies what it needs, fetches the ID token, then calls the backend with it. Paths are
 * normalised in the Reference constructor, so the other methods can join and cut them without
 * checks.
 */
#include "platform/firebase/storage/storage.h"

#include "platform/firebase/storage/rest_storage_backend.h"

namespace fb::storage {

namespace detail {

struct StorageCore {
  std::shared_ptr<App> app;
  std::shared_ptr<StorageBackend> backend;
  // Not owned: the QPointer turns null when the source is destroyed.
  QPointer<IdTokenSource> tokens;
  bool ownTokenSource = false;

  // The flag, not the pointer, decides which source is used. If a source given to the constructor
  // has been destroyed, this returns null and operations go out without a token, instead of
  // switching to the app's user.
  IdTokenSource* tokenSource() const { return ownTokenSource ? tokens.data() : app->idTokenSource(); }
};

}  // namespace detail

namespace {

// Takes the core by reference, so the caller must hold its own shared_ptr until this completes. No
// source gives an empty token, which the backends treat as signed out.
QCoro::Task<QString> currentToken(const std::shared_ptr<detail::StorageCore>& core) {
  IdTokenSource* source = core->tokenSource();
  if (!source)
    co_return QString();
  co_return co_await source->idToken(false);
}

}  // namespace

QString normalizedPath(const QString& path) {
  return path.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

Reference::Reference(std::shared_ptr<detail::StorageCore> core, QString bucket, QString path)
    : core_(std::move(core)), bucket_(std::move(bucket)), path_(normalizedPath(path)) {}

const std::shared_ptr<App>& Reference::app() const {
  return core_->app;
}

QString Reference::name() const {
  return path_.section(QLatin1Char('/'), -1);
}

QString Reference::toString() const {
  return QStringLiteral("gs://%1/%2").arg(bucket_, path_);
}

Reference Reference::child(const QString& childPath) const {
  // At the root this joins to "/a", and the constructor drops the leading slash to give "a". An
  // empty childPath gives the same location back.
  return Reference(core_, bucket_, path_ + QLatin1Char('/') + childPath);
}

std::optional<Reference> Reference::parent() const {
  if (path_.isEmpty())
    return std::nullopt;
  const qsizetype slash = path_.lastIndexOf(QLatin1Char('/'));
  // "users/u1/a.jpg" gives "users/u1". A single segment such as "users" has no slash and gives the
  // root, whose own parent is nullopt.
  return Reference(core_, bucket_, slash < 0 ? QString() : path_.left(slash));
}

Reference Reference::root() const {
  return Reference(core_, bucket_, QString());
}

QCoro::Task<FullMetadata> Reference::putData(QByteArray data, SettableMetadata metadata) const {
  // Checked before the token is fetched, so a call on the root reaches neither the token source
  // nor the backend.
  if (path_.isEmpty()) {
    throw StorageException(QStringLiteral("invalid-root-operation"),
                           QStringLiteral("The root cannot hold data."));
  }
  // Copies: the reference may be gone by the time the reply arrives.
  const std::shared_ptr<detail::StorageCore> core = core_;
  const QString bucket = bucket_;
  const QString path = path_;
  const QString token = co_await currentToken(core);
  co_return co_await core->backend->upload(bucket, path, std::move(data), std::move(metadata), token);
}

QCoro::Task<FullMetadata> Reference::getMetadata() const {
  const std::shared_ptr<detail::StorageCore> core = core_;
  const QString bucket = bucket_;
  const QString path = path_;
  const QString token = co_await currentToken(core);
  co_return co_await core->backend->metadata(bucket, path, token);
}

QCoro::Task<void> Reference::deleteObject() const {
  if (path_.isEmpty()) {
    throw StorageException(QStringLiteral("invalid-root-operation"),
                           QStringLiteral("The root cannot be deleted."));
  }
  // Local copies for the same reason as in putData(): the coroutine must not read this reference
  // after it suspends.
  const std::shared_ptr<detail::StorageCore> core = core_;
  const QString bucket = bucket_;
  const QString path = path_;
  const QString token = co_await currentToken(core);
  co_await core->backend->remove(bucket, path, token);
}

Storage::Storage(std::shared_ptr<App> app, std::shared_ptr<StorageBackend> backend, IdTokenSource* tokens,
                 QString bucket)
    : core_(std::make_shared<detail::StorageCore>()),
      bucket_(bucket.isEmpty() ? app->options().storageBucket : std::move(bucket)) {
  // Moved only now, because the initialiser of bucket_ above may still read the default bucket
  // from app. With an empty bucket argument app must therefore not be null.
  core_->app = std::move(app);
  core_->backend = std::move(backend);
  core_->tokens = tokens;
  core_->ownTokenSource = tokens != nullptr;
}

std::unique_ptr<Storage> Storage::create(std::shared_ptr<App> app, QNetworkAccessManager& network,
                                         QString bucket) {
  // Reads the endpoint before app is moved on the next line; swapping the two would dereference a
  // null pointer.
  auto backend = std::make_shared<RestStorageBackend>(network, app->endpoints().storageUrl());
  return std::make_unique<Storage>(std::move(app), std::move(backend), nullptr, std::move(bucket));
}

const std::shared_ptr<App>& Storage::app() const {
  return core_->app;
}

Reference Storage::ref(const QString& path) const {
  return Reference(core_, bucket_, path);
}

Reference Storage::refFromUrl(const QString& url) const {
  static const QString kScheme = QStringLiteral("gs://");
  if (!url.startsWith(kScheme)) {
    throw StorageException(QStringLiteral("invalid-url"), QStringLiteral("Not a gs:// address."));
  }
  const QString rest = url.mid(kScheme.size());
  const qsizetype slash = rest.indexOf(QLatin1Char('/'));
  const QString bucket = slash < 0 ? rest : rest.left(slash);
  if (bucket.isEmpty())
    throw StorageException(QStringLiteral("invalid-url"), QStringLiteral("The address names no bucket."));
  return Reference(core_, bucket, slash < 0 ? QString() : rest.mid(slash + 1));
}

}  // namespace fb::storage
