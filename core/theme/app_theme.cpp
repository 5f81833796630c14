/*
 * Turns the design tokens into one theme value, answers which colour or outline a control has in a
 * given state, and installs the theme into Qt. buildAppTheme fills the text styles first, because
 * the component looks copy from them. applyAppTheme records a theme in a registry owned by the
 * application object and pushes palettes and fonts to the widgets; AppTheme::of reads that
 * registry back when something is painted or measured. The bundled fonts may load on a worker
 * thread, and loadBundledFonts is the one place that collects the outcome.
 */
#include "core/theme/app_theme.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <thread>

#include "core/theme/focus_ring.h"
#include "core/theme/lark_style.h"

namespace larkspan {

namespace {

// fromRgba keeps the alpha byte; the QColor constructor that takes a QRgb ignores it and would
// give opaque black.
const QColor kTransparent = QColor::fromRgba(0x00000000);

// Qt sizes fonts in points; under its high-DPI scaling a point is 96/72 logical pixels on Windows and Linux,
// so this gives the exact fractional pixel size. Where a desktop raises the logical DPI itself (Xft.dpi),
// text grows with it, which is that desktop's text scale.
constexpr qreal kPointsPerLogicalPixel = 72.0 / 96.0;

// Stores the result of a finished font load. Whether the property is set at all marks the load as
// done, so a stored false is a remembered failure and is not tried again.
const char* const kFontsLoadedProperty = "_larkspan_fonts_loaded";
const char* const kRegistryProperty = "_larkspan_theme_registry";

// Builds a font from a size and letter spacing in logical pixels. Only the size is converted: 20
// pixels become 20 * 0.75 = 15 points, while absolute letter spacing is already counted in pixels
// by Qt.
QFont makeFont(const LarkTokens& tokens, qreal size, QFont::Weight weight, qreal letterSpacing) {
  QFont font;
  // The bundled Inter first; the rest only matter when it could not be loaded.
  font.setFamilies({tokens.fontFamily, QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"),
                    QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("Arial")});
  // Guides Qt's own substitution when none of the listed families is installed.
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(size * kPointsPerLogicalPixel);
  font.setWeight(weight);
  font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return font;
}

// Themes placed with applyAppTheme: the application's and those of subtrees. It lives as a child of the
// application object, so it ends with it.
class ThemeRegistry : public QObject {
 public:
  using QObject::QObject;

  // Gives null without an application object and also before ensure() has run, since an unset
  // property converts to a null pointer. Callers have to handle both.
  static ThemeRegistry* find() {
    QCoreApplication* app = QCoreApplication::instance();
    // Only ensure() stores this property, always with a registry.
    return app == nullptr ? nullptr
                          : static_cast<ThemeRegistry*>(app->property(kRegistryProperty).value<QObject*>());
  }

  // Creates the registry on first use. Because it hangs on the application object and not on a
  // static, an application created later in the same process starts with an empty one.
  static ThemeRegistry* ensure() {
    if (ThemeRegistry* registry = find()) {
      return registry;
    }
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT_X(app != nullptr, "applyAppTheme", "needs the QApplication");
    auto* registry = new ThemeRegistry(app);
    app->setProperty(kRegistryProperty, QVariant::fromValue<QObject*>(registry));
    return registry;
  }

  // Null until a theme was applied to the application; AppTheme::of then falls back to the
  // built-in theme.
  AppThemePtr appTheme;
  // Keyed by the root widget of each subtree. The keys are only compared, and an entry is removed
  // when its widget is destroyed, so a new widget at the same address cannot pick up an old theme.
  QHash<const QObject*, AppThemePtr> subtrees;
};

}  // namespace

// ---- Shapes and text styles ----

Outline side(const QColor& color) {
  // The width comes from the built-in tokens, not from the tokens of the theme in force.
  return Outline{color, LarkTokens::builtIn().strokeThin};
}

Outline focusSide() {
  const LarkTokens& t = LarkTokens::builtIn();
  return Outline{t.accent, t.strokeThick};
}

RoundedShape rounded(qreal radius, std::optional<Outline> outline) {
  return RoundedShape{radius, outline};
}

// Centres ascent plus descent in the line height and returns the distance from the line's top to
// the baseline. With a line of 30, an ascent of 18 and a descent of 6, the spare 6 leaves 3 above,
// so the baseline lies at 21. Glyphs taller than the line make the spare negative and stick out
// evenly at top and bottom.
qreal LarkTextStyle::baseline() const {
  const QFontMetricsF metrics(font);
  const qreal glyphs = metrics.ascent() + metrics.descent();
  return (lineHeightPixels() - glyphs) / 2 + metrics.ascent();
}

LarkTextStyle LarkTextStyle::withColor(const QColor& newColor) const {
  LarkTextStyle copy = *this;
  copy.color = newColor;
  return copy;
}

// Changes the font of a copy only; size, lineHeight and letterSpacing stay as they were computed
// for the original weight.
LarkTextStyle LarkTextStyle::withWeight(QFont::Weight weight) const {
  LarkTextStyle copy = *this;
  copy.font.setWeight(weight);
  return copy;
}

// Scales the nominal size by the tokens' typeScale first; the letter spacing and the font are then
// derived from the scaled size, so they grow with it. lineHeight is a factor and trackingEm is in
// ems, so neither is scaled itself.
LarkTextStyle textStyle(const LarkTokens& tokens, const QColor& color, QFont::Weight weight,
                        qreal nominalSize, qreal lineHeight, qreal trackingEm) {
  LarkTextStyle style;
  style.size = nominalSize * tokens.typeScale;
  style.lineHeight = lineHeight;
  style.letterSpacing = trackingEm * style.size;
  style.color = color;
  style.font = makeFont(tokens, style.size, weight, style.letterSpacing);
  return style;
}

void applyTextStyle(QWidget* widget, const LarkTextStyle& style) {
  widget->setFont(style.font);
  // Starting from the widget's present palette keeps the roles that are not set below.
  QPalette palette = widget->palette();
  // The disabled group is left out, so a disabled widget still shows its palette's disabled text
  // colour. Three roles are set because labels draw with WindowText, editors and item views with
  // Text, and buttons with ButtonText.
  for (const auto group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::WindowText, style.color);
    palette.setColor(group, QPalette::Text, style.color);
    palette.setColor(group, QPalette::ButtonText, style.color);
  }
  widget->setPalette(palette);
}

