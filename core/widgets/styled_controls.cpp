/*
 * Creates a plain Qt label or button and passes it to the theme helpers for its look; with a null
 * parent the caller owns the result.
 */
#include "core/widgets/styled_controls.h"

#include <QLabel>
#include <QPushButton>

namespace larkspan {

QLabel* styledText(const QString& text, const LarkTextStyle& style, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  applyTextStyle(label, style);
  return label;
}

QPushButton* styledButton(const QString& label, ButtonKind kind, QWidget* parent) {
  auto* button = new QPushButton(label, parent);
  setButtonKind(button, kind);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace larkspan
