/*
 * Wraps a line edit in a decorated field and keeps its look in step with the options and the
 * obscured state. setOptions() and the toggle's flip() both end in rebuild(), which reapplies
 * everything to the same line edit, so the typed text survives. Only flip() changes the obscured
 * state. The accessible name is shared with an enclosing LabeledField, which followScope() looks
 * up again on each rebuild and whenever this widget gets a new parent.
 */
#include "core/widgets/password_field.h"

#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/labeled_field.h"

namespace larkspan {
namespace {

// "•" (U+2022) for every hidden character, whatever the platform style prefers.
const QString kObscuringSheet = QStringLiteral("QLineEdit { lineedit-password-character: 8226; }");

}  // namespace

PasswordField::PasswordField(Options options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      edit_(new QLineEdit),
      decorated_(new DecoratedField(edit_)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(decorated_);
  setFocusProxy(edit_);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

  // The owner's actions see the text unchanged; they are looked up on each event so new options take effect.
  connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // textChanged also fires when code sets the text, so onChanged is not limited to typing.
    if (options_.onChanged) {
      options_.onChanged(text);
    }
  });
  connect(edit_, &QLineEdit::returnPressed, this, [this] {
    if (options_.onSubmitted) {
      options_.onSubmitted(edit_->text());
    }
  });
  rebuild();
}

void PasswordField::setOptions(Options options) {
  options_ = std::move(options);
  rebuild();
}

void PasswordField::rebuild() {
  edit_->setProperty("autofillHints", options_.autofillHints);
  edit_->setEnabled(options_.enabled);
  decorated_->setDecoration(inlineErrorDecoration(options_.errorText));

  // The button is made once and kept, since a click on it reaches this method through flip() while
  // its signal is still being delivered. Its caption is left to applyObscuring(), which therefore
  // runs after this block.
  if (options_.showToggle && toggle_ == nullptr) {
    auto* toggle = new QPushButton;
    toggle->setFlat(true);
    setButtonKind(toggle, ButtonKind::Text);
    ButtonStyle look = AppTheme::of(this)->textButton;
    look.textStyle = AppTheme::of(this)->textTheme.labelLarge;
    look.minimumSize = QSizeF(48, 44);
    look.tapTargetSize = TapTargetSize::ShrinkWrap;
    setButtonStyle(toggle, look);
    toggle->setCursor(Qt::PointingHandCursor);
    connect(toggle, &QPushButton::clicked, this, &PasswordField::flip);
    toggle_ = toggle;
    decorated_->setTrailing(toggle, LarkTokensContext::tokens(this).spaceXs);
  } else if (!options_.showToggle && toggle_ != nullptr) {
    decorated_->setTrailing(nullptr);
  }
  if (toggle_ != nullptr) {
    toggle_->setEnabled(options_.enabled);
  }
  applyObscuring();
  followScope();
}

void PasswordField::flip() {
  obscured_ = !obscured_;
  rebuild();
}

void PasswordField::applyObscuring() {
  const AppThemePtr theme = AppTheme::of(this);
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  // No prediction or correction ever; while obscured the text is also kept out of input-method memory.
  Qt::InputMethodHints hints = Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData;
  if (obscured_) {
    hints |= Qt::ImhHiddenText;
  }
  edit_->setInputMethodHints(hints);
  if (obscured_) {
    // Compared first so that an unchanged sheet is not applied again on each rebuild. The sheet
    // may stay after the text is revealed, since its character is used only in a masking echo
    // mode.
    if (edit_->styleSheet() != kObscuringSheet) {
      edit_->setStyleSheet(kObscuringSheet);
    }
    edit_->setEchoMode(QLineEdit::Password);
    applyTextStyle(edit_, theme->textTheme.bodyLarge.withColor(tokens.textMuted));
  } else {
    edit_->setEchoMode(QLineEdit::Normal);
    applyTextStyle(edit_, theme->textField.inputStyle);
  }
  if (toggle_ != nullptr) {
    toggle_->setText(obscured_ ? tr("Show") : tr("Hide"));
    toggle_->setAccessibleName(obscured_ ? tr("Show password") : tr("Hide password"));
  }
}

void PasswordField::applyName() {
  // An enclosing label that is empty still counts, because labelOf() gives a set optional for it.
  if (LabeledField::labelOf(this)) {
    return;  // the enclosing LabeledField names the field
  }
  edit_->setAccessibleName(options_.semanticLabel);
}

void PasswordField::followScope() {
  LabeledField* scope = LabeledField::scopeOf(this);
  if (scope != scope_) {
    // Dropping the old connection keeps a former scope from calling back after a move. On the
    // first run the connection is empty and disconnect() does nothing.
    disconnect(scopeConnection_);
    scope_ = scope;
    if (scope != nullptr) {
      scopeConnection_ = connect(scope, &LabeledField::labelChanged, this, [this] { applyName(); });
    }
  }
  applyName();
}

void PasswordField::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ParentChange) {
    followScope();
  }
  QWidget::changeEvent(event);
}

}  // namespace larkspan
