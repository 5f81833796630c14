#include "features/chat/presentation/media/voice_waveform.h"

#include "core/theme/lark_tokens.h"

#include <QPainter>

namespace larkspan {

VoiceWaveform::VoiceWaveform(double progress, QWidget* parent) : QWidget(parent), progress_(progress) {
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VoiceWaveform::setProgress(double progress) {
  if (progress_ == progress)
    return;
  progress_ = progress;
  update();
}

bool VoiceWaveform::played(int bar, double progress) {
  return (bar + 0.5) / static_cast<double>(kHeights.size()) <= progress;
}

QSize VoiceWaveform::sizeHint() const {
  const int bars = static_cast<int>(kHeights.size());
  return {bars * kBar + (bars - 1) * kGap, kHeight};
}

void VoiceWaveform::paintEvent(QPaintEvent*) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < static_cast<int>(kHeights.size()); ++i) {
    painter.setBrush(played(i, progress_) ? tokens.accent : tokens.textMuted);
    const QRectF bar(i * (kBar + kGap), kHeight - kHeights[i], kBar, kHeights[i]);
    painter.drawRoundedRect(bar, 1, 1);
  }
}

}  // namespace larkspan
