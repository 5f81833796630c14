// The shared pieces of the sign-in style pages: the form action runner, the resend cooldown, the wide
// layout's widths, the imagery panel's tiles, the federated buttons while busy and the "from" parameter.

#include "core/widgets/apple_sign_in_button.h"
#include "core/widgets/google_sign_in_button.h"
#include "features/auth/presentation/auth_form_state.h"
#include "features/auth/presentation/widgets/auth_form_views.h"
#include "features/auth/presentation/widgets/auth_imagery_panel.h"
#include "features/auth/presentation/widgets/auth_layout.h"
#include "features/auth/presentation/widgets/resend_link_button.h"
#include "platform/base/fake_scheduler.h"
#include "tests/support/task_support.h"
#include "tests/ui/auth_screens/auth_screen_support.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QPointer>
#include <QVBoxLayout>

namespace larkspan::testing {
namespace {

// Plays the page's part for the form action runner: it holds the state the runner reads and
// replaces through callbacks, and keeps the history of writes so that a test can check their
// number and order. The callbacks capture the bench, so it has to outlive an action still waiting
// on a gate.
struct FormBench {
  AuthFormState state;
  std::vector<AuthFormState> writes;
  bool mounted = true;
  std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();

  // The state callback returns the current value when asked, not one captured at the start, so a
  // second run sees the busy value the first one wrote.
  std::shared_ptr<Pending<bool>> run(std::function<QCoro::Task<void>()> action, AuthBusyAction busy) {
    return start(runAuthFormAction(
        std::move(action), busy, [this] { return mounted; }, [this] { return state; }, telemetry,
        [this](AuthFormState next) {
          // Copied into the history before the move on the next line empties it.
          writes.push_back(next);
          state = std::move(next);
        }));
  }
};

// Makes an action that ends at once: a null error means success. The throw sits inside the
// coroutine, so the error is stored in the task and surfaces where the task is awaited, not where
// the action is called.
std::function<QCoro::Task<void>()> failingWith(std::exception_ptr error) {
  return [error]() -> QCoro::Task<void> {
    // Rethrowing a null exception pointer is undefined, so the success case has to skip it.
    if (error)
      std::rethrow_exception(error);
    // This keyword is what makes the lambda a coroutine; without it the body would be a plain
    // function that returns no task.
    co_return;
  };
}

// A false result does not imply a message: a cancelled sign-in returns false with no text.
// Telemetry hears of the unexpected exception but not of the expected auth failures.
TEST(RunAuthFormAction, OutcomesTable) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    bool result;
    std::optional<QString> message;
    QStringList recorded;
  };
  const Case cases[] = {
      {"success", nullptr, true, std::nullopt, {}},
      {"wrong password",
       authFailure(AuthFailureCode::invalidCredentials),
       false,
       QStringLiteral("That email and password don't match. Try again, or reset your password."),
       {}},
      {"cancelled Google sign-in", authFailure(AuthFailureCode::cancelled), false, std::nullopt, {}},
      {"unexpected",
       std::make_exception_ptr(std::runtime_error("boom")),
       false,
       QStringLiteral("Something went wrong. Try again."),
       {QStringLiteral("auth form")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormBench bench;
    auto result = bench.run(failingWith(c.error), AuthBusyAction::google);
    // The actions here do not suspend, so the result is there without settling. It is asserted
    // because the next line reads the value.
    ASSERT_TRUE(result->done);
    EXPECT_EQ(*result->value, c.result);
    // Exactly two writes: first the busy action with no error, then busy cleared together with the
    // outcome's message.
    ASSERT_EQ(bench.writes.size(), 2u);
    EXPECT_EQ(bench.writes[0], (AuthFormState{.busy = AuthBusyAction::google, .errorMessage = std::nullopt}));
    EXPECT_EQ(bench.writes[1], (AuthFormState{.busy = std::nullopt, .errorMessage = c.message}));
    EXPECT_EQ(bench.telemetry->reasons, c.recorded);
  }
}

TEST(RunAuthFormAction, ASecondRequestWhileOneRunsIsRefusedAndNothingIsWrittenAfterUnmounting) {
  FormBench bench;
  // Keeps the first action suspended halfway, so that the second request arrives while the state
  // is still busy.
  auto gate = std::make_shared<Gate>();
  auto first = bench.run([gate]() -> QCoro::Task<void> { co_await gate->pass(); }, AuthBusyAction::email);
  ASSERT_FALSE(first->done);
  const AuthFormState running = bench.state;

  // This action would succeed if it ran, so a false result can come only from the refusal.
  auto second = bench.run(failingWith(nullptr), AuthBusyAction::google);
  ASSERT_TRUE(second->done);
  EXPECT_FALSE(*second->value);
  EXPECT_EQ(bench.state, running);
  // Still the first run's busy write: the refusal leaves no message and does not clear the other
  // action's busy mark.
  EXPECT_EQ(bench.writes.size(), 1u);

  // Unmounting comes before the gate opens, so the first action finishes with no page to write to.
  // Its caller still gets true, but the closing write is dropped and the count stays at one.
  bench.mounted = false;
  gate->open();
  settle();
  ASSERT_TRUE(first->done);
  EXPECT_TRUE(*first->value);
  EXPECT_EQ(bench.writes.size(), 1u);
}

TEST(AuthFormStateText, NamesBothFields) {
  EXPECT_EQ((AuthFormState{.busy = AuthBusyAction::apple, .errorMessage = QStringLiteral("x")}).toString(),
            QStringLiteral("AuthFormState(busy: apple, errorMessage: x)"));
  // The two states differ in the busy field alone, so the hash has to take it in.
  EXPECT_NE(qHash(AuthFormState{}), qHash(AuthFormState{.busy = AuthBusyAction::email}));
}

// The remaining time is 60 seconds less the time since sending, rounded up to whole seconds. Sent
// 50.5 s ago leaves 9.5 s, shown as 0:10; 59.5 s ago leaves 0.5 s, shown as 0:01 and announced in
// the singular. At exactly 60 s the button is free again.
TEST(ResendLinkButton, CountsDownFromTheSentTimeAndAnnouncesTheSeconds) {
  // A fixed start on a fake clock keeps the half-second offsets exact, however slowly the test
  // runs.
  auto scheduler = std::make_shared<base::FakeScheduler>(QDateTime::fromSecsSinceEpoch(1'700'000'000));
  const QDateTime now = scheduler->now();
  struct Case {
    const char* name;
    std::optional<QDateTime> sentAt;
    bool busy;
    QString text;
    QString announced;
    bool enabled;
  };
  const Case cases[] = {
      {"never sent", std::nullopt, false, "Resend link", "Resend link", true},
      {"never sent, busy", std::nullopt, true, "Resend link", "Resend link", false},
      {"0.5 s ago", now.addMSecs(-500), false, "Resend link · 1:00", "Resend link, available in 60 seconds",
       false},
      {"50.5 s ago", now.addMSecs(-50'500), false, "Resend link · 0:10",
       "Resend link, available in 10 seconds", false},
      {"59.5 s ago", now.addMSecs(-59'500), false, "Resend link · 0:01", "Resend link, available in 1 second",
       false},
      {"60 s ago", now.addSecs(-60), false, "Resend link", "Resend link", true},
      {"an hour ago", now.addSecs(-3600), false, "Resend link", "Resend link", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int resent = 0;
    ResendLinkButton button(
        {.sentAt = c.sentAt, .busy = c.busy, .onResend = [&] { ++resent; }, .flush = false}, *scheduler);
    EXPECT_EQ(button.text(), c.text);
    EXPECT_EQ(button.accessibleName(), c.announced);
    EXPECT_EQ(button.isEnabled(), c.enabled);
    // Ticking belongs to the countdown alone: the busy row that was never sent is disabled too,
    // yet has nothing to count.
    EXPECT_EQ(button.isTicking(), c.sentAt && !c.enabled && !c.busy);
    // Clicking a disabled button must not reach the callback, so the count shows that the cooldown
    // blocks the action as well as changing the text.
    button.click();
    EXPECT_EQ(resent, c.enabled ? 1 : 0);
  }
}

TEST(ResendLinkButton, TicksUntilTheCooldownEndsThenStops) {
  auto scheduler = std::make_shared<base::FakeScheduler>(QDateTime::fromSecsSinceEpoch(1'700'000'000));
  // 57.5 s have passed, so 2.5 s remain and round up to 3.
  ResendLinkButton button({.sentAt = scheduler->now().addMSecs(-57'500), .onResend = [] {}}, *scheduler);
  EXPECT_EQ(button.text(), QStringLiteral("Resend link · 0:03"));
  scheduler->advance(std::chrono::seconds(1));
  EXPECT_EQ(button.text(), QStringLiteral("Resend link · 0:02"));
  // With the earlier second this makes 60.5 s since sending, half a second past the end of the
  // cooldown.
  scheduler->advance(std::chrono::seconds(2));
  EXPECT_EQ(button.text(), QStringLiteral("Resend link"));
  EXPECT_TRUE(button.isEnabled());
  EXPECT_FALSE(button.isTicking());

  // A new sent time starts the countdown again.
  button.setOptions({.sentAt = scheduler->now(), .onResend = [] {}});
  // Sent at the clock's present time, so the full 60 seconds remain and the stopped ticking has to
  // resume.
  EXPECT_EQ(button.text(), QStringLiteral("Resend link · 1:00"));
  EXPECT_TRUE(button.isTicking());
}

// Minutes are not padded but seconds take two digits: 125 is 2 times 60 plus 5, giving 2:05.
TEST(ResendLinkButton, CountdownText) {
  EXPECT_EQ(ResendLinkButton::countdownText(60), QStringLiteral("1:00"));
  EXPECT_EQ(ResendLinkButton::countdownText(9), QStringLiteral("0:09"));
  EXPECT_EQ(ResendLinkButton::countdownText(125), QStringLiteral("2:05"));
}

// A width of 50 would leave -32.4 and is held at 0; 382.4 leaves 300; 600 leaves 517.6 and is cut
// to 400.
TEST(WideAuthLayout, WidthsOfTheFormColumn) {
  struct Case {
    qreal formWidth, body, footer;
  };
  // 60 + spaceXl (22.4) is taken off; the body stops at 400.
  const Case cases[] = {{50, 0, 0}, {82.4, 0, 0}, {382.4, 300, 300}, {600, 400, 400}, {2000, 400, 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formWidth);
    const WideAuthMetrics m = WideAuthMetrics::forWidth(c.formWidth);
    EXPECT_NEAR(m.bodyWidth, c.body, 1e-9);
    EXPECT_NEAR(m.footerMaxWidth, c.footer, 1e-9);
    // The top bar is 16.8 wider than the body at these widths, even where the body has shrunk to
    // 0.
    EXPECT_NEAR(m.topBarWidth, c.body + 16.8, 1e-9);
  }
}

TEST(AuthImageryPanel, TilesOnlyOnPanelsTallerThan300) {
  // The limit itself is excluded: a panel exactly 300 high gets no tiles.
  EXPECT_TRUE(AuthImageryPanel::tileRects({500, 300}, 5.6).empty());
  EXPECT_TRUE(AuthImageryPanel::tileRects({500, 120}, 5.6).empty());
  const auto tiles = AuthImageryPanel::tileRects({500, 800}, 5.6);
  ASSERT_EQ(tiles.size(), 6u);
  // Three columns of 141 with two gaps of 5.6 make 434.2. Centred in 500, the grid runs from 32.9
  // to 467.1.
  const qreal gridWidth = 3 * 141 + 2 * 5.6;
  EXPECT_NEAR(tiles[0].left(), (500 - gridWidth) / 2, 1e-9);
  EXPECT_NEAR(tiles[0].top(), 300, 1e-9);
  // Tiles are listed row by row, three to a row, so index 3 opens the second row, one tile and one
  // gap lower.
  EXPECT_NEAR(tiles[3].top(), 300 + 141 + 5.6, 1e-9);
  EXPECT_NEAR(tiles[2].right(), (500 + gridWidth) / 2, 1e-9);
}

TEST(AuthLayout, WideWindowsGetTheImageryPanelAndNarrowOnesTheCentredColumn) {
  QWidget window;
  auto* layout = new AuthLayout(nullptr, new QWidget, nullptr, &window);
  window.resize(1000, 700);
  layout->resize(window.size());
  window.show();
  settle();
  EXPECT_TRUE(layout->isWide());
  ASSERT_NE(layout->imagery(), nullptr);
  // The imagery takes 506 parts of 1065, about 475 of 1000 pixels. The tolerance of 2 covers
  // rounding to whole pixels.
  EXPECT_NEAR(layout->imagery()->width(), 1000.0 * 506 / (559 + 506), 2);

  // Resizing just the window is enough to switch the width class and drop the imagery panel.
  window.resize(600, 700);
  settle();
  EXPECT_FALSE(layout->isWide());
  EXPECT_EQ(layout->imagery(), nullptr);
  EXPECT_LE(layout->body()->width(), 350);
}

// Owners put new views in place while the width changes: they land in the frame of the new width, the old
// ones end; a page that was never shown still ends the views it was given.
TEST(AuthLayout, ViewsPutInPlaceWhileTheWidthChangesLandInTheNewFrame) {
  QWidget window;
  // A QPointer turns null when its widget is destroyed, which is how the test sees that a replaced
  // view has ended.
  QPointer<QWidget> first = new QWidget;
  auto* layout = new AuthLayout(nullptr, first, new QWidget, &window);
  QPointer<QWidget> body, footer;
  // The views are swapped inside the signal, while the layout is in the middle of changing frames,
  // so the new frame must take up these views and not the ones it had before.
  QObject::connect(layout, &AuthLayout::wideChanged, layout, [&] {
    body = new QWidget;
    footer = new QWidget;
    layout->setContent(body, footer);
  });
  window.resize(1000, 700);
  layout->resize(window.size());
  window.show();
  settle();
  ASSERT_TRUE(layout->isWide());
  ASSERT_NE(layout->imagery(), nullptr);

  window.resize(600, 700);
  layout->resize(window.size());
  settle();
  EXPECT_FALSE(layout->isWide());
  EXPECT_EQ(layout->imagery(), nullptr);
  ASSERT_TRUE(body && footer);
  EXPECT_EQ(layout->body(), body.data());
  EXPECT_TRUE(body->isVisible());
  EXPECT_TRUE(footer->isVisible());
  EXPECT_LE(body->width(), 350);
  // The test does not delete the first body itself; replacing it through setContent has to end it.
  EXPECT_TRUE(first.isNull());

  QPointer<QWidget> unshownBody = new QWidget, unshownFooter = new QWidget;
  // Without a parent or a show, the views may not yet sit in a frame that would delete them, so
  // the layout has to end them when it is destroyed.
  delete new AuthLayout(nullptr, unshownBody, unshownFooter);
  EXPECT_TRUE(unshownBody.isNull());
  EXPECT_TRUE(unshownFooter.isNull());
}

// A page is shown by its navigator before its window is: its owner hears of the first real show once, with
// the window's width class, before any frame is arranged, and what it puts in place then is what shows.
TEST(AuthLayout, OwnersBuildTheirViewsOnceAtTheFirstRealShow) {
  QWidget window;
  auto* page = new QWidget(&window);
  auto* column = new QVBoxLayout(page);
  auto* layout = new AuthLayout(nullptr, new QWidget, nullptr);
  column->addWidget(layout);
  int showings = 0;
  bool wideAtShowing = false;
  // Starts as true, and the wide flag as false, so that a signal that never fires cannot pass for
  // a correct one.
  bool arrangedBefore = true;
  QPointer<QWidget> body;
  QObject::connect(layout, &AuthLayout::firstShowing, layout, [&] {
    ++showings;
    wideAtShowing = layout->isWide();
    // Either pointer being set would mean that a frame was already built around the placeholder
    // body.
    arrangedBefore = layout->imagery() != nullptr || layout->scrollArea() != nullptr;
    body = new QWidget;
    layout->setBody(body);
  });
  page->show();  // the window is still hidden: nothing shows yet
  EXPECT_EQ(showings, 0);

  window.resize(1000, 700);
  window.show();
  settle();
  EXPECT_EQ(showings, 1);
  EXPECT_TRUE(wideAtShowing);
  EXPECT_FALSE(arrangedBefore);
  ASSERT_NE(layout->imagery(), nullptr);
  ASSERT_TRUE(body);
  EXPECT_EQ(layout->body(), body.data());
  EXPECT_TRUE(body->isVisible());

  // Neither a change of width class nor hiding and showing the window again counts as another
  // first show.
  window.resize(600, 700);
  settle();
  window.hide();
  window.show();
  settle();
  EXPECT_EQ(showings, 1);
}

TEST(SocialSignInButtons, BusyWithTheEmailActionDisablesBothWithoutSpinners) {
  int google = 0;
  SocialSignInButtons buttons({.compact = true,
                               .showApple = true,
                               .busy = AuthBusyAction::email,
                               .onGoogle = [&] { ++google; },
                               .onApple = [] {}});
  // Refusing presses and showing a spinner are separate: a running e-mail action blocks the Google
  // button without marking it busy.
  EXPECT_FALSE(buttons.google()->takesPresses());
  EXPECT_FALSE(buttons.google()->isBusy());
  ASSERT_NE(buttons.apple(), nullptr);
  EXPECT_FALSE(buttons.apple()->isBusy());
  EXPECT_EQ(buttons.google()->buttonHeight(), 44);

  // The spinner appears on the button whose own action runs, and not on its neighbour.
  buttons.setBusy(AuthBusyAction::google);
  EXPECT_TRUE(buttons.google()->isBusy());
  EXPECT_FALSE(buttons.apple()->isBusy());

  buttons.setBusy(std::nullopt);
  EXPECT_TRUE(buttons.google()->takesPresses());
  buttons.google()->click();
  EXPECT_EQ(google, 1);
}

TEST(AuthFromParameter, ReadsFromOrNone) {
  router::RouteState state;
  state.location = *router::Location::parse(QStringLiteral("/sign-in"));
  EXPECT_EQ(authFromParameter(state), std::nullopt);
  // The value is percent-encoded in the address and comes back decoded, with its slashes restored.
  state.location = *router::Location::parse(QStringLiteral("/sign-in?from=%2Fcircles%2Fx"));
  EXPECT_EQ(authFromParameter(state), QStringLiteral("/circles/x"));
}

}  // namespace
}  // namespace larkspan::testing
