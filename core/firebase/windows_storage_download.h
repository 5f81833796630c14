#pragma once

#include "core/desktop/windows_functions.h"

#include <qcoro/qcorotask.h>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace larkspan {

// Looks up an object's download address on the storage REST interface: GET /v0/b/<bucket>/o/<path> with the
// signed-in user's ID token, then the address of the object's first download token. Each lookup is
// independent. UI thread only.
//
// Fails only with fb::storage::StorageException, message "The download link could not be loaded.":
//   "unauthenticated"       nobody signed in (nothing sent), or HTTP 401
//   "unauthorized"          HTTP 403
//   "object-not-found"      HTTP 404
//   "retry-limit-exceeded"  HTTP 408, 429, 5xx; no HTTP reply; no token or reply within the time-out
//   "unknown"               any other status; a reply that does not decode or does not echo bucket and path
//   "no-download-url"       the object has no usable download token
// A failure of the token source itself passes unchanged.
class WindowsStorageDownload {
 public:
  // baseUrl: the storage REST endpoint, without a path. network: the HTTP client to use; without one each
  // lookup makes its own and drops it when it ends.
  WindowsStorageDownload(IdTokenFunction tokens, QUrl baseUrl,
                         std::shared_ptr<QNetworkAccessManager> network = nullptr,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

  QCoro::Task<QString> urlOf(QString bucket, QString fullPath) const;

  // The object's REST address: each segment percent-encoded on its own, so the path's "/" travel as %2F.
  static QString objectAddress(const QUrl& baseUrl, const QString& bucket, const QString& fullPath);

 private:
  IdTokenFunction tokens_;
  QUrl baseUrl_;
  std::shared_ptr<QNetworkAccessManager> network_;
  std::chrono::milliseconds timeout_;
};

}  // namespace larkspan
