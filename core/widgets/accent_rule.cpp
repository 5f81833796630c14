/*
 * Fills a fixed-size bar with the accent colour, read at each paint.
 */
#include "core/widgets/accent_rule.h"

#include <QPainter>
#include <cmath>

#include "core/theme/app_theme.h"
#include "core/widgets/accessible_node.h"

namespace larkspan {

AccentRule::AccentRule(int width, QWidget* parent) : QWidget(parent) {
  // The height uses the built-in strokeThick, 2 px, whatever the theme carries.
  setFixedSize(width, static_cast<int>(std::round(LarkTokens::builtIn().strokeThick)));
  setAccessibilityHidden(this);
}

void AccentRule::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), LarkTokensContext::tokens(this).accent);
}

}  // namespace larkspan
