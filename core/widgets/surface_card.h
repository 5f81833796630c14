#pragma once

#include <QWidget>

namespace larkspan {

// A card's surface: the surface colour inside a thin border with medium rounded corners. Its children are
// laid out by the owner.
class SurfaceCard : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace larkspan
