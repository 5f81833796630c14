/*
 * Shows one circle invitation and sends the member's answer. Both buttons lead to respond(), which
 * stores the answer in pending_, marks the row busy, waits for the repository and lets
 * settleCircleRequest() work out the outcome. build() turns pending_, busy_ and errorText_ into
 * the button states and the message, so each change to them is followed by rebuild().
 */
#include "features/circles/presentation/circle_invitation_row.h"

#include "core/ids/client_id.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/button_progress.h"
#include "core/widgets/inline_error.h"
#include "features/circles/domain/circle_failure.h"
#include "features/circles/domain/circle_providers.h"
#include "features/circles/presentation/circle_view_parts.h"
#include "features/connections/presentation/person_row.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace larkspan {

namespace {

// Texts of the answer, made outside its coroutine (g++ 12 cannot keep a literal's array there).
QString answeredNotice(bool accept, const QString& circleName) {
  return accept ? QStringLiteral("You joined ") + circleName + QStringLiteral(".")
                : QStringLiteral("Invitation declined.");
}

}  // namespace

CircleInvitationRow::CircleInvitationRow(state::ProviderContainer& container, CircleInvitation invitation,
                                         QWidget* parent)
    : ConsumerWidget(container, parent), invitation_(std::move(invitation)) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(qRound(tokens.spaceXs));
  auto* buttons = new QWidget;
  auto* buttonRow = new QHBoxLayout(buttons);
  buttonRow->setContentsMargins(0, 0, 0, 0);
  buttonRow->setSpacing(qRound(tokens.spaceXs));
  accept_ = styledButton(QStringLiteral("Accept"), ButtonKind::Primary, buttons);
  acceptLabel_ = new BusyButtonLabel(
      accept_, QStringLiteral("Accept"),
      BusyButtonLabel::Options{.busySemanticLabel = QStringLiteral("Responding to invitation")});
  decline_ = styledButton(QStringLiteral("Decline"), ButtonKind::Outlined, buttons);
  buttonRow->addWidget(accept_);
  buttonRow->addWidget(decline_);
  column->addWidget(new PersonRow(
      invitation_.name,
      invitation_.invitedByName + QStringLiteral(" invited you to join. Accept to see the conversation and "
                                                 "gallery, including earlier history."),
      buttons, std::nullopt, nullptr, this));
  error_ = new InlineError(QString(), this);
  column->addWidget(error_);
  connect(accept_, &QPushButton::clicked, this, [this] { respond(true); });
  connect(decline_, &QPushButton::clicked, this, [this] { respond(false); });
  rebuild();
}

// While a request runs both buttons are disabled. If an answer is still pending afterwards, Accept
// reads "Try again" and Decline stays disabled, even when the pending answer is a decline.
void CircleInvitationRow::build() {
  const bool member = watch(circleMemberUidProvider).has_value();
  acceptLabel_->setLabel(pending_ ? QStringLiteral("Try again") : QStringLiteral("Accept"));
  acceptLabel_->setBusy(busy_);
  accept_->setEnabled(!busy_ && member);
  decline_->setEnabled(!busy_ && !pending_ && member);
  error_->setVisible(errorText_.has_value());
  error_->setMessage(errorText_.value_or(QString()));
}

QCoro::Task<void> CircleInvitationRow::respond(bool accept) {
  const auto uid = container().read(circleMemberUidProvider);
  if (busy_ || !uid)
    co_return;
  // The operation id is made once per answer. If an accept is still pending, respond(false) keeps
  // accept true and sends the same id again.
  if (!pending_)
    pending_ = Answer{accept, newClientId()};
  auto live = whileMember(lifetime_, container(), uid);
  busy_ = true;
  errorText_.reset();
  rebuild();
  // Copied because settleCircleRequest() is handed pending_, while answer.accept is still needed
  // for the notice.
  const Answer answer = *pending_;
  const auto repository = container().read(circleRepositoryProvider);
  std::exception_ptr failure;
  try {
    co_await repository->respondToInvitation(invitation_.id, invitation_.invitationId, answer.operationId,
                                             answer.accept);
  } catch (...) {
    // The exception is kept so that success and failure both pass the liveness check before
    // members are touched.
    failure = std::current_exception();
  }
  if (!live)
    co_return;
  // A true result brings the notice; otherwise the row shows whatever errorText_ now holds.
  if (settleCircleRequest(failure, pending_, errorText_)) {
    const QString notice = answeredNotice(answer.accept, invitation_.name);
    showNotice(this, notice);
  }
  busy_ = false;
  rebuild();
}

}  // namespace larkspan
