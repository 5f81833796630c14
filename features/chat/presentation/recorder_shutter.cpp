/*
 * Draws a round record button from one flag: setRecording() stores it, updates the accessible name
 * and asks for a repaint, and paintEvent() chooses the mark's shape from it.
 */
#include "features/chat/presentation/recorder_shutter.h"

#include "core/theme/focus_ring.h"
#include "core/theme/lark_tokens.h"

#include <QPainter>

namespace larkspan {

RecorderShutter::RecorderShutter(QWidget* parent) : QAbstractButton(parent) {
  setFixedSize(72, 72);
  setFocusPolicy(Qt::StrongFocus);
  new FocusRing(this, 36.0);
  setRecording(false);
}

void RecorderShutter::setRecording(bool recording) {
  recording_ = recording;
  setAccessibleName(recording ? QStringLiteral("Stop recording") : QStringLiteral("Start recording"));
  update();
}

void RecorderShutter::paintEvent(QPaintEvent*) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled())
    painter.setOpacity(0.5);
  const qreal ring = 4;
  painter.setPen(QPen(tokens.textPrimary, ring));
  painter.setBrush(Qt::NoBrush);
  // The pen is centred on its path, so an inset of half its 4 px keeps the whole ring inside the
  // widget.
  painter.drawEllipse(QRectF(rect()).adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
  painter.setPen(Qt::NoPen);
  painter.setBrush(tokens.accent);
  const QRectF mark(21, 21, 30, 30);
  // Half of the mark's 30 px makes a full circle.
  const qreal radius = recording_ ? 6 : 15;
  painter.drawRoundedRect(mark, radius, radius);
}

}  // namespace larkspan
