#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace larkspan {

// The client's design tokens: the one set of colours, radii, spacings, stroke widths and font settings that
// every screen draws with. There is exactly one set of values: a default-constructed LarkTokens, also
// available as LarkTokens::builtIn(). The app theme carries it as its extension and LarkTokensContext hands
// it to widgets. Colours are 32-bit ARGB; radii, spacings and strokes are logical pixels.
//
// Spacings are stored as literals, not computed from typeScale. A value type: copy it freely.
struct LarkTokens {
  QColor canvas = QColor::fromRgba(0xFF161826);         // pages, bars, rail; text drawn on the accent
  QColor surface = QColor::fromRgba(0xFF232532);        // cards, dialogs, sheets, menus, field fill
  QColor surfaceRaised = QColor::fromRgba(0xFF292B31);  // snack bars, tooltips, linear progress track
  QColor textPrimary = QColor::fromRgba(0xFFE9E9ED);    // main text and icons
  QColor textMuted = QColor::fromRgba(0xFF9397AB);      // secondary text, hints, disabled content
  QColor border = QColor::fromRgba(0xFF3F424D);         // every 1-px outline, scroll-bar thumb at rest
  QColor accent = QColor::fromRgba(0xFF9184D9);         // primary accent, focus outlines, selection
  QColor accentLight = QColor::fromRgba(0xFFD2CEFD);    // primary-button text, the error colour
  QColor accentDim = QColor::fromRgba(0xFF423A6A);      // containers, text-selection highlight
  QColor tertiaryDeep = QColor::fromRgba(0xFF262A60);   // deep indigo backdrops
  QColor tertiary = QColor::fromRgba(0xFF353B80);       // the colour scheme's tertiary role
  qreal radiusSmall = 4.0;
  qreal radiusMedium = 8.0;
  qreal radiusLarge = 14.0;
  qreal radiusPill = 9999.0;  // fully rounded; painters clamp it to half the shorter side
  qreal typeScale = 0.7;      // every nominal font size is multiplied by it
  qreal spaceXxs = 2.8;
  qreal spaceXs = 5.6;
  qreal spaceSm = 8.4;
  qreal spaceMd = 11.2;
  qreal spaceLg = 16.8;
  qreal spaceXl = 22.4;
  qreal strokeThin = 1.0;
  qreal strokeThick = 2.0;
  QString fontFamily = QStringLiteral("Inter");
  QFont::Weight weightStrong = QFont::Medium;   // 500
  QFont::Weight weightRegular = QFont::Normal;  // 400

  // The built-in constant, the same values as LarkTokens{}.
  static const LarkTokens& builtIn();

  // Derived colours, computed on demand from the fields above.
  QColor textSecondary() const;  // textMuted -> textPrimary at 0.72
  QColor accentLine() const;     // accentDim -> accent at 0.35
  QColor link() const;           // accent -> accentLight at 0.55
  QColor divider() const;        // canvas -> border at 0.53

  // Interpolation between two token sets, for animating from one theme to another: colours per channel,
  // numbers linearly, weights to the nearest of the nine standard weights; the family is always "Inter".
  // `other` is null when the other theme carries no LarkTokens; then this value comes back unchanged.
  LarkTokens lerp(const LarkTokens* other, qreal t) const;

  bool operator==(const LarkTokens&) const = default;
};

// The colour at fraction t of the way from a to b, alpha, red, green and blue interpolated separately and
// rounded to the nearest 8-bit value.
QColor lerpColor(const QColor& a, const QColor& b, qreal t);

// The weight nearest to a + (b - a) x t among 100, 200, ..., 900.
QFont::Weight lerpWeight(QFont::Weight a, QFont::Weight b, qreal t);

// How widgets read the tokens: those of the theme in effect for the widget (see AppTheme::of), or the
// built-in constant when that theme carries none. Read them when painting or laying out, not once at
// construction, so a widget follows the theme it is placed under.
struct LarkTokensContext {
  static LarkTokens tokens(const QWidget* widget);
};

}  // namespace larkspan
