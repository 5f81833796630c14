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

QString RecycledListView::keyOf(int row) const {
  return model_->index(row, 0).data(Qt::UserRole).toString();
}

int RecycledListView::columnWidth() const {
  const int available = viewport()->width() - 2 * marginX_;
  return std::max(0, maxWidth_ > 0 ? std::min(maxWidth_, available) : available);
}

void RecycledListView::modelChanged() {
  ++generation_;
  const int rows = model_ ? model_->rowCount() : 0;
  heights_.assign(static_cast<size_t>(rows), kUnmeasured);
  for (int row = 0; row < rows; ++row)
    if (auto known = measuredByKey_.constFind(keyOf(row)); known != measuredByKey_.constEnd())
      heights_[static_cast<size_t>(row)] = *known;
  scheduleRelayout();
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
  QAbstractScrollArea::resizeEvent(event);
  if (event->oldSize().width() != event->size().width()) {
    // Heights follow the width; measure again as rows come into view.
    measuredByKey_.clear();
    std::fill(heights_.begin(), heights_.end(), kUnmeasured);
  }
  relayout();
}

void RecycledListView::scrollContentsBy(int, int) {
  if (!laying_)
    atEnd_ = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
  relayout();
}

bool RecycledListView::viewportEvent(QEvent* event) {
  // A row's widget that changed its size hint (a longer message, a wrapped line) is measured again.
  if (event->type() == QEvent::LayoutRequest)
    scheduleRelayout();
  return QAbstractScrollArea::viewportEvent(event);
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

RecycledListView::Slot* RecycledListView::slotFor(const QString& kind, const QString& key) {
  Slot* spare = nullptr;
  for (Slot& slot : slots_) {
    if (!slot.widget || slot.inUse || slot.kind != kind)
      continue;
    if (slot.key == key)
      return &slot;
    if (!spare && delegate_->canRebind(slot.widget))
      spare = &slot;
  }
  if (spare)
    return spare;
  slots_.push_back(Slot{delegate_->create(kind, viewport()), kind, QString(), false});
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
    if (!bottomAnchored_ || verticalScrollBar()->value() == before)
      break;
  }
}

void RecycledListView::layoutOnce() {
  laying_ = true;
  const int rows = model_->rowCount();
  const int width = columnWidth();
  const int left = (viewport()->width() - width) / 2;
  const int top = verticalScrollBar()->value();
  const int bottom = top + viewport()->height();
  if (static_cast<int>(heights_.size()) != rows)
    heights_.assign(static_cast<size_t>(rows), kUnmeasured);

  for (Slot& slot : slots_)
    slot.inUse = false;
  QHash<QWidget*, bool> fixedShown;
  std::vector<Slot*> bound;
  int lead = 0;  // space above the first row of a bottom-anchored column shorter than the view
  // Two passes: the first measures what comes into view, so the second places rows at their real offsets.
  for (int pass = 0; pass < 2; ++pass) {
    for (Slot* slot : bound)
      slot->inUse = false;
    bound.clear();
    fixedShown.clear();
    int y = marginY_ + lead;
    for (int row = 0; row < rows; ++row) {
      const QModelIndex index = model_->index(row, 0);
      const QString kind = delegate_->kind(index);
      int& height = heights_[static_cast<size_t>(row)];
      const int guess = height != kUnmeasured ? height : lastByKind_.value(kind, kFirstGuess);
      if (y + guess < top || y > bottom) {
        y += guess;
        continue;
      }
      const QString key = keyOf(row);
      QWidget* widget = delegate_->fixedWidget(index);
      if (widget) {
        if (widget->parentWidget() != viewport())
          widget->setParent(viewport());
        fixedShown.insert(widget, true);
      } else {
        Slot* slot = slotFor(kind, key);
        if (slot->key != key || slot->generation != generation_)
          delegate_->bind(slot->widget, index);
        slot->key = key;
        slot->generation = generation_;
        slot->inUse = true;
        bound.push_back(slot);
        widget = slot->widget;
      }
      height = measure(widget, width);
      measuredByKey_.insert(key, height);
      if (height > 0)
        lastByKind_.insert(kind, height);
      if (pass == 1) {
        widget->setGeometry(left, y - top, width, height);
        widget->show();
      }
      y += height;
    }
    if (pass == 0 && bottomAnchored_)
      lead = std::max(0, viewport()->height() - (y + marginY_));
    if (pass == 1) {
      verticalScrollBar()->setPageStep(viewport()->height());
      verticalScrollBar()->setRange(0, std::max(0, y + marginY_ - viewport()->height()));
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
  laying_ = false;
  // The range change may have moved the scroll value; lay out once more for it.
  if (verticalScrollBar()->value() != top && !bottomAnchored_)
    scheduleRelayout();
}

}  // namespace larkspan
