#pragma once

#include "features/chat/domain/pending_media.h"

#include <qcoro/qcorotask.h>

#include <vector>

namespace larkspan {

// Files of any kind, sent as attachments. Failures are CaptureFailure (or the platform's file error).
class AttachmentPicker {
 public:
  virtual ~AttachmentPicker() = default;
  // At most `limit` files; an empty list when nothing was chosen.
  virtual QCoro::Task<std::vector<MediaDraft>> pick(int limit = 10) = 0;
};

}  // namespace larkspan