// Draws a single line, shortened with an ellipsis if it is wider than the box. Anything other than
// AlignHCenter or AlignRight is drawn from the left, and vertical alignment flags are ignored: the
// line is always centred in the box's height. The painter's own font and pen are restored
// afterwards.
void drawTextLine(QPainter& painter, const QRectF& box, const QString& text, const LarkTextStyle& style,
                  Qt::Alignment alignment) {
  // Measured for the device being painted on, whose resolution can differ from the screen's.
  const QFontMetricsF metrics(style.font, painter.device());
  const QString shown = metrics.elidedText(text, Qt::ElideRight, box.width());
  // Taken from the shortened text, so that centring and right alignment fit what is really drawn.
  const qreal width = metrics.horizontalAdvance(shown);
  qreal x = box.left();
  if (alignment & Qt::AlignHCenter) {
    x += (box.width() - width) / 2;
  } else if (alignment & Qt::AlignRight) {
    x = box.right() - width;
  }
  // A line of 30 in a box of 40 starts 5 below the box's top. The baseline is then found as in
  // LarkTextStyle::baseline(), but with metrics for this device.
  const qreal lineTop = box.top() + (box.height() - style.lineHeightPixels()) / 2;
  const qreal glyphs = metrics.ascent() + metrics.descent();
  const qreal baseline = lineTop + (style.lineHeightPixels() - glyphs) / 2 + metrics.ascent();
  painter.save();
  painter.setFont(style.font);
  painter.setPen(style.color);
  painter.drawText(QPointF(x, baseline), shown);
  painter.restore();
}

LarkTextStyle LarkTextStyles::captionSmall(const LarkTokens& t) {
  return textStyle(t, t.textMuted, t.weightRegular, 15, 1.4);
}

// At a typeScale of 1, 0.08 em of the size 15 adds 1.2 pixels after each letter.
LarkTextStyle LarkTextStyles::overline(const LarkTokens& t) {
  return textStyle(t, t.textMuted, t.weightRegular, 15, 1.4, 0.08);
}

LarkTextStyle LarkTextStyles::overlineSmall(const LarkTokens& t) {
  return textStyle(t, t.textMuted, t.weightRegular, 14, 1.4, 0.08);
}

LarkTextStyle LarkTextStyles::micro(const LarkTokens& t) {
  return textStyle(t, t.textMuted, t.weightRegular, 13, 1.4);
}

// ---- Painting helpers ----

void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, const Outline& outline) {
  // A QPen of width 0 would not be invisible: Qt draws it as a line one pixel wide.
  if (outline.width <= 0 || outline.color.alpha() == 0) {
    return;
  }
  // QPainter centres a stroke on its path, so the path moves inwards by half the width to keep the
  // whole stroke within rect. A width of 2 with a radius of 8 gives a path inset by 1 with a
  // radius of 7, whose outer edge has the radius 8 again.
  const qreal half = outline.width / 2;
  const QRectF line = rect.adjusted(half, half, -half, -half);
  // Capping at half the shorter side turns a very large radius into round ends, and the lower
  // bound of 0 keeps square corners from getting a negative radius.
  const qreal r = std::max<qreal>(0, std::min({radius, rect.width() / 2, rect.height() / 2}) - half);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(outline.color, outline.width));
  painter.drawRoundedRect(line, r, r);
  painter.restore();
}

// Fills the shape first and strokes the outline over the edge of the fill; the other order would
// cover the outline.
void paintSurface(QPainter& painter, const QRectF& rect, const SurfaceLook& look) {
  const qreal r = std::min({look.shape.radius, rect.width() / 2, rect.height() / 2});
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(look.background);
  painter.drawRoundedRect(rect, r, r);
  painter.restore();
  // The uncapped radius is passed on because strokeInside applies the same cap, which keeps the
  // corners of fill and outline together.
  if (look.shape.outline) {
    strokeInside(painter, rect, look.shape.radius, *look.shape.outline);
  }
}

// ---- State rules ----

