#pragma once

#include "core/widgets/transient_message_host.h"

#include <QWidget>

#include <chrono>
#include <utility>
#include <vector>

namespace larkspan::testing {

// A page that records the transient messages asked of it.
class RecordingMessageHost : public QWidget, public TransientMessageHost {
 public:
  using QWidget::QWidget;

  void showTransientMessage(const QString& text, std::chrono::milliseconds duration) override {
    messages.emplace_back(text, duration);
  }

  std::vector<std::pair<QString, std::chrono::milliseconds>> messages;
};

}  // namespace larkspan::testing
