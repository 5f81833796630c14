/*
 * Derives text-button looks from the theme's own and works out how far their hit area exceeds what
 * is drawn. The style functions change a copy, so the shared theme stays as it was. The overloads
 * taking a widget look up its theme and pass it to the ones that calculate.
 */
#include "core/widgets/tap_target.h"

#include "core/theme/lark_style.h"

#include <QAbstractButton>
#include <algorithm>

namespace larkspan {

ButtonStyle flushTextButtonStyle(const AppTheme& theme, const LarkTextStyle& textStyle) {
  ButtonStyle style = theme.textButton;
  style.textStyle = textStyle;
  style.padding = QMarginsF(0, theme.textButton.padding.top(), 0, theme.textButton.padding.bottom());
  return style;
}

ButtonStyle flushTextButtonStyle(const QWidget* context, const LarkTextStyle& textStyle) {
  return flushTextButtonStyle(*AppTheme::of(context), textStyle);
}

void setMutedTextButton(QAbstractButton* button) {
  setButtonKind(button, ButtonKind::Text);
  ButtonStyle muted = AppTheme::of(button)->textButton;
  muted.restTextColor = LarkTokens::builtIn().textMuted;
  muted.activeTextColor = muted.restTextColor;
  setButtonStyle(button, muted);
}

qreal textButtonTapOverhang(const AppTheme& theme, const LarkTextStyle& textStyle, qreal textScale) {
  // The text-button look always names its hit-area size; it wins over the theme-wide one.
  if (theme.textButton.tapTargetSize != TapTargetSize::Padded) {
    return 0;
  }
  // Written as a negation so that a NaN size also ends here.
  if (!(textStyle.size > 0)) {
    return 0;
  }
  const qreal dy = theme.visualDensity.dy();
  const QMarginsF& padding = theme.textButton.padding;
  const qreal lineHeight = textStyle.lineHeight > 0 ? textStyle.lineHeight : 1;
  const qreal visible = textStyle.size * textScale * lineHeight + std::max<qreal>(0, padding.top() + dy) +
                        std::max<qreal>(0, padding.bottom() + dy);
  // Size 14, line height 1.5, scale 1, paddings of 4 and dy 0 give 21 + 8 = 29 visible, so (48 -
  // 29) / 2 = 9.5 on each side. With dy -4 the paddings drop to 0, giving (44 - 21) / 2 = 11.5.
  const qreal overhang = (dy + kMinInteractive - visible) / 2;
  return overhang > 0 ? overhang : 0;
}

qreal textButtonTapOverhang(const QWidget* context, const LarkTextStyle& textStyle) {
  return textButtonTapOverhang(*AppTheme::of(context), textStyle);
}

}  // namespace larkspan