namespace {

bool has(ControlStates states, ControlState state) {
  return states.testFlag(state);
}
// Focus does not count as active; the looks that react to it test for it separately.
bool active(ControlStates states) {
  return has(states, ControlState::Hovered) || has(states, ControlState::Pressed);
}
// Used where selection should no longer show on a disabled control, which then looks like an
// unselected one.
bool selectedAndEnabled(ControlStates s) {
  return has(s, ControlState::Selected) && !has(s, ControlState::Disabled);
}
bool focusedAndEnabled(ControlStates s) {
  return has(s, ControlState::Focused) && !has(s, ControlState::Disabled);
}

}  // namespace

// Disabled wins over hover and press, so a button that is disabled under the pointer does not stay
// highlighted.
QColor ButtonStyle::foreground(ControlStates states) const {
  if (has(states, ControlState::Disabled)) {
    return disabledTextColor;
  }
  return active(states) ? activeTextColor : restTextColor;
}

// Checks disabled, then focus, then hover or press. A button without an outlineColor has an
// outline only while it is focused and enabled. One without an activeOutlineColor keeps its
// resting outline under the pointer.
std::optional<Outline> ButtonStyle::outline(ControlStates states) const {
  if (has(states, ControlState::Disabled)) {
    return outlineColor ? std::optional(side(disabledOutlineColor)) : std::nullopt;
  }
  if (has(states, ControlState::Focused)) {
    return focusOutline;
  }
  if (!outlineColor) {
    return std::nullopt;
  }
  return side(active(states) ? activeOutlineColor.value_or(*outlineColor) : *outlineColor);
}

// Combines the caller's colours and sizes with what these buttons share, taken from the built-in
// tokens. Mind the argument order: the text colours come active first and resting second, the
// outline colours the other way round, and a swap still compiles.
ButtonStyle buttonStyle(const QColor& activeTextColor, const QColor& restTextColor, const QSizeF& minimumSize,
                        const QMarginsF& padding, const LarkTextStyle& textStyle,
                        std::optional<QColor> outlineColor, std::optional<QColor> activeOutlineColor) {
  const LarkTokens& t = LarkTokens::builtIn();
  ButtonStyle style;
  style.activeTextColor = activeTextColor;
  style.restTextColor = restTextColor;
  style.disabledTextColor = t.textMuted;
  style.minimumSize = minimumSize;
  style.padding = padding;
  style.textStyle = textStyle;
  style.outlineColor = outlineColor;
  style.activeOutlineColor = activeOutlineColor;
  style.disabledOutlineColor = t.border;
  style.focusOutline = focusSide();
  style.radius = t.radiusMedium;
  style.tapTargetSize = TapTargetSize::Padded;
  return style;
}

QMarginsF outlinedButtonPadding() {
  const LarkTokens& t = LarkTokens::builtIn();
  return QMarginsF(t.spaceLg, t.spaceSm, t.spaceLg, t.spaceSm);
}

// Text has the same colour at rest and when active, so hover and press show only in the outline,
// which goes from accent to accentLight. The strong weight replaces whatever weight the given
// style has.
ButtonStyle primaryButtonStyle(const LarkTextStyle& style) {
  const LarkTokens& t = LarkTokens::builtIn();
  return buttonStyle(t.accentLight, t.accentLight, QSizeF(64, 40), outlinedButtonPadding(),
                     style.withWeight(t.weightStrong), t.accent, t.accentLight);
}

// Selected is tested before hover and press, so a selected icon keeps its colour under the
// pointer.
QColor IconButtonLook::foreground(ControlStates s) const {
  if (has(s, ControlState::Disabled)) {
    return disabledColor;
  }
  if (has(s, ControlState::Selected)) {
    return selectedColor;
  }
  return active(s) ? activeColor : restColor;
}

std::optional<Outline> IconButtonLook::outline(ControlStates s) const {
  return focusedAndEnabled(s) ? std::optional(focusOutline) : std::nullopt;
}

// A disabled chip loses its fill even when selected, in step with label(), which then gives
// disabledLabel and not the colour meant to stand on the fill.
QColor ChipLook::fill(ControlStates s) const {
  return selectedAndEnabled(s) ? selectedFill : kTransparent;
}

QColor ChipLook::label(ControlStates s) const {
  if (has(s, ControlState::Disabled)) {
    return disabledLabel;
  }
  return has(s, ControlState::Selected) ? selectedLabel : restLabel;
}

// Focus comes first, so a selected chip also shows it. Without focus, the fill alone marks a
// selected chip. A chip that is both selected and disabled has no fill, so it falls through to the
// resting outline and keeps a visible edge.
std::optional<Outline> ChipLook::outline(ControlStates s) const {
  if (focusedAndEnabled(s)) {
    return has(s, ControlState::Selected) ? selectedFocusOutline : focusOutline;
  }
  if (selectedAndEnabled(s)) {
    return std::nullopt;
  }
  return side(restOutlineColor);
}

QColor SegmentedButtonLook::background(ControlStates s) const {
  return selectedAndEnabled(s) ? selectedBackground : kTransparent;
}

QColor SegmentedButtonLook::foreground(ControlStates s) const {
  return selectedAndEnabled(s) ? selectedForeground : restForeground;
}

