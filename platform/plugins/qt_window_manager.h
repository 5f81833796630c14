#pragma once

#include "platform/plugins/window_manager.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>
#include <vector>

class QEvent;

namespace plugins {

// WindowManager over the top-level window that holds the engine's view. The window is looked up on each call:
// plugins are registered before the host embeds the view. The host offers every event of that window to
// handleTopLevelEvent first, which is how closing is prevented and focus changes are heard.
class QtWindowManager final : public WindowManager {
 public:
  explicit QtWindowManager(QWidget* view) : view_(view) {}

  void initialize() override {}
  QCoro::Task<> waitUntilReadyToShow() override;

  bool isFullScreen() const override;
  void leaveFullScreen() override;
  bool isMaximized() const override;
  void unmaximize() override;
  bool isMinimized() const override;
  void restore() override;

  void setSize(QSize size) override;
  void setMinimumSize(QSize size) override;
  void centerOnPointerDisplay() override;
  void setTitle(const QString& title) override;

  void setPreventClose(bool prevent) override { preventClose_ = prevent; }
  bool isPreventClose() const override { return preventClose_; }

  void show() override;
  void hide() override;
  void focus() override;
  bool isVisible() const override;
  bool isFocused() const override;
  void destroy() override;

  void addListener(WindowListener* listener) override;
  void removeListener(WindowListener* listener) override;

  // A result when the event was consumed (a close while closing is prevented); nullopt lets the host go on.
  std::optional<bool> handleTopLevelEvent(QEvent* event);

 private:
  QWidget* window() const { return view_ ? view_->window() : nullptr; }
  void notify(WindowEvent event);

  QPointer<QWidget> view_;
  bool preventClose_ = false;
  bool destroying_ = false;
  std::vector<WindowListener*> listeners_;
};

// The top-left corner that centres `size` in `available`, never above or left of the area.
QPoint centredOrigin(QSize size, const QRect& available);

}  // namespace plugins
