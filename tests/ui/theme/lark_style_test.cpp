/*
 * Checks the application style by letting it paint single controls into images and reading pixels
 * back, and by asking it for sizes and sub-rectangles. Most tests build a style option by hand, so
 * hover, press, focus or disabled looks need no shown window or real input. Outlines and fills are
 * compared exactly at chosen pixels, while label colours, blurred by antialiasing, are matched
 * loosely. The fixture installs the theme before a test creates its widgets, and the expected
 * colours come from the built-in tokens.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOption>
#include <QTabBar>
#include <QTest>
#include <functional>

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "tests/ui/theme/theme_test_support.h"

namespace larkspan {
namespace {

using testing::closeTo;
using testing::describe;
using testing::inkIn;
using testing::useAppTheme;

const LarkTokens& t = LarkTokens::builtIn();

class ThemeStyleTest : public ::testing::Test {
 protected:
  // Keeps the theme at hand for tests that start from one of its looks.
  void SetUp() override { theme_ = useAppTheme(); }

  // Paints `button` through the style in the given states onto the canvas colour.
  QImage paintButton(QPushButton& button, QStyle::State extra, bool enabled = true) {
    // The button is never shown or laid out, so it gets its preferred size here; the image then
    // covers the whole hit area.
    button.resize(button.sizeHint());
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    // Assigned and not added to, so whatever initFrom read from the widget's state is dropped and
    // the caller's states decide the look. Likewise, enabled = false disables the option and not
    // the widget.
    option.state = QStyle::State_Raised | extra;
    if (enabled) {
      option.state |= QStyle::State_Enabled;
    }
    QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(t.canvas);
    QPainter painter(&image);
    button.style()->drawControl(QStyle::CE_PushButton, &option, &painter, &button);
    return image;
  }

  AppThemePtr theme_;
};

TEST_F(ThemeStyleTest, PrimaryButtonShowsItsVisibleBoxCentredInA48HitArea) {
  QPushButton button(QStringLiteral("Save"));
  const QSize hint = button.sizeHint();
  EXPECT_EQ(hint.height(), 48);
  EXPECT_GE(hint.width(), 64);
  const QImage image = paintButton(button, {});
  const int mid = image.height() / 2;
  EXPECT_EQ(describe(image.pixelColor(0, mid)), describe(t.accent)) << "outline at the left edge";
  // The 40-high box is centred in 48 rows: (48 - 40) / 2 = 4, so it covers rows 4 to 43 and rows 0
  // to 3 stay empty. There is no such padding at the sides, so the outline starts in column 0.
  EXPECT_EQ(describe(image.pixelColor(image.width() / 2, 4)), describe(t.accent))
      << "top edge of the 40-high box";
  EXPECT_EQ(describe(image.pixelColor(image.width() / 2, 3)), describe(t.canvas))
      << "padding of the hit area";
  EXPECT_EQ(describe(image.pixelColor(image.width() / 2, 43)), describe(t.accent)) << "bottom edge";
  EXPECT_EQ(describe(image.pixelColor(1, mid)), describe(t.canvas)) << "no fill";
  // The rectangle leaves out the outline on all four sides, so the ink found in it belongs to the
  // label.
  EXPECT_TRUE(closeTo(inkIn(image, QRect(4, 8, image.width() - 8, 32), t.canvas), t.accentLight, 24));
}

TEST_F(ThemeStyleTest, HoverAndPressChangeOnlyTheOutlineNeverTheFill) {
  QPushButton button(QStringLiteral("Save"));
  const QImage rest = paintButton(button, {});
  for (const QStyle::State state :
       {QStyle::State(QStyle::State_MouseOver), QStyle::State(QStyle::State_Sunken)}) {
    const QImage active = paintButton(button, state);
    EXPECT_EQ(describe(active.pixelColor(0, active.height() / 2)), describe(t.accentLight));
    // The inside, away from the label, is untouched: no tint, no ripple, and the label does not shift.
    for (const QPoint p : {QPoint(3, 24), QPoint(active.width() - 4, 24), QPoint(active.width() / 2, 6)}) {
      // The points lie just inside the left, right and top outlines, where a fill or tint would
      // show but the label does not reach.
      EXPECT_EQ(describe(active.pixelColor(p)), describe(t.canvas));
    }
    const QRect label(4, 8, active.width() - 8, 32);
    // Comparing images compares their pixels, so a label that moved by a single pixel or changed
    // colour would fail.
    EXPECT_TRUE(active.copy(label) == rest.copy(label));
  }
}

TEST_F(ThemeStyleTest, AFocusedPrimaryButtonShowsTheFocusOutlineEvenWhileHovered) {
  QPushButton button(QStringLiteral("Save"));
  QTest::keyClick(&button, Qt::Key_Shift);  // focus is marked after keyboard input only
  const QImage image = paintButton(button, QStyle::State_HasFocus | QStyle::State_MouseOver);
  const int mid = image.height() / 2;
  // Hover alone would turn the outline to accentLight, so accent here means that focus wins.
  // Columns 0 and 1 are stroke and column 2 is canvas: the wider outline grows inwards.
  EXPECT_EQ(describe(image.pixelColor(0, mid)), describe(t.accent));
  EXPECT_EQ(describe(image.pixelColor(1, mid)), describe(t.accent)) << "2 px wide";
  EXPECT_EQ(describe(image.pixelColor(2, mid)), describe(t.canvas));
}

TEST_F(ThemeStyleTest, DisabledOutlinedKeepsItsBorderAndDisabledTextButtonHasNone) {
  QPushButton outlined(QStringLiteral("Choose photo"));
  setButtonKind(&outlined, ButtonKind::Outlined);
  const QImage o = paintButton(outlined, {}, false);
  EXPECT_EQ(describe(o.pixelColor(0, o.height() / 2)), describe(t.border));
  EXPECT_TRUE(closeTo(inkIn(o, QRect(4, 8, o.width() - 8, 32), t.canvas), t.textMuted, 24));

  QPushButton text(QStringLiteral("Forgot password?"));
  text.setFlat(true);  // a flat push button is a text button
  const QImage x = paintButton(text, {}, false);
  // Runs down the whole left column, because an outline or a rounded corner could miss the middle
  // row.
  for (int y = 0; y < x.height(); ++y) {
    ASSERT_EQ(describe(x.pixelColor(0, y)), describe(t.canvas)) << y;
  }
  EXPECT_TRUE(closeTo(inkIn(x, x.rect(), t.canvas), t.textMuted, 24));
}

TEST_F(ThemeStyleTest, AButtonCanCarryItsOwnLook) {
  QPushButton button(QStringLiteral("Archived"));
  button.setFlat(true);
  EXPECT_EQ(button.sizeHint().height(), 48) << "padded tap target";
  // A copy, so the theme's own text button look stays as it is.
  ButtonStyle flush = theme_->textButton;
  flush.padding = QMarginsF();
  flush.tapTargetSize = TapTargetSize::ShrinkWrap;
  flush.restTextColor = t.textMuted;
  setButtonStyle(&button, flush);
  // Shrunk to the 13.3-px body-medium line of 1.5.
  EXPECT_EQ(button.sizeHint().height(), 20);
  const QImage image = paintButton(button, {});
  EXPECT_TRUE(closeTo(inkIn(image, image.rect(), t.canvas), t.textMuted, 24));
  // An empty optional takes the button's own look off again, and the theme's padded tap target
  // returns.
  setButtonStyle(&button, std::nullopt);
  EXPECT_EQ(button.sizeHint().height(), 48);
}

TEST_F(ThemeStyleTest, ASubtreeThemeChangesHowItsButtonsArePainted) {
  AppTheme custom = buildAppTheme();
  custom.primaryButton.outlineColor = QColor::fromRgba(0xFFFF0000);
  QWidget root;
  // The style finds this theme through the button's parent, so a button outside root would keep
  // the usual outline. The theme is copied here; later changes to custom would not reach it.
  applyAppTheme(&root, std::make_shared<const AppTheme>(custom));
  auto* button = new QPushButton(QStringLiteral("Save"), &root);
  const QImage image = paintButton(*button, {});
  EXPECT_EQ(describe(image.pixelColor(0, image.height() / 2)), "#ffff0000");
}

TEST_F(ThemeStyleTest, PanelsCastNoShadow) {
  // Every panel is drawn strictly inside its rectangle: nothing lands outside it.
  QMenu menu;
  QPushButton button(QStringLiteral("Save"));
  const struct {
    const char* name;
    std::function<void(QPainter&, const QRect&)> paint;
  } cases[] = {
      {"menu",
       [&](QPainter& p, const QRect& r) {
         QStyleOptionMenuItem o;
         o.initFrom(&menu);
         o.rect = r;
         menu.style()->drawPrimitive(QStyle::PE_PanelMenu, &o, &p, &menu);
       }},
      {"tooltip",
       [&](QPainter& p, const QRect& r) {
         QStyleOption o;
         // Set up without a widget, so the style has to draw the tip from the rectangle alone.
         o.rect = r;
         QApplication::style()->drawPrimitive(QStyle::PE_PanelTipLabel, &o, &p, nullptr);
       }},
      {"focused pressed button",
       [&](QPainter& p, const QRect& r) {
         QStyleOptionButton o;
         o.initFrom(&button);
         o.rect = r;
         o.text = button.text();
         o.state |= QStyle::State_HasFocus | QStyle::State_Sunken | QStyle::State_Enabled;
         button.style()->drawControl(QStyle::CE_PushButton, &o, &p, &button);
       }},
  };
  for (const auto& c : cases) {
    QImage image(140, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Covers columns 20 to 119 and rows 16 to 63 of a 140 x 80 image. That leaves 20 px at the
    // sides and 16 px above and below, where a shadow would land.
    const QRect inside(20, 16, 100, 48);
    {
      // The inner scope ends the painter before the pixels are read.
      QPainter painter(&image);
      c.paint(painter, inside);
    }
    int outsidePainted = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (!inside.contains(x, y) && image.pixelColor(x, y).alpha() != 0) {
          ++outsidePainted;
        }
      }
    }
    EXPECT_EQ(outsidePainted, 0) << c.name;
    // A square panel would cover its top left pixel; a rounded one leaves it fully transparent.
    EXPECT_EQ(image.pixelColor(inside.topLeft()).alpha(), 0) << c.name << ": rounded corner";
  }
}

TEST_F(ThemeStyleTest, MenusAndTooltipsAreShadowlessSeeThroughWindows) {
  QMenu menu;
  menu.addAction(QStringLiteral("Leave circle"));
  // Qt polishes a widget when it is first shown. This menu never is, so the step is forced to let
  // the style set its window attributes.
  menu.ensurePolished();
  EXPECT_TRUE(menu.testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_TRUE(menu.windowFlags() & Qt::NoDropShadowWindowHint);
  EXPECT_GE(menu.sizeHint().height(), 48);
}

TEST_F(ThemeStyleTest, FieldBorderShowsFocusAndError) {
  QLineEdit field;
  // At 44 px high, row 22 is the middle, clear of the rounded corners.
  field.resize(field.sizeHint().width(), 44);
  const auto paint = [&](QStyle::State state) {
    QStyleOptionFrame option;
    option.initFrom(&field);
    option.rect = field.rect();
    option.lineWidth = 1;
    option.state = QStyle::State_Enabled | state;
    QImage image(field.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(t.canvas);
    QPainter painter(&image);
    field.style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, &field);
    return image;
  };
  QImage rest = paint({});
  EXPECT_EQ(describe(rest.pixelColor(0, 22)), describe(t.border));
  EXPECT_EQ(describe(rest.pixelColor(1, 22)), describe(t.surface)) << "filled";
  // At rest column 1 shows the fill. With focus it shows accent, so the border has grown to 2 px.
  QImage focused = paint(QStyle::State_HasFocus);
  EXPECT_EQ(describe(focused.pixelColor(1, 22)), describe(t.accent));
  // The error stays set on the field, so the two plain looks have to be painted before this line.
  setFieldError(&field, true);
  QImage error = paint({});
  EXPECT_EQ(describe(error.pixelColor(0, 22)), describe(t.accentLight));
  EXPECT_EQ(describe(error.pixelColor(1, 22)), describe(t.surface));
  // Both states combine: focus gives the width and the error gives the colour.
  QImage focusedError = paint(QStyle::State_HasFocus);
  EXPECT_EQ(describe(focusedError.pixelColor(1, 22)), describe(t.accentLight));
}

TEST_F(ThemeStyleTest, ButtonsTakeFocusFromTheKeyboardOnly) {
  QPushButton button;
  QCheckBox check;
  QRadioButton radio;
  QLineEdit field;
  // Read straight after construction with nothing shown, so the policy must not depend on the
  // widget reaching the screen. Fields differ because a click has to put the cursor in them.
  EXPECT_EQ(button.focusPolicy(), Qt::TabFocus);
  EXPECT_EQ(check.focusPolicy(), Qt::TabFocus);
  EXPECT_EQ(radio.focusPolicy(), Qt::TabFocus);
  EXPECT_EQ(field.focusPolicy(), Qt::StrongFocus);
}

TEST_F(ThemeStyleTest, ScrollBarsHaveOnlyAThumb) {
  QScrollBar bar(Qt::Vertical);
  bar.resize(12, 300);
  bar.setRange(0, 200);
  bar.setPageStep(100);
  QStyleOptionSlider option;
  option.initFrom(&bar);
  option.orientation = Qt::Vertical;
  option.minimum = 0;
  option.maximum = 200;
  option.pageStep = 100;
  // The end of the range, so the thumb has to sit at the far end of the track.
  option.sliderPosition = 200;
  option.rect = bar.rect();
  QStyle* style = bar.style();
  EXPECT_TRUE(
      style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, &bar).isEmpty());
  EXPECT_TRUE(
      style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, &bar).isEmpty());
  const QRect slider = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
  // The content is the range plus one page, 200 + 100 = 300, and a page of 100 is a third of it.
  // Without arrow buttons the track is the full 300 px, so the thumb takes 100 px, rows 200 to
  // 299.
  EXPECT_EQ(slider.height(), 100) << "a third of the track for a third of the content";
  EXPECT_EQ(slider.bottom(), 299) << "at the end";

  // The track never shows: away from the thumb the bar paints nothing.
  QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    option.state |= QStyle::State_Enabled;
    style->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, &bar);
  }
  // Column 6 is the middle of the 12 px bar; row 50 lies above the thumb and row 250 halfway along
  // it.
  EXPECT_EQ(image.pixelColor(6, 50).alpha(), 0);
  EXPECT_EQ(describe(image.pixelColor(6, 250)), describe(t.border));
}

TEST_F(ThemeStyleTest, TheSelectedTabIsUnderlinedUnderItsLabelOnly) {
  QTabBar tabs;
  tabs.addTab(QStringLiteral("Chat"));
  tabs.addTab(QStringLiteral("Gallery"));
  tabs.setCurrentIndex(0);
  // Far wider than two short tabs need, so tabs that stretch to fill the bar would be noticed.
  tabs.resize(400, tabs.sizeHint().height());
  EXPECT_EQ(tabs.height(), 48);
  const QImage image = tabs.grab().toImage();  // lays the tabs out
  const QRect first = tabs.tabRect(0);
  EXPECT_LT(first.width(), 100) << "tabs keep their natural width";
  const int bottom = first.bottom();
  EXPECT_EQ(first.left(), 0) << "tabs start at the start";
  // Accent in the last two rows makes a 2 px underline.
  EXPECT_EQ(describe(image.pixelColor(first.left() + 2, bottom)), describe(t.accent));
  EXPECT_EQ(describe(image.pixelColor(first.left() + 2, bottom - 1)), describe(t.accent));
  // Still part of the first tab but past its text, so an underline spanning the whole tab would
  // fail here.
  const int trailing = first.right() - 5;  // inside the 22.4 after the label
  EXPECT_NE(describe(image.pixelColor(trailing, bottom)), describe(t.accent));
  EXPECT_EQ(describe(image.pixelColor(tabs.tabRect(1).left() + 2, bottom)), describe(t.divider()))
      << "base line";
}

}  // namespace
}  // namespace larkspan
