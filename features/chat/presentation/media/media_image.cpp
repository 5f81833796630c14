#include "features/chat/presentation/media/media_image.h"

#include "core/firebase/firebase_providers.h"
#include "core/theme/lark_tokens.h"
#include "features/chat/domain/media_providers.h"
#include "features/chat/presentation/media/tile_placeholder.h"
#include "platform/firebase/app/http.h"

#include <QNetworkAccessManager>
#include <QPainter>
#include <QPointer>

namespace larkspan {

namespace {

constexpr auto kFetchLimit = std::chrono::seconds(60);
constexpr qint64 kPictureMostBytes = 64LL * 1024 * 1024;

}  // namespace

MediaImage::MediaImage(state::ProviderContainer& container, QString path, MediaFit fit, QWidget* parent)
    : ConsumerWidget(container, parent), path_(std::move(path)), fit_(fit) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  rebuild();
}

void MediaImage::build() {
  const auto address = watch(mediaUrlProvider(path_));
  if (!address.data() || *address.data() == address_)
    return;
  address_ = *address.data();
  picture_ = QImage();
  update();
  fetch(QPointer<MediaImage>(this), address_);
}

QCoro::Task<void> MediaImage::fetch(QPointer<MediaImage> view, QString address) {
  auto network = view->container().read(httpClientProvider);
  if (!network)
    co_return;
  const fb::http::Response response = co_await fb::http::send(*network, QNetworkRequest(QUrl(address)), "GET",
                                                              {}, kFetchLimit, kPictureMostBytes);
  if (!view || view->address_ != address || response.status != 200)
    co_return;  // gone, moved on to another address, or failed: the placeholder stays
  QImage picture;
  if (picture.loadFromData(response.body)) {
    view->picture_ = std::move(picture);
    view->update();
  }
}

void MediaImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  if (picture_.isNull()) {
    TilePlaceholder::paint(painter, rect(), tokens, std::nullopt, std::nullopt);
    return;
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QSizeF box = size();
  QSizeF shown =
      QSizeF(picture_.size())
          .scaled(box, fit_ == MediaFit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
  const QRectF target((box.width() - shown.width()) / 2, (box.height() - shown.height()) / 2, shown.width(),
                      shown.height());
  painter.setClipRect(rect());
  painter.drawImage(target, picture_);
}

}  // namespace larkspan
