/*
 * Turns the join state and the sign-in gate's status into the invite page. build() watches both,
 * leaves for the circles when a join completes, and otherwise hands them to show(), which reduces
 * them to a kind and a key. The base class compares that key with the one on screen and calls
 * makeBody() only when it differs; the method form is instead given each new state in place.
 * Buttons act through the join controller or change location, and the page follows the watched
 * state rather than being edited by the button handlers.
 */
#include "features/invites/presentation/invite_screen.h"

#include "core/providers/auth_gate_status.h"
#include "core/theme/app_theme.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/accent_rule.h"
#include "core/widgets/button_progress.h"
#include "core/widgets/date_labels.h"
#include "core/widgets/info_card.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/screen_title.h"
#include "features/auth/presentation/widgets/auth_form_views.h"
#include "features/auth/presentation/widgets/auth_layout.h"
#include "features/invites/domain/invite_limits.h"
#include "features/invites/presentation/invite_icons.h"
#include "features/invites/presentation/invite_join_controller.h"
#include "features/invites/presentation/invite_layout_parts.h"
#include "features/invites/presentation/join_method_form.h"
#include "features/invites/presentation/join_outcome_views.h"
#include "features/invites/presentation/not_member_view.h"
#include "features/profile/presentation/person_avatar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QVBoxLayout>

namespace larkspan {

namespace {

using S = InviteJoinStep;

// Plain text is forced because a QLabel otherwise guesses whether its text is markup and could
// render it as rich text.
QLabel* paragraph(const QString& text, const LarkTextStyle& style) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  applyTextStyle(label, style);
  return label;
}

// These four steps share the kind "form" and so one body key, which lets a single form widget live
// from choosing a method to the end of the join with its typed text intact.
bool isFormStep(S step) {
  return step == S::choosingMethod || step == S::linking || step == S::completing || step == S::joined;
}

// The sentence is read when the form is made. While the same form stays up, showForm() passes on
// just the state, so an inviter name that arrives later does not change the text.
QString joinSentence(const InviteJoinState& state) {
  if (state.preview && state.preview->inviterName) {
    return QStringLiteral("You're joining through ") + *state.preview->inviterName +
           QStringLiteral("'s invite. Choose how you'll sign in to Larkspan.");
  }
  return QStringLiteral("Choose how you'll sign in to Larkspan.");
}

}  // namespace

// The checking view: progress while the invite is looked up, or the failure with "Try again".
static QWidget* checkingView(QWidget* context, const std::optional<QString>& error,
                             std::function<void()> onRetry, bool wide) {
  const LarkTokens t = LarkTokens::builtIn();
  const TextTheme& text = AppTheme::of(context)->textTheme;
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new AccentRule(44), 0, Qt::AlignLeft);
  column->addSpacing(static_cast<int>(t.spaceLg));
  column->addWidget(new ScreenTitle(QStringLiteral("Larkspan"), text.displayMedium));
  column->addSpacing(static_cast<int>(t.spaceLg));
  // Without an error the view shows progress and leaves onRetry unused; with one, the message and
  // the button replace the progress row.
  if (!error) {
    auto* row = new QHBoxLayout;
    row->setSpacing(static_cast<int>(t.spaceSm));
    row->addWidget(new ButtonProgress);
    auto* checking =
        paragraph(QStringLiteral("Checking your invite…"), text.bodyMedium.withColor(t.textSecondary()));
    checking->setAccessibleDescription(QStringLiteral("live"));
    row->addWidget(checking, 1);
    column->addLayout(row);
  } else {
    column->addWidget(new InlineError(*error));
    column->addSpacing(static_cast<int>(t.spaceLg));
    auto* retry = new AuthPrimaryButton(QStringLiteral("Try again"), std::move(onRetry), wide);
    addActionTo(column, retry, wide);
  }
  return body;
}

InviteScreen::InviteScreen(state::ProviderContainer& container, InviteRoutes routes, QString token,
                           QWidget* parent)
    : JoinFlowScreen(container, std::move(routes), std::optional<QString>(std::move(token)), parent) {
  // Called here rather than in the JoinFlowScreen constructor, because while the base is under
  // construction a virtual call does not reach this class's build().
  rebuild();
}

