#pragma once

#include "features/chat/domain/voice_session.h"

#include <memory>

namespace larkspan {

// Voice notes recorded on this device.
class VoiceService {
 public:
  virtual ~VoiceService() = default;
  // Whether this device records voice notes at all; screens offer them only when it does.
  virtual bool supported() const = 0;
  // Fails with CaptureFailure when recording cannot start.
  virtual QCoro::Task<std::shared_ptr<VoiceSession>> start() = 0;
};

}  // namespace larkspan
