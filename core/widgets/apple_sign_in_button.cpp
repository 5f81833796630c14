/*
 * Draws a sign-in button with an outline, a label and a vector logo in one shared colour.
 * refresh() derives the enabled state from takesPresses() and then hands the resulting foreground
 * colour to the logo, while paintEvent() works out the colour again for outline and text. The logo
 * is a widget that paints itself, so the button's own painting leaves it out.
 */
#include "core/widgets/apple_sign_in_button.h"

#include <QPainter>
#include <QPainterPath>

#include "core/widgets/accessible_node.h"

namespace larkspan {
namespace {

// An apple with a bite on its right and a leaf, on a 24-unit grid.
QPainterPath appleShape() {
  QPainterPath body;
  body.moveTo(12, 7.6);
  body.cubicTo(10.6, 6.5, 8.6, 6.3, 7.0, 7.1);
  body.cubicTo(4.6, 8.4, 4.0, 11.6, 4.8, 14.5);
  body.cubicTo(5.6, 17.5, 7.6, 20.6, 9.4, 20.7);
  body.cubicTo(10.4, 20.7, 10.9, 20.1, 12.0, 20.1);
  body.cubicTo(13.1, 20.1, 13.6, 20.7, 14.6, 20.7);
  body.cubicTo(16.4, 20.6, 18.0, 18.1, 19.0, 15.6);
  body.cubicTo(17.3, 14.9, 16.3, 13.3, 16.4, 11.6);
  body.cubicTo(16.5, 10.1, 17.3, 8.9, 18.4, 8.2);
  body.cubicTo(17.3, 6.8, 15.7, 6.3, 14.4, 6.5);
  body.cubicTo(13.5, 6.6, 12.8, 7.1, 12.0, 7.6);
  body.closeSubpath();
  QPainterPath leaf;
  leaf.moveTo(12.2, 6.0);
  leaf.cubicTo(12.1, 4.4, 13.3, 2.8, 15.0, 2.5);
  leaf.cubicTo(15.1, 4.2, 13.9, 5.8, 12.2, 6.0);
  leaf.closeSubpath();
  // Joined into one path so a single fillPath covers body and leaf.
  return body.united(leaf);
}

}  // namespace

AppleLogo::AppleLogo(int size, QWidget* parent) : QWidget(parent) {
  setFixedSize(size, size);
  setAccessibilityHidden(this);
}

void AppleLogo::setColor(const QColor& color) {
  color_ = color;
  update();
}

void AppleLogo::paintEvent(QPaintEvent*) {
  // Built on the first paint and shared by every logo; only scale and colour differ. At size 14
  // the factor is 14 / 24, so x = 12 lands on pixel 7.
  static const QPainterPath shape = appleShape();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(width() / 24.0, height() / 24.0);
  painter.fillPath(shape, color_);
}

AppleSignInButton::AppleSignInButton(const QString& label, std::function<void()> onPressed, bool busy,
                                     int height, QWidget* parent)
    : SignInButtonBase(label, std::move(onPressed), busy, height, new AppleLogo(14), parent) {
  // Called from this constructor body because a virtual call made in the base constructor would
  // not reach this class's refresh().
  refresh();
}

qreal AppleSignInButton::horizontalPadding() const {
  return AppTheme::of(this)->outlinedButton.padding.left();
}

LarkTextStyle AppleSignInButton::labelStyle() const {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  return AppTheme::of(this)->textTheme.bodyLarge.withWeight(tokens.weightStrong).withColor(foregroundColor());
}

QColor AppleSignInButton::progressColor() const {
  return LarkTokensContext::tokens(this).accentLight;
}

QColor AppleSignInButton::foregroundColor() const {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  return isEnabled() ? tokens.textPrimary : tokens.textMuted;
}

void AppleSignInButton::refresh() {
  // Must come before the logo is coloured, since foregroundColor() depends on isEnabled().
  setEnabled(takesPresses());
  if (auto* logo = findChild<AppleLogo*>()) {
    logo->setColor(foregroundColor());
  }
  SignInButtonBase::refresh();
}

void AppleSignInButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const AppThemePtr theme = AppTheme::of(this);
  strokeInside(painter, QRectF(rect()), theme->outlinedButton.radius, side(foregroundColor()));
  drawTextLine(painter, labelRect(), text(), labelStyle());
}

}  // namespace larkspan
