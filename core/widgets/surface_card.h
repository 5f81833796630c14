#pragma once

#include <QWidget>

namespace larkspan {

// A card's surface: the surface colour inside a thin border with rounded corners (medium unless asked for
// large). Its children are laid out by the owner.
class SurfaceCard : public QWidget {
  Q_OBJECT

 public:
  enum class Corners { medium, large };

  explicit SurfaceCard(QWidget* parent = nullptr, Corners corners = Corners::medium)
      : QWidget(parent), corners_(corners) {}

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Corners corners_;
};

}  // namespace larkspan
