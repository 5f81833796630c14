#pragma once

#include "features/events/domain/circle_event.h"
#include "features/events/presentation/event_navigation.h"
#include "platform/base/liveness.h"
#include "platform/state/consumer_widget.h"

#include <qcoro/qcorotask.h>

#include <array>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace larkspan {

class InlineError;

// One get-together of a circle: the hero card, what going means, the member's answer with the three answer
// buttons, who is going, and the way into the get-together's own circle once the backend has made it.
class EventDetailScreen final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  EventDetailScreen(state::ProviderContainer& container, QString circleId, QString eventId,
                    EventNavigation navigation, QWidget* parent = nullptr);

  QCoro::Task<void> answer(RsvpStatus status);

  bool showsEvent() const;
  QPushButton* answerButton(RsvpStatus status) const { return answers_[static_cast<size_t>(status)]; }
  QPushButton* openCircleButton() const { return openCircle_; }
  QString hostLine() const;
  QString goingNote() const;
  QString goingCount() const;
  // The going members shown (their uids), and the "+N" badge's text, empty without one.
  QStringList attendeeUids() const;
  QString moreBadge() const;

 protected:
  void build() override;

 private:
  QString circleId_;
  QString eventId_;
  EventNavigation navigation_;
  bool busy_ = false;
  std::optional<QString> errorText_;
  std::optional<QString> ownCircle_;

  QLabel* missing_;
  QScrollArea* scroll_;
  QLabel* title_;
  QLabel* when_;
  QLabel* place_;
  QLabel* host_;
  QLabel* note_;
  std::array<QPushButton*, 3> answers_;
  InlineError* error_;
  QLabel* count_;
  QLabel* nobody_;
  QWidget* attendees_;
  QPushButton* openCircle_;
  base::Lifetime lifetime_;
};

}  // namespace larkspan
