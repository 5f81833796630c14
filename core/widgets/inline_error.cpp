/*
 * Shows an error message beside a drawn icon, and ties such a message to a line edit. Measuring
 * and painting go through the same text layout helper, so the height reported to the parent layout
 * matches the lines drawn. DecoratedField passes its decoration on to the field's error state and
 * to the message below it, and places an optional trailing control inside the field by hand. An
 * event filter on the field repeats that placement when the field's size or the control's needs
 * change.
 */
#include "core/widgets/inline_error.h"

#include <QAccessible>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/widgets/accessible_node.h"

namespace larkspan {
namespace {

// Lays `text` out in `style` wrapped to `width`, one line every lineHeightPixels().
qreal layoutText(QTextLayout& layout, const LarkTextStyle& style, qreal width) {
  layout.setFont(style.font);
  QTextOption option;
  // Breaks inside a word only where the word alone is wider than the line.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  const QFontMetricsF metrics(style.font);
  const qreal lineBox = style.lineHeightPixels();
  // A text line puts its baseline one ascent below its position. With a style baseline of 15 and
  // an ascent of 12, each line moves down by 3.
  const qreal top = style.baseline() - metrics.ascent();
  qreal y = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // Callers clamp a too narrow width to 0; a line still needs a positive width here.
    line.setLineWidth(std::max<qreal>(1, width));
    line.setPosition(QPointF(0, y + top));
    y += lineBox;
  }
  layout.endLayout();
  // The line count times the line box: three lines of 20 give 60, and no lines give 0.
  return y;
}

}  // namespace

InlineError::InlineError(const QString& message, QWidget* parent) : QWidget(parent), message_(message) {
  setAccessibleRole(this, QAccessible::AlertMessage);
  setAccessibleName(message_);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  // Without this flag a parent layout would not ask heightForWidth(), and wrapped lines would be
  // cut off.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void InlineError::setMessage(const QString& message) {
  if (message == message_) {
    return;
  }
  message_ = message;
  setAccessibleName(message_);
  updateGeometry();
  update();
  // A hidden message is announced by showEvent() once it appears; announcing it here too would
  // speak it twice.
  if (isVisible()) {
    announceLiveRegion(this);
  }
}

LarkTextStyle InlineError::style() const {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  return AppTheme::of(this)->textTheme.labelLarge.withColor(tokens.accentLight);
}

// One line of the message: the label-large size (the user's text scale is 1 on the desktop) times its line
// height, so the icon sits on the first line however far the message wraps.
qreal InlineError::lineBoxHeight() const {
  return style().lineHeightPixels();
}

qreal InlineError::textHeight(qreal width) const {
  // An empty message still takes one line, which leaves room for the icon.
  if (message_.isEmpty()) {
    return lineBoxHeight();
  }
  QTextLayout layout(message_);
  return std::max(lineBoxHeight(), layoutText(layout, style(), width));
}

QRectF InlineError::iconRect() const {
  const qreal box = lineBoxHeight();
  // Centred in the first line box: an icon of 16 in a box of 20 starts at 2.
  return QRectF(0, (box - kIconSize) / 2, kIconSize, kIconSize);
}

QRectF InlineError::textRect() const {
  const qreal left = kIconSize + LarkTokensContext::tokens(this).spaceXs;
  const qreal width = std::max<qreal>(0, this->width() - left);
  return QRectF(left, 0, width, textHeight(width));
}

int InlineError::heightForWidth(int width) const {
  const qreal left = kIconSize + LarkTokensContext::tokens(this).spaceXs;
  // The small deduction absorbs floating-point error, so a height of 40.0000001 gives 40 and not
  // 41.
  return static_cast<int>(std::ceil(textHeight(std::max<qreal>(0, width - left)) - 0.001));
}

QSize InlineError::sizeHint() const {
  const LarkTextStyle s = style();
  const qreal left = kIconSize + LarkTokensContext::tokens(this).spaceXs;
  // Measures the message on a single line, so the hint is the width at which nothing needs to
  // wrap.
  const qreal textWidth = QFontMetricsF(s.font).horizontalAdvance(message_);
  const int width = static_cast<int>(std::ceil(left + textWidth));
  return QSize(width, heightForWidth(width));
}

