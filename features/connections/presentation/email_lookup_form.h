#pragma once

#include "features/connections/domain/connection_records.h"
#include "platform/base/liveness.h"
#include "platform/state/consumer_widget.h"

#include <qcoro/qcorotask.h>
#include <QPointer>

#include <functional>
#include <optional>

class QLineEdit;
class QLabel;
class QPushButton;

namespace larkspan {

class InlineError;
class PersonConnectionRow;

// Finding a member by the address they signed up with: only the hash of the normalised address leaves the
// device. Shows nothing without a member; starts afresh when the member changes.
class EmailLookupForm final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  EmailLookupForm(state::ProviderContainer& container, std::function<void(QString)> openProfile,
                  QWidget* parent = nullptr);

  QCoro::Task<void> find();

 protected:
  void build() override;

 private:
  void clearAnswer();

  std::optional<QString> uid_;
  std::function<void(QString)> openProfile_;
  bool busy_ = false;
  bool searched_ = false;
  std::optional<ContactMatch> match_;
  std::optional<QString> error_;
  QLineEdit* field_ = nullptr;
  QPushButton* findButton_ = nullptr;
  InlineError* errorView_ = nullptr;
  QLabel* noMatch_ = nullptr;
  QPointer<PersonConnectionRow> matchRow_;
  std::optional<QString> shownMatchUid_;
  base::Lifetime lifetime_;
};

}  // namespace larkspan
