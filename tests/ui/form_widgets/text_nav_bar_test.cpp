#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "core/widgets/open_route.h"
#include "core/widgets/text_nav_bar.h"
#include "platform/router/router.h"

namespace larkspan {
namespace {

// A router over three flat pages, each topped by a "Back" bar that falls back to "/circles". The bar of
// "/locked" is not enabled.
class TextNavBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router::RouterConfig config;
    for (const QString& path : {QStringLiteral("/circles"), QStringLiteral("/a"), QStringLiteral("/b"),
                                QStringLiteral("/locked")}) {
      config.routes.push_back(router::Route{path, QString(), [path](const router::RouteState&) {
                                              auto page = std::make_unique<QWidget>();
                                              page->setObjectName(path);
                                              auto* layout = new QVBoxLayout(page.get());
                                              layout->addWidget(new TextNavBar(
                                                  QStringLiteral("Back"), {}, QStringLiteral("/circles"),
                                                  path != QStringLiteral("/locked")));
                                              layout->addStretch();
                                              return page;
                                            }});
    }
    config.initialLocation = QStringLiteral("/a");
    appRouter = std::make_unique<router::Router>(std::move(config));
    appRouter->view()->resize(400, 300);
    appRouter->view()->show();
  }

  void flush() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

  QPushButton* backButton() const { return appRouter->currentPage()->findChild<TextNavBar*>()->button(); }

  std::unique_ptr<router::Router> appRouter;
};

TEST_F(TextNavBarTest, GoesBackWhenThereIsAPageBelowElseToTheFallback) {
  appRouter->push(QStringLiteral("/b"));
  ASSERT_EQ(appRouter->location(), QStringLiteral("/b"));
  QTest::mouseClick(backButton(), Qt::LeftButton);
  flush();
  EXPECT_EQ(appRouter->location(), QStringLiteral("/a"));

  // Nothing below "/a": the bar goes to its fallback, replacing the stack.
  QTest::mouseClick(backButton(), Qt::LeftButton);
  flush();
  EXPECT_EQ(appRouter->location(), QStringLiteral("/circles"));
  EXPECT_FALSE(appRouter->canPop());
}

TEST_F(TextNavBarTest, NotEnabledIgnoresPresses) {
  appRouter->push(QStringLiteral("/locked"));
  QPushButton* button = backButton();
  EXPECT_FALSE(button->isEnabled());
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::keyClick(button, Qt::Key_Space);
  flush();
  EXPECT_EQ(appRouter->location(), QStringLiteral("/locked"));
}

TEST_F(TextNavBarTest, OwnActionReplacesNavigation) {
  int pressed = 0;
  auto* bar = appRouter->currentPage()->findChild<TextNavBar*>();
  bar->setOnPressed([&pressed] { ++pressed; });
  appRouter->push(QStringLiteral("/b"));
  flush();
  appRouter->pop();
  flush();
  QTest::mouseClick(bar->button(), Qt::LeftButton);
  flush();
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(appRouter->location(), QStringLiteral("/a"));
}

TEST_F(TextNavBarTest, BarIsAtLeastAHitAreaHigh) {
  auto* bar = appRouter->currentPage()->findChild<TextNavBar*>();
  EXPECT_GE(bar->height(), 48);
  EXPECT_GE(bar->button()->width(), 48);
  EXPECT_EQ(bar->button()->text(), QStringLiteral("Back"));
}

TEST_F(TextNavBarTest, OpenRoutePushesSoBackReturns) {
  openRoute(appRouter->currentPage(), QStringLiteral("/b"), QStringLiteral("extra"));
  flush();
  EXPECT_EQ(appRouter->location(), QStringLiteral("/b"));
  EXPECT_EQ(appRouter->state().extra.toString(), QStringLiteral("extra"));
  popOrGo(appRouter->currentPage(), QStringLiteral("/circles"));
  flush();
  EXPECT_EQ(appRouter->location(), QStringLiteral("/a"));
}

// A widget in no router's view (never placed, or taken out of its page) reaches no router: with a page to
// pop and a fallback elsewhere, the location and the page stack stay as they were.
TEST_F(TextNavBarTest, OutsideARouterNothingHappens) {
  appRouter->push(QStringLiteral("/b"));
  flush();
  const QString before = appRouter->describe();
  QWidget* const page = appRouter->currentPage();
  ASSERT_TRUE(appRouter->canPop());

  // The shown page's own bar, taken out of the page, and a loose widget.
  QWidget loose;
  auto* bar = page->findChild<TextNavBar*>();
  bar->setParent(&loose);
  QTest::mouseClick(bar->button(), Qt::LeftButton);
  openRoute(&loose, QStringLiteral("/locked"));
  popOrGo(&loose, QStringLiteral("/circles"));
  popOrGo(nullptr, QStringLiteral("/circles"));
  flush();

  EXPECT_EQ(appRouter->location(), QStringLiteral("/b"));
  EXPECT_EQ(appRouter->currentPage(), page);
  EXPECT_EQ(appRouter->describe(), before);
}

}  // namespace
}  // namespace larkspan