// Takes its weight by the same test as the colours above, so a selected segment that is disabled
// loses all three marks of selection together.
LarkTextStyle SegmentedButtonLook::textStyle(ControlStates s) const {
  const LarkTokens& t = LarkTokens::builtIn();
  return labelStyle.withWeight(selectedAndEnabled(s) ? t.weightStrong : t.weightRegular);
}

QColor NavigationBarLook::foreground(ControlStates s) const {
  return has(s, ControlState::Selected) ? selectedColor : restColor;
}

// A disabled field shows neither error nor focus. Otherwise the error state picks the pair of
// borders and focus picks within it, so a focused field with an error still looks like an error.
Outline TextFieldLook::border(ControlStates s) const {
  if (has(s, ControlState::Disabled)) {
    return enabledBorder;
  }
  if (has(s, ControlState::Error)) {
    return has(s, ControlState::Focused) ? focusedErrorBorder : errorBorder;
  }
  return has(s, ControlState::Focused) ? focusedBorder : enabledBorder;
}

qreal TextFieldLook::oneLineHeight() const {
  return inputStyle.lineHeightPixels() + contentPadding.top() + contentPadding.bottom();
}

// Dragged is tested as well as hovered because the pointer can leave the thumb during a drag.
QColor ScrollBarLook::thumb(ControlStates s) const {
  return has(s, ControlState::Hovered) || has(s, ControlState::Dragged) ? activeThumbColor : restThumbColor;
}

QColor CheckBoxLook::fill(ControlStates s) const {
  return selectedAndEnabled(s) ? selectedFill : kTransparent;
}

QColor CheckBoxLook::checkmarkColor(ControlStates s) const {
  return has(s, ControlState::Disabled) ? disabledCheckmark : checkmark;
}

// Focus is tested before selection, so a checked box shows its focus outline too; the fill still
// tells that it is checked.
Outline CheckBoxLook::outline(ControlStates s) const {
  if (has(s, ControlState::Disabled)) {
    return disabledOutline;
  }
  if (has(s, ControlState::Focused)) {
    return focusOutline;
  }
  return has(s, ControlState::Selected) ? selectedOutline : restOutline;
}

QColor RadioLook::fill(ControlStates s) const {
  if (has(s, ControlState::Disabled)) {
    return disabledColor;
  }
  return has(s, ControlState::Selected) ? selectedColor : restColor;
}

QColor SwitchLook::thumb(ControlStates s) const {
  if (has(s, ControlState::Disabled)) {
    return disabledThumb;
  }
  return has(s, ControlState::Selected) ? selectedThumb : restThumb;
}

// A disabled switch takes the resting track and outline even when it is on, while thumb() gives it
// a colour of its own.
QColor SwitchLook::track(ControlStates s) const {
  return selectedAndEnabled(s) ? selectedTrack : restTrack;
}

QColor SwitchLook::trackOutline(ControlStates s) const {
  return selectedAndEnabled(s) ? selectedTrackOutline : restTrackOutline;
}

// ---- The theme ----

