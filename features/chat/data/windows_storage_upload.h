#pragma once

#include "platform/firebase/app/exception.h"
#include "platform/state/stream.h"
#include "platform/state/stream_controller.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QMap>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace larkspan {

// A storage failure of an upload or an existence check; the message is always "The upload could not
// finish.". Codes: unauthenticated, unauthorized, object-not-found, retry-limit-exceeded, unknown.
class StorageUploadError : public fb::Exception {
 public:
  explicit StorageUploadError(const QString& code);
};

struct StorageObjectMetadata {
  QString contentType;
  std::optional<QString> contentDisposition;
  std::optional<QMap<QString, QString>> customMetadata;
};

// One running upload: its completion and its progress (0 to 1; a broadcast stream, so a late listener sees
// only later values).
struct OriginalUpload {
  std::shared_ptr<state::StreamController<double>> progressController;
  std::shared_ptr<QCoro::Task<void>> completion;

  state::Stream<double> progress() const { return progressController->stream(); }
};

// The storage service's resumable upload over its REST interface, in chunks of 1 MiB, each request
// authorised by a fresh question to the token source. Content never lies in memory twice: kept bytes are
// sent as views, a file is read one chunk at a time, so objects up to 2 GiB go in constant memory. No
// redirect is followed and every request ends within 120 s. Held by shared_ptr: a running upload or check
// keeps its uploader. UI thread.
class WindowsStorageUpload : public std::enable_shared_from_this<WindowsStorageUpload> {
 public:
  using TokenSource = std::function<QCoro::Task<std::optional<QString>>()>;
  static constexpr qint64 kChunkBytes = 1'048'576;

  WindowsStorageUpload(std::shared_ptr<QNetworkAccessManager> network, TokenSource tokens, QUrl baseAddress,
                       std::chrono::milliseconds timeLimit = std::chrono::seconds(120));

  // Starts at once; the work runs on the event loop. `expectedBytes` is the size the item had when it was
  // picked: a file whose length differs now fails as changed, so a file that grew cannot pass the limits.
  OriginalUpload start(QString bucket, std::optional<QByteArray> bytes, StorageObjectMetadata metadata,
                       QString objectName, std::optional<QString> localPath,
                       std::optional<qint64> expectedBytes = std::nullopt);
  QCoro::Task<bool> exists(QString bucket, QString objectName);
  QUrl objectUrl(const QString& bucket, const QString& objectName) const;

  struct Response {
    int status = 0;
    QMap<QByteArray, QByteArray> headers;  // lower-case names
    QByteArray body;
  };
  // The one place requests leave: token, no redirects, the time limit, the status table.
  QCoro::Task<Response> request(QNetworkRequest request, QByteArray verb, QByteArray body);

 private:
  QCoro::Task<void> run(std::shared_ptr<WindowsStorageUpload> self, QString bucket,
                        std::optional<QByteArray> bytes, StorageObjectMetadata metadata, QString objectName,
                        std::optional<QString> localPath, std::optional<qint64> expectedBytes,
                        std::shared_ptr<state::StreamController<double>> progress);
  bool acceptableSession(const QUrl& session) const;

  std::shared_ptr<QNetworkAccessManager> network_;
  TokenSource tokens_;
  QUrl base_;
  std::chrono::milliseconds timeLimit_;
};

// "attachment; filename=\"<ASCII fallback>\"; filename*=UTF-8''<percent-encoded name>", so a downloaded
// attachment keeps its name.
QString attachmentDisposition(const QString& fileName);

}  // namespace larkspan
