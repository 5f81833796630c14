#pragma once

#include "core/widgets/single_child_view.h"
#include "platform/state/consumer_widget.h"

namespace larkspan {

// Wraps the home shell and shows it unchanged. It is where the phone number offer for a verified account
// lives; until there is a phone number service it adds nothing.
class PhoneVerificationOffer final : public SingleChildView {
  Q_OBJECT

 public:
  PhoneVerificationOffer(state::ProviderContainer& container, QWidget* child, QWidget* parent = nullptr);
};

}  // namespace larkspan
