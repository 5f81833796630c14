#pragma once

#include "platform/base/liveness.h"
#include "platform/state/provider_container.h"
#include "platform/state/provider_subscription.h"

#include <qcoro/qcorotask.h>
#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace larkspan {

class InlineError;

// Asks the backend to e-mail an invitation to connect. A retry for the same normalised address carries the
// same invite id; while sending the dialog cannot be dismissed; a change of member closes it.
class InviteByEmailDialog final : public QDialog {
  Q_OBJECT

 public:
  InviteByEmailDialog(state::ProviderContainer& container, const QString& initialEmail,
                      QWidget* parent = nullptr);

  QCoro::Task<void> send();

  bool isBusy() const { return busy_; }
  bool isSent() const { return sent_; }
  const std::optional<QString>& inviteId() const { return inviteId_; }

  void reject() override;

 private:
  void show(bool busy);

  state::ProviderContainer& container_;
  std::optional<QString> uid_;
  bool busy_ = false;
  bool sent_ = false;
  std::optional<QString> invitedAddress_;
  std::optional<QString> inviteId_;
  std::optional<QString> error_;
  QLabel* title_ = nullptr;
  QLabel* body_ = nullptr;
  QLineEdit* email_ = nullptr;
  InlineError* errorView_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* sendButton_ = nullptr;
  QPushButton* done_ = nullptr;
  state::ProviderSubscription gate_;
  base::Lifetime lifetime_;
};

}  // namespace larkspan
