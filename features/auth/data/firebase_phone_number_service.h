#pragma once

#include "features/auth/domain/phone_number_service.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace fb::auth {
class Auth;
}

namespace larkspan {

// Phone verification over the authentication service; after a change of the account's number the backend's
// records are synced again through `resync`.
class FirebasePhoneNumberService final : public PhoneNumberService {
 public:
  FirebasePhoneNumberService(std::shared_ptr<fb::auth::Auth> auth, std::function<QCoro::Task<void>()> resync)
      : auth_(std::move(auth)), resync_(std::move(resync)) {}

  const std::shared_ptr<fb::auth::Auth>& auth() const { return auth_; }
  const std::function<QCoro::Task<void>()>& resync() const { return resync_; }

 private:
  std::shared_ptr<fb::auth::Auth> auth_;
  std::function<QCoro::Task<void>()> resync_;
};

}  // namespace larkspan
