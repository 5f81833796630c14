#pragma once

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"

class QLabel;
class QPushButton;
class QString;
class QWidget;

namespace larkspan {

// A word-wrapped label in `style`.
QLabel* styledText(const QString& text, const LarkTextStyle& style, QWidget* parent);
// A button of the theme's `kind`, with the pointing-hand cursor.
QPushButton* styledButton(const QString& label, ButtonKind kind, QWidget* parent);

}  // namespace larkspan
