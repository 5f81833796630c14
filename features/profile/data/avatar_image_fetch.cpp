/*
 * Downloads a picture with one size-limited request and turns each way it can fail into an
 * AvatarFailure.
 */
#include "features/profile/data/avatar_image_fetch.h"

#include "features/profile/domain/avatar_failure.h"
#include "platform/firebase/app/http.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace larkspan {

QCoro::Task<QByteArray> fetchAvatarImage(std::shared_ptr<QNetworkAccessManager> network, QUrl url,
                                         std::chrono::milliseconds timeout) {
  const fb::http::Response response =
      co_await fb::http::send(*network, QNetworkRequest(url), "GET", {}, timeout, kMaxAvatarBytes);
  // Checked before the status, which means something only if a reply arrived.
  if (response.transportFailed())
    throw AvatarFailure(AvatarFailureCode::unknown, QStringLiteral("no reply"));
  if (response.tooLarge)
    throw AvatarFailure(AvatarFailureCode::tooLarge);
  // Only 200 is accepted; a 404 fails as unknown with debug code "404".
  if (response.status != 200)
    throw AvatarFailure(AvatarFailureCode::unknown, QString::number(response.status));
  co_return response.body;
}

}  // namespace larkspan
