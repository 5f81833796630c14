#pragma once

#include "features/profile/presentation/profile_form_state.h"
#include "platform/state/notifier_provider.h"

namespace larkspan {

// What the two profile forms' controllers share: the photo actions on their ProfileFormState. Both are
// refused while a save runs; a pick that ends after the controller was disposed changes nothing.
class ProfileFormController : public state::Notifier<ProfileFormState> {
 public:
  QCoro::Task<void> pickPhoto();
  // Drops a picked photo, its file id and any message, and asks for the saved photo's removal; nothing is
  // deleted until a save.
  void removePhoto();

 protected:
  ProfileFormState build() override { return {}; }
};

}  // namespace larkspan
