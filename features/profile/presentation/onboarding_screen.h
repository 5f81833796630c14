/*
 * Declares the onboarding page, a consumer widget that shows a ProfileFormState and keeps only the
 * name error for itself. Its constructor creates the widgets, build() brings them in line with the
 * state, and the private methods handle submitting, signing out and the change between wide and
 * narrow layouts. The public accessors hand out the page's own widgets, not copies.
 */
#pragma once

#include "core/widgets/inline_error.h"
#include "core/widgets/labeled_field.h"
#include "features/auth/presentation/auth_routes.h"
#include "features/auth/presentation/widgets/auth_form_views.h"
#include "features/profile/presentation/avatar_editor.h"
#include "features/profile/presentation/profile_form_state.h"
#include "platform/state/consumer_widget.h"

#include <QLineEdit>
#include <QPointer>

namespace larkspan {

class AuthLayout;
class BusyButtonLabel;
class DecoratedField;
class DeleteAccountLink;
class ScreenTitle;
class TextNavBar;

// "Your name and photo": the first profile of a verified member. Continue uploads the photo and makes the
// profile; the gate then leaves the page. The member may sign out or delete the account instead.
class OnboardingScreen : public state::ConsumerWidget {
  Q_OBJECT

 public:
  OnboardingScreen(state::ProviderContainer& container, AuthRoutes routes, QWidget* parent = nullptr);

  AuthLayout* authLayout() const { return layout_; }
  TextNavBar* topBar() const { return topBar_; }
  QLineEdit* nameField() const { return name_; }
  LabeledField* nameLabel() const { return nameLabel_; }
  std::optional<QString> nameError() const { return nameError_; }
  AvatarEditor* avatarEditor() const { return editor_; }
  InlineError* errorRow() const { return error_; }
  AuthPrimaryButton* continueButton() const { return continue_; }
  QPushButton* deleteAccountLink() const;

 protected:
  void build() override;

 private:
  void submit();
  void showNameError(std::optional<QString> error);
  QCoro::Task<void> signOut();
  void arrangeByWidth();

  AuthRoutes routes_;
  // The state as of the last build(), not read afresh from the provider.
  ProfileFormState state_;
  // Separate from state_.errorMessage: this one belongs to the name field, the other fills the
  // error row.
  std::optional<QString> nameError_;

  // These pointers are set once, in the constructor, and nothing in this class deletes them.
  AuthLayout* layout_ = nullptr;
  TextNavBar* topBar_ = nullptr;
  ScreenTitle* title_ = nullptr;
  AvatarEditor* editor_ = nullptr;
  QLineEdit* name_ = nullptr;
  DecoratedField* nameDecorated_ = nullptr;
  LabeledField* nameLabel_ = nullptr;
  InlineError* error_ = nullptr;
  AuthPrimaryButton* continue_ = nullptr;
  BusyButtonLabel* continueLabel_ = nullptr;
  DeleteAccountLink* deleteLink_ = nullptr;
};

}  // namespace larkspan
