#pragma once

#include "platform/plugins/window_manager.h"

#include <QStringList>

namespace plugins {

// Test double: keeps the window's state and a log of every call ("show", "hide", "title:<text>").
class RecordingWindowManager final : public WindowManager {
 public:
  void show() override;
  void hide() override;
  bool isVisible() const override { return visible_; }
  void setTitle(const QString& title) override;

  const QStringList& calls() const { return calls_; }
  const QString& title() const { return title_; }

 private:
  bool visible_ = false;
  QString title_;
  QStringList calls_;
};

}  // namespace plugins
