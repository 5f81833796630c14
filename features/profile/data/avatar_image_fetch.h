#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace larkspan {

// The bytes of a picture at a download address: one GET, no redirect followed, at most kMaxAvatarBytes (the
// largest stored avatar). Fails with AvatarFailure unknown, the HTTP status or "no reply" as debug code.
// UI thread.
QCoro::Task<QByteArray> fetchAvatarImage(std::shared_ptr<QNetworkAccessManager> network, QUrl url,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace larkspan
