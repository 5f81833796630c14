#pragma once

#include "features/invites/domain/invite_link.h"
#include "features/invites/presentation/invite_email_controller.h"
#include "platform/base/liveness.h"
#include "platform/state/provider_container.h"
#include "platform/state/provider_subscription.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;

namespace larkspan {

class BusyButtonLabel;
class InlineError;

// E-mails one invite link to one address. Follows the link's InviteEmailController: the form, busy while
// sending (then it cannot be dismissed), its failure with the focus back in the field, or where it went.
class EmailInviteDialog final : public QDialog {
  Q_OBJECT

 public:
  EmailInviteDialog(state::ProviderContainer& container, InviteLink link, QWidget* parent = nullptr);

  // The dialog's own check of the field: "Enter an email address." or "Enter a valid email address.".
  static std::optional<QString> validate(const QString& text);

  // "Send invite" and the field's send key.
  void sendStep();

  QLineEdit* field() const { return field_; }
  QPushButton* sendButton() const { return send_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* doneButton() const { return done_; }
  InlineError* localError() const { return localError_; }
  InlineError* sendError() const { return sendError_; }
  bool showsSentView() const;

  void reject() override;

 private:
  void display(const InviteEmailState& state);
  void focusFieldLater();

  state::ProviderContainer& container_;
  InviteLink link_;
  std::optional<InviteEmailState> shown_;
  QStackedLayout* views_;
  QLineEdit* field_;
  InlineError* localError_;
  InlineError* sendError_;
  QPushButton* cancel_;
  QPushButton* send_;
  BusyButtonLabel* sendLabel_;
  QLabel* sentTo_;
  QPushButton* another_;
  QPushButton* done_;
  state::ProviderSubscription controller_;
  base::Lifetime lifetime_;
};

}  // namespace larkspan
