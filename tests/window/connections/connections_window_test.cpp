// Inviting and connecting in a real window against the local backend, driven as a person drives it: a
// member signs in, opens People and Invite people, creates a link and copies it; a newcomer joins with that
// link; the newcomer's request reaches the member's people page live, where the member accepts it. Needs the
// local backend (fixed ports), so it runs only when LARKSPAN_WINDOW_BACKEND=1 says it is up and this run
// holds its lock:
//
//   flock /tmp/larkspan-backend.lock sh -c 'scripts/backend start &&
//     LARKSPAN_WINDOW_BACKEND=1 ctest --preset default -R connections_window; scripts/backend stop'

#include "app/app.h"
#include "core/widgets/password_field.h"
#include "features/auth/presentation/sign_in_screen.h"
#include "features/connections/presentation/people_screen.h"
#include "features/connections/presentation/person_connection_row.h"
#include "features/invites/presentation/invite_people_cards.h"
#include "features/invites/presentation/invite_people_screen.h"
#include "platform/router/router.h"
#include "tests/integration/connections/connections_backend_support.h"
#include "tests/window/running_app.h"
#include "tests/window/window_test_support.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

namespace larkspan {
namespace {

using testing::click;
using testing::pressKey;
using testing::shoot;
using testing::typeInto;

// The visible button of `root` read out as `name`.
QPushButton* buttonNamed(QWidget* root, const QString& name) {
  for (auto* button : root->findChildren<QPushButton*>())
    if (button->isVisible() && (button->accessibleName() == name || button->text() == name))
      return button;
  return nullptr;
}

// The default local backend's configuration, for the members made behind the app's back.
const bool kConfigured = [] {
  if (qEnvironmentVariable("LARKSPAN_BACKEND_CONFIG").isEmpty())
    qputenv("LARKSPAN_BACKEND_CONFIG", QByteArray(LARKSPAN_SOURCE_DIR) + "/backend/config/local.json");
  return true;
}();

class ConnectionsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariable("LARKSPAN_WINDOW_BACKEND") != QStringLiteral("1"))
      GTEST_SKIP() << "needs the local backend: see the top of this file";
    const QString run = QString::number(QRandomGenerator::global()->generate() % 1000000);
    annEmail = "ann-" + run + "@larkspan.test";
    boEmail = "bo-" + run + "@larkspan.test";
    ann = people.member(annEmail, "Ann Lee");
    running = std::make_unique<testing::RunningApp>(std::vector<state::Override>{});
    ASSERT_TRUE(running->started(QSize(1280, 860)));
  }

  template <class Page>
  Page* waitForPage(const QString& pathPrefix) {
    return running->waitForPage<Page>(pathPrefix);
  }

  testing::ConnectionsBackend people;
  testing::Member ann;
  QString annEmail, boEmail;
  std::unique_ptr<testing::RunningApp> running;
};

TEST_F(ConnectionsWindow, AMemberInvitesANewcomerWhoJoinsAndTheyConnect) {
  auto* signIn = waitForPage<SignInScreen>(QStringLiteral("/sign-in"));
  ASSERT_NE(signIn, nullptr);
  typeInto(signIn->emailField()->lineEdit(), annEmail);
  typeInto(signIn->passwordField()->lineEdit(), testing::ConnectionsBackend::kPassword);
  pressKey(QStringLiteral("Return"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return running->router().location().startsWith("/circles"); }, 30000))
      << running->router().location().toStdString();

  // People, from the shell's navigation.
  QTest::qWait(300);
  QPushButton* peopleTab = nullptr;
  for (auto* b : running->window().findChildren<QPushButton*>())
    if (b->isVisible() && (b->accessibleName().startsWith("People") || b->text() == "People"))
      peopleTab = b;
  if (peopleTab)
    click(peopleTab);
  else
    running->go(QStringLiteral("/people"));
  auto* peoplePage = waitForPage<PeopleScreen>(QStringLiteral("/people"));
  ASSERT_NE(peoplePage, nullptr);
  shoot(running->window(), "connections-people-wide");

  QPushButton* invitePeople = nullptr;
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return (invitePeople = buttonNamed(peoplePage, "Invite people")); }, 5000));
  click(invitePeople);
  auto* invitePage = waitForPage<InvitePeopleScreen>(QStringLiteral("/people/invite"));
  ASSERT_NE(invitePage, nullptr);
  QPushButton* create = nullptr;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (create = buttonNamed(invitePage, "Create invite link")) && create->isEnabled(); }, 20000))
      << "the allowance did not arrive";
  shoot(running->window(), "connections-invite-people-wide");
  click(create);
  QPushButton* copy = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (copy = buttonNamed(invitePage, "Copy link")); }, 20000));
  shoot(running->window(), "connections-created-link-wide");
  click(copy);
  QString link;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        link = QGuiApplication::clipboard()->text();
        return link.contains("/invite/");
      },
      5000))
      << link.toStdString();
  const QString token = link.mid(link.lastIndexOf('/') + 1);
  EXPECT_EQ(token.size(), 43) << link.toStdString();
  running->window().resize(620, 860);
  shoot(running->window(), "connections-created-link-narrow");

  // The newcomer joins with the copied link, and asks to connect.
  testing::Member bo = people.joinWith(token, boEmail, "Bo Chen");
  const auto request =
      testing::run(bo.repository->sendConnectionRequest(ann.uid, ConnectionSource::contacts));
  EXPECT_FALSE(request.requestId.isEmpty());

  // Back on People, the request is there, live; Ann accepts it.
  click(buttonNamed(running->window().findChild<QWidget*>("InvitePeopleScreen"), "People")
            ?: buttonNamed(&running->window(), "People"));
  peoplePage = waitForPage<PeopleScreen>(QStringLiteral("/people"));
  ASSERT_NE(peoplePage, nullptr);
  QPushButton* accept = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (accept = buttonNamed(peoplePage, "Accept")); }, 20000));
  shoot(running->window(), "connections-request-narrow");
  click(accept);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (auto* row : peoplePage->findChildren<PersonConnectionRow*>())
          if (row->isVisible() && row->uid() == bo.uid && buttonNamed(row, "Accept") == nullptr &&
              row->shownName() == "Bo Chen" && !row->findChildren<QLabel*>().isEmpty())
            for (auto* label : row->findChildren<QLabel*>())
              if (label->isVisible() && label->text() == "Connected")
                return true;
        return false;
      },
      20000));
  running->window().resize(1280, 860);
  shoot(running->window(), "connections-connected-wide");

  // Bo's side sees the connection too.
  testing::Live<Connection> bosConnections(bo.repository->watchConnections(bo.uid));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return bosConnections.latest && !bosConnections.latest->isEmpty(); }, 20000));
  EXPECT_EQ(bosConnections.latest->first().otherUid, ann.uid);
}

}  // namespace
}  // namespace larkspan
