#pragma once

#include "features/chat/domain/capture_service.h"

namespace larkspan {

// Video recording: this desktop client records none, and says so without touching a camera.
class CameraCaptureService final : public CaptureService {
 public:
  bool supported() const override { return false; }
  QCoro::Task<std::shared_ptr<CaptureSession>> open() override;
};

}  // namespace larkspan
