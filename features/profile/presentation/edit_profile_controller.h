#pragma once

#include "features/profile/presentation/profile_form_controller.h"
#include "platform/state/notifier_provider.h"

namespace larkspan {

// Changes of the member's name, bio and photo. A save uploads a newly picked photo, updates the document and
// only then deletes the object it replaced, so the document never names a deleted photo; a failed delete is
// recorded and the save still counts.
class EditProfileController final : public ProfileFormController {
 public:
  // True when saved; otherwise the reason is in the state (or the texts are invalid).
  QCoro::Task<bool> save(QString name, QString bio);
};

// Auto-dispose.
extern const state::NotifierProvider<EditProfileController> editProfileControllerProvider;

}  // namespace larkspan
