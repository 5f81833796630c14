#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>

#include <deque>
#include <vector>

class QAbstractItemModel;

namespace larkspan {

// A scrolling column of rows that makes widgets only for the rows in view and hands a row's widget to
// another row of the same kind once it scrolls out (model/view). Rows are told apart by the key in the
// model's Qt::UserRole: a row keeps its widget, and with it any state the widget holds, while it stays in
// view or comes back before its widget was handed on; only widgets of rows that left the view are handed
// on, so scrolling rebinds just the rows that come in. Heights are measured as rows come into view and kept
// per (row key, column width), so a row is measured again only when it is bound, when its widget asks for a
// new layout, or at a width it was not seen at (rows not yet seen count as the mean height of the rows of
// their kind measured so far). Away from a bottom anchor the row at the top of the view holds its place
// (moved only by scrolling) while rows above it are measured or guessed anew: the scroll position moves
// instead of what is in view. A row may instead
// name a fixed widget of its own, which is placed but never reused (a form, a card, a section's notice). UI
// thread only.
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
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Slot {
    QPointer<QWidget> widget;
    QString kind;
    QString key;          // the row it last showed
    int generation = -1;  // of the model when it was bound
    int width = -1;       // the width its height was measured at
    bool dirty = true;    // its widget asked for a new layout since it was measured
    bool inUse = false;
  };

  void modelChanged();
  void scheduleRelayout();
  void relayout();
  void layoutOnce();
  void useWidth(int width);
  int guessFor(int row) const;
  int offsetOf(int row) const;
  int measure(QWidget* widget, int width) const;
  Slot* slotFor(const QString& kind, const QString& key, const QSet<QString>& staying);
  int columnWidth() const;

  QAbstractItemModel* model_ = nullptr;
  Delegate* delegate_ = nullptr;
  int maxWidth_ = 0;
  int marginX_ = 0, marginY_ = 0;
  // Per row, read once per model change: the key, the kind, and the height (-1 while not measured).
  std::vector<QString> keys_;
  std::vector<QString> kinds_;
  std::vector<int> kindIds_;  // per row, into kindNames_ and guesses_
  std::vector<QString> kindNames_;
  std::vector<int> heights_;
  QHash<QString, int> rowOfKey_;
  QHash<int, QHash<QString, int>> measuredByWidth_;  // column width -> row key -> height
  int heightsWidth_ = -1;                            // the width heights_ holds
  struct KindHeights {
    qint64 total = 0;
    int count = 0;
  };
  QHash<QString, KindHeights> byKind_;  // what the rows of each kind measured, for the guesses
  std::vector<int> guesses_;            // per kind id, for rows not measured yet: the mean, as of this layout
  std::deque<Slot> slots_;              // a deque: bound rows hold pointers into it while it grows
  std::vector<QPointer<QWidget>> fixedShown_;
  int generation_ = 0;
  bool relayoutPending_ = false;
  bool laying_ = false;
  bool bottomAnchored_ = false;
  bool atEnd_ = true;
  // The row at the top of the view in the last layout, where its top was from the view's top, and the
  // scroll value of that layout.
  QString anchorKey_;
  int anchorScreen_ = 0;
  int lastTop_ = 0;
};

}  // namespace larkspan
