// Joining through an invite link against the local backend, as the client does it: the join controller over
// the session repository (Auth emulator), the invite functions (Functions emulator) and the membership
// record (Firestore emulator), from the preview to the membership the client sees.

#include "core/providers/auth_gate_status.h"
#include "features/auth/domain/auth_providers.h"
#include "features/invites/domain/invite_failure.h"
#include "features/invites/domain/invite_providers.h"
#include "features/invites/domain/membership_providers.h"
#include "features/invites/presentation/invite_join_controller.h"
#include "tests/integration/firebase/fb_integration_support.h"
#include "tests/integration/invites/invite_backend_support.h"
#include "tests/integration/invites/invite_client_stack.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace larkspan::testing {
namespace {

// Puts the values under "fields", the shape in which Firestore's REST interface expects a
// document.
QJsonObject fields(const QJsonObject& values) {
  return QJsonObject{{"fields", values}};
}

// Joins the backend fixture, which supplies the emulators and the event loop helpers, with the
// client stack, so a test can change stored data and watch the client's state side by side.
class InvitesIntegration : public FbBackendTest, public InviteClientStack {
 protected:
  void SetUp() override {
    FbBackendTest::SetUp();
    std::shared_ptr<fb::auth::Auth> signedIn(makeAuth());
    // The session must be restored before connect(), which expects an Auth in that state.
    run(signedIn->restoreSession());
    connect(backend, signedIn, folder.path());
  }

  void TearDown() override {
    // The container goes first, so that its providers are gone before the base class takes down
    // what they work on.
    container.reset();
    FbBackendTest::TearDown();
  }

  // A verified member named Ann with a personal link of `cap` places; the link's token.
  QString inviterLink(int cap) {
    const InvitingMember ann =
        run(invitingMember(backend, QStringLiteral("ann@larkspan.test"), QStringLiteral("correct-horse-7"),
                           QStringLiteral("Ann"), cap));
    // Does not stop the test, so an empty token can be returned; a caller that cannot go on
    // without a link has to check for it.
    EXPECT_FALSE(ann.token.isEmpty()) << "no link was made";
    // Kept for the tests that edit the stored link or compare the inviter's id.
    annUid = ann.uid;
    annLinkId = ann.linkId;
    return ann.token;
  }

  // Turns the event loop until `done` holds, within a minute.
  bool until(const std::function<bool()>& done) { return spinUntil(done, std::chrono::seconds(60)); }

