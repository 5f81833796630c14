#include "engine/view.h"

#include <QPaintEvent>
#include <QTimer>

namespace canopy {

View::View(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void View::setRootView(QWidget* root) {
  delete root_;
  root_ = root;
  if (root_) {
    root_->setParent(this);
    root_->setGeometry(rect());
    root_->show();
  }
}

void View::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (nextFrame_) {
    // The frame is on screen once this paint returns; run the callback after it, and only once.
    QTimer::singleShot(0, this, [callback = std::exchange(nextFrame_, {})] { callback(); });
  }
}

void View::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (root_)
    root_->setGeometry(rect());
}

}  // namespace canopy