AppTheme buildAppTheme() {
  const LarkTokens& t = LarkTokens::builtIn();
  const QFont::Weight w5 = t.weightStrong;
  const QFont::Weight w4 = t.weightRegular;
  const QColor primary = t.textPrimary;
  const QColor muted = t.textMuted;

  AppTheme theme;
  theme.brightness = Brightness::Dark;
  theme.fontFamily = t.fontFamily;
  // Kept with the theme so that palette() takes its link colours from the same tokens.
  theme.tokens = t;

  // The component looks further down copy their styles from here, so this block has to stay above
  // them.
  TextTheme& text = theme.textTheme;
  text.displayLarge = textStyle(t, primary, w5, 54, 1.2);
  text.displayMedium = textStyle(t, primary, w5, 44, 1.2);
  text.displaySmall = textStyle(t, primary, w5, 42, 1.2);
  text.headlineLarge = textStyle(t, primary, w5, 36, 1.25);
  text.headlineMedium = textStyle(t, primary, w5, 30, 1.25);
  text.headlineSmall = textStyle(t, primary, w5, 26, 1.25);
  text.titleLarge = textStyle(t, primary, w5, 22, 1.3);
  text.titleMedium = textStyle(t, primary, w5, 21, 1.3);
  text.titleSmall = textStyle(t, primary, w5, 20, 1.3);
  // Written with decimals on purpose: the result is about 1.43, where integer division would give
  // 1.
  text.bodyLarge = textStyle(t, primary, w4, 20, 20.0 / 14.0);
  text.bodyMedium = textStyle(t, primary, w4, 19, 1.5);
  text.bodySmall = textStyle(t, muted, w4, 18, 1.5);
  text.labelLarge = textStyle(t, muted, w4, 17, 1.5);
  text.labelMedium = textStyle(t, muted, w4, 16, 1.4);
  text.labelSmall = textStyle(t, muted, w4, 14, 1.4);
  // A copy, not a reference: a style changed in text after this line would not reach it.
  theme.primaryTextTheme = text;

  theme.scaffoldBackground = t.canvas;
  theme.canvasColor = t.canvas;
  theme.cardColor = t.surface;
  theme.dividerColor = t.divider();
  theme.hintColor = muted;
  theme.disabledColor = muted;
  // Hover, focus and press have no overlay colour; the looks answer these states by changing text,
  // outlines and fills instead.
  theme.shadowColor = kTransparent;
  theme.splashColor = kTransparent;
  theme.highlightColor = kTransparent;
  theme.hoverColor = kTransparent;
  theme.focusColor = kTransparent;
  theme.pressRipple = false;
  theme.iconColor = primary;
  theme.primaryIconColor = primary;
  theme.tapTargetSize = TapTargetSize::Padded;
  theme.visualDensity = VisualDensity{};

  ColorScheme& c = theme.colorScheme;
  c.brightness = Brightness::Dark;
  c.primary = t.accent;
  c.onPrimary = t.canvas;
  c.secondary = t.accent;
  c.onSecondary = t.canvas;
  // Errors share accentLight with active buttons, so a change to that token alters both.
  c.error = t.accentLight;
  c.onError = t.canvas;
  c.surface = t.canvas;
  c.onSurface = primary;
  c.primaryContainer = t.accentDim;
  c.onPrimaryContainer = t.accentLight;
  c.secondaryContainer = t.accentDim;
  c.onSecondaryContainer = t.accentLight;
  c.tertiary = t.tertiary;
  c.onTertiary = primary;
  c.tertiaryContainer = t.tertiaryDeep;
  c.onTertiaryContainer = primary;
  c.errorContainer = t.accentDim;
  c.onErrorContainer = t.accentLight;
  // The surface levels come down to three tokens (canvas, surface and surfaceRaised), so
  // neighbouring levels can look the same.
  c.surfaceDim = t.canvas;
  c.surfaceBright = t.surfaceRaised;
  c.surfaceContainerLowest = t.canvas;
  c.surfaceContainerLow = t.surface;
  c.surfaceContainer = t.surface;
  c.surfaceContainerHigh = t.surfaceRaised;
  c.surfaceContainerHighest = t.surfaceRaised;
  c.onSurfaceVariant = muted;
  c.outline = t.border;
  c.outlineVariant = t.divider();
  c.shadow = kTransparent;
  c.surfaceTint = kTransparent;
  c.inverseSurface = primary;
  c.onInverseSurface = t.canvas;
  c.inversePrimary = t.accentDim;

  // Brace lists like this one fill a look by position. Reordering the fields of such a struct
  // would silently move values wherever neighbours have the same type.
  theme.appBar = AppBarLook{t.canvas, primary, text.bodyMedium, text.titleMedium};

  theme.primaryButton = primaryButtonStyle(text.bodyMedium);
  theme.outlinedButton = buttonStyle(primary, t.textSecondary(), QSizeF(64, 40), outlinedButtonPadding(),
                                     text.bodyMedium.withWeight(w4), t.border, muted);
  // The minimum size of zero lets a text button shrink to its label and padding, unlike the two
  // buttons above.
  theme.textButton =
      buttonStyle(t.accentLight, t.link(), QSizeF(0, 0),
                  QMarginsF(t.spaceXs, t.spaceXxs, t.spaceXs, t.spaceXxs), text.bodyMedium.withWeight(w4));

  IconButtonLook& icon = theme.iconButton;
  icon.disabledColor = t.border;
  icon.selectedColor = t.accent;
  icon.activeColor = primary;
  icon.restColor = muted;
  icon.focusOutline = focusSide();
  icon.radius = t.radiusPill;
  icon.tapTargetSize = TapTargetSize::Padded;

  theme.floatingActionButton = FloatingActionButtonLook{
      t.accentLight, kTransparent, rounded(t.radiusPill, side(t.accent)), text.bodyMedium.withWeight(w5)};

  ChipLook& chip = theme.chip;
  chip.selectedFill = t.accent;
  chip.disabledLabel = muted;
  chip.selectedLabel = t.canvas;
  chip.restLabel = t.textSecondary();
  chip.restOutlineColor = t.border;
  chip.iconColor = muted;
  chip.checkmarkColor = t.canvas;
  chip.focusOutline = focusSide();
  // The selected fill is accent, the colour of the ordinary focus outline, which would vanish
  // against it.
  chip.selectedFocusOutline = Outline{t.accentLight, t.strokeThick};
  chip.labelStyle = text.labelLarge;
  // Canvas matches selectedLabel, the colour that is used on the accent fill.
  chip.secondaryLabelStyle = text.labelLarge.withColor(t.canvas);
  chip.padding = QMarginsF(t.spaceSm, t.spaceXxs, t.spaceSm, t.spaceXxs);
  chip.labelPadding = QMarginsF(t.spaceXxs, 0, t.spaceXxs, 0);
  chip.radius = t.radiusPill;
  chip.showCheckmark = false;

  theme.badge =
      BadgeLook{t.accent, t.canvas, 18, LarkTextStyles::captionSmall(t).withWeight(w5).withColor(t.canvas),
                QMarginsF(t.spaceXxs, 0, t.spaceXxs, 0)};

  SegmentedButtonLook& segmented = theme.segmentedButton;
  // The same token as the outline below, so the selected segment runs into its frame without a
  // visible edge.
  segmented.selectedBackground = t.border;
  segmented.selectedForeground = primary;
  segmented.restForeground = muted;
  segmented.outline = side(t.border);
  segmented.radius = t.radiusMedium;
  segmented.labelStyle = text.labelLarge;

  NavigationBarLook& bar = theme.navigationBar;
  bar.background = t.canvas;
  bar.indicatorColor = kTransparent;
  bar.indicatorRadius = t.radiusMedium;
  bar.labelGap = t.spaceXxs;
  bar.iconSize = 20;
  bar.labelStyle = LarkTextStyles::micro(t);
  bar.selectedColor = t.accent;
  bar.restColor = muted;

  NavigationRailLook& rail = theme.navigationRail;
  rail.background = t.canvas;
  rail.indicatorColor = t.surface;
  rail.indicatorRadius = t.radiusMedium;
  rail.selectedLabelStyle = text.bodySmall.withColor(primary);
  rail.labelStyle = text.bodySmall.withColor(muted);
  rail.iconSize = 20;
  rail.selectedIconColor = t.accent;
  rail.iconColor = muted;

  TabBarLook& tabs = theme.tabBar;
  tabs.labelTrailingSpace = t.spaceXl;
  tabs.indicatorHeight = t.strokeThick;
  tabs.indicatorColor = t.accent;
  tabs.baseLineColor = t.divider();
  tabs.baseLineHeight = t.strokeThin;
  // Both tab styles start from bodySmall and differ only in weight and colour, so the font size
  // stays the same when the selected tab changes.
  tabs.selectedLabelStyle = text.bodySmall.withWeight(w5).withColor(primary);
  tabs.labelStyle = text.bodySmall.withWeight(w4).withColor(muted);

  TextFieldLook& field = theme.textField;
  field.fill = t.surface;
  // Shares out what a line of text leaves of a height of 44: a line of 28 gets 8 above and 8
  // below, and oneLineHeight() returns 44. A line taller than 44 gets no padding, so the field
  // grows with its text.
  const qreal fieldPadding = std::clamp((44 - text.bodyLarge.lineHeightPixels()) / 2, 0.0, 44.0);
  field.contentPadding = QMarginsF(t.spaceMd, fieldPadding, t.spaceMd, fieldPadding);
  field.inputStyle = text.bodyLarge;
  field.labelStyle = text.bodyMedium.withColor(muted);
  field.hintStyle = text.bodyMedium.withColor(muted);
  field.helperStyle = text.labelLarge;
  field.counterStyle = text.labelLarge;
  field.errorStyle = text.labelLarge.withColor(t.accentLight);
  field.affixStyle = text.bodyLarge.withColor(muted);
  field.iconColor = muted;
  field.radius = t.radiusMedium;
  field.enabledBorder = side(t.border);
  field.focusedBorder = Outline{t.accent, t.strokeThick};
  // The two error borders share one colour and differ in stroke, just as the resting and focused
  // borders differ in stroke.
  field.errorBorder = side(t.accentLight);
  field.focusedErrorBorder = Outline{t.accentLight, t.strokeThick};

  theme.card = SurfaceLook{t.surface, rounded(t.radiusLarge, side(t.border))};
  theme.dialog = DialogLook{SurfaceLook{t.surface, rounded(t.radiusLarge, side(t.border))},
                            text.headlineSmall, text.bodyMedium.withColor(t.textSecondary())};
  theme.bottomSheet = BottomSheetLook{t.surface, t.surface, muted, t.radiusLarge, 0, side(t.border)};
  theme.divider = DividerLook{t.divider(), 1, 0};

  ListRowLook& row = theme.listRow;
  row.radius = t.radiusMedium;
  row.selectedColor = t.accentLight;
  row.iconColor = muted;
  row.tileColor = kTransparent;
  row.selectedTileColor = kTransparent;
  row.titleStyle = text.titleSmall;
  row.subtitleStyle = text.labelLarge;
  row.leadingAndTrailingStyle = text.labelSmall;
  row.contentPadding = QMarginsF(t.spaceMd, 0, t.spaceMd, 0);
  row.horizontalTitleGap = t.spaceMd;
  row.minVerticalPadding = t.spaceXs;

  theme.progress = ProgressLook{t.accent, t.surfaceRaised, kTransparent, t.surface, 3};
  theme.popupMenu = SurfaceLook{t.surface, rounded(t.radiusMedium, side(t.border))};
  theme.popupMenuTextStyle = text.bodyMedium;
  theme.menu = SurfaceLook{t.surface, rounded(t.radiusMedium, side(t.border))};
  theme.snackBar = SnackBarLook{SurfaceLook{t.surfaceRaised, rounded(t.radiusMedium, side(t.border))},
                                true,
                                text.bodyMedium,
                                t.link(),
                                muted,
                                muted};
  theme.tooltip = TooltipLook{SurfaceLook{t.surfaceRaised, rounded(t.radiusSmall, side(t.border))},
                              text.labelLarge.withColor(primary)};
  theme.scrollBar = ScrollBarLook{kTransparent, kTransparent, muted, t.border, t.radiusPill};

  CheckBoxLook& check = theme.checkBox;
  check.radius = t.radiusSmall;
  check.selectedFill = t.accentDim;
  check.disabledCheckmark = muted;
  check.checkmark = t.accentLight;
  check.disabledOutline = side(t.border);
  check.focusOutline = focusSide();
  check.selectedOutline = side(t.accentLine());
  // Muted sets an unchecked box apart from a disabled one, whose outline uses border.
  check.restOutline = side(muted);

  theme.radio = RadioLook{20, t.border, t.accentLight, muted};

  SwitchLook& toggle = theme.switchLook;
  toggle.disabledThumb = t.border;
  toggle.selectedThumb = t.accentLight;
  toggle.restThumb = muted;
  toggle.selectedTrack = t.accentDim;
  toggle.restTrack = kTransparent;
  toggle.selectedTrackOutline = t.accentLine();
  toggle.restTrackOutline = t.border;
  toggle.trackOutlineWidth = t.strokeThin;

  theme.textSelection = TextSelectionLook{t.accent, t.accent, t.accentDim};
  return theme;
}

