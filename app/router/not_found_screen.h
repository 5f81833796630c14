#pragma once

#include "core/widgets/placeholder_screen.h"

namespace larkspan {

// The router's error page: "Not found", the location asked for (path and query), and a way to the circles.
class NotFoundScreen final : public PlaceholderScreen {
  Q_OBJECT

 public:
  explicit NotFoundScreen(const QString& location, QWidget* parent = nullptr);
};

}  // namespace larkspan
