/*
 * Keeps the frame, the form and the footer of the join pages in step with the join state.
 * Subclasses call in on each build with a key, and a widget is made only when its key differs from
 * the stored one. A change of width clears both keys to force new widgets and then carries the
 * typed text across.
 */
#include "features/invites/presentation/join_flow_screen.h"

#include "core/widgets/open_route.h"
#include "features/auth/domain/auth_providers.h"
#include "features/auth/presentation/widgets/auth_layout.h"
#include "features/invites/presentation/invite_layout_parts.h"
#include "features/invites/presentation/join_outcome_views.h"
#include "platform/router/router.h"

#include <QVBoxLayout>

namespace larkspan {

namespace {

// A free function with by-value parameters, since the coroutine may resume after the caller has
// returned and the page is gone. The copies live in its frame, and the guarded context is tested
// after the wait.
QCoro::Task<void> signOutThenGoTo(std::shared_ptr<AuthRepository> auth, QPointer<QWidget> context,
                                  QString location) {
  try {
    co_await auth->signOut();
  } catch (...) {
  }
  if (context) {
    if (auto* router = router::Router::of(context))
      router->go(location);
  }
}

}  // namespace

InviteJoinState formStateOf(InviteJoinState state) {
  if (state.step == InviteJoinStep::joined)
    state.step = InviteJoinStep::completing;
  return state;
}

JoinFlowScreen::JoinFlowScreen(state::ProviderContainer& container, InviteRoutes routes,
                               std::optional<QString> token, QWidget* parent)
    : ConsumerWidget(container, parent),
      routes_(std::move(routes)),
      provider_(inviteJoinControllerProvider(std::move(token))) {
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  layout_ = new AuthLayout(nullptr, new QWidget, nullptr);
  page->addWidget(layout_);
  wide_ = layout_->isWide();
  // Widgets receive their width at construction, so both keys are cleared to make rebuild()
  // replace them. The old form is held aside until its successor exists and can copy what was
  // typed.
  connect(layout_, &AuthLayout::wideChanged, this, [this](bool wide) {
    wide_ = wide;
    bodyKey_.clear();
    footerKey_.clear();
    const QPointer<JoinMethodForm> typed = form_;  // freed later by the layout
    form_.clear();
    rebuild();
    if (typed && form_)
      form_->takeTypedFrom(*typed);
  });
}

std::shared_ptr<InviteJoinController> JoinFlowScreen::controller() {
  return container().notifier(provider_);
}

void JoinFlowScreen::setBody(const QString& key, const std::function<QWidget*()>& body) {
  if (key == bodyKey_)
    return;
  bodyKey_ = key;
  // Cleared explicitly because the replaced form may outlive this call, and until it is destroyed
  // the pointer would still lead to it.
  form_.clear();
  layout_->setBody(body());
}

void JoinFlowScreen::showForm(const QString& key, const QString& title, const QString& message,
                              const InviteJoinState& state) {
  // Updating the shown form keeps its typed text; title and message are ignored on this path.
  if (form_ && key == bodyKey_) {
    form_->setState(formStateOf(state));
    return;
  }
  JoinMethodForm* made = nullptr;
  setBody(key, [&] {
    made = new JoinMethodForm(
        title, message, formStateOf(state),
        {.onEmail = [this](QString email,
                           QString password) { return controller()->joinWithEmail(email, password); },
         .onGoogle = [this] { controller()->joinWithGoogle(); },
         .onRetry = [this] { controller()->retry(); },
         .onClearError = [this] { controller()->clearError(); }},
        wide_);
    return made;
  });
  form_ = made;
}

void JoinFlowScreen::setFooter(const QString& key, const std::function<QWidget*()>& footer) {
  if (key == footerKey_)
    return;
  footerKey_ = key;
  layout_->setFooter(footer());
}

void JoinFlowScreen::showFormFooter(const InviteJoinState& state) {
  // Here the account step can be left for later, so leaving goes to the notMember location instead
  // of cancelling.
  if (state.step == InviteJoinStep::completing && state.canRetry) {
    setFooter(QStringLiteral("later"), [this] {
      return new QuietFooterLink(QStringLiteral("Finish later"), [this] {
        controller()->finishLater();
        goTo(routes_.notMember);
      });
    });
    return;
  }
  // For example, choosingMethod without a cancel in progress gives "cancel1" and a working link;
  // linking gives "cancel0" and an empty callback.
  const bool open = state.step == InviteJoinStep::choosingMethod && !state.cancelling;
  setFooter(QStringLiteral("cancel") + (open ? "1" : "0"), [this, open] {
    std::function<void()> cancel;
    if (open)
      cancel = [this] { controller()->cancel(); };
    return new QuietFooterLink(QStringLiteral("Cancel joining"), cancel);
  });
}

InviteStatusView* JoinFlowScreen::strandedBody(const QString& message) {
  return strandedView(
      message, [this] { openRoute(this, routes_.deleteAccount); }, [this] { signOutThenGo(routes_.signIn); },
      wide_);
}

void JoinFlowScreen::signOutThenGo(const QString& location) {
  // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
  // handle.
  signOutThenGoTo(container().read(authRepositoryProvider), QPointer<QWidget>(this), location);
}

void JoinFlowScreen::goTo(const QString& location) {
  if (auto* router = router::Router::of(this))
    router->go(location);
}

}  // namespace larkspan
