#pragma once

#include "app/shell/home_tab.h"
#include "app/shell/shell_parts.h"
#include "platform/router/shell_context.h"
#include "platform/state/consumer_widget.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>

class QHBoxLayout;

namespace larkspan {

class HomeRail;

// One destination of the narrow layout's bottom bar: a 20-pixel icon over the tab's label, with a count
// badge on the icon above 0. A button carrying its selected state (checked), marked by a FocusRing.
class HomeBarDestination final : public QAbstractButton {
  Q_OBJECT

 public:
  HomeBarDestination(HomeTab tab, QWidget* parent = nullptr);

  HomeTab tab() const { return tab_; }
  bool isSelected() const { return isChecked(); }
  void setSelected(bool selected);
  void setBadgeCount(int count);
  int badgeCount() const { return badge_; }
  QString badgeText() const { return badge_ > 0 ? countBadgeText(badge_) : QString(); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void nextCheckState() override {}

 private:
  HomeTab tab_;
  int badge_ = 0;
};

// The narrow layout's bottom bar: a divider line over a 52-high bar of the four tabs.
class HomeBottomBar final : public QWidget {
  Q_OBJECT

 public:
  explicit HomeBottomBar(std::function<void(int)> onSelect, QWidget* parent = nullptr);

  const QList<HomeBarDestination*>& destinations() const { return destinations_; }
  void setSelectedIndex(int index);
  void setPeopleBadge(int count);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<HomeBarDestination*> destinations_;
};

// The frame around the four home tabs. Wide (LarkLayout): the rail, a divider and the branch navigators.
// Narrow: the navigators, with the bottom bar only on the four tab roots. It follows the navigation shell for
// the path and the shown branch; switching tabs keeps each branch's page stack.
class HomeShell : public state::ConsumerWidget {
  Q_OBJECT

 public:
  HomeShell(state::ProviderContainer& container, router::NavigationShell& shell, QWidget* parent = nullptr);

  // Shows the tab's branch: where it was, or back at its root when it is the branch already shown.
  void goTab(int index);

  const QString& path() const { return path_; }
  bool isWideLayout() const { return wide_; }
  HomeRail* rail() const { return rail_; }
  HomeBottomBar* bottomBar() const { return bottomBar_; }
  // The branch navigators, inside an accessibility container of their own.
  QWidget* content() const { return content_; }

 protected:
  void build() override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void followShell();
  void applyLayout();

  QPointer<router::NavigationShell> shell_;
  QString path_;
  int index_ = 0;
  bool wide_ = false;
  HomeRail* rail_;
  ShellDivider* railDivider_;
  QWidget* content_;
  HomeBottomBar* bottomBar_;
};

}  // namespace larkspan
