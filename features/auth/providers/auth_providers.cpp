/*
 * Ties the auth feature's interfaces to the implementations used on the desktop. The builders take
 * what they need from other providers through the ref: the Google client goes into the auth
 * repository, and that repository's stream becomes the auth state. Where something is needed only
 * when an action runs, the builder passes a callback that reads it from the container at that
 * moment. The builders run when a container asks for a value, not when these globals are
 * initialised.
 */
#include "features/auth/domain/auth_providers.h"

#include "core/firebase/firebase_providers.h"
#include "core/telemetry/telemetry.h"
#include "core/widgets/linkified_text.h"
#include "features/auth/data/desktop_google_sign_in_client.h"
#include "features/auth/data/file_deferred_outbox_purges.h"
#include "features/auth/data/firebase_account_repository.h"
#include "features/auth/data/firebase_auth_action_repository.h"
#include "features/auth/data/firebase_auth_repository.h"
#include "features/auth/data/firebase_phone_number_service.h"
#include "features/auth/data/platform_mail_app_launcher.h"
#include "features/auth/providers/google_sign_in_config.h"
#include "platform/state/provider_container.h"

namespace larkspan {

const state::Provider<std::shared_ptr<GoogleSignInClient>> googleSignInClientProvider{
    "googleSignInClientProvider", [](state::Ref ref) -> std::shared_ptr<GoogleSignInClient> {
      // The four macros must expand to string literals, as QStringLiteral takes nothing else; an
      // undefined one stops the build.
      DesktopGoogleSignInClient::Config config{QStringLiteral(LARKSPAN_GOOGLE_CLIENT_ID),
                                               QStringLiteral(LARKSPAN_GOOGLE_CLIENT_SECRET),
                                               QUrl(QStringLiteral(LARKSPAN_GOOGLE_AUTHORIZATION_ORIGIN)),
                                               QUrl(QStringLiteral(LARKSPAN_GOOGLE_TOKEN_ORIGIN))};
      return std::make_shared<DesktopGoogleSignInClient>(std::move(config), desktopLinkOpener(),
                                                         ref.watch(httpClientProvider), ref.scheduler());
    }};

const state::Provider<std::shared_ptr<AuthRepository>> authRepositoryProvider{
    "authRepositoryProvider", [](state::Ref ref) -> std::shared_ptr<AuthRepository> {
      return std::make_shared<FirebaseAuthRepository>(
          ref.watch(firebaseAuthProvider), ref.watch(firebaseFunctionsProvider),
          ref.watch(googleSignInClientProvider), ref.watch(telemetryProvider), ref.scheduler());
    }};

// The stream comes from the watched repository, so the auth state follows whichever repository
// that provider holds.
const state::StreamProvider<std::optional<AuthUser>> authStateProvider{
    "authStateProvider",
    [](state::Ref ref) { return ref.watch(authRepositoryProvider)->authStateChanges(); }};

const state::Provider<std::shared_ptr<AccountRepository>> accountRepositoryProvider{
    "accountRepositoryProvider", [](state::Ref ref) -> std::shared_ptr<AccountRepository> {
      // The callback below outlives this builder, so it captures the container and not the ref.
      // The container therefore has to outlive the repository.
      state::ProviderContainer& container = ref.container();
      // Sign-out looks the auth repository up when it is called, so building the account
      // repository does not build the auth repository too.
      return std::make_shared<FirebaseAccountRepository>(
          ref.watch(firebaseFunctionsProvider),
          [&container]() { return container.read(authRepositoryProvider)->signOut(); });
    }};

const state::Provider<std::shared_ptr<AuthActionRepository>> authActionRepositoryProvider{
    "authActionRepositoryProvider", [](state::Ref ref) -> std::shared_ptr<AuthActionRepository> {
      return std::make_shared<FirebaseAuthActionRepository>(ref.watch(firebaseAuthProvider));
    }};

const state::Provider<std::shared_ptr<MailAppLauncher>> mailAppLauncherProvider{
    "mailAppLauncherProvider", [](state::Ref) -> std::shared_ptr<MailAppLauncher> {
      // The platform is settled when the program is built: Windows has its own name here, and
      // every other system counts as linux.
      return std::make_shared<PlatformMailAppLauncher>(PlatformMailAppLauncher::Setup{
          .isWeb = false,
#ifdef Q_OS_WIN
          .targetPlatform = QStringLiteral("windows"),
#else
          .targetPlatform = QStringLiteral("linux"),
#endif
          // No intents on the desktop.
          .resolveIntent = [](QString) -> QCoro::Task<std::optional<bool>> { co_return std::nullopt; },
          .startIntent = [](QString) -> QCoro::Task<void> { co_return; },
          .canLaunchUrl = [](QUrl url) -> QCoro::Task<bool> {
            // Judges the form of the URL alone and does not ask the system for a handler: a
            // mailto: URL passes, while a bare word without a scheme does not.
            co_return url.isValid() && !url.scheme().isEmpty();
          },
          .launchUrl = desktopLinkOpener(),
      });
    }};

const state::Provider<std::shared_ptr<PhoneNumberService>> phoneNumberServiceProvider{
    "phoneNumberServiceProvider", [](state::Ref ref) -> std::shared_ptr<PhoneNumberService> {
      // Captured by reference in the callback below, so the container has to outlive the phone
      // number service as well.
      state::ProviderContainer& container = ref.container();
      return std::make_shared<FirebasePhoneNumberService>(
          ref.watch(firebaseAuthProvider), [&container]() -> QCoro::Task<void> {
            // This local copy of the shared pointer keeps the repository alive while the coroutine
            // is suspended, even if the container drops its own in the meantime.
            auto accounts = container.read(accountRepositoryProvider);
            co_await accounts->syncAccount();
          });
    }};

const state::Provider<std::shared_ptr<DeferredOutboxPurges>> deferredOutboxPurgesProvider{
    "deferredOutboxPurgesProvider", [](state::Ref) -> std::shared_ptr<DeferredOutboxPurges> {
      // The default path is asked for in the builder, so it is not worked out before something
      // needs the purges.
      return std::make_shared<FileDeferredOutboxPurges>(FileDeferredOutboxPurges::defaultPath());
    }};

}  // namespace larkspan
