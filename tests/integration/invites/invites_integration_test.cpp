// Joining through an invite link against the local backend, as the client does it: the join controller over
// the session repository (Auth emulator), the invite functions (Functions emulator) and the membership
// record (Firestore emulator), from the preview to the membership the client sees.

#include "core/desktop/windows_functions.h"
#include "core/providers/auth_gate_status.h"
#include "core/telemetry/telemetry.h"
#include "features/auth/data/firebase_auth_repository.h"
#include "features/auth/domain/auth_providers.h"
#include "features/invites/data/firebase_invite_repository.h"
#include "features/invites/data/firestore_membership_repository.h"
#include "features/invites/domain/invite_failure.h"
#include "features/invites/domain/invite_providers.h"
#include "features/invites/domain/membership_providers.h"
#include "features/invites/presentation/invite_join_controller.h"
#include "platform/base/qt_scheduler.h"
#include "platform/firebase/firestore/api/credentials.h"
#include "platform/firebase/firestore/api/firestore.h"
#include "platform/state/provider_container.h"
#include "tests/integration/firebase/fb_integration_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QRandomGenerator>

namespace larkspan::testing {
namespace {

class NoGoogle final : public GoogleSignInClient {
 public:
  QCoro::Task<std::optional<QString>> authenticate() override { co_return std::nullopt; }
  QCoro::Task<QString> authorizeGoogleApi(QStringList) override { co_return QString(); }
  QCoro::Task<void> signOut() override { co_return; }
};

QJsonObject fields(const QJsonObject& values) {
  return QJsonObject{{"fields", values}};
}

class InvitesIntegration : public FbBackendTest {
 protected:
  void SetUp() override {
    FbBackendTest::SetUp();
    auth = std::shared_ptr<fb::auth::Auth>(makeAuth());
    run(auth->restoreSession());
    auto a = auth;
    functions = WindowsFunctions::create(
        [a]() -> QCoro::Task<QString> {
          if (!a->currentUser())
            co_return QString();
          co_return co_await a->getIdToken();
        },
        backend.projectId(),
        {.app = nullptr,
         .network = std::make_shared<QNetworkAccessManager>(),
         .region = backend.region(),
         .host =
             FunctionsHost{.domain = QString(),
                           .emulatorHost = QStringLiteral("127.0.0.1:%1").arg(backend.port("functions"))}});
    fb::firestore::Settings settings;
    settings.host = QStringLiteral("127.0.0.1:%1").arg(backend.port("firestore"));
    settings.sslEnabled = false;
    settings.persistenceEnabled = false;
    settings.cacheDirectory = folder.path();
    // The emulator's administrator: the rules on the record are the backend's own tests' concern.
    firestore = fb::firestore::Firestore::create(
        fb::firestore::DatabaseId{backend.projectId(), QStringLiteral("(default)")}, settings,
        std::make_unique<fb::firestore::StaticCredentialsProvider>(QStringLiteral("tester"),
                                                                   QStringLiteral("owner")));
    sessions = std::make_shared<FirebaseAuthRepository>(auth, functions, std::make_shared<NoGoogle>(),
                                                        std::make_shared<NoopTelemetry>(), *scheduler);
    invites = std::make_shared<FirebaseInviteRepository>(functions, firestore);
    container = std::make_unique<state::ProviderContainer>(
        scheduler,
        std::vector<state::Override>{
            authRepositoryProvider.overrideWithValue(std::static_pointer_cast<AuthRepository>(sessions)),
            inviteRepositoryProvider.overrideWithValue(std::static_pointer_cast<InviteRepository>(invites)),
            membershipRepositoryProvider.overrideWithValue(std::static_pointer_cast<MembershipRepository>(
                std::make_shared<FirestoreMembershipRepository>(firestore)))});
  }

  void TearDown() override {
    container.reset();
    FbBackendTest::TearDown();
  }

  void writeDocument(const QString& path, const QJsonObject& values) {
    HttpRequest request{.method = "PATCH",
                        .url = backend.documentUrl(path),
                        .headers = LocalBackend::owner() + Headers{{"Content-Type", "application/json"}},
                        .body = QJsonDocument(fields(values)).toJson()};
    const HttpReply reply = run(backend.send(request));
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
  }

