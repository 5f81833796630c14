/*
 * These tests drive the real router through a provider container whose sign-in status,
 * repositories and stores are doubles. A test calls start, changes the location or the status, and
 * reads the result from the top page: its object name, its labels and the key of the navigator
 * that holds it. Status changes and navigation finish through provider flushes and queued Qt
 * events, so the helpers settle after each step, and a test that acts on widgets directly must
 * call settle itself.
 */
#include "app/router/app_router.h"

#include "app/router/app_routes.h"
#include "core/firebase/firebase_providers.h"
#include "core/widgets/open_route.h"
#include "core/widgets/placeholder_screen.h"
#include "core/widgets/text_nav_bar.h"
#include "features/auth/data/account_sync.h"
#include "features/chat/domain/chat_providers.h"
#include "features/chat/domain/media_providers.h"
#include "features/chat/domain/outbox_queue.h"
#include "features/chat/presentation/screen/circle_chat_screen.h"
#include "features/connections/domain/connection_providers.h"
#include "features/connections/domain/contact_matching.h"
#include "platform/router/navigator.h"
#include "tests/support/scripted_chat_backend.h"
#include "tests/support/signed_out_auth_repository.h"
#include "tests/unit/app_router/gate_sources.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>

namespace larkspan {
namespace {

using S = AuthGateStatus;

// The router keeps account sync alive, which syncs a verified member: here the backend answers at once.
class IdleAccounts final : public AccountRepository {
 public:
  // Both operations finish without suspending, so account sync leaves nothing pending that could
  // disturb a test.
  QCoro::Task<void> deleteAccount() override { co_return; }
  QCoro::Task<AccountSyncResult> syncAccount() override { co_return AccountSyncResult{}; }
};

class AppRouterTest : public ::testing::Test {
 protected:
  // The container goes first, while the sources it listens to still exist. Settling afterwards
  // delivers the deletions that tearing down the router left in the queue.
  ~AppRouterTest() override {
    container.reset();
    settle();
  }

  // The status is set before the container exists, so the router's first decision already uses it.
  // Without a status the sources keep their initial state, which the launch test relies on.
  void start(std::optional<S> status = std::nullopt) {
    if (status)
      sources.become(*status);
    auto overrides = sources.overrides();
    overrides.push_back(accountRepositoryProvider.overrideWithValue(std::make_shared<IdleAccounts>()));
    overrides.push_back(authRepositoryProvider.overrideWithValue(
        std::shared_ptr<AuthRepository>(std::make_shared<testing::SignedOutAuthRepository>())));
    // A circle opens on its chat, which reads the chat's backend: one in memory.
    overrides.push_back(chatRepositoryProvider.overrideWithValue(
        std::static_pointer_cast<ChatRepository>(std::make_shared<ScriptedRepository>())));
    overrides.push_back(outboxStoreProvider.overrideWithValue(
        std::static_pointer_cast<OutboxStore>(std::make_shared<ScriptedStore>())));
    overrides.push_back(mediaRepositoryProvider.overrideWithValue(
        std::static_pointer_cast<MediaRepository>(std::make_shared<RecordingMediaRepository>())));
    overrides.push_back(firebaseProjectIdProvider.overrideWithValue(QStringLiteral("test-project")));
    container = std::make_unique<state::ProviderContainer>(nullptr, std::move(overrides));
    router::Router* r = router();
    r->view()->resize(900, 700);
    r->view()->show();
    settle();
  }

  // The container keeps the router alive, so the plain pointer is good only until the container is
  // reset. It must not be called before start has created the container.
  router::Router* router() const { return container->read(appRouterProvider).get(); }

  void become(S status) {
    sources.become(status);
    settle();
  }

  void go(const QString& location) {
    router()->go(location);
    settle();
  }

