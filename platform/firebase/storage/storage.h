#pragma once

#include "platform/firebase/app/app.h"
#include "platform/firebase/app/id_token_source.h"
#include "platform/firebase/storage/metadata.h"
#include "platform/firebase/storage/storage_backend.h"
#include "platform/firebase/storage/storage_exception.h"

#include <qcoro/qcorotask.h>
#include <QPointer>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace fb::storage {

namespace detail {
struct StorageCore;
}

// A location in a bucket: a value that is cheap to copy. Paths are normalised: no leading, trailing or
// doubled
// "/". The root has an empty path. Operations send the signed-in user's ID token (none when signed out) and
// fail with StorageException (a failure to get the token passes unchanged).
class Reference {
 public:
  // The app of the storage instance that made the reference: its ID-token source and storage endpoint are
  // what the system's own REST clients (download addresses) use.
  const std::shared_ptr<App>& app() const;
  const QString& bucket() const { return bucket_; }
  const QString& fullPath() const { return path_; }
  // The last segment of the path; empty for the root.
  QString name() const;
  // "gs://<bucket>/<path>".
  QString toString() const;

  // A location below this one; childPath may hold several segments ("users/u1/a.jpg").
  Reference child(const QString& childPath) const;
  // The location above this one; none for the root.
  std::optional<Reference> parent() const;
  Reference root() const;

  // Stores the bytes at this location with the metadata's content type and custom metadata, replacing any
  // object there, and completes with the stored object's metadata. The root cannot hold data
  // ("invalid-root-operation").
  QCoro::Task<FullMetadata> putData(QByteArray data, SettableMetadata metadata = {}) const;
  QCoro::Task<FullMetadata> getMetadata() const;
  // Fails with "object-not-found" when there is no object.
  QCoro::Task<void> deleteObject() const;

  friend bool operator==(const Reference& a, const Reference& b) {
    return a.bucket_ == b.bucket_ && a.path_ == b.path_;
  }

 private:
  friend class Storage;
  Reference(std::shared_ptr<detail::StorageCore> core, QString bucket, QString path);

  std::shared_ptr<detail::StorageCore> core_;
  QString bucket_;
  QString path_;
};

// The storage instance of an app for one bucket (the app's default bucket unless another is named). UI thread
// only.
class Storage {
 public:
  // tokens: the ID-token source; null uses the app's (App::idTokenSource(), looked up at each operation).
  Storage(std::shared_ptr<App> app, std::shared_ptr<StorageBackend> backend, IdTokenSource* tokens = nullptr,
          QString bucket = QString());
  // The REST API at the app's storage endpoint through network (not owned; must outlive every operation).
  static std::unique_ptr<Storage> create(std::shared_ptr<App> app, QNetworkAccessManager& network,
                                         QString bucket = QString());

  const std::shared_ptr<App>& app() const;
  const QString& bucket() const { return bucket_; }

  // The location at path in this bucket; the root when path is empty.
  Reference ref(const QString& path = QString()) const;
  // A location from "gs://bucket/path"; StorageException "invalid-url" for anything else.
  Reference refFromUrl(const QString& url) const;

 private:
  std::shared_ptr<detail::StorageCore> core_;
  QString bucket_;
};

// "a//b/" -> "a/b": segments without empty ones.
QString normalizedPath(const QString& path);

}  // namespace fb::storage