  // A verified member named Ann with a personal link of `cap` places; the link's token.
  QString inviterLink(int cap) {
    const Account ann =
        run(backend.signUp(QStringLiteral("ann@larkspan.test"), QStringLiteral("correct-horse-7")));
    const HttpReply verified = run(backend.postJson(
        backend.authUrl(QStringLiteral("/identitytoolkit.googleapis.com/v1/projects/%1/accounts:update")
                            .arg(backend.projectId())),
        QJsonObject{{"localId", ann.uid}, {"emailVerified", true}}, LocalBackend::owner()));
    EXPECT_EQ(verified.status, 200) << verified.body.toStdString();
    writeDocument("users/" + ann.uid + "/private/account",
                  {{"joinedAt", QJsonObject{{"timestampValue", "2030-01-01T00:00:00Z"}}}});
    writeDocument("users/" + ann.uid,
                  {{"displayName", QJsonObject{{"stringValue", "Ann"}}},
                   {"createdAt", QJsonObject{{"timestampValue", "2030-01-01T00:00:00Z"}}}});
    // A new ID token, which carries the verified flag.
    run(auth->signInWithEmailAndPassword(QStringLiteral("ann@larkspan.test"),
                                         QStringLiteral("correct-horse-7")));
    const QString idToken = run(auth->getIdToken());
    run(auth->signOut());
    QString linkId;
    for (int i = 0; i < 20; ++i)
      linkId += QChar(u'a' + QRandomGenerator::global()->bounded(26));
    const HttpReply created =
        run(backend.call("createInviteLink", QJsonObject{{"linkId", linkId}, {"cap", cap}}, idToken));
    EXPECT_EQ(created.status, 200) << created.body.toStdString();
    annUid = ann.uid;
    annLinkId = linkId;
    return created.json().value("result").toObject().value("link").toObject().value("token").toString();
  }

  // Turns the event loop until `done` holds, within a minute.
  bool until(const std::function<bool()>& done) { return spinUntil(done, std::chrono::seconds(60)); }

  std::shared_ptr<base::QtScheduler> scheduler = std::make_shared<base::QtScheduler>();
  std::shared_ptr<fb::auth::Auth> auth;
  std::shared_ptr<WindowsFunctions> functions;
  std::shared_ptr<fb::firestore::Firestore> firestore;
  std::shared_ptr<FirebaseAuthRepository> sessions;
  std::shared_ptr<FirebaseInviteRepository> invites;
  std::unique_ptr<state::ProviderContainer> container;
  QString annUid;
  QString annLinkId;
};

TEST_F(InvitesIntegration, ANewcomerJoinsWithEmailAndPasswordAndTheClientSeesTheMembership) {
  const QString token = inviterLink(2);
  ASSERT_FALSE(token.isEmpty());
  const auto provider = inviteJoinControllerProvider(std::optional<QString>(token));
  auto watching = container->listen(provider, [](const auto*, const auto&) {});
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
  EXPECT_TRUE(sessions->currentUser()->isInvitePlaceholder());

  start(controller->joinWithEmail(" bo@larkspan.test ", "correct-horse-8"));
  ASSERT_TRUE(until([&] { return state().step == InviteJoinStep::joined || state().errorMessage; }));
  EXPECT_EQ(state().step, InviteJoinStep::joined) << state().toString().toStdString();
  const auto membership = container->read(currentMembershipProvider);
  ASSERT_TRUE(membership.data() && *membership.data()) << "the client sees the membership";
  EXPECT_EQ((*membership.data())->invitedByUid, annUid);
  EXPECT_EQ((*membership.data())->invitedByName, "Ann");
  EXPECT_EQ(container->read(authGateHoldProvider), std::nullopt);
}

TEST_F(InvitesIntegration, UnusableLinksArePreviewedAsTheyStand) {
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
    url.setQuery("updateMask.fieldPaths=" + c.change.keys().first());
    patch.url = url;
    ASSERT_EQ(run(backend.send(patch)).status, 200);
    EXPECT_EQ(run(invites->previewInviteLink(token)).status, c.status);
    const auto refused = failureOf<InviteFailure>(invites->startInviteSignup(token));
    ASSERT_TRUE(refused);
    // Put the field back for the next case (a revocation is removed: a masked field left out is deleted).
    QJsonObject restore;
    if (c.status == InviteLinkStatus::expired)
      restore = {{"expiresAt", QJsonObject{{"timestampValue", "2099-01-01T00:00:00Z"}}}};
    else if (c.status == InviteLinkStatus::full)
      restore = {{"uses", QJsonObject{{"integerValue", "0"}}}};
    HttpRequest undo = patch;
    undo.body = QJsonDocument(fields(restore)).toJson();
    ASSERT_EQ(run(backend.send(undo)).status, 200);
  }
  QString unknown = token;
  unknown[0] = unknown[0] == u'a' ? u'b' : u'a';
  EXPECT_EQ(run(invites->previewInviteLink(unknown)).status, InviteLinkStatus::unknown);
  EXPECT_EQ(failureOf<InviteFailure>(invites->startInviteSignup(unknown))->code(),
            InviteFailureCode::unknownLink);
}

TEST_F(InvitesIntegration, AnAbandonedSignUpFreesItsSeat) {
  const QString token = inviterLink(1);
  const InviteSeat seat = run(invites->startInviteSignup(token));
  EXPECT_FALSE(seat.toString().contains(seat.customToken));
  run(sessions->signInWithCustomToken(seat.customToken));
  EXPECT_EQ(run(invites->previewInviteLink(token)).status, InviteLinkStatus::full);  // the one place is held
  run(invites->abandonInviteSignup());
  run(sessions->signOut());
  EXPECT_EQ(run(invites->previewInviteLink(token)).status, InviteLinkStatus::valid);
  const InviteSeat again = run(invites->startInviteSignup(token));
  EXPECT_NE(again.seatId, seat.seatId);
}

}  // namespace
}  // namespace larkspan::testing
