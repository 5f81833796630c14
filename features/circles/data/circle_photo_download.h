#pragma once

#include <qcoro/qcorotask.h>
#include <QImage>
#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace larkspan {

// Thrown when a circle photo cannot be fetched or decoded; the cover then keeps its tile.
struct CirclePhotoUnavailable : std::exception {
  const char* what() const noexcept override { return "circle photo unavailable"; }
};

// Fetches the photo at its download address and decodes it no larger than maxSide on its longer side, so that
// a cover holds a small picture, never the upload's full size. UI thread only.
QCoro::Task<QImage> downloadCirclePhoto(std::shared_ptr<QNetworkAccessManager> network, QUrl address,
                                        int maxSide,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Decodes image bytes no larger than maxSide on the longer side; a null image when they do not decode.
QImage decodeCirclePhoto(const QByteArray& bytes, int maxSide);

}  // namespace larkspan
