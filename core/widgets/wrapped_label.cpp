/*
 * Answers repeated height queries from a small cache. Each query first compares a snapshot of the
 * label's properties with the stored one, and a difference empties the cache before the lookup.
 */
#include "core/widgets/wrapped_label.h"

#include <QEvent>

namespace larkspan {

WrappedLabel::WrappedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setWordWrap(true);
}

WrappedLabel::Shape WrappedLabel::currentShape() const {
  return {.text = text(),
          .font = font(),
          .contents = contentsMargins(),
          .format = textFormat(),
          .alignment = alignment(),
          .margin = margin(),
          .indent = indent(),
          .wordWrap = wordWrap()};
}

int WrappedLabel::heightForWidth(int width) const {
  Shape shape = currentShape();
  if (!(shape == shape_)) {
    shape_ = std::move(shape);
    heights_.fill({});
  }
  for (const Entry& entry : heights_) {
    if (entry.width == width)
      return entry.height;
  }
  const int height = QLabel::heightForWidth(width);
  // The slots are reused in turn: with four filled, a fifth width replaces the one measured
  // longest ago.
  heights_[next_] = {width, height};
  next_ = (next_ + 1) % heights_.size();
  return height;
}

void WrappedLabel::changeEvent(QEvent* event) {
  // A style sheet can change how the text is measured without changing the font it reports.
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
    heights_.fill({});
  // The cache is emptied before the base class reacts, so a height asked for during its handling
  // is measured afresh.
  QLabel::changeEvent(event);
}

}  // namespace larkspan
