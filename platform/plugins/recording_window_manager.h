#pragma once

#include "platform/plugins/window_manager.h"

#include <QStringList>

#include <coroutine>
#include <vector>

namespace plugins {

// Test double: keeps the window's state and a log of every call that changes it ("show", "hide", "focus",
// "restore", "unmaximize", "leaveFullScreen", "size:1200x800", "minimumSize:400x600", "center",
// "title:<text>", "preventClose:on|off", "destroy"). The test plays the user and the platform with
// requestClose, emitEvent and the ready gate.
class RecordingWindowManager final : public WindowManager {
 public:
  void initialize() override;
  QCoro::Task<> waitUntilReadyToShow() override;

  bool isFullScreen() const override { return fullScreen_; }
  void leaveFullScreen() override;
  bool isMaximized() const override { return maximized_; }
  void unmaximize() override;
  bool isMinimized() const override { return minimized_; }
  void restore() override;

  void setSize(QSize size) override;
  void setMinimumSize(QSize size) override;
  void centerOnPointerDisplay() override;
  void setTitle(const QString& title) override;
  void setPreventClose(bool prevent) override;
  bool isPreventClose() const override { return preventClose_; }

  void show() override;
  void hide() override;
  void focus() override;
  bool isVisible() const override { return visible_ && !destroyed_; }
  bool isFocused() const override { return isVisible() && focused_; }
  void destroy() override;

  void addListener(WindowListener* listener) override;
  void removeListener(WindowListener* listener) override;

  // The user's close button: a close request for the listeners while closing is prevented, else the window
  // goes as the host would destroy it.
  void requestClose();
  // Any other window event, delivered to the listeners as the platform would.
  void emitEvent(WindowEvent event);

  // While held, waitUntilReadyToShow waits; releasing resumes it.
  void holdReady() { readyHeld_ = true; }
  void releaseReady();

  // Puts the window in a state the user left it in.
  void setWindowState(bool fullScreen, bool maximized, bool minimized);
  void loseFocus() { focused_ = false; }

  const QStringList& calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }
  const QString& title() const { return title_; }
  QSize size() const { return size_; }
  QSize minimumSize() const { return minimumSize_; }
  bool isDestroyed() const { return destroyed_; }
  bool isInitialized() const { return initialized_; }
  std::size_t listenerCount() const { return listeners_.size(); }

 private:
  class ReadyAwaiter;

  bool initialized_ = false;
  bool visible_ = false;
  bool focused_ = false;
  bool fullScreen_ = false;
  bool maximized_ = false;
  bool minimized_ = false;
  bool preventClose_ = false;
  bool destroyed_ = false;
  bool readyHeld_ = false;
  std::coroutine_handle<> readyWaiter_;
  QSize size_;
  QSize minimumSize_;
  QString title_;
  QStringList calls_;
  std::vector<WindowListener*> listeners_;
};

}  // namespace plugins
