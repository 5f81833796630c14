/*
 * Blends design token sets and reads the set in effect for a widget. Every blend is a + (b - a) *
 * t: colours go channel by channel, lengths and the type scale as plain numbers, weights through a
 * snap to hundreds. The derived colours use the same colour blend at fixed fractions, so they
 * follow whatever base colours the set holds. LarkTokens::lerp applies these helpers field by
 * field, and LarkTokensContext::tokens falls back to the built-in set.
 */
#include "core/theme/lark_tokens.h"

#include <algorithm>
#include <cmath>

#include "core/theme/app_theme.h"

namespace larkspan {

namespace {

int lerpChannel(int a, int b, qreal t) {
  // The clamp matters when t lies outside 0 to 1, which could otherwise push a channel past 8
  // bits. For 22 to 63 at 0.53 the sum is 43.73, which rounds to 44.
  return std::clamp(static_cast<int>(std::lround(a + (b - a) * t)), 0, 255);
}

qreal lerpNumber(qreal a, qreal b, qreal t) {
  return a + (b - a) * t;
}

}  // namespace

const LarkTokens& LarkTokens::builtIn() {
  static const LarkTokens tokens;
  return tokens;
}

QColor lerpColor(const QColor& a, const QColor& b, qreal t) {
  const QRgb from = a.rgba();
  const QRgb to = b.rgba();
  return QColor::fromRgba(
      qRgba(lerpChannel(qRed(from), qRed(to), t), lerpChannel(qGreen(from), qGreen(to), t),
            lerpChannel(qBlue(from), qBlue(to), t), lerpChannel(qAlpha(from), qAlpha(to), t)));
}

QFont::Weight lerpWeight(QFont::Weight a, QFont::Weight b, qreal t) {
  const qreal value = lerpNumber(static_cast<int>(a), static_cast<int>(b), t);
  // Halves round away from zero: 400 to 500 at 0.5 gives 450, then 4.5, then step 5, so 500.
  const int step = std::clamp(static_cast<int>(std::lround(value / 100.0)), 1, 9);
  return static_cast<QFont::Weight>(step * 100);
}

QColor LarkTokens::textSecondary() const {
  return lerpColor(textMuted, textPrimary, 0.72);
}

QColor LarkTokens::accentLine() const {
  return lerpColor(accentDim, accent, 0.35);
}

QColor LarkTokens::link() const {
  return lerpColor(accent, accentLight, 0.55);
}

QColor LarkTokens::divider() const {
  return lerpColor(canvas, border, 0.53);
}

LarkTokens LarkTokens::lerp(const LarkTokens* other, qreal t) const {
  if (other == nullptr) {
    return *this;
  }
  const LarkTokens& o = *other;
  // Starts from the defaults, so a field added to LarkTokens but not listed here would come back
  // with its default value instead of a blend.
  LarkTokens r;
  r.canvas = lerpColor(canvas, o.canvas, t);
  r.surface = lerpColor(surface, o.surface, t);
  r.surfaceRaised = lerpColor(surfaceRaised, o.surfaceRaised, t);
  r.textPrimary = lerpColor(textPrimary, o.textPrimary, t);
  r.textMuted = lerpColor(textMuted, o.textMuted, t);
  r.border = lerpColor(border, o.border, t);
  r.accent = lerpColor(accent, o.accent, t);
  r.accentLight = lerpColor(accentLight, o.accentLight, t);
  r.accentDim = lerpColor(accentDim, o.accentDim, t);
  r.tertiaryDeep = lerpColor(tertiaryDeep, o.tertiaryDeep, t);
  r.tertiary = lerpColor(tertiary, o.tertiary, t);
  // Numbers are not clamped, so a t beyond 0 to 1 extrapolates them.
  r.radiusSmall = lerpNumber(radiusSmall, o.radiusSmall, t);
  r.radiusMedium = lerpNumber(radiusMedium, o.radiusMedium, t);
  r.radiusLarge = lerpNumber(radiusLarge, o.radiusLarge, t);
  r.radiusPill = lerpNumber(radiusPill, o.radiusPill, t);
  r.typeScale = lerpNumber(typeScale, o.typeScale, t);
  r.spaceXxs = lerpNumber(spaceXxs, o.spaceXxs, t);
  r.spaceXs = lerpNumber(spaceXs, o.spaceXs, t);
  r.spaceSm = lerpNumber(spaceSm, o.spaceSm, t);
  r.spaceMd = lerpNumber(spaceMd, o.spaceMd, t);
  r.spaceLg = lerpNumber(spaceLg, o.spaceLg, t);
  r.spaceXl = lerpNumber(spaceXl, o.spaceXl, t);
  r.strokeThin = lerpNumber(strokeThin, o.strokeThin, t);
  r.strokeThick = lerpNumber(strokeThick, o.strokeThick, t);
  r.fontFamily = QStringLiteral("Inter");
  r.weightStrong = lerpWeight(weightStrong, o.weightStrong, t);
  r.weightRegular = lerpWeight(weightRegular, o.weightRegular, t);
  return r;
}

LarkTokens LarkTokensContext::tokens(const QWidget* widget) {
  const AppThemePtr theme = AppTheme::of(widget);
  return theme->tokens.value_or(LarkTokens::builtIn());
}

}  // namespace larkspan
