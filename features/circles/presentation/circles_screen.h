#pragma once

#include "features/circles/domain/circle.h"
#include "features/circles/presentation/circle_navigation.h"
#include "platform/state/consumer_widget.h"

#include <QHash>

class QLabel;
class QPushButton;
class QProgressBar;
class QVBoxLayout;

namespace larkspan {

class ArchivePromptCard;
class CircleInboxRow;
class InlineError;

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
  std::vector<CircleInboxRow*> rows() const;

 protected:
  void build() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showRows(const std::vector<CircleInbox>& rows);

  bool archived_;
  CircleNavigation navigation_;
  QPushButton* newCircle_ = nullptr;
  QVBoxLayout* cards_;
  QProgressBar* loading_;
  InlineError* error_;
  QPushButton* retry_;
  QLabel* summary_;
  QLabel* empty_;
  QVBoxLayout* rowsLayout_;
  QWidget* archivedRow_ = nullptr;
  QHash<QString, CircleInboxRow*> rows_;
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
