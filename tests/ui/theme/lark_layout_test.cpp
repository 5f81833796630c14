/*
 * Checks the wide/narrow decision at 840 px, first as a plain function of a width or widget, then
 * through a watcher that signals changes. In both forms a widget is judged by the window it sits
 * in, so resizing or swapping that window is what flips the answer.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QWidget>

#include "core/theme/lark_layout.h"

namespace larkspan {
namespace {

TEST(ThemeLayoutTest, TheBreakpointIs840Inclusive) {
  const struct {
    qreal width;
    // 839.99 catches a width that is rounded to 840 before it is compared.
    bool wide;
  } cases[] = {{0, false}, {839.9, false}, {839.99, false}, {840.0, true}, {840.1, true}, {1200, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(LarkLayout::isWide(c.width), c.wide) << c.width;
  }
}

TEST(ThemeLayoutTest, AWidgetIsJudgedByItsWindowNotItsOwnWidth) {
  QWidget window;
  auto* narrowChild = new QWidget(&window);
  narrowChild->resize(100, 40);

  window.resize(840, 600);
  EXPECT_TRUE(LarkLayout::isWide(narrowChild));
  window.resize(839, 600);
  EXPECT_FALSE(LarkLayout::isWide(narrowChild));
  // With no widget to judge, the answer is narrow.
  EXPECT_FALSE(LarkLayout::isWide(static_cast<const QWidget*>(nullptr)));
}

TEST(ThemeLayoutWatcherTest, ReportsOnlyCrossingsOfTheBreakpoint) {
  QWidget window;
  window.resize(800, 600);
  window.show();  // a hidden window gets its resize events only when shown
  auto* page = new QWidget(&window);
  LarkLayoutWatcher watcher(page);
  QSignalSpy changes(&watcher, &LarkLayoutWatcher::wideChanged);
  EXPECT_FALSE(watcher.isWide());

  // From 800 the steps are 839 (still narrow), 840 (turns wide), 1000 (still wide) and 839 (turns
  // narrow): four resizes, two signals.
  window.resize(839, 600);
  window.resize(840, 600);
  window.resize(1000, 600);
  window.resize(839, 600);

  ASSERT_EQ(changes.count(), 2);
  EXPECT_TRUE(changes.at(0).at(0).toBool());
  EXPECT_FALSE(changes.at(1).at(0).toBool());
}

TEST(ThemeLayoutWatcherTest, FollowsTheWidgetIntoAnotherWindow) {
  QWidget wideWindow;
  wideWindow.resize(1000, 600);
  QWidget narrowWindow;
  narrowWindow.resize(500, 600);
  wideWindow.show();
  narrowWindow.show();
  auto* page = new QWidget(&wideWindow);
  LarkLayoutWatcher watcher(page);
  QSignalSpy changes(&watcher, &LarkLayoutWatcher::wideChanged);
  ASSERT_TRUE(watcher.isWide());

  // Moving from a 1000 px window to a 500 px one is itself a crossing and gives the first signal.
  // The second comes from the new window growing to 900.
  page->setParent(&narrowWindow);
  EXPECT_FALSE(watcher.isWide());
  wideWindow.resize(500, 600);  // the old window no longer counts
  narrowWindow.resize(900, 600);

  ASSERT_EQ(changes.count(), 2);
  EXPECT_FALSE(changes.at(0).at(0).toBool());
  EXPECT_TRUE(changes.at(1).at(0).toBool());
}

}  // namespace
}  // namespace larkspan
