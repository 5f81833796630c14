#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace larkspan {

// The line icons of the app's bars, drawn with QPainter so they scale to any size and take any colour.
enum class ShellIcon {
  groups,          // three people: the circles tab
  calendar,        // the events tab
  list,            // a bulleted list: the feed tab
  contacts,        // a card with a person: the people tab
  plus,            // new circle
  phone,           // voice call
  videoCamera,     // video call
  moreHorizontal,  // circle details
  back,            // the app bar's back button
};

// Draws the icon filling `box` (a square reads best) in `color`.
void paintShellIcon(QPainter& painter, ShellIcon icon, const QRectF& box, const QColor& color);

// The icon as a QIcon of `size` logical pixels, for buttons. LarkStyle tints button icons by state, so the
// colour only matters where the icon is shown untinted.
QIcon shellIcon(ShellIcon icon, int size, const QColor& color = Qt::white);

// A square view of one icon, transparent to the mouse.
class ShellIconView : public QWidget {
  Q_OBJECT

 public:
  ShellIconView(ShellIcon icon, int size, QWidget* parent = nullptr);

  ShellIcon icon() const { return icon_; }
  QColor color() const { return color_; }
  void setColor(const QColor& color);
  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ShellIcon icon_;
  int size_;
  QColor color_ = Qt::white;
};

}  // namespace larkspan
