#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>

#include <map>
#include <set>

#include "core/widgets/recycled_list_view.h"

namespace larkspan {
namespace {

// Rows of word-wrapped text of three lengths, so heights differ from row to row and from any guess.
QStringList texts(int count) {
  const QStringList lines{
      QStringLiteral("short"),
      QStringLiteral("a line long enough to wrap once or twice in a narrow column of text"),
      QStringLiteral("a much longer line that wraps over several lines in a narrow column, "
                     "and then goes on for a while more so that its row is tall")};
  QStringList list;
  for (int i = 0; i < count; ++i)
    list << QStringLiteral("%1 %2").arg(i).arg(lines[(i * 7) % lines.size()]);
  return list;
}

// The row's key is its text's number; binding counts per row.
class Rows final : public QStringListModel {
 public:
  using QStringListModel::QStringListModel;
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::UserRole)
      return QStringListModel::data(index, Qt::DisplayRole).toString().section(QLatin1Char(' '), 0, 0);
    return QStringListModel::data(index, role);
  }
};

class Row final : public QWidget {
 public:
  explicit Row(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    label = new QLabel(this);
    label->setWordWrap(true);
    column->addWidget(label);
  }
  QLabel* label;
};

class Delegate final : public RecycledListView::Delegate {
 public:
  QString kind(const QModelIndex&) const override { return QStringLiteral("row"); }
  QWidget* create(const QString&, QWidget* parent) override { return new Row(parent); }
  void bind(QWidget* widget, const QModelIndex& index) override {
    ++binds;
    static_cast<Row*>(widget)->label->setText(index.data().toString());
  }
  int binds = 0;
};

struct Fixture {
  explicit Fixture(bool bottomAnchored, int count = 2000) : model(texts(count)) {
    list.setBottomAnchored(bottomAnchored);
    list.setDelegate(&delegate);
    list.setModel(&model);
    list.resize(240, 400);
    list.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&list));
    settle();
  }
  void settle() {
    for (int i = 0; i < 5; ++i)
      QCoreApplication::processEvents();
  }
  // The rows in view by key, with their widget's top in the viewport.
  std::map<QString, int> inView() const {
    std::map<QString, int> rows;
    for (Row* row : list.viewport()->findChildren<Row*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (row->isVisible() && row->geometry().intersects(list.viewport()->rect()))
        rows[row->label->text().section(QLatin1Char(' '), 0, 0)] = row->y();
    }
    return rows;
  }
  void scrollBy(int dy) {
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->value() + dy);
    settle();
  }

  Rows model;
  Delegate delegate;
  RecycledListView list;
};

TEST(RecycledListView, ScrollingBindsOnlyTheRowsThatComeIntoViewAndKeepsTheOthersInPlace) {
  // Up from the end of a conversation and down from the top of a plain list: the rows not measured yet
  // lie on the side the view moves to, so guesses change all the way.
  for (const bool bottomAnchored : {true, false}) {
    SCOPED_TRACE(bottomAnchored ? "bottom-anchored, scrolling up" : "top, scrolling down");
    Fixture f(bottomAnchored);
    const int step = bottomAnchored ? -90 : 90;
    for (int i = 0; i < 150; ++i) {
      const std::map<QString, int> before = f.inView();
      const int bindsBefore = f.delegate.binds;
      f.scrollBy(step);
      const std::map<QString, int> after = f.inView();
      int arrived = 0;
      for (const auto& [key, y] : after) {
        if (auto was = before.find(key); was != before.end())
          ASSERT_EQ(y, was->second - step) << "row " << key.toStdString() << " jumped at step " << i;
        else
          ++arrived;
      }
      // A row at the edge may be bound on a guess and then pushed out by the rows measured before it.
      ASSERT_LE(f.delegate.binds - bindsBefore, arrived + 2)
          << "rows still in view were bound again at step " << i;
    }
    EXPECT_LT(f.list.pooledWidgetCount(), 30);
  }
}

TEST(RecycledListView, WhatIsDrawnAfterScrollingMatchesAFreshDrawing) {
  // Scrolling moves the pixels already drawn; the strip that comes in is painted. The window as shown must
  // be what drawing it from scratch gives.
  Fixture f(true, 400);
  for (int i = 0; i < 25; ++i)
    f.scrollBy(-70);
  const QImage shown = QGuiApplication::primaryScreen()
                           ->grabWindow(f.list.winId())
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
  const QImage fresh = f.list.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(shown.size(), fresh.size());
  EXPECT_TRUE(shown == fresh);
}

TEST(RecycledListView, ARowWhoseContentChangesIsMeasuredAgainAndRowsBelowMove) {
  Fixture f(false, 50);
  const std::map<QString, int> before = f.inView();
  ASSERT_TRUE(before.count(QStringLiteral("0")) && before.count(QStringLiteral("1")));
  const int shift = [&] {
    // A change the list is not told about: the widget's own text grows.
    for (Row* row : f.list.viewport()->findChildren<Row*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (row->isVisible() && row->label->text().startsWith(QStringLiteral("0 "))) {
        const int height = row->height();
        row->label->setText(row->label->text() +
                            QStringLiteral(" and more words, enough for two more lines"));
        f.settle();
        return row->height() - height;
      }
    }
    return 0;
  }();
  EXPECT_GT(shift, 0) << "the grown row is measured again";
  EXPECT_EQ(f.inView().at(QStringLiteral("1")), before.at(QStringLiteral("1")) + shift);

  // A change through the model: the row is bound and measured again.
  const int binds = f.delegate.binds;
  f.model.setData(f.model.index(1, 0), QStringLiteral("1 short"));
  f.settle();
  EXPECT_GT(f.delegate.binds, binds);
  EXPECT_LT(f.inView().at(QStringLiteral("2")), before.at(QStringLiteral("2")) + shift);
}

TEST(RecycledListView, HeightsAreKeptPerWidth) {
  // Back at a width it has seen, the list knows the heights of rows out of view: the scroll range is what
  // it was, not a guess.
  Fixture f(false, 30);
  for (int i = 0; i < 40; ++i)
    f.scrollBy(90);  // every row is met at 240
  const int range = f.list.verticalScrollBar()->maximum();
  f.list.resize(480, 400);
  f.settle();
  EXPECT_NE(f.list.verticalScrollBar()->maximum(), range);
  f.list.resize(240, 400);
  f.settle();
  EXPECT_EQ(f.list.verticalScrollBar()->maximum(), range);
}

}  // namespace
}  // namespace larkspan
