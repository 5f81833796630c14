#pragma once

#include <chrono>
#include <functional>
#include <optional>

class QWidget;

namespace larkspan {

// One opened video or voice note. Listeners run after every change of the player (position, playing,
// readiness, size). UI thread only.
class MediaPlayback {
 public:
  using Listener = std::function<void()>;

  virtual ~MediaPlayback() = default;
  virtual void play() = 0;
  virtual void pause() = 0;
  // Releases the player; nothing is told afterwards.
  virtual void dispose() = 0;
  virtual int addListener(Listener listener) = 0;
  virtual void removeListener(int id) = 0;

  virtual bool playing() const = 0;
  virtual std::chrono::milliseconds position() const = 0;
  virtual bool ready() const = 0;
  // None until ready, then the media's duration.
  virtual std::optional<std::chrono::milliseconds> length() const = 0;
  // The picture; owned by the playback.
  virtual QWidget* view() = 0;
  // Width over height when both are known and above 0; none for sound only.
  virtual std::optional<double> aspectRatio() const = 0;
};

}  // namespace larkspan