void InviteScreen::build() {
  const InviteJoinState state = watch(provider());
  const AuthGateStatus status = watch(authGateStatusProvider);
  // Leaves on the change into joined, not on the value itself: completing followed by joined
  // navigates, while joined on the first build, when lastStep_ is still empty, falls through to
  // show() and appears as the form.
  if (state.step == S::joined && lastStep_ && *lastStep_ != S::joined) {
    // Recorded before goTo(), so a build that runs during the navigation already finds joined here
    // and does not navigate a second time.
    lastStep_ = state.step;
    goTo(routes().circles);
    return;
  }
  lastStep_ = state.step;
  show(state, static_cast<int>(status));
}

void InviteScreen::show(const InviteJoinState& state, int gateStatus) {
  const auto status = static_cast<AuthGateStatus>(gateStatus);
  QString kind;
  // The gate has a say just at these two steps. From accepting onwards the step alone picks the
  // body, so a gate status that changes in the middle of a join cannot replace the form with the
  // member or notMember view.
  if (state.step == S::checking || state.step == S::preview) {
    switch (status) {
      case AuthGateStatus::ready:
      case AuthGateStatus::needsProfile:
      case AuthGateStatus::needsVerification:
        kind = QStringLiteral("member");
        break;
      case AuthGateStatus::notMember:
        kind = QStringLiteral("notMember");
        break;
      // Until the gate is known the page shows progress, even if the preview has already arrived,
      // so a signed-in member is not first offered the accept button.
      case AuthGateStatus::unknown:
        kind = QStringLiteral("checking-unknown");
        break;
      // The remaining statuses leave kind empty, which hands the choice to the step below.
      default:
        break;
    }
  }
  // Picks by step when the gate did not decide. Preview and accepting share the valid view, but a
  // preview that is absent or has another status gives "unusable"; for example, step preview with
  // status expired ends there.
  if (kind.isEmpty()) {
    if (state.step == S::checking)
      kind = QStringLiteral("checking");
    else if (state.step == S::preview || state.step == S::accepting)
      kind = state.preview && state.preview->status == InviteLinkStatus::valid ? QStringLiteral("valid")
                                                                               : QStringLiteral("unusable");
    else if (isFormStep(state.step))
      kind = QStringLiteral("form");
    else if (state.step == S::signInInstead)
      kind = QStringLiteral("signInInstead");
    else if (state.step == S::stranded)
      kind = QStringLiteral("stranded");
    else
      kind = QStringLiteral("ended");
  }
  // The four bare kinds must not be rebuilt for a mere state change: the form is updated in place,
  // and the other three draw nothing from the state. Every other kind appends the state's text, so
  // a change visible in that text, such as a new error, makes a new body. A field that such a body
  // displays therefore has to appear in toString().
  const QString key = kind == QStringLiteral("form") || kind == QStringLiteral("notMember") ||
                              kind == QStringLiteral("member") || kind == QStringLiteral("checking-unknown")
                          ? kind
                          : kind + state.toString();
  // Callers see both checking variants as "checking", while the keys stay different so that moving
  // from one to the other rebuilds the view.
  bodyKind_ = kind == QStringLiteral("checking-unknown") ? QStringLiteral("checking") : kind;
  if (kind == QStringLiteral("form")) {
    showForm(key, QStringLiteral("How will you sign in?"), joinSentence(state), state);
    showFormFooter(state);
    return;
  }
  // Capturing by reference works because setBody() either runs the lambda before it returns or
  // drops it.
  setBody(key, [&] { return makeBody(kind, state); });
  const bool enabled = state.step != S::accepting;
  // The digit is part of the key because the footer is replaced, not updated: entering accepting
  // turns "member1" into "member0" and builds a disabled one.
  setFooter(QStringLiteral("member") + (enabled ? "1" : "0"),
            [&] { return new AlreadyMemberFooter(enabled, wide(), routes().signIn); });
}

