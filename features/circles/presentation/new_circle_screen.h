#pragma once

#include "features/circles/presentation/circle_navigation.h"
#include "platform/base/liveness.h"
#include "platform/state/consumer_widget.h"

#include <qcoro/qcorotask.h>
#include <QStringList>

#include <map>
#include <optional>
#include <set>

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace larkspan {

class BusyButtonLabel;
class CircleLoadStatus;
class InlineError;
class TextNavBar;

// The new-circle form (no circle id) and the add-people form (a circle id): a name for a new circle and a
// choice of the member's connections, within 250 people in all. The request keeps its id across retryable
// failures; while it is pending only "Try again" acts and sends it unchanged.
class NewCircleScreen final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  NewCircleScreen(state::ProviderContainer& container, std::optional<QString> circleId,
                  CircleNavigation navigation, QWidget* parent = nullptr);

  bool canLeavePage() const { return !busy_; }

  struct Request {
    QString id;
    QString name;
    QStringList uids;
  };
  const std::optional<Request>& pendingRequest() const { return pending_; }

  // The people ticked who are still offered; only they count toward the cap and are sent.
  QStringList chosen() const;
  // Ticks or unticks a person, as the tick box does; a tick beyond the cap is ignored.
  void setTicked(const QString& uid, bool ticked);

 protected:
  void build() override;

 private:
  QCoro::Task<void> save();
  int cap() const { return circleId_ ? 250 : 249; }

  std::optional<QString> circleId_;
  CircleNavigation navigation_;
  TextNavBar* navBar_;
  QLineEdit* nameField_ = nullptr;
  CircleLoadStatus* status_;
  QWidget* empty_;
  QVBoxLayout* choices_;
  InlineError* error_;
  QPushButton* submit_;
  BusyButtonLabel* submitLabel_;
  std::vector<QString> candidates_;
  std::map<QString, QCheckBox*> boxes_;
  std::optional<std::set<QString>> memberUids_;
  std::vector<QString> selected_;  // in the order ticked
  std::optional<Request> pending_;
  bool busy_ = false;
  std::optional<QString> errorText_;
  base::Lifetime lifetime_;
};

}  // namespace larkspan
