#pragma once

#include "features/circles/domain/circle.h"
#include "features/circles/presentation/circle_navigation.h"
#include "platform/state/consumer_widget.h"

class QLabel;
class QPushButton;
class QProgressBar;
class QVBoxLayout;

namespace larkspan {

class InlineError;

// One line of a circle's activity: who did what, a link to the post when there is one, and when.
class ActivityRow final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  ActivityRow(state::ProviderContainer& container, QString circleId, CircleActivity activity,
              CircleNavigation navigation, QWidget* parent = nullptr);
  QString sentence() const;

 protected:
  void build() override;

 private:
  QString circleId_;
  CircleActivity activity_;
  CircleNavigation navigation_;
  QPushButton* link_;
  QLabel* text_;
  QLabel* when_;
};

// The circle shell's "Activity" tab: the circle's newest 100 events, newest first.
class CircleActivityScreen final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  CircleActivityScreen(state::ProviderContainer& container, QString circleId, CircleNavigation navigation,
                       QWidget* parent = nullptr);

 protected:
  void build() override;

 private:
  QString circleId_;
  CircleNavigation navigation_;
  QProgressBar* loading_;
  InlineError* error_;
  QPushButton* retry_;
  QLabel* empty_;
  QVBoxLayout* rows_;
};

}  // namespace larkspan
