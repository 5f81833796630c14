#pragma once

#include "features/invites/presentation/invite_routes.h"

#include <QWidget>

#include <optional>

class QLineEdit;
class QPushButton;

namespace larkspan {

class AuthLayout;
class DecoratedField;
class LabeledField;

// How an invite link reaches the desktop client: the newcomer pastes it (or the bare token); continuing goes
// to the invite page of the token found. Calls no backend.
class PasteInviteScreen : public QWidget {
  Q_OBJECT

 public:
  explicit PasteInviteScreen(InviteRoutes routes, QWidget* parent = nullptr);

  QLineEdit* field() const { return edit_; }
  QPushButton* continueButton() const { return continue_; }
  LabeledField* labeledField() const { return labeled_; }
  std::optional<QString> errorText() const { return error_; }
  AuthLayout* authLayout() const { return layout_; }

  // Finds the token and either shows why there is none or goes to its invite page.
  void continueWithText();

 private:
  void arrange(bool wide);
  void showError(std::optional<QString> error);

  InviteRoutes routes_;
  std::optional<QString> error_;
  QString hint_;
  QLineEdit* edit_;
  DecoratedField* decorated_;
  LabeledField* labeled_;
  QPushButton* continue_ = nullptr;
  QWidget* topBar_;
  AuthLayout* layout_;
};

}  // namespace larkspan
