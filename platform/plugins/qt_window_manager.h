#pragma once

#include "platform/plugins/window_manager.h"

#include <QPointer>
#include <QWidget>

namespace plugins {

// WindowManager over the top-level window that holds the engine's view. The window is looked up on each call:
// plugins are registered before the host embeds the view.
class QtWindowManager final : public WindowManager {
 public:
  explicit QtWindowManager(QWidget* view) : view_(view) {}

  void show() override;
  void hide() override;
  bool isVisible() const override;
  void setTitle(const QString& title) override;

 private:
  QWidget* window() const { return view_ ? view_->window() : nullptr; }

  QPointer<QWidget> view_;
};

}  // namespace plugins