// Carries the theme over to Qt's colour roles, for widgets and styles that read a QPalette and not
// the looks. The groups differ only in WindowText, Text and ButtonText, which turn to
// disabledColor when disabled; the other roles are the same in all three.
QPalette AppTheme::palette() const {
  // A theme that was put together without tokens still gets link colours this way.
  const LarkTokens& t = tokens ? *tokens : LarkTokens::builtIn();
  QPalette p;
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool disabled = group == QPalette::Disabled;
    const QColor text = disabled ? disabledColor : colorScheme.onSurface;
    p.setColor(group, QPalette::Window, scaffoldBackground);
    p.setColor(group, QPalette::WindowText, text);
    p.setColor(group, QPalette::Base, textField.fill);
    p.setColor(group, QPalette::AlternateBase, cardColor);
    p.setColor(group, QPalette::Text, text);
    p.setColor(group, QPalette::Button, canvasColor);
    p.setColor(group, QPalette::ButtonText, text);
    p.setColor(group, QPalette::BrightText, colorScheme.error);
    p.setColor(group, QPalette::PlaceholderText, hintColor);
    p.setColor(group, QPalette::ToolTipBase, tooltip.surface.background);
    p.setColor(group, QPalette::ToolTipText, tooltip.textStyle.color);
    p.setColor(group, QPalette::Highlight, textSelection.selectionColor);
    p.setColor(group, QPalette::HighlightedText, listRow.selectedColor);
    p.setColor(group, QPalette::Link, t.link());
    p.setColor(group, QPalette::LinkVisited, t.link());
    // Styles shade bevels with these; nothing of ours is shaded, so they are the outline colours.
    p.setColor(group, QPalette::Light, colorScheme.outline);
    p.setColor(group, QPalette::Midlight, colorScheme.outline);
    p.setColor(group, QPalette::Mid, dividerColor);
    p.setColor(group, QPalette::Dark, colorScheme.outlineVariant);
    p.setColor(group, QPalette::Shadow, shadowColor);
  }
  return p;
}

