#pragma once

#include "features/events/domain/event_providers.h"
#include "platform/base/clock.h"
#include "platform/state/consumer_widget.h"

class QLabel;

namespace larkspan {

class PersonAvatar;

// One yearly date on the events page: the host's avatar, the title and "14 March · in 40 days · circle".
// Not tappable.
class RecurringRow final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  RecurringRow(state::ProviderContainer& container, EventEntry entry, const base::Clock& clock,
               QWidget* parent = nullptr);

  const EventEntry& entry() const { return entry_; }
  QString detailLine() const;

 protected:
  void build() override;

 private:
  EventEntry entry_;
  const base::Clock& clock_;
  PersonAvatar* avatar_;
};

}  // namespace larkspan
