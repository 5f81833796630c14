/*
 * Downloads a circle photo and decodes it at a reduced size, turning a status other than 200 or
 * undecodable bytes into CirclePhotoUnavailable.
 */
#include "features/circles/data/circle_photo_download.h"

#include "platform/firebase/app/http.h"

#include <QBuffer>
#include <QImageReader>

namespace larkspan {

namespace {
// Far above any photo the app uploads; a reply past it is not a circle photo.
constexpr qint64 kMaxPhotoBytes = 32LL * 1024 * 1024;
}  // namespace

CirclePhotoUnavailable::CirclePhotoUnavailable()
    : base::Failure(QStringLiteral("The circle photo is unavailable.")) {}

// The size is asked for before decoding, so a large photo is scaled while it is read. With maxSide
// 400, 4000x3000 becomes 400x300. A 5000x2 strip would scale to 400x0, and expandedTo() makes that
// 400x1. A smaller picture is not enlarged.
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
  const fb::http::Response reply = co_await fb::http::send(*network, QNetworkRequest(address), "GET",
                                                           QByteArray(), timeout, kMaxPhotoBytes);
  if (reply.status != 200)
    throw CirclePhotoUnavailable();
  QImage image = decodeCirclePhoto(reply.body, maxSide);
  if (image.isNull())
    throw CirclePhotoUnavailable();
  co_return image;
}

}  // namespace larkspan
