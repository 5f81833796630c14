// Keyboard focus in the running app on a private X server. Keys and clicks go through the X server
// (xdotool), as a person's would, so the app sees real input; the signed-in member and their circles are
// played by provider overrides. Every Tab stop is saved as a screenshot.
#include "core/theme/lark_tokens.h"
#include "core/widgets/placeholder_screen.h"
#include "core/widgets/shell_icons.h"
#include "features/auth/domain/auth_providers.h"
#include "features/calls/data/call_providers.h"
#include "features/chat/domain/chat_providers.h"
#include "features/chat/domain/media_providers.h"
#include "features/circles/domain/circle_providers.h"
#include "features/connections/domain/connection_providers.h"
#include "features/invites/domain/membership_providers.h"
#include "features/profile/domain/profile_providers.h"
#include "platform/router/router.h"
#include "tests/support/scripted_chat_backend.h"
#include "tests/ui/app_shell/shell_test_support.h"
#include "tests/window/running_app.h"
#include "tests/window/window_test_support.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

namespace larkspan {
namespace {

using testing::click;
using testing::inboxEntry;
using testing::pressKey;
using testing::screenshotPath;

std::vector<state::Override> signedInWorld() {
  CircleInbox direct = inboxEntry("d", "Sam & me", 3);
  direct.directPartnerUid = "sam";
  const Membership membership{.uid = "u1", .joinedAt = QDateTime::currentDateTimeUtc(), .isAdmin = false};
  const AuthUser user{.uid = "u1",
                      .email = "ann@example.com",
                      .emailVerified = true,
                      .displayName = std::nullopt,
                      .providers = {AuthProviderKind::password}};
  std::vector<state::Override> world = testing::circleDetailsOverrides();
  world.push_back(authStateProvider.overrideWith(
      [user](state::Ref) { return state::Stream<std::optional<AuthUser>>::just(user); }));
  world.push_back(currentMembershipProvider.overrideWithValue(membership));
  world.push_back(currentProfileProvider.overrideWithValue(Profile{.uid = "u1", .displayName = "Ann Lee"}));
  world.push_back(myCirclesProvider.overrideWithValue({inboxEntry("b", "Book club"), direct}));
  world.push_back(pendingInvitationsCountProvider.overrideWithValue(2));
  // The chat tab reads doubles too, never a backend that may be listening on the program's own ports.
  world.push_back(chatRepositoryProvider.overrideWithValue(
      std::static_pointer_cast<ChatRepository>(std::make_shared<ScriptedRepository>())));
  world.push_back(outboxStoreProvider.overrideWithValue(
      std::static_pointer_cast<OutboxStore>(std::make_shared<ScriptedStore>())));
  world.push_back(mediaRepositoryProvider.overrideWithValue(
      std::static_pointer_cast<MediaRepository>(std::make_shared<RecordingMediaRepository>())));
  return world;
}

// The signed-in app at /circles in a window of the given size, with the X input focus.
class SignedInApp : public testing::RunningApp {
 public:
  explicit SignedInApp(QSize size) : RunningApp(signedInWorld()), size_(size) {}
  ::testing::AssertionResult ready() {
    if (auto up = started(size_); !up)
      return up;
    return at("/circles");
  }

