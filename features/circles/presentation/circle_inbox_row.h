#pragma once

#include "features/circles/domain/circle.h"
#include "features/circles/presentation/circle_navigation.h"
#include "platform/base/liveness.h"
#include "platform/state/consumer_widget.h"

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

namespace larkspan {

class CircleCover;

// "Reopen" of an archived circle: clears its archive time; a failure shows nothing.
class ReopenButton final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  ReopenButton(state::ProviderContainer& container, QString circleId, QWidget* parent = nullptr);
  QPushButton* button() const { return button_; }

 protected:
  void build() override;

 private:
  QCoro::Task<void> reopen();

  QString circleId_;
  QPushButton* button_;
  bool busy_ = false;
  base::Lifetime lifetime_;
};

// One circle of the list: cover, name (the partner's for a direct circle), time, preview or media counts,
// and the unread badge or the reopen button. A tap opens the circle's chat.
class CircleInboxRow final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  static constexpr int kCoverSize = 52;

  CircleInboxRow(state::ProviderContainer& container, CircleInbox entry, bool archived,
                 CircleNavigation navigation, QWidget* parent = nullptr);

  void setEntry(const CircleInbox& entry);
  const CircleInbox& entry() const { return entry_; }
  bool unreadStyled() const { return !archived_ && entry_.unreadCount > 0; }
  QString title() const;
  QString secondLine() const;

 protected:
  void build() override;
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void open();

  CircleInbox entry_;
  bool archived_;
  CircleNavigation navigation_;
  CircleCover* cover_;
  QLabel* name_;
  QLabel* time_;
  QLabel* second_;
  QLabel* badge_ = nullptr;
};

}  // namespace larkspan
