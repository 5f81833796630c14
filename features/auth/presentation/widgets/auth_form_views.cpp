/*
 * Builds the form pieces that the auth pages share: the e-mail field, the primary button, the
 * social sign-in buttons and the two footers. The primary button and the footer links connect
 * their click once, to a lambda that reads the current callback member, so a callback can be
 * replaced later without reconnecting. setButtonAction() stores the new callback and enables the
 * button to match, which makes an empty function mean "disabled". Constructors finish by calling
 * the same setters that later updates use, so both take one path.
 */
#include "features/auth/presentation/widgets/auth_form_views.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/apple_sign_in_button.h"
#include "core/widgets/google_sign_in_button.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/tap_target.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace larkspan {

// `slot` is the owner's member, the one its click handler reads. The test looks at `slot` because
// `action` has been moved from by then.
void setButtonAction(QPushButton* button, std::function<void()>& slot, std::function<void()> action) {
  slot = std::move(action);
  button->setEnabled(static_cast<bool>(slot));
}

namespace {

// The button is made without a parent. `context` serves only to work out the style, so the caller
// must parent the button through a layout or setParent().
QPushButton* linkButton(const QString& label, const LarkTextStyle& style, QWidget* context) {
  auto* button = new QPushButton(label);
  button->setFlat(true);
  setButtonKind(button, ButtonKind::Text);
  setButtonStyle(button, flushTextButtonStyle(context, style));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QLabel* plainLabel(const QString& text, const LarkTextStyle& style) {
  auto* label = new QLabel(text);
  // QLabel otherwise guesses the format, and text that looks like markup would be rendered instead
  // of shown as written.
  label->setTextFormat(Qt::PlainText);
  applyTextStyle(label, style);
  return label;
}

}  // namespace

AuthEmailField::AuthEmailField(Options options, QWidget* parent)
    : LabeledField(QStringLiteral("Email"), new DecoratedField(new QLineEdit), std::nullopt, parent),
      options_(std::move(options)) {
  // The cast relies on field() handing back the DecoratedField that was passed to the base
  // constructor above.
  decorated_ = static_cast<DecoratedField*>(field());
  edit_ = decorated_->field();
  edit_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  edit_->setProperty("autofillHints", QStringList{QStringLiteral("email")});
  setFocusProxy(edit_);
  connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (options_.onChanged)
      options_.onChanged(text);
  });
  connect(edit_, &QLineEdit::returnPressed, this, [this] {
    // Enter is turned into a Tab press sent to the field, so focus moves along the normal tab
    // order. sendEvent() delivers before it returns, which is why the event can live on the stack.
    // In this mode onSubmitted is not run.
    if (options_.inputAction == FieldInputAction::next) {
      QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
      QCoreApplication::sendEvent(edit_, &tab);
      return;
    }
    if (options_.onSubmitted)
      options_.onSubmitted();
  });
  setErrorText(options_.errorText);
  setFieldEnabled(options_.enabled);
}

void AuthEmailField::setErrorText(const std::optional<QString>& errorText) {
  options_.errorText = errorText;
  decorated_->setDecoration(inlineErrorDecoration(errorText));
}

void AuthEmailField::setFieldEnabled(bool enabled) {
  options_.enabled = enabled;
  edit_->setEnabled(enabled);
}

AuthPrimaryButton::AuthPrimaryButton(const QString& label, std::function<void()> onPressed, bool wide,
                                     QWidget* parent)
    : QPushButton(label, parent), wide_(wide) {
  setButtonKind(this, ButtonKind::Primary);
  connect(this, &QPushButton::clicked, this, [this] {
    if (onPressed_)
      onPressed_();
  });
  setOnPressed(std::move(onPressed));
  setWide(wide);
}

void AuthPrimaryButton::setOnPressed(std::function<void()> onPressed) {
  setButtonAction(this, onPressed_, std::move(onPressed));
}

