#include "features/circles/data/circle_photo_download.h"

#include <qcoro/qcoronetworkreply.h>
#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace larkspan {

QImage decodeCirclePhoto(const QByteArray& bytes, int maxSide) {
  QByteArray data = bytes;
  QBuffer buffer(&data);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  if (full.isValid() && (full.width() > maxSide || full.height() > maxSide))
    reader.setScaledSize(full.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  return reader.read();
}

QCoro::Task<QImage> downloadCirclePhoto(std::shared_ptr<QNetworkAccessManager> network, QUrl address,
                                        int maxSide, std::chrono::milliseconds timeout) {
  std::unique_ptr<QNetworkReply> reply(network->get(QNetworkRequest(address)));
  const bool finished = co_await qCoro(reply.get()).waitForFinished(timeout);
  if (!finished) {
    reply->abort();
    throw CirclePhotoUnavailable();
  }
  if (reply->error() != QNetworkReply::NoError ||
      reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
    throw CirclePhotoUnavailable();
  QImage image = decodeCirclePhoto(reply->readAll(), maxSide);
  if (image.isNull())
    throw CirclePhotoUnavailable();
  co_return image;
}

}  // namespace larkspan