  // Runs what the sources, the container and the router left to the event loop.
  void settle() {
    // A flush can post events, and handling them can change providers again, so one round may not
    // be enough. processEvents called outside a running event loop does not deliver deferred
    // deletes; they are sent explicitly so that replaced pages are really gone. The container is
    // null while the fixture is being destroyed.
    for (int i = 0; i < 3; ++i) {
      if (container)
        container->flush();
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }

  QString location() const { return router()->location(); }
  QString screen() const { return router()->currentPage()->objectName(); }
  // The key tells which shell a page lies in: a branch of the main shell, a circle's own
  // navigator, or the root above both.
  QString navigator() const { return router::Navigator::of(router()->currentPage())->key(); }

  // The circle of the chat page on top, or none when the top page is not a chat.
  QString chatCircle() const {
    auto* chat = qobject_cast<CircleChatScreen*>(router()->currentPage());
    return chat ? chat->circleId() : QString();
  }

  // Collects labels only; the text on buttons does not appear, so links are checked through the
  // buttons themselves.
  QStringList lines() const {
    QStringList texts;
    for (const QLabel* label : router()->currentPage()->findChildren<QLabel*>())
      texts << label->text();
    return texts;
  }

  testing::GateSources sources;
  std::unique_ptr<state::ProviderContainer> container;
};

TEST_F(AppRouterTest, StartsOnTheLaunchPageWithoutFromWhileTheStatusIsUnknown) {
  start();
  // The exact comparison also proves that no "from" query was added.
  EXPECT_EQ(location(), QStringLiteral("/launch"));
  EXPECT_EQ(screen(), QStringLiteral("LaunchScreen"));

  // The four background providers live with the router.
  EXPECT_TRUE(container->exists(accountSyncProvider));
  EXPECT_TRUE(container->exists(outboxQueueProvider));
  EXPECT_TRUE(container->exists(claimEmailInvitesProvider));
  EXPECT_TRUE(container->exists(contactMatchingProvider));
}

TEST_F(AppRouterTest, ACircleOpensItsChatAndLiteralSegmentsAreNotCircles) {
  start(S::ready);
  EXPECT_EQ(location(), QStringLiteral("/circles"));
  EXPECT_EQ(navigator(), kCirclesBranchKey);

  // The bare circle address is redirected to its chat tab, so the location differs from the one
  // asked for.
  go(QStringLiteral("/circles/abc"));
  EXPECT_EQ(location(), QStringLiteral("/circles/abc/chat"));
  EXPECT_EQ(screen(), QStringLiteral("CircleChatScreen"));
  EXPECT_EQ(navigator(), kCircleNavigatorKey);
  EXPECT_EQ(chatCircle(), QStringLiteral("abc"));

  // "new" has the same shape as a circle id, so this fails if the route with the id parameter is
  // matched before the literal one.
  go(QStringLiteral("/circles/new"));
  EXPECT_EQ(screen(), QStringLiteral("NewCircleScreen"));
  EXPECT_TRUE(lines().contains(QStringLiteral("New circle"))) << "the form for a new circle, not for adding";
  go(QStringLiteral("/circles/archived"));
  EXPECT_EQ(screen(), QStringLiteral("ArchivedCirclesScreen"));
  // The space becomes %20 and the slash %2F, which keeps the id in one path segment. The page must
  // get the decoded id back, not the escaped text.
  go(AppRoutes::circle(QStringLiteral("a b/c")));
  EXPECT_EQ(location(), QStringLiteral("/circles/a%20b%2Fc/chat"));
  EXPECT_EQ(chatCircle(), QStringLiteral("a b/c"));
}

TEST_F(AppRouterTest, TheMediaViewerCoversBothShells) {
  start(S::ready);
  go(QStringLiteral("/circles/abc/gallery/m1"));
  EXPECT_EQ(screen(), QStringLiteral("MediaViewerScreen"));
  EXPECT_EQ(navigator(), router::kRootNavigatorKey);
  EXPECT_TRUE(router()->hasPageBelow(router()->currentPage()));
  EXPECT_TRUE(lines().contains(QStringLiteral("mediaId: m1")));
  EXPECT_TRUE(lines().contains(QStringLiteral("messageId: none")));

  // With the third argument the link names a message too, and the page shows "p1" where it showed
  // "none" before.
  go(AppRoutes::mediaViewer(QStringLiteral("abc"), QStringLiteral("m1"), QStringLiteral("p1")));
  EXPECT_TRUE(lines().contains(QStringLiteral("messageId: p1")));
}

TEST_F(AppRouterTest, TheCallPageTakesOnlyExactQueryValues) {
  start(S::ready);
  // Both values are near misses: "VIDEO" in capitals falls back to voice, and "true" is not the
  // value that means answering. The missing callee shows as "none".
  go(QStringLiteral("/circles/abc/call/c1?kind=VIDEO&answer=true"));
  EXPECT_EQ(screen(), QStringLiteral("CallScreen"));
  EXPECT_EQ(navigator(), router::kRootNavigatorKey);
  const QStringList shown = lines();
  EXPECT_TRUE(shown.contains(QStringLiteral("kind: voice")));
  EXPECT_TRUE(shown.contains(QStringLiteral("answering: false")));
  EXPECT_TRUE(shown.contains(QStringLiteral("callee: none")));
}

TEST_F(AppRouterTest, TwoStatusChangesInOneFrameEndOnTheSecondWithOneLocationChange) {
  start(S::ready);
  ASSERT_EQ(location(), QStringLiteral("/circles"));
  // Created after start, so the location changes of the first navigation are not counted.
  QSignalSpy changes(router(), &router::Router::locationChanged);
  {
    // While the scope is open the router counts as being inside a frame and holds its navigation
    // back. Each status is flushed separately so that both reach the router; otherwise the first
    // could be overwritten unseen and the test would prove nothing.
    router::FramePhase::Scope frame(router()->framePhase());
    sources.become(S::signedOut);
    container->flush();
    sources.become(S::needsVerification);
    container->flush();
    EXPECT_EQ(changes.count(), 0);
  }
  settle();
  // One change, not two: the sign-in page of the first status is never visited.
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(location(), QStringLiteral("/verify-email"));
}

TEST_F(AppRouterTest, AnUnknownLocationShowsNotFoundWithAWayToTheCircles) {
  start(S::ready);
  go(QStringLiteral("/nowhere?x=1"));
  const QStringList shown = lines();
  EXPECT_TRUE(shown.contains(QStringLiteral("Not found")));
  EXPECT_TRUE(shown.contains(QStringLiteral("location: /nowhere?x=1")));
  EXPECT_TRUE(shown.contains(QStringLiteral("Placeholder - built in Phase 6")));

  auto* page = qobject_cast<PlaceholderScreen*>(router()->currentPage());
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->linkButtons().size(), 1u);
  EXPECT_EQ(page->linkButtons()[0]->text(), QStringLiteral("Circles"));
  page->linkButtons()[0]->click();
  settle();
  EXPECT_EQ(location(), QStringLiteral("/circles"));
}

TEST_F(AppRouterTest, SettingsOpenedFromACircleCoverTheShellAndBackReturns) {
  start(S::ready);
  go(QStringLiteral("/circles/abc/chat"));
  // The guarded pointer turns null if the page is deleted, so the comparison at the end proves
  // that the same chat widget survived and was not built anew.
  QPointer<QWidget> chat = router()->currentPage();
  ASSERT_NE(qobject_cast<CircleChatScreen*>(chat.data()), nullptr);
  EXPECT_FALSE(router()->hasPageBelow(chat));  // nothing below the circle's first tab

  // Opened from the chat page instead of with go, so the chat stays underneath and the back button
  // has somewhere to return to.
  openRoute(chat, QStringLiteral("/settings"));
  settle();
  EXPECT_EQ(location(), QStringLiteral("/settings"));
  EXPECT_EQ(navigator(), router::kRootNavigatorKey);
  EXPECT_EQ(screen(), QStringLiteral("SettingsScreen"));
  auto* back = router()->currentPage()->findChild<TextNavBar*>();
  ASSERT_NE(back, nullptr);

  back->button()->click();
  settle();
  EXPECT_EQ(location(), QStringLiteral("/circles/abc/chat"));
  EXPECT_EQ(router()->currentPage(), chat.data());
}

TEST_F(AppRouterTest, ASignedOutMemberLandsWhereTheyWereGoingOnceReady) {
  start(S::signedOut);
  go(QStringLiteral("/circles/x/chat"));
  // The wanted location travels in the query with its slashes escaped, "/circles/x/chat" becoming
  // "%2Fcircles%2Fx%2Fchat". When the status turns ready the router decodes it and goes there
  // instead of to the circle list.
  EXPECT_EQ(location(), QStringLiteral("/sign-in?from=%2Fcircles%2Fx%2Fchat"));
  EXPECT_EQ(screen(), QStringLiteral("SignInScreen"));

  become(S::ready);
  EXPECT_EQ(location(), QStringLiteral("/circles/x/chat"));
  EXPECT_EQ(screen(), QStringLiteral("CircleChatScreen"));
}

}  // namespace
}  // namespace larkspan
