/*
 * Lays out a long list of circle rows while making widgets just for the stretch near the viewport.
 * New entries, showing, moving, resizing and scrolling all end in place(), which asks
 * wantedRange() for the indexes, reuses rows held in rows_ by circle id, makes the missing ones
 * and drops the others. The fixed height stands for all entries, so the scroll bar is right
 * without the rows. When the set of rows changes, chainFocus() links the tab order again.
 */
#include "features/circles/presentation/circle_row_list.h"

#include "core/theme/lark_tokens.h"
#include "features/circles/presentation/circle_inbox_row.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace larkspan {

CircleRowList::CircleRowList(state::ProviderContainer& container, bool archived, CircleNavigation navigation,
                             QWidget* parent)
    : QWidget(parent), container_(container), archived_(archived), navigation_(std::move(navigation)) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  gap_ = qRound(tokens.spaceXs);
  rowHeight_ = CircleInboxRow::kCoverSize + 2 * qRound(tokens.spaceSm);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CircleRowList::setEntries(std::vector<CircleInbox> entries) {
  entries_ = std::move(entries);
  // The entries must be stored first: the height comes from their number, and a resize may call
  // place() at once. The call below covers a height that did not change.
  setFixedHeight(sizeHint().height());
  place();
}

QSize CircleRowList::sizeHint() const {
  const int n = static_cast<int>(entries_.size());
  // Gaps lie between rows, so the last one is taken off: 3 rows of 50 with a gap of 4 give 3 * 54
  // - 4 = 158.
  return {200, n == 0 ? 0 : n * pitch() - gap_};
}

std::vector<CircleInboxRow*> CircleRowList::rows() const {
  std::vector<CircleInboxRow*> out;
  for (const auto& entry : entries_) {
    if (CircleInboxRow* row = rows_.value(entry.id))
      out.push_back(row);
  }
  return out;
}

void CircleRowList::setTabNeighbours(QWidget* before, QWidget* after) {
  before_ = before;
  after_ = after;
  chainFocus();
}

void CircleRowList::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  follow();
  place();
}

void CircleRowList::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

void CircleRowList::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  place();
}

bool CircleRowList::eventFilter(QObject* watched, QEvent* event) {
  if (scroll_ && watched == scroll_->viewport() && event->type() == QEvent::Resize)
    place();
  return QWidget::eventFilter(watched, event);
}

void CircleRowList::follow() {
  if (scroll_)
    return;
  for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(up)) {
      scroll_ = area;
      break;
    }
  }
  if (!scroll_)
    return;
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(); });
  // The viewport can grow while the list keeps its size, and then the list gets no event of its
  // own.
  scroll_->viewport()->installEventFilter(this);
}

std::pair<int, int> CircleRowList::wantedRange() const {
  const int n = static_cast<int>(entries_.size());
  if (!isVisible() || !scroll_)
    return {0, std::min(n, kUnshownRows)};
  QWidget* viewport = scroll_->viewport();
  // The viewport's top edge in list coordinates, negative while the list starts below that edge.
  const QPoint top = mapFrom(viewport, QPoint(0, 0));
  const int from = std::max(0, top.y());
  const int to = std::min(height(), top.y() + viewport->height());
  if (to <= from) {
    // Out of sight: keep only the rows next to the visible edge, for the keyboard.
    const int first = top.y() >= height() ? std::max(0, n - kOverscan) : 0;
    return {first, std::min(n, first + kOverscan)};
  }
  // With a pitch of 60 and 600 to 1000 in view, 10 - 6 = 4 and 16 + 1 + 6 = 23, so a long list
  // makes rows 4 to 22; the end is exclusive.
  const int first = std::max(0, from / pitch() - kOverscan);
  const int last = std::min(n, to / pitch() + 1 + kOverscan);
  return {first, last};
}

void CircleRowList::place() {
  if (placing_)
    return;
  placing_ = true;
  const auto [first, last] = wantedRange();
  QHash<QString, CircleInboxRow*> kept;
  bool changed = false;
  for (int i = first; i < last; ++i) {
    const CircleInbox& entry = entries_[static_cast<size_t>(i)];
    // Taking the wanted rows out leaves in rows_ just those that fell out of the range.
    CircleInboxRow* row = rows_.take(entry.id);
    if (row) {
      row->setEntry(entry);
    } else {
      row = new CircleInboxRow(container_, entry, archived_, navigation_, this);
      changed = true;
    }
    row->setGeometry(0, i * pitch(), width(), rowHeight_);
    row->show();
    kept.insert(entry.id, row);
  }
  for (CircleInboxRow* gone : std::as_const(rows_)) {
    // deleteLater() waits for the event loop, so the row is hidden now to keep it from being
    // painted until then.
    gone->hide();
    gone->deleteLater();
    changed = true;
  }
  rows_ = std::move(kept);
  if (changed)
    chainFocus();
  placing_ = false;
}

void CircleRowList::chainFocus() {
  QWidget* previous = before_;
  auto chain = [&previous](QWidget* next) {
    if (previous && next)
      QWidget::setTabOrder(previous, next);
    if (next)
      previous = next;
  };
  for (CircleInboxRow* row : rows())
    chain(row);
  chain(after_);
}

}  // namespace larkspan
