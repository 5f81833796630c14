#pragma once

#include "features/circles/domain/circle.h"
#include "features/circles/presentation/circle_navigation.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <vector>

class QScrollArea;

namespace state {
class ProviderContainer;
}

namespace larkspan {

class CircleInboxRow;

// The rows of the circle list, made only for the entries in or near the visible part of the scrolling page
// around it: the list is as tall as all its rows, but a row (with its cover and what they watch) exists only
// while it is within a few rows of the viewport, so a long inbox costs what one screenful does. Rows are kept
// per circle while they stay near, so a row keeps its focus and state as entries change. Unshown, it makes
// the first screenful.
class CircleRowList final : public QWidget {
  Q_OBJECT

 public:
  // Rows made beyond each edge of the viewport, so that the next row is there for the keyboard.
  static constexpr int kOverscan = 6;
  // Rows made while the list is not shown yet.
  static constexpr int kUnshownRows = 16;

  CircleRowList(state::ProviderContainer& container, bool archived, CircleNavigation navigation,
                QWidget* parent = nullptr);

  void setEntries(std::vector<CircleInbox> entries);
  const std::vector<CircleInbox>& entries() const { return entries_; }
  // The rows made now, in list order.
  std::vector<CircleInboxRow*> rows() const;
  // Keyboard focus runs from before, through the rows made, to after.
  void setTabNeighbours(QWidget* before, QWidget* after);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int pitch() const { return rowHeight_ + gap_; }
  void follow();
  // Makes the rows of the visible range, places them, and drops the rest.
  void place();
  std::pair<int, int> wantedRange() const;
  void chainFocus();

  state::ProviderContainer& container_;
  bool archived_;
  CircleNavigation navigation_;
  std::vector<CircleInbox> entries_;
  QHash<QString, CircleInboxRow*> rows_;
  QPointer<QScrollArea> scroll_;
  QPointer<QWidget> before_;
  QPointer<QWidget> after_;
  int rowHeight_;
  int gap_;
  bool placing_ = false;
};

}  // namespace larkspan
