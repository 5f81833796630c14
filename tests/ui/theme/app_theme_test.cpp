/*
 * Checks the theme at three levels: the values a built theme carries, the look each control takes
 * for a set of states, and what reaches live Qt widgets. The first two levels mostly read a
 * freshly built theme as plain data, with expected colours taken from the built-in tokens. The
 * widget tests first install the theme on the application, because style, palette and class fonts
 * are shared by the whole process. Rules that overlap are tested with combined states, so the
 * order in which they are tried matters as much as their results.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QToolTip>

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "tests/ui/theme/theme_test_support.h"

namespace larkspan {
namespace {

using testing::useAppTheme;

// Expected colours are read from here instead of being written out, so a new palette value does
// not break the state tests, but giving a role a different token does.
const LarkTokens& t = LarkTokens::builtIn();

TEST(ThemeBuildTest, TwoBuildsGiveEqualThemes) {
  EXPECT_EQ(buildAppTheme(), buildAppTheme());
}

TEST(ThemeBuildTest, TheThemeCarriesTheBuiltInTokensAndItsDerivedRoles) {
  const AppTheme theme = buildAppTheme();
  ASSERT_TRUE(theme.tokens.has_value());
  EXPECT_EQ(*theme.tokens, t);
  // These roles come from token functions rather than stored tokens, so they should follow when
  // the tokens behind them change.
  EXPECT_EQ(theme.colorScheme.outlineVariant, t.divider());
  EXPECT_EQ(theme.switchLook.trackOutline(ControlState::Selected), t.accentLine());
  EXPECT_EQ(theme.dividerColor, t.divider());
}

TEST(ThemeTextStyleTest, SizeIsTheNominalSizeTimesTheTypeScaleOfTheGivenTokens) {
  for (const qreal scale : {0.7, 1.0, 0.5}) {
    LarkTokens tokens;
    tokens.typeScale = scale;
    // At scale 0.7 a nominal 20 becomes 14 pixels. The spacing factor 0.1 then gives 1.4 pixels
    // and the line factor 1.3 gives 18.2, so both follow the scaled size. At 96 dots per inch, 14
    // pixels is a font of 10.5 points.
    const LarkTextStyle style = textStyle(tokens, t.textPrimary, QFont::Medium, 20, 1.3, 0.1);
    EXPECT_DOUBLE_EQ(style.size, 20 * scale);
    EXPECT_DOUBLE_EQ(style.letterSpacing, 0.1 * 20 * scale);
    EXPECT_DOUBLE_EQ(style.lineHeightPixels(), 20 * scale * 1.3);
    // The font renders at that fractional logical-pixel size and spacing.
    EXPECT_NEAR(style.font.pointSizeF() * 96.0 / 72.0, 20 * scale, 1e-9);
    EXPECT_EQ(style.font.letterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_NEAR(style.font.letterSpacing(), 0.1 * 20 * scale, 1.0 / 64) << "Qt keeps 1/64 px";
    EXPECT_EQ(style.font.weight(), QFont::Medium);
  }
}

TEST(ThemeTextStyleTest, TheExtraStylesTakeTheTokensTheyAreGiven) {
  // The scale, weight and colour are set on this copy and passed in, so a style that read the
  // shared tokens instead would be caught. A scale of 1.0 keeps the nominal sizes visible: 15
  // times 0.08 gives the overline's spacing of 1.2.
  LarkTokens tokens;
  tokens.typeScale = 1.0;
  tokens.weightRegular = QFont::Light;
  tokens.textMuted = QColor::fromRgba(0xFF445566);
  const LarkTextStyle overline = LarkTextStyles::overline(tokens);
  EXPECT_DOUBLE_EQ(overline.size, 15);
  EXPECT_NEAR(overline.letterSpacing, 1.2, 1e-9);
  EXPECT_EQ(overline.font.weight(), QFont::Light);
  EXPECT_EQ(overline.color, tokens.textMuted);
  EXPECT_DOUBLE_EQ(LarkTextStyles::overlineSmall(tokens).letterSpacing, 0.08 * 14);
  EXPECT_DOUBLE_EQ(LarkTextStyles::micro(tokens).size, 13);
  EXPECT_DOUBLE_EQ(LarkTextStyles::captionSmall(tokens).letterSpacing, 0);
}

TEST(ThemeTextStyleTest, BodyLargeIsATwentyPixelLineSoAFieldIs44High) {
  const AppTheme theme = buildAppTheme();
  EXPECT_NEAR(theme.textTheme.bodyLarge.lineHeightPixels(), 20.0, 1e-9);
  EXPECT_NEAR(theme.textField.contentPadding.top(), 12.0, 1e-9);
  // The height is the 20 pixel line plus 12 pixels of padding above and 12 below. Changing the
  // body size or its line factor changes the field height too.
  EXPECT_NEAR(theme.textField.oneLineHeight(), 44.0, 1e-9);
}

TEST(ThemeTextStyleTest, TheBundledInterIsUsedAtBothWeights) {
  useAppTheme();
  ASSERT_TRUE(loadBundledFonts()) << "this build should carry the Inter font from fonts-inter";
  const TextTheme& text = buildAppTheme().textTheme;
  // QFontInfo describes the font that Qt really found, not the one requested, so a substitute for
  // Inter or for one of its weights would show up here.
  const QFontInfo regular(text.bodyMedium.font);
  EXPECT_EQ(regular.family(), QStringLiteral("Inter"));
  EXPECT_EQ(regular.weight(), 400);
  const QFontInfo strong(text.titleSmall.font);
  EXPECT_EQ(strong.family(), QStringLiteral("Inter"));
  EXPECT_EQ(strong.weight(), 500);
  EXPECT_EQ(QFontInfo(text.displayLarge.font).pixelSize(), 38);  // 37.8
  EXPECT_TRUE(bundledFontLicense().contains(QStringLiteral("OFL-1.1")));
}

TEST(ThemeTextStyleTest, FontsRegisteredOnAThreadAreThereOnceWaitedFor) {
  applyAppTheme(*qApp, std::make_shared<const AppTheme>(buildAppTheme()), BundledFonts::onThread);
  // Registration was started on another thread, so this call has to wait for it before any font is
  // looked up.
  ASSERT_TRUE(loadBundledFonts());
  EXPECT_TRUE(loadBundledFonts()) << "a second call only reports";
  const TextTheme& text = buildAppTheme().textTheme;
  EXPECT_EQ(QFontInfo(text.bodyMedium.font).family(), QStringLiteral("Inter"));
  EXPECT_EQ(QFontInfo(text.titleSmall.font).weight(), 500);
  EXPECT_EQ(QFontDatabase::families().count(QStringLiteral("Inter")), 1) << "registered once";
}

TEST(ThemeTextStyleTest, AMissingFamilyFallsBackToASansSerifFont) {
  LarkTokens tokens;
  tokens.fontFamily = QStringLiteral("Larkspan Missing Family");
  const QFontInfo info(textStyle(tokens, t.textPrimary, QFont::Normal, 19, 1.5).font);
  EXPECT_NE(info.family(), tokens.fontFamily);
  EXPECT_FALSE(info.family().isEmpty());
  // The request names a family that does not exist, and the substitute must be proportional; a
  // fixed-pitch one would mean that the fallback hint was lost.
  EXPECT_FALSE(info.fixedPitch());
}

TEST(ThemeTextStyleTest, BaselineSplitsTheExtraLeadingEvenly) {
  const LarkTextStyle style = buildAppTheme().textTheme.bodyMedium;
  const QFontMetricsF metrics(style.font);
  // A line is taller than its glyphs, and the rest is shared equally. With a line of 30 and ascent
  // plus descent of 24, 3 would lie above the ascent and 3 below the descent.
  const qreal above = style.baseline() - metrics.ascent();
  const qreal below = style.lineHeightPixels() - style.baseline() - metrics.descent();
  EXPECT_GT(above, 0);
  EXPECT_NEAR(above, below, 1e-6);
}

// ---- State rules: each control's rules are tried top to bottom ----

struct ButtonCase {
  const char* name;
  // A pointer to member selects which of the theme's button styles the row tests, so one table can
  // cover all three kinds.
  ButtonStyle AppTheme::*style;
  ControlStates states;
  QColor foreground;
  // The value nullopt means that no outline is drawn, as for a text button without focus.
  std::optional<Outline> outline;
};

TEST(ThemeStateRulesTest, ButtonStates) {
  const AppTheme theme = buildAppTheme();
  using S = ControlState;
  const Outline focus{t.accent, 2};
  // Rows with two states fix the order of the rules. Focus beats hover for the outline, and
  // disabled beats focus, so a disabled button never shows the focus ring.
  const ButtonCase cases[] = {
      {"primary at rest", &AppTheme::primaryButton, {}, t.accentLight, side(t.accent)},
      {"primary hovered", &AppTheme::primaryButton, S::Hovered, t.accentLight, side(t.accentLight)},
      {"primary focused and hovered", &AppTheme::primaryButton, S::Focused | S::Hovered, t.accentLight,
       focus},
      {"primary disabled", &AppTheme::primaryButton, S::Disabled, t.textMuted, side(t.border)},
      {"outlined at rest", &AppTheme::outlinedButton, {}, t.textSecondary(), side(t.border)},
      {"outlined pressed", &AppTheme::outlinedButton, S::Pressed, t.textPrimary, side(t.textMuted)},
      {"outlined disabled and focused", &AppTheme::outlinedButton, S::Disabled | S::Focused, t.textMuted,
       side(t.border)},
      {"text at rest", &AppTheme::textButton, {}, t.link(), std::nullopt},
      {"text hovered", &AppTheme::textButton, S::Hovered, t.accentLight, std::nullopt},
      {"text focused", &AppTheme::textButton, S::Focused, t.link(), focus},
      {"text disabled", &AppTheme::textButton, S::Disabled, t.textMuted, std::nullopt},
  };
  for (const ButtonCase& c : cases) {
    const ButtonStyle& style = theme.*(c.style);
    EXPECT_EQ(style.foreground(c.states), c.foreground) << c.name;
    EXPECT_EQ(style.outline(c.states), c.outline) << c.name;
  }
}

TEST(ThemeStateRulesTest, ChipStates) {
  const ChipLook& chip = buildAppTheme().chip;
  using S = ControlState;
  // Fully transparent but still a valid colour, which is how a fill says that nothing is painted.
  // Outlines use nullopt for that.
  const QColor none = QColor::fromRgba(0);
  // Selected with focus has a rule of its own that must come before the two single ones: selected
  // alone draws no outline, and focus alone draws the darker accent.
  EXPECT_EQ(chip.outline(S::Selected | S::Focused), (Outline{t.accentLight, 2}));
  EXPECT_EQ(chip.outline(S::Selected), std::nullopt);
  EXPECT_EQ(chip.outline(S::Focused), (Outline{t.accent, 2}));
  EXPECT_EQ(chip.outline({}), side(t.border));
  // Disabled is tried before selected, so the chip regains its plain border, loses its fill and
  // mutes its label.
  EXPECT_EQ(chip.outline(S::Selected | S::Disabled), side(t.border));
  EXPECT_EQ(chip.fill(S::Selected), t.accent);
  EXPECT_EQ(chip.fill(S::Selected | S::Disabled), none);
  EXPECT_EQ(chip.label(S::Selected | S::Disabled), t.textMuted);
  EXPECT_EQ(chip.label(S::Selected), t.canvas);
  EXPECT_EQ(chip.label({}), t.textSecondary());
}

TEST(ThemeStateRulesTest, IconButtonCheckBoxAndSwitchStates) {
  const AppTheme theme = buildAppTheme();
  using S = ControlState;
  const QColor none = QColor::fromRgba(0);
  EXPECT_EQ(theme.iconButton.foreground(S::Disabled | S::Selected), t.border);
  // Selected comes before hover here, so pointing at a chosen icon does not change its colour.
  EXPECT_EQ(theme.iconButton.foreground(S::Selected | S::Hovered), t.accent);
  EXPECT_EQ(theme.iconButton.foreground(S::Pressed), t.textPrimary);
  EXPECT_EQ(theme.iconButton.foreground({}), t.textMuted);
  // A disabled icon button draws no outline even with focus, unlike the check box below, which
  // keeps its plain border when disabled.
  EXPECT_EQ(theme.iconButton.outline(S::Focused | S::Disabled), std::nullopt);
  EXPECT_EQ(theme.iconButton.outline(S::Focused), (Outline{t.accent, 2}));

  EXPECT_EQ(theme.checkBox.outline(S::Disabled | S::Focused | S::Selected), side(t.border));
  EXPECT_EQ(theme.checkBox.outline(S::Focused | S::Selected), (Outline{t.accent, 2}));
  EXPECT_EQ(theme.checkBox.outline(S::Selected), side(t.accentLine()));
  EXPECT_EQ(theme.checkBox.outline({}), side(t.textMuted));
  EXPECT_EQ(theme.checkBox.fill(S::Selected | S::Disabled), none);
  EXPECT_EQ(theme.checkBox.checkmarkColor(S::Selected | S::Disabled), t.textMuted);

  EXPECT_EQ(theme.switchLook.track(S::Selected), t.accentDim);
  // A disabled switch that is on loses its track fill, and its outline and thumb both take the
  // border colour.
  EXPECT_EQ(theme.switchLook.track(S::Selected | S::Disabled), none);
  EXPECT_EQ(theme.switchLook.trackOutline(S::Selected | S::Disabled), t.border);
  EXPECT_EQ(theme.switchLook.thumb(S::Selected | S::Disabled), t.border);
  EXPECT_EQ(theme.radio.fill(S::Selected), t.accentLight);
  EXPECT_EQ(theme.scrollBar.thumb(S::Dragged), t.textMuted);
  EXPECT_EQ(theme.scrollBar.thumb({}), t.border);
}

TEST(ThemeStateRulesTest, TextFieldAndSegmentStates) {
  const AppTheme theme = buildAppTheme();
  using S = ControlState;
  // From here each line drops the state that won on the line before: disabled first, then error
  // with focus, then error, then focus, then rest. An error keeps its own colour under focus and
  // only gains the wider outline.
  EXPECT_EQ(theme.textField.border(S::Disabled | S::Error | S::Focused), side(t.border));
  EXPECT_EQ(theme.textField.border(S::Error | S::Focused), (Outline{t.accentLight, 2}));
  EXPECT_EQ(theme.textField.border(S::Error), side(t.accentLight));
  EXPECT_EQ(theme.textField.border(S::Focused), (Outline{t.accent, 2}));
  EXPECT_EQ(theme.textField.border({}), side(t.border));

  EXPECT_EQ(theme.segmentedButton.background(S::Selected), t.border);
  EXPECT_EQ(theme.segmentedButton.background(S::Selected | S::Disabled), QColor::fromRgba(0));
  EXPECT_EQ(theme.segmentedButton.textStyle(S::Selected).font.weight(), QFont::Medium);
  // Being disabled also removes the heavier weight of a selected segment, not only its background.
  EXPECT_EQ(theme.segmentedButton.textStyle(S::Selected | S::Disabled).font.weight(), QFont::Normal);
  EXPECT_EQ(theme.segmentedButton.foreground(S::Selected | S::Disabled), t.textMuted);
}

// ---- The theme applied to widgets ----

TEST(ThemeWidgetTest, WidgetsGetThePaletteAndFontsOfTheTheme) {
  const AppThemePtr theme = useAppTheme();
  // The cast succeeds only if the application's style is the theme's own one, which the widget
  // checks below rely on.
  EXPECT_NE(qobject_cast<LarkStyle*>(QApplication::style()), nullptr);

  QWidget page;
  auto* label = new QLabel(QStringLiteral("Circles"), &page);
  auto* field = new QLineEdit(&page);
  auto* tabs = new QTabBar(&page);
  page.ensurePolished();  // class fonts reach widgets when they are polished, as on showing
  // Polishing is asked for on each descendant by name, since the page is never shown and its
  // children would otherwise keep their default fonts.
  for (QWidget* w : page.findChildren<QWidget*>()) {
    w->ensurePolished();
  }
  const QPalette palette = label->palette();
  EXPECT_EQ(palette.color(QPalette::Active, QPalette::Window), t.canvas);
  EXPECT_EQ(palette.color(QPalette::Active, QPalette::WindowText), t.textPrimary);
  EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::WindowText), t.textMuted);
  EXPECT_EQ(palette.color(QPalette::Active, QPalette::Highlight), t.accentDim);
  EXPECT_EQ(field->palette().color(QPalette::Active, QPalette::Base), t.surface);
  EXPECT_EQ(field->palette().color(QPalette::Active, QPalette::PlaceholderText), t.textMuted);

  // Labels, fields and tabs each take a different text style, so a single application-wide font
  // would not pass these checks.
  EXPECT_EQ(label->font(), theme->textTheme.bodyMedium.font);
  EXPECT_EQ(field->font(), theme->textTheme.bodyLarge.font);
  EXPECT_EQ(tabs->font(), theme->tabBar.labelStyle.font);
  EXPECT_EQ(QToolTip::font(), theme->tooltip.textStyle.font);
}

TEST(ThemeWidgetTest, OneLineFieldsAre44High) {
  useAppTheme();
  QLineEdit field;
  // This is the same 44 as in the theme's own sums, but measured through the installed style,
  // which has to add the padding itself. The combo box must match so that the two line up in a
  // form.
  EXPECT_EQ(field.sizeHint().height(), 44);
  QComboBox combo;
  combo.addItem(QStringLiteral("Weekly"));
  EXPECT_EQ(combo.sizeHint().height(), 44);
}

TEST(ThemeWidgetTest, ASubtreeThemeReachesItsDescendants) {
  useAppTheme();
  AppTheme custom = buildAppTheme();
  // A background unlike the built-in one lets the palette check below tell the two themes apart.
  custom.scaffoldBackground = QColor::fromRgba(0xFF102030);
  const auto customPtr = std::make_shared<const AppTheme>(custom);
  QWidget root;
  auto* inner = new QWidget(&root);
  auto* label = new QLabel(inner);
  applyAppTheme(&root, customPtr);
  // The theme is set on the root and found from a label two levels down. The comparison is between
  // pointers, so the lookup must return the same object and not an equal copy.
  EXPECT_EQ(AppTheme::of(label), customPtr);
  EXPECT_EQ(label->palette().color(QPalette::Window), QColor::fromRgba(0xFF102030));
  QWidget outside;
  // A widget outside the subtree must not pick up the custom theme, which shows that setting it on
  // a root leaves the rest of the application alone.
  EXPECT_NE(AppTheme::of(&outside), customPtr);
}

}  // namespace
}  // namespace larkspan