  QString annUid;
  QString annLinkId;
};

TEST_F(InvitesIntegration, ANewcomerJoinsWithEmailAndPasswordAndTheClientSeesTheMembership) {
  const QString token = inviterLink(2);
  ASSERT_FALSE(token.isEmpty());
  const auto provider = inviteJoinControllerProvider(std::optional<QString>(token));
  auto watching = container->listen(provider, [](const auto*, const auto&) {});
  // Reads the provider afresh on each call, so the waits see the current step and not a copy from
  // the start.
  auto state = [&] { return container->read(provider); };
  ASSERT_TRUE(until([&] { return state().step == InviteJoinStep::preview; }));
  ASSERT_TRUE(state().preview);
  EXPECT_EQ(state().preview->status, InviteLinkStatus::valid);
  EXPECT_EQ(state().preview->inviterName, "Ann");

  auto controller = container->notifier(provider);
  start(controller->accept());
  ASSERT_TRUE(until([&] { return state().step != InviteJoinStep::accepting; }));
  ASSERT_EQ(state().step, InviteJoinStep::choosingMethod) << state().toString().toStdString();
  ASSERT_TRUE(sessions->currentUser());
  // Accepting already signs the newcomer in, with a placeholder account that exists before a
  // sign-in method is chosen.
  EXPECT_TRUE(sessions->currentUser()->isInvitePlaceholder());

  // The blanks around the address are deliberate: the join has to succeed in spite of them.
  start(controller->joinWithEmail(" bo@larkspan.test ", "correct-horse-8"));
  // Also ends on an error message, so a refused join fails at once with its state printed instead
  // of using up the minute.
  ASSERT_TRUE(until([&] { return state().step == InviteJoinStep::joined || state().errorMessage; }));
  EXPECT_EQ(state().step, InviteJoinStep::joined) << state().toString().toStdString();
  const auto membership = container->read(currentMembershipProvider);
  // Two checks in one: the provider has data, and the membership inside it is not empty.
  ASSERT_TRUE(membership.data() && *membership.data()) << "the client sees the membership";
  EXPECT_EQ((*membership.data())->invitedByUid, annUid);
  EXPECT_EQ((*membership.data())->invitedByName, "Ann");
  EXPECT_EQ(container->read(authGateHoldProvider), std::nullopt);
}

TEST_F(InvitesIntegration, UnusableLinksArePreviewedAsTheyStand) {
  // With a cap of one, a stored "uses" of 1 is enough to make the link full.
  const QString token = inviterLink(1);
  struct Case {
    const char* name;
    QJsonObject change;  // fields of the stored link
    InviteLinkStatus status;
  };
  const std::vector<Case> cases = {
      {"expired",
       {{"expiresAt", QJsonObject{{"timestampValue", "2020-01-01T00:00:00Z"}}}},
       InviteLinkStatus::expired},
      {"full", {{"uses", QJsonObject{{"integerValue", "1"}}}}, InviteLinkStatus::full},
      {"revoked",
       {{"revokedAt", QJsonObject{{"timestampValue", "2030-01-01T00:00:00Z"}}}},
       InviteLinkStatus::revoked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest patch{.method = "PATCH",
                      .url = backend.documentUrl("users/" + annUid + "/inviteLinks/" + annLinkId),
                      .headers = LocalBackend::owner() + Headers{{"Content-Type", "application/json"}},
                      .body = QJsonDocument(fields(c.change)).toJson()};
    QUrl url = patch.url;
    // The mask limits the PATCH to the one changed field; without it the request would replace the
    // whole link document. Taking the first key is enough because each case changes exactly one
    // field.
    url.setQuery("updateMask.fieldPaths=" + c.change.keys().first());
    patch.url = url;
    ASSERT_EQ(run(backend.send(patch)).status, 200);
    EXPECT_EQ(run(invites->previewInviteLink(token)).status, c.status);
    // The preview reports the state as an ordinary result, whereas starting a sign-up on the same
    // link has to fail.
    const auto refused = failureOf<InviteFailure>(invites->startInviteSignup(token));
    ASSERT_TRUE(refused);
    // Put the field back for the next case (a revocation is removed: a masked field left out is deleted).
    QJsonObject restore;
    if (c.status == InviteLinkStatus::expired)
      restore = {{"expiresAt", QJsonObject{{"timestampValue", "2099-01-01T00:00:00Z"}}}};
    else if (c.status == InviteLinkStatus::full)
      restore = {{"uses", QJsonObject{{"integerValue", "0"}}}};
    // Copied from the patch so that the address and its mask stay the same and only the body
    // differs. For the revoked case that body has no fields.
    HttpRequest undo = patch;
    undo.body = QJsonDocument(fields(restore)).toJson();
    ASSERT_EQ(run(backend.send(undo)).status, 200);
  }
  QString unknown = token;
  // Changes one character and keeps the length. The choice between a and b makes sure the result
  // differs from the real token.
  unknown[0] = unknown[0] == u'a' ? u'b' : u'a';
  EXPECT_EQ(run(invites->previewInviteLink(unknown)).status, InviteLinkStatus::unknown);
  EXPECT_EQ(failureOf<InviteFailure>(invites->startInviteSignup(unknown))->code(),
            InviteFailureCode::unknownLink);
}

TEST_F(InvitesIntegration, AnAbandonedSignUpFreesItsSeat) {
  const QString token = inviterLink(1);
  const InviteSeat seat = run(invites->startInviteSignup(token));
  // The custom token signs its holder in, so the text form of a seat, which may end up in logs,
  // must not contain it.
  EXPECT_FALSE(seat.toString().contains(seat.customToken));
  run(sessions->signInWithCustomToken(seat.customToken));
  EXPECT_EQ(run(invites->previewInviteLink(token)).status, InviteLinkStatus::full);  // the one place is held
  // Has to come before signOut(): the functions client takes its token from the current user, and
  // after signing out the call would no longer say whose seat to free.
  run(invites->abandonInviteSignup());
  run(sessions->signOut());
  EXPECT_EQ(run(invites->previewInviteLink(token)).status, InviteLinkStatus::valid);
  const InviteSeat again = run(invites->startInviteSignup(token));
  // A different id shows that the second sign-up got a new seat and not the abandoned one again.
  EXPECT_NE(again.seatId, seat.seatId);
}

}  // namespace
}  // namespace larkspan::testing
