#pragma once

#include "core/desktop/windows_functions.h"
#include "core/firebase/id_token_source.h"
#include "platform/firebase/app/app.h"
#include "platform/state/provider.h"

#include <memory>

class QNetworkAccessManager;

namespace plugins {
class SecureKeyStorage;
}

namespace fb::auth {
class Auth;
}
namespace fb::firestore {
class Firestore;
}
namespace fb::storage {
class Storage;
}

namespace larkspan {

// The region every callable function of the app is sent to.
inline const QString kFunctionsRegion = QStringLiteral("australia-southeast1");

// Initialises the default app with the built-in options, or checks that the one the host side already has
// carries the same API key and storage bucket (fb::Exception "duplicate-app" otherwise). Start-up runs it
// before anything reads the handles below.
std::shared_ptr<fb::App> initializeFirebaseBackend(
    fb::AppRegistry& apps, const fb::AppOptions& options = fb::builtInOptions(),
    const fb::ServiceEndpoints& endpoints = fb::builtInEndpoints());

// What the handles are made from. Start-up overrides the registry with the one it initialised (the host's,
// when the host registered one) and the session storage with the platform's.
extern const state::Provider<std::shared_ptr<fb::AppRegistry>> appRegistryProvider;
extern const state::Provider<std::shared_ptr<fb::App>> firebaseAppProvider;  // the default app
extern const state::Provider<std::shared_ptr<QNetworkAccessManager>> httpClientProvider;
extern const state::Provider<std::shared_ptr<plugins::SecureKeyStorage>> sessionStorageProvider;

// The backend handles: keep-alive, made on first read, living as long as the container.
extern const state::Provider<std::shared_ptr<fb::auth::Auth>> firebaseAuthProvider;
extern const state::Provider<std::shared_ptr<fb::firestore::Firestore>> firebaseFirestoreProvider;
extern const state::Provider<std::shared_ptr<fb::storage::Storage>> firebaseStorageProvider;
// The adapter start-up installs (the default app's project, region "us-central1", the shared HTTP client).
extern const state::Provider<std::shared_ptr<WindowsFunctions>> windowsFunctionsProvider;
// The callable-functions instance of the default app for kFunctionsRegion.
extern const state::Provider<std::shared_ptr<WindowsFunctions>> firebaseFunctionsProvider;
// The project id as the document database's app gives it; storage paths of the chat and the feed use it.
extern const state::Provider<QString> firebaseProjectIdProvider;

}  // namespace larkspan
