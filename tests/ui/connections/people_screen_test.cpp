// The people page over scripted lists (with screenshots, narrow and wide), the e-mail lookup's refusals and
// blocked matches, and the invite-by-email dialog's invite id and dismissal rules.

#include "features/connections/presentation/people_screen.h"
#include "core/theme/app_theme.h"
#include "core/widgets/inline_error.h"
#include "features/circles/domain/circle.h"
#include "features/circles/domain/circle_providers.h"
#include "features/connections/domain/connection_failure.h"
#include "features/connections/domain/connection_providers.h"
#include "features/connections/domain/contact_hashing.h"
#include "features/connections/presentation/email_lookup_form.h"
#include "features/connections/presentation/invite_by_email_dialog.h"
#include "features/connections/presentation/person_connection_row.h"
#include "features/invites/domain/membership_providers.h"
#include "tests/support/connection_fixtures.h"
#include "tests/support/task_support.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

namespace larkspan {
namespace {

// Scripts one person for each standing: ann and bo are connected, cy has asked, dee has been asked
// and eve is blocked. Tests that need other values change the members and then build a new
// container, because overrides() passes on the values they have when it is called.
class PeopleTest : public ::testing::Test {
 protected:
  PeopleTest() : container(nullptr, overrides()) {}

  std::vector<state::Override> overrides() {
    auto all = testing::memberOverrides(
        repository,
        {.connections = {{"ann", {}, ConnectionSource::contacts}, {"bo", {}, ConnectionSource::email}},
         .incoming = {testing::pendingRequest("cy_me", "cy", "me")},
         .outgoing = {testing::pendingRequest("me_dee", "me", "dee")},
         .blocked = {{"eve", {}}}});
    // The neighbouring areas' overrides are kept apart so that a test can combine them with
    // connection lists of its own, as the one with a thousand connections does.
    for (auto& o : neighbours())
      all.push_back(std::move(o));
    return all;
  }

  // The other areas' providers the page reads, and people's names.
  std::vector<state::Override> neighbours() {
    std::vector<state::Override> all;
    all.push_back(circleInvitationsProvider.overrideWithValue(invitations));
    all.push_back(pendingInvitationsCountProvider.overrideWithValue(pending));
    all.push_back(currentMembershipProvider.overrideWithValue(membership));
    // Reads claimFails when the provider runs, unlike the three values above, which are handed
    // over while the overrides are being built. The throw happens inside the coroutine, so the
    // page meets it as a failed task.
    all.push_back(claimEmailInvitesProvider.overrideWith([this](state::Ref) -> QCoro::Task<bool> {
      if (claimFails)
        throw ConnectionFailure(ConnectionFailureCode::network);
      co_return true;
    }));
    // A uid without an entry is used as its own name, so the generated people such as u0999 need
    // no names here.
    all.push_back(personProfileProvider.overrideWith([](state::Ref, QString uid) {
      const QHash<QString, QString> names{
          {"ann", "Ann Lee"}, {"bo", "Bo Chen"}, {"cy", "Cy Park"}, {"dee", "Dee Ruiz"}, {"eve", "Eve"}};
      return state::Stream<std::optional<Profile>>::just(
          Profile{.uid = uid, .displayName = names.value(uid, uid)});
    }));
    return all;
  }

  // Gathers label texts, then button texts, then error messages. isVisibleTo asks whether a widget
  // would show if the root were shown, so this also works for a dialog that was never opened,
  // while parts hidden inside the root are left out.
  QStringList texts(QWidget& root) {
    QStringList all;
    for (auto* label : root.findChildren<QLabel*>())
      if (label->isVisibleTo(&root))
        all.append(label->text());
    for (auto* button : root.findChildren<QPushButton*>())
      if (button->isVisibleTo(&root))
        all.append(button->text());
    for (auto* error : root.findChildren<InlineError*>())
      if (error->isVisibleTo(&root))
        all.append(error->message());
    return all;
  }

