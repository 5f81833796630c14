#pragma once

#include "features/chat/domain/media_item.h"
#include "features/chat/domain/media_playback.h"

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;

namespace state {
class ProviderContainer;
}

namespace larkspan {

class VoicePlayButton;
class VoiceWaveform;

// A voice note: the play button, the waveform of its progress and its duration, with the error below. The
// playback is opened at the first press (from the display rendition, else the original) and kept until the
// view goes.
class VoiceNote final : public QWidget {
  Q_OBJECT

 public:
  VoiceNote(state::ProviderContainer& container, MediaItem item, QWidget* parent = nullptr);
  ~VoiceNote() override;

  // The press of the play button.
  void toggle();

  VoicePlayButton* button() const { return button_; }
  VoiceWaveform* waveform() const { return waveform_; }
  QString durationText() const;
  std::optional<QString> errorText() const { return error_; }
  bool loading() const { return loading_; }
  const std::shared_ptr<MediaPlayback>& playback() const { return playback_; }

  // The duration shown and the progress drawn: the playback's once ready, else the item's.
  std::optional<std::chrono::milliseconds> duration() const;
  double progress() const;

 private:
  static QCoro::Task<void> open(QPointer<VoiceNote> view, QString path);
  void refresh();
  void release();

  state::ProviderContainer& container_;
  MediaItem item_;
  std::shared_ptr<MediaPlayback> playback_;
  int listener_ = 0;
  bool loading_ = false;
  std::optional<QString> error_;
  VoicePlayButton* button_ = nullptr;
  VoiceWaveform* waveform_ = nullptr;
  QLabel* duration_ = nullptr;
  QLabel* errorLabel_ = nullptr;
};

}  // namespace larkspan
