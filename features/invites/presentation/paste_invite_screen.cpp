/*
 * Takes a pasted invite link, extracts its token and routes to that token's invite page. The input
 * field is made once in the constructor, while arrange() makes the body, top bar and footer around
 * it anew for each change between wide and narrow. Errors pass through showError(), which swaps
 * them with the hint under the field.
 */
#include "features/invites/presentation/paste_invite_screen.h"

#include "core/config/app_domains.h"
#include "core/theme/app_theme.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/accent_rule.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/labeled_field.h"
#include "core/widgets/screen_title.h"
#include "core/widgets/text_nav_bar.h"
#include "features/auth/presentation/widgets/auth_form_views.h"
#include "features/auth/presentation/widgets/auth_layout.h"
#include "features/invites/domain/invite_limits.h"
#include "features/invites/presentation/invite_layout_parts.h"
#include "platform/router/router.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace larkspan {

PasteInviteScreen::PasteInviteScreen(InviteRoutes routes, QWidget* parent)
    : QWidget(parent), routes_(std::move(routes)) {
  // The prefix of every invite address, as the address builder makes it.
  const QString sample = AppDomains::inviteLink(QStringLiteral("x"));
  // The sample ends in the one-character token x, so cutting its last character leaves exactly the
  // part that comes before a token.
  hint_ = QStringLiteral("It starts with ") + sample.left(sample.size() - 1);
  // The field, its decoration and its label are made here and not in arrange(), so the typed text
  // and a shown error survive a change of width.
  edit_ = new QLineEdit;
  edit_->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
  decorated_ = new DecoratedField(edit_);
  labeled_ = new LabeledField(QStringLiteral("Invite link"), decorated_, hint_);
  connect(edit_, &QLineEdit::textChanged, this, [this] {
    // Only the first edit after an error has anything to clear; later ones leave the decoration
    // alone.
    if (error_)
      showError(std::nullopt);
  });
  connect(edit_, &QLineEdit::returnPressed, this, [this] { continueWithText(); });

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  // The top bar's place: "Sign in" back in a narrow window, nothing in a wide one.
  topBar_ = new QWidget;
  auto* bar = new QVBoxLayout(topBar_);
  bar->setContentsMargins(0, 0, 0, 0);
  layout_ = new AuthLayout(topBar_, new QWidget, nullptr);
  page->addWidget(layout_);
  connect(layout_, &AuthLayout::wideChanged, this, [this](bool wide) { arrange(wide); });
  // The first arrangement needs both topBar_ and layout_, so it comes after they are made.
  arrange(layout_->isWide());
}

void PasteInviteScreen::arrange(bool wide) {
  const LarkTokens t = LarkTokens::builtIn();
  const TextTheme& text = AppTheme::of(this)->textTheme;
  // Takes the lasting field out of the old body before setBody() replaces that body; as its child
  // it would be deleted along with it.
  labeled_->setParent(nullptr);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new AccentRule(44), 0, Qt::AlignLeft);
  column->addSpacing(static_cast<int>(t.spaceLg));
  column->addWidget(
      new ScreenTitle(QStringLiteral("Join with an invite link"), inviteTitleStyle(this, wide)));
  column->addSpacing(static_cast<int>(t.spaceSm));
  auto* lead = new QLabel(QStringLiteral("Larkspan is invite-only. Paste the link someone sent you."));
  lead->setWordWrap(true);
  applyTextStyle(lead, text.bodyMedium.withColor(t.textSecondary()));
  column->addWidget(lead);
  column->addSpacing(static_cast<int>(t.spaceLg));
  column->addWidget(labeled_);
  column->addSpacing(static_cast<int>(t.spaceLg));
  // A new button on each arrangement, so a pointer from continueButton() should not be kept across
  // a change of width.
  continue_ = new AuthPrimaryButton(
      QStringLiteral("Continue"), [this] { continueWithText(); }, wide);
  addActionTo(column, continue_, wide);

  // takeAt() hands over only the layout item. The widget remains a child of topBar_ and has to be
  // deleted as well, or the old bar would linger beside the new one.
  while (QLayoutItem* item = topBar_->layout()->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (!wide)
    topBar_->layout()->addWidget(new TextNavBar(QStringLiteral("Sign in"), routes_.signIn));
  topBar_->setVisible(!wide);
  layout_->setBody(body);
  layout_->setFooter(new AlreadyMemberFooter(true, wide, routes_.signIn));
}

// An empty error brings the hint back. The decoration is read, changed and written back, so its
// other settings are kept.
void PasteInviteScreen::showError(std::optional<QString> error) {
  error_ = std::move(error);
  InputDecoration decoration = decorated_->decoration();
  decoration.errorText = error_;
  decorated_->setDecoration(decoration);
  labeled_->setCaption(error_ ? std::nullopt : std::optional<QString>(hint_));
}

void PasteInviteScreen::continueWithText() {
  const QString text = edit_->text();
  const std::optional<QString> token = parseInviteToken(text);
  // Blank input is tested first, because it would otherwise get the message about a wrong link.
  // Three spaces, for example, trim to nothing and ask for a link to be pasted.
  if (text.trimmed().isEmpty())
    showError(QStringLiteral("Paste your invite link."));
  else if (!token)
    showError(QStringLiteral("That isn't an invite link. Check you copied all of it."));
  else
    showError(std::nullopt);
  if (!token)
    return;
  // Only the extracted token goes into the route, not the pasted text around it.
  if (auto* router = router::Router::of(this))
    router->go(routes_.inviteLink(*token));
}

}  // namespace larkspan
