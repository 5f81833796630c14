#pragma once

#include "core/widgets/labeled_field.h"
#include "features/auth/presentation/auth_form_state.h"

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace larkspan {

class AppleSignInButton;
class DecoratedField;
class GoogleSignInButton;

// What Enter does in a form field: move to the next field, or submit ("send", "done").
enum class FieldInputAction { next, send, done };

// The "Email" field of the auth pages: a labelled one-line field with the inline-error decoration, the
// e-mail keyboard, no autocorrection and the autofill hint "email".
class AuthEmailField : public LabeledField {
  Q_OBJECT

 public:
  struct Options {
    std::optional<QString> errorText;
    FieldInputAction inputAction = FieldInputAction::next;
    std::function<void(const QString&)> onChanged;
    std::function<void()> onSubmitted;
    bool enabled = true;
  };

  explicit AuthEmailField(Options options, QWidget* parent = nullptr);

  QLineEdit* lineEdit() const { return edit_; }
  DecoratedField* decorated() const { return decorated_; }
  void setErrorText(const std::optional<QString>& errorText);
  void setFieldEnabled(bool enabled);

 private:
  Options options_;
  QLineEdit* edit_;
  DecoratedField* decorated_;
};

// The filled primary button of the auth pages: wide windows at least 44 high, padded by spaceXl and as wide
// as its label, at the start; narrow ones full width and at least 48 high. No action disables it.
class AuthPrimaryButton : public QPushButton {
  Q_OBJECT

 public:
  AuthPrimaryButton(const QString& label, std::function<void()> onPressed, bool wide,
                    QWidget* parent = nullptr);

  void setOnPressed(std::function<void()> onPressed);
  void setWide(bool wide);
  bool isWideLayout() const { return wide_; }
  // Where the owner puts it in a column: at the start when wide, stretched otherwise.
  Qt::Alignment columnAlignment() const { return wide_ ? Qt::AlignLeft : Qt::Alignment(); }

 private:
  std::function<void()> onPressed_;
  bool wide_;
};

// "Continue with Google" and, when asked, "Continue with Apple", stacked spaceMd apart, 44 high when compact
// and 48 otherwise. While an action runs both take no action, and the running one shows its spinner.
class SocialSignInButtons : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    bool compact = false;
    bool showApple = false;
    std::optional<AuthBusyAction> busy;
    std::function<void()> onGoogle;
    std::function<void()> onApple;
  };

  explicit SocialSignInButtons(Options options, QWidget* parent = nullptr);

  void setBusy(std::optional<AuthBusyAction> busy);
  GoogleSignInButton* google() const { return google_; }
  AppleSignInButton* apple() const { return apple_; }

 private:
  Options options_;
  GoogleSignInButton* google_;
  AppleSignInButton* apple_ = nullptr;
};

// The wide pages' footer: the lead text in label-large muted, then the link label as a text button on the
// same baseline, with no padding.
class WideAuthFooter : public QWidget {
  Q_OBJECT

 public:
  WideAuthFooter(const QString& lead, const QString& link, std::function<void()> onPressed,
                 QWidget* parent = nullptr);

  QPushButton* link() const { return link_; }
  void setOnPressed(std::function<void()> onPressed);

 private:
  std::function<void()> onPressed_;
  QLabel* lead_;
  QPushButton* link_;
};

// The narrow pages' footer: the lead text and the link side by side in body-small, centred, the link going
// onto a second line when the row is short.
class AuthFooterLink : public QWidget {
  Q_OBJECT

 public:
  AuthFooterLink(const QString& lead, const QString& link, std::function<void()> onPressed,
                 QWidget* parent = nullptr);

  QPushButton* link() const { return link_; }
  void setOnPressed(std::function<void()> onPressed);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int place(int width, bool apply) const;

  std::function<void()> onPressed_;
  QLabel* lead_;
  QPushButton* link_;
};

// A text button that runs `onPressed` when set and is disabled without it.
void setButtonAction(QPushButton* button, std::function<void()>& slot, std::function<void()> action);

}  // namespace larkspan
