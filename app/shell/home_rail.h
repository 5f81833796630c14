#pragma once

#include "app/shell/home_tab.h"
#include "app/shell/shell_parts.h"
#include "features/circles/domain/circle.h"
#include "platform/state/consumer_widget.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace larkspan {

class CircleCover;
class PersonAvatar;

// The common row of the rail: at least its minimum height, radiusMedium corners, its background and a
// strokeThin border, spaceSm inner side gaps, and its content row. A button carrying its selected state
// (checked) for accessibility, marked by a FocusRing with the same radius.
class RailRow : public QAbstractButton {
  Q_OBJECT

 public:
  RailRow(int minimumHeight, std::function<void()> onTap, QWidget* parent = nullptr);

  bool isSelected() const { return isChecked(); }
  QHBoxLayout* contentRow() const { return content_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void setLook(bool selected, const QColor& background, const QColor& border);
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void nextCheckState() override {}

 private:
  int minimumHeight_;
  QColor background_;
  QColor border_;
  QHBoxLayout* content_;
  std::function<void()> onTap_;
};

// One home tab in the rail, 33 high: icon, label and a count badge above 0.
class RailDestination final : public RailRow {
  Q_OBJECT

 public:
  RailDestination(HomeTab tab, std::function<void()> onTap, QWidget* parent = nullptr);

  HomeTab tab() const { return tab_; }
  void setSelected(bool selected);
  void setBadgeCount(int count);
  CountBadge* badge() const { return badge_; }

 private:
  void applyLook();

  HomeTab tab_;
  ShellIconView* icon_;
  ShellText* label_;
  CountBadge* badge_;
};

// One of the member's circles in the rail, 40 high: cover, name and unread count.
class RailCircleRow final : public RailRow {
  Q_OBJECT

 public:
  RailCircleRow(state::ProviderContainer& container, const CircleInbox& circle, std::function<void()> onTap,
                QWidget* parent = nullptr);

  const QString& circleId() const { return circleId_; }
  QString circleName() const { return name_->text(); }
  CountBadge* badge() const { return badge_; }
  void setSelected(bool selected);
  void setCircle(const CircleInbox& circle);

 private:
  void applyLook();

  QString circleId_;
  CircleCover* cover_;
  ShellText* name_;
  CountBadge* badge_;
};

// The product lockup at the rail's top: an accent bar and the name "Larkspan".
class BrandLockup final : public QWidget {
  Q_OBJECT

 public:
  explicit BrandLockup(QWidget* parent = nullptr);
};

// The member's card at the rail's foot: avatar, name (or "You"), and the "Archived" and "Settings" links.
class AccountCard final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  explicit AccountCard(state::ProviderContainer& container, QWidget* parent = nullptr);

  QString displayName() const { return name_->text(); }
  PersonAvatar* avatar() const { return avatar_; }
  QPushButton* archivedButton() const { return archived_; }
  QPushButton* settingsButton() const { return settings_; }

 protected:
  void build() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  PersonAvatar* avatar_;
  ShellText* name_;
  QPushButton* archived_;
  QPushButton* settings_;
};

// The wide home layout's navigation rail, 235 wide: lockup, the four tabs, the member's circles and the
// account card. It keeps no state: setLocation gives it the path and the selected tab, the providers the
// rest.
class HomeRail final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  HomeRail(state::ProviderContainer& container, QString path, int selectedIndex,
           std::function<void(int)> onSelectTab, QWidget* parent = nullptr);

  static constexpr int kWidth = 235;

  void setLocation(const QString& path, int selectedIndex);

  const QList<RailDestination*>& destinations() const { return destinations_; }
  const QList<RailCircleRow*>& circleRows() const { return circleRows_; }
  // None when the path is in none of the rail's circles.
  std::optional<QString> selectedCircleId() const { return selectedCircle_; }
  QPushButton* newCircleButton() const { return newCircle_; }
  QProgressBar* progressBar() const { return progress_; }
  QPushButton* retryButton() const { return retry_; }
  QLabel* emptyLabel() const { return empty_; }
  AccountCard* accountCard() const { return account_; }

 protected:
  void build() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void updateSelection();
  void applyTabOrder();
  void openCircle(const QString& circleId);

  QString path_;
  int selectedIndex_;
  std::function<void(int)> onSelectTab_;
  std::vector<CircleInbox> circles_;
  std::optional<QString> selectedCircle_;

  QList<RailDestination*> destinations_;
  QList<RailCircleRow*> circleRows_;
  QPushButton* newCircle_;
  QProgressBar* progress_;
  QPushButton* retry_;
  QLabel* empty_;
  QVBoxLayout* circlesLayout_;
  AccountCard* account_;
};

}  // namespace larkspan
