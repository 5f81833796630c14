#pragma once

#include "features/events/domain/circle_event.h"
#include "features/events/presentation/event_navigation.h"
#include "platform/base/clock.h"
#include "platform/base/liveness.h"
#include "platform/state/consumer_widget.h"

#include <qcoro/qcorotask.h>
#include <QDate>
#include <QTime>

#include <map>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace larkspan {

class BusyButtonLabel;
class InlineError;
class TextNavBar;
template <typename T>
class SegmentedControl;

// The new-event form: a get-together in one of the member's circles or a yearly date of their own. One event
// id per form, so a second attempt after a failure writes the same document.
class NewEventScreen final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  NewEventScreen(state::ProviderContainer& container, EventNavigation navigation,
                 const base::Clock& clock = base::systemClock(), QWidget* parent = nullptr);
  ~NewEventScreen() override;

  bool canLeavePage() const { return !saving_; }

  EventKind kind() const { return kind_; }
  void setKind(EventKind kind);
  QDate day() const { return day_; }
  QTime time() const { return time_; }
  const QString& eventId() const { return eventId_; }
  std::optional<QString> chosenCircle() const { return chosen_; }
  void chooseCircle(const QString& circleId);
  // What the pickers offer and what they set when a day or time is picked.
  QDate firstDay() const;
  QDate lastDay() const;
  void pickDay(QDate day);
  void pickTime(QTime time);
  // The start as saving computes it.
  QDateTime start() const;

  QCoro::Task<void> save();

 protected:
  void build() override;

 private:
  void openDayPicker();
  void openTimePicker();

  EventNavigation navigation_;
  const base::Clock& clock_;
  EventKind kind_ = EventKind::gathering;
  QDate day_;
  QTime time_{18, 0};
  QString eventId_;
  std::optional<QString> chosen_;
  bool saving_ = false;
  std::optional<QString> errorText_;

  TextNavBar* navBar_;
  SegmentedControl<EventKind>* kindControl_;
  QLabel* explanation_;
  QLabel* titleLabel_;
  QLineEdit* title_;
  QPushButton* dayButton_;
  QWidget* gatheringOnly_;
  QPushButton* timeButton_;
  QLineEdit* place_;
  QVBoxLayout* circles_;
  QWidget* noCircle_;
  std::map<QString, QRadioButton*> radios_;
  InlineError* error_;
  QPushButton* submit_;
  BusyButtonLabel* submitLabel_;
  base::Lifetime lifetime_;
};

}  // namespace larkspan
