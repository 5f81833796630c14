#pragma once

#include "platform/firebase/storage/storage_backend.h"

#include <QJsonObject>
#include <QUrl>

#include <chrono>

class QNetworkAccessManager;

namespace fb::storage {

// The storage REST v0 API under baseUrl ("https://firebasestorage.googleapis.com" or the local stand-in): a
// resumable upload started at /v0/b/<bucket>/o?name=<path> and finished in one chunk at the session address
// the service names (which must be on the same service), metadata GET and DELETE at /v0/b/<bucket>/o/<path>
// with the path as one percent-encoded segment, "Authorization: Firebase <ID token>" when signed in. The
// network manager is not owned and must outlive the backend.
class RestStorageBackend final : public StorageBackend {
 public:
  RestStorageBackend(QNetworkAccessManager& network, QUrl baseUrl,
                     std::chrono::milliseconds timeout = std::chrono::seconds(60));

  QCoro::Task<FullMetadata> upload(QString bucket, QString path, QByteArray data, SettableMetadata metadata,
                                   QString idToken) override;
  QCoro::Task<FullMetadata> metadata(QString bucket, QString path, QString idToken) override;
  QCoro::Task<void> remove(QString bucket, QString path, QString idToken) override;

  // The object's address: base + /v0/b/<bucket>/o/<path>, each part percent-encoded on its own.
  QUrl objectUrl(const QString& bucket, const QString& path) const;

 private:
  QNetworkAccessManager& network_;
  QUrl baseUrl_;
  std::chrono::milliseconds timeout_;
};

namespace rest {
// Reads an object resource; StorageException "unknown" when it is malformed or is not the object asked for.
FullMetadata parseMetadata(const QJsonObject& object, const QString& bucket, const QString& path);
}  // namespace rest

}  // namespace fb::storage
