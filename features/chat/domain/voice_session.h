#pragma once

#include "features/chat/domain/pending_media.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace larkspan {

// A voice note being recorded. Listeners are told after every change. UI thread only.
class VoiceSession {
 public:
  using Listener = std::function<void()>;

  virtual ~VoiceSession() = default;
  // True from the start until stopped or cancelled; a session that turns it off by itself has ended.
  virtual bool recording() const = 0;
  virtual std::chrono::milliseconds elapsed() const = 0;
  // The recording as a voice-note draft; after a stop, the draft it made (or none).
  virtual QCoro::Task<std::optional<MediaDraft>> stop() = 0;
  virtual QCoro::Task<void> cancel() = 0;

  virtual int addListener(Listener listener) = 0;
  virtual void removeListener(int id) = 0;
};

}  // namespace larkspan
