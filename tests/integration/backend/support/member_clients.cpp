/*
 * Builds the Firestore and callable-functions clients for one account, aimed at the emulator ports
 * and the project that the LocalBackend reports, with the account's ID token handed over at
 * creation.
 */
#include "tests/integration/backend/support/member_clients.h"

namespace larkspan::testing {

std::shared_ptr<fb::firestore::Firestore> memberDatabase(const LocalBackend& backend, const Account& member,
                                                         const QString& cacheDirectory) {
  fb::firestore::Settings settings;
  settings.host = QStringLiteral("127.0.0.1:%1").arg(backend.port("firestore"));
  // The emulator answers plain HTTP, so a TLS connection to it would fail.
  settings.sslEnabled = false;
  settings.persistenceEnabled = false;
  settings.cacheDirectory = cacheDirectory;
  return fb::firestore::Firestore::create(
      fb::firestore::DatabaseId{backend.projectId(), QStringLiteral("(default)")}, settings,
      std::make_unique<fb::firestore::StaticCredentialsProvider>(member.uid, member.idToken));
}

std::shared_ptr<WindowsFunctions> memberFunctions(const LocalBackend& backend, const Account& member,
                                                  std::shared_ptr<QNetworkAccessManager> network) {
  // The lambda gives this same token on each request and never refreshes it; an account whose
  // claims change needs a new sign-in and new clients.
  const QString token = member.idToken;
  IdTokenFunction tokens = [token]() -> QCoro::Task<QString> { co_return token; };
  return WindowsFunctions::create(
      tokens, backend.projectId(),
      {.app = nullptr,
       .network = std::move(network),
       .region = backend.region(),
       .host = FunctionsHost{.domain = QString(),
                             .emulatorHost = QStringLiteral("127.0.0.1:%1").arg(backend.port("functions"))}});
}

}  // namespace larkspan::testing
