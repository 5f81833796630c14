#pragma once

#include <QWidget>

namespace larkspan {

// The decoration beside the wide sign-in form: a gradient from tertiaryDeep (top left) to the canvas (bottom
// centre) and, on panels more than 300 high, two rows of three 141-square tiles from 300 down, centred and
// clipped. Hidden from accessibility.
class AuthImageryPanel : public QWidget {
  Q_OBJECT

 public:
  explicit AuthImageryPanel(QWidget* parent = nullptr);

  static constexpr int kTileSize = 141;
  static constexpr int kGridTop = 300;
  // Where the six tiles are drawn in a panel of `size`; empty when the panel is 300 high or less.
  static std::vector<QRectF> tileRects(const QSizeF& size, qreal gap);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace larkspan
