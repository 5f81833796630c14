#pragma once

#include "features/circles/domain/circle.h"
#include "platform/base/liveness.h"
#include "platform/state/consumer_widget.h"

#include <qcoro/qcorotask.h>

#include <optional>

class QPushButton;

namespace larkspan {

class BusyButtonLabel;
class InlineError;

// The answer row of one pending circle invitation: the circle's name, who invited the member, "Accept" and
// "Decline". An answer keeps its operation id across failures that may be retried; while one is pending
// only the filled button acts ("Try again") and sends that same answer. The caller keys the row by the
// member, the circle and the invitation, so a change of any starts it afresh.
class CircleInvitationRow final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  CircleInvitationRow(state::ProviderContainer& container, CircleInvitation invitation,
                      QWidget* parent = nullptr);

  struct Answer {
    bool accept = false;
    QString operationId;
  };
  const CircleInvitation& invitation() const { return invitation_; }
  const std::optional<Answer>& pendingAnswer() const { return pending_; }
  bool busy() const { return busy_; }
  QPushButton* acceptButton() const { return accept_; }
  QPushButton* declineButton() const { return decline_; }
  // The message under the row, or an empty text.
  QString errorText() const { return errorText_.value_or(QString()); }

  // Sends an answer, or the pending one unchanged whatever was asked.
  QCoro::Task<void> respond(bool accept);

 protected:
  void build() override;

 private:
  CircleInvitation invitation_;
  QPushButton* accept_;
  QPushButton* decline_;
  BusyButtonLabel* acceptLabel_;
  InlineError* error_;
  std::optional<Answer> pending_;
  bool busy_ = false;
  std::optional<QString> errorText_;
  base::Lifetime lifetime_;
};

}  // namespace larkspan
