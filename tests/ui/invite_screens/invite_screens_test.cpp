/*
 * Walks the invitation pages as a visitor would, from pasting a link through joining to each way a
 * join can fail, and checks texts, enabled controls and the final location. Each test builds its
 * own harness, scripts the doubles either in the prepare step or later through the bench, and acts
 * through the small helpers below. Latches stop a request halfway so that the busy state can be
 * seen. The last test only saves pictures of the pages in both arrangements.
 */
#include "core/widgets/google_sign_in_button.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/password_field.h"
#include "features/auth/presentation/widgets/auth_form_views.h"
#include "features/invites/presentation/invite_layout_parts.h"
#include "features/invites/presentation/join_outcome_views.h"
#include "tests/ui/invite_screens/invite_page_harness.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace larkspan {
namespace {

using testing::InvitePageHarness;
using testing::kJoinToken;

// The two widths lie on either side of the point where the invite page changes its arrangement,
// which the resize test relies on.
const QSize kNarrow(420, 860);
const QSize kWide(1120, 800);

// isVisible() requires the whole window to be shown, which the harness takes care of. Null means
// no such button is on view, and one test uses that to prove a button is absent.
QPushButton* button(QWidget* root, const QString& text) {
  for (auto* b : root->findChildren<QPushButton*>()) {
    if (b->text() == text && b->isVisible())
      return b;
  }
  return nullptr;
}

// The Google button of the page's join form.
QAbstractButton* google(InvitePageHarness& h) {
  // Returns from the first pass, so this means "the first form, if any". With no form the result
  // is null, and click() reports it.
  for (auto* form : h.router->view()->findChildren<JoinMethodForm*>())
    return form->socialButtons()->google();
  return nullptr;
}

bool shows(QWidget* root, const QString& text) {
  for (auto* label : root->findChildren<QLabel*>()) {
    if (label->text() == text && label->isVisible())
      return true;
  }
  return false;
}

// A failed ASSERT leaves only this helper, not the test that called it. A disabled button is
// refused here because a mouse click on it would silently do nothing. The flush lets the effects
// settle before the caller checks them.
void click(InvitePageHarness& h, QAbstractButton* b) {
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(b->isEnabled()) << b->text().toStdString();
  QTest::mouseClick(b, Qt::LeftButton);
  h.flush();
}

TEST(PasteInviteScreen, ExplainsWhatIsMissingAndGoesToTheTokensInvite) {
  InvitePageHarness h("/invite", kNarrow);
  auto* screen = h.page<PasteInviteScreen>();
  ASSERT_NE(screen, nullptr);
  const QString hint = screen->labeledField()->caption().value_or(QString());
  EXPECT_TRUE(hint.startsWith("It starts with https://")) << hint.toStdString();
  EXPECT_TRUE(hint.endsWith("/invite/"));

  // Blank input and text without a link have separate messages; both are tried before any
  // navigation.
  screen->field()->setText("   ");
  screen->continueWithText();
  EXPECT_EQ(screen->errorText(), "Paste your invite link.");
  screen->field()->setText("hello there");
  screen->continueWithText();
  EXPECT_EQ(screen->errorText(), "That isn't an invite link. Check you copied all of it.");
  EXPECT_EQ(screen->labeledField()->caption(), std::nullopt);  // the error stands in the hint's place
  // A real key press is what clears the error, and the hint must then return exactly as it was.
  QTest::keyClick(screen->field(), Qt::Key_X);
  EXPECT_EQ(screen->errorText(), std::nullopt);
  EXPECT_EQ(screen->labeledField()->caption(), hint);

  // The link is found inside a longer message, and the words around it must not end up in the
  // location.
  screen->field()->setText("Join me: https://larkspan.app/invite/" + kJoinToken + " see you");
  click(h, screen->continueButton());
  EXPECT_EQ(h.location(), "/invite/" + kJoinToken);
}

TEST(InviteScreen, ANewcomerAcceptsChoosesEmailAndLandsInTheCirclesOnceAMember) {
  InvitePageHarness h("/invite/" + kJoinToken, kNarrow);
  auto* screen = h.page<InviteScreen>();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->bodyKind(), "valid");
  EXPECT_TRUE(shows(screen, "Ann invited you to Larkspan"));
  click(h, button(screen, "Accept invite"));
  ASSERT_EQ(screen->bodyKind(), "form");
  EXPECT_TRUE(shows(screen, "You're joining through Ann's invite. Choose how you'll sign in to Larkspan."));

