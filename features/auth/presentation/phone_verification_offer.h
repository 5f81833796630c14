#pragma once

#include "core/widgets/single_child_view.h"
#include "platform/state/consumer_widget.h"
#include "platform/state/provider_subscription.h"

namespace larkspan {

// Wraps the home shell and shows it unchanged. While the signed-in account counts as verified it keeps the
// phone number service made; it shows nothing of its own.
class PhoneVerificationOffer final : public SingleChildView {
  Q_OBJECT

 public:
  PhoneVerificationOffer(state::ProviderContainer& container, QWidget* child, QWidget* parent = nullptr);

  // Whether it holds the phone number service now.
  bool keepsPhoneService() const { return phoneService_.isActive(); }

 private:
  state::ProviderContainer& container_;
  state::ProviderSubscription phoneService_;
  state::ProviderSubscription auth_;
};

}  // namespace larkspan
