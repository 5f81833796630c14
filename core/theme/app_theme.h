#pragma once

#include <QColor>
#include <QFlags>
#include <QFont>
#include <QMarginsF>
#include <QMetaType>
#include <QPalette>
#include <QSizeF>
#include <memory>
#include <optional>

#include "core/theme/lark_tokens.h"

class QApplication;
class QFontMetricsF;
class QPainter;
class QRectF;
class QWidget;

namespace larkspan {

// The client's one theme, a dark one, as a plain value built from the tokens by buildAppTheme().
//
// How it reaches Qt Widgets:
// - applyAppTheme(QApplication&, ...) installs LarkStyle (a QProxyStyle over Fusion that paints Qt's own
//   controls by the looks below: flat, no shadows, no hover or press tints, 1-px outlines, radii from the
//   tokens), the palette of the colour roles, the default and per-class fonts, and the tooltip look.
// - applyAppTheme(QWidget*, ...) places a theme over one subtree: AppTheme::of and LarkTokensContext find it,
//   LarkStyle paints that subtree by it, and its palette and default font propagate from the subtree's root.
// - Components of our own read AppTheme::of(widget) and LarkTokensContext::tokens(widget) when they paint and
//   use the looks and state rules here, so Qt's controls and ours follow the same rules.
// The theme itself draws no focus colours beyond the focus outlines of buttons, chips, check boxes and
// fields; FocusRing marks focus everywhere else.

enum class Brightness { Light, Dark };

// The interaction states a control is in. The state rules of the looks below take a set of them and are
// tried top to bottom; the first that matches wins.
enum class ControlState : unsigned {
  Disabled = 0x01,
  Selected = 0x02,  // checked, on, the current tab or destination
  Focused = 0x04,
  Hovered = 0x08,
  Pressed = 0x10,
  Dragged = 0x20,
  Error = 0x40,  // text fields showing an error
};
Q_DECLARE_FLAGS(ControlStates, ControlState)
Q_DECLARE_OPERATORS_FOR_FLAGS(ControlStates)

// A border line of one width and colour.
struct Outline {
  QColor color;
  qreal width = 0;
  bool operator==(const Outline&) const = default;
};

// A 1-px (strokeThin) outline in `color`.
Outline side(const QColor& color);
// The focus outline: strokeThick (2) in accent.
Outline focusSide();

// A rounded rectangle of one corner radius, with a border line only when an outline is given.
struct RoundedShape {
  qreal radius = 0;
  std::optional<Outline> outline;
  bool operator==(const RoundedShape&) const = default;
};
RoundedShape rounded(qreal radius, std::optional<Outline> outline = std::nullopt);

// One text style: the font (family "Inter" with sans-serif fallbacks, size, weight, letter spacing) plus the
// colour and the line height, which QFont does not carry. Sizes are logical pixels; `lineHeight` is a factor
// of `size`, and the extra leading of a line is split evenly above and below the glyphs (see baseline()).
// Qt widgets that lay text out themselves (QLabel, QLineEdit) use the font's natural line spacing; components
// of our own use lineHeightPixels() and drawTextLine(). QFont keeps letter spacing to 1/64 px.
struct LarkTextStyle {
  QFont font;
  qreal size = 0;
  qreal lineHeight = 1;
  qreal letterSpacing = 0;
  QColor color;

