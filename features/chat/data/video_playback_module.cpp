// The playback module's player: opens addresses with QMediaPlayer and hands out a VideoPlayback once the
// media is loaded.
#include "features/chat/data/video_playback_module.h"

#include "features/chat/data/video_playback.h"
#include "platform/base/failure.h"

#include <qcoro/qcorosignal.h>
#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

namespace larkspan {

namespace {

class MultimediaPlayer final : public MediaPlayer {
 public:
  QCoro::Task<std::shared_ptr<MediaPlayback>> open(QString address) override {
    auto player = std::make_unique<QMediaPlayer>();
    auto audio = std::make_unique<QAudioOutput>();
    player->setAudioOutput(audio.get());
    player->setSource(QUrl(address, QUrl::StrictMode));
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
};

}  // namespace

}  // namespace larkspan

extern "C" __attribute__((visibility("default"))) larkspan::MediaPlayer* larkspan_open_video_player() {
  return new larkspan::MultimediaPlayer();
}
