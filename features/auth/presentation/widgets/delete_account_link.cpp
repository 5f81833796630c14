/*
 * Sets up a flat text button that opens the route it was given when clicked.
 */
#include "features/auth/presentation/widgets/delete_account_link.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/open_route.h"

namespace larkspan {

DeleteAccountLink::DeleteAccountLink(QString location, bool enabled, QWidget* parent)
    : QPushButton(QStringLiteral("Delete this account"), parent), location_(std::move(location)) {
  setFlat(true);
  setButtonKind(this, ButtonKind::Text);
  // The changes go into a copy, so the theme's other text buttons keep their look.
  ButtonStyle look = AppTheme::of(this)->textButton;
  const QColor muted = LarkTokens::builtIn().textMuted;
  look.textStyle = AppTheme::of(this)->textTheme.bodySmall;
  look.restTextColor = muted;
  look.activeTextColor = muted;
  setButtonStyle(this, look);
  setEnabled(enabled);
  // The route is read from the member at the click, so the button keeps its own copy of it.
  connect(this, &QPushButton::clicked, this, [this] { openRoute(this, location_); });
}

}  // namespace larkspan
