/*
 * Draws the button's mark, fill and label, and supplies the padding, text style and colours that
 * its base class asks for through overrides. Two separate tests steer it: having an action decides
 * whether the widget is enabled, while having an action or being busy decides how it looks. A busy
 * button without an action is therefore disabled but keeps its enabled colours.
 */
#include "core/widgets/google_sign_in_button.h"

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include "core/widgets/accessible_node.h"

namespace larkspan {
namespace {

// The 48 x 48 design: red, blue, yellow and green paths.
constexpr char kGoogleMarkSvg[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48">)"
    R"(<path fill="#EA4335" d="M24 9.5c3.54 0 6.71 1.22 9.21 3.6l6.85-6.85C35.9 2.38 30.47 0 24 0 14.62 0 6.51 5.38 )"
    R"(2.56 13.22l7.98 6.19C12.43 13.72 17.74 9.5 24 9.5z"/>)"
    R"(<path fill="#4285F4" d="M46.98 24.55c0-1.57-.15-3.09-.38-4.55H24v9.02h12.94c-.58 2.96-2.26 5.48-4.78 )"
    R"(7.18l7.73 6c4.51-4.18 7.09-10.36 7.09-17.65z"/>)"
    R"(<path fill="#FBBC05" d="M10.53 28.59c-.48-1.45-.76-2.99-.76-4.59s.27-3.14.76-4.59l-7.98-6.19C.92 16.46 0 )"
    R"(20.12 0 24c0 3.88.92 7.54 2.56 10.78l7.97-6.19z"/>)"
    R"(<path fill="#34A853" d="M24 48c6.48 0 11.93-2.13 15.89-5.81l-7.73-6c-2.15 1.45-4.92 2.3-8.16 2.3-6.26 )"
    R"(0-11.57-4.22-13.47-9.91l-7.98 6.19C6.51 42.62 14.62 48 24 48z"/>)"
    R"(</svg>)";

}  // namespace

// One renderer serves all calls. Its byte array refers to the static text without copying it, and
// the length leaves out the terminating zero.
void GoogleMarkPainter::paint(QPainter& painter, const QRectF& box) {
  // Parsed once; the paths never change.
  static QSvgRenderer renderer(QByteArray::fromRawData(kGoogleMarkSvg, sizeof(kGoogleMarkSvg) - 1));
  // A box of 20 x 17 gives a 17 x 17 target that starts 1.5 from the left.
  const qreal side = std::min(box.width(), box.height());
  const QRectF target(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
  renderer.render(&painter, target);
}

GoogleMark::GoogleMark(int size, QWidget* parent) : QWidget(parent) {
  setFixedSize(size, size);
  setAccessibilityHidden(this);
}

void GoogleMark::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  GoogleMarkPainter::paint(painter, QRectF(rect()));
}

GoogleSignInButton::GoogleSignInButton(const QString& label, std::function<void()> onPressed, bool busy,
                                       int height, QWidget* parent)
    : SignInButtonBase(label, std::move(onPressed), busy, height, new GoogleMark(17), parent) {
  setAccessibleRole(this, QAccessible::Button);
  // The base constructor cannot reach this class's override, so the enabled state is first set
  // from the action here.
  refresh();
}

qreal GoogleSignInButton::horizontalPadding() const {
  return LarkTokensContext::tokens(this).spaceMd;
}

LarkTextStyle GoogleSignInButton::labelStyle() const {
  return AppTheme::of(this)->textTheme.bodyLarge.withColor(labelColor());
}

QColor GoogleSignInButton::progressColor() const {
  // While busy looksEnabled() is true and the fill is textPrimary, so the spinner takes the colour
  // the label has on that fill.
  return LarkTokensContext::tokens(this).canvas;
}

QColor GoogleSignInButton::fillColor() const {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  // labelColor() switches on the same test; the two must change together to keep the text readable
  // on its fill.
  return looksEnabled() ? tokens.textPrimary : tokens.border;
}

QColor GoogleSignInButton::labelColor() const {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  return looksEnabled() ? tokens.canvas : tokens.textMuted;
}

void GoogleSignInButton::refresh() {
  // Announced (and focusable) as enabled exactly while it has an action.
  setEnabled(hasAction());
  // Runs last, so the enabled state is already up to date when the base class refreshes.
  SignInButtonBase::refresh();
}

void GoogleSignInButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), tokens.radiusMedium, tokens.radiusMedium);
  // The clip stays set for the label as well, which keeps the text inside the rounded corners.
  painter.setClipPath(clip);
  painter.fillPath(clip, fillColor());
  drawTextLine(painter, labelRect(), text(), labelStyle());
}

}  // namespace larkspan
