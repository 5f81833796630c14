#pragma once

#include "platform/plugins/window_manager.h"

#include <QPointer>
#include <QWidget>

namespace plugins {

// WindowManager over a Qt top-level window.
class QtWindowManager final : public WindowManager {
 public:
  explicit QtWindowManager(QWidget* window) : window_(window) {}

  void show() override;
  void hide() override;
  bool isVisible() const override;
  void setTitle(const QString& title) override;

 private:
  QPointer<QWidget> window_;
};

}  // namespace plugins