  JoinMethodForm* form = screen->form();
  form->emailField()->lineEdit()->setText("   ");
  // "short77" has seven characters, one too few. The single key press further down makes it eight,
  // which removes the error and brings the hint back.
  form->passwordField()->lineEdit()->setText("short77");
  click(h, form->primaryButton());
  EXPECT_EQ(form->emailError(), "Enter your email address.");
  EXPECT_EQ(form->passwordError(), "Use at least 8 characters.");
  EXPECT_EQ(form->passwordLabel()->caption(), std::nullopt);
  QTest::keyClick(form->passwordField()->lineEdit(), Qt::Key_8);
  EXPECT_EQ(form->passwordError(), std::nullopt);
  EXPECT_EQ(form->passwordLabel()->caption(), "At least 8 characters.");
  // The blank address and short password were stopped in the form, so no sign-in method was
  // linked.
  EXPECT_TRUE(h.bench->auth->linkedEmails.empty());

  form->emailField()->lineEdit()->setText("new@example.com");
  // Holds the completion that follows linking. The address is therefore already recorded while the
  // form is still busy and its fields and buttons are locked.
  h.bench->invites->completeLatch.hold();
  click(h, form->primaryButton());
  EXPECT_EQ(h.bench->auth->linkedEmails, std::vector<QString>{"new@example.com"});
  EXPECT_FALSE(form->primaryButton()->isEnabled());
  EXPECT_FALSE(form->emailField()->lineEdit()->isEnabled());
  EXPECT_FALSE(button(screen, "Cancel joining")->isEnabled());
  h.bench->invites->completeLatch.open();
  // The released completion and the new membership are both in place before the flush, after which
  // the page must have moved on to the circles.
  h.bench->membership.add(Membership{.uid = "newcomer", .joinedAt = QDateTime::currentDateTimeUtc()});
  h.flush();
  EXPECT_EQ(h.location(), "/circles");
}

TEST(InviteScreen, AFailedCompletionOffersTryAgainAndFinishLater) {
  InvitePageHarness h("/invite/" + kJoinToken, kWide, [](testing::JoinBench& b) {
    // Linking succeeds and the completion fails, so the form stays and its main button turns into
    // a retry.
    b.invites->completeScript = {testing::inviteError(InviteFailureCode::network)};
  });
  auto* screen = h.page<InviteScreen>();
  click(h, button(screen, "Accept invite"));
  click(h, google(h));
  JoinMethodForm* form = screen->form();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->primaryButton()->text(), "Try again");
  EXPECT_TRUE(form->primaryButton()->isEnabled());
  EXPECT_EQ(form->errorRow()->message(), "You're offline, or the connection dropped. Try again.");
  EXPECT_TRUE(h.shoot("invite-completion-failed-wide"));
  click(h, button(screen, "Finish later"));
  EXPECT_EQ(h.location(), "/not-a-member");
  // Finishing later also lets go of the held invite, not just the page.
  EXPECT_EQ(h.bench->held(), std::nullopt);
}

TEST(InviteScreen, AWindowTurnedWideKeepsWhatWasTypedAndItsErrors) {
  InvitePageHarness h("/invite/" + kJoinToken, kNarrow);
  auto* screen = h.page<InviteScreen>();
  ASSERT_NE(screen, nullptr);
  click(h, button(screen, "Accept invite"));
  JoinMethodForm* narrow = screen->form();
  ASSERT_NE(narrow, nullptr);
  narrow->emailField()->lineEdit()->setText("bo@example.com");
  narrow->passwordField()->lineEdit()->setText("short77");
  // The short password makes this submit fail in the form, so there is an error to carry over and
  // nothing has been sent.
  click(h, narrow->primaryButton());
  ASSERT_EQ(narrow->passwordError(), "Use at least 8 characters.");

  h.router->view()->resize(kWide);
  h.flush();
  // The form must be fetched again, because each arrangement has its own. The old pointer is only
  // compared from here on, not used.
  JoinMethodForm* wide = screen->form();
  ASSERT_NE(wide, nullptr);
  EXPECT_NE(wide, narrow) << "the wide arrangement has a form of its own";
  EXPECT_EQ(wide->emailField()->lineEdit()->text(), "bo@example.com");
  EXPECT_EQ(wide->passwordField()->lineEdit()->text(), "short77");
  EXPECT_EQ(wide->passwordError(), "Use at least 8 characters.");
  EXPECT_EQ(wide->passwordLabel()->caption(), std::nullopt) << "the error stands in the hint's place";
  EXPECT_EQ(h.bench->auth->linkedEmails.size(), 0u) << "nothing was sent";
}

