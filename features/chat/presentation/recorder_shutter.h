#pragma once

#include <QAbstractButton>

namespace larkspan {

// The recorder's shutter: a 72 x 72 ring around a 30 x 30 accent mark, round while idle and a rounded
// square while recording; "Start recording" or "Stop recording" for assistive technology.
class RecorderShutter final : public QAbstractButton {
  Q_OBJECT

 public:
  explicit RecorderShutter(QWidget* parent = nullptr);

  bool recordingShown() const { return recording_; }
  void setRecording(bool recording);

  QSize sizeHint() const override { return {72, 72}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool recording_ = false;
};

}  // namespace larkspan
