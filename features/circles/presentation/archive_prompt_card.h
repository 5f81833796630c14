#pragma once

#include "features/circles/domain/circle.h"
#include "platform/base/liveness.h"
#include "platform/state/consumer_widget.h"

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

namespace larkspan {

class InlineError;

// The proposal to archive a circle whose get-together has ended: "Archive circle" sets the entry's archive
// time, "Keep active" keeps it for this run of the app.
class ArchivePromptCard final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  ArchivePromptCard(state::ProviderContainer& container, CircleInbox entry, QWidget* parent = nullptr);
  const CircleInbox& entry() const { return entry_; }

 protected:
  void build() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<void> archive();

  CircleInbox entry_;
  QLabel* name_;
  QLabel* ended_;
  InlineError* error_;
  QPushButton* archive_;
  QPushButton* keep_;
  bool busy_ = false;
  std::optional<QString> errorText_;
  base::Lifetime lifetime_;
};

}  // namespace larkspan
