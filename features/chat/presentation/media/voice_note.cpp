#include "features/chat/presentation/media/voice_note.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_tokens.h"
#include "features/chat/domain/media_providers.h"
#include "features/chat/presentation/media/voice_play_button.h"
#include "features/chat/presentation/media/voice_waveform.h"
#include "platform/state/provider_container.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace larkspan {

VoiceNote::VoiceNote(state::ProviderContainer& container, MediaItem item, QWidget* parent)
    : QWidget(parent), container_(container), item_(std::move(item)) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const auto theme = AppTheme::of(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(qRound(tokens.spaceXs));
  auto* row = new QHBoxLayout;
  row->setSpacing(qRound(tokens.spaceSm));
  button_ = new VoicePlayButton(
      false, [this] { toggle(); }, this);
  waveform_ = new VoiceWaveform(0, this);
  duration_ = new QLabel(this);
  const LarkTextStyle style = theme->textTheme.bodySmall.withColor(tokens.textSecondary());
  applyTextStyle(duration_, style);
  row->addWidget(button_);
  row->addWidget(waveform_, 0, Qt::AlignVCenter);
  row->addWidget(duration_);
  row->addStretch();
  column->addLayout(row);
  errorLabel_ = new QLabel(this);
  applyTextStyle(errorLabel_, theme->textTheme.bodySmall.withColor(tokens.accentLight));
  errorLabel_->hide();
  column->addWidget(errorLabel_);
  refresh();
}

VoiceNote::~VoiceNote() {
  release();
}

void VoiceNote::release() {
  if (!playback_)
    return;
  playback_->removeListener(listener_);
  playback_->dispose();
  playback_.reset();
}

std::optional<std::chrono::milliseconds> VoiceNote::duration() const {
  if (playback_ && playback_->ready() && playback_->length())
    return playback_->length();
  if (item_.durationMs)
    return std::chrono::milliseconds(*item_.durationMs);
  return std::nullopt;
}

double VoiceNote::progress() const {
  const auto length = duration();
  if (!playback_ || !length || *length < std::chrono::seconds(1))
    return 0;
  return std::clamp(static_cast<double>(playback_->position().count()) / static_cast<double>(length->count()),
                    0.0, 1.0);
}

QString VoiceNote::durationText() const {
  return duration_->text();
}

void VoiceNote::refresh() {
  duration_->setText(durationLabel(duration().value_or(std::chrono::milliseconds(0))));
  waveform_->setProgress(progress());
  button_->setPlaying(playback_ && playback_->playing());
  // Disabled only while the playback is being opened.
  button_->setOnPress(loading_ ? std::function<void()>() : [this] { toggle(); });
  errorLabel_->setText(error_.value_or(QString()));
  errorLabel_->setVisible(error_.has_value());
}

void VoiceNote::toggle() {
  if (playback_) {
    if (playback_->playing())
      playback_->pause();
    else
      playback_->play();
    refresh();
    return;
  }
  if (loading_)
    return;
  const std::optional<QString> path = item_.displayPath ? item_.displayPath : item_.originalPath;
  if (!path)
    return;
  loading_ = true;
  error_.reset();
  refresh();
  open(QPointer<VoiceNote>(this), *path);
}

QCoro::Task<void> VoiceNote::open(QPointer<VoiceNote> view, QString path) {
  auto repository = view->container_.read(mediaRepositoryProvider);
  auto player = view->container_.read(mediaPlayerProvider);
  std::shared_ptr<MediaPlayback> playback;
  bool failed = false;
  try {
    const QString address = co_await repository->urlOf(path);
    playback = co_await player->open(address);
  } catch (...) {
    failed = true;
  }
  if (!view) {
    if (playback)
      playback->dispose();
    co_return;
  }
  VoiceNote* note = view.data();
  note->loading_ = false;
  if (failed || !playback) {
    note->error_ = QStringLiteral("This voice note could not be played.");
    note->refresh();
    co_return;
  }
  note->listener_ = playback->addListener([note] { note->refresh(); });
  note->playback_ = std::move(playback);
  note->playback_->play();
  note->refresh();
}

}  // namespace larkspan