// Wide: the Maximum policy keeps the button no wider than its size hint, and only the left and
// right padding are replaced, so calling this again gives the same look. Narrow: passing nullopt
// drops that override, and the button expands across the column.
void AuthPrimaryButton::setWide(bool wide) {
  wide_ = wide;
  const LarkTokens& t = LarkTokens::builtIn();
  if (wide_) {
    setMinimumHeight(44);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    ButtonStyle look = effectiveButtonStyle(this);
    look.padding = QMarginsF(t.spaceXl, look.padding.top(), t.spaceXl, look.padding.bottom());
    setButtonStyle(this, look);
  } else {
    setMinimumHeight(48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setButtonStyle(this, std::nullopt);
  }
}

SocialSignInButtons::SocialSignInButtons(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(static_cast<int>(LarkTokens::builtIn().spaceMd));
  const int height = options_.compact ? 44 : 48;
  // The buttons start without an action; the setBusy() call at the end of the constructor supplies
  // them.
  google_ = new GoogleSignInButton(QStringLiteral("Continue with Google"), {}, false, height);
  column->addWidget(google_);
  if (options_.showApple) {
    apple_ = new AppleSignInButton(QStringLiteral("Continue with Apple"), {}, false, height);
    column->addWidget(apple_);
  }
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setBusy(options_.busy);
}

// Any busy value takes the action from both buttons, but only the matching one shows as busy. An
// empty optional compares unequal to both values, so neither does. The callbacks themselves stay
// in options_, ready to be handed back when the action ends.
void SocialSignInButtons::setBusy(std::optional<AuthBusyAction> busy) {
  options_.busy = busy;
  google_->setOnPressed(busy ? std::function<void()>() : options_.onGoogle);
  google_->setBusy(busy == AuthBusyAction::google);
  if (apple_) {
    apple_->setOnPressed(busy ? std::function<void()>() : options_.onApple);
    apple_->setBusy(busy == AuthBusyAction::apple);
  }
}

WideAuthFooter::WideAuthFooter(const QString& lead, const QString& link, std::function<void()> onPressed,
                               QWidget* parent)
    : QWidget(parent) {
  const LarkTextStyle style =
      AppTheme::of(this)->textTheme.labelLarge.withColor(LarkTokens::builtIn().textMuted);
  lead_ = plainLabel(lead, style);
  link_ = linkButton(link, style, this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(lead_, 0, Qt::AlignBaseline);
  row->addWidget(link_, 0, Qt::AlignBaseline);
  // Takes up the spare width, so the lead and the link stay together at the start of the row.
  row->addStretch(1);
  connect(link_, &QPushButton::clicked, this, [this] {
    if (onPressed_)
      onPressed_();
  });
  setOnPressed(std::move(onPressed));
}

void WideAuthFooter::setOnPressed(std::function<void()> onPressed) {
  setButtonAction(link_, onPressed_, std::move(onPressed));
}

AuthFooterLink::AuthFooterLink(const QString& lead, const QString& link, std::function<void()> onPressed,
                               QWidget* parent)
    : QWidget(parent) {
  const LarkTextStyle style = AppTheme::of(this)->textTheme.bodySmall;
  lead_ = plainLabel(lead, style);
  // No layout manages this widget, so the children are parented by hand and positioned by place().
  lead_->setParent(this);
  link_ = linkButton(link, style, this);
  link_->setParent(this);
  connect(link_, &QPushButton::clicked, this, [this] {
    if (onPressed_)
      onPressed_();
  });
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Layouts consult heightForWidth() only when the size policy carries this flag; without it the
  // second line would get no room.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setOnPressed(std::move(onPressed));
}

void AuthFooterLink::setOnPressed(std::function<void()> onPressed) {
  setButtonAction(link_, onPressed_, std::move(onPressed));
}

// Measures and, with `apply`, positions in one function, so the height reported to the layout
// agrees with the geometry used. Take a lead of 120 by 16, a link of 60 by 20 and a gap of 4, 184
// in all. At width 200 they share a row 20 high, the lead at x 8, y 2 and the link at x 132. At
// width 150 they stack to a height of 36, the lead at x 15 and the link at x 45, y 16.
int AuthFooterLink::place(int width, bool apply) const {
  const QSize a = lead_->sizeHint();
  const QSize b = link_->sizeHint();
  const int gap = static_cast<int>(LarkTokens::builtIn().spaceXs);
  if (a.width() + gap + b.width() <= width) {
    const int height = std::max(a.height(), b.height());
    const int left = (width - a.width() - gap - b.width()) / 2;
    if (apply) {
      lead_->setGeometry(left, (height - a.height()) / 2, a.width(), a.height());
      link_->setGeometry(left + a.width() + gap, (height - b.height()) / 2, b.width(), b.height());
    }
    return height;
  }
  if (apply) {
    // A child wider than the row starts at 0 and is cut to the row's width.
    lead_->setGeometry(std::max(0, (width - a.width()) / 2), 0, std::min(width, a.width()), a.height());
    link_->setGeometry(std::max(0, (width - b.width()) / 2), a.height(), std::min(width, b.width()),
                       b.height());
  }
  return a.height() + b.height();
}

int AuthFooterLink::heightForWidth(int width) const {
  return place(width, false);
}

// Adds up the same widths that place() compares, and an exact fit counts as fitting, so the
// preferred size is the one-row form.
QSize AuthFooterLink::sizeHint() const {
  const int width =
      lead_->sizeHint().width() + static_cast<int>(LarkTokens::builtIn().spaceXs) + link_->sizeHint().width();
  return {width, place(width, false)};
}

void AuthFooterLink::resizeEvent(QResizeEvent*) {
  place(width(), true);
}

}  // namespace larkspan
