/*
 * Checks the focus ring in a real, active window, mostly by grabbing the window and reading single
 * pixels around the control. The fixture builds the page and sends one key press, so a test starts
 * in keyboard mode with focus in the field. Tests then move focus by key or by setFocus, or point
 * with mouse or touch, and compare the ring's own state with the colours on screen. The input mode
 * counts as much as focus does: pointer input hides the ring while focus stays put, and the next
 * key shows it again.
 */
#include <gtest/gtest.h>

#include <functional>

#include <QAccessible>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointingDevice>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "core/theme/focus_ring.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "tests/ui/theme/theme_test_support.h"

namespace larkspan {
namespace {

using testing::closeTo;
using testing::describe;
using testing::useAppTheme;

const LarkTokens& t = LarkTokens::builtIn();

// A page with a field and two buttons, the first inside a FocusRing, shown and active.
class ThemeFocusRingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useAppTheme();
    window_ = std::make_unique<QWidget>();
    window_->resize(400, 240);
    auto* layout = new QVBoxLayout(window_.get());
    // The margins keep bare canvas around the controls, so a pixel beside a button is either ring
    // or background.
    layout->setContentsMargins(40, 40, 40, 40);
    field_ = new QLineEdit(window_.get());
    save_ = new QPushButton(QStringLiteral("Save"), window_.get());
    cancel_ = new QPushButton(QStringLiteral("Cancel"), window_.get());
    layout->addWidget(field_);
    layout->addWidget(save_);
    layout->addWidget(cancel_);
    ring_ = new FocusRing(save_);
    window_->show();
    window_->activateWindow();
    // Focus set in an inactive window does not become the application's focus widget, so wait for
    // activation before going on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    field_->setFocus(Qt::OtherFocusReason);
    // Start from the keyboard mode whatever an earlier test left behind.
    QTest::keyClick(field_, Qt::Key_Shift);
  }

  // Renders the window afresh with all its child widgets, so each call shows the state at that
  // moment. Take a new shot after a change instead of reusing an old one.
  QImage shot() { return window_->grab().toImage(); }

  // A pixel just outside the middle of the button's top edge, where the ring's stroke lies.
  QColor justAbove(const QImage& image, QWidget* w, int dx = -1) {
    // A negative dx picks the middle of the top edge; otherwise dx counts pixels from the left
    // edge. Widget coordinates serve directly as image pixels, which holds at a device pixel ratio
    // of 1.
    const QPoint top = w->mapTo(window_.get(), QPoint(dx < 0 ? w->width() / 2 : dx, 0));
    return image.pixelColor(top.x(), top.y() - 1);
  }

  void touch(QWidget* target) {
    // Static, so one touch device is registered for the whole run and not one for each call.
    static QPointingDevice* screen = QTest::createTouchDevice();
    // The temporary sequence sends its events when it is destroyed at the end of the statement.
    // Two statements therefore deliver a press and then a separate release.
    QTest::touchEvent(target, screen).press(0, QPoint(5, 5));
    QTest::touchEvent(target, screen).release(0, QPoint(5, 5));
  }

  // Owns the page: the field and buttons below are its children and are deleted with it.
  std::unique_ptr<QWidget> window_;
  QLineEdit* field_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
  FocusRing* ring_ = nullptr;
};

TEST_F(ThemeFocusRingTest, TabbingToTheControlDrawsTheRingOutsideIt) {
  EXPECT_FALSE(ring_->isShown());
  EXPECT_EQ(describe(justAbove(shot(), save_)), describe(t.canvas));

  // Tab follows the order of creation: field, Save, Cancel. This step reaches save_, and the next
  // Tab must land on cancel_ with nothing in between.
  QTest::keyClick(field_, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), save_);
  EXPECT_TRUE(ring_->isShown());
  const QImage image = shot();
  const QPoint top = save_->mapTo(window_.get(), QPoint(save_->width() / 2, 0));
  // Counting upwards from the button's edge, rows 1 and 2 are stroke and row 3 is canvas. That
  // pins both the width and the absence of a gap.
  EXPECT_EQ(describe(image.pixelColor(top.x(), top.y() - 1)), describe(t.accent));
  EXPECT_EQ(describe(image.pixelColor(top.x(), top.y() - 2)), describe(t.accent)) << "2 px wide";
  EXPECT_EQ(describe(image.pixelColor(top.x(), top.y() - 3)), describe(t.canvas));
  const QPoint left = save_->mapTo(window_.get(), QPoint(0, save_->height() / 2));
  EXPECT_EQ(describe(image.pixelColor(left.x() - 1, left.y())), describe(t.accent));

  QTest::keyClick(save_, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), cancel_) << "the ring itself is never a focus stop";
  EXPECT_FALSE(ring_->isShown());
  EXPECT_EQ(describe(justAbove(shot(), save_)), describe(t.canvas));
}