  qreal lineHeightPixels() const { return size * lineHeight; }
  // Where the baseline of a line of this style lies below the top of its line box.
  qreal baseline() const;
  LarkTextStyle withColor(const QColor& color) const;
  LarkTextStyle withWeight(QFont::Weight weight) const;
  bool operator==(const LarkTextStyle&) const = default;
};

// Makes one text style: size = nominal size x typeScale of `tokens`, letter spacing = trackingEm x size.
// If "Inter" is missing the font falls back to the platform's sans-serif family.
LarkTextStyle textStyle(const LarkTokens& tokens, const QColor& color, QFont::Weight weight,
                        qreal nominalSize, qreal lineHeight, qreal trackingEm = 0);

// Gives `widget` the font and foreground colour of `style` (window text, text and button text roles).
void applyTextStyle(QWidget* widget, const LarkTextStyle& style);

// Draws one line of text in `style`, its line box centred vertically in `box`, elided at the right when it
// does not fit; `alignment` takes the horizontal flags.
void drawTextLine(QPainter& painter, const QRectF& box, const QString& text, const LarkTextStyle& style,
                  Qt::Alignment alignment = Qt::AlignLeft);

// The fifteen styles of the text theme.
struct TextTheme {
  LarkTextStyle displayLarge, displayMedium, displaySmall;
  LarkTextStyle headlineLarge, headlineMedium, headlineSmall;
  LarkTextStyle titleLarge, titleMedium, titleSmall;
  LarkTextStyle bodyLarge, bodyMedium, bodySmall;
  LarkTextStyle labelLarge, labelMedium, labelSmall;
  bool operator==(const TextTheme&) const = default;
};

// Four further styles for small print, made from the tokens a widget reads through LarkTokensContext.
// The overline styles do not change case; screens upper-case the text themselves.
struct LarkTextStyles {
  static LarkTextStyle captionSmall(const LarkTokens& tokens);
  static LarkTextStyle overline(const LarkTokens& tokens);
  static LarkTextStyle overlineSmall(const LarkTokens& tokens);
  static LarkTextStyle micro(const LarkTokens& tokens);
};

// The colour roles of the scheme.
struct ColorScheme {
  Brightness brightness = Brightness::Dark;
  QColor primary, onPrimary, secondary, onSecondary, error, onError, surface, onSurface;
  QColor primaryContainer, onPrimaryContainer, secondaryContainer, onSecondaryContainer;
  QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer, errorContainer, onErrorContainer;
  QColor surfaceDim, surfaceBright, surfaceContainerLowest, surfaceContainerLow, surfaceContainer;
  QColor surfaceContainerHigh, surfaceContainerHighest, onSurfaceVariant, outline, outlineVariant;
  QColor shadow, surfaceTint, inverseSurface, onInverseSurface, inversePrimary;
  bool operator==(const ColorScheme&) const = default;
};

// Whether interactive controls pad their hit area to kMinInteractive (48) or shrink it to their visible box.
enum class TapTargetSize { Padded, ShrinkWrap };
inline constexpr qreal kMinInteractive = 48.0;

// Visual density; the theme uses the standard density (0, 0). A control's sizes shift by 4 x density.
struct VisualDensity {
  qreal horizontal = 0;
  qreal vertical = 0;
  qreal dx() const { return horizontal * 4; }
  qreal dy() const { return vertical * 4; }
  bool operator==(const VisualDensity&) const = default;
};

// The look of one kind of push button. Every button kind comes from buttonStyle(); a widget can carry its
// own variant (setButtonStyle in lark_style.h), e.g. muted text or no padding.
struct ButtonStyle {
  QColor activeTextColor;  // hovered or pressed
  QColor restTextColor;
  QColor disabledTextColor;
  QSizeF minimumSize;
  QMarginsF padding;
  LarkTextStyle textStyle;  // its colour is not used: the text colour comes from the state rules
  std::optional<QColor> outlineColor;
  std::optional<QColor> activeOutlineColor;
  QColor disabledOutlineColor;
  Outline focusOutline;
  qreal radius = 0;
  TapTargetSize tapTargetSize = TapTargetSize::Padded;