QSize InlineError::minimumSizeHint() const {
  return QSize(static_cast<int>(kIconSize), static_cast<int>(std::ceil(lineBoxHeight())));
}

void InlineError::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const LarkTextStyle s = style();

  // The error-outline glyph: a ring with an exclamation mark, drawn on a 24-unit grid.
  const QRectF icon = iconRect();
  const qreal unit = icon.width() / 24;
  painter.setPen(QPen(s.color, 2 * unit));
  painter.setBrush(Qt::NoBrush);
  // The 2-unit pen is centred on a circle of radius 9, so the ring reaches from 2 to 22 on the
  // grid. The bar and the dot below span 11 to 13, centred on 12.
  painter.drawEllipse(icon.adjusted(3 * unit, 3 * unit, -3 * unit, -3 * unit));
  painter.setPen(Qt::NoPen);
  painter.setBrush(s.color);
  painter.drawRect(QRectF(icon.left() + 11 * unit, icon.top() + 7 * unit, 2 * unit, 6 * unit));
  painter.drawRect(QRectF(icon.left() + 11 * unit, icon.top() + 15 * unit, 2 * unit, 2 * unit));

  const QRectF text = textRect();
  QTextLayout layout(message_);
  layoutText(layout, s, text.width());
  painter.setPen(s.color);
  layout.draw(&painter, text.topLeft());
}

void InlineError::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events also arrive when a hidden ancestor is shown, so the message is announced then as
  // well.
  announceLiveRegion(this);
}

void InlineError::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    updateGeometry();
  }
  QWidget::changeEvent(event);
}

InputDecoration inlineErrorDecoration(const std::optional<QString>& message) {
  return InputDecoration{message};
}

DecoratedField::DecoratedField(QLineEdit* field, QWidget* parent)
    : QWidget(parent), field_(field), error_(new InlineError) {
  // Adding the field and the message to this layout makes both children of this widget, which then
  // owns them.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(static_cast<int>(std::round(LarkTokensContext::tokens(this).spaceXs)));
  layout->addWidget(field_);
  layout->addWidget(error_);
  error_->hide();
  field_->installEventFilter(this);
  // Focus given to the wrapper goes to the line edit.
  setFocusProxy(field_);
}

void DecoratedField::setDecoration(const InputDecoration& decoration) {
  decoration_ = decoration;
  // An empty string still counts as an error, shown as the icon alone; only an absent text clears
  // it.
  const bool error = decoration.errorText.has_value();
  setFieldError(field_, error);
  if (error) {
    // Set before the message is shown, so that a newly appearing error is announced once, with its
    // new text.
    error_->setMessage(*decoration.errorText);
  }
  error_->setVisible(error);
}

void DecoratedField::setTrailing(QWidget* control, qreal endPadding) {
  // The previous control is owned here and deleted; passing null just removes it.
  if (trailing_ != nullptr) {
    delete trailing_;
  }
  trailing_ = control;
  trailingPadding_ = endPadding;
  if (control != nullptr) {
    // As a child of the field the control uses the field's coordinates. Reparenting also hides a
    // widget, hence the show below.
    control->setParent(field_);
    // In a field not shown yet the control shows with it: showing it now would lay it out on its own first.
    if (control->isHidden())
      control->show();
  }
  placeTrailing();
}

void DecoratedField::placeTrailing() {
  if (trailing_ == nullptr) {
    field_->setTextMargins(0, 0, 0, 0);
    return;
  }
  const QSize size = trailing_->sizeHint();
  const int pad = static_cast<int>(std::round(trailingPadding_));
  const int height = std::min(size.height(), field_->height());
  // In a field of 300 x 40, a control of 60 x 32 with padding 8 sits at (232, 4), and the text
  // keeps a right margin of 68.
  trailing_->setGeometry(field_->width() - pad - size.width(), (field_->height() - height) / 2, size.width(),
                         height);
  field_->setTextMargins(0, 0, size.width() + pad, 0);
}

bool DecoratedField::eventFilter(QObject* watched, QEvent* event) {
  // A trailing button that changes its text asks its parent, the field, for a new layout.
  if (watched == field_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
    placeTrailing();
  }
  // The base filter returns false, so the field still handles the event itself.
  return QWidget::eventFilter(watched, event);
}

}  // namespace larkspan
