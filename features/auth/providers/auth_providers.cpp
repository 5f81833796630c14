#include "features/auth/domain/auth_providers.h"

#include "core/firebase/firebase_providers.h"
#include "core/telemetry/telemetry.h"
#include "features/auth/data/firebase_account_repository.h"
#include "features/auth/data/firebase_auth_action_repository.h"
#include "features/auth/data/firebase_auth_repository.h"
#include "platform/state/provider_container.h"

namespace larkspan {

namespace {

// Until the desktop browser flow is built: every Google operation reports the browser as unavailable.
class UnavailableGoogleSignInClient final : public GoogleSignInClient {
 public:
  QCoro::Task<std::optional<QString>> authenticate() override {
    throw GoogleSignInFailure(GoogleSignInFailureCode::uiUnavailable);
    co_return std::nullopt;
  }
  QCoro::Task<QString> authorizeGoogleApi(QStringList) override {
    throw GoogleSignInFailure(GoogleSignInFailureCode::uiUnavailable);
    co_return QString();
  }
  QCoro::Task<void> signOut() override { co_return; }
};

}  // namespace

const state::Provider<std::shared_ptr<GoogleSignInClient>> googleSignInClientProvider{
    "googleSignInClientProvider", [](state::Ref) -> std::shared_ptr<GoogleSignInClient> {
      return std::make_shared<UnavailableGoogleSignInClient>();
    }};

const state::Provider<std::shared_ptr<AuthRepository>> authRepositoryProvider{
    "authRepositoryProvider", [](state::Ref ref) -> std::shared_ptr<AuthRepository> {
      return std::make_shared<FirebaseAuthRepository>(
          ref.watch(firebaseAuthProvider), ref.watch(firebaseFunctionsProvider),
          ref.watch(googleSignInClientProvider), ref.watch(telemetryProvider), ref.scheduler());
    }};

const state::StreamProvider<std::optional<AuthUser>> authStateProvider{
    "authStateProvider",
    [](state::Ref ref) { return ref.watch(authRepositoryProvider)->authStateChanges(); }};

const state::Provider<std::shared_ptr<AccountRepository>> accountRepositoryProvider{
    "accountRepositoryProvider", [](state::Ref ref) -> std::shared_ptr<AccountRepository> {
      state::ProviderContainer& container = ref.container();
      return std::make_shared<FirebaseAccountRepository>(
          ref.watch(firebaseFunctionsProvider),
          [&container]() { return container.read(authRepositoryProvider)->signOut(); });
    }};

const state::Provider<std::shared_ptr<AuthActionRepository>> authActionRepositoryProvider{
    "authActionRepositoryProvider", [](state::Ref ref) -> std::shared_ptr<AuthActionRepository> {
      return std::make_shared<FirebaseAuthActionRepository>(ref.watch(firebaseAuthProvider));
    }};

}  // namespace larkspan
