#pragma once

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>

class QVariantAnimation;

namespace larkspan {

// One choice of a SegmentedControl.
template <typename T>
struct Segment {
  T value;
  QString label;
};

// One segment's button: its label centred on one line, elided; pointing-hand cursor; reached with Tab and
// marked by a FocusRing; Enter or Space act as a tap. Announced as a button with its selected state (as
// "checked"). It never changes its own state: the control sets it from the selected value.
class SegmentButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit SegmentButton(const QString& label, QWidget* parent = nullptr);

  bool isSelected() const { return isChecked(); }
  void setSelected(bool selected) { setChecked(selected); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void nextCheckState() override {}
};

// The index-based part of SegmentedControl<T>: a track with a sliding thumb under one equal-width button
// per segment. The track is 37 high (more only when a label needs it) and, when the theme pads tap targets,
// 5.5 of tap area lies above and below it so every segment takes taps over 48.
class SegmentedControlBase : public QWidget {
  Q_OBJECT

 public:
  static constexpr qreal kTrackHeight = 37.0;
  static constexpr qreal kTapPadding = 5.5;
  static constexpr int kThumbDurationMs = 200;

  int segmentCount() const { return static_cast<int>(buttons_.size()); }
  SegmentButton* button(int index) const { return buttons_.at(index); }
  // -1 when no segment holds the selected value: no thumb is drawn then.
  int selectedIndex() const { return selectedIndex_; }
  // The thumb's horizontal alignment, -1 (start edge) to +1 (end edge), where it is drawn now and where it
  // is heading.
  qreal thumbAlignment() const { return thumbAlignment_; }
  qreal targetThumbAlignment() const;
  QVariantAnimation* thumbAnimation() const { return animation_; }
  // The track's rectangle inside the tap area.
  QRectF trackRect() const;
  // Where segment `index` takes taps: its column over the control's full height.
  QRect hitRect(int index) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  static qreal alignmentFor(int index, int count);

 protected:
  explicit SegmentedControlBase(QWidget* parent);

  void setLabels(const QStringList& labels);
  void setSelectedIndex(int index);
  // A tap or activation on segment `index`.
  virtual void segmentActivated(int index) = 0;

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  qreal tapPadding() const;
  qreal trackHeight() const;
  void layoutButtons();

  QList<SegmentButton*> buttons_;
  int selectedIndex_ = -1;
  qreal thumbAlignment_ = 0;
  QVariantAnimation* animation_;
  int pressedColumn_ = -1;
};

// A choice among a few values, generic over the value type (T needs ==). It keeps no selection of its own:
// a tap on another segment calls on changed with its value, and the owner passes the new selected value
// back with setSelectedValue. A tap on the selected segment does nothing.
template <typename T>
class SegmentedControl : public SegmentedControlBase {
 public:
  SegmentedControl(QList<Segment<T>> segments, T selected, std::function<void(const T&)> onChanged,
                   QWidget* parent = nullptr)
      : SegmentedControlBase(parent), selected_(std::move(selected)), onChanged_(std::move(onChanged)) {
    setSegments(std::move(segments));
  }

  const QList<Segment<T>>& segments() const { return segments_; }
  void setSegments(QList<Segment<T>> segments) {
    segments_ = std::move(segments);
    QStringList labels;
    for (const Segment<T>& segment : segments_)
      labels.append(segment.label);
    setLabels(labels);
    setSelectedIndex(indexOf(selected_));
  }

  const T& selectedValue() const { return selected_; }
  void setSelectedValue(T selected) {
    selected_ = std::move(selected);
    setSelectedIndex(indexOf(selected_));
  }

  void setOnChanged(std::function<void(const T&)> onChanged) { onChanged_ = std::move(onChanged); }

 protected:
  void segmentActivated(int index) override {
    if (index < 0 || index >= segments_.size())
      return;
    if (segments_[index].value == selected_)
      return;
    if (onChanged_)
      onChanged_(segments_[index].value);
  }

 private:
  int indexOf(const T& value) const {
    for (int i = 0; i < segments_.size(); ++i) {
      if (segments_[i].value == value)
        return i;
    }
    return -1;
  }

  QList<Segment<T>> segments_;
  T selected_;
  std::function<void(const T&)> onChanged_;
};

}  // namespace larkspan
