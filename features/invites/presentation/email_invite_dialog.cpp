/*
 * Builds a modal dialog of two stacked pages, a form and a confirmation, and keeps both in step
 * with one link's e-mail controller. Typing, sending and starting over go out as calls on the
 * notifier; the outcome comes back through display(), which sets the widgets from each new state.
 * The address check is local and has its own error line, so an address it refuses does not reach
 * the controller. The listener is attached after both pages are built, because its first call
 * comes at once and touches widgets of each.
 */
#include "features/invites/presentation/email_invite_dialog.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/widgets/accessible_node.h"
#include "core/widgets/button_progress.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/labeled_field.h"
#include "core/widgets/tap_target.h"
#include "features/auth/domain/auth_validation.h"
#include "features/invites/presentation/invite_link_views.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace larkspan {

namespace {

// The scroll area takes ownership of the content in setWidget(), so the pages can be created
// without a parent. Being resizable, it lets a page follow the viewport's width, which wrapped
// text needs to break its lines.
QWidget* scrolling(QWidget* content, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(content);
  return scroll;
}

}  // namespace

EmailInviteDialog::EmailInviteDialog(state::ProviderContainer& container, InviteLink link, QWidget* parent)
    : QDialog(parent), container_(container), link_(std::move(link)) {
  const LarkTokens tokens = LarkTokensContext::tokens(parent);
  const AppThemePtr theme = AppTheme::of(parent);
  const TextTheme& text = theme->textTheme;
  setObjectName(QStringLiteral("EmailInviteDialog"));
  setModal(true);
  setFixedWidth(400);
  views_ = new QStackedLayout(this);

  // The form.
  auto* form = new QWidget;
  auto* formColumn = new QVBoxLayout(form);
  formColumn->addWidget(
      wrappedText(form, text.titleMedium.withColor(tokens.textPrimary), QStringLiteral("Email this link")));
  formColumn->addWidget(
      wrappedText(form, text.bodyMedium.withColor(tokens.textSecondary()),
                  QStringLiteral("Larkspan emails this invite link to one address, with your "
                                 "name and the date it stops working. The address is used "
                                 "only to send it.")));
  field_ = new QLineEdit;
  field_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
  formColumn->addWidget(new LabeledField(QStringLiteral("Email"), field_));
  // Two separate error lines: this one carries the answer of validate(), the next the controller's
  // errorMessage. display() rewrites the second on each state and leaves the first alone.
  localError_ = new InlineError(QString(), form);
  localError_->hide();
  formColumn->addWidget(localError_);
  sendError_ = new InlineError(QString(), form);
  sendError_->hide();
  formColumn->addWidget(sendError_);
  auto* formActions = new QHBoxLayout;
  formActions->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), form);
  cancel_->setFlat(true);
  setMutedTextButton(cancel_);
  send_ = new QPushButton(form);
  setButtonKind(send_, ButtonKind::Primary);
  sendLabel_ = new BusyButtonLabel(send_, QStringLiteral("Send invite"),
                                   {.busySemanticLabel = QStringLiteral("Sending invite")});
  formActions->addWidget(cancel_);
  formActions->addWidget(send_);
  formColumn->addLayout(formActions);
  formColumn->addStretch(1);
  // The form becomes index 0 and the confirmation below index 1; display() and showsSentView()
  // rely on this order.
  views_->addWidget(scrolling(form, this));

  // Where it went.
  auto* sent = new QWidget;
  auto* sentColumn = new QVBoxLayout(sent);
  sentColumn->addWidget(
      wrappedText(sent, text.titleMedium.withColor(tokens.textPrimary), QStringLiteral("Invite sent")));
  sentTo_ = wrappedText(sent, text.bodyMedium.withColor(tokens.textSecondary()), QString());
  sentTo_->setTextFormat(Qt::RichText);
  sentColumn->addWidget(sentTo_);
  sentColumn->addWidget(wrappedText(sent, text.bodyMedium.withColor(tokens.textMuted),
                                    QStringLiteral("It can take a few minutes to arrive, from Larkspan.")));
  auto* sentActions = new QHBoxLayout;
  sentActions->addStretch(1);
  another_ = new QPushButton(QStringLiteral("Email someone else"), sent);
  another_->setFlat(true);
  setMutedTextButton(another_);
  done_ = new QPushButton(QStringLiteral("Done"), sent);
  setButtonKind(done_, ButtonKind::Primary);
  sentActions->addWidget(another_);
  sentActions->addWidget(done_);
  sentColumn->addLayout(sentActions);
  sentColumn->addStretch(1);
  views_->addWidget(scrolling(sent, this));

  // An edit drops both errors: the controller's by way of a new state that display() shows, the
  // dialog's own directly.
  connect(field_, &QLineEdit::textChanged, this, [this] {
    container_.notifier(inviteEmailControllerProvider(link_.linkId))->clearError();
    localError_->hide();
  });
  connect(field_, &QLineEdit::returnPressed, this, &EmailInviteDialog::sendStep);
  connect(send_, &QPushButton::clicked, this, &EmailInviteDialog::sendStep);
  // Connected to the override, so Cancel is refused during a send just as the Escape key is.
  connect(cancel_, &QPushButton::clicked, this, &EmailInviteDialog::reject);
  connect(done_, &QPushButton::clicked, this, &QDialog::accept);
  connect(another_, &QPushButton::clicked, this, [this] {
    // The emptied state has no address, which is what brings display() back to the form page.
    container_.notifier(inviteEmailControllerProvider(link_.linkId))->reset();
    field_->clear();
    localError_->hide();
    focusFieldLater();
  });

  // The provider is auto-dispose, so this subscription also keeps the controller and its state in
  // place while the dialog lives.
  controller_ =
      container_.listen(inviteEmailControllerProvider(link_.linkId),
                        [this](const InviteEmailState*, const InviteEmailState& next) { display(next); },
                        {.fireImmediately = true});
  field_->setFocus();
}

