// The blocked-people page over a live list it does not own: loading, a failure and its retry, the empty
// list, rows kept by uid in the list's order while people leave it, and a long list that has widgets only
// for the rows in view.

#include "features/settings/presentation/blocked_people_screen.h"
#include "core/theme/app_theme.h"
#include "core/widgets/button_progress.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/recycled_list_view.h"
#include "features/connections/domain/connection_failure.h"
#include "features/connections/domain/connection_providers.h"
#include "features/connections/presentation/person_connection_row.h"
#include "platform/state/stream_controller.h"
#include "tests/ui/auth_screens/auth_screen_support.h"
#include "tests/ui/settings_screens/blocked_people_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

namespace larkspan::testing {
namespace {

class BlockedPeopleTest : public ::testing::Test {
 protected:
  // The blocked list is added to the shared overrides here, so the tests can feed it through
  // source. No event has been sent when the body ends, so each test starts with the page loading.
  BlockedPeopleTest() {
    useAppTheme();
    std::vector<state::Override> overrides = blockedPeopleWorld(repository);
    overrides.push_back(blockedPeopleProvider.overrideWith([this](state::Ref) {
      // Counts how often the provider is built, which is how a retry can be told from a mere
      // repaint.
      ++subscriptions;
      return source->stream();
    }));
    container = std::make_unique<state::ProviderContainer>(nullptr, std::move(overrides));
    screen = std::make_unique<BlockedPeopleScreen>(
        *container, BlockedPeopleLocations{.settings = "/settings",
                                           .personProfile = [](QString uid) { return "/people/" + uid; }});
    screen->resize(480, 900);
    screen->show();
    turn();
  }
  ~BlockedPeopleTest() override {
    // The screen goes first, so that settling can finish whatever its removal leaves pending while
    // the container still exists.
    screen.reset();
    settle(container.get());
  }

  // The wait gives the event loop real time between settles, and the second settle handles what
  // that time brought up.
  void turn() {
    settle(container.get());
    QTest::qWait(5);
    settle(container.get());
  }
  // Covers only the rows that have widgets now, which for a long list is a part of it.
  QStringList shownNames() const {
    QStringList names;
    for (PersonConnectionRow* row : screen->rows())
      names << row->shownName();
    return names;
  }