TEST(InviteScreen, AMemberIsToldTheInviteIsForSomeoneNew) {
  InvitePageHarness h("/invite/" + kJoinToken, kNarrow, [](testing::JoinBench& b) {
    b.auth->current = AuthUser{.uid = "m1", .emailVerified = true, .providers = {AuthProviderKind::password}};
  });
  // Added after the page was built, so the open invite page has to change to its member body by
  // itself.
  h.bench->membership.add(Membership{.uid = "m1"});
  h.flush();
  auto* screen = h.page<InviteScreen>();
  EXPECT_EQ(screen->bodyKind(), "member");
  EXPECT_TRUE(button(screen, "Sign in")->isEnabled());
  click(h, button(screen, "Open Larkspan"));
  EXPECT_EQ(h.location(), "/circles");
}

TEST(OutcomeViews, StrandedTitleFollowsTheMessage) {
  // strandedView() hands over a new widget without a parent, so the test takes ownership. Only the
  // message is passed in, which leaves the title to be worked out from it.
  std::unique_ptr<InviteStatusView> expired(
      strandedView(inviteFailureMessage(InviteFailureCode::seatExpired), {}, {}, false));
  std::unique_ptr<InviteStatusView> revoked(
      strandedView(inviteFailureMessage(InviteFailureCode::revoked), {}, {}, false));
  EXPECT_EQ(expired->title(), "Your invite ran out");
  EXPECT_EQ(revoked->title(), "The invite was turned off");
  // Without a message or detail the view creates no widget for either, so both accessors give null
  // instead of an empty label.
  InviteStatusView bare(QIcon(), "Title", std::nullopt, std::nullopt, {}, false);
  EXPECT_EQ(bare.messageView(), nullptr);
  EXPECT_EQ(bare.detailView(), nullptr);
}

TEST(NotMemberScreen, AFailedSignOutStaysWithAMessage) {
  InvitePageHarness h("/not-a-member", kNarrow, [](testing::JoinBench& b) {
    b.auth->current = AuthUser{.uid = "u1", .providers = {AuthProviderKind::password}};
    // The first attempt fails and must keep the page; clearing the flag later lets the same button
    // succeed, which shows that it is still usable after the failure.
    b.auth->failSignOut = true;
  });
  auto* screen = h.page<NotMemberScreen>();
  ASSERT_NE(screen, nullptr);
  click(h, button(screen, "Sign out"));
  EXPECT_EQ(h.location(), "/not-a-member");
  EXPECT_TRUE(h.shoot("not-member-sign-out-failed-narrow"));
  h.bench->auth->failSignOut = false;
  click(h, button(screen, "Sign out"));
  EXPECT_EQ(h.location(), "/sign-in");
}

// Every invitation page in both arrangements.
// Every way out of an outcome on the finish-joining page signs out first, also when signing out fails, and
// ends on the sign-in page; only "Delete this account" keeps the account signed in.
TEST(FinishJoiningScreen, EveryOutcomeLeavesForSignInThroughASignOut) {
  struct Case {
    const char* name;
    std::function<void(testing::JoinBench&)> prepare;
    QString press;
    QString at;
    int signOuts;
  };
  // Builds a prepare step from a signed-in newcomer plus one failure. Both arguments are captured
  // by value because the result is stored in the table and run after this call has returned.
  const auto outcome = [](std::function<void(testing::JoinBench&)> failure, bool failSignOut = false) {
    return [failure, failSignOut](testing::JoinBench& b) {
      b.auth->current = AuthUser{.uid = "newcomer"};
      b.auth->failSignOut = failSignOut;
      failure(b);
    };
  };
  // This one breaks the completion step, while the next two break linking, so the outcomes are
  // reached from both stages of a join.
  const auto expired = [](testing::JoinBench& b) {
    b.invites->completeScript = {testing::inviteError(InviteFailureCode::seatExpired)};
  };
  const auto inUse = [](testing::JoinBench& b) {
    b.auth->linkFailure = testing::authError(AuthFailureCode::emailInUse);
  };
  const auto disabled = [](testing::JoinBench& b) {
    b.auth->linkFailure = testing::authError(AuthFailureCode::userDisabled);
  };
  // The last number is how many sign-outs the press must cause. A failing sign-out still counts as
  // one and still ends on "/sign-in"; deleting counts none, since the account is needed on the
  // next page.
  const std::vector<Case> cases = {
      {"stranded, sign out", outcome(expired), "Sign out", "/sign-in", 1},
      {"stranded, sign out fails", outcome(expired, true), "Sign out", "/sign-in", 1},
      {"stranded, delete", outcome(expired), "Delete this account", "/settings/delete-account", 0},
      {"sign in instead, sign in", outcome(inUse), "Sign in", "/sign-in", 1},
      {"sign in instead, back", outcome(inUse), "Back to sign in", "/sign-in", 1},
      {"ended, back", outcome(disabled), "Back to sign in", "/sign-in", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InvitePageHarness h("/join", kNarrow, c.prepare);
    // The Google button starts the join, which then runs into the failure scripted for this case.
    click(h, google(h));
    auto* screen = h.page<FinishJoiningScreen>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->form(), nullptr) << "an outcome replaces the form";
    EXPECT_EQ(button(screen, "Cancel joining"), nullptr) << "an outcome has no footer";
    // Counted from here, so that only sign-outs caused by the press are measured.
    const int before = h.bench->auth->signOuts;
    click(h, button(screen, c.press));
    EXPECT_EQ(h.location(), c.at);
    EXPECT_EQ(h.bench->auth->signOuts - before, c.signOuts);
  }
}

