#pragma once

#include <QString>
#include <chrono>

class QWidget;

namespace larkspan {

// Something above a view that can show a short message over the screen for a while (a snack bar). A widget
// becomes a host by implementing this interface; views find the nearest one among their ancestors.
class TransientMessageHost {
 public:
  virtual ~TransientMessageHost() = default;

  virtual void showTransientMessage(const QString& text, std::chrono::milliseconds duration) = 0;

  // The nearest host among `widget`'s ancestors (the widget itself included), or null when there is none.
  static TransientMessageHost* of(const QWidget* widget);
};

}  // namespace larkspan
