#pragma once

#include <QWidget>
#include <functional>

#include "core/widgets/sign_in_button_base.h"

class QPainter;

namespace larkspan {

// Google's four-colour "G" as published for sign-in buttons, drawn from fixed paths, scaled to the shorter
// side of `box` and centred in it.
struct GoogleMarkPainter {
  static void paint(QPainter& painter, const QRectF& box);
};

// The mark as a view, `size` square (17 on the sign-in button); hidden from accessibility.
class GoogleMark : public QWidget {
  Q_OBJECT

 public:
  explicit GoogleMark(int size = 17, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// "Continue with Google": a light button with the mark, one accessibility node announced as a button.
// It looks enabled while it has an action or is busy, takes presses only with an action and while not busy,
// and is announced as enabled whenever it has an action. Owners pass it busy without an action while the
// sign-in runs; then it keeps its light look with a dark spinner, is announced disabled and ignores presses.
class GoogleSignInButton : public SignInButtonBase {
  Q_OBJECT

 public:
  GoogleSignInButton(const QString& label, std::function<void()> onPressed, bool busy, int height,
                     QWidget* parent = nullptr);

  bool looksEnabled() const { return hasAction() || isBusy(); }
  bool takesPresses() const override { return hasAction() && !isBusy(); }
  QColor fillColor() const;
  QColor labelColor() const;

 protected:
  qreal horizontalPadding() const override;
  LarkTextStyle labelStyle() const override;
  QColor progressColor() const override;
  void refresh() override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace larkspan
