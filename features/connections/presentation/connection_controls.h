#pragma once

#include "features/connections/domain/connection_records.h"
#include "platform/base/liveness.h"
#include "platform/state/consumer_widget.h"

#include <qcoro/qcorotask.h>
#include <QString>

#include <optional>

class QHBoxLayout;

namespace larkspan {

class InlineError;

// What the member can do about one person: connect, answer, cancel, remove, block, unblock, with a
// confirmation before a block or a removal, one action at a time, and the failure's sentence under the
// buttons. Its state follows the member's shared live lists; nothing is queried per person.
class ConnectionControls final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  ConnectionControls(state::ProviderContainer& container, QString uid, bool showManageActions,
                     Relationship relationship, QString connectLabel, ConnectionSource source,
                     QWidget* parent = nullptr);

  // Runs an action ("send", "accept", "decline", "cancel", "remove", "block", "unblock").
  QCoro::Task<void> act(QString action, std::optional<QString> requestId = std::nullopt);

  // Shows another person, for a row that is reused; only while not busy. The last failure goes with the
  // person it was about.
  void setPerson(QString uid, Relationship relationship);
  const QString& uid() const { return uid_; }

  bool isBusy() const { return busy_; }
  std::optional<QString> errorText() const { return error_; }

 protected:
  void build() override;

 private:
  QCoro::Task<bool> confirm(QString action);
  QCoro::Task<void> call(QString action, std::optional<QString> requestId);
  void setBusy(bool busy, bool confirming);

  QString uid_;
  bool showManageActions_;
  Relationship hint_;
  QString connectLabel_;
  ConnectionSource source_;
  bool busy_ = false;
  bool confirming_ = false;
  std::optional<QString> error_;
  QWidget* row_ = nullptr;
  InlineError* errorView_ = nullptr;
  base::Lifetime lifetime_;
};

}  // namespace larkspan
