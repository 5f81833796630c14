#pragma once

#include <QWidget>

class QLabel;

namespace larkspan {

// A strokeThin line in the border colour that fades in from its start and out towards its end. Hidden from
// accessibility.
class FadingHairline : public QWidget {
  Q_OBJECT

 public:
  explicit FadingHairline(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// "—— or ——": a label in label-medium between two fading hairlines that share the free width equally,
// spaceSm from the label. The label is at most max(0, W - 2 x (spaceXl + spaceSm)) wide for a row W wide.
class FadingDivider : public QWidget {
  Q_OBJECT

 public:
  explicit FadingDivider(const QString& label, QWidget* parent = nullptr);

  QLabel* labelView() const { return label_; }
  static qreal labelMaxWidth(qreal rowWidth, const QWidget* context = nullptr);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* label_;
};

}  // namespace larkspan
