/*
 * Wraps a Qt media player and its audio output as a playback with numbered listeners. The player's
 * signals end in tell(), which calls the listeners, and they read the new values through the
 * getters. After dispose() player_ is null, so play() and pause() do nothing and the getters
 * answer false, zero or empty.
 */
#include "features/chat/data/video_playback.h"

#include <QAudioOutput>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QVideoWidget>

namespace larkspan {

VideoPlayback::VideoPlayback(std::unique_ptr<QMediaPlayer> player, std::unique_ptr<QAudioOutput> audio)
    : audio_(std::move(audio)), player_(std::move(player)) {
  for (auto signal : {&QMediaPlayer::positionChanged, &QMediaPlayer::durationChanged})
    connect(player_.get(), signal, this, [this] { tell(); });
  connect(player_.get(), &QMediaPlayer::playbackStateChanged, this, [this] { tell(); });
  connect(player_.get(), &QMediaPlayer::mediaStatusChanged, this, [this] { tell(); });
  connect(player_.get(), &QMediaPlayer::metaDataChanged, this, [this] { tell(); });
}

VideoPlayback::~VideoPlayback() {
  dispose();
}

void VideoPlayback::tell() {
  // A listener may remove itself (or dispose the playback) while being told.
  const auto listeners = listeners_;
  // The lookup skips a listener that an earlier one removed; one added meanwhile is first told
  // next time.
  for (const auto& [id, listener] : listeners)
    if (listeners_.count(id) && listener)
      listener();
}

void VideoPlayback::play() {
  if (player_)
    player_->play();
}

void VideoPlayback::pause() {
  if (player_)
    player_->pause();
}

void VideoPlayback::dispose() {
  // Listeners and connections go before stop(), so stopping tells nobody. A second call, such as
  // the destructor's, finds nothing left to do.
  listeners_.clear();
  if (player_) {
    disconnect(player_.get(), nullptr, this, nullptr);
    player_->stop();
  }
  view_.reset();
  player_.reset();
  audio_.reset();
}

int VideoPlayback::addListener(Listener listener) {
  // Ids count up and are not reused, so a stale id cannot remove another listener.
  const int id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void VideoPlayback::removeListener(int id) {
  listeners_.erase(id);
}

bool VideoPlayback::playing() const {
  return player_ && player_->playbackState() == QMediaPlayer::PlayingState;
}

std::chrono::milliseconds VideoPlayback::position() const {
  return std::chrono::milliseconds(player_ ? player_->position() : 0);
}

bool VideoPlayback::ready() const {
  if (!player_)
    return false;
  const auto status = player_->mediaStatus();
  return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferingMedia ||
         status == QMediaPlayer::BufferedMedia || status == QMediaPlayer::EndOfMedia;
}

std::optional<std::chrono::milliseconds> VideoPlayback::length() const {
  if (!ready())
    return std::nullopt;
  return std::chrono::milliseconds(player_->duration());
}

QWidget* VideoPlayback::view() {
  if (!view_ && player_) {
    view_ = std::make_unique<QVideoWidget>();
    // The playback keeps ownership: dispose() deletes the widget, so a caller must not.
    player_->setVideoOutput(view_.get());
  }
  return view_.get();
}

std::optional<double> VideoPlayback::aspectRatio() const {
  if (!player_)
    return std::nullopt;
  const QSize size = player_->metaData().value(QMediaMetaData::Resolution).toSize();
  // Missing metadata yields a size of -1 by -1, which ends here too. A size of 1920 by 1080 gives
  // about 1.78.
  if (size.width() <= 0 || size.height() <= 0)
    return std::nullopt;
  return static_cast<double>(size.width()) / size.height();
}

}  // namespace larkspan
