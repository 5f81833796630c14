// The connection controls acting on the member's lists: the confirmation of a block (cancelled, then
// confirmed), a failure's sentence under the buttons until the next press, and the member's own controls.

#include "features/connections/presentation/connection_controls.h"
#include "features/connections/domain/connection_failure.h"
#include "features/connections/domain/connection_providers.h"
#include "features/invites/domain/membership_providers.h"
#include "tests/support/connection_fixtures.h"
#include "tests/support/task_support.h"
#include "tests/unit/firebase/support/fb_test_support.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

namespace larkspan {
namespace {

// Each test starts from the same scripted state: person p has sent the member a request with the
// id p_me, and nothing else is in the lists. The repository records the calls it receives, so a
// test can tell a press that was carried out from one that stopped at the controls.
class ControlsTest : public ::testing::Test {
 protected:
  ControlsTest()
      : container(nullptr, testing::memberOverrides(
                               repository, {.incoming = {testing::pendingRequest("p_me", "p", "me")}})) {}

  // Matches the exact text and ignores visibility. Returns null when nothing matches, so the tests
  // assert a button exists before they read its state.
  QPushButton* button(ConnectionControls& controls, const QString& text) {
    for (auto* b : controls.findChildren<QPushButton*>())
      if (b->text() == text)
        return b;
    return nullptr;
  }

  // Events are processed first so that a dialog just requested gets the chance to appear. The
  // visibility check skips a confirmation that was already dismissed but not yet destroyed, so a
  // second search finds the new one.
  QDialog* openDialog() {
    QApplication::processEvents();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w);
          d && d->objectName() == "connectionConfirmation" && d->isVisible())
        return d;
    return nullptr;
  }

  // Must stay declared before container: members are built in declaration order, and the
  // container's overrides take this pointer in the constructor.
  std::shared_ptr<testing::RecordingConnections> repository =
      std::make_shared<testing::RecordingConnections>();
  state::ProviderContainer container;
};

TEST_F(ControlsTest, ABlockWaitsForItsConfirmationAndACancelLeavesThemIdle) {
  QWidget window;
  auto* controls = new ConnectionControls(container, "p", true, Relationship::none, "Connect",
                                          ConnectionSource::contacts, &window);
  window.show();
  ASSERT_TRUE(button(*controls, "Accept"));
  ASSERT_TRUE(button(*controls, "Block person"));

  // The block stays suspended until the dialog is answered, so the task is started and left
  // running while the test looks for the dialog.
  auto cancelled = larkspan::testing::start(controls->act("block"));
  QDialog* dialog = openDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->windowTitle(), "Block this person?");
  // The controls count as busy from the moment the question is open, which is why Accept is
  // disabled before anything has been sent.
  EXPECT_TRUE(controls->isBusy());
  EXPECT_FALSE(button(*controls, "Accept")->isEnabled());
  dialog->reject();
  ASSERT_TRUE(larkspan::testing::spinUntil([&] { return cancelled->done; }));
  EXPECT_FALSE(controls->isBusy());
  EXPECT_EQ(controls->errorText(), std::nullopt);
  EXPECT_TRUE(repository->calls.isEmpty());

  auto confirmed = larkspan::testing::start(controls->act("block"));
  dialog = openDialog();
  ASSERT_TRUE(dialog);
  // The controls have a button with the same text, so the search stays within the dialog's own
  // button box.
  for (QAbstractButton* choice : dialog->findChild<QDialogButtonBox*>()->buttons())
    if (choice->text() == "Block person")
      choice->click();
  ASSERT_TRUE(larkspan::testing::spinUntil([&] { return confirmed->done; }));
  EXPECT_EQ(repository->calls, QStringList{"block p"});
}

TEST_F(ControlsTest, AFailureShowsItsSentenceUntilTheNextPress) {
  QWidget window;
  auto* controls = new ConnectionControls(container, "p", false, Relationship::none, "Connect",
                                          ConnectionSource::contacts, &window);
  window.show();
  repository->failNext = true;
  larkspan::testing::run(controls->act("accept", QString("p_me")));
  EXPECT_EQ(controls->errorText(), QString("Could not connect. Check your connection and try again."));
  EXPECT_FALSE(controls->isBusy());

  // The failure flag is not cleared here, yet this press succeeds: it applies to one call. The
  // success also removes the sentence left by the accept.
  larkspan::testing::run(controls->act("decline", QString("p_me")));
  EXPECT_EQ(controls->errorText(), std::nullopt);
  EXPECT_EQ(repository->calls, (QStringList{"accept p_me", "decline p_me"}));
}

TEST_F(ControlsTest, TheMembersOwnControlsShowNothingAndDoNothing) {
  QWidget window;
  auto* controls = new ConnectionControls(container, "me", true, Relationship::none, "Connect",
                                          ConnectionSource::contacts, &window);
  window.show();
  EXPECT_FALSE(controls->isVisible());
  // Calls act directly, past the hidden buttons, to show that the action itself refuses the
  // member's own id.
  larkspan::testing::run(controls->act("send"));
  EXPECT_TRUE(repository->calls.isEmpty());
}

}  // namespace
}  // namespace larkspan
