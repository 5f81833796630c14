#pragma once

#include <QAbstractButton>

#include <functional>

namespace larkspan {

// A round 24 x 24 accent button with a 12 px play or pause icon ("Play" / "Pause"), with the keyboard focus
// outline; disabled without a press callback.
class VoicePlayButton final : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kSize = 24;
  static constexpr int kIcon = 12;

  VoicePlayButton(bool playing, std::function<void()> onPress, QWidget* parent = nullptr);

  bool playingShown() const { return playing_; }
  void setPlaying(bool playing);
  void setOnPress(std::function<void()> onPress);

  QSize sizeHint() const override { return {kSize, kSize}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  bool playing_;
  std::function<void()> onPress_;
};

}  // namespace larkspan
