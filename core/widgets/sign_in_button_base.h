#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <functional>

#include "core/theme/app_theme.h"

namespace larkspan {

class ButtonProgress;
class FocusRing;

// What the Google and Apple sign-in buttons share: a content row centred in the button (a leading mark, or
// a ButtonProgress while busy; a gap of spaceMd; the label on one line, elided), an optional action, a busy
// flag and a fixed minimum height. Subclasses decide the look and when the button takes presses.
class SignInButtonBase : public QAbstractButton {
  Q_OBJECT

 public:
  void setOnPressed(std::function<void()> onPressed);
  bool hasAction() const { return static_cast<bool>(onPressed_); }
  void setBusy(bool busy);
  bool isBusy() const { return busy_; }
  int buttonHeight() const { return height_; }

  // Whether a press now runs the action.
  virtual bool takesPresses() const = 0;

  QWidget* leading() const;
  ButtonProgress* progress() const { return progress_; }
  // Where the label is drawn.
  QRectF labelRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  SignInButtonBase(const QString& label, std::function<void()> onPressed, bool busy, int height,
                   QWidget* mark, QWidget* parent);

  virtual qreal horizontalPadding() const = 0;
  virtual LarkTextStyle labelStyle() const = 0;
  virtual QColor progressColor() const = 0;
  // Called whenever the action or busy flag changes.
  virtual void refresh();

  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void layoutRow();
  qreal leadingWidth() const;

  std::function<void()> onPressed_;
  bool busy_ = false;
  int height_;
  QWidget* mark_;
  ButtonProgress* progress_;
  FocusRing* ring_;
};

}  // namespace larkspan
