#pragma once

#include "features/chat/domain/capture_session.h"

#include <memory>

namespace larkspan {

// Video recording with the device's camera.
class CaptureService {
 public:
  virtual ~CaptureService() = default;
  // Whether this device records video at all; screens offer recording only when it does.
  virtual bool supported() const = 0;
  // Fails with CaptureFailure when the camera cannot be opened.
  virtual QCoro::Task<std::shared_ptr<CaptureSession>> open() = 0;
};

}  // namespace larkspan
