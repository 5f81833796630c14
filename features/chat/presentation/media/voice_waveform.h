#pragma once

#include <QWidget>

#include <array>

namespace larkspan {

// Eight bottom-aligned bars, 2 px wide with 2 px gaps, in a 17 px high box; the bars up to the progress are
// drawn in the accent colour, the rest muted.
class VoiceWaveform final : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::array<int, 8> kHeights{6, 12, 17, 9, 14, 5, 11, 7};
  static constexpr int kBar = 2;
  static constexpr int kGap = 2;
  static constexpr int kHeight = 17;

  explicit VoiceWaveform(double progress, QWidget* parent = nullptr);

  double progress() const { return progress_; }
  void setProgress(double progress);
  // Bar i counts as played when (i + 0.5) / 8 is at most the progress.
  static bool played(int bar, double progress);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double progress_;
};

}  // namespace larkspan