QWidget* InviteScreen::makeBody(const QString& kind, const InviteJoinState& state) {
  const bool wide = this->wide();
  if (kind == QStringLiteral("member")) {
    return new InviteStatusView(
        inviteIcon(InviteIcon::check), QStringLiteral("You're already a member"),
        QStringLiteral("This invite is for someone new. You're signed in to Larkspan already."), std::nullopt,
        {new AuthPrimaryButton(
            QStringLiteral("Open Larkspan"), [this] { goTo(routes().circles); }, wide)},
        wide);
  }
  // The two ways out differ: finishing the join leaves for the circles, while signing out stays on
  // this page and invalidates the join provider.
  if (kind == QStringLiteral("notMember")) {
    return new NotMemberView(
        container(),
        {.texts = {.message = QStringLiteral("It didn't finish joining. If you were joining just now, finish "
                                             "joining. Otherwise sign out to accept this invite with a new "
                                             "account."),
                   .detail = std::nullopt},
         .wide = wide,
         .onFinished = [this] { goTo(routes().circles); },
         .onSignedOut = [this] { container().invalidate(provider()); },
         .onBusyChanged = {}});
  }
  // Passes neither error nor retry, whatever the state holds, because what is awaited here is the
  // gate and not the invite lookup.
  if (kind == QStringLiteral("checking-unknown"))
    return checkingView(this, std::nullopt, {}, wide);
  if (kind == QStringLiteral("checking")) {
    std::function<void()> retry;
    if (state.canRetry)
      retry = [this] { controller()->retry(); };
    return checkingView(this, state.errorMessage, retry, wide);
  }
  if (kind == QStringLiteral("valid"))
    return validView(state);
  if (kind == QStringLiteral("unusable")) {
    // An absent preview counts as unknown and keeps the general text set below, as does any status
    // without a branch of its own.
    const InviteLinkStatus status = state.preview ? state.preview->status : InviteLinkStatus::unknown;
    QString title = QStringLiteral("This invite link doesn't work");
    QString message =
        QStringLiteral("Check you copied the whole link, or ask the person who sent it for a new one.");
    if (status == InviteLinkStatus::expired) {
      title = QStringLiteral("This invite has expired");
      // The 7 days are fixed wording, not worked out from the preview's expiresAt, so a change to
      // how long links last has to be made here too.
      message = QStringLiteral("Invite links work for 7 days. Ask the person who sent it for a new one.");
    } else if (status == InviteLinkStatus::full) {
      title = QStringLiteral("This invite is full");
      message =
          QStringLiteral("Everyone it had room for has joined. Ask the person who sent it for a new one.");
    } else if (status == InviteLinkStatus::revoked) {
      title = QStringLiteral("This invite was turned off");
      message = QStringLiteral("The person who sent it turned it off. Ask them for a new one.");
    }
    return new InviteStatusView(
        inviteIcon(InviteIcon::linkOff), title, message, std::nullopt,
        {new InviteOutlinedButton(
            QStringLiteral("Paste a different link"), [this] { goTo(routes().invitePaste); }, wide)},
        wide);
  }
  const QString message = state.errorMessage.value_or(QString());
  if (kind == QStringLiteral("signInInstead")) {
    return signInInsteadView(
        message, [this] { goTo(routes().signIn); }, QStringLiteral("Join a different way"),
        [this] { controller()->restart(); }, wide);
  }
  if (kind == QStringLiteral("stranded"))
    return strandedBody(message);
  // Also the fallback for any kind not matched above, so a new kind added in show() needs its own
  // branch before this point.
  return endedView(message,
                   new AuthPrimaryButton(
                       QStringLiteral("Open the invite again"), [this] { controller()->restart(); }, wide),
                   wide);
}

