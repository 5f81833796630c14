/*
 * Keeps a plain-text heading label and its stored style in step: constructor and setter both
 * record the style that textStyle() returns, then apply it.
 */
#include "core/widgets/screen_title.h"

#include "core/widgets/accessible_node.h"

namespace larkspan {

ScreenTitle::ScreenTitle(const QString& text, const LarkTextStyle& style, QWidget* parent)
    : WrappedLabel(text, parent), style_(style) {
  setAccessibleRole(this, QAccessible::Heading);
  setTextFormat(Qt::PlainText);
  applyTextStyle(this, style_);
}

void ScreenTitle::setTextStyle(const LarkTextStyle& style) {
  style_ = style;
  applyTextStyle(this, style_);
}

}  // namespace larkspan
