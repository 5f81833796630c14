// The people page over scripted lists (with screenshots, narrow and wide), the e-mail lookup's refusals and
// blocked matches, and the invite-by-email dialog's invite id and dismissal rules.

#include "features/connections/presentation/people_screen.h"
#include "core/theme/app_theme.h"
#include "core/widgets/inline_error.h"
#include "features/connections/domain/connection_failure.h"
#include "features/connections/domain/connection_providers.h"
#include "features/connections/domain/contact_hashing.h"
#include "features/connections/presentation/email_lookup_form.h"
#include "features/connections/presentation/invite_by_email_dialog.h"
#include "features/invites/domain/membership_providers.h"
#include "tests/support/connection_fixtures.h"
#include "tests/support/task_support.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace larkspan {
namespace {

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
    all.push_back(personProfileProvider.overrideWith([](state::Ref, QString uid) {
      const QHash<QString, QString> names{
          {"ann", "Ann Lee"}, {"bo", "Bo Chen"}, {"cy", "Cy Park"}, {"dee", "Dee Ruiz"}, {"eve", "Eve"}};
      return state::Stream<std::optional<Profile>>::just(
          Profile{.uid = uid, .displayName = names.value(uid, uid)});
    }));
    return all;
  }

  QStringList texts(QWidget& root) {
    QStringList all;
    for (auto* label : root.findChildren<QLabel*>())
      if (label->isVisibleTo(&root))
        all.append(label->text());
    for (auto* button : root.findChildren<QPushButton*>())
      if (button->isVisibleTo(&root))
        all.append(button->text());
    return all;
  }

  std::shared_ptr<testing::RecordingConnections> repository =
      std::make_shared<testing::RecordingConnections>();
  state::ProviderContainer container;
};

TEST_F(PeopleTest, ThePageListsRequestsConnectionsAndTheWaysToInvite) {
  applyAppTheme(*qApp, std::make_shared<const AppTheme>(buildAppTheme()), BundledFonts::load);
  PeopleScreen screen(container,
                      PeopleLocations{.personProfile = [](const QString& uid) { return "/people/" + uid; },
                                      .invitePeople = "/people/invite"});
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
  field->setText("not an address");
  larkspan::testing::run(form.find());
  EXPECT_TRUE(repository->lookups.isEmpty());
  EXPECT_TRUE(form.findChild<InlineError*>() != nullptr);

  field->setText("  Eve@Example.com ");
  repository->found = ContactMatch{.hash = contactHash("eve@example.com"),
                                   .uid = "eve",
                                   .displayName = "Eve",
                                   .photoPath = {},
                                   .relationship = Relationship::none};
  larkspan::testing::run(form.find());
  EXPECT_EQ(repository->lookups, QStringList{contactHash("eve@example.com")});
  QApplication::processEvents();
  EXPECT_TRUE(texts(form).contains("No match found. Check the address; they may have discovery turned off."));
}

TEST_F(PeopleTest, TheInviteIdStaysForTheSameAddressAndTheDialogHoldsWhileSending) {
  InviteByEmailDialog dialog(container, " Nia@Example.com");
  repository->failInvites = true;
  larkspan::testing::run(dialog.send());
  const auto first = dialog.inviteId();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 20);
  EXPECT_TRUE(texts(dialog).contains("Invite by email"));
  dialog.findChild<QLineEdit*>()->setText("nia@example.com  ");  // the same normalised address
  larkspan::testing::run(dialog.send());
  EXPECT_EQ(dialog.inviteId(), first);
  dialog.findChild<QLineEdit*>()->setText("other@example.com");
  larkspan::testing::run(dialog.send());
  EXPECT_NE(dialog.inviteId(), first);
  EXPECT_EQ(repository->invites.first(), "nia@example.com " + *first);

  repository->failInvites = false;
  larkspan::testing::run(dialog.send());
  EXPECT_TRUE(dialog.isSent());
  EXPECT_TRUE(texts(dialog).contains("Invite sent"));
}

}  // namespace
}  // namespace larkspan
