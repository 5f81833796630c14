#pragma once

#include "features/circles/domain/circle.h"
#include "features/circles/presentation/circle_navigation.h"
#include "platform/state/consumer_widget.h"

#include <QHash>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace larkspan {

class ArchivePromptCard;
class CircleInboxRow;
class CircleLoadStatus;
class CircleRowList;

// The member's circles at "/circles" (archived false) and the archived ones at "/circles/archived": archive
// prompts for circles whose get-together ended, a summary line, one row per listed circle, and the way to
// the archived view.
class CirclesScreen : public state::ConsumerWidget {
  Q_OBJECT

 public:
  CirclesScreen(state::ProviderContainer& container, bool archived, CircleNavigation navigation,
                QWidget* parent = nullptr);

  bool archived() const { return archived_; }
  QString summary() const;
  // The rows made now (those near the visible part of the page), in list order.
  std::vector<CircleInboxRow*> rows() const;
  // Every entry the list shows as a row.
  const std::vector<CircleInbox>& listed() const;

 protected:
  void build() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showRows(std::vector<CircleInbox> rows);

  bool archived_;
  CircleNavigation navigation_;
  QPushButton* newCircle_ = nullptr;
  QWidget* account_ = nullptr;  // the way to the settings on a narrow window
  QVBoxLayout* cards_;
  CircleLoadStatus* status_;
  QLabel* summary_;
  QLabel* empty_;
  CircleRowList* rows_;
  QWidget* archivedRow_ = nullptr;
  QHash<QString, ArchivePromptCard*> cardsById_;
};

// The archived view.
class ArchivedCirclesScreen final : public CirclesScreen {
  Q_OBJECT

 public:
  ArchivedCirclesScreen(state::ProviderContainer& container, CircleNavigation navigation,
                        QWidget* parent = nullptr)
      : CirclesScreen(container, true, std::move(navigation), parent) {}
};

}  // namespace larkspan
