/*
 * Checks an address, loads the playback module on first use and passes the address to the player
 * which that module creates. A bad address or a failed load throws base::Failure to the awaiting
 * caller.
 */
#include "features/chat/data/video_media_player.h"

#include "features/chat/data/video_playback_module.h"
#include "platform/base/failure.h"
#include "platform/base/module_loader.h"

#include <QUrl>

namespace larkspan {

VideoMediaPlayer::VideoMediaPlayer() = default;
VideoMediaPlayer::~VideoMediaPlayer() = default;

QCoro::Task<std::shared_ptr<MediaPlayback>> VideoMediaPlayer::open(QString address) {
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty())
    throw base::Failure(QStringLiteral("Not a media address: %1").arg(address));
  if (!loaded_) {
    // Static, so the load is tried once per process and a failed result is kept as well.
    static const base::ModuleSymbol module =
        base::loadModuleSymbol("video_playback.so", LARKSPAN_VIDEO_PLAYBACK_MODULE, kOpenVideoPlayerSymbol);
    if (!module.address)
      throw base::Failure(QStringLiteral("Videos and voice notes cannot be played: %1")
                              .arg(QString::fromStdString(module.failure)));
    loaded_.reset(reinterpret_cast<OpenVideoPlayerFunction>(module.address)());
  }
  QCoro::Task<std::shared_ptr<MediaPlayback>> opened = loaded_->open(address);
  co_return co_await opened;
}

}  // namespace larkspan
