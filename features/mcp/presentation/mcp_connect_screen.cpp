/*
 * Runs the approval page as a small state machine: the constructor builds the widgets once, load()
 * fetches who is asking, and respond() sends the answer and opens the return address. Both
 * coroutines change state_ and then call present(), which derives texts, visibility and enabled
 * buttons from it. Errors end up in state_.errorMessage rather than leaving the coroutines. After
 * a co_await, neither touches a member before checking that the screen still exists.
 */
#include "features/mcp/presentation/mcp_connect_screen.h"

#include "core/desktop/windows_functions.h"
#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/button_progress.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/screen_title.h"
#include "features/mcp/presentation/mcp_return_address.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QPointer>
#include <QVBoxLayout>

namespace larkspan {

namespace {

const QString kNotCompleted = QStringLiteral("Could not complete the connection. Try again.");

// Plain text matters because present() puts the client's name, which comes from the backend, into
// these labels; QLabel's automatic format could render markup in it.
QLabel* paragraph(const LarkTextStyle& style) {
  auto* label = new QLabel;
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  applyTextStyle(label, style);
  return label;
}

}  // namespace

// Widgets are created here once and only shown, hidden or relabelled later. present() and load()
// come last, since present() uses the widgets and load() calls it at once when there is no request
// id.
McpConnectScreen::McpConnectScreen(state::ProviderContainer& container, std::optional<QString> requestId,
                                   McpCall call, LinkOpener opener, QWidget* parent)
    : ConsumerWidget(container, parent),
      requestId_(std::move(requestId)),
      call_(std::move(call)),
      opener_(std::move(opener)) {
  const LarkTokens t = LarkTokens::builtIn();
  const TextTheme& text = AppTheme::of(this)->textTheme;
  auto* page = new QVBoxLayout(this);
  page->addWidget(new ScreenTitle(QStringLiteral("Connect an AI assistant"), text.titleLarge));
  page->addStretch(1);
  spinner_ = new ButtonProgress;
  page->addWidget(spinner_, 0, Qt::AlignHCenter);
  card_ = new QWidget;
  card_->setMaximumWidth(560);
  auto* column = new QVBoxLayout(card_);
  column->setSpacing(static_cast<int>(t.spaceMd));
  headline_ = new ScreenTitle(QString(), text.headlineSmall);
  column->addWidget(headline_);
  error_ = new InlineError;
  column->addWidget(error_);
  request_ = paragraph(text.bodyLarge);
  scope_ = paragraph(text.bodyMedium);
  readOnly_ = paragraph(text.bodyMedium);
  readOnly_->setText(
      QStringLiteral("Access is read-only. It cannot send messages or change your account. You can "
                     "disconnect it from the AI service at any time."));
  destination_ = paragraph(text.bodyMedium.withColor(t.textSecondary()));
  column->addWidget(request_);
  column->addWidget(scope_);
  column->addWidget(readOnly_);
  column->addWidget(destination_);
  buttons_ = new QWidget;
  auto* row = new QHBoxLayout(buttons_);
  row->setContentsMargins(0, 0, 0, 0);
  decline_ = new QPushButton(QStringLiteral("Decline"));
  setButtonKind(decline_, ButtonKind::Outlined);
  allow_ = new QPushButton(QStringLiteral("Allow search"));
  setButtonKind(allow_, ButtonKind::Primary);
  row->addWidget(decline_, 1);
  row->addWidget(allow_, 1);
  column->addWidget(buttons_);
  outcome_ = paragraph(text.bodyMedium);
  column->addWidget(outcome_);
  page->addWidget(card_, 0, Qt::AlignHCenter);
  page->addStretch(1);
  connect(allow_, &QPushButton::clicked, this, [this] { respond(true); });
  connect(decline_, &QPushButton::clicked, this, [this] { respond(false); });
  present();
  load();
}

// Depends on state_ alone, so it can be called repeatedly; call it after a change to state_, or
// the page keeps showing the old state.
void McpConnectScreen::present() {
  const McpConnectScreenState& s = state_;
  spinner_->setVisible(s.loading);
  card_->setVisible(!s.loading);
  // approved is tested first because an approved request is also finished.
  headline_->setText(s.approved   ? QStringLiteral("Connection approved")
                     : s.finished ? QStringLiteral("Access declined")
                                  : QStringLiteral("Review access"));
  error_->setMessage(s.errorMessage.value_or(QString()));
  error_->setVisible(s.errorMessage.has_value());
  // clientName is set only by a successful load, so a failed load shows the headline and error
  // without buttons. A failed answer leaves finished false, which keeps the buttons there for
  // another try.
  const bool review = s.clientName && !s.finished;
  request_->setVisible(review);
  scope_->setVisible(review);
  readOnly_->setVisible(review);
  buttons_->setVisible(review);
  destination_->setVisible(review && s.destinationHost);
  if (s.clientName) {
    request_->setText(*s.clientName + QStringLiteral(" wants permission to search your Larkspan circles."));
    scope_->setText(
        QStringLiteral("Search can return chat messages (including decrypted encrypted text), posts, and "
                       "event titles and places. When you ask it to search, matching text is shared "
                       "with ") +
        *s.clientName + QStringLiteral(" and handled under that service’s privacy terms."));
  }
  destination_->setText(QStringLiteral("Your answer goes to ") + s.destinationHost.value_or(QString()) +
                        QStringLiteral("."));
  allow_->setText(s.busy ? QStringLiteral("Connecting…") : QStringLiteral("Allow search"));
  allow_->setEnabled(!s.busy);
  decline_->setEnabled(!s.busy);
  // The closing line appears only without an error. If the return address did not open,
  // errorMessage tells the user what to do instead.
  std::optional<QString> outcome;
  if (s.finished && !s.errorMessage)
    outcome = s.approved ? QStringLiteral("Return to the AI service to finish connecting Larkspan.")
                         : QStringLiteral("Access was declined. Return to the AI service.");
  outcome_->setText(outcome.value_or(QString()));
  outcome_->setVisible(outcome.has_value());
}

QCoro::Task<void> McpConnectScreen::load() {
  // A missing or empty id ends here without a backend call; clientName stays unset, so there is
  // nothing to answer.
  if (!requestId_ || requestId_->isEmpty()) {
    state_.loading = false;
    state_.errorMessage = QStringLiteral("This connection request is missing or expired.");
    present();
    co_return;
  }
  // The screen may be destroyed while the call is pending. The guard and the local result and
  // failure let the coroutine resume without touching members first.
  QPointer<McpConnectScreen> self(this);
  const QVariantMap payload{{QStringLiteral("requestId"), *requestId_}};
  std::optional<QString> failure;
  QJsonValue result;
  try {
    result = co_await call_(QStringLiteral("getMcpAuthorizationDetails"), payload);
    if (!result.isObject())
      failure = QStringLiteral("Could not load the connection request. Try again.");
  } catch (const WindowsFunctionsException&) {
    // A refusal by the backend is reported as expired or unavailable; other exceptions get the
    // text that suggests trying again.
    failure = QStringLiteral("This connection request has expired or is unavailable.");
  } catch (...) {
    failure = QStringLiteral("Could not load the connection request. Try again.");
  }
  if (!self)
    co_return;
  state_.loading = false;
  if (failure) {
    state_.errorMessage = failure;
  } else {
    const QJsonObject details = result.toObject();
    const QJsonValue name = details.value(QStringLiteral("clientName"));
    // The fallback keeps clientName set, which present() needs in order to show the request at
    // all.
    state_.clientName = name.isString() ? name.toString() : QStringLiteral("An AI client");
    // A missing or non-string redirectUri becomes an empty, invalid URL, so destinationHost stays
    // unset and the destination line stays hidden. The request can still be answered.
    const QUrl destination(details.value(QStringLiteral("redirectUri")).toString());
    if (destination.isValid() && !destination.host().isEmpty())
      state_.destinationHost = destination.host();
  }
  present();
}

// Sends the decision, builds the return address from the reply and opens it. Only a failure before
// the opener returns leaves the request open for another answer.
QCoro::Task<void> McpConnectScreen::respond(bool allow) {
  // busy drops a second click while an answer is under way, and an approval cannot be sent again
  // or turned into a decline.
  if (!requestId_ || state_.busy || state_.approved)
    co_return;
  state_.busy = true;
  // Clears the error of an earlier attempt, so that a retry does not show it beside "Connecting…".
  state_.errorMessage.reset();
  present();
  QPointer<McpConnectScreen> self(this);
  // The opener is called after the first co_await, when the screen may be gone, so the coroutine
  // holds its own copy.
  const LinkOpener opener = opener_;
  const QVariantMap payload{{QStringLiteral("requestId"), *requestId_}};
  std::optional<QString> failure;
  bool opened = false;
  try {
    const QJsonValue answer = co_await call_(
        allow ? QStringLiteral("approveMcpAuthorization") : QStringLiteral("declineMcpAuthorization"),
        payload);
    const QJsonObject fields = answer.toObject();
    const QJsonValue redirect = fields.value(QStringLiteral("redirectUri"));
    const QJsonValue stateValue = fields.value(QStringLiteral("state"));
    const QJsonValue code = fields.value(QStringLiteral("code"));
    std::optional<QUrl> address;
    // The reply must carry redirectUri and state as strings, and code too when access was allowed.
    // Otherwise address stays empty and the user sees kNotCompleted.
    if (answer.isObject() && redirect.isString() && stateValue.isString() && (!allow || code.isString()))
      address = mcpReturnAddress(redirect.toString(), stateValue.toString(),
                                 allow ? std::optional<QString>(code.toString()) : std::nullopt);
    if (!address) {
      failure = kNotCompleted;
    } else {
      // False is not a failure: the backend has already accepted the answer, so it is kept in
      // opened and handled separately below.
      opened = co_await opener(*address);
    }
  } catch (const WindowsFunctionsException& e) {
    // This code is the one refusal with its own text; the rest read as a connection that could not
    // be completed.
    failure = e.code() == QStringLiteral("failed-precondition")
                  ? QStringLiteral("This connection request has expired.")
                  : kNotCompleted;
  } catch (...) {
    failure = kNotCompleted;
  }
  if (!self)
    co_return;
  // Reset on success and failure alike, else the buttons would stay disabled after an error.
  state_.busy = false;
  if (failure) {
    state_.errorMessage = failure;
  } else {
    // The answer counts as given even if the address did not open. For a decline with opened
    // false, approved is false and finished true: the headline reads "Access declined", the
    // buttons go, and the message takes the place of the closing line.
    state_.approved = allow;
    state_.finished = true;
    if (!opened)
      state_.errorMessage =
          allow ? QStringLiteral(
                      "Access was approved, but Larkspan could not return to the AI service. Start its "
                      "connection again.")
                : QStringLiteral("Access was declined. Return to the AI service.");
  }
  present();
}

}  // namespace larkspan