// Blank is judged on the trimmed text, so three spaces get the first message and not the second. A
// result from validateEmail() means a problem was found.
std::optional<QString> EmailInviteDialog::validate(const QString& text) {
  if (text.trimmed().isEmpty())
    return QStringLiteral("Enter an email address.");
  if (validateEmail(text))
    return QStringLiteral("Enter a valid email address.");
  return std::nullopt;
}

bool EmailInviteDialog::showsSentView() const {
  return views_->currentIndex() == 1;
}

void EmailInviteDialog::sendStep() {
  auto controller = container_.notifier(inviteEmailControllerProvider(link_.linkId));
  if (controller->state().sending)
    return;
  // Without a problem the message is emptied as well as hidden, so no earlier text stays behind.
  const std::optional<QString> problem = validate(field_->text());
  localError_->setMessage(problem.value_or(QString()));
  localError_->setVisible(problem.has_value());
  if (problem) {
    field_->setFocus();
    return;
  }
  // The text goes out as typed, since send() trims it. The task is not awaited; its result arrives
  // through display().
  controller->send(field_->text());
}

void EmailInviteDialog::display(const InviteEmailState& state) {
  // Both flags compare the new state with the last one, so they are worked out before shown_ is
  // overwritten. Sending followed by an error sets this flag; an error followed by the empty state
  // of clearError() does not, so typing moves no focus. A send whose answer was dropped for a
  // changed account also counts, as it ends without an address.
  const bool failedJustNow = shown_ && shown_->sending && !state.sending && !state.sentTo;
  const bool sentJustNow = state.sentTo && !(shown_ && shown_->sentTo);
  shown_ = state;
  // Disabling the field takes the keyboard focus from it, which is why a failure has to give it
  // back.
  field_->setEnabled(!state.sending);
  cancel_->setEnabled(!state.sending);
  send_->setEnabled(!state.sending);
  sendLabel_->setBusy(state.sending);
  sendError_->setMessage(state.errorMessage.value_or(QString()));
  sendError_->setVisible(state.errorMessage.has_value());
  views_->setCurrentIndex(state.sentTo ? 1 : 0);
  setWindowTitle(state.sentTo ? QStringLiteral("Invite sent") : QStringLiteral("Email this link"));
  if (state.sentTo) {
    const LarkTokens tokens = LarkTokensContext::tokens(this);
    // The label shows rich text, so the address is escaped and its special characters appear as
    // typed. It is filled in last, so a %1 inside an address is not taken for a place marker by an
    // earlier arg().
    sentTo_->setText(
        QStringLiteral(
            "Larkspan emailed your invite link to <span style=\"color:%1; font-weight:%2\">%3</span>.")
            .arg(tokens.textPrimary.name())
            .arg(static_cast<int>(tokens.weightStrong))
            .arg(state.sentTo->toHtmlEscaped()));
    sentTo_->setAccessibleName(QStringLiteral("Larkspan emailed your invite link to %1.").arg(*state.sentTo));
    // Bound to the change, so a repeated state with the same address neither announces again nor
    // moves the focus.
    if (sentJustNow) {
      announceLiveRegion(sentTo_);
      done_->setFocus();
    }
  }
  if (failedJustNow)
    focusFieldLater();
}

// The focus moves in a later turn of the event loop, once the signal or state change that led here
// has run through. The dialog may have been closed by then, hence the check for visibility.
void EmailInviteDialog::focusFieldLater() {
  auto shown = lifetime_.liveness();
  QTimer::singleShot(0, this, [this, shown] {
    if (shown && isVisible())
      field_->setFocus();
  });
}

// The Escape key and the window's close button also end up here. Ignoring them during a send keeps
// the dialog open to show the result.
void EmailInviteDialog::reject() {
  if (shown_ && shown_->sending)
    return;
  QDialog::reject();
}

}  // namespace larkspan
