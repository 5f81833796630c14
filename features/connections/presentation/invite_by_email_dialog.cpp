/*
 * Drives the invitation dialog from three pieces of state, busy_, sent_ and error_, which show()
 * turns into visible and enabled widgets. send() checks the address, marks the dialog busy, waits
 * for the repository and then either marks the invitation sent or stores a message. State is
 * changed first and show() called after it. Once sent_ is true it stays so: the field gives way to
 * Done, and another invitation needs a new dialog.
 */
#include "features/connections/presentation/invite_by_email_dialog.h"

#include "core/ids/client_id.h"
#include "core/widgets/inline_error.h"
#include "features/connections/domain/connection_failure.h"
#include "features/connections/domain/connection_providers.h"
#include "features/connections/domain/contact_hashing.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace larkspan {

InviteByEmailDialog::InviteByEmailDialog(state::ProviderContainer& container, const QString& initialEmail,
                                         QWidget* parent)
    : QDialog(parent), container_(container) {
  setObjectName(QStringLiteral("inviteByEmailDialog"));
  setFixedWidth(400);
  setModal(true);
  uid_ = container_.read(memberStandingProvider).me;
  auto* column = new QVBoxLayout(this);
  title_ = new QLabel(this);
  body_ = new QLabel(this);
  body_->setWordWrap(true);
  email_ = new QLineEdit(initialEmail, this);
  email_->setAccessibleName(QStringLiteral("Email"));
  connect(email_, &QLineEdit::returnPressed, this, [this] { send(); });
  errorView_ = new InlineError(QString(), this);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setFlat(true);
  connect(cancel_, &QPushButton::clicked, this, &InviteByEmailDialog::reject);
  sendButton_ = new QPushButton(QStringLiteral("Send invite"), this);
  sendButton_->setDefault(true);
  connect(sendButton_, &QPushButton::clicked, this, [this] { send(); });
  done_ = new QPushButton(QStringLiteral("Done"), this);
  done_->setFlat(true);
  connect(done_, &QPushButton::clicked, this, &QDialog::accept);
  actions->addWidget(cancel_);
  actions->addWidget(sendButton_);
  actions->addWidget(done_);
  column->addWidget(title_);
  column->addWidget(body_);
  column->addWidget(email_);
  column->addWidget(errorView_);
  column->addLayout(actions);
  // Calls done() rather than reject(), which does nothing while busy_, so a change of member
  // closes the dialog even in the middle of a send.
  gate_ =
      container_.listen(memberStandingProvider, [this](const MemberStanding*, const MemberStanding& next) {
        if (next.me != uid_)
          done(QDialog::Rejected);
      });
  show(false);
  email_->setFocus();
}

// Redraws the widgets from the current state; it does not open the dialog, and within this class
// it hides QWidget::show().
void InviteByEmailDialog::show(bool busy) {
  busy_ = busy;
  title_->setText(sent_ ? QStringLiteral("Invite sent") : QStringLiteral("Invite by email"));
  body_->setText(
      sent_ ? QStringLiteral("If this address can receive an invitation, it will arrive shortly. They "
                             "choose whether to connect with you.")
            : QStringLiteral("This address is sent to Larkspan to deliver your invitation. The email "
                             "includes your name and an invite link that works for seven days."));
  email_->setVisible(!sent_);
  email_->setEnabled(!busy_);
  errorView_->setMessage(error_.value_or(QString()));
  errorView_->setVisible(!sent_ && error_.has_value());
  cancel_->setVisible(!sent_);
  cancel_->setEnabled(!busy_);
  sendButton_->setVisible(!sent_);
  sendButton_->setEnabled(!busy_);
  sendButton_->setAccessibleName(busy_ ? QStringLiteral("Sending invite") : QStringLiteral("Send invite"));
  done_->setVisible(sent_);
}

// Cancel, Escape and the window's close button all arrive here in Qt, so this one test holds the
// dialog open while a send runs.
void InviteByEmailDialog::reject() {
  if (!busy_)
    QDialog::reject();
}

QCoro::Task<void> InviteByEmailDialog::send() {
  // Return in the field can arrive twice, through returnPressed and through the default button;
  // the second call stops here while the first is under way.
  if (busy_ || sent_)
    co_return;
  const std::optional<QString> address = normaliseContactEmail(email_->text());
  if (!address) {
    error_ = QStringLiteral("Enter a valid email address.");
    show(false);
    co_return;
  }
  const std::optional<QString> uid = container_.read(memberStandingProvider).me;
  if (!uid)
    co_return;
  // Only the last address is remembered: sending to A twice reuses one id, while A, B, A makes
  // three. On the first send invitedAddress_ is empty, so an id is made.
  if (invitedAddress_ != address) {
    invitedAddress_ = address;
    inviteId_ = newClientId();
  }
  // shown lasts as long as the dialog, while current also ends when the member changes. After the
  // wait, members are touched only behind one of the two.
  auto shown = lifetime_.liveness();
  auto current = shown.andWhile([this, uid] { return container_.read(memberStandingProvider).me == uid; });
  error_.reset();
  show(true);
  const std::shared_ptr<ConnectionRepository> repository = container_.read(connectionRepositoryProvider);
  std::optional<QString> failure;
  try {
    co_await repository->inviteByEmail(*address, *inviteId_);
  } catch (const ConnectionFailure& e) {
    failure = e.message();
  } catch (...) {
    failure = QStringLiteral("Something went wrong. Try again.");
  }
  if (current) {
    if (failure)
      error_ = failure;
    else
      sent_ = true;
  }
  if (shown) {
    show(false);
    if (failure)
      email_->setFocus();
  }
}

}  // namespace larkspan
