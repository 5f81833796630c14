#pragma once

#include "features/events/presentation/event_navigation.h"
#include "platform/base/clock.h"
#include "platform/state/consumer_widget.h"

#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace larkspan {

class GatheringRow;
class RecurringRow;

// The events page: upcoming get-togethers from every listed circle and the member's yearly dates, and the
// way to a new one. Keeps no state of its own: it shows the events view as it comes.
class EventsScreen final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  EventsScreen(state::ProviderContainer& container, EventNavigation navigation,
               const base::Clock& clock = base::systemClock(), QWidget* parent = nullptr);

  std::vector<GatheringRow*> gatheringRows() const;
  std::vector<RecurringRow*> recurringRows() const;
  bool showsEmptyText() const;
  bool showsUpcomingSection() const;
  bool showsRecurringSection() const;

 protected:
  void build() override;

 private:
  EventNavigation navigation_;
  const base::Clock& clock_;
  QLabel* empty_;
  QLabel* upcomingLabel_;
  QLabel* recurringLabel_;
  QVBoxLayout* upcoming_;
  QVBoxLayout* recurring_;
  QPushButton* newEvent_;
};

}  // namespace larkspan
