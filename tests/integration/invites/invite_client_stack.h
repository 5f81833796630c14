/*
 * Builds in one connect() call the chain of objects that a join needs. A functions client takes
 * its ID token from the given Auth, a Firestore client uses owner credentials, the auth and invite
 * repositories sit on top, and a provider container is overridden to hand out those same
 * instances. A test can thus call a repository directly and see the effect through the container.
 * Before connect() has run, every pointer except the scheduler is null.
 */
#pragma once

// The client's joining stack over the local backend, wired as the app wires it: the session repository over
// the Authentication emulator, the invite functions over the Functions emulator, the membership record over
// the Firestore emulator, in one provider container with those repositories.

#include "core/desktop/windows_functions.h"
#include "core/telemetry/telemetry.h"
#include "features/auth/data/firebase_auth_repository.h"
#include "features/auth/domain/auth_providers.h"
#include "features/invites/data/firebase_invite_repository.h"
#include "features/invites/data/firestore_membership_repository.h"
#include "features/invites/domain/invite_providers.h"
#include "features/invites/domain/membership_providers.h"
#include "platform/base/qt_scheduler.h"
#include "platform/firebase/auth/auth.h"
#include "platform/firebase/firestore/api/credentials.h"
#include "platform/firebase/firestore/api/firestore.h"
#include "platform/state/provider_container.h"
#include "tests/integration/backend/support/local_backend.h"

#include <QNetworkAccessManager>

namespace larkspan::testing {

class InviteClientStack {
 public:
  // Stands in for Google sign-in without any dialog: authenticate() yields no value, and the other
  // calls finish at once.
  class NoGoogle final : public GoogleSignInClient {
   public:
    QCoro::Task<std::optional<QString>> authenticate() override { co_return std::nullopt; }
    QCoro::Task<QString> authorizeGoogleApi(QStringList) override { co_return QString(); }
    QCoro::Task<void> signOut() override { co_return; }
  };

  // Over `signedIn`, whose saved session has been restored; the document cache (off) lives in `cacheFolder`.
  void connect(const LocalBackend& backend, std::shared_ptr<fb::auth::Auth> signedIn,
               const QString& cacheFolder) {
    auth = std::move(signedIn);
    // A separate shared pointer for the lambda, which then keeps the Auth alive itself and does
    // not depend on this object.
    auto a = auth;
    functions = WindowsFunctions::create(
        [a]() -> QCoro::Task<QString> {
          // Asked anew for every token, because the signed-in user changes during a join. With
          // nobody signed in the token is empty.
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
    settings.cacheDirectory = cacheFolder;
    // The emulator's administrator: the rules on the record are the backend's own tests' concern.
    firestore = fb::firestore::Firestore::create(
        fb::firestore::DatabaseId{backend.projectId(), QStringLiteral("(default)")}, settings,
        std::make_unique<fb::firestore::StaticCredentialsProvider>(QStringLiteral("tester"),
                                                                   QStringLiteral("owner")));
    sessions = std::make_shared<FirebaseAuthRepository>(auth, functions, std::make_shared<NoGoogle>(),
                                                        std::make_shared<NoopTelemetry>(), *scheduler);
    invites = std::make_shared<FirebaseInviteRepository>(functions, firestore);
    // Comes last because the overrides take finished repositories. The casts turn them into the
    // interface types that the providers are declared with.
    container = std::make_unique<state::ProviderContainer>(
        scheduler,
        std::vector<state::Override>{
            authRepositoryProvider.overrideWithValue(std::static_pointer_cast<AuthRepository>(sessions)),
            inviteRepositoryProvider.overrideWithValue(std::static_pointer_cast<InviteRepository>(invites)),
            membershipRepositoryProvider.overrideWithValue(std::static_pointer_cast<MembershipRepository>(
                std::make_shared<FirestoreMembershipRepository>(firestore)))});
  }

  // Created with the object, since connect() dereferences it. As the first member it is destroyed
  // last, after the container and the repositories that use it.
  std::shared_ptr<base::QtScheduler> scheduler = std::make_shared<base::QtScheduler>();
  std::shared_ptr<fb::auth::Auth> auth;
  std::shared_ptr<WindowsFunctions> functions;
  std::shared_ptr<fb::firestore::Firestore> firestore;
  std::shared_ptr<FirebaseAuthRepository> sessions;
  std::shared_ptr<FirebaseInviteRepository> invites;
  std::unique_ptr<state::ProviderContainer> container;
};

}  // namespace larkspan::testing
