/*
 * Frames the navigator's pages with one of two sets of navigation: a side rail when wide, or a
 * bottom bar when narrow. A choice in either reaches goTab(), which asks the navigation shell to
 * switch branch. The shell's stateChanged signal comes back to followShell(), which copies path
 * and index and passes them to the rail and the bar, so the marks follow the router and not the
 * click. applyLayout() decides what is visible from wide_ and path_, and must run after either
 * changes.
 */
#include "app/shell/home_shell.h"

#include "app/shell/home_rail.h"
#include "core/theme/focus_ring.h"
#include "core/theme/lark_layout.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/accessible_node.h"
#include "features/circles/domain/circle_providers.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace larkspan {

namespace {

// Rounds a fractional token for the layout margins: 12.4 becomes 12 and 12.5 becomes 13.
int px(qreal value) {
  return static_cast<int>(std::lround(value));
}

constexpr int kBarHeight = 52;
constexpr int kBarIconSize = 20;

}  // namespace

// HomeBarDestination

HomeBarDestination::HomeBarDestination(HomeTab tab, QWidget* parent) : QAbstractButton(parent), tab_(tab) {
  setCheckable(true);
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setText(tab.label());
  setAccessibleName(tab.label());
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  new FocusRing(this, LarkTokensContext::tokens(this).radiusMedium);
}

void HomeBarDestination::setSelected(bool selected) {
  if (selected == isChecked())
    return;
  setChecked(selected);
  update();
}

// The count is painted by paintEvent() and is no child widget, so a change needs update(). An
// unchanged count returns early and costs no repaint.
void HomeBarDestination::setBadgeCount(int count) {
  if (count == badge_)
    return;
  badge_ = count;
  setAccessibleName(count > 0 ? tab_.label() + QStringLiteral(", ") + countBadgeText(count) : tab_.label());
  update();
}

QSize HomeBarDestination::sizeHint() const {
  const NavigationBarLook& look = AppTheme::of(this)->navigationBar;
  const QFontMetricsF metrics(look.labelStyle.font);
  // At least 64 wide, otherwise the label plus 16, rounded up so that the text is not cut. A label
  // of 40 gives 56 and so 64; one of 60.3 gives 76.3 and so 77.
  return {static_cast<int>(std::ceil(std::max<qreal>(64, metrics.horizontalAdvance(tab_.label()) + 16))),
          kBarHeight};
}

void HomeBarDestination::paintEvent(QPaintEvent*) {
  const AppThemePtr theme = AppTheme::of(this);
  const NavigationBarLook& look = theme->navigationBar;
  ControlStates states;
  if (isChecked())
    states |= ControlState::Selected;
  if (!isEnabled())
    states |= ControlState::Disabled;
  const QColor color = look.foreground(states);

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal labelHeight = look.labelStyle.lineHeightPixels();
  // Icon, gap and label are centred as one block. With a height of 52, a gap of 4 and a line of
  // 16, the total is 40 and the top 6: the icon spans 6 to 26 and the label 30 to 46.
  const qreal total = kBarIconSize + look.labelGap + labelHeight;
  const qreal top = (height() - total) / 2;
  const QRectF icon((width() - kBarIconSize) / 2.0, top, kBarIconSize, kBarIconSize);
  paintShellIcon(painter, tab_.icon(), icon, color);
  drawTextLine(painter, QRectF(0, icon.bottom() + look.labelGap, width(), labelHeight), tab_.label(),
               look.labelStyle.withColor(color), Qt::AlignHCenter);

  if (badge_ > 0) {
    const BadgeLook& badge = theme->badge;
    const QString text = countBadgeText(badge_);
    const QFontMetricsF metrics(badge.textStyle.font);
    const qreal h = badge.largeSize;
    // Never narrower than it is high, so a short count still gets a round badge. With a height of
    // 16, text of 7 and padding of 4 on both sides, the width is 7 + 8 + 8 = 23.
    const qreal w =
        std::max(h, metrics.horizontalAdvance(text) + badge.padding.left() + badge.padding.right() + h / 2);
    // On the icon's top end corner, as the toolkit's badge sits.
    const QRectF box(icon.center().x() + 2, icon.top() - h / 3, w, h);
    painter.setPen(Qt::NoPen);
    painter.setBrush(badge.background);
    painter.drawRoundedRect(box, h / 2, h / 2);
    drawTextLine(painter, box, text, badge.textStyle.withColor(badge.textColor), Qt::AlignHCenter);
  }
}

// Return and Enter click the tab directly; the remaining keys are left to QAbstractButton.
void HomeBarDestination::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

// HomeBottomBar

