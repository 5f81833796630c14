#include "features/chat/presentation/media/voice_play_button.h"

#include "core/theme/focus_ring.h"
#include "core/theme/lark_tokens.h"
#include "features/chat/presentation/media/media_icons.h"

#include <QPainter>

namespace larkspan {

VoicePlayButton::VoicePlayButton(bool playing, std::function<void()> onPress, QWidget* parent)
    : QAbstractButton(parent), playing_(playing), onPress_(std::move(onPress)) {
  setFixedSize(kSize, kSize);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  new FocusRing(this, kSize / 2.0);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (onPress_)
      onPress_();
  });
  refresh();
}

void VoicePlayButton::setPlaying(bool playing) {
  playing_ = playing;
  refresh();
}

void VoicePlayButton::setOnPress(std::function<void()> onPress) {
  onPress_ = std::move(onPress);
  refresh();
}

void VoicePlayButton::refresh() {
  const QString label = playing_ ? QStringLiteral("Pause") : QStringLiteral("Play");
  setToolTip(label);
  setAccessibleName(label);
  setEnabled(static_cast<bool>(onPress_));
  update();
}

void VoicePlayButton::paintEvent(QPaintEvent*) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  QColor fill = tokens.accent;
  if (!isEnabled())
    fill.setAlphaF(0.5);
  painter.setBrush(fill);
  painter.drawEllipse(QRectF(rect()));
  const QRectF icon((kSize - kIcon) / 2.0, (kSize - kIcon) / 2.0, kIcon, kIcon);
  paintMediaIcon(painter, playing_ ? MediaIcon::pause : MediaIcon::play, icon, tokens.canvas);
}

}  // namespace larkspan
