#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <QString>

#include <deque>
#include <vector>

class QAbstractItemModel;

namespace larkspan {

// A scrolling column of rows that makes widgets only for the rows in view and hands a row's widget to
// another row of the same kind once it scrolls out (model/view). Rows are told apart by the key in the
// model's Qt::UserRole: a row keeps its widget, and with it any state the widget holds, while it stays in
// view or comes back before its widget was handed on. Heights are measured as rows come into view (rows not
// yet seen count as the last height measured for their kind). A row may instead name a fixed widget of its
// own, which is placed but never reused (a form, a card, a section's notice). UI thread only.
class RecycledListView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // The pool a row's widget comes from; rows of one kind share widgets.
    virtual QString kind(const QModelIndex& index) const = 0;
    // The row's own widget, or null for a row drawn by a pooled widget.
    virtual QWidget* fixedWidget(const QModelIndex&) const { return nullptr; }
    virtual QWidget* create(const QString& kind, QWidget* parent) = 0;
    // Shows the row in `widget` (made by create for its kind).
    virtual void bind(QWidget* widget, const QModelIndex& index) = 0;
    // False while the widget is busy with its row (an action in flight): it is not handed to another row.
    virtual bool canRebind(const QWidget*) const { return true; }
  };

  explicit RecycledListView(QWidget* parent = nullptr);

  // Neither is owned.
  void setModel(QAbstractItemModel* model);
  void setDelegate(Delegate* delegate);
  // The column's widest width, centred in the view (0: the whole width).
  void setContentMaxWidth(int width);
  void setContentMargins(int horizontal, int vertical);
  // Rows sit at the bottom when they do not fill the view, the view opens at the end, and while it rests
  // there it stays there as rows come and grow (a conversation).
  void setBottomAnchored(bool anchored);

  // How many pooled widgets exist (rows in view, and spares).
  int pooledWidgetCount() const;
  // Rows are laid out in the coming event-loop turn after a change; this does it now.
  void relayoutNow();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;

 private:
  struct Slot {
    QPointer<QWidget> widget;
    QString kind;
    QString key;          // the row it last showed
    int generation = -1;  // of the model when it was bound
    bool inUse = false;
  };

  void modelChanged();
  void scheduleRelayout();
  void relayout();
  void layoutOnce();
  int measure(QWidget* widget, int width) const;
  Slot* slotFor(const QString& kind, const QString& key);
  QString keyOf(int row) const;
  int columnWidth() const;

  QAbstractItemModel* model_ = nullptr;
  Delegate* delegate_ = nullptr;
  int maxWidth_ = 0;
  int marginX_ = 0, marginY_ = 0;
  std::vector<int> heights_;  // per row; -1 while not measured
  QHash<QString, int> measuredByKey_;
  QHash<QString, int> lastByKind_;
  std::deque<Slot> slots_;  // a deque: bound rows hold pointers into it while it grows
  std::vector<QPointer<QWidget>> fixedShown_;
  int generation_ = 0;
  bool relayoutPending_ = false;
  bool laying_ = false;
  bool bottomAnchored_ = false;
  bool atEnd_ = true;
};

}  // namespace larkspan
