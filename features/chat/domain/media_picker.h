#pragma once

#include "features/chat/domain/pending_media.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace larkspan {

// The photo and video library. Failures are CaptureFailure (or the platform's file error).
class MediaPicker {
 public:
  virtual ~MediaPicker() = default;
  // Several photos and videos, at most `limit`; an empty list when nothing was chosen.
  virtual QCoro::Task<std::vector<MediaDraft>> pick(int limit = 10) = 0;
  // One photo from the camera, or none when cancelled.
  virtual QCoro::Task<std::optional<MediaDraft>> takePhoto() = 0;
};

}  // namespace larkspan
