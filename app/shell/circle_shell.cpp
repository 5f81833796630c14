/*
 * Builds the frame around one circle's pages and keeps it in step with the router, the providers
 * and the width. A tab press goes through goTab() to the router; the context's stateChanged then
 * leads to followState(), which sets both tab controls from the path. The heading and the buttons
 * watch providers in build(), so their constructors create the child widgets first and call
 * rebuild() last. The wide and narrow layouts both exist all the time and share one heading and
 * one actions widget, which applyLayout() moves between them.
 */
#include "app/shell/circle_shell.h"

#include "app/router/app_routes.h"
#include "core/ids/client_id.h"
#include "core/theme/focus_ring.h"
#include "core/theme/lark_layout.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/accessible_node.h"
#include "core/widgets/open_route.h"
#include "core/widgets/shell_icons.h"
#include "features/calls/data/call_providers.h"
#include "features/circles/domain/circle_providers.h"
#include "features/circles/presentation/circle_cover.h"
#include "features/connections/domain/connection_providers.h"
#include "platform/router/router.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace larkspan {

namespace {

// Rounds to the nearest pixel, halves away from zero: 10.5 gives 11, where a plain cast would give
// 10.
int px(qreal value) {
  return static_cast<int>(std::lround(value));
}

// The button shows only an icon, so the tooltip text is also its accessible name.
QToolButton* iconButton(ShellIcon icon, const QString& tooltip, QWidget* parent) {
  auto* button = new QToolButton(parent);
  const int iconSize = px(AppTheme::of(parent)->iconButton.iconSize);
  button->setIcon(shellIcon(icon, iconSize));
  button->setIconSize(QSize(iconSize, iconSize));
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

// CircleTab

const std::array<CircleTab, 3>& CircleTab::all() {
  // The array keeps the enum's order, so all()[tab.index()] is the tab itself; CircleTabBar
  // converts between tabs and bar indexes on that basis.
  static const std::array<CircleTab, 3> tabs{CircleTab::chat, CircleTab::gallery, CircleTab::activity};
  return tabs;
}

// The "/" added before the prefix test stops a longer last segment from matching: for a location
// ending in "/chat", ".../chat/7" matches and ".../chats" does not.
CircleTab CircleTab::forPath(const QString& circleId, const QString& path) {
  if (circleId.isEmpty())
    return chat;
  for (const CircleTab tab : all()) {
    const QString location = tab.location(circleId);
    if (path == location || path.startsWith(location + QLatin1Char('/')))
      return tab;
  }
  return chat;
}

QString CircleTab::label() const {
  switch (value_) {
    case chat:
      return QStringLiteral("Chat");
    case gallery:
      return QStringLiteral("Gallery");
    case activity:
      return QStringLiteral("Activity");
  }
  // Each enumerator returns above, so this is reached only by a value cast from outside the enum.
  return {};
}

QString CircleTab::location(const QString& circleId) const {
  switch (value_) {
    case chat:
      return AppRoutes::circleChat(circleId);
    case gallery:
      return AppRoutes::circleGallery(circleId);
    case activity:
      return AppRoutes::circleActivity(circleId);
  }
  return AppRoutes::circleChat(circleId);
}

// CircleHeading

CircleHeading::CircleHeading(state::ProviderContainer& container, QString circleId, bool wide,
                             QWidget* parent)
    : ConsumerWidget(container, parent), circleId_(std::move(circleId)), wide_(wide) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  cover_ = new CircleCover(container, circleId_, 34, true, this);
  cover_->setFixedSize(34, 34);
  title_ = new ShellText(QString(), LarkTextStyle{}, this);
  counts_ = new ShellText(QString(), LarkTextStyle{}, this);
  setAccessibleRole(title_, QAccessible::Heading);

  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(title_);
  column->addWidget(counts_);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(px(tokens.spaceMd));
  row->addWidget(cover_, 0, Qt::AlignVCenter);
  row->addLayout(column, 1);
  // The labels begin with no text and a default style: applyStyles() gives them their look,
  // rebuild() their first text.
  applyStyles();
  rebuild();
}

QString CircleHeading::title() const {
  return title_->text();
}

QString CircleHeading::counts() const {
  return counts_->text();
}

// Width changes only the style of the counts, so the texts are left alone and no rebuild is
// needed.
void CircleHeading::setWide(bool wide) {
  if (wide == wide_)
    return;
  wide_ = wide;
  applyStyles();
}

void CircleHeading::applyStyles() {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const AppThemePtr theme = AppTheme::of(this);
  title_->setStyle(theme->textTheme.titleLarge.withColor(tokens.textPrimary).withWeight(tokens.weightStrong));
  const LarkTextStyle countsStyle =
      wide_ ? theme->textTheme.labelMedium : LarkTextStyles::captionSmall(tokens);
  counts_->setStyle(countsStyle.withColor(tokens.textMuted));
}

void CircleHeading::build() {
  const auto details = watch(circleDetailsProvider(circleId_));
  // Two levels of absence: data() may be a null pointer, or point to an optional that is itself
  // empty. circle is set only when both hold something, and details must outlive it.
  const std::optional<Circle>* loaded = details.data();
  const Circle* circle = loaded != nullptr && loaded->has_value() ? &**loaded : nullptr;

  const std::optional<QString> partner = watch(directPartnerProvider(circleId_));
  const Profile* partnerProfile = nullptr;
  // The watched profile lives only inside the block below, so its value is copied here to keep
  // partnerProfile valid for the rest of the method.
  std::optional<Profile> partnerValue;
  if (partner) {
    const auto profile = watch(personProfileProvider(*partner));
    if (const std::optional<Profile>* data = profile.data(); data != nullptr && data->has_value()) {
      partnerValue = **data;
      partnerProfile = &*partnerValue;
    }
  }

  QString title;
  // Loading is asked about only after both names, so a circle already at hand keeps its name on
  // screen while its details load again.
  if (partnerProfile != nullptr)
    title = partnerProfile->displayName;
  else if (circle != nullptr)
    title = circle->name;
  else if (details.isLoading())
    title = QStringLiteral("Loading circle…");
  else
    title = QStringLiteral("Circle unavailable");
  title_->setText(title);

  QString counts;
  // With 12 media items, a direct circle reads "Direct message · 12 media items" and one of 5
  // members "5 members · 12 media items". The test is on partner, not on the profile, so a direct
  // circle is labelled as such even while its title is still the circle's name.
  if (circle != nullptr) {
    const QString media = QString::number(circle->mediaCount) + QStringLiteral(" media items");
    counts = partner ? QStringLiteral("Direct message · ") + media
                     : QString::number(circle->memberCount) + QStringLiteral(" members · ") + media;
  }
  counts_->setText(counts);
  // The separator is added only when there are counts, so "Loading circle…" is announced without a
  // trailing comma.
  setAccessibleName(counts.isEmpty() ? title : title + QStringLiteral(", ") + counts);
}

// CallButtons

CallButtons::CallButtons(state::ProviderContainer& container, QString circleId, QWidget* parent)
    : ConsumerWidget(container, parent), circleId_(std::move(circleId)) {
  voice_ = iconButton(ShellIcon::phone, QStringLiteral("Voice call"), this);
  video_ = iconButton(ShellIcon::videoCamera, QStringLiteral("Video call"), this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(voice_);
  row->addWidget(video_);
  connect(voice_, &QToolButton::clicked, this, [this] { startCall(CallKind::voice); });
  connect(video_, &QToolButton::clicked, this, [this] { startCall(CallKind::video); });
  rebuild();
}

// partner_ decides both whether the buttons show and whom startCall() calls. Dropping it where
// calls are unsupported therefore hides the buttons and disables the call in one step.
void CallButtons::build() {
  std::optional<QString> partner = watch(directPartnerProvider(circleId_));
  if (partner && !watch(callsSupportedProvider))
    partner.reset();
  partner_ = std::move(partner);
  setVisible(partner_.has_value());
}

void CallButtons::startCall(CallKind kind) {
  // startCall() is public and can be called while the buttons are hidden; *partner_ below needs a
  // value.
  if (!partner_)
    return;
  // A fresh id per press: each press is its own call.
  openRoute(this, AppRoutes::startCall(circleId_, newClientId(), *partner_, callKindName(kind)));
}

// CircleDetailsButton

CircleDetailsButton::CircleDetailsButton(state::ProviderContainer& container, QString circleId,
                                         QWidget* parent)
    : ConsumerWidget(container, parent), circleId_(std::move(circleId)) {
  button_ = iconButton(ShellIcon::moreHorizontal, QStringLiteral("Circle details"), this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(button_);
  connect(button_, &QToolButton::clicked, this, [this] {
    if (button_->isEnabled())
      openRoute(this, AppRoutes::circleDetails(circleId_));
  });
  rebuild();
}

// The button is disabled rather than hidden, so it keeps its place in the row while the circle
// loads. Loaded data without a circle disables it too.
void CircleDetailsButton::build() {
  const auto details = watch(circleDetailsProvider(circleId_));
  const std::optional<Circle>* loaded = details.data();
  button_->setEnabled(loaded != nullptr && loaded->has_value());
}

// CircleTabBar

namespace {

// Keeps Qt's width for a tab and fixes its height. The minimum equals the normal size, so tabs do
// not shrink when space is short; the bar scrolls instead.
class FixedHeightTabBar final : public QTabBar {
 public:
  using QTabBar::QTabBar;

 protected:
  QSize tabSizeHint(int index) const override {
    QSize size = QTabBar::tabSizeHint(index);
    size.setHeight(36);  // the desktop's text scale is 1
    return size;
  }
  QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
};

}  // namespace

CircleTabBar::CircleTabBar(CircleTab selected, std::function<void(CircleTab)> onSelect, QWidget* parent)
    : QWidget(parent), bar_(new FixedHeightTabBar(this)), onSelect_(std::move(onSelect)) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  bar_->setExpanding(false);
  bar_->setUsesScrollButtons(true);
  // Qt's own base line is off because paintEvent() draws one over the full width, past the last
  // tab.
  bar_->setDrawBase(false);
  bar_->setElideMode(Qt::ElideNone);
  bar_->setFocusPolicy(Qt::TabFocus);
  // Adding the first tab and setting the index both emit currentChanged. The signal is connected
  // further down, so building the bar does not call onSelect_ or touch ring_ before it exists.
  for (const CircleTab tab : CircleTab::all())
    bar_->addTab(tab.label());
  bar_->setCurrentIndex(selected.index());

  // The theme's tab labels have no padding at the start, so the whole inset lines the first label up with
  // the heading.
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(px(std::max(0.0, tokens.spaceXl)), 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(bar_, 0, Qt::AlignLeft | Qt::AlignBottom);
  row->addStretch(1);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  ring_ = new FocusRing(bar_, tokens.radiusMedium);
  ring_->setMarkedArea([this] { return ringArea(); });

  connect(bar_, &QTabBar::currentChanged, this, [this](int index) {
    // The ring moves before the checks because it must follow a selection set from code as well.
    // An index of -1, which Qt sends for an empty bar, must not reach the array.
    ring_->placeAgain();
    if (updating_ || index < 0 || index >= static_cast<int>(CircleTab::all().size()))
      return;
    if (onSelect_)
      onSelect_(CircleTab::all()[static_cast<size_t>(index)]);
  });
}

QRect CircleTabBar::ringArea() const {
  // A tab is its label then the trailing space: the ring takes an even gap on both sides of the label and
  // stays clear of the selection line and the base line below it.
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const QRect tab = bar_->tabRect(bar_->currentIndex());
  // Suppose a tab at x 100, 90 wide and 36 high, with trailing space 24, side 8 and inset 4. The
  // label is 66 wide, and the ring starts at x 92 and is 82 wide and 28 high. For the first tab,
  // at x 0, it starts at -8, left of the bar.
  const int label = tab.width() - px(AppTheme::of(this)->tabBar.labelTrailingSpace);
  const int side = px(tokens.spaceSm);
  const int inset = px(tokens.spaceXs);
  return QRect(tab.left() - side, tab.top() + inset, label + 2 * side, tab.height() - 2 * inset);
}

CircleTab CircleTabBar::selectedTab() const {
  // An index of -1 becomes 0, which is chat. The upper bound 2 is the last index of all() and has
  // to change with the number of tabs.
  const int index = std::clamp(bar_->currentIndex(), 0, 2);
  return CircleTab::all()[static_cast<size_t>(index)];
}

void CircleTabBar::setSelectedTab(CircleTab tab) {
  if (bar_->currentIndex() == tab.index())
    return;
  // setCurrentIndex() emits currentChanged before it returns, so the flag covers exactly that
  // call. Without it, following the router would call onSelect_ and navigate again.
  updating_ = true;
  bar_->setCurrentIndex(tab.index());
  updating_ = false;
}

void CircleTabBar::paintEvent(QPaintEvent*) {
  // The bar's base line spans the page below the tabs.
  const TabBarLook& look = AppTheme::of(this)->tabBar;
  QPainter painter(this);
  const qreal h = look.baseLineHeight;
  // At height 36 with a line of 1, this fills y 35 to 36. Children paint after their parent, so
  // the tabs are drawn over the line.
  painter.fillRect(QRectF(0, height() - h, width(), h), look.baseLineColor);
}

// CircleShell

CircleShell::CircleShell(state::ProviderContainer& container, router::ShellContext& context, QWidget* parent)
    : QWidget(parent),
      context_(&context),
      circleId_(context.state().pathParameter(QStringLiteral("circleId"))),
      selected_(CircleTab::forPath(circleId_, context.state().location.path())) {
  // circleId_ is declared before selected_ in the class and so is set first; forPath() above reads
  // it. Swapping the declarations would break this.
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  setAutoFillBackground(false);

  heading_ = new CircleHeading(container, circleId_, false, this);

  // The actions get a row of their own but no place in the page yet; applyLayout() decides where
  // they go.
  actions_ = new QWidget(this);
  callButtons_ = new CallButtons(container, circleId_, actions_);
  detailsButton_ = new CircleDetailsButton(container, circleId_, actions_);
  auto* actionsRow = new QHBoxLayout(actions_);
  actionsRow->setContentsMargins(0, 0, 0, 0);
  actionsRow->setSpacing(0);
  actionsRow->addWidget(callButtons_);
  actionsRow->addWidget(detailsButton_);

  // Wide: the heading inset from the page, leaving room at the end for the buttons laid over it.
  wideHeader_ = new QWidget(this);
  auto* headerLayout = new QHBoxLayout(wideHeader_);
  headerLayout->setContentsMargins(px(tokens.spaceXl), px(tokens.spaceLg), px(48 + tokens.spaceXl),
                                   px(tokens.spaceXs));
  headerLayout->setSpacing(0);

  // Narrow: a 48-high app bar.
  appBar_ = new QWidget(this);
  appBar_->setFixedHeight(48);
  appBarLayout_ = new QHBoxLayout(appBar_);
  appBarLayout_->setContentsMargins(px(tokens.spaceXs), 0, px(tokens.spaceXs), 0);
  appBarLayout_->setSpacing(px(tokens.spaceXs));
  back_ = iconButton(ShellIcon::back, QStringLiteral("Back"), appBar_);
  connect(back_, &QToolButton::clicked, this, [this] { popOrGo(this, kCirclesPath); });
  appBarLayout_->addWidget(back_);

  tabBar_ = new CircleTabBar(
      selected_, [this](CircleTab tab) { goTab(tab); }, this);

  segmentsRow_ = new QWidget(this);
  QList<Segment<CircleTab>> segments;
  for (const CircleTab tab : CircleTab::all())
    segments.append(Segment<CircleTab>{tab, tab.label()});
  segments_ = new SegmentedControl<CircleTab>(
      segments, selected_, [this](const CircleTab& tab) { goTab(tab); }, segmentsRow_);
  auto* segmentsLayout = new QHBoxLayout(segmentsRow_);
  segmentsLayout->setContentsMargins(px(tokens.spaceLg), 0, px(tokens.spaceLg), 0);
  segmentsLayout->addWidget(segments_);

  content_ = new QWidget(this);
  content_->setAccessibleName(QStringLiteral("Circle content"));
  setAccessibleRole(content_, QAccessible::Grouping);
  auto* contentLayout = new QVBoxLayout(content_);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  // Adding the navigator to the layout makes content_ its parent, so it is destroyed with the
  // shell unless it is given another parent first.
  if (QWidget* navigator = context.navigator())
    contentLayout->addWidget(navigator);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Both headers and both tab controls are in the column. Hidden widgets take no room in it, so
  // applyLayout() switches layouts by visibility, and the content gets all the spare height.
  column->addWidget(wideHeader_);
  column->addWidget(appBar_);
  column->addWidget(tabBar_);
  column->addWidget(segmentsRow_);
  column->addWidget(content_, 1);

  connect(&context, &router::ShellContext::stateChanged, this, &CircleShell::followState);
  // If the page is wide, wide_ becomes false and applyLayout(true) gets past its early return.
  // Until then the heading is in no layout.
  wide_ = !LarkLayout::isWide(this);  // force the first arrangement
  applyLayout(!wide_);
}

// selected_ is not changed here: it follows once the router's new location arrives through
// followState().
void CircleShell::goTab(CircleTab tab) {
  if (router::Router* router = router::Router::of(this))
    router->go(tab.location(circleId_));
}

void CircleShell::followState() {
  if (!context_)
    return;
  selected_ = CircleTab::forPath(circleId_, context_->state().location.path());
  // Both controls are updated, the hidden one too, so that the right tab is marked when a resize
  // brings it into view.
  tabBar_->setSelectedTab(selected_);
  segments_->setSelectedValue(selected_);
  updateBackButton();
}

void CircleShell::applyLayout(bool wide) {
  if (wide == wide_)
    return;
  wide_ = wide;
  heading_->setWide(wide);
  if (wide) {
    // Adding the heading to one layout takes it out of the other, so it is in a single layout at a
    // time.
    wideHeader_->layout()->addWidget(heading_);
    // Reparenting takes the actions out of the app bar's layout and hides them, hence the show().
    // No layout holds them now; placeActions() sets their geometry.
    actions_->setParent(this);
    actions_->show();
  } else {
    // Index 1 is just after the back button. The stretch of 1 lets the heading take the free width
    // and pushes the actions to the bar's end.
    appBarLayout_->insertWidget(1, heading_, 1);
    appBarLayout_->addWidget(actions_);
  }
  heading_->show();
  wideHeader_->setVisible(wide);
  tabBar_->setVisible(wide);
  appBar_->setVisible(!wide);
  segmentsRow_->setVisible(!wide);
  // These calls come after the moves: reparenting disturbs the focus chain, and the other two read
  // the new wide_.
  applyTabOrder();
  updateBackButton();
  placeActions();
}

void CircleShell::applyTabOrder() {
  // Reading order in both layouts: the back button, the buttons at the bar's end, the tabs, the page. Moving
  // the heading and the buttons between the layouts must not reorder them.
  QWidget* order[] = {back_,
                      callButtons_->voiceButton(),
                      callButtons_->videoButton(),
                      detailsButton_->button(),
                      tabBar_->tabBar(),
                      segments_,
                      content_};
  // Each call puts the second widget right after the first, so the pairs must run from front to
  // back. Hidden widgets are skipped when focus moves, so one list serves both layouts.
  for (size_t i = 1; i < std::size(order); ++i)
    QWidget::setTabOrder(order[i - 1], order[i]);
}

void CircleShell::placeActions() {
  if (!wide_)
    return;
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  actions_->adjustSize();
  const QSize size = actions_->sizeHint();
  // With a width of 1000, spaceXl 24 and actions 120 wide, x is 1000 - 24 - 120 = 856, so they end
  // 24 short of the edge.
  actions_->setGeometry(width() - px(tokens.spaceXl) - size.width(), px(tokens.spaceLg), size.width(),
                        size.height());
  // The wide header is created after the actions and spans the same area; unless raised, the
  // actions could lie beneath it and get no clicks.
  actions_->raise();
}

// Depends on the layout and on the pages below, so it is called again after a change in either and
// when the shell is shown.
void CircleShell::updateBackButton() {
  router::Router* router = router::Router::of(this);
  back_->setVisible(!wide_ && router != nullptr && router->hasPageBelow(this));
}

void CircleShell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  applyLayout(LarkLayout::isWide(this));
  // applyLayout() returns early while the layout stays the same, but the actions are placed by
  // hand and must follow each change of width.
  placeActions();
}

void CircleShell::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The shell may have been built before it was put in its window, so the layout and the router
  // are asked about again.
  applyLayout(LarkLayout::isWide(this));
  updateBackButton();
  placeActions();
  // The router files the page after showing it; ask again once it has.
  QTimer::singleShot(0, this, [this] { updateBackButton(); });
}

}  // namespace larkspan