  QColor foreground(ControlStates states) const;               // text and icon
  std::optional<Outline> outline(ControlStates states) const;  // none: no border line
  bool operator==(const ButtonStyle&) const = default;
};

ButtonStyle buttonStyle(const QColor& activeTextColor, const QColor& restTextColor, const QSizeF& minimumSize,
                        const QMarginsF& padding, const LarkTextStyle& textStyle,
                        std::optional<QColor> outlineColor = std::nullopt,
                        std::optional<QColor> activeOutlineColor = std::nullopt);
// The look of filled and raised buttons: accent outline, light-accent text, `style` at weight 500.
ButtonStyle primaryButtonStyle(const LarkTextStyle& style);
// 16.8 horizontal, 8.4 vertical.
QMarginsF outlinedButtonPadding();

struct IconButtonLook {
  QColor disabledColor, selectedColor, activeColor, restColor;
  Outline focusOutline;
  qreal radius = 0;
  qreal visualSize = 40;  // the drawn circle; the hit area is padded to 48
  qreal iconSize = 24;
  TapTargetSize tapTargetSize = TapTargetSize::Padded;
  QColor foreground(ControlStates states) const;
  std::optional<Outline> outline(ControlStates states) const;
  bool operator==(const IconButtonLook&) const = default;
};

struct FloatingActionButtonLook {
  QColor foreground, background;
  RoundedShape shape;  // a stadium
  LarkTextStyle extendedLabel;
  bool operator==(const FloatingActionButtonLook&) const = default;
};

struct ChipLook {
  QColor selectedFill, disabledLabel, selectedLabel, restLabel, restOutlineColor, iconColor, checkmarkColor;
  Outline focusOutline, selectedFocusOutline;
  LarkTextStyle labelStyle, secondaryLabelStyle;
  QMarginsF padding, labelPadding;
  qreal radius = 0;
  bool showCheckmark = false;
  QColor fill(ControlStates states) const;
  QColor label(ControlStates states) const;
  std::optional<Outline> outline(ControlStates states) const;
  bool operator==(const ChipLook&) const = default;
};

struct BadgeLook {
  QColor background, textColor;
  qreal largeSize = 0;
  LarkTextStyle textStyle;
  QMarginsF padding;
  bool operator==(const BadgeLook&) const = default;
};

struct SegmentedButtonLook {
  QColor selectedBackground, selectedForeground, restForeground;
  Outline outline;
  qreal radius = 0;
  LarkTextStyle labelStyle;  // at 400; 500 while selected
  QColor background(ControlStates states) const;
  QColor foreground(ControlStates states) const;
  LarkTextStyle textStyle(ControlStates states) const;
  bool operator==(const SegmentedButtonLook&) const = default;
};

struct NavigationBarLook {
  QColor background, indicatorColor, selectedColor, restColor;
  qreal indicatorRadius = 0;
  qreal labelGap = 0;  // above the labels, which are always shown
  qreal iconSize = 0;
  LarkTextStyle labelStyle;
  QColor foreground(ControlStates states) const;  // label and icon
  bool operator==(const NavigationBarLook&) const = default;
};

struct NavigationRailLook {
  QColor background, indicatorColor, selectedIconColor, iconColor;
  qreal indicatorRadius = 0;
  qreal iconSize = 0;
  LarkTextStyle selectedLabelStyle, labelStyle;
  bool operator==(const NavigationRailLook&) const = default;
};

struct TabBarLook {
  qreal labelTrailingSpace = 0;  // after each label; no other label padding
  qreal indicatorHeight = 0;
  QColor indicatorColor, baseLineColor;
  qreal baseLineHeight = 0;
  qreal tabHeight = kMinInteractive;
  LarkTextStyle selectedLabelStyle, labelStyle;
  bool operator==(const TabBarLook&) const = default;
};

struct TextFieldLook {
  QColor fill;
  QMarginsF contentPadding;
  LarkTextStyle inputStyle, labelStyle, hintStyle, helperStyle, counterStyle, errorStyle, affixStyle;
  QColor iconColor;
  qreal radius = 0;
  Outline enabledBorder, focusedBorder, errorBorder, focusedErrorBorder;
  Outline border(ControlStates states) const;
  // The height of a one-line field: the input line plus the vertical padding (44).
  qreal oneLineHeight() const;
  bool operator==(const TextFieldLook&) const = default;
};

// A panel: cards, dialogs, sheets, menus, snack bars, tooltips. Nothing in the theme is elevated: panels
// have no elevation, shadow or tint, only a fill and a 1-px outline.
struct SurfaceLook {
  QColor background;
  RoundedShape shape;
  bool operator==(const SurfaceLook&) const = default;
};

// Fills and outlines `rect` as `look` says, the outline inside the rect.
void paintSurface(QPainter& painter, const QRectF& rect, const SurfaceLook& look);
// A rounded rectangle of `radius` (clamped to half the shorter side) with `outline` drawn inside `rect`.
void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, const Outline& outline);

