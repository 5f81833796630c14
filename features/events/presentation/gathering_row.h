#pragma once

#include "features/events/domain/event_providers.h"
#include "platform/state/consumer_widget.h"

#include <functional>

class QLabel;
class QVBoxLayout;

namespace larkspan {

class RsvpSummary;

// One get-together on the events page: its date badge, title, "6:00 pm · place · circle" and, once answers
// are known, their summary. The whole row is one button; the first row is a raised card.
class GatheringRow final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  GatheringRow(state::ProviderContainer& container, EventEntry entry, bool first,
               std::function<void()> onOpen, QWidget* parent = nullptr);

  const EventEntry& entry() const { return entry_; }
  bool isFirst() const { return first_; }
  QString detailLine() const;
  RsvpSummary* summary() const { return summary_; }
  void open();

 protected:
  void build() override;
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  EventEntry entry_;
  bool first_;
  std::function<void()> onOpen_;
  QLabel* line_;
  QVBoxLayout* text_;
  RsvpSummary* summary_ = nullptr;
};

}  // namespace larkspan
