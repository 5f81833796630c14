/*
 * Imitates a window with plain flags: the calls made by the code under test change them and append
 * to one log, while requestClose, emitEvent and setWindowState act from outside and log nothing.
 * Listeners hear only what those outside calls send, so show, hide and focus raise no event by
 * themselves. A held ready gate parks the waiting coroutine in a single handle until releaseReady
 * resumes it.
 */
#include "platform/plugins/recording_window_manager.h"

#include <algorithm>
#include <utility>

namespace plugins {

namespace {
QString sizeText(QSize size) {
  return QString::number(size.width()) + "x" + QString::number(size.height());
}
}  // namespace

// Suspends the caller only while the gate is held; otherwise the wait completes without
// suspending. There is one handle slot, so one coroutine may wait at a time.
class RecordingWindowManager::ReadyAwaiter {
 public:
  explicit ReadyAwaiter(RecordingWindowManager* owner) : owner_(owner) {}
  bool await_ready() const noexcept { return !owner_->readyHeld_; }
  void await_suspend(std::coroutine_handle<> handle) const { owner_->readyWaiter_ = handle; }
  void await_resume() const noexcept {}

 private:
  RecordingWindowManager* owner_;
};

void RecordingWindowManager::initialize() {
  initialized_ = true;
  calls_.append("initialize");
}

QCoro::Task<> RecordingWindowManager::waitUntilReadyToShow() {
  co_await ReadyAwaiter(this);
}

void RecordingWindowManager::releaseReady() {
  readyHeld_ = false;
  // The slot is emptied before resuming, because the coroutine runs inside resume() and may hold
  // the gate and wait again, storing a new handle.
  if (auto waiter = std::exchange(readyWaiter_, nullptr))
    waiter.resume();
}

void RecordingWindowManager::leaveFullScreen() {
  fullScreen_ = false;
  calls_.append("leaveFullScreen");
}

void RecordingWindowManager::unmaximize() {
  maximized_ = false;
  calls_.append("unmaximize");
}

void RecordingWindowManager::restore() {
  minimized_ = false;
  calls_.append("restore");
}

void RecordingWindowManager::setSize(QSize size) {
  size_ = size;
  calls_.append("size:" + sizeText(size));
}

void RecordingWindowManager::setMinimumSize(QSize size) {
  minimumSize_ = size;
  calls_.append("minimumSize:" + sizeText(size));
}

void RecordingWindowManager::centerOnPointerDisplay() {
  calls_.append("center");
}

void RecordingWindowManager::setTitle(const QString& title) {
  title_ = title;
  calls_.append("title:" + title);
}

void RecordingWindowManager::setPreventClose(bool prevent) {
  preventClose_ = prevent;
  calls_.append(prevent ? "preventClose:on" : "preventClose:off");
}

void RecordingWindowManager::show() {
  visible_ = true;
  calls_.append("show");
}

void RecordingWindowManager::hide() {
  visible_ = false;
  calls_.append("hide");
}

void RecordingWindowManager::focus() {
  // A hidden window gains no focus, yet the call is still logged.
  if (visible_)
    focused_ = true;
  calls_.append("focus");
}

void RecordingWindowManager::destroy() {
  destroyed_ = true;
  visible_ = false;
  calls_.append("destroy");
}

void RecordingWindowManager::addListener(WindowListener* listener) {
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
    listeners_.push_back(listener);
}

void RecordingWindowManager::removeListener(WindowListener* listener) {
  std::erase(listeners_, listener);
}

void RecordingWindowManager::requestClose() {
  if (destroyed_)
    return;
  // The window stays open here; a listener that wants it gone has to call destroy itself.
  if (preventClose_) {
    emitEvent(WindowEvent::CloseRequested);
    return;
  }
  destroyed_ = true;
  visible_ = false;
}

void RecordingWindowManager::emitEvent(WindowEvent event) {
  // Loops over a copy, since a handler may change the list; the lookup below skips listeners
  // removed by an earlier handler.
  const std::vector<WindowListener*> listeners = listeners_;
  for (WindowListener* listener : listeners) {
    if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end())
      listener->onWindowEvent(event);
  }
}

void RecordingWindowManager::setWindowState(bool fullScreen, bool maximized, bool minimized) {
  fullScreen_ = fullScreen;
  maximized_ = maximized;
  minimized_ = minimized;
}

}  // namespace plugins
