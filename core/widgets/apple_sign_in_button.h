#pragma once

#include <QWidget>
#include <functional>

#include "core/widgets/sign_in_button_base.h"

namespace larkspan {

// A 14-px Apple logo in one colour, hidden from accessibility.
class AppleLogo : public QWidget {
  Q_OBJECT

 public:
  explicit AppleLogo(int size = 14, QWidget* parent = nullptr);
  QColor color() const { return color_; }
  void setColor(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};

// "Continue with Apple": an outlined button whose text, logo and outline are textPrimary, textMuted while
// disabled, with no press highlight. It has no action while busy, so it is then disabled and shows a
// ButtonProgress in place of the logo. Whether it is offered at all is its owner's decision.
class AppleSignInButton : public SignInButtonBase {
  Q_OBJECT

 public:
  AppleSignInButton(const QString& label, std::function<void()> onPressed, bool busy, int height,
                    QWidget* parent = nullptr);

  bool takesPresses() const override { return hasAction() && !isBusy(); }
  QColor foregroundColor() const;

 protected:
  qreal horizontalPadding() const override;
  LarkTextStyle labelStyle() const override;
  QColor progressColor() const override;
  void refresh() override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace larkspan
