#pragma once

#include "features/connections/domain/contacts_service.h"

namespace larkspan {

// The computer's own contact store. There is none to read on the desktop: unsupported, without asking.
class PlatformContactsService final : public ContactsService {
 public:
  QCoro::Task<ContactsReadResult> requestAndRead() override;
  std::optional<QString> countryCode() const override;
  bool isSupported() const override { return false; }
  QCoro::Task<void> openSettings() override;
};

}  // namespace larkspan
