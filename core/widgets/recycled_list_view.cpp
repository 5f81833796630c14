#include "core/widgets/recycled_list_view.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QLayout>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <numeric>

namespace larkspan {

namespace {
constexpr int kUnmeasured = -1;
constexpr int kFirstGuess = 56;
constexpr int kMeasuringPasses = 3;
}  // namespace

RecycledListView::RecycledListView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalScrollBar()->setSingleStep(24);
}

void RecycledListView::setModel(QAbstractItemModel* model) {
  if (model_)
    disconnect(model_, nullptr, this, nullptr);
  model_ = model;
  if (model_) {
    connect(model_, &QAbstractItemModel::modelReset, this, &RecycledListView::modelChanged);
    connect(model_, &QAbstractItemModel::layoutChanged, this, &RecycledListView::modelChanged);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &RecycledListView::modelChanged);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &RecycledListView::modelChanged);
    connect(model_, &QAbstractItemModel::dataChanged, this, &RecycledListView::modelChanged);
  }
  modelChanged();
}

void RecycledListView::setDelegate(Delegate* delegate) {
  delegate_ = delegate;
  modelChanged();
}

void RecycledListView::setContentMaxWidth(int width) {
  maxWidth_ = width;
  scheduleRelayout();
}

void RecycledListView::setBottomAnchored(bool anchored) {
  bottomAnchored_ = anchored;
  atEnd_ = true;
  scheduleRelayout();
}

void RecycledListView::setContentMargins(int horizontal, int vertical) {
  marginX_ = horizontal;
  marginY_ = vertical;
  scheduleRelayout();
}

int RecycledListView::pooledWidgetCount() const {
  return static_cast<int>(
      std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.widget; }));
}

int RecycledListView::columnWidth() const {
  const int available = viewport()->width() - 2 * marginX_;
  return std::max(0, maxWidth_ > 0 ? std::min(maxWidth_, available) : available);
}

void RecycledListView::modelChanged() {
  ++generation_;
  const int rows = model_ && delegate_ ? model_->rowCount() : 0;
  keys_.assign(static_cast<size_t>(rows), QString());
  kinds_.assign(static_cast<size_t>(rows), QString());
  kindIds_.assign(static_cast<size_t>(rows), 0);
  rowOfKey_.clear();
  rowOfKey_.reserve(rows);
  for (int row = 0; row < rows; ++row) {
    const QModelIndex index = model_->index(row, 0);
    keys_[static_cast<size_t>(row)] = index.data(Qt::UserRole).toString();
    rowOfKey_.insert(keys_[static_cast<size_t>(row)], row);
    const QString kind = delegate_->kind(index);
    kinds_[static_cast<size_t>(row)] = kind;
    auto id = std::find(kindNames_.begin(), kindNames_.end(), kind);
    if (id == kindNames_.end())
      id = kindNames_.insert(kindNames_.end(), kind);
    kindIds_[static_cast<size_t>(row)] = static_cast<int>(id - kindNames_.begin());
  }
  heightsWidth_ = -1;  // heights_ is read again from the cache for the new rows
  scheduleRelayout();
}

void RecycledListView::useWidth(int width) {
  if (heightsWidth_ == width && heights_.size() == keys_.size())
    return;
  heightsWidth_ = width;
  const QHash<QString, int>& known = measuredByWidth_[width];
  heights_.assign(keys_.size(), kUnmeasured);
  for (size_t row = 0; row < keys_.size(); ++row)
    if (auto it = known.constFind(keys_[row]); it != known.constEnd())
      heights_[row] = *it;
}

int RecycledListView::offsetOf(int row) const {
  int y = marginY_;
  for (int above = 0; above < row; ++above)
    y += guessFor(above);
  return y;
}

int RecycledListView::guessFor(int row) const {
  const int height = heights_[static_cast<size_t>(row)];
  if (height != kUnmeasured)
    return height;
  // Rows not measured yet count as the mean of their kind's measured rows.
  return guesses_[static_cast<size_t>(kindIds_[static_cast<size_t>(row)])];
}

void RecycledListView::scheduleRelayout() {
  if (relayoutPending_)
    return;
  relayoutPending_ = true;
  QTimer::singleShot(0, this, [this] {
    if (relayoutPending_)
      relayout();
  });
}

void RecycledListView::relayoutNow() {
  relayout();
}

