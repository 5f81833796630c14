#pragma once

#include "features/chat/domain/voice_service.h"

namespace larkspan {

// Voice notes: this desktop client records none, and says so without touching a recorder.
class RecordVoiceService final : public VoiceService {
 public:
  bool supported() const override { return false; }
  QCoro::Task<std::shared_ptr<VoiceSession>> start() override;
};

}  // namespace larkspan
