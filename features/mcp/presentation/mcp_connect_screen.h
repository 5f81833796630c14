#pragma once

#include "core/widgets/linkified_text.h"
#include "platform/state/consumer_widget.h"

#include <QJsonValue>
#include <QLabel>
#include <QPushButton>
#include <QVariantMap>

namespace larkspan {

class InlineError;

struct McpConnectScreenState {
  bool loading = true;
  bool busy = false;
  std::optional<QString> errorMessage;
  std::optional<QString> clientName;
  std::optional<QString> destinationHost;  // where the answer will go, when the backend names it
  bool approved = false;
  bool finished = false;
};

// Calls a callable function by name with a payload; fails with WindowsFunctionsException for the backend's
// refusals.
using McpCall = std::function<QCoro::Task<QJsonValue>(QString name, QVariantMap payload)>;

// The approval page of an AI service's connection request: who asks and what access means, Allow or Decline,
// and then the answer handed to the service by opening its return address (https, or http to this computer).
class McpConnectScreen : public state::ConsumerWidget {
  Q_OBJECT

 public:
  McpConnectScreen(state::ProviderContainer& container, std::optional<QString> requestId, McpCall call,
                   LinkOpener opener, QWidget* parent = nullptr);

  const McpConnectScreenState& screenState() const { return state_; }
  QLabel* headline() const { return headline_; }
  QPushButton* allowButton() const { return allow_; }
  QPushButton* declineButton() const { return decline_; }
  InlineError* errorRow() const { return error_; }
  QLabel* destinationLine() const { return destination_; }

 protected:
  void build() override {}

 private:
  QCoro::Task<void> load();
  QCoro::Task<void> respond(bool allow);
  void present();

  std::optional<QString> requestId_;
  McpCall call_;
  LinkOpener opener_;
  McpConnectScreenState state_;
  QWidget* spinner_;
  QWidget* card_;
  QLabel* headline_;
  InlineError* error_;
  QLabel* request_;
  QLabel* scope_;
  QLabel* readOnly_;
  QLabel* destination_;
  QWidget* buttons_;
  QPushButton* decline_;
  QPushButton* allow_;
  QLabel* outcome_;
};

}  // namespace larkspan
