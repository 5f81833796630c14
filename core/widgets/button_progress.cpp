/*
 * Animates a small turning arc and swaps a button's label for it while the button is busy. The
 * timer advances phase_, and paintEvent() derives both the arc's start and its length from that
 * counter. BusyButtonLabel funnels label and busy changes through apply(), which sets the text,
 * the accessible name and the look together, and it watches the button's resizes to keep the arc
 * centred. The button owns both the helper and its arc, as their QObject parent.
 */
#include "core/widgets/button_progress.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QTimer>

#include "core/theme/lark_style.h"
#include "core/widgets/accessible_node.h"

namespace larkspan {
namespace {

constexpr int kFrameMs = 16;
constexpr int kTurnFrames = 88;  // one turn of the arc in about 1.4 s

}  // namespace

ButtonProgress::ButtonProgress(std::optional<QColor> color, std::optional<QString> semanticLabel,
                               QWidget* parent)
    : QWidget(parent), color_(color), timer_(new QTimer(this)) {
  setFixedSize(kSize, kSize);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (semanticLabel) {
    setAccessibleRole(this, QAccessible::ProgressBar);
    setAccessibleName(*semanticLabel);
  } else {
    setAccessibilityHidden(this);
  }
  timer_->setInterval(kFrameMs);
  connect(timer_, &QTimer::timeout, this, [this] {
    // Start and length both repeat every 88 frames, so wrapping at 352, four whole turns, shows no
    // jump.
    phase_ = (phase_ + 1) % (kTurnFrames * 4);
    update();
  });
}

QColor ButtonProgress::color() const {
  return color_.value_or(LarkTokensContext::tokens(this).accentLight);
}

void ButtonProgress::setColor(std::optional<QColor> color) {
  color_ = color;
  update();
}

void ButtonProgress::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal stroke = LarkTokensContext::tokens(this).strokeThick;
  QPen pen(color(), stroke);
  pen.setCapStyle(Qt::FlatCap);
  painter.setPen(pen);
  // Inset by half the pen width, because the stroke straddles the arc and would be cut off at the
  // widget's edge.
  const QRectF box = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
  // The arc turns steadily while its length breathes between a short and a long sweep.
  const qreal t = static_cast<qreal>(phase_ % kTurnFrames) / kTurnFrames;
  // At phase 22, t is 0.25, so the arc spans 155 degrees and starts at -90; at phase 44 it peaks
  // at 270 degrees.
  const qreal sweep = 40 + 230 * (t < 0.5 ? t * 2 : (1 - t) * 2);
  const qreal start = -360.0 * phase_ / kTurnFrames;
  // drawArc takes sixteenths of a degree, and negative angles run clockwise.
  painter.drawArc(box, static_cast<int>(start * 16), static_cast<int>(-sweep * 16));
}

void ButtonProgress::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer_->start();
}

void ButtonProgress::hideEvent(QHideEvent* event) {
  timer_->stop();
  QWidget::hideEvent(event);
}

BusyButtonLabel::BusyButtonLabel(QAbstractButton* button, const QString& label, Options options)
    : QObject(button), button_(button), label_(label), options_(std::move(options)) {
  button_->installEventFilter(this);
  apply();
}

void BusyButtonLabel::setLabel(const QString& label) {
  label_ = label;
  apply();
}

void BusyButtonLabel::setBusy(bool busy) {
  if (busy == busy_) {
    return;
  }
  busy_ = busy;
  apply();
}

void BusyButtonLabel::apply() {
  button_->setText(label_);
  const QString name = busy_ ? options_.busySemanticLabel.value_or(options_.semanticLabel.value_or(label_))
                             : options_.semanticLabel.value_or(label_);
  button_->setAccessibleName(name);
  if (busy_) {
    // The label is made transparent instead of emptied, so its text stays set on the button.
    ButtonStyle hidden = options_.baseStyle.value_or(effectiveButtonStyle(button_));
    hidden.activeTextColor = Qt::transparent;
    hidden.restTextColor = Qt::transparent;
    hidden.disabledTextColor = Qt::transparent;
    setButtonStyle(button_, hidden);
    if (progress_ == nullptr) {
      progress_ = new ButtonProgress(options_.progressColor, std::nullopt, button_);
    }
    placeProgress();
    progress_->show();
  } else {
    // Without a baseStyle this clears the button's own look, so a custom look has to be passed in
    // the options.
    setButtonStyle(button_, options_.baseStyle);
    if (progress_ != nullptr) {
      progress_->hide();
    }
  }
}

void BusyButtonLabel::placeProgress() {
  if (progress_ == nullptr) {
    return;
  }
  progress_->move((button_->width() - ButtonProgress::kSize) / 2,
                  (button_->height() - ButtonProgress::kSize) / 2);
}

bool BusyButtonLabel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == button_ && event->type() == QEvent::Resize) {
    placeProgress();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace larkspan
