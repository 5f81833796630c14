#include "features/auth/presentation/phone_verification_offer.h"

namespace larkspan {

PhoneVerificationOffer::PhoneVerificationOffer(state::ProviderContainer&, QWidget* child, QWidget* parent)
    : SingleChildView(child, parent) {}

}  // namespace larkspan
