/*
 * Refuses to record; the co_return makes start() a coroutine, so its failure surfaces when
 * awaited.
 */
#include "features/chat/data/record_voice_service.h"

#include "features/chat/domain/capture_failure.h"

namespace larkspan {

QCoro::Task<std::shared_ptr<VoiceSession>> RecordVoiceService::start() {
  throw CaptureFailure(QStringLiteral("Voice notes are recorded in the app on a phone."));
  co_return {};
}

}  // namespace larkspan
