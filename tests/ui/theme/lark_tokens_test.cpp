/*
 * Checks the design tokens: the colours derived from pairs of fields, the interpolation of
 * colours, weights and whole token sets, and the lookup of tokens from a widget. Interpolation is
 * tested at both ends as well as in between, where rounding shows. The lookup climbs from the
 * widget to the nearest theme placed on a parent and falls back to the built-in set.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QVBoxLayout>
#include <functional>

#include "core/theme/app_theme.h"
#include "core/theme/lark_tokens.h"
#include "tests/ui/theme/theme_test_support.h"

namespace larkspan {
namespace {

struct DerivedCase {
  const char* name;
  // Holds a pointer to a const member function, which std::function can call with the tokens as
  // its argument.
  std::function<QColor(const LarkTokens&)> getter;
  QRgb expected;  // worked out by hand from the two fields and the fraction, channels rounded
};

TEST(ThemeTokensTest, DerivedColoursInterpolateTheirTwoFields) {
  const DerivedCase cases[] = {
      {"textSecondary", &LarkTokens::textSecondary, 0xFFD1D2DB},
      {"accentLine", &LarkTokens::accentLine, 0xFF5E5491},
      {"link", &LarkTokens::link, 0xFFB5ADED},
      {"divider", &LarkTokens::divider, 0xFF2C2E3B},
  };
  for (const DerivedCase& c : cases) {
    EXPECT_EQ(c.getter(LarkTokens::builtIn()).rgba(), c.expected) << c.name;
  }
}

TEST(ThemeTokensTest, DerivedColoursFollowTheFieldsTheyComeFrom) {
  LarkTokens tokens;
  tokens.canvas = QColor::fromRgba(0xFF000000);
  tokens.border = QColor::fromRgba(0xFF640000);
  tokens.accent = QColor::fromRgba(0xFF00C800);
  tokens.accentLight = QColor::fromRgba(0xFF00C800);
  EXPECT_EQ(tokens.divider().rgba(), 0xFF350000u);  // 100 x 0.53 = 53
  EXPECT_EQ(tokens.link().rgba(), 0xFF00C800u);     // equal ends give the end colour
}

TEST(ThemeTokensTest, ColourInterpolationRunsEachChannelIncludingAlpha) {
  const QColor from = QColor::fromRgba(0x00FF0000);
  const QColor to = QColor::fromRgba(0xFF0000FF);
  EXPECT_EQ(lerpColor(from, to, 0.0).rgba(), from.rgba());
  EXPECT_EQ(lerpColor(from, to, 1.0).rgba(), to.rgba());
  // Channels round to the nearest step: 255 x 0.5 = 127.5 gives 0x80. At 0.25, alpha and blue are
  // 63.75, so 0x40, and red is 191.25, so 0xBF. Red does not depend on alpha, so the colours are
  // not premultiplied.
  EXPECT_EQ(lerpColor(from, to, 0.5).rgba(), 0x80800080u);
  EXPECT_EQ(lerpColor(from, to, 0.25).rgba(), 0x40BF0040u);
}

// Gives the fields named here values unlike the built-in ones, alpha included. A new token has to
// be added to these lists, or the lerp tests would pass even if lerp forgot it.
LarkTokens allDifferent() {
  LarkTokens o;
  for (QColor* c : {&o.canvas, &o.surface, &o.surfaceRaised, &o.textPrimary, &o.textMuted, &o.border,
                    &o.accent, &o.accentLight, &o.accentDim, &o.tertiaryDeep, &o.tertiary}) {
    *c = QColor::fromRgba(0x80102030);
  }
  for (qreal* n :
       {&o.radiusSmall, &o.radiusMedium, &o.radiusLarge, &o.radiusPill, &o.typeScale, &o.spaceXxs, &o.spaceXs,
        &o.spaceSm, &o.spaceMd, &o.spaceLg, &o.spaceXl, &o.strokeThin, &o.strokeThick}) {
    *n = 100;
  }
  o.fontFamily = QStringLiteral("Other");
  o.weightStrong = QFont::Black;
  o.weightRegular = QFont::Thin;
  return o;
}

TEST(ThemeTokensTest, LerpEndsAreTheTwoValuesAndTheFamilyStaysInter) {
  const LarkTokens& self = LarkTokens::builtIn();
  const LarkTokens other = allDifferent();

  EXPECT_EQ(self.lerp(&other, 0), self);

  LarkTokens expected = other;
  // The family is the exception: even at 1 it does not come from the other set.
  expected.fontFamily = QStringLiteral("Inter");
  EXPECT_EQ(self.lerp(&other, 1), expected);

  const LarkTokens middle = self.lerp(&other, 0.5);
  // (8 + 100) / 2 = 54 and (0.7 + 100) / 2 = 50.35, where 8 and 0.7 are the built-in values.
  EXPECT_DOUBLE_EQ(middle.radiusMedium, 54.0);
  EXPECT_DOUBLE_EQ(middle.typeScale, 50.35);
  EXPECT_EQ(middle.fontFamily, QStringLiteral("Inter"));
}

TEST(ThemeTokensTest, LerpWithoutOtherTokensGivesTheReceiver) {
  LarkTokens self = allDifferent();
  // The family stays "Other" here, so without a second set the receiver comes back whole and Inter
  // is not put in.
  EXPECT_EQ(self.lerp(nullptr, 0.5), self);
}

TEST(ThemeTokensTest, WeightsInterpolateToTheNearestStandardWeight) {
  struct Case {
    QFont::Weight a, b;
    qreal t;
    QFont::Weight expected;
  };
  // Thin is 100, Normal 400, Medium 500 and Black 900. Between Normal and Medium, 0.4 gives 440
  // and falls back to 400, while 0.6 gives 460 and goes up to 500; halfway from Thin to Black is
  // exactly 500.
  const Case cases[] = {
      {QFont::Normal, QFont::Medium, 0.4, QFont::Normal},
      {QFont::Normal, QFont::Medium, 0.6, QFont::Medium},
      {QFont::Thin, QFont::Black, 0.5, QFont::Medium},
      {QFont::Thin, QFont::Black, 0.3, QFont::Light},  // 340 is nearest to 300
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lerpWeight(c.a, c.b, c.t), c.expected) << c.a << " " << c.b << " " << c.t;
  }
}

TEST(ThemeTokensContextTest, FindsTheTokensOfTheNearestTheme) {
  QWidget outer;
  auto* inner = new QWidget(&outer);
  auto* label = new QLabel(inner);

  AppTheme custom = buildAppTheme();
  custom.tokens->accent = QColor::fromRgba(0xFF123456);
  applyAppTheme(&outer, std::make_shared<const AppTheme>(custom));
  // Neither the label nor inner has a theme yet, so the lookup climbs two parents to outer.
  EXPECT_EQ(LarkTokensContext::tokens(label).accent.rgba(), 0xFF123456u);

  // A theme without the extension nearer to the widget: the built-in constant, not the outer theme's tokens.
  AppTheme bare = buildAppTheme();
  bare.tokens.reset();
  applyAppTheme(inner, std::make_shared<const AppTheme>(bare));
  EXPECT_EQ(LarkTokensContext::tokens(label), LarkTokens::builtIn());
  // Placing a theme on inner leaves its parent's lookup alone.
  EXPECT_EQ(LarkTokensContext::tokens(&outer).accent.rgba(), 0xFF123456u);
}

TEST(ThemeTokensContextTest, AWidgetOutsideAnyPlacedThemeGetsTheBuiltInTokens) {
  QWidget loose;
  EXPECT_EQ(LarkTokensContext::tokens(&loose), LarkTokens::builtIn());
  EXPECT_EQ(LarkTokensContext::tokens(nullptr), LarkTokens::builtIn());
}

TEST(ThemeTokensContextTest, ASubtreeThemeCanBeTakenOffAgain) {
  QWidget root;
  auto* label = new QLabel(&root);
  AppTheme custom = buildAppTheme();
  custom.tokens->accent = QColor::fromRgba(0xFF123456);
  applyAppTheme(&root, std::make_shared<const AppTheme>(custom));
  // Null takes the theme off; with none left above the label, the built-in tokens apply again.
  applyAppTheme(&root, nullptr);
  EXPECT_EQ(LarkTokensContext::tokens(label), LarkTokens::builtIn());
}

}  // namespace
}  // namespace larkspan
