#pragma once

#include "core/widgets/inline_error.h"
#include "core/widgets/labeled_field.h"
#include "features/auth/presentation/widgets/auth_form_views.h"
#include "features/profile/domain/profile.h"
#include "features/profile/presentation/avatar_editor.h"
#include "platform/state/consumer_widget.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace larkspan {

class BusyButtonLabel;
class DecoratedField;
class TextNavBar;

// Edit profile: name, bio and photo of the member's profile, and the sign-in address (not editable). The
// fields are filled once from the profile; Save is enabled only for a loaded, changed and valid form.
class EditProfileScreen : public state::ConsumerWidget {
  Q_OBJECT

 public:
  EditProfileScreen(state::ProviderContainer& container, QString settingsLocation, QWidget* parent = nullptr);

  TextNavBar* topBar() const { return topBar_; }
  AvatarEditor* avatarEditor() const { return editor_; }
  QLineEdit* nameField() const { return name_; }
  QPlainTextEdit* bioField() const { return bio_; }
  QLineEdit* emailField() const { return email_; }
  LabeledField* nameLabel() const { return nameLabel_; }
  LabeledField* bioLabel() const { return bioLabel_; }
  InlineError* errorRow() const { return error_; }
  QPushButton* saveButton() const { return save_; }

 protected:
  void build() override;

 private:
  QCoro::Task<void> save();

  QString settingsLocation_;
  std::optional<Profile> filledFrom_;
  bool filling_ = false;
  bool saving_ = false;

  TextNavBar* topBar_;
  AvatarEditor* editor_;
  QLineEdit* name_;
  DecoratedField* nameDecorated_;
  LabeledField* nameLabel_;
  QPlainTextEdit* bio_;
  LabeledField* bioLabel_;
  QLineEdit* email_;
  InlineError* error_;
  QPushButton* save_;
  BusyButtonLabel* saveLabel_;
};

}  // namespace larkspan
