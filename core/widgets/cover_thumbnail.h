#pragma once

#include <QWidget>

namespace larkspan {

// The empty square a circle's cover shows when the circle has no photo: a surface fill with a thin border,
// in the accent line colour when highlighted.
class CoverThumbnail : public QWidget {
  Q_OBJECT

 public:
  CoverThumbnail(qreal size, bool highlighted, QWidget* parent = nullptr);

  qreal side() const { return side_; }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal side_;
  bool highlighted_;
};

}  // namespace larkspan
