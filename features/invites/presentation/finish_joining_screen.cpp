#include "features/invites/presentation/finish_joining_screen.h"

#include "core/widgets/open_route.h"
#include "features/auth/domain/auth_providers.h"
#include "features/auth/presentation/widgets/auth_layout.h"
#include "features/invites/presentation/invite_join_controller.h"
#include "features/invites/presentation/invite_layout_parts.h"
#include "features/invites/presentation/join_method_form.h"
#include "features/invites/presentation/join_outcome_views.h"
#include "platform/router/router.h"

#include <QVBoxLayout>

namespace larkspan {

namespace {

using S = InviteJoinStep;

QCoro::Task<void> signOutThenGo(std::shared_ptr<AuthRepository> auth, QPointer<QWidget> context,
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

FinishJoiningScreen::FinishJoiningScreen(state::ProviderContainer& container, InviteRoutes routes,
                                         QWidget* parent)
    : ConsumerWidget(container, parent),
      routes_(std::move(routes)),
      provider_(inviteJoinControllerProvider(std::nullopt)) {
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  layout_ = new AuthLayout(nullptr, new QWidget, nullptr);
  page->addWidget(layout_);
  wide_ = layout_->isWide();
  connect(layout_, &AuthLayout::wideChanged, this, [this](bool wide) {
    wide_ = wide;
    bodyKey_.clear();
    footerKey_.clear();
    form_.clear();
    rebuild();
  });
  rebuild();
}

std::shared_ptr<InviteJoinController> FinishJoiningScreen::controller() {
  return container().notifier(provider_);
}

void FinishJoiningScreen::backToSignIn() {
  signOutThenGo(container().read(authRepositoryProvider), QPointer<QWidget>(this), routes_.signIn);
}

void FinishJoiningScreen::build() {
  const InviteJoinState state = watch(provider_);
  const bool wide = wide_;
  const QString message = state.errorMessage.value_or(QString());
  const bool outcome = state.step == S::stranded || state.step == S::signInInstead || state.step == S::ended;
  const QString key = outcome ? state.toString() : QStringLiteral("form");
  InviteJoinState shown = state;
  if (shown.step == S::joined)
    shown.step = S::completing;
  if (!outcome && form_) {
    form_->setState(shown);
  } else if (key != bodyKey_) {
    form_.clear();
    QWidget* body = nullptr;
    const auto back = [this] { backToSignIn(); };
    if (state.step == S::stranded) {
      body = strandedView(
          message, [this] { openRoute(this, routes_.deleteAccount); }, back, wide);
    } else if (state.step == S::signInInstead) {
      body = signInInsteadView(message, back, QStringLiteral("Back to sign in"), back, wide);
    } else if (state.step == S::ended) {
      body = endedView(message, new InviteSecondaryLink(QStringLiteral("Back to sign in"), back, false, wide),
                       wide);
    } else {
      form_ = new JoinMethodForm(
          QStringLiteral("Finish joining"), QStringLiteral("Choose how you'll sign in to Larkspan."), shown,
          {.onEmail = [this](QString email,
                             QString password) { return controller()->joinWithEmail(email, password); },
           .onGoogle = [this] { controller()->joinWithGoogle(); },
           .onRetry = [this] { controller()->retry(); },
           .onClearError = [this] { controller()->clearError(); }},
          wide);
      body = form_;
    }
    layout_->setBody(body);
  }
  bodyKey_ = key;

  QString footerKey;
  if (outcome)
    footerKey = QStringLiteral("none");
  else if (state.step == S::completing && state.canRetry)
    footerKey = QStringLiteral("later");
  else
    footerKey = QStringLiteral("cancel") + (state.step == S::choosingMethod && !state.cancelling ? "1" : "0");
  if (footerKey == footerKey_)
    return;
  footerKey_ = footerKey;
  if (outcome) {
    layout_->setFooter(nullptr);
  } else if (footerKey == QStringLiteral("later")) {
    layout_->setFooter(new QuietFooterLink(QStringLiteral("Finish later"), [this] {
      controller()->finishLater();
      if (auto* router = router::Router::of(this))
        router->go(routes_.notMember);
    }));
  } else {
    std::function<void()> cancel;
    if (state.step == S::choosingMethod && !state.cancelling)
      cancel = [this] { controller()->cancel(); };
    layout_->setFooter(new QuietFooterLink(QStringLiteral("Cancel joining"), cancel));
  }
}

}  // namespace larkspan