 private:
  QSize size_;
};

QString accessibleName(QWidget* widget) {
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
  return node != nullptr ? node->text(QAccessible::Name) : QString();
}

// The focused control's name as a screen reader reads it; for a tab bar, the name of its current tab.
QString stopName(QWidget* focus) {
  if (auto* tabs = qobject_cast<QTabBar*>(focus))
    return tabs->tabText(tabs->currentIndex());
  return accessibleName(focus);
}

// Where the focus ring of the focused control must be: its bounds, or its current tab's, in the window.
QRect markedArea(QWidget* focus, QWidget& window) {
  QRect area = focus->rect();
  if (auto* tabs = qobject_cast<QTabBar*>(focus))
    area = tabs->tabRect(tabs->currentIndex());
  return QRect(focus->mapTo(&window, area.topLeft()), area.size());
}

bool isAccent(const QColor& c) {
  const QColor accent = LarkTokens::builtIn().accent;
  return std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
             std::abs(c.blue() - accent.blue()) <
         90;
}

// True when each of the area's four sides has accent pixels near its middle, up to 3 px outside it (a
// FocusRing) or 6 px inside (the style's outline of a padded button), as a ring drawn whole around the
// control has; a clipped or missing ring leaves a side bare.
bool ringDrawnAround(const QImage& shot, const QRect& area) {
  auto sideHasAccent = [&](bool horizontal, int fixed, int outward) {
    const int from = horizontal ? area.left() + area.width() / 4 : area.top() + area.height() / 4;
    const int to = horizontal ? area.right() - area.width() / 4 : area.bottom() - area.height() / 4;
    for (int along = from; along <= to; ++along) {
      for (int off = -6; off <= 3; ++off) {
        const int across = fixed + outward * off;
        const QPoint p = horizontal ? QPoint(along, across) : QPoint(across, along);
        if (shot.rect().contains(p) && isAccent(shot.pixelColor(p)))
          return true;
      }
    }
    return false;
  };
  return sideHasAccent(true, area.top(), -1) && sideHasAccent(true, area.bottom(), 1) &&
         sideHasAccent(false, area.left(), -1) && sideHasAccent(false, area.right(), 1);
}

// A visible ring overlay anywhere in the window.
bool anyRingOverlayShown(QWidget& window) {
  for (QWidget* overlay : window.findChildren<QWidget*>(QStringLiteral("larkspan_focus_ring"))) {
    if (overlay->isVisible())
      return true;
  }
  return false;
}

struct Stop {
  QString name;
  bool ringShown = false;
};

// Presses Tab `count` times from where the focus is, saving a screenshot of each stop.
std::vector<Stop> tabWalk(SignedInApp& app, int count, const QString& shotPrefix) {
  std::vector<Stop> stops;
  for (int i = 0; i < count; ++i) {
    pressKey(QStringLiteral("Tab"));
    QWidget* focus = QApplication::focusWidget();
    const QImage shot = app.window().grab().toImage();
    shot.save(screenshotPath(QStringLiteral("%1-%2").arg(shotPrefix).arg(i + 1, 2, 10, QLatin1Char('0'))));
    if (focus == nullptr || !focus->isVisible()) {
      stops.push_back({QStringLiteral("(nothing shown)"), false});
      continue;
    }
    stops.push_back({stopName(focus), ringDrawnAround(shot, markedArea(focus, app.window()))});
  }
  return stops;
}

// Walks once round the window from the focused control: `names` are the stops in reading order, ending with
// the focused one; each must show its whole ring.
void expectTabWalk(SignedInApp& app, const QStringList& names, const QString& shotPrefix) {
  const std::vector<Stop> stops = tabWalk(app, static_cast<int>(names.size()) + 1, shotPrefix);
  QStringList walked;
  for (const Stop& stop : stops)
    walked.append(stop.name);
  EXPECT_EQ(walked.join(" | ").toStdString(), (names + QStringList{names.front()}).join(" | ").toStdString());
  for (size_t i = 0; i < stops.size(); ++i)
    EXPECT_TRUE(stops[i].ringShown) << "stop " << i + 1 << " (" << stops[i].name.toStdString()
                                    << ") shows no whole ring";
}

// Presses Tab until `name` has focus (at most a round of `limit` stops).
void tabTo(const QString& name, int limit = 30) {
  for (int i = 0; i < limit; ++i) {
    if (QWidget* focus = QApplication::focusWidget();
        focus != nullptr && focus->isVisible() && stopName(focus) == name)
      return;
    pressKey(QStringLiteral("Tab"));
  }
  FAIL() << "no stop named " << name.toStdString();
}

TEST(KeyboardFocus, TheWideCircleIsWalkedInReadingOrderWithARingAtEveryStop) {
  SignedInApp app({1280, 800});
  ASSERT_TRUE(app.ready());
  app.go("/circles/b/chat");
  tabTo("Circles");
  // The rail top to bottom (its circles before the account card at its foot), then the circle: the button
  // at the heading's end, the tabs, then the chat's composer. Nothing else is a stop.
  expectTabWalk(app,
                {"Events", "Feed", "People, 2", "New circle", "Book club", "Sam & me, 3 unread", "Archived",
                 "Settings", "Circle details", "Chat", "Send a photo or video", "Message", "Circles"},
                "tab-wide");
}

TEST(KeyboardFocus, TheNarrowCircleStartsWithTheBackButton) {
  SignedInApp app({600, 800});
  ASSERT_TRUE(app.ready());
  app.go("/circles/d/chat");
  tabTo("Back");
  expectTabWalk(app,
                {"Voice call", "Video call", "Circle details", "Chat", "Gallery", "Activity",
                 "Send a photo or video", "Message", "Back"},
                "tab-narrow");
}

TEST(KeyboardFocus, TheNarrowHomeBarShowsARingAtEachTab) {
  SignedInApp app({600, 800});
  ASSERT_TRUE(app.ready());
  tabTo("Circles");
  // The circle list's own controls come between the bar's last tab and its first, in reading order (the
  // account button at the end of the first line, then the list); a direct circle's row is named after the
  // partner.
  expectTabWalk(app,
                {"Events", "Feed", "People, 2", "Settings", "New circle", "Book club", "Sam Okafor, 3 unread",
                 QString::fromUtf8("Archived, 0 circles · 0 photos still yours"), "Circles"},
                "tab-bottom-bar");
}

TEST(KeyboardFocus, AfterGoingBackWithTheMouseNoRingShowsUntilAKeyIsPressed) {
  SignedInApp app({839, 800});
  ASSERT_TRUE(app.ready());
  app.go("/circles/d/chat");
  QWidget* back = nullptr;
  for (auto* button : app.window().findChildren<QWidget*>()) {
    if (button->isVisible() && accessibleName(button) == "Back" && button->focusPolicy() != Qt::NoFocus)
      back = button;
  }
  ASSERT_NE(back, nullptr) << "the narrow circle shows its back button";
  click(back);
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.router().location() == "/circles"; }, 3000));
  QTest::qWait(150);
  QImage shot = app.window().grab().toImage();
  shot.save(screenshotPath("mouse-back-1-after-click"));
  EXPECT_FALSE(anyRingOverlayShown(app.window()));
  if (QWidget* focus = QApplication::focusWidget(); focus != nullptr && focus->isVisible()) {
    EXPECT_FALSE(ringDrawnAround(shot, markedArea(focus, app.window())))
        << stopName(focus).toStdString() << " is marked although no key was pressed";
  }

  pressKey(QStringLiteral("Tab"));
  shot = app.window().grab().toImage();
  shot.save(screenshotPath("mouse-back-2-after-tab"));
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(ringDrawnAround(shot, markedArea(focus, app.window()))) << "a key brings the ring";
}

// The button's icon is the app's own back arrow, the one the shells' bars draw, at the button's icon size.
bool drawsTheAppsBackArrow(QPushButton* back) {
  const QSize size = back->iconSize();
  return size.width() > 0 && back->icon().pixmap(size).toImage() ==
                                 shellIcon(ShellIcon::back, size.width()).pixmap(size).toImage();
}

TEST(TopBars, PlaceholderAndNotFoundPagesDrawTheAppsBackArrow) {
  SignedInApp app({1280, 800});
  ASSERT_TRUE(app.ready());
  app.go("/circles/b/chat");
  for (const QString& location : {QStringLiteral("/admin/growth"), QStringLiteral("/no/such/page")}) {
    app.router().push(location);
    QTest::qWait(150);
    auto* page = qobject_cast<PlaceholderScreen*>(app.router().currentPage());
    ASSERT_NE(page, nullptr) << location.toStdString();
    ASSERT_NE(page->backButton(), nullptr) << location.toStdString() << ": a page lies below";
    app.window().grab().save(screenshotPath("back-arrow" + QString(location).replace('/', '-')));
    EXPECT_TRUE(drawsTheAppsBackArrow(page->backButton())) << location.toStdString();
  }
}

}  // namespace
}  // namespace larkspan