TEST_F(ThemeFocusRingTest, ClickingAButtonDoesNotFocusItSoNoRingAppears) {
  // The style gives buttons Qt::TabFocus, so a click leaves focus in the field.
  QTest::mouseClick(save_, Qt::LeftButton);
  EXPECT_EQ(QApplication::focusWidget(), field_);
  EXPECT_FALSE(ring_->isShown());
}

TEST_F(ThemeFocusRingTest, PointerInputHidesTheRingAndTheNextKeyBringsItBack) {
  struct Case {
    const char* what;
    std::function<void()> point;
  };
  const Case cases[] = {
      {"touch", [this] { touch(cancel_); }},
      {"mouse",
       [this] {
         // (5, 5) lies within the 40 px margin, so the click hits the bare page and no control.
         QTest::mousePress(window_.get(), Qt::LeftButton, {}, QPoint(5, 5));
         QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, QPoint(5, 5));
       }},
  };
  for (const Case& c : cases) {
    save_->setFocus(Qt::TabFocusReason);
    // On the second pass save_ still has focus and setFocus changes nothing. Shift moves no focus
    // and triggers no button, so it can switch to keyboard mode without side effects.
    QTest::keyClick(save_, Qt::Key_Shift);
    ASSERT_TRUE(ring_->isShown()) << c.what;

    c.point();
    EXPECT_EQ(QApplication::focusWidget(), save_) << c.what << ": pointing at a button does not move focus";
    EXPECT_EQ(ring_->highlightMode(), FocusHighlightMode::Pointer) << c.what;
    EXPECT_FALSE(ring_->isShown()) << c.what;
    EXPECT_EQ(describe(justAbove(shot(), save_)), describe(t.canvas)) << c.what;

    QTest::keyClick(save_, Qt::Key_Shift);
    EXPECT_TRUE(ring_->isShown()) << c.what << ": a key brings it back without a change of focus";
    EXPECT_EQ(describe(justAbove(shot(), save_)), describe(t.accent)) << c.what;
  }
}

TEST_F(ThemeFocusRingTest, FocusThatMovesAfterAClickShowsNoRingOnARingOrOnAButton) {
  // A click that makes the focused control go away hands focus on by itself: no key was pressed.
  auto* plain = new QPushButton(QStringLiteral("Plain"), window_.get());
  setButtonKind(plain, ButtonKind::Text);  // no outline at rest
  window_->layout()->addWidget(plain);
  // Lets the layout place the new button before its pixels are looked up.
  QApplication::processEvents();
  field_->setFocus(Qt::TabFocusReason);
  // Puts the page in pointer mode. Focus stays in the field, so the setFocus calls below are real
  // focus changes.
  QTest::mouseClick(cancel_, Qt::LeftButton);
  // The ring lies just above the ringed button; the style's outline on the button's own start edge.
  auto ringShown = [this] { return closeTo(justAbove(shot(), save_), t.accent, 60); };
  auto outlineShown = [this, plain] {
    const QPoint edge = plain->mapTo(window_.get(), QPoint(0, plain->height() / 2));
    return closeTo(shot().pixelColor(edge), t.accent, 60);
  };
  save_->setFocus(Qt::OtherFocusReason);
  EXPECT_FALSE(ring_->isShown());
  EXPECT_FALSE(ringShown());
  plain->setFocus(Qt::OtherFocusReason);
  EXPECT_FALSE(outlineShown());

  // One key is enough for both kinds of mark: the ring on save_ then appears on a plain setFocus,
  // without another key.
  QTest::keyClick(plain, Qt::Key_Shift);
  EXPECT_TRUE(outlineShown()) << "the style's own outline shows after a key";
  save_->setFocus(Qt::OtherFocusReason);
  EXPECT_TRUE(ringShown());
}