void RecycledListView::resizeEvent(QResizeEvent* event) {
  // Heights follow the width: layoutOnce switches to the heights known at the new one.
  QAbstractScrollArea::resizeEvent(event);
  relayout();
}

void RecycledListView::scrollContentsBy(int dx, int dy) {
  if (laying_)
    return;  // the layout places rows at the value it sets
  atEnd_ = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
  // Move what is drawn and the rows with it: only the strip that scrolled in is painted, and rows that stay
  // in view are already where the layout puts them.
  viewport()->scroll(dx, dy);
  relayout();
}

bool RecycledListView::viewportEvent(QEvent* event) {
  // A fixed row's widget that changed its size hint is measured again on the next layout.
  if (event->type() == QEvent::LayoutRequest)
    scheduleRelayout();
  return QAbstractScrollArea::viewportEvent(event);
}

bool RecycledListView::eventFilter(QObject* watched, QEvent* event) {
  // A pooled widget whose content changed (a longer text, reactions that arrived, a shown part) asks its
  // layout for a new pass; its row is measured again.
  if (event->type() == QEvent::LayoutRequest) {
    for (Slot& slot : slots_) {
      if (slot.widget == watched) {
        slot.dirty = true;
        scheduleRelayout();
        break;
      }
    }
  }
  return QAbstractScrollArea::eventFilter(watched, event);
}

int RecycledListView::measure(QWidget* widget, int width) const {
  // A widget just bound to another row has not laid itself out yet; its hints would be stale.
  widget->ensurePolished();
  if (QLayout* layout = widget->layout())
    layout->activate();
  if (widget->hasHeightForWidth())
    return std::max(widget->heightForWidth(width), widget->minimumSizeHint().height());
  return std::max(widget->sizeHint().height(), widget->minimumHeight());
}

RecycledListView::Slot* RecycledListView::slotFor(const QString& kind, const QString& key,
                                                  const QSet<QString>& staying) {
  // The row's own widget first; else one of a row that left the view. Taking a widget whose row is still
  // in view would make that row take another's, and so on down the view: every row bound again.
  Slot* spare = nullptr;
  for (Slot& slot : slots_) {
    if (!slot.widget || slot.inUse || slot.kind != kind)
      continue;
    if (slot.key == key)
      return &slot;
    if (!spare && !staying.contains(slot.key) && delegate_->canRebind(slot.widget))
      spare = &slot;
  }
  if (spare)
    return spare;

  QWidget* widget = delegate_->create(kind, viewport());
  widget->installEventFilter(this);
  slots_.push_back(Slot{widget, kind});
  return &slots_.back();
}

void RecycledListView::relayout() {
  relayoutPending_ = false;
  if (laying_ || !model_ || !delegate_)
    return;
  // Anchored at the end, heights measured as rows come into view move the end; follow it (a few rounds).
  for (int round = 0; round < 4; ++round) {
    const int before = verticalScrollBar()->value();
    layoutOnce();
    if (!bottomAnchored_ || !atEnd_ || verticalScrollBar()->value() == before)
      break;
  }
}

