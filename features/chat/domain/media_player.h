#pragma once

#include "features/chat/domain/media_playback.h"

#include <qcoro/qcorotask.h>
#include <QString>

#include <memory>

namespace larkspan {

// Plays stored videos and voice notes from their download addresses.
class MediaPlayer {
 public:
  virtual ~MediaPlayer() = default;
  // Completes once the player is ready; fails for a malformed address or media that cannot be opened.
  virtual QCoro::Task<std::shared_ptr<MediaPlayback>> open(QString address) = 0;
};

}  // namespace larkspan
