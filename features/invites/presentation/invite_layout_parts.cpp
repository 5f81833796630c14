/*
 * Builds the shared pieces of the invitation pages: the status block, three kinds of button and
 * the sign-in footer. A wide flag given at construction picks sizes, alignment and text styles,
 * and is not stored, so a change of window class needs new widgets. The buttons connect their
 * click once and look up the stored action at each click, so setOnPressed() can replace the action
 * at any time.
 */
#include "features/invites/presentation/invite_layout_parts.h"

#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/icon_tile.h"
#include "core/widgets/screen_title.h"
#include "core/widgets/tap_target.h"
#include "features/auth/presentation/widgets/auth_form_views.h"
#include "platform/router/router.h"

#include <QLabel>
#include <QVBoxLayout>

namespace larkspan {

namespace {

QLabel* paragraph(const QString& text, const LarkTextStyle& style) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  // Plain text keeps any markup in the message visible as typed instead of letting QLabel detect
  // and render it.
  label->setTextFormat(Qt::PlainText);
  applyTextStyle(label, style);
  return label;
}

void sizeLikePrimary(QPushButton* button, bool wide) {
  if (wide) {
    button->setMinimumHeight(44);
    // Maximum lets the button shrink but not grow past its size hint; Expanding below makes it
    // take the width of the column.
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  } else {
    button->setMinimumHeight(48);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
}

ButtonStyle quietStyle(const QWidget* context, const LarkTextStyle& text) {
  const LarkTokens t = LarkTokens::builtIn();
  ButtonStyle look = flushTextButtonStyle(context, text);
  // Rest and active get the same colour, so pressing does not change the label.
  look.restTextColor = t.textMuted;
  look.activeTextColor = t.textMuted;
  return look;
}

}  // namespace

LarkTextStyle inviteTitleStyle(const QWidget* context, bool wide) {
  const TextTheme& text = AppTheme::of(context)->textTheme;
  return wide ? text.displaySmall : text.headlineLarge;
}

void addActionTo(QVBoxLayout* column, QWidget* action, bool wide) {
  // An empty alignment lets the widget fill its cell, while AlignLeft keeps it at its own width.
  column->addWidget(action, 0, wide ? Qt::AlignLeft : Qt::Alignment());
}

// The layout reparents the widgets it is given, so the view owns the actions afterwards. Without a
// message or detail its label is never created and the pointer stays null, and the gap above it is
// left out too.
InviteStatusView::InviteStatusView(const QIcon& icon, const QString& title, std::optional<QString> message,
                                   std::optional<QString> detail, std::vector<QWidget*> actions, bool wide,
                                   QWidget* parent)
    : QWidget(parent), title_(title) {
  const LarkTokens t = LarkTokens::builtIn();
  const TextTheme& text = AppTheme::of(this)->textTheme;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new IconTile(icon), 0, Qt::AlignLeft);
  column->addSpacing(static_cast<int>(t.spaceLg));
  column->addWidget(new ScreenTitle(title, inviteTitleStyle(this, wide)));
  if (message) {
    column->addSpacing(static_cast<int>(t.spaceSm));
    message_ = paragraph(*message, text.bodyMedium.withColor(t.textSecondary()));
    column->addWidget(message_);
  }
  if (detail) {
    column->addSpacing(static_cast<int>(t.spaceSm));
    detail_ = paragraph(*detail, text.labelMedium.withColor(t.textMuted));
    column->addWidget(detail_);
  }
  if (!actions.empty()) {
    column->addSpacing(static_cast<int>(t.spaceLg));
    for (size_t i = 0; i < actions.size(); ++i) {
      // The larger gap stands above the first action only: two actions give spaceLg, action,
      // spaceMd, action.
      if (i > 0)
        column->addSpacing(static_cast<int>(t.spaceMd));
      addActionTo(column, actions[i], wide);
    }
  }
}

InviteOutlinedButton::InviteOutlinedButton(const QString& label, std::function<void()> onPressed, bool wide,
                                           QWidget* parent)
    : QPushButton(label, parent) {
  setButtonKind(this, ButtonKind::Outlined);
  sizeLikePrimary(this, wide);
  // Reads onPressed_ at the click and tolerates an empty one, so a replaced action needs no new
  // connection.
  connect(this, &QPushButton::clicked, this, [this] {
    if (onPressed_)
      onPressed_();
  });
  setOnPressed(std::move(onPressed));
}

void InviteOutlinedButton::setOnPressed(std::function<void()> onPressed) {
  setButtonAction(this, onPressed_, std::move(onPressed));
}

InviteSecondaryLink::InviteSecondaryLink(const QString& label, std::function<void()> onPressed, bool muted,
                                         bool wide, QWidget* parent)
    : QPushButton(label, parent) {
  setFlat(true);
  setButtonKind(this, ButtonKind::Text);
  const TextTheme& text = AppTheme::of(this)->textTheme;
  // Muted is tested first and gets the flush style at either width; a link that is neither muted
  // nor wide keeps the plain Text kind.
  if (muted)
    setButtonStyle(this, quietStyle(this, text.labelLarge));
  else if (wide)
    setButtonStyle(this, flushTextButtonStyle(this, text.labelLarge));
  connect(this, &QPushButton::clicked, this, [this] {
    if (onPressed_)
      onPressed_();
  });
  setOnPressed(std::move(onPressed));
}

void InviteSecondaryLink::setOnPressed(std::function<void()> onPressed) {
  setButtonAction(this, onPressed_, std::move(onPressed));
}

QuietFooterLink::QuietFooterLink(const QString& label, std::function<void()> onPressed, QWidget* parent)
    : QPushButton(label, parent) {
  setFlat(true);
  setButtonKind(this, ButtonKind::Text);
  setButtonStyle(this, quietStyle(this, AppTheme::of(this)->textTheme.bodySmall));
  connect(this, &QPushButton::clicked, this, [this] {
    if (onPressed_)
      onPressed_();
  });
  setOnPressed(std::move(onPressed));
}

void QuietFooterLink::setOnPressed(std::function<void()> onPressed) {
  setButtonAction(this, onPressed_, std::move(onPressed));
}

AlreadyMemberFooter::AlreadyMemberFooter(bool enabled, bool wide, QString signInLocation, QWidget* parent)
    : QWidget(parent) {
  // Stays empty when disabled, and the footer is still built with it, so the text shows without an
  // action.
  std::function<void()> go;
  if (enabled) {
    go = [this, signInLocation] {
      // The router is looked up at the click, because the footer may not yet be in the page's
      // widget tree while it is being constructed. Without a router the click does nothing.
      if (auto* router = router::Router::of(this))
        router->go(signInLocation);
    };
  }
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  if (wide)
    footer_ = new WideAuthFooter(QStringLiteral("Already a member? "), QStringLiteral("Sign in"), go);
  else
    footer_ = new AuthFooterLink(QStringLiteral("Already a member?"), QStringLiteral("Sign in"), go);
  box->addWidget(footer_);
}

QPushButton* AlreadyMemberFooter::link() const {
  if (auto* wide = qobject_cast<WideAuthFooter*>(footer_))
    return wide->link();
  // The constructor makes only these two footer types, so whatever is not the wide one must be an
  // AuthFooterLink. A third type would need its own branch here.
  return static_cast<AuthFooterLink*>(footer_)->link();
}

}  // namespace larkspan
