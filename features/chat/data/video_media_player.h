#pragma once

#include "features/chat/domain/media_player.h"

#include <memory>

namespace larkspan {

// Opens network addresses on the playback module (video_playback_module.h), which it loads on the first
// address that passes its check. One instance serves the whole app; UI thread only.
class VideoMediaPlayer final : public MediaPlayer {
 public:
  VideoMediaPlayer();
  ~VideoMediaPlayer() override;

  QCoro::Task<std::shared_ptr<MediaPlayback>> open(QString address) override;

 private:
  std::unique_ptr<MediaPlayer> loaded_;
};

}  // namespace larkspan
