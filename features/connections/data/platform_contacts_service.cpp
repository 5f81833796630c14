/*
 * Answers a contact read with unsupported and an empty list, without suspending or asking for
 * anything; only the country code is looked up, from the system locale.
 */
#include "features/connections/data/platform_contacts_service.h"

#include "features/connections/domain/contact_hashing.h"

#include <QLocale>

namespace larkspan {

QCoro::Task<ContactsReadResult> PlatformContactsService::requestAndRead() {
  co_return ContactsReadResult{.permission = ContactsPermission::unsupported, .contacts = {}};
}

std::optional<QString> PlatformContactsService::countryCode() const {
  return regionCodeOf(QLocale::system());
}

QCoro::Task<void> PlatformContactsService::openSettings() {
  co_return;
}

}  // namespace larkspan
