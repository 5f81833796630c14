#pragma once

#include <QWidget>

namespace larkspan {

// A short accent bar at the start edge above a title: `width` (44) by strokeThick, hidden from accessibility.
class AccentRule : public QWidget {
  Q_OBJECT

 public:
  explicit AccentRule(int width = 44, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace larkspan
