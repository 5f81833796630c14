/*
 * Compares a widget's window width with the breakpoint and emits a signal only when the answer
 * flips; the watcher filters events of its widget and of that widget's current window.
 */
#include "core/theme/lark_layout.h"

#include <QEvent>
#include <QWidget>

namespace larkspan {

bool LarkLayout::isWide(const QWidget* widget) {
  return widget != nullptr && isWide(static_cast<qreal>(widget->window()->width()));
}

LarkLayoutWatcher::LarkLayoutWatcher(QWidget* widget) : QObject(widget), widget_(widget) {
  widget_->installEventFilter(this);
  followWindow();
  wide_ = LarkLayout::isWide(widget_);
}

bool LarkLayoutWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget_ && event->type() == QEvent::ParentChange) {
    followWindow();
    recheck();
  } else if (watched == window_ && event->type() == QEvent::Resize) {
    recheck();
  }
  return false;
}

void LarkLayoutWatcher::followWindow() {
  QWidget* window = widget_->window();
  if (window == window_) {
    return;
  }
  // The filter on the widget itself must stay, since it reports the re-parenting that leads here;
  // only a separate old window loses it.
  if (window_ != nullptr && window_ != widget_) {
    window_->removeEventFilter(this);
  }
  window_ = window;
  if (window_ != widget_) {
    window_->installEventFilter(this);
  }
}

void LarkLayoutWatcher::recheck() {
  const bool wide = LarkLayout::isWide(widget_);
  if (wide != wide_) {
    wide_ = wide;
    emit wideChanged(wide_);
  }
}

}  // namespace larkspan