struct DialogLook {
  SurfaceLook surface;
  LarkTextStyle titleStyle, contentStyle;
  bool operator==(const DialogLook&) const = default;
};

struct BottomSheetLook {
  QColor background, modalBackground, dragHandleColor;
  qreal topRadius = 0, bottomRadius = 0;
  Outline outline;
  bool operator==(const BottomSheetLook&) const = default;
};

struct SnackBarLook {
  SurfaceLook surface;
  bool floating = true;
  LarkTextStyle contentStyle;
  QColor actionColor, disabledActionColor, closeIconColor;
  bool operator==(const SnackBarLook&) const = default;
};

struct TooltipLook {
  SurfaceLook surface;
  LarkTextStyle textStyle;
  bool operator==(const TooltipLook&) const = default;
};

struct DividerLook {
  QColor color;
  qreal thickness = 0;
  qreal space = 0;
  bool operator==(const DividerLook&) const = default;
};

struct ListRowLook {
  qreal radius = 0;
  QColor selectedColor, iconColor, tileColor, selectedTileColor;
  LarkTextStyle titleStyle, subtitleStyle, leadingAndTrailingStyle;
  QMarginsF contentPadding;
  qreal horizontalTitleGap = 0;
  qreal minVerticalPadding = 0;
  bool operator==(const ListRowLook&) const = default;
};

struct ProgressLook {
  QColor color, linearTrackColor, circularTrackColor, refreshBackground;
  qreal linearMinHeight = 0;
  bool operator==(const ProgressLook&) const = default;
};

struct ScrollBarLook {
  QColor trackColor, trackBorderColor, activeThumbColor, restThumbColor;
  qreal radius = 0;
  QColor thumb(ControlStates states) const;  // hovered or dragged: active
  bool operator==(const ScrollBarLook&) const = default;
};

struct CheckBoxLook {
  qreal radius = 0;
  qreal size = 18;
  QColor selectedFill, disabledCheckmark, checkmark;
  Outline disabledOutline, focusOutline, selectedOutline, restOutline;
  QColor fill(ControlStates states) const;
  QColor checkmarkColor(ControlStates states) const;
  Outline outline(ControlStates states) const;
  bool operator==(const CheckBoxLook&) const = default;
};

struct RadioLook {
  qreal size = 20;
  QColor disabledColor, selectedColor, restColor;
  QColor fill(ControlStates states) const;
  bool operator==(const RadioLook&) const = default;
};

struct SwitchLook {
  QColor disabledThumb, selectedThumb, restThumb, selectedTrack, restTrack, selectedTrackOutline,
      restTrackOutline;
  qreal trackOutlineWidth = 0;
  QColor thumb(ControlStates states) const;
  QColor track(ControlStates states) const;
  QColor trackOutline(ControlStates states) const;
  bool operator==(const SwitchLook&) const = default;
};

struct AppBarLook {
  QColor background, foreground;
  LarkTextStyle toolbarTextStyle, titleStyle;
  bool operator==(const AppBarLook&) const = default;
};

struct TextSelectionLook {
  QColor cursorColor, handleColor, selectionColor;
  bool operator==(const TextSelectionLook&) const = default;
};

