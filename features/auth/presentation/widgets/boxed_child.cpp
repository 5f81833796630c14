/*
 * Sizes and places one child by a single rule, used both to report the row's height and to set the
 * child's geometry. A row width goes through childWidth and then childHeight on either path, so
 * the height a parent layout is told fits what place() gives the child. The child is held by a
 * guarded pointer and may be gone, through release() or its own deletion; the row is then as high
 * as its margins.
 */
#include "features/auth/presentation/widgets/boxed_child.h"

#include <QEvent>

#include <algorithm>
#include <cmath>

namespace larkspan {

BoxedChild::BoxedChild(QWidget* child, QMarginsF margins, std::function<qreal(qreal)> widthFor,
                       Placement placement, QWidget* parent)
    : QWidget(parent),
      child_(child),
      margins_(margins),
      widthFor_(std::move(widthFor)),
      placement_(placement) {
  // The child must not be null here; only later may it be missing.
  child_->setParent(this);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // A child reparented into this hidden box shows with it; show() now would lay the child out at a width it
  // never gets. Only a child hidden on purpose needs showing.
  if (child_->isHidden())
    child_->show();
}

QWidget* BoxedChild::release() {
  QWidget* child = child_;
  if (child) {
    child->setParent(nullptr);
  }
  child_ = nullptr;
  // The row has just shrunk to its margins, so the parent layout has to ask for its size again.
  updateGeometry();
  return child;
}

int BoxedChild::childWidth(int width) const {
  const qreal space = std::max<qreal>(0, width - margins_.left() - margins_.right());
  // With margins of 24 on each side a row 375 wide leaves 327: a rule that answers 350 is cut to
  // 327, and one that answers 200.6 gives 200.
  return static_cast<int>(std::floor(std::clamp<qreal>(widthFor_(space), 0, space)));
}

int BoxedChild::childHeight(int childWidth) const {
  // isHidden() is false for a child that only waits for its row to show, so the height is right
  // before the first show.
  if (!child_ || child_->isHidden())
    return 0;
  const int wanted =
      child_->hasHeightForWidth() ? child_->heightForWidth(childWidth) : child_->sizeHint().height();
  return std::max({wanted, child_->minimumSizeHint().height(), child_->minimumHeight()});
}

int BoxedChild::heightForWidth(int width) const {
  return static_cast<int>(std::ceil(margins_.top() + margins_.bottom())) + childHeight(childWidth(width));
}

QSize BoxedChild::sizeHint() const {
  const int hint = child_ ? child_->sizeHint().width() : 0;
  const int width = static_cast<int>(std::ceil(hint + margins_.left() + margins_.right()));
  return {width, heightForWidth(width)};
}

QSize BoxedChild::minimumSizeHint() const {
  // A minimum width of 0 lets a layout narrow the row freely; the height is still what the current
  // width needs, or the hinted width while the row has none.
  return {0, heightForWidth(width() > 0 ? width() : sizeHint().width())};
}

void BoxedChild::resizeEvent(QResizeEvent*) {
  place();
}

bool BoxedChild::event(QEvent* event) {
  // The row has no QLayout, so a change in the child's size hint arrives as this event. It is
  // passed up to the parent layout, and the child is placed again at once in case the row keeps
  // its size.
  if (event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    place();
  }
  return QWidget::event(event);
}

void BoxedChild::place() {
  if (!child_)
    return;
  const int w = childWidth(width());
  const qreal space = std::max<qreal>(0, width() - margins_.left() - margins_.right());
  // A child 300 wide in a row of 400 with side margins of 20 has a space of 360, so centred it
  // starts at 20 + 30 = 50.
  const qreal x = placement_ == Placement::center ? margins_.left() + (space - w) / 2 : margins_.left();
  child_->setGeometry(static_cast<int>(std::round(x)), static_cast<int>(std::round(margins_.top())), w,
                      childHeight(w));
}

}  // namespace larkspan
