#pragma once

#include "platform/state/consumer_widget.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <map>

class QLabel;
class QPushButton;
class QVBoxLayout;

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
// when the live list changes. Rows are kept by uid across changes, so a row's busy state survives them.
class BlockedPeopleScreen final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  BlockedPeopleScreen(state::ProviderContainer& container, BlockedPeopleLocations locations,
                      QWidget* parent = nullptr);

  ButtonProgress* spinner() const { return spinner_; }
  InlineError* errorRow() const { return error_; }
  QPushButton* retryButton() const { return retry_; }
  QLabel* emptyText() const { return empty_; }
  // The rows shown, in order.
  QList<PersonConnectionRow*> rows() const;

 protected:
  void build() override;

 private:
  void showRows(const QStringList& uids);

  BlockedPeopleLocations locations_;
  ButtonProgress* spinner_;
  InlineError* error_;
  QPushButton* retry_;
  QLabel* empty_;
  QWidget* list_;
  QVBoxLayout* listLayout_;
  std::map<QString, QPointer<PersonConnectionRow>> rows_;
};

}  // namespace larkspan