void RecycledListView::layoutOnce() {
  laying_ = true;
  const int rows = static_cast<int>(keys_.size());
  const int width = columnWidth();
  const int left = (viewport()->width() - width) / 2;
  int top = verticalScrollBar()->value();
  useWidth(width);
  QHash<QString, int>& known = measuredByWidth_[width];
  // Guesses hold still for the whole layout, so all passes agree on where rows not yet measured lie.
  guesses_.assign(kindNames_.size(), kFirstGuess);
  for (size_t id = 0; id < kindNames_.size(); ++id)
    if (auto it = byKind_.constFind(kindNames_[id]); it != byKind_.constEnd())
      guesses_[id] = static_cast<int>(it->total / it->count);

  // Anchored at the end, the end holds the view. Elsewhere the row that was at the top of the view in the
  // last layout holds it, moved by what was scrolled since: rows measured above it, and guesses that change
  // as rows are measured, move the scroll position instead of what is in view.
  int anchor = -1;
  int anchorScreen = 0;  // where the anchor row's top is to be, from the view's top
  if (!(bottomAnchored_ && atEnd_) && !anchorKey_.isEmpty()) {
    if (auto it = rowOfKey_.constFind(anchorKey_); it != rowOfKey_.constEnd()) {
      anchor = *it;
      anchorScreen = anchorScreen_ - (top - lastTop_);
      top = std::max(0, offsetOf(anchor) - anchorScreen);
    }
  }
  QHash<QWidget*, bool> fixedShown;
  int lead = 0;  // space above the first row of a bottom-anchored column shorter than the view
  // Passes that measure what comes into view (each may bring in more rows, above the anchor too), then one
  // that places rows at their real offsets.
  bool measuredAny = true;
  for (int pass = 0;; ++pass) {
    const bool place = !measuredAny || pass == kMeasuringPasses;
    measuredAny = false;
    const int bottom = top + viewport()->height();
    // The rows in view at the heights known now keep their widgets.
    QSet<QString> staying;
    for (int row = 0, y = marginY_ + lead; row < rows && y <= bottom; ++row) {
      const int guess = guessFor(row);
      if (y + guess >= top)
        staying.insert(keys_[static_cast<size_t>(row)]);
      y += guess;
    }
    for (Slot& slot : slots_)
      slot.inUse = false;
    fixedShown.clear();
    int y = marginY_ + lead;
    int firstInView = -1, firstInViewY = 0;
    for (int row = 0; row < rows; ++row) {
      int& height = heights_[static_cast<size_t>(row)];
      const int guess = guessFor(row);
      if (y + guess < top || y > bottom) {
        y += guess;
        continue;
      }
      const QString& key = keys_[static_cast<size_t>(row)];
      const QString& kind = kinds_[static_cast<size_t>(row)];
      const QModelIndex index = model_->index(row, 0);
      QWidget* widget = delegate_->fixedWidget(index);
      bool remeasure = true;
      if (widget) {
        if (widget->parentWidget() != viewport())
          widget->setParent(viewport());
        fixedShown.insert(widget, true);
      } else {
        Slot* slot = slotFor(kind, key, staying);
        const bool rebind = slot->key != key || slot->generation != generation_;
        if (rebind)
          delegate_->bind(slot->widget, index);
        remeasure = rebind || slot->dirty || slot->width != width || height == kUnmeasured;
        slot->key = key;
        slot->generation = generation_;
        slot->inUse = true;
        slot->dirty = false;
        slot->width = width;
        widget = slot->widget;
      }
      if (remeasure) {
        measuredAny = true;
        const int measured = measure(widget, width);
        if (auto it = known.constFind(key); it != known.constEnd() && *it != measured) {
          // The row's content changed: what other widths knew of it is stale.
          for (auto other = measuredByWidth_.begin(); other != measuredByWidth_.end(); ++other)
            if (other.key() != width)
              other->remove(key);
        }
        if (height == kUnmeasured && measured > 0) {
          KindHeights& heights = byKind_[kind];
          heights.total += measured;
          ++heights.count;
        }
        known.insert(key, measured);
        height = measured;
      }
      if (place) {
        widget->setGeometry(left, y - top, width, height);
        widget->show();
        if (firstInView < 0 && y + height > top) {
          firstInView = row;
          firstInViewY = y;
        }
      }
      y += height;
    }
    if (!place) {
      if (bottomAnchored_)
        lead = std::max(0, viewport()->height() - (y + marginY_));
      if (anchor >= 0)
        top = lead > 0 ? 0 : std::max(0, offsetOf(anchor) - anchorScreen);
    } else {
      verticalScrollBar()->setPageStep(viewport()->height());
      verticalScrollBar()->setRange(0, std::max(0, y + marginY_ - viewport()->height()));
      anchorKey_ = firstInView >= 0 ? keys_[static_cast<size_t>(firstInView)] : QString();
      anchorScreen_ = firstInViewY - top;
      break;
    }
  }
  for (Slot& slot : slots_)
    if (slot.widget && !slot.inUse)
      slot.widget->hide();
  for (const QPointer<QWidget>& shown : fixedShown_)
    if (shown && !fixedShown.contains(shown.data()))
      shown->hide();
  fixedShown_.clear();
  for (auto it = fixedShown.constBegin(); it != fixedShown.constEnd(); ++it)
    fixedShown_.emplace_back(it.key());
  if (bottomAnchored_ && atEnd_)
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  else if (top != verticalScrollBar()->value())
    verticalScrollBar()->setValue(top);
  // Placed against `top`; a value the range clamped moves the anchor row by as much.
  anchorScreen_ += top - verticalScrollBar()->value();
  lastTop_ = verticalScrollBar()->value();
  laying_ = false;
  // The range change may have moved the scroll value; lay out once more for it.
  if (verticalScrollBar()->value() != top && !bottomAnchored_)
    scheduleRelayout();
}

}  // namespace larkspan
