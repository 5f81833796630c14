// The phone offer around the home shell: it shows its child unchanged and makes the phone number service only
// once a verified account is signed in; the service, once made, lives on.

#include "features/auth/presentation/phone_verification_offer.h"
#include "platform/state/stream_controller.h"
#include "tests/ui/auth_screens/auth_screen_support.h"

#include <gtest/gtest.h>

namespace larkspan::testing {
namespace {

class CountedPhoneService final : public PhoneNumberService {};

TEST(PhoneVerificationOffer, OnlyAVerifiedAccountMakesThePhoneServiceAndTheChildShowsUnchanged) {
  auto accounts = std::make_shared<state::StreamController<std::optional<AuthUser>>>();
  int made = 0;
  state::ProviderContainer container(
      nullptr,
      {authStateProvider.overrideWith([accounts](state::Ref) { return accounts->stream(); }),
       phoneNumberServiceProvider.overrideWith([&made](state::Ref) -> std::shared_ptr<PhoneNumberService> {
         ++made;
         return std::make_shared<CountedPhoneService>();
       })});
  auto* shell = new QWidget;
  PhoneVerificationOffer offer(container, shell);
  EXPECT_EQ(offer.child(), shell);

  struct Step {
    const char* name;
    std::optional<AuthUser> user;
    bool keeps;
  };
  const Step steps[] = {
      {"signed out", std::nullopt, false},
      {"unverified password account", AuthUser{.uid = "u1", .providers = {AuthProviderKind::password}},
       false},
      {"verified e-mail",
       AuthUser{.uid = "u1", .emailVerified = true, .providers = {AuthProviderKind::password}}, true},
      {"signed out again", std::nullopt, false},
      {"Google account", AuthUser{.uid = "u2", .providers = {AuthProviderKind::google}}, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    accounts->add(step.user);
    settle(&container);
    EXPECT_EQ(offer.keepsPhoneService(), step.keeps);
  }
  EXPECT_EQ(made, 1) << "kept alive once made";
}

}  // namespace
}  // namespace larkspan::testing
