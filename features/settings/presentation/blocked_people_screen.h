#pragma once

#include "core/widgets/recycled_list_view.h"
#include "features/connections/presentation/people_list_model.h"
#include "platform/state/consumer_widget.h"

#include <QString>

#include <functional>

class QLabel;
class QPushButton;

namespace larkspan {

class ButtonProgress;
class InlineError;
class PersonConnectionRow;

// Where the blocked-people page leads, handed in by the route table.
struct BlockedPeopleLocations {
  QString settings;                                   // the top bar's fallback
  std::function<QString(QString uid)> personProfile;  // a row's tap
};

// The people the member has blocked, each with the row's own "Unblock"; an unblocked person leaves the list
// when the live list changes. The page is a recycled list in the settings frame: only the rows in view have
// widgets, and a row keeps its widget by uid (and is not handed on while its unblock runs).
class BlockedPeopleScreen final : public state::ConsumerWidget, private RecycledListView::Delegate {
  Q_OBJECT

 public:
  BlockedPeopleScreen(state::ProviderContainer& container, BlockedPeopleLocations locations,
                      QWidget* parent = nullptr);

  ButtonProgress* spinner() const { return spinner_; }
  InlineError* errorRow() const { return error_; }
  QPushButton* retryButton() const { return retry_; }
  QLabel* emptyText() const { return empty_; }
  RecycledListView* list() const { return list_; }
  // Every blocked person on the page, in order, whether in view or not.
  QStringList listedUids() const;
  // The rows that have widgets (those in view), top to bottom.
  QList<PersonConnectionRow*> rows() const;

 protected:
  void build() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString kind(const QModelIndex& index) const override;
  QWidget* fixedWidget(const QModelIndex& index) const override;
  QWidget* create(const QString& kind, QWidget* parent) override;
  void bind(QWidget* widget, const QModelIndex& index) override;
  bool canRebind(const QWidget* widget) const override;

  // A fixed row of the page: made hidden, shown by the list while it is placed in view.
  QWidget* own(QWidget* widget);
  QWidget* gap(qreal height);

  BlockedPeopleLocations locations_;
  PeopleListModel model_;
  RecycledListView* list_ = nullptr;
  QWidget* title_ = nullptr;
  QWidget* gapBelowTitle_ = nullptr;
  QWidget* note_ = nullptr;
  QWidget* gapBelowNote_ = nullptr;
  ButtonProgress* spinner_ = nullptr;
  InlineError* error_ = nullptr;
  QPushButton* retry_ = nullptr;
  QLabel* empty_ = nullptr;
  QWidget* foot_ = nullptr;
};

}  // namespace larkspan
