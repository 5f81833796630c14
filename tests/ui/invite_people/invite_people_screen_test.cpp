// The invite-people page: the cap the stepper shows against the allowance, the group-link form, the link rows
// by state, the created card, copying and turning off, and the e-mail dialog.

#include "features/invites/presentation/invite_people_screen.h"
#include "core/theme/app_theme.h"
#include "core/widgets/date_labels.h"
#include "core/widgets/inline_error.h"
#include "features/invites/presentation/email_invite_dialog.h"
#include "features/invites/presentation/invite_link_views.h"
#include "features/invites/presentation/invite_people_cards.h"
#include "features/invites/presentation/invite_people_controller.h"
#include "features/settings/presentation/widgets/settings_switch_row.h"
#include "tests/support/recording_message_host.h"
#include "tests/unit/invites/invite_people_support.h"

#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace larkspan {
namespace {

using namespace testing;

// Read once at program start, so every offset below shares one base. The tests run later than this
// moment, so an expiry of minus 60 seconds has already passed and one six days ahead has not.
const QDateTime kNow = QDateTime::currentDateTimeUtc();

// Gives a one-day-old link with six days left and no revocation date, so only uses against cap can
// end it: 1 of 5 is still active, 3 of 3 is full. Tests overwrite the dates to reach the other
// states.
InviteLink linkOf(const QString& id, qint64 uses, qint64 cap) {
  return InviteLink{.linkId = id,
                    .token = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ_-01234",
                    .cap = cap,
                    .uses = uses,
                    .createdAt = kNow.addDays(-1),
                    .expiresAt = kNow.addDays(6)};
}

// SetUp does not open the page, so a test can change the allowance, the links or groupAllowed
// first and then call open(). The doubles are a base class and so outlive the members declared
// here, including the container built from their overrides.
class InvitePeoplePage : public ::testing::Test, protected InvitePeopleDoubles {
 protected:
  void SetUp() override {
    // A function-local static runs its initializer once per process, so the theme is applied for
    // the first test and stays for the rest.
    static const bool themed = [] {
      applyAppTheme(*qApp, std::make_shared<const AppTheme>(buildAppTheme()));
      return true;
    }();
    Q_UNUSED(themed);
    AuthUser ann;
    ann.uid = "ann";
    auth->current = ann;
  }
  // The screen goes with its host while the container it was given still exists. The flush then
  // runs what the teardown queued, instead of leaving it for the next test.
  void TearDown() override {
    host.reset();
    flush();
  }

