/*
 * Fails every open() through its task: the unreachable co_return makes the function a coroutine,
 * so the exception reaches the awaiter.
 */
#include "features/chat/data/camera_capture_service.h"

#include "features/chat/domain/capture_failure.h"

namespace larkspan {

QCoro::Task<std::shared_ptr<CaptureSession>> CameraCaptureService::open() {
  throw CaptureFailure(QStringLiteral("This device cannot record video."));
  co_return {};
}

}  // namespace larkspan