// Looks for the nearest themed widget upwards, starting with the widget itself, then for the
// application's theme, then uses the built-in one; the result is not null. A null widget skips the
// walk. Nothing is cached per widget, so a widget moved to another parent gets the right theme on
// the next call.
AppThemePtr AppTheme::of(const QWidget* widget) {
  if (const ThemeRegistry* registry = ThemeRegistry::find()) {
    // Saves the walk up the parents while no subtree has a theme of its own.
    if (!registry->subtrees.isEmpty()) {
      // parentWidget() also leads from a dialog to the widget it was created under, so a dialog
      // takes the theme of that subtree.
      for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const auto found = registry->subtrees.constFind(w);
        if (found != registry->subtrees.constEnd()) {
          return found.value();
        }
      }
    }
    if (registry->appTheme) {
      return registry->appTheme;
    }
  }
  // Built on the first call that gets this far and shared by later ones.
  static const AppThemePtr builtIn = std::make_shared<const AppTheme>(buildAppTheme());
  return builtIn;
}

namespace {

// The font database is thread-safe; the result is read only after the thread is joined.
struct FontThread {
  std::thread thread;
  bool ok = false;
  // A std::thread destroyed while still joinable ends the process through std::terminate, so a
  // program that exits without calling loadBundledFonts() has to wait here.
  ~FontThread() {
    if (thread.joinable()) {
      thread.join();
    }
  }
};

FontThread& fontThread() {
  static FontThread loading;
  return loading;
}

// The test of ok stands last, so the second file is tried even when the first one failed. If only
// the Medium file loads, it stays available and the result is still false. addApplicationFont
// reports failure as -1.
bool addBundledFonts() {
  bool ok = true;
  for (const char* file : {":/larkspan/fonts/Inter-Regular.otf", ":/larkspan/fonts/Inter-Medium.otf"}) {
    ok = QFile::exists(QString::fromLatin1(file)) &&
         QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0 && ok;
  }
  return ok;
}

// Does nothing without an application, after a recorded load, or while a worker has not been
// collected. A thread stays joinable after its function returned, so a finished worker counts here
// too. The result is recorded only when loadBundledFonts() is called.
void startLoadingBundledFonts() {
  QCoreApplication* app = QCoreApplication::instance();
  FontThread& loading = fontThread();
  if (app == nullptr || app->property(kFontsLoadedProperty).isValid() || loading.thread.joinable()) {
    return;
  }
  // The captured reference outlives the thread: it names the static in fontThread(), whose
  // destructor joins.
  loading.thread = std::thread([&loading] {
    loading.ok = addBundledFonts();
    QFontDatabase::families();  // builds the database, with the fonts just added, here rather than on the UI
                                // thread
  });
}

}  // namespace

