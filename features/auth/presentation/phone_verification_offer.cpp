/*
 * Ties the phone number service to the auth state: a lasting subscription to the auth provider
 * opens or closes a second one to the service. The wrapped child plays no part in this.
 */
#include "features/auth/presentation/phone_verification_offer.h"

#include "features/auth/domain/auth_providers.h"

namespace larkspan {

PhoneVerificationOffer::PhoneVerificationOffer(state::ProviderContainer& container, QWidget* child,
                                               QWidget* parent)
    : SingleChildView(child, parent), container_(container) {
  using AuthState = state::AsyncValue<std::optional<AuthUser>>;
  // Firing immediately covers an account that is already verified at construction.
  auth_ = container_.listen(authStateProvider,
                            [this](const AuthState*, const AuthState& next) {
                              // Null means no value yet and an empty optional means no user; both
                              // count as unverified.
                              const std::optional<AuthUser>* user = next.value();
                              const bool verified = user && *user && (*user)->countsAsVerified();
                              if (!verified) {
                                phoneService_.close();
                              } else if (!phoneService_.isActive()) {
                                // The listener is empty because only holding the subscription
                                // matters.
                                phoneService_ = container_.listen(phoneNumberServiceProvider,
                                                                  [](const auto*, const auto&) {});
                              }
                            },
                            {.fireImmediately = true});
}

}  // namespace larkspan