// Serves both preview and accepting. It is built afresh for a new key, so the busy state, the
// error and the callback are fixed at construction.
QWidget* InviteScreen::validView(const InviteJoinState& state) {
  const LarkTokens t = LarkTokens::builtIn();
  const TextTheme& text = AppTheme::of(this)->textTheme;
  const InvitePreview preview = state.preview.value_or(InvitePreview{});
  const bool accepting = state.step == S::accepting;
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const auto gap = [column](qreal size) { column->addSpacing(static_cast<int>(size)); };
  column->addWidget(new AccentRule(44), 0, Qt::AlignLeft);
  gap(t.spaceLg);
  if (!preview.isRoot) {
    // Goes up without a photo so the page need not wait for the download; if that fails, the
    // avatar simply stays as it is.
    auto* avatar = new PersonAvatar(56, std::nullopt);
    column->addWidget(avatar, 0, Qt::AlignLeft);
    gap(t.spaceLg);
    if (preview.inviterPhotoUrl && isLoadableInviterPhotoUrl(*preview.inviterPhotoUrl)) {
      // Made on the first photo and kept for later rebuilds. Being a child of the screen, it is
      // destroyed with it.
      if (!network_)
        network_ = new QNetworkAccessManager(this);
      QNetworkRequest request{QUrl(*preview.inviterPhotoUrl)};
      // Qt then does not follow redirects by itself, so the address requested is the one that
      // passed the check above.
      request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
      QNetworkReply* reply = network_->get(request);
      // The body may be replaced while the photo is loading, for instance when the newcomer
      // accepts; the guarded pointer is then null and the bytes are dropped.
      QPointer<PersonAvatar> target(avatar);
      connect(reply, &QNetworkReply::finished, reply, [reply, target] {
        reply->deleteLater();
        if (target && reply->error() == QNetworkReply::NoError)
          target->setBytes(reply->readAll());
      });
    }
  }
  QString title = QStringLiteral("You're invited to Larkspan");
  // A root invite takes precedence, so its title ignores an inviter name even when there is one.
  if (preview.isRoot)
    title = QStringLiteral("Start Larkspan");
  else if (preview.inviterName)
    title = *preview.inviterName + QStringLiteral(" invited you to Larkspan");
  column->addWidget(new ScreenTitle(title, inviteTitleStyle(this, wide())));
  gap(t.spaceSm);
  column->addWidget(paragraph(
      preview.isRoot
          ? QStringLiteral("This invite makes you a first member. Everyone else joins through invites "
                           "that start with you.")
          : QStringLiteral("Private circles for the people you know: a chat, a shared gallery and "
                           "what's new, in order. Nothing public, ever."),
      text.bodyMedium.withColor(t.textSecondary())));
  // The day is the reader's own: an expiry of 23:30 UTC on 3 May is 01:30 on 4 May at UTC+2, so
  // the label is made from 4 May.
  if (preview.expiresAt) {
    gap(t.spaceSm);
    column->addWidget(paragraph(QStringLiteral("This link works until ") +
                                    dayMonthLabel(preview.expiresAt->toLocalTime()) + QStringLiteral("."),
                                text.labelMedium.withColor(t.textMuted)));
  }
  if (!preview.isRoot) {
    gap(t.spaceLg);
    column->addWidget(
        new InfoCard(QStringLiteral("Joining"),
                     QStringLiteral("Joining doesn't connect you to ") +
                         preview.inviterName.value_or(QStringLiteral("the person who invited you")) +
                         QStringLiteral(". You choose who to connect with once you're in.")));
  }
  if (state.errorMessage) {
    gap(t.spaceMd);
    column->addWidget(new InlineError(*state.errorMessage));
  }
  gap(t.spaceLg);
  // While accepting, the callback is empty, so another press does not call accept() again.
  auto* accept = new AuthPrimaryButton(
      QStringLiteral("Accept invite"),
      accepting ? std::function<void()>() : [this] { controller()->accept(); }, wide());
  auto* label = new BusyButtonLabel(accept, QStringLiteral("Accept invite"),
                                    {.progressColor = std::nullopt,
                                     .busySemanticLabel = QStringLiteral("Accepting invite"),
                                     .semanticLabel = std::nullopt,
                                     .baseStyle = std::nullopt});
  label->setBusy(accepting);
  addActionTo(column, accept, wide());
  return body;
}

}  // namespace larkspan
