#pragma once

namespace larkspan {

// Phone number verification of the signed-in account. Kept while a verified account is in the home shell;
// phone verification is not offered on the desktop, so nothing calls it.
class PhoneNumberService {
 public:
  virtual ~PhoneNumberService() = default;
};

}  // namespace larkspan
