#pragma once

#include "features/chat/domain/pending_media.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;

namespace larkspan {

// A camera opened for recording a short video. Listeners are told after every change. UI thread only.
class CaptureSession {
 public:
  using Listener = std::function<void()>;

  virtual ~CaptureSession() = default;
  virtual bool recording() const = 0;
  virtual bool flashOn() const = 0;
  // Zero until a recording starts, then the time since it started.
  virtual std::chrono::milliseconds elapsed() const = 0;
  virtual bool canFlip() const = 0;
  // The live camera picture (an empty view until the camera is ready); owned by the session.
  virtual QWidget* preview() = 0;
  virtual QCoro::Task<void> start() = 0;
  // The recording as a draft, or none when nothing was recording.
  virtual QCoro::Task<std::optional<MediaDraft>> stop() = 0;
  virtual QCoro::Task<void> cancel() = 0;
  virtual QCoro::Task<void> flip() = 0;
  virtual QCoro::Task<void> toggleFlash() = 0;
  virtual QCoro::Task<void> dispose() = 0;

  virtual int addListener(Listener listener) = 0;
  virtual void removeListener(int id) = 0;
};

}  // namespace larkspan