HomeBottomBar::HomeBottomBar(std::function<void(int)> onSelect, QWidget* parent) : QWidget(parent) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new ShellDivider(Qt::Horizontal, this));
  auto* bar = new QWidget(this);
  // The height applies to the row of tabs alone; the divider above adds its own.
  bar->setFixedHeight(kBarHeight);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(px(tokens.spaceLg), 0, px(tokens.spaceLg), 0);
  row->setSpacing(0);
  for (const HomeTab tab : HomeTab::all()) {
    auto* destination = new HomeBarDestination(tab, bar);
    // The callback is copied into every connection, as the constructor's parameter is gone when a
    // click arrives. An empty one is tolerated.
    connect(destination, &QAbstractButton::clicked, this, [onSelect, index = tab.index()] {
      if (onSelect)
        onSelect(index);
    });
    destinations_.append(destination);
    row->addWidget(destination, 1);
  }
  column->addWidget(bar);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAccessibleName(QStringLiteral("Tabs"));
}

void HomeBottomBar::setSelectedIndex(int index) {
  for (HomeBarDestination* destination : destinations_)
    destination->setSelected(destination->tab().index() == index);
}

// Takes the count for the people tab and sets the others to 0.
void HomeBottomBar::setPeopleBadge(int count) {
  for (HomeBarDestination* destination : destinations_)
    destination->setBadgeCount(destination->tab() == HomeTab::people ? count : 0);
}

void HomeBottomBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), AppTheme::of(this)->navigationBar.background);
}

// HomeShell

HomeShell::HomeShell(state::ProviderContainer& container, router::NavigationShell& shell, QWidget* parent)
    : ConsumerWidget(container, parent),
      shell_(&shell),
      path_(shell.state().location.path()),
      index_(shell.currentIndex()) {
  rail_ = new HomeRail(
      container, path_, index_, [this](int index) { goTab(index); }, this);
  railDivider_ = new ShellDivider(Qt::Vertical, this);

  content_ = new QWidget(this);
  content_->setAccessibleName(QStringLiteral("Home content"));
  setAccessibleRole(content_, QAccessible::Grouping);
  auto* contentLayout = new QVBoxLayout(content_);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  // The navigator may be null, in which case content_ stays empty. Adding it to the layout makes
  // content_ its parent.
  if (QWidget* navigator = shell.navigator())
    contentLayout->addWidget(navigator);

  bottomBar_ = new HomeBottomBar([this](int index) { goTab(index); }, this);

  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(content_, 1);
  column->addWidget(bottomBar_);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(rail_);
  row->addWidget(railDivider_);
  row->addLayout(column, 1);

  connect(&shell, &router::ShellContext::stateChanged, this, &HomeShell::followShell);
  // The signal reports later changes only, so the present state is fetched once by hand. wide_ is
  // set first because followShell() ends in applyLayout(), which reads it.
  wide_ = LarkLayout::isWide(this);
  followShell();
  rebuild();
}

// Serves both the rail and the bar. Indexes outside the branches are ignored: with 4 branches, 0
// to 3 pass while -1 and 4 do nothing. No tab is marked here; that is left to followShell().
void HomeShell::goTab(int index) {
  if (!shell_ || index < 0 || index >= shell_->branchCount())
    return;
  // The shown tab again: back to its root; another tab: where it was.
  shell_->goBranch(index, index == shell_->currentIndex());
}

// Passes the count to the bar alone, since the rail watches the same provider itself.
void HomeShell::build() {
  bottomBar_->setPeopleBadge(watch(pendingInvitationsCountProvider));
}

void HomeShell::followShell() {
  if (!shell_)
    return;
  path_ = shell_->state().location.path();
  index_ = shell_->currentIndex();
  rail_->setLocation(path_, index_);
  bottomBar_->setSelectedIndex(index_);
  // Needed on a change of path as well, because the path decides whether the bottom bar shows.
  applyLayout();
}

// Wide shows the rail and its divider. Narrow shows the bottom bar, but just on a tab's root page;
// deeper pages get neither, and content_ takes the freed space.
void HomeShell::applyLayout() {
  rail_->setVisible(wide_);
  railDivider_->setVisible(wide_);
  bottomBar_->setVisible(!wide_ && HomeTab::isRoot(path_));
}

void HomeShell::resizeEvent(QResizeEvent* event) {
  ConsumerWidget::resizeEvent(event);
  const bool wide = LarkLayout::isWide(this);
  // Visibility is touched only when the width class flips, so ordinary resizing does not change
  // the layout's parts.
  if (wide != wide_) {
    wide_ = wide;
    applyLayout();
  }
}

// Measures again without comparing, so that a wide_ taken in the constructor is brought up to date
// even if no resize crosses the limit.
void HomeShell::showEvent(QShowEvent* event) {
  ConsumerWidget::showEvent(event);
  wide_ = LarkLayout::isWide(this);
  applyLayout();
}

void HomeShell::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), LarkTokensContext::tokens(this).canvas);
}

}  // namespace larkspan
