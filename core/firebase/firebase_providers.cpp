/*
 * Wires the backend handles together as providers that build on one another. The registry yields
 * the default app; the app, one shared HTTP client and the session storage then feed
 * authentication, file storage and callable functions, while the document database needs the app
 * alone. Initialisation puts the app into the registry and has to come before the handles are
 * read, since the app provider merely looks it up.
 */
#include "core/firebase/firebase_providers.h"

#include "core/firebase/firestore_cache.h"
#include "platform/firebase/auth/auth.h"
#include "platform/firebase/firestore/api/firestore.h"
#include "platform/firebase/storage/storage.h"
#include "platform/plugins/secure_key_storage.h"

#include <QNetworkAccessManager>
#include <QStandardPaths>

namespace larkspan {

std::shared_ptr<fb::App> initializeFirebaseBackend(fb::AppRegistry& apps, const fb::AppOptions& options,
                                                   const fb::ServiceEndpoints& endpoints) {
  return apps.initializeApp(options, endpoints, fb::kDefaultAppName);
}

const state::Provider<std::shared_ptr<fb::AppRegistry>> appRegistryProvider{
    "appRegistryProvider", [](state::Ref) { return std::make_shared<fb::AppRegistry>(); }};

const state::Provider<std::shared_ptr<fb::App>> firebaseAppProvider{
    "firebaseAppProvider", [](state::Ref ref) { return ref.watch(appRegistryProvider)->app(); }};

const state::Provider<std::shared_ptr<QNetworkAccessManager>> httpClientProvider{
    "httpClientProvider", [](state::Ref) { return std::make_shared<QNetworkAccessManager>(); }};

const state::Provider<std::shared_ptr<plugins::SecureKeyStorage>> sessionStorageProvider{
    "sessionStorageProvider", [](state::Ref ref) -> std::shared_ptr<plugins::SecureKeyStorage> {
      const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
      // The storage is made for the app's id inside the local data folder, so the app must be
      // available before the session storage is.
      return plugins::createSecureKeyStorage(ref.watch(firebaseAppProvider)->options().appId, folder);
    }};

const state::Provider<std::shared_ptr<fb::auth::Auth>> firebaseAuthProvider{
    "firebaseAuthProvider", [](state::Ref ref) -> std::shared_ptr<fb::auth::Auth> {
      auto app = ref.watch(firebaseAppProvider);
      auto network = ref.watch(httpClientProvider);
      auto storage = ref.watch(sessionStorageProvider);
      // The instance borrows the client and the storage: its deleter keeps both alive until it is gone.
      return std::shared_ptr<fb::auth::Auth>(fb::auth::Auth::create(app, *network, storage.get()).release(),
                                             [network, storage](fb::auth::Auth* auth) { delete auth; });
    }};

const state::Provider<std::shared_ptr<fb::firestore::Firestore>> firebaseFirestoreProvider{
    "firebaseFirestoreProvider", [](state::Ref ref) {
      auto app = ref.watch(firebaseAppProvider);
      // The settings start from those derived for this app and pass through
      // configureFirestoreCache before the database is created, so persistence is already on when
      // it is made.
      return fb::firestore::Firestore::create(
          app, configureFirestoreCache(fb::firestore::Firestore::settingsFor(*app)));
    }};

const state::Provider<std::shared_ptr<fb::storage::Storage>> firebaseStorageProvider{
    "firebaseStorageProvider", [](state::Ref ref) -> std::shared_ptr<fb::storage::Storage> {
      auto app = ref.watch(firebaseAppProvider);
      auto network = ref.watch(httpClientProvider);
      // Storage also borrows the client by reference, so its deleter captures the client in the
      // same way as for authentication.
      return std::shared_ptr<fb::storage::Storage>(
          fb::storage::Storage::create(app, *network).release(),
          [network](fb::storage::Storage* storage) { delete storage; });
    }};

const state::Provider<std::shared_ptr<WindowsFunctions>> windowsFunctionsProvider{
    "windowsFunctionsProvider", [](state::Ref ref) {
      auto app = ref.watch(firebaseAppProvider);
      // The token source holds the app and asks it at each call, so this provider does not need to
      // watch firebaseAuthProvider. With no host given, the app's endpoints decide where calls go.
      return WindowsFunctions::create(appIdTokenSource(app), app->options().projectId,
                                      {.app = app,
                                       .network = ref.watch(httpClientProvider),
                                       .region = QStringLiteral("us-central1"),
                                       .host = std::nullopt});
    }};

const state::Provider<std::shared_ptr<WindowsFunctions>> firebaseFunctionsProvider{
    "firebaseFunctionsProvider", [](state::Ref ref) {
      // The delegate shares the token source and HTTP client of the instance above; what changes
      // is the region, from us-central1 to kFunctionsRegion.
      return ref.watch(windowsFunctionsProvider)
          ->delegateFor(ref.watch(firebaseAppProvider), kFunctionsRegion);
    }};

// Reading the project id also creates the document database if nothing has read it yet.
const state::Provider<QString> firebaseProjectIdProvider{
    "firebaseProjectIdProvider",
    [](state::Ref ref) { return ref.watch(firebaseFirestoreProvider)->databaseId().projectId; }};

}  // namespace larkspan
