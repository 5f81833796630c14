#pragma once

#include "features/profile/presentation/profile_form_controller.h"
#include "platform/state/notifier_provider.h"

namespace larkspan {

// The first profile of a new member: a name and an optional photo. The photo is uploaded first, then the
// profile document is made with its path; a failed save keeps the photo and its file id, so the next try
// writes the same storage object. Never navigates: the gate leaves the page once the profile arrives.
class OnboardingController final : public ProfileFormController {
 public:
  // True when the profile was created; otherwise the reason is in the state (or the name is invalid).
  QCoro::Task<bool> submit(QString name);
};

// Auto-dispose.
extern const state::NotifierProvider<OnboardingController> onboardingControllerProvider;

}  // namespace larkspan
