// The start-up failure page in a real window: start-up fails at the backend step (another default app with
// other options is already there), and the page says so in words across the window, with the technical
// reason below it to select and copy, and a Quit reached by keyboard.
#include "app/startup_failure_page.h"
#include "platform/firebase/app/app.h"
#include "tests/window/running_app.h"
#include "tests/window/window_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

namespace larkspan {
namespace {

using testing::pressKey;
using testing::screenshotPath;

TEST(StartupFailurePage, SaysWhatFailedAndWhatToDoAcrossTheWindowWithTheReasonBelowToCopy) {
  testing::RunningApp running({}, [](fb::AppRegistry& apps) {
    fb::AppOptions other = fb::builtInOptions();
    other.apiKey = QStringLiteral("another-key");
    apps.initializeApp(other);
  });
  ASSERT_TRUE(running.started({1200, 800}));
  QWidget& window = running.window();
  auto* page = window.findChild<StartupFailurePage*>();
  ASSERT_NE(page, nullptr);
  QTest::qWait(150);
  ASSERT_TRUE(window.grab().save(screenshotPath("startup-failure")));

  QStringList texts;
  for (auto* label : page->findChildren<QLabel*>())
    texts.append(label->text());
  EXPECT_TRUE(texts.contains("Larkspan could not start.")) << texts.join(" / ").toStdString();
  QLabel* words = page->explanation();
  EXPECT_TRUE(words->text().startsWith("It could not set up its connection to the Larkspan service."))
      << words->text().toStdString();
  EXPECT_TRUE(words->text().contains("Quit and start Larkspan again.")) << words->text().toStdString();
  EXPECT_FALSE(words->text().contains("[DEFAULT]")) << "no developer text in the words";
  EXPECT_TRUE(page->reasonLabel()->text().contains("[DEFAULT]")) << "the technical reason is kept";
  EXPECT_GT(page->reasonLabel()->y(), words->y() + words->height() - 1) << "below the words";

  // Across the page, not in a narrow column.
  EXPECT_GE(words->width(), page->width() * 9 / 10 - 60) << words->width() << " of " << page->width();
  EXPECT_GE(page->reasonLabel()->width(), words->width());

  // The reason is selected with the keyboard, as a person would to copy it.
  ASSERT_EQ(QApplication::focusWidget(), page->quitButton());
  for (int i = 0; i < 3 && QApplication::focusWidget() != page->reasonLabel(); ++i)
    pressKey("Tab");
  ASSERT_EQ(QApplication::focusWidget(), page->reasonLabel()) << "the reason is a Tab stop";
  pressKey("ctrl+a");
  EXPECT_EQ(page->reasonLabel()->selectedText(), page->reason());
  ASSERT_TRUE(window.grab().save(screenshotPath("startup-failure-reason-selected")));

  for (int i = 0; i < 3 && QApplication::focusWidget() != page->quitButton(); ++i)
    pressKey("Tab");
  ASSERT_EQ(QApplication::focusWidget(), page->quitButton());
  EXPECT_FALSE(running.exitCode());
  pressKey("space");
  EXPECT_EQ(running.exitCode(), 1);
}

}  // namespace
}  // namespace larkspan
