#include "features/chat/data/video_media_player.h"

#include "features/chat/data/video_playback.h"
#include "platform/base/failure.h"

#include <qcoro/qcorosignal.h>
#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

namespace larkspan {

QCoro::Task<std::shared_ptr<MediaPlayback>> VideoMediaPlayer::open(QString address) {
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty())
    throw base::Failure(QStringLiteral("Not a media address: %1").arg(address));
  auto player = std::make_unique<QMediaPlayer>();
  auto audio = std::make_unique<QAudioOutput>();
  player->setAudioOutput(audio.get());
  player->setSource(url);
  // Loaded, or an error: whichever the player reports first.
  while (player->mediaStatus() == QMediaPlayer::LoadingMedia ||
         player->mediaStatus() == QMediaPlayer::NoMedia) {
    if (player->error() != QMediaPlayer::NoError)
      break;
    QMediaPlayer* watched = player.get();
    co_await qCoro(watched, &QMediaPlayer::mediaStatusChanged, std::chrono::seconds(1));
  }
  if (player->error() != QMediaPlayer::NoError || player->mediaStatus() == QMediaPlayer::InvalidMedia) {
    const QString why = player->errorString();
    throw base::Failure(why.isEmpty() ? QStringLiteral("The media could not be opened.") : why);
  }
  co_return std::make_shared<VideoPlayback>(std::move(player), std::move(audio));
}

}  // namespace larkspan