  std::shared_ptr<testing::RecordingConnections> repository =
      std::make_shared<testing::RecordingConnections>();
  std::vector<CircleInvitation> invitations;
  std::optional<Membership> membership;
  bool claimFails = false;
  int pending = 0;
  // Declared last on purpose: its initialiser calls overrides(), which reads the members above,
  // and they must already be built by then.
  state::ProviderContainer container;
};

// The page's other sections, each over a fresh container.
class PeopleSectionsTest : public PeopleTest {
 protected:
  // Flushing the container can change widgets, and handling their events can make providers change
  // again, so the two alternate for a few rounds instead of running once.
  static void settle(state::ProviderContainer& c) {
    for (int i = 0; i < 4; ++i) {
      c.flush();
      QApplication::processEvents();
    }
  }
  // Changes the fixture first and builds the container afterwards, so the new values reach the
  // page. The changes last for the rest of the test: a later call has to reset what it does not
  // want, as the nameless case does with claimFails.
  QStringList shownWith(std::function<void(PeopleSectionsTest&)> prepare) {
    prepare(*this);
    state::ProviderContainer fresh(nullptr, overrides());
    PeopleScreen screen(fresh, PeopleLocations{});
    // Very tall on purpose: the list makes widgets for the rows in view, and a section below the
    // edge would be missing from the texts.
    screen.resize(420, 2400);
    screen.show();
    settle(fresh);
    return texts(screen);
  }
};

TEST_F(PeopleSectionsTest, PendingCountInvitationsClaimFailureAndHowYouJoined) {
  // The untouched fixture comes first, to show that these sections are absent by default and that
  // the next step's changes bring them in.
  const QStringList plain = shownWith([](auto&) {});
  EXPECT_FALSE(plain.join(" ").contains("pending"));
  EXPECT_FALSE(plain.contains("HOW YOU JOINED"));
  EXPECT_FALSE(plain.contains("Could not check for email invitations."));

  const QStringList more = shownWith([this](PeopleSectionsTest&) {
    invitations = {CircleInvitation{.id = "c1",
                                    .invitationId = "i1",
                                    .name = "Book club",
                                    .invitedByUid = "ann",
                                    .invitedByName = "Ann Lee"},
                   CircleInvitation{.id = "c2",
                                    .invitationId = "i2",
                                    .name = "Hikers",
                                    .invitedByUid = "bo",
                                    .invitedByName = "Bo Chen"}};
    claimFails = true;
    pending = 3;
    membership = Membership{.uid = "me", .invitedByUid = "zed", .invitedByName = "Zed"};
  });
  for (const char* expected : {"3 pending invitations", "Circle invitations", "Book club", "Hikers",
                               "Could not check for email invitations.", "Check invitations again",
                               "HOW YOU JOINED", "You joined through Zed's invite.", "Send a request"})
    EXPECT_TRUE(more.contains(expected)) << expected << " in " << more.join(" | ").toStdString();

  // The inviter's id is set but the name is not. Without a name the whole section goes, including
  // its request button. The count of 1 also checks the singular, where 3 above gave the plural.
  const QStringList nameless = shownWith([this](PeopleSectionsTest&) {
    claimFails = false;
    pending = 1;
    membership = Membership{.uid = "me", .invitedByUid = "zed"};
  });
  EXPECT_TRUE(nameless.contains("1 pending invitation"));
  EXPECT_FALSE(nameless.contains("HOW YOU JOINED"));
  EXPECT_FALSE(nameless.contains("Send a request"));
}

TEST_F(PeopleSectionsTest, AThousandConnectionsMakeOnlyTheRowsInView) {
  QList<Connection> many;
  // The number is padded to four digits, so 7 becomes u0007 and text order equals number order.
  // That keeps u0999 the last person even where the names are sorted.
  for (int i = 0; i < 1000; ++i)
    many.append(Connection{QStringLiteral("u%1").arg(i, 4, 10, QChar('0')), {}, ConnectionSource::contacts});
  auto all = testing::memberOverrides(repository, {.connections = many});
  for (auto& o : neighbours())
    all.push_back(std::move(o));
  state::ProviderContainer fresh(nullptr, all);
  PeopleScreen screen(fresh, PeopleLocations{});
  screen.resize(420, 800);
  screen.show();
  settle(fresh);
  // More rows than connections, since the page adds rows of its own such as the invite buttons.
  // The widget count has to stay far below that, which shows that widgets are made for the view
  // and not for each row.
  EXPECT_GT(screen.model().rowCount(), 1000);
  EXPECT_LT(screen.list()->pooledWidgetCount(), 40);
  const int last = screen.model().rowCount() - 2;  // the invite buttons follow the last connection
  ASSERT_EQ(screen.model().entry(last).uid, "u0999");
  // At the end of the page the last connections are shown by the same few widgets. Rows are measured as
  // they come into view, so the end moves a little until the last ones are measured.
  QScrollBar* bar = screen.list()->verticalScrollBar();
  // The bar can go no further than its present maximum, which grows as rows are measured. Five
  // rounds are the limit, so the loop ends even if the maximum keeps moving.
  for (int i = 0; i < 5 && bar->value() != bar->maximum(); ++i) {
    bar->setValue(bar->maximum());
    settle(fresh);
  }
  bar->setValue(bar->maximum());
  settle(fresh);
  QStringList shown;
  // Hidden row widgets are skipped, since a pooled one may still carry a uid that is not on the
  // page at present.
  for (auto* row : screen.list()->viewport()->findChildren<PersonConnectionRow*>())
    if (row->isVisible())
      shown.append(row->uid());
  EXPECT_TRUE(shown.contains("u0999")) << shown.join(" ").toStdString();
  EXPECT_FALSE(shown.contains("u0000"));
  EXPECT_LT(screen.list()->pooledWidgetCount(), 40);
}

TEST_F(PeopleTest, ThePageListsRequestsConnectionsAndTheWaysToInvite) {
  applyAppTheme(*qApp, std::make_shared<const AppTheme>(buildAppTheme()), BundledFonts::load);
  PeopleScreen screen(container,
                      PeopleLocations{.personProfile = [](const QString& uid) { return "/people/" + uid; },
                                      .invitePeople = "/people/invite"});
  // The pictures go to the folder named by the variable, or to the temporary folder when it is not
  // set. The checks below read the widgets and do not depend on the pictures.
  const QString shots = qEnvironmentVariable("LARKSPAN_SCREENSHOTS", QDir::tempPath());
  for (const auto& [name, width] : {std::pair{"narrow", 360}, std::pair{"wide", 1000}}) {
    screen.resize(width, 1100);
    screen.show();
    QApplication::processEvents();
    QApplication::processEvents();
    screen.grab().save(QDir(shots).filePath(QString("people_screen_%1.png").arg(name)));
  }
  const QStringList shown = texts(screen);
  for (const char* expected :
       {"Requests for you", "Cy Park", "Would like to connect", "Accept", "Decline", "Find by email",
        "Match Google contacts", "Requests you sent", "Dee Ruiz", "Requested · waiting", "Pending", "Cancel",
        "Your connections", "Ann Lee", "Bo Chen", "Connected", "Invite by email", "Invite people"}) {
    EXPECT_TRUE(shown.contains(expected)) << expected;
  }
  EXPECT_FALSE(shown.contains("No connections yet. Find the people you know, or invite them."));
}

TEST_F(PeopleTest, TheLookupSendsOnlyTheHashAndHidesABlockedMatch) {
  EmailLookupForm form(container, {});
  form.show();
  auto* field = form.findChild<QLineEdit*>();
  // An entry that is no address is refused before anything is looked up, which the empty lookups
  // list shows.
  field->setText("not an address");
  larkspan::testing::run(form.find());
  EXPECT_TRUE(repository->lookups.isEmpty());
  EXPECT_TRUE(form.findChild<InlineError*>() != nullptr);

  field->setText("  Eve@Example.com ");
  // The scripted answer is a real match with no relationship, so the refusal has to come from the
  // member's own blocked list. The member sees the same sentence as when nobody was found.
  repository->found = ContactMatch{.hash = contactHash("eve@example.com"),
                                   .uid = "eve",
                                   .displayName = "Eve",
                                   .photoPath = {},
                                   .relationship = Relationship::none};
  larkspan::testing::run(form.find());
  // The typed text had spaces and capitals, so this hash matches only if the address was trimmed
  // and lowercased before hashing. One entry also confirms that the refused text never got this
  // far.
  EXPECT_EQ(repository->lookups, QStringList{contactHash("eve@example.com")});
  QApplication::processEvents();
  EXPECT_TRUE(texts(form).contains("No match found. Check the address; they may have discovery turned off."));
}

TEST_F(PeopleTest, TheInviteIdStaysForTheSameAddressAndTheDialogHoldsWhileSending) {
  InviteByEmailDialog dialog(container, " Nia@Example.com");
  // Sending fails for the first three attempts, which keeps the dialog open for another try and
  // lets the test compare the invite id between them.
  repository->failInvites = true;
  larkspan::testing::run(dialog.send());
  const auto first = dialog.inviteId();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 20);
  EXPECT_TRUE(texts(dialog).contains("Invite by email"));
  dialog.findChild<QLineEdit*>()->setText("nia@example.com  ");  // the same normalised address
  larkspan::testing::run(dialog.send());
  EXPECT_EQ(dialog.inviteId(), first);
  // Another address is another invite, so it must not reuse the id that belongs to the first one.
  dialog.findChild<QLineEdit*>()->setText("other@example.com");
  larkspan::testing::run(dialog.send());
  EXPECT_NE(dialog.inviteId(), first);
  // Failed attempts are recorded too. The entry is the normalised address, a space and the id, so
  // the capitals and the leading space from the constructor are gone.
  EXPECT_EQ(repository->invites.first(), "nia@example.com " + *first);

  repository->failInvites = false;
  larkspan::testing::run(dialog.send());
  EXPECT_TRUE(dialog.isSent());
  EXPECT_TRUE(texts(dialog).contains("Invite sent"));
}

}  // namespace
}  // namespace larkspan
