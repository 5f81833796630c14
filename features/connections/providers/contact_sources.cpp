#include "core/firebase/firebase_providers.h"
#include "features/auth/domain/auth_providers.h"
#include "features/connections/data/google_contacts_service.h"
#include "features/connections/data/platform_contacts_service.h"
#include "features/connections/domain/contact_matching.h"

#include "platform/state/provider_container.h"

#include <QNetworkAccessManager>

namespace larkspan {

const state::Provider<std::shared_ptr<ContactsService>> contactsServiceProvider{
    "contactsServiceProvider", [](state::Ref) -> std::shared_ptr<ContactsService> {
      return std::make_shared<PlatformContactsService>();
    }};

// Asks the Google client at each read, so a replaced client is the one used.
const state::Provider<std::shared_ptr<ContactsService>> googleContactsServiceProvider{
    "", [](state::Ref ref) -> std::shared_ptr<ContactsService> {
      // The container outlives its keep-alive providers and everything they made.
      state::ProviderContainer* container = &ref.container();
      return std::make_shared<GoogleContactsService>(
          [container](QStringList scopes) -> QCoro::Task<QString> {
            auto client = container->read(googleSignInClientProvider);
            co_return co_await client->authorizeGoogleApi(std::move(scopes));
          },
          std::make_shared<QNetworkAccessManager>(), QUrl(QStringLiteral(LARKSPAN_PEOPLE_API_ORIGIN)));
    }};

}  // namespace larkspan
