#pragma once

#include "features/circles/presentation/circle_navigation.h"
#include "platform/base/liveness.h"
#include "platform/state/consumer_widget.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace larkspan {

class CircleCover;
class CircleLoadStatus;
class InlineError;
class TextNavBar;

// The settings of one circle: counts, photo, name, adding people, mute, archive, members and leaving. The
// photo, the name and leaving are circle requests whose operation id a retry reuses; mute and archive are
// updates of the member's own inbox entry. Keyed by the circle and the member: a change of member starts it
// afresh.
class CircleDetailsScreen final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  CircleDetailsScreen(state::ProviderContainer& container, QString circleId, CircleNavigation navigation,
                      QWidget* parent = nullptr);

  // Whether the page may be popped now (not while a request runs).
  bool canLeavePage() const { return !busy_; }

  enum class Action { rename, photo, removePhoto, leave };
  struct Request {
    QString operationId;
    Action action;
    QString name;
    std::optional<QByteArray> photo;
  };
  const std::optional<Request>& pendingRequest() const { return pending_; }

 protected:
  void build() override;

 private:
  QCoro::Task<void> mutate(Action action, std::optional<QByteArray> photo = std::nullopt);
  QCoro::Task<void> send();
  QCoro::Task<void> preference(bool mute, bool value);
  QCoro::Task<void> pickPhoto();
  bool confirmLeaving();
  void buildMembers();

  QString circleId_;
  CircleNavigation navigation_;
  std::optional<QString> memberUid_;
  TextNavBar* navBar_;
  CircleLoadStatus* circleStatus_;
  QLabel* unavailable_;
  QWidget* content_;
  QLabel* counts_;
  QWidget* photoRow_;
  QPushButton* photoButton_;
  QPushButton* removePhoto_;
  QLineEdit* nameField_;
  QPushButton* saveName_;
  QPushButton* addPeople_;
  QCheckBox* mute_;
  QPushButton* archive_;
  CircleLoadStatus* membersStatus_;
  QVBoxLayout* members_;
  QPushButton* leave_;
  QProgressBar* busyBar_;
  InlineError* error_;
  QPushButton* tryAgain_;
  bool nameFilled_ = false;
  bool busy_ = false;
  std::optional<QString> errorText_;
  std::optional<Request> pending_;
  bool archivedNow_ = false;
  base::Lifetime lifetime_;
};

}  // namespace larkspan
