#pragma once

#include "core/theme/app_theme.h"

class QAbstractButton;
class QWidget;

namespace larkspan {

// A text-button look for link-like buttons that must line up with the text beside them: `textStyle`, no
// horizontal padding, and the theme's text-button top and bottom padding.
ButtonStyle flushTextButtonStyle(const QWidget* context, const LarkTextStyle& textStyle);
ButtonStyle flushTextButtonStyle(const AppTheme& theme, const LarkTextStyle& textStyle);

// Makes `button` a text button in muted text, the look of secondary actions (cancel, remove, sign out).
void setMutedTextButton(QAbstractButton* button);

// How far (logical pixels, never negative) the 48-high hit area of a text button in `textStyle` reaches above
// and below its visible box. Owners take it off the spacing around such a button so the visible gap stays as
// designed. 0 when the theme does not pad hit areas or the style has no font size. `textScale` is the
// user's text scale (1 on the desktop).
qreal textButtonTapOverhang(const QWidget* context, const LarkTextStyle& textStyle);
qreal textButtonTapOverhang(const AppTheme& theme, const LarkTextStyle& textStyle, qreal textScale = 1);

}  // namespace larkspan