  std::shared_ptr<UnblockRecorder> repository = std::make_shared<UnblockRecorder>();
  std::shared_ptr<state::StreamController<QList<BlockedPerson>>> source =
      std::make_shared<state::StreamController<QList<BlockedPerson>>>();
  int subscriptions = 0;
  std::unique_ptr<state::ProviderContainer> container;
  std::unique_ptr<BlockedPeopleScreen> screen;
};

TEST_F(BlockedPeopleTest, TheSpinnerWhileLoadingThenAFailureWithTryAgainWhichLoadsAgainWithTheSpinner) {
  // The stream is open but silent, which is the loading state.
  EXPECT_TRUE(screen->spinner()->isVisible());
  EXPECT_FALSE(screen->errorRow()->isVisible());
  EXPECT_FALSE(screen->emptyText()->isVisible());

  source->addError(std::make_exception_ptr(ConnectionFailure(ConnectionFailureCode::network)));
  turn();
  EXPECT_FALSE(screen->spinner()->isVisible());
  ASSERT_TRUE(screen->errorRow()->isVisible());
  EXPECT_EQ(screen->errorRow()->message(), QStringLiteral("Could not load blocked people."));
  ASSERT_TRUE(screen->retryButton()->isVisible());
  EXPECT_EQ(screen->retryButton()->text(), QStringLiteral("Try again"));

  // Compared with a count taken now, so the test doesn't depend on how many subscriptions came
  // earlier.
  const int before = subscriptions;
  QTest::mouseClick(screen->retryButton(), Qt::LeftButton);
  turn();
  EXPECT_GT(subscriptions, before) << "Try again subscribes to the list again";
  // The new subscription has had no event yet, so the page must drop the old error and show
  // loading.
  EXPECT_TRUE(screen->spinner()->isVisible());
  EXPECT_FALSE(screen->errorRow()->isVisible());

  // An empty list is an answer, unlike a silent stream, so the text replaces the spinner.
  source->add({});
  turn();
  EXPECT_FALSE(screen->spinner()->isVisible());
  ASSERT_TRUE(screen->emptyText()->isVisible());
  EXPECT_EQ(screen->emptyText()->text(), QStringLiteral("You have not blocked anyone."));
  EXPECT_TRUE(screen->rows().isEmpty());
}

TEST_F(BlockedPeopleTest, OneRowPerPersonInTheListsOrderKeptByUidAsPeopleLeave) {
  // Deliberately not alphabetical, so a page that sorted its rows would fail.
  source->add({blocked("b"), blocked("a"), blocked("c")});
  turn();
  EXPECT_EQ(shownNames(), QStringList({"Person b", "Person a", "Person c"}));
  EXPECT_FALSE(screen->emptyText()->isVisible());
  // The row for "c". Later checks compare this pointer, so a rebuilt row with the same name would
  // not pass.
  PersonConnectionRow* kept = screen->rows().at(2);
  // The row's subtitle and its own way out of the block.
  EXPECT_FALSE(kept->findChildren<QLabel*>().isEmpty());
  bool saysBlocked = false;
  for (QLabel* label : kept->findChildren<QLabel*>())
    saysBlocked = saysBlocked || label->text() == QStringLiteral("Blocked");
  EXPECT_TRUE(saysBlocked);
  QPushButton* unblock = nullptr;
  for (QPushButton* button : kept->findChildren<QPushButton*>())
    if (button->text() == QStringLiteral("Unblock"))
      unblock = button;
  ASSERT_NE(unblock, nullptr);

  // The directory is a string macro set at build time and joined to the file name. It must already
  // exist, because save does not create folders.
  EXPECT_TRUE(screen->grab().save(QStringLiteral(LARKSPAN_SETTINGS_SHOT_DIR "/blocked-people-narrow.png")));

  // "a" was unblocked elsewhere; "c" moves up, the same row.
  source->add({blocked("b"), blocked("c")});
  turn();
  EXPECT_EQ(shownNames(), QStringList({"Person b", "Person c"}));
  EXPECT_EQ(screen->rows().at(1), kept);

  // The first person leaves and a new one joins in a single update, so "c" moves from index 1 to 0
  // while a row for "d" is added.
  source->add({blocked("c"), blocked("d")});
  turn();
  EXPECT_EQ(shownNames(), QStringList({"Person c", "Person d"}));
  EXPECT_EQ(screen->rows().at(0), kept);

  // Wide, the column keeps the settings frame's width, centred.
  screen->resize(1280, 820);
  turn();
  EXPECT_EQ(screen->rows().at(0), kept);
  // A 480 wide column centred in 1280 starts near (1280 - 480) / 2 = 400, so an x above 300 rules
  // out one held to the left edge.
  EXPECT_LE(kept->width(), 480);
  EXPECT_GT(kept->x(), 300);
  EXPECT_TRUE(screen->grab().save(QStringLiteral(LARKSPAN_SETTINGS_SHOT_DIR "/blocked-people-wide.png")));
}

TEST_F(BlockedPeopleTest, AThousandPeopleGetWidgetsOnlyForTheRowsInViewAndTheLastIsReachedByScrolling) {
  QList<BlockedPerson> people;
  QStringList uids;
  for (int i = 0; i < 1000; ++i) {
    // Padded to four digits, so index 7 becomes "p0007" and the last uid is "p0999".
    uids << QStringLiteral("p%1").arg(i, 4, 10, QLatin1Char('0'));
    people << blocked(qPrintable(uids.last()));
  }
  source->add(people);
  turn();
  // The page knows all thousand people in order, even though few of them have a row.
  EXPECT_EQ(screen->listedUids(), uids);
  ASSERT_FALSE(screen->rows().isEmpty());
  EXPECT_EQ(screen->rows().first()->shownName(), QStringLiteral("Person p0000"));
  // A loose bound, well above what the view needs and far below one widget per person.
  EXPECT_LT(screen->list()->pooledWidgetCount(), 100)
      << "widgets for the rows in view and spares, not per person";

  QScrollBar* bar = screen->list()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  // A page at a time, as Page Down goes; the list measures rows as they come into view.
  for (int i = 0; i < 400 && screen->rows().last()->shownName() != QStringLiteral("Person p0999"); ++i) {
    // The bar stops at its current maximum, which can change as more rows are measured, so the end
    // is approached in steps. The cap of 400 steps ends the loop if the last person doesn't
    // appear.
    bar->setValue(bar->value() + bar->pageStep());
    turn();
    // The loop condition calls last(), which must not run on an empty list.
    ASSERT_FALSE(screen->rows().isEmpty());
  }
  ASSERT_FALSE(screen->rows().isEmpty());
  // Checked again because the loop can also end by reaching its cap.
  EXPECT_EQ(screen->rows().last()->shownName(), QStringLiteral("Person p0999"));
  // The same bound after scrolling through the list shows that widgets are reused and don't pile
  // up.
  EXPECT_LT(screen->list()->pooledWidgetCount(), 100);
}

}  // namespace
}  // namespace larkspan::testing