TEST(InviteScreenshots, EveryPageNarrowAndWide) {
  // prepare runs before the page is built, act once it is on screen; either may be empty. An
  // outcome that needs a click is therefore reached through act.
  struct Shot {
    const char* name;
    QString location;
    std::function<void(testing::JoinBench&)> prepare;
    std::function<void(InvitePageHarness&)> act;
  };
  // With this account already signed in, the invite page opens on its form, so the shots below can
  // press Google without accepting first.
  const auto placeholder = [](testing::JoinBench& b) { b.auth->current = AuthUser{.uid = "newcomer"}; };
  const std::vector<Shot> shots = {
      {"paste", "/invite", {}, {}},
      {"invite-valid", "/invite/" + kJoinToken, {}, {}},
      {"invite-expired",
       "/invite/" + kJoinToken,
       [](testing::JoinBench& b) {
         b.invites->previewScript = {InvitePreview{.status = InviteLinkStatus::expired}};
       },
       {}},
      {"invite-checking-failed",
       "/invite/" + kJoinToken,
       [](testing::JoinBench& b) {
         b.invites->previewScript = {testing::inviteError(InviteFailureCode::network)};
       },
       {}},
      {"invite-form", "/invite/" + kJoinToken, placeholder, {}},
      {"invite-sign-in-instead", "/invite/" + kJoinToken,
       [placeholder](testing::JoinBench& b) {
         placeholder(b);
         b.auth->linkFailure = testing::authError(AuthFailureCode::emailInUse);
       },
       [](InvitePageHarness& h) { click(h, google(h)); }},
      {"invite-stranded", "/invite/" + kJoinToken,
       [placeholder](testing::JoinBench& b) {
         placeholder(b);
         b.invites->completeScript = {testing::inviteError(InviteFailureCode::seatExpired)};
       },
       [](InvitePageHarness& h) { click(h, google(h)); }},
      {"invite-ended", "/invite/" + kJoinToken,
       [placeholder](testing::JoinBench& b) {
         placeholder(b);
         b.auth->linkFailure = testing::authError(AuthFailureCode::userDisabled);
       },
       [](InvitePageHarness& h) { click(h, google(h)); }},
      {"invite-member", "/invite/" + kJoinToken,
       [](testing::JoinBench& b) {
         b.auth->current =
             AuthUser{.uid = "m1", .emailVerified = true, .providers = {AuthProviderKind::password}};
       },
       [](InvitePageHarness& h) {
         // Membership arrives while the page is open, and the flush lets the page react before the
         // picture is taken.
         h.bench->membership.add(Membership{.uid = "m1"});
         h.flush();
       }},
      {"finish-joining", "/join", placeholder, {}},
      {"not-member",
       "/not-a-member",
       [](testing::JoinBench& b) {
         b.auth->current = AuthUser{.uid = "u1", .providers = {AuthProviderKind::password}};
       },
       {}},
  };
  for (const Shot& shot : shots) {
    // Each shot gets a fresh harness per size, so no state carries over between pictures. Eleven
    // shots in two sizes give 22 files, from "paste-narrow" to "not-member-wide".
    for (const auto& [arrangement, size] : {std::pair{"narrow", kNarrow}, std::pair{"wide", kWide}}) {
      SCOPED_TRACE(std::string(shot.name) + "-" + arrangement);
      InvitePageHarness h(shot.location, size, shot.prepare);
      // Shots without an act show the page as it first settles.
      if (shot.act)
        shot.act(h);
      EXPECT_TRUE(h.shoot(QString::fromLatin1(shot.name) + "-" + arrangement));
    }
  }
}

}  // namespace
}  // namespace larkspan
