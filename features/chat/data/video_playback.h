#pragma once

#include "features/chat/domain/media_playback.h"

#include <QObject>

#include <map>
#include <memory>

class QAudioOutput;
class QMediaPlayer;
class QVideoWidget;

namespace larkspan {

// One opened address on Qt Multimedia: the player, its sound output and the picture.
class VideoPlayback final : public QObject, public MediaPlayback {
 public:
  // Takes the player, which has its source set; ready once the media is loaded.
  VideoPlayback(std::unique_ptr<QMediaPlayer> player, std::unique_ptr<QAudioOutput> audio);
  ~VideoPlayback() override;

  void play() override;
  void pause() override;
  void dispose() override;
  int addListener(Listener listener) override;
  void removeListener(int id) override;

  bool playing() const override;
  std::chrono::milliseconds position() const override;
  bool ready() const override;
  std::optional<std::chrono::milliseconds> length() const override;
  QWidget* view() override;
  std::optional<double> aspectRatio() const override;

  QMediaPlayer* player() const { return player_.get(); }

 private:
  void tell();

  std::unique_ptr<QAudioOutput> audio_;
  std::unique_ptr<QMediaPlayer> player_;
  std::unique_ptr<QVideoWidget> view_;
  std::map<int, Listener> listeners_;
  int nextListener_ = 1;
};

}  // namespace larkspan
