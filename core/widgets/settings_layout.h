#pragma once

#include <QPushButton>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace larkspan {

class FocusRing;

// The frame of every settings-style page: an optional top bar, then a scrolling column at most 480 wide,
// centred, padded spaceLg at the sides, spaceMd at the top and spaceXl at the bottom: the title (display
// small, indented 5.6) and the children in order, on the canvas.
class SettingsLayout : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 480;

  // Takes ownership of the top bar (may be null).
  SettingsLayout(QWidget* topBar, const QString& title, QWidget* parent = nullptr);

  QWidget* topBar() const { return topBar_; }
  // The column the children go into, after the title.
  QVBoxLayout* column() const { return column_; }
  void addGap(qreal size);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* topBar_;
  QVBoxLayout* column_;
};

// A row that opens something: the label in body-large, then a muted chevron. One button for assistive
// technology, at least 48 high, with the focus ring.
class SettingsRow : public QPushButton {
  Q_OBJECT

 public:
  SettingsRow(const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void()> onTap_;
};

// The title of a settings-style page: display small, indented 5.6 past the column's padding.
QWidget* settingsTitle(const QString& title);

// A heading above a group of settings, in label-medium.
QWidget* settingsHeading(const QString& text);

}  // namespace larkspan
