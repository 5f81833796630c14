#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;
#include <QPushButton>

namespace larkspan {

class DecoratedField;
class LabeledField;

// A one-line password field with the inline-error decoration and an optional "Show"/"Hide" toggle inside its
// end. It starts obscured (every character shown as "•", body-large in muted text) and keeps that state for
// as long as it lives, whatever inputs it is given later.
//
// Accessibility: inside a LabeledField the field is announced by that label (the LabeledField names it);
// elsewhere by `semanticLabel`.
class PasswordField : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    bool showToggle = true;
    std::optional<QString> errorText;
    std::function<void(const QString&)> onSubmitted;  // Return (the done action)
    std::function<void(const QString&)> onChanged;
    QStringList autofillHints;  // "password", or "newPassword" where a new one is chosen
    QString semanticLabel;
    bool enabled = true;
  };

  explicit PasswordField(Options options, QWidget* parent = nullptr);

  // The text controller: read and set the text here.
  QLineEdit* lineEdit() const { return edit_; }
  DecoratedField* decorated() const { return decorated_; }
  // Null without the toggle.
  QPushButton* toggle() const { return toggle_; }

  bool isObscured() const { return obscured_; }
  // Rebuilds from new inputs; the obscured state stays.
  void setOptions(Options options);
  const Options& options() const { return options_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  void flip();
  void applyObscuring();
  void applyName();
  void followScope();

  Options options_;
  bool obscured_ = true;
  QLineEdit* edit_;
  DecoratedField* decorated_;
  QPointer<QPushButton> toggle_;
  QPointer<LabeledField> scope_;
  QMetaObject::Connection scopeConnection_;
};

}  // namespace larkspan