struct AppTheme {
  Brightness brightness = Brightness::Dark;
  QString fontFamily;
  std::optional<LarkTokens> tokens;  // the theme's one extension; absent in a theme built without it

  QColor scaffoldBackground, canvasColor, cardColor, dividerColor, hintColor, disabledColor;
  QColor shadowColor, splashColor, highlightColor, hoverColor, focusColor;  // all transparent
  bool pressRipple = false;                                                 // no ink anywhere
  QColor iconColor, primaryIconColor;
  TapTargetSize tapTargetSize = TapTargetSize::Padded;
  VisualDensity visualDensity;

  ColorScheme colorScheme;
  TextTheme textTheme;
  TextTheme primaryTextTheme;

  AppBarLook appBar;
  ButtonStyle primaryButton;  // filled and raised buttons
  ButtonStyle outlinedButton;
  ButtonStyle textButton;
  IconButtonLook iconButton;
  FloatingActionButtonLook floatingActionButton;
  ChipLook chip;
  BadgeLook badge;
  SegmentedButtonLook segmentedButton;
  NavigationBarLook navigationBar;
  NavigationRailLook navigationRail;
  TabBarLook tabBar;
  TextFieldLook textField;
  SurfaceLook card;
  DialogLook dialog;
  BottomSheetLook bottomSheet;
  DividerLook divider;
  ListRowLook listRow;
  ProgressLook progress;
  SurfaceLook popupMenu;
  LarkTextStyle popupMenuTextStyle;
  SurfaceLook menu;
  SnackBarLook snackBar;
  TooltipLook tooltip;
  ScrollBarLook scrollBar;
  CheckBoxLook checkBox;
  RadioLook radio;
  SwitchLook switchLook;
  TextSelectionLook textSelection;

  // The palette of the colour roles: window canvas, base (field fill) surface, text textPrimary, disabled
  // text textMuted, selection accentDim with accentLight text, links `link`.
  QPalette palette() const;

  // The theme in effect for `widget`: the one placed over its nearest ancestor (itself included) with
  // applyAppTheme, else the application's, else the built-in theme. Never null; `widget` may be null.
  static std::shared_ptr<const AppTheme> of(const QWidget* widget);

  bool operator==(const AppTheme&) const = default;
};

using AppThemePtr = std::shared_ptr<const AppTheme>;

// The complete theme from the built-in tokens. No side effects: two calls give equal themes.
AppTheme buildAppTheme();

// Whether applyAppTheme loads the bundled fonts itself, or leaves that (loadBundledFonts) to the caller, who
// must do it before any text is laid out: the first use of fonts costs tens of milliseconds, which a window
// with nothing on it yet need not wait for. With `onThread` they are registered, and the font database built,
// on a thread of its own meanwhile; the caller's loadBundledFonts waits for it. Nothing on the UI thread may
// lay out text in between.
enum class BundledFonts { load, byCaller, onThread };

// Makes `theme` the application's theme (see the top of this file). Call it once the QApplication exists and
// before the first window is built, so that buttons get the style's focus policy (they take focus from the
// keyboard, not from clicks). Also loads the bundled Inter fonts, unless `fonts` says the caller does.
void applyAppTheme(QApplication& app, AppThemePtr theme, BundledFonts fonts = BundledFonts::load);
// Places `theme` over `root` and its descendants (null takes it off again). The per-class fonts (fields,
// tabs, menus) and the tooltip look stay those of the application's theme.
void applyAppTheme(QWidget* root, AppThemePtr theme);

// Registers the bundled Inter fonts (400 and 500) with Qt once per application (or waits for the thread
// applyAppTheme started for that). False when this build has no bundled fonts; text then uses an installed
// "Inter" or the sans-serif fallback.
bool loadBundledFonts();

// The licence text of the bundled Inter font (SIL Open Font License 1.1), empty when this build has none.
QString bundledFontLicense();

}  // namespace larkspan

Q_DECLARE_METATYPE(larkspan::AppThemePtr)