// Returns whether both bundled fonts were loaded, and blocks while a worker is still at it.
// Without an application it returns false but records nothing, so a later call can still load
// them.
bool loadBundledFonts() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) {
    return false;
  }
  const QVariant loaded = app->property(kFontsLoadedProperty);
  if (loaded.isValid()) {
    return loaded.toBool();
  }
  FontThread& loading = fontThread();
  bool ok = false;
  if (loading.thread.joinable()) {
    // Joining also makes the worker's write to ok visible to this thread, so the read has to come
    // after it.
    loading.thread.join();
    ok = loading.ok;
  } else {
    ok = addBundledFonts();
  }
  app->setProperty(kFontsLoadedProperty, ok);
  return ok;
}

// An empty string means that the resource could not be opened.
QString bundledFontLicense() {
  QFile file(QStringLiteral(":/assets/fonts/Inter/OFL.txt"));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Installs a theme for the whole application and may be called again with another one. The theme
// must not be null: it is dereferenced below, and null does not clear a theme here as it does in
// the overload for a widget.
void applyAppTheme(QApplication& app, AppThemePtr theme, BundledFonts fonts) {
  Q_ASSERT(theme != nullptr);
  if (fonts == BundledFonts::load) {
    loadBundledFonts();
  } else if (fonts == BundledFonts::onThread) {
    // Returns without waiting, so the fonts may arrive after the rest of this function has run.
    startLoadingBundledFonts();
  }
  FocusHighlight::instance();  // so that input before the first focus ring sets the highlight mode
  // Recorded before the style, palettes and fonts are set, because those send change events, and a
  // widget that calls AppTheme::of while handling one should find the new theme.
  ThemeRegistry::ensure()->appTheme = theme;
  // A second theme keeps the LarkStyle already in place. The application takes ownership of a new
  // one.
  if (qobject_cast<LarkStyle*>(app.style()) == nullptr) {
    app.setStyle(new LarkStyle());
  }
  // Setting the palette without a class name drops the palettes set per class, so the one for
  // QMenu has to be set after this.
  app.setPalette(theme->palette());
  QPalette menuPalette = theme->palette();
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    // Only the background differs from the application palette: menus take the popup surface in
    // place of the canvas.
    menuPalette.setColor(group, QPalette::Window, theme->popupMenu.background);
  }
  QApplication::setPalette(menuPalette, "QMenu");

  // Like the palette, this call resets the fonts set per class, so the calls below must follow it.
  app.setFont(theme->textTheme.bodyMedium.font);
  // Fields type in body large; tab labels are body small (the style sets the weight per tab).
  QApplication::setFont(theme->textField.inputStyle.font, "QLineEdit");
  QApplication::setFont(theme->textField.inputStyle.font, "QTextEdit");
  QApplication::setFont(theme->textField.inputStyle.font, "QPlainTextEdit");
  QApplication::setFont(theme->textField.inputStyle.font, "QComboBox");
  QApplication::setFont(theme->tabBar.labelStyle.font, "QTabBar");
  QApplication::setFont(theme->popupMenuTextStyle.font, "QMenu");

  QToolTip::setFont(theme->tooltip.textStyle.font);
  // Sets both pairs of roles, so the tip has the same colours whether it is painted with the
  // tooltip roles or with the window roles.
  QPalette tipPalette = QToolTip::palette();
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    tipPalette.setColor(group, QPalette::ToolTipBase, theme->tooltip.surface.background);
    tipPalette.setColor(group, QPalette::ToolTipText, theme->tooltip.textStyle.color);
    tipPalette.setColor(group, QPalette::Window, theme->tooltip.surface.background);
    tipPalette.setColor(group, QPalette::WindowText, theme->tooltip.textStyle.color);
  }
  QToolTip::setPalette(tipPalette);
}

// Themes one widget and what lies below it; a null theme takes that away again. root itself must
// not be null, since both paths dereference it.
void applyAppTheme(QWidget* root, AppThemePtr theme) {
  ThemeRegistry* registry = ThemeRegistry::ensure();
  if (theme == nullptr) {
    registry->subtrees.remove(root);
    // A default palette and font have nothing set explicitly, so root inherits both from its
    // surroundings again.
    root->setPalette(QPalette());
    root->setFont(QFont());
    return;
  }
  // Replacing the theme of a root that already has one adds no further connection. The registry is
  // the context object, so the connection ends with it and the lambda cannot run on a destroyed
  // registry.
  if (!registry->subtrees.contains(root)) {
    QObject::connect(root, &QObject::destroyed, registry,
                     [registry](QObject* gone) { registry->subtrees.remove(gone); });
  }
  // Stored before the palette and font change, for the same reason as in the overload for the
  // application.
  registry->subtrees.insert(root, theme);
  root->setPalette(theme->palette());
  root->setFont(theme->textTheme.bodyMedium.font);
  // Two themes can have equal palettes and fonts but different looks, so a repaint is asked for in
  // any case.
  root->update();
}

}  // namespace larkspan
