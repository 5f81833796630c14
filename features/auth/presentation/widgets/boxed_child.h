#pragma once

#include <QMarginsF>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace larkspan {

// One child inside margins, as wide as `widthFor` of the space left between the margins (never wider than
// that space) and as high as it needs for that width; centred or at the start. The row reports its height
// for a width, so scrolling columns of such rows size themselves.
class BoxedChild : public QWidget {
  Q_OBJECT

 public:
  enum class Placement { start, center };

  // Takes ownership of `child`.
  BoxedChild(QWidget* child, QMarginsF margins, std::function<qreal(qreal)> widthFor, Placement placement,
             QWidget* parent = nullptr);

  QWidget* child() const { return child_; }
  // Gives the child back to the caller, unparented.
  QWidget* release();

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  int childWidth(int width) const;
  int childHeight(int childWidth) const;
  void place();

  QPointer<QWidget> child_;
  QMarginsF margins_;
  std::function<qreal(qreal)> widthFor_;
  Placement placement_;
};

}  // namespace larkspan
