/*
 * Draws the buttons and labels for one person and runs the action behind each button. build()
 * passes the member's live standing and the widget's own fields to controlsViewFor and recreates
 * the row from the answer, so the choice of buttons is not made here. A click enters act(), which
 * marks the widget busy, asks confirm() before a block or removal, and has call() pick the
 * repository operation. Because the person at the keyboard may change during those waits, act()
 * notes the member at the start and records an outcome only if that member is still signed in.
 */
#include "features/connections/presentation/connection_controls.h"

#include "core/widgets/button_progress.h"
#include "core/widgets/inline_error.h"
#include "features/connections/domain/connection_controls_model.h"
#include "features/connections/domain/connection_failure.h"
#include "features/connections/domain/connection_providers.h"
#include "features/connections/domain/contact_matching.h"

#include <qcoro/qcorosignal.h>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace larkspan {

namespace {

// The texts are converted with fromLatin1, so they must stay plain ASCII; a UTF-8 character such
// as a curly quote would come out garbled.
struct Confirmation {
  const char* title;
  const char* body;
  const char* confirm;
};

const Confirmation kBlock{
    "Block this person?",
    "This removes your connection and any requests. Neither of you can connect or find the "
    "other by email or contact matching. Unblocking will not reconnect you.",
    "Block person"};
const Confirmation kRemove{"Remove this connection?",
                           "This removes the connection for both of you. You can send a new request later.",
                           "Remove connection"};

}  // namespace

ConnectionControls::ConnectionControls(state::ProviderContainer& container, QString uid,
                                       bool showManageActions, Relationship relationship,
                                       QString connectLabel, ConnectionSource source, QWidget* parent)
    : ConsumerWidget(container, parent),
      uid_(std::move(uid)),
      showManageActions_(showManageActions),
      hint_(relationship),
      connectLabel_(std::move(connectLabel)),
      source_(source) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  row_ = new QWidget(this);
  new QHBoxLayout(row_);
  row_->layout()->setContentsMargins(0, 0, 0, 0);
  column->addWidget(row_);
  errorView_ = new InlineError(QString(), this);
  errorView_->hide();
  column->addWidget(errorView_);
  // build() uses row_ and errorView_ without a check, so both must exist before this call.
  rebuild();
}

