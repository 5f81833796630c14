#pragma once

#include "platform/base/failure.h"

#include <qcoro/qcorotask.h>
#include <QImage>
#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace larkspan {

// Thrown when a circle photo cannot be fetched or decoded; the cover then keeps its tile.
class CirclePhotoUnavailable : public base::Failure {
 public:
  CirclePhotoUnavailable();
};

// Fetches the photo at its download address and decodes it no larger than maxSide on its longer side, so that
// a cover holds a small picture, never the upload's full size. UI thread only.
QCoro::Task<QImage> downloadCirclePhoto(std::shared_ptr<QNetworkAccessManager> network, QUrl address,
                                        int maxSide,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Decodes image bytes no larger than maxSide on the longer side; a null image when they do not decode.
QImage decodeCirclePhoto(const QByteArray& bytes, int maxSide);

}  // namespace larkspan
