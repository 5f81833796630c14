#pragma once

#include "features/chat/domain/media_player.h"

namespace larkspan {

// Opens network addresses on Qt Multimedia. Stateless: one instance serves the whole app.
class VideoMediaPlayer final : public MediaPlayer {
 public:
  QCoro::Task<std::shared_ptr<MediaPlayback>> open(QString address) override;
};

}  // namespace larkspan
