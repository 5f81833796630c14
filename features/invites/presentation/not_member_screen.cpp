/*
 * Places a NotMemberView and a link for deleting the account in an AuthLayout. Both are made anew
 * by arrange() whenever the layout turns wide or narrow, so the busy flag lives in the screen and
 * carries over to the new link. The view reports its busy state back, which disables the link
 * while a request runs.
 */
#include "features/invites/presentation/not_member_screen.h"

#include "features/auth/presentation/widgets/auth_layout.h"
#include "features/auth/presentation/widgets/delete_account_link.h"
#include "features/invites/presentation/not_member_view.h"
#include "platform/router/router.h"

#include <QPointer>
#include <QVBoxLayout>

namespace larkspan {

NotMemberScreen::NotMemberScreen(state::ProviderContainer& container, InviteRoutes routes, QWidget* parent)
    : QWidget(parent), container_(container), routes_(std::move(routes)) {
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  layout_ = new AuthLayout(nullptr, new QWidget, nullptr);
  page->addWidget(layout_);
  connect(layout_, &AuthLayout::wideChanged, this, [this](bool wide) { arrange(wide); });
  arrange(layout_->isWide());
}

void NotMemberScreen::arrange(bool wide) {
  const QString signIn = routes_.signIn;
  view_ = new NotMemberView(
      container_,
      {.texts = {.message =
                     QStringLiteral("Larkspan is invite-only, and this account didn't finish joining."),
                 .detail =
                     QStringLiteral("If you were joining just now, finish joining. Otherwise sign out, or "
                                    "delete this account and join again through an invite link.")},
       .wide = wide,
       .onFinished = {},
       .onSignedOut =
           [this, signIn] {
             // The router is looked up when the sign-out has succeeded, and without one the page
             // stays where it is.
             if (auto* r = router::Router::of(this))
               r->go(signIn);
           },
       .onBusyChanged =
           [this](bool busy) {
             // The flag is stored first because the view can report while it is being built, when
             // delete_ is null or still the previous link.
             busy_ = busy;
             if (delete_)
               delete_->setEnabled(!busy);
           }});
  // Made after the view, so that busy_ already holds what the view reported during its
  // construction.
  delete_ = new DeleteAccountLink(routes_.deleteAccount, !busy_);
  layout_->setBody(view_);
  layout_->setFooter(delete_);
}

}  // namespace larkspan