void ConnectionControls::build() {
  // Watched here but only read in act(): a change in the standing has to redraw the row, whereas
  // an action needs just the value of the moment.
  const MemberStanding standing = watch(memberStandingProvider);
  const ControlsView view = controlsViewFor(ControlsInput{.me = standing.me,
                                                          .uid = uid_,
                                                          .lists = standing.lists,
                                                          .hint = hint_,
                                                          .showManageActions = showManageActions_,
                                                          .connectLabel = connectLabel_,
                                                          .busy = busy_,
                                                          .confirming = confirming_});
  // Direct children only: deleting a widget also deletes what is inside it, so a recursive list
  // would contain pointers that are already dead. The layout is not a QWidget and therefore
  // survives.
  for (QWidget* child : row_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    delete child;
  auto* layout = static_cast<QHBoxLayout*>(row_->layout());
  // Hides the whole widget, including the error text under the row.
  setVisible(!view.nothing);
  if (view.loadFailed) {
    auto* failed = new InlineError(QStringLiteral("Could not load this connection."), row_);
    auto* retry = new QPushButton(QStringLiteral("Try again"), row_);
    retry->setFlat(true);
    connect(retry, &QPushButton::clicked, this, [this] { refreshMemberLists(container()); });
    layout->addWidget(failed);
    layout->addWidget(retry);
  }
  if (view.spinner)
    layout->addWidget(new ButtonProgress(std::nullopt, std::nullopt, row_));
  for (const ControlItem& item : view.items) {
    if (item.kind == ControlItem::Kind::label) {
      auto* label = new QLabel(item.text, row_);
      // QLabel otherwise guesses the format, and text that looks like markup would be rendered as
      // HTML.
      label->setTextFormat(Qt::PlainText);
      layout->addWidget(label);
      continue;
    }
    auto* button = new QPushButton(item.text, row_);
    button->setAccessibleName(item.text);
    button->setFlat(item.kind == ControlItem::Kind::textButton);
    button->setDefault(item.kind == ControlItem::Kind::primaryButton);
    if (item.kind == ControlItem::Kind::primaryButton && !showManageActions_)
      button->setMinimumSize(74, 30);
    button->setEnabled(item.enabled);
    connect(button, &QPushButton::clicked, this,
            [this, action = item.action, id = item.requestId] { act(action, id); });
    layout->addWidget(button);
  }
  layout->addStretch(1);
  errorView_->setMessage(error_.value_or(QString()));
  errorView_->setVisible(error_.has_value());
}

// Refused while busy because call() and the removeMatch step in act() read uid_ when they run, and
// must still find the person the action was started for. A new hint for the same person redraws
// the row but keeps the error.
void ConnectionControls::setPerson(QString uid, Relationship relationship) {
  if (busy_ || (uid == uid_ && relationship == hint_))
    return;
  if (uid != uid_)
    error_.reset();
  uid_ = std::move(uid);
  hint_ = relationship;
  rebuild();
}

void ConnectionControls::setBusy(bool busy, bool confirming) {
  busy_ = busy;
  confirming_ = confirming;
  rebuild();
}

// Both parameters are taken by value, since the coroutine goes on after the click handler that
// supplied them has returned.
QCoro::Task<void> ConnectionControls::act(QString action, std::optional<QString> requestId) {
  if (busy_)
    co_return;
  const std::optional<QString> me = container().read(memberStandingProvider).me;
  if (!me || *me == uid_)
    co_return;
  // Two conditions with different uses after each wait: `shown` holds while this widget lives and
  // guards access to its fields, `current` also requires the same signed-in member and guards the
  // outcome.
  auto shown = lifetime_.liveness();
  auto current = shown.andWhile([this, me] { return container().read(memberStandingProvider).me == me; });
  const bool destructive = action == QLatin1String("block") || action == QLatin1String("remove");
  error_.reset();
  // Busy is set before the dialog opens, so a second action cannot start while the question is
  // unanswered. `confirming` tells the view that nothing has been sent yet, and is cleared once
  // the answer is yes.
  setBusy(true, destructive);
  if (destructive) {
    const bool confirmed = co_await confirm(action);
    // A member change while the dialog was open counts as a refusal, so a confirmation given under
    // one account is not carried out under another.
    if (!confirmed || !current) {
      if (shown)
        setBusy(false, false);
      co_return;
    }
    setBusy(true, false);
  }
  // Held in a local, because the widget may be gone when the call returns; it reaches error_ only
  // after the check below.
  std::optional<QString> failure;
  try {
    co_await call(action, requestId);
  } catch (const ConnectionFailure& e) {
    failure = e.message();
  } catch (...) {
    failure = QStringLiteral("Something went wrong. Try again.");
  }
  // After a successful decline, cancel, remove, block or unblock, the person is taken out of the
  // contact matches. "send" and "accept" leave the match in place.
  if (current) {
    if (failure)
      error_ = failure;
    else if (action != QLatin1String("send") && action != QLatin1String("accept"))
      container().notifier(contactMatchingProvider)->removeMatch(uid_);
  }
  // Tests `shown`, not `current`: after a member change the outcome is dropped, but busy_ must
  // still be released, or act() and setPerson() would go on refusing. This rebuild also draws the
  // error set above.
  if (shown)
    setBusy(false, false);
}

QCoro::Task<void> ConnectionControls::call(QString action, std::optional<QString> requestId) {
  // The local shared_ptr keeps the repository alive across the wait even if the provider lets go
  // of it meanwhile.
  const std::shared_ptr<ConnectionRepository> repository = container().read(connectionRepositoryProvider);
  const QString id = requestId.value_or(QString());
  if (action == QLatin1String("send"))
    co_await repository->sendConnectionRequest(uid_, source_);
  else if (action == QLatin1String("accept"))
    co_await repository->respondToRequest(id, true);
  else if (action == QLatin1String("decline"))
    co_await repository->respondToRequest(id, false);
  else if (action == QLatin1String("cancel"))
    co_await repository->cancelConnectionRequest(id);
  else if (action == QLatin1String("remove"))
    co_await repository->removeConnection(uid_);
  else if (action == QLatin1String("block"))
    co_await repository->blockPerson(uid_);
  else if (action == QLatin1String("unblock"))
    co_await repository->unblockPerson(uid_);
}

// Any action other than "block" gets the removal text; act() asks only for "block" and "remove".
QCoro::Task<bool> ConnectionControls::confirm(QString action) {
  const Confirmation& text = action == QLatin1String("block") ? kBlock : kRemove;
  auto* dialog = new QDialog(window());
  dialog->setObjectName(QStringLiteral("connectionConfirmation"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QString::fromLatin1(text.title));
  dialog->setAccessibleName(QString::fromLatin1(text.title));
  auto* column = new QVBoxLayout(dialog);
  auto* title = new QLabel(QString::fromLatin1(text.title), dialog);
  auto* body = new QLabel(QString::fromLatin1(text.body), dialog);
  body->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(dialog);
  buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  buttons->addButton(QString::fromLatin1(text.confirm), QDialogButtonBox::AcceptRole)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  column->addWidget(title);
  column->addWidget(body);
  column->addWidget(buttons);
  // open() returns at once and leaves the event loop running, so live updates continue behind the
  // dialog; the coroutine resumes on finished. Escape and the window's close button end in a
  // rejection, which gives false.
  dialog->open();
  const int answer = co_await qCoro(dialog, &QDialog::finished);
  co_return answer == QDialog::Accepted;
}

}  // namespace larkspan