TEST_F(ThemeFocusRingTest, DefaultRadiusIs8AndThePillRadiusRoundsTheRingFully) {
  // Along the top edge, 4 px in from the corner, the stroke of a radius-8 ring still covers the row above
  // the control; that of a fully rounded ring (radius 24 on a 48-high button) curves away from it.
  save_->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(closeTo(justAbove(shot(), save_, 4), t.accent, 60));
  const QPoint corner = save_->mapTo(window_.get(), QPoint(0, 0));
  EXPECT_EQ(describe(shot().pixelColor(corner.x() - 2, corner.y() - 2)), describe(t.canvas))
      << "rounded corner";

  // With radius 24 the corner's centre is 24 px in and 24 px down. At 4 px in, the stroke runs
  // well below the top edge, so the sampled row shows canvas, while the middle of the edge is
  // still straight.
  ring_->setRadius(t.radiusPill);
  EXPECT_EQ(describe(justAbove(shot(), save_, 4)), describe(t.canvas));
  EXPECT_EQ(describe(justAbove(shot(), save_)), describe(t.accent));
}

TEST_F(ThemeFocusRingTest, FocusAnywhereInsideTheChildCounts) {
  auto* row = new QWidget(window_.get());
  auto* inner = new QLineEdit(row);
  (new QHBoxLayout(row))->addWidget(inner);
  window_->layout()->addWidget(row);
  // A local object, so it is gone before the fixture deletes the window and the row with it.
  FocusRing rowRing(row);
  QSignalSpy shown(&rowRing, &FocusRing::shownChanged);
  inner->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(rowRing.hasFocus());
  EXPECT_TRUE(rowRing.isShown());
  // The field already has focus, so this must not produce a second signal.
  inner->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(shown.count(), 1) << "no change, no new paint";
}

TEST_F(ThemeFocusRingTest, ATightParentDoesNotClipTheRing) {
  auto* box = new QWidget(window_.get());
  auto* flush = new QPushButton(QStringLiteral("Edge"), box);
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(0, 0, 0, 0);
  boxLayout->addWidget(flush);
  window_->layout()->addWidget(box);
  QApplication::processEvents();
  new FocusRing(flush);
  flush->setFocus(Qt::TabFocusReason);
  // The button has to touch the box's top edge, or the pixel above it would still lie inside the
  // box. Qt clips child widgets to their parent, so a ring drawn inside the box would be cut off
  // here.
  ASSERT_EQ(flush->mapTo(box, QPoint(0, 0)).y(), 0);
  EXPECT_EQ(describe(justAbove(shot(), flush)), describe(t.accent));
}

TEST_F(ThemeFocusRingTest, TheRingAddsNothingToTheAccessibilityTree) {
  QAccessibleInterface* page = QAccessible::queryAccessibleInterface(window_.get());
  ASSERT_NE(page, nullptr);
  // Counted while the ring is hidden, then compared with the count once it is shown.
  const int before = page->childCount();
  save_->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(ring_->isShown());
  EXPECT_EQ(page->childCount(), before);
  for (int i = 0; i < page->childCount(); ++i) {
    EXPECT_NE(page->child(i)->object()->objectName(), QStringLiteral("larkspan_focus_ring"));
  }
}

TEST_F(ThemeFocusRingTest, TheRingFollowsItsControlAndEndsWithIt) {
  save_->setFocus(Qt::TabFocusReason);
  window_->resize(500, 300);  // the layout moves and widens the button
  QApplication::processEvents();
  EXPECT_EQ(describe(justAbove(shot(), save_)), describe(t.accent));
  // Counted after the ring has been shown, so its overlay is included. The second count follows
  // the delete with no event processing between, so the overlay has to go at once and not through
  // a deferred delete.
  const int before = window_->findChildren<QWidget*>().size();
  // A deleted child removes itself from its parent, so the window does not delete it again. save_
  // dangles from here on.
  delete save_;
  EXPECT_EQ(window_->findChildren<QWidget*>().size(), before - 2) << "the button and its ring's overlay";
}

}  // namespace
}  // namespace larkspan