  // Builds the container first, then the host, then the screen inside it, and flushes so that the
  // first load has settled before the test looks at anything.
  void open(int width = 420) {
    std::vector<state::Override> all = overrides();
    all.push_back(myInviteLinksProvider.overrideWith([this](state::Ref) {
      return state::Stream<std::vector<InviteLink>>([this](state::StreamObserver<std::vector<InviteLink>> o) {
        // A new listener gets the current list at once and later changes through the controller.
        // Without this first call the page would have no links until publishLinks() ran. The
        // observer is used here before it is moved into listen().
        if (o.onData)
          o.onData(links);
        return linkChanges.stream().listen(std::move(o));
      });
    }));
    // The allowance is read when the provider runs, not when it is registered, so a test can
    // change the member and have a retry see the new value. An empty one becomes a network failure
    // carried by the task.
    all.push_back(myInviteAllowanceProvider.overrideWith([this](state::Ref) -> QCoro::Task<InviteAllowance> {
      if (!allowance)
        throw InviteFailure(InviteFailureCode::network);
      co_return *allowance;
    }));
    container = std::make_unique<state::ProviderContainer>(scheduler, std::move(all));
    host = std::make_unique<RecordingMessageHost>();
    auto* column = new QVBoxLayout(host.get());
    column->setContentsMargins(0, 0, 0, 0);
    // The host owns the screen through the parent argument; the member pointer only borrows it.
    screen = new InvitePeopleScreen(*container, "/people", host.get());
    column->addWidget(screen);
    host->resize(width, 1100);
    host->show();
    flush();
  }
  // One round can queue work for the next: a finished task changes a provider, which updates
  // widgets, which may post events. Four rounds let such chains settle.
  void flush() {
    for (int i = 0; i < 4; ++i) {
      scheduler->runUntilIdle();
      // The container is missing when a test never called open(), since TearDown flushes as well.
      if (container)
        container->flush();
      QCoreApplication::processEvents();
      // Objects passed to deleteLater() may stay alive through a plain processEvents() call, so
      // their delete events are sent explicitly.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  // Keeps the list as well as sending it, so a listener that subscribes later starts from the same
  // links.
  void publishLinks(std::vector<InviteLink> next) {
    links = std::move(next);
    linkChanges.add(links);
    flush();
  }
  template <class W = QWidget>
  W* find(const QString& name) const {
    return screen->findChild<W*>(name);
  }
  // Matches the caption or the accessible name, which also finds buttons whose text differs from
  // their spoken name. Buttons hidden within the screen are passed over, and the result is null
  // when nothing matches.
  QPushButton* button(const QString& text, QWidget* within = nullptr) const {
    for (auto* b : (within ? within : static_cast<QWidget*>(screen))->findChildren<QPushButton*>())
      if ((b->text() == text || b->accessibleName() == text) && b->isVisibleTo(screen))
        return b;
    return nullptr;
  }
  // Compares the whole text, so a fragment of a longer line does not count. Inline errors are
  // asked for their message separately, after the labels.
  bool shows(const QString& text) const {
    for (auto* label : screen->findChildren<QLabel*>())
      if (label->isVisibleTo(screen) && label->text() == text)
        return true;
    for (auto* error : screen->findChildren<InlineError*>())
      if (error->isVisibleTo(screen) && error->message() == text)
        return true;
    return false;
  }
  // Returns a snapshot, so call it again after a flush. The name does not get in the way of the
  // state namespace, because lookup before :: ignores functions.
  InvitePeopleState state() const { return container->read(invitePeopleControllerProvider); }
  CapStepper* stepper() const { return screen->findChild<CapStepper*>(); }
  // Saves a picture without comparing it to anything; false means the file could not be written.
  // The whole host is taken unless another widget, such as a dialog, is passed.
  bool shoot(const QString& name, QWidget* what = nullptr) {
    flush();
    const QString folder = QStringLiteral(LARKSPAN_INVITE_PEOPLE_SHOT_DIR) + "/screenshots";
    QDir().mkpath(folder);
    return (what ? what : host.get())->grab().toImage().save(folder + "/" + name + ".png");
  }

  // Available is 3, not the 7 that remaining less reserved would give, so a stepper bounded by the
  // wrong figure would show a different number.
  std::optional<InviteAllowance> allowance =
      InviteAllowance{.limit = 10, .used = 2, .remaining = 8, .reserved = 1, .available = 3};
  std::vector<InviteLink> links;
  state::StreamController<std::vector<InviteLink>> linkChanges;
  // Members are destroyed in reverse order: the host goes before the container, and the container
  // before the link controller its overrides use.
  std::unique_ptr<state::ProviderContainer> container;
  std::unique_ptr<RecordingMessageHost> host;
  InvitePeopleScreen* screen = nullptr;
};

TEST(InvitePeopleCap, TheShownCapStaysWithinTheAvailableCount) {
  struct Case {
    qint64 cap;
    bool anonymous;
    qint64 available, shown, bound;
  };
  // The bound is the available count held between 1 and 10000: 0 gives 1, 20000 gives 10000. A
  // personal cap is cut to that bound, so 10 with 3 available shows 3, while an anonymous cap
  // passes through unchanged, 500 and 0 alike.
  for (const Case& c :
       {Case{10, false, 0, 1, 1}, Case{10, false, 3, 3, 3}, Case{2, false, 3, 2, 3},
        Case{10000, false, 20000, 10000, 10000}, Case{0, true, 0, 0, 1}, Case{500, true, 3, 500, 3}}) {
    EXPECT_EQ(InvitePeopleScreen::shownCap(c.cap, c.anonymous, c.available), c.shown) << c.cap;
    EXPECT_EQ(InvitePeopleScreen::capBound(c.available), c.bound) << c.available;
  }
}

TEST_F(InvitePeoplePage, ThreeAvailableShowsThreeSendsThreeAndMinusStepsDown) {
  open();
  ASSERT_TRUE(shows("8 of 10 invites remaining"));
  EXPECT_TRUE(shows("1 held by people joining now · 3 available now"));
  // The stepper opens on its bound of 3, so plus has nowhere to go while minus does.
  EXPECT_EQ(stepper()->value(), 3);
  EXPECT_FALSE(stepper()->plusButton()->isEnabled());
  EXPECT_TRUE(stepper()->minusButton()->isEnabled());
  QTest::mouseClick(stepper()->minusButton(), Qt::LeftButton);
  flush();
  // Minus counts from the number shown, 3, and stores 2; the create request must then carry that
  // same 2.
  EXPECT_EQ(state().cap, 2);
  QTest::mouseClick(button("Create invite link"), Qt::LeftButton);
  flush();
  ASSERT_EQ(invites->creates.size(), 1u);
  EXPECT_EQ(invites->creates[0].cap, 2);
  EXPECT_FALSE(invites->creates[0].anonymous);

  // The accessible name is what a screen reader announces for the stepper.
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(stepper());
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->text(QAccessible::Name), "People who can join");
}

TEST_F(InvitePeoplePage, AFailedAllowanceLeavesNothingToCreateAndOffersTryAgain) {
  // Cleared before open(), so the very first load fails.
  allowance.reset();
  open();
  EXPECT_TRUE(shows("We couldn't load your invite allowance."));
  // With no allowance the stepper falls back to 1 and is locked in both directions, and creating
  // is disabled too.
  EXPECT_EQ(stepper()->value(), 1);
  EXPECT_FALSE(stepper()->plusButton()->isEnabled());
  EXPECT_FALSE(stepper()->minusButton()->isEnabled());
  EXPECT_FALSE(button("Create invite link")->isEnabled());
  // The retry runs the provider again, which now finds this value. Nothing is reopened, so the
  // same page has to recover.
  allowance = InviteAllowance{.limit = 10, .remaining = 10, .available = 10};
  QTest::mouseClick(button("Try again"), Qt::LeftButton);
  flush();
  EXPECT_TRUE(shows("10 of 10 invites remaining"));
  EXPECT_TRUE(button("Create invite link")->isEnabled());
}

TEST_F(InvitePeoplePage, AGroupLinkTakesItsCapFromTheFieldAndRefusesABlankOne) {
  // Must be set before open(), so that the page is built with the group switch on offer.
  groupAllowed = true;
  open();
  auto* toggle = screen->findChild<SettingsSwitchRow*>()->toggle();
  ASSERT_TRUE(toggle->isVisibleTo(screen));
  toggle->click();
  flush();
  EXPECT_TRUE(state().anonymous);
  // The allowance summary disappears because a group link's cap is not tied to the available
  // count.
  EXPECT_FALSE(find("AllowanceSummary")->isVisibleTo(screen));
  auto* field = screen->findChild<NewLinkForm*>()->groupCapField();
  EXPECT_EQ(field->text(), "10");
  // Emptying the field through a key press goes the way a user's edit does; the blank value must
  // show the error and block creating.
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Backspace);
  flush();
  EXPECT_TRUE(shows("Enter a positive whole number."));
  EXPECT_FALSE(button("Create invite link")->isEnabled());
  // 250 is far above the 3 available and is still accepted and sent as typed.
  QTest::keyClicks(field, "250");
  flush();
  EXPECT_FALSE(shows("Enter a positive whole number."));
  QTest::mouseClick(button("Create invite link"), Qt::LeftButton);
  flush();
  ASSERT_EQ(invites->creates.size(), 1u);
  EXPECT_EQ(invites->creates[0].cap, 250);
  EXPECT_TRUE(invites->creates[0].anonymous);
  EXPECT_FALSE(toggle->isVisibleTo(screen));  // hidden while a created link is shown
  EXPECT_TRUE(shows("YOUR ANONYMOUS GROUP LINK"));
}

TEST_F(InvitePeoplePage, LinkRowsShowTheirStateAndOnlyActiveOnesHaveActions) {
  open();
  InviteLink full = linkOf("full", 3, 3);
  InviteLink expired = linkOf("expired", 0, 5);
  // None of its five places is taken, so the passed date alone ends this link.
  expired.expiresAt = kNow.addSecs(-60);
  InviteLink off = linkOf("off", 1, 5);
  // This link has free places and days left; only the revocation date turns it off.
  off.revokedAt = kNow.addSecs(-30);
  // Sent after the page is open, so the rows have to come from a live update and not from the
  // first load.
  publishLinks({linkOf("active", 1, 5), full, expired, off});
  const auto rows = screen->findChildren<InviteLinkRow*>();
  ASSERT_EQ(rows.size(), 4);
  for (InviteLinkRow* row : rows) {
    const bool active = row->link().linkId == "active";
    // Exactly one of the four rows may offer copying; the id in the message tells which row broke
    // the rule.
    EXPECT_EQ(row->copyButton()->isVisibleTo(screen), active) << row->link().linkId.toStdString();
  }
  EXPECT_TRUE(shows("Full · made " + dayShortMonthLabel(full.createdAt)));
  EXPECT_TRUE(shows("Expired " + dayShortMonthLabel(expired.expiresAt)));
  EXPECT_TRUE(shows("Turned off " + dayShortMonthLabel(*off.revokedAt)));
  EXPECT_EQ(InviteLinkRow::description(full),
            "link made " + dayShortMonthLabel(full.createdAt) + ", 3 of 3 accepted");
  EXPECT_TRUE(shoot("invite_people_links_narrow"));
}

TEST_F(InvitePeoplePage, TurningOffTheCreatedLinkFromItsRowReturnsToTheFormOnSuccess) {
  open();
  QTest::mouseClick(button("Create invite link"), Qt::LeftButton);
  flush();
  ASSERT_TRUE(state().created);
  InviteLink made = *state().created;
  // The copy keeps its id, so the published row stands for the same link as the created card. The
  // dates are set here so that the expected label can be worked out from them.
  made.createdAt = kNow;
  made.expiresAt = kNow.addDays(7);
  publishLinks({made});
  EXPECT_TRUE(shows("Up to 3 people · works until " + dayMonthLabel(made.expiresAt)));
  EXPECT_TRUE(shoot("invite_people_created_narrow"));

  // Holds the turn-off request open so that the state between confirming and finishing can be
  // checked.
  invites->latch.hold();
  auto* row = screen->findChild<InviteLinkRow*>();
  QTest::mouseClick(row->turnOffButton(), Qt::LeftButton);
  flush();
  auto* dialog =
      qApp->activeModalWidget() ? qobject_cast<TurnOffDialog*>(qApp->activeModalWidget()) : nullptr;
  // The active modal widget may be missing or of another type, so the dialog is then looked up
  // below the host's window.
  if (!dialog)
    dialog = host->window()->findChild<TurnOffDialog*>();
  ASSERT_NE(dialog, nullptr);
  dialog->accept();
  flush();
  // While the request is pending the row is locked and says so, but the card stays: the page
  // returns to the form only after success.
  EXPECT_FALSE(row->copyButton()->isEnabled());
  EXPECT_EQ(row->turnOffButton()->accessibleName(), "Turning off");
  EXPECT_TRUE(find("CreatedLink")->isVisibleTo(screen));
  invites->latch.open();
  flush();
  EXPECT_FALSE(find("CreatedLink")->isVisibleTo(screen));
  EXPECT_TRUE(find("NewLinkForm")->isVisibleTo(screen));
}

TEST_F(InvitePeoplePage, CopyingSaysLinkCopiedAndAFailureShowsItsMessageOnce) {
  open();
  QTest::mouseClick(button("Create invite link"), Qt::LeftButton);
  flush();
  QTest::mouseClick(button("Copy link"), Qt::LeftButton);
  flush();
  ASSERT_EQ(host->messages.size(), 1u);
  EXPECT_EQ(host->messages[0].first, "Link copied.");
  EXPECT_EQ(share->copied.size(), 1);
  // The next copy fails. It must add a second message, not replace the first or stay silent.
  share->fail = true;
  QTest::mouseClick(button("Copy link"), Qt::LeftButton);
  flush();
  ASSERT_EQ(host->messages.size(), 2u);
  EXPECT_EQ(host->messages[1].first, "Something went wrong. Try again.");
  EXPECT_EQ(state().errorMessage, std::nullopt);  // cleared once shown
}

// Calls only the static text helper, so no page is opened. The cap alone picks the wording: 1
// gives "person", 2 gives "people".
TEST_F(InvitePeoplePage, ACreatedLinkOfOneSaysOnePerson) {
  InviteLink one = linkOf("one", 0, 1);
  EXPECT_EQ(CreatedLink::capLine(one), "Up to 1 person · works until " + dayMonthLabel(one.expiresAt));
  one.cap = 2;
  EXPECT_EQ(CreatedLink::capLine(one), "Up to 2 people · works until " + dayMonthLabel(one.expiresAt));
}

TEST_F(InvitePeoplePage, WideAndNarrowScreenshots) {
  groupAllowed = false;
  // One active and one full row, set before open() so that the first load already has them.
  links = {linkOf("a", 1, 5), linkOf("b", 5, 5)};
  open(1000);
  EXPECT_FALSE(screen->findChild<QPushButton*>()->text().isEmpty());
  EXPECT_TRUE(shoot("invite_people_wide"));
  // Resizes the page that is already open, so the narrow picture also shows that it rearranges
  // itself in place.
  host->resize(360, 1100);
  flush();
  EXPECT_TRUE(shoot("invite_people_narrow"));
}

// Opens the page before each test, so a change to the allowance in a test body comes after the
// first load. The dialog has the host as parent and is deleted with it in TearDown.
class EmailInviteDialogTest : public InvitePeoplePage {
 protected:
  void SetUp() override {
    InvitePeoplePage::SetUp();
    open();
    dialog = new EmailInviteDialog(*container, linkOf("link-1", 0, 3), host.get());
    dialog->show();
    flush();
  }
  EmailInviteDialog* dialog = nullptr;
};

TEST_F(EmailInviteDialogTest, ChecksTheFieldThenSendsTheTrimmedAddress) {
  struct Case {
    const char* typed;
    std::optional<QString> local;
  };
  // Blanks alone count as empty, so they get the first message; text without an @ gets the second.
  // None of the three may reach the service.
  for (const Case& c : {Case{"", "Enter an email address."}, Case{"   ", "Enter an email address."},
                        Case{"not-an-address", "Enter a valid email address."}}) {
    dialog->field()->setText(c.typed);
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    flush();
    EXPECT_TRUE(dialog->localError()->isVisibleTo(dialog)) << c.typed;
    EXPECT_EQ(dialog->localError()->message(), *c.local);
    EXPECT_TRUE(invites->emails.isEmpty());
  }
  dialog->field()->setText("  Zoe@Example.com ");
  // setText() emits textChanged but not textEdited, so a handler on textEdited alone would leave
  // the error standing here.
  EXPECT_FALSE(dialog->localError()->isVisibleTo(dialog));  // typing removes it
  QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
  flush();
  // The entry is the link id, a space and the address: outer blanks are removed and the capitals
  // are kept.
  EXPECT_EQ(invites->emails, QStringList{"link-1 Zoe@Example.com"});
  EXPECT_TRUE(dialog->showsSentView());
  EXPECT_TRUE(shoot("email_invite_sent", dialog));

  QPushButton* another = nullptr;
  for (auto* b : dialog->findChildren<QPushButton*>())
    if (b->text() == "Email someone else")
      another = b;
  ASSERT_NE(another, nullptr);
  QTest::mouseClick(another, Qt::LeftButton);
  flush();
  EXPECT_FALSE(dialog->showsSentView());
  EXPECT_TRUE(dialog->field()->text().isEmpty());
}

TEST_F(EmailInviteDialogTest, CannotBeDismissedWhileSendingAndAFailureStaysUntilTyping) {
  // Must be held before the click, otherwise the send could finish before the locked state is
  // checked.
  invites->latch.hold();
  dialog->field()->setText("a@example.com");
  QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
  flush();
  EXPECT_FALSE(dialog->cancelButton()->isEnabled());
  EXPECT_FALSE(dialog->field()->isEnabled());
  // Escape and a direct reject() are both tried, and neither may close the dialog during a send.
  QTest::keyClick(dialog, Qt::Key_Escape);
  dialog->reject();
  flush();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(shoot("email_invite_sending", dialog));
  // Queued while the send is waiting and before the latch opens, so the released call ends with
  // this failure.
  invites->failures.push_back(
      std::make_exception_ptr(InviteFailure(InviteFailureCode::emailDailyLimit, "x")));
  invites->latch.open();
  flush();
  EXPECT_TRUE(dialog->sendError()->isVisibleTo(dialog));
  // The expected text comes from a failure built without the "x", so the message has to depend on
  // the code and not on the detail.
  EXPECT_EQ(dialog->sendError()->message(), InviteFailure(InviteFailureCode::emailDailyLimit).message());
  EXPECT_TRUE(dialog->field()->isEnabled());
  QTest::keyClicks(dialog->field(), "m");
  flush();
  EXPECT_FALSE(dialog->sendError()->isVisibleTo(dialog));
}

}  // namespace
}  // namespace larkspan
