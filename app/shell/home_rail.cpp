/*
 * Builds a navigation column: brand, a scrolling list of tabs and circles, and an account card at
 * the foot. Two inputs drive HomeRail: build() turns provider data into badges, circle rows and
 * loading or retry controls, while setLocation() brings the current path and tab index. A change
 * from either ends in updateSelection(), which works out the open circle and marks the rows.
 * Clicks travel outward, as a tab index through the callback or as a route, and a row does not
 * mark itself. RailRow gives tab and circle rows their sizing, painting and keys; their selection
 * lives in the button's checked state.
 */
#include "app/shell/home_rail.h"

#include "app/router/app_routes.h"
#include "app/shell/circle_shell.h"
#include "core/theme/focus_ring.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/accessible_node.h"
#include "core/widgets/open_route.h"
#include "features/circles/domain/circle_providers.h"
#include "features/circles/presentation/circle_cover.h"
#include "features/profile/domain/profile_providers.h"
#include "features/profile/presentation/person_avatar.h"
#include "platform/router/router.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace larkspan {

namespace {

// Qt layouts take whole pixels while the tokens are fractional. Halves round away from zero, so
// 7.5 becomes 8 and 7.4 becomes 7.
int px(qreal value) {
  return static_cast<int>(std::lround(value));
}

// Finds the router from the widget's place in the tree. With no router there the call does
// nothing, so a click is dropped without an error.
void goTo(const QWidget* context, const QString& location) {
  if (router::Router* router = router::Router::of(context))
    router->go(location);
}

}  // namespace

// RailRow

RailRow::RailRow(int minimumHeight, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), minimumHeight_(minimumHeight), onTap_(std::move(onTap)) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  // Checkable so that the checked state can hold the selection. nextCheckState() is empty, so a
  // click runs onTap_ without toggling the row; the state changes through setChecked() alone.
  setCheckable(true);
  // The row is reached with Tab, while a mouse click leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  content_ = new QHBoxLayout(this);
  content_->setContentsMargins(px(tokens.spaceSm), 0, px(tokens.spaceSm), 0);
  content_->setSpacing(0);
  new FocusRing(this, tokens.radiusMedium);
  // Mouse clicks and the click() from keyPressEvent() both arrive here. The test matters because
  // calling an empty std::function throws.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (onTap_)
      onTap_();
  });
}

// The minimum height is a floor, not a fixed size: with a minimum of 33, content 20 high gives 33
// and content 45 high gives 45. The vertical policy is Fixed, so a layout uses this height as it
// is.
QSize RailRow::sizeHint() const {
  QSize size = content_->sizeHint();
  return {size.width(), std::max(size.height(), minimumHeight_)};
}

// A minimum width of 0 lets the row become narrower than its content. Without it a long circle
// name would raise the minimum width of the whole list, which has no horizontal scroll bar to
// reach the overflow.
QSize RailRow::minimumSizeHint() const {
  return {0, std::max(content_->minimumSize().height(), minimumHeight_)};
}

// The checked state is set before the early return, as the selection may change while both colours
// stay the same. The stored colours are what paintEvent() reads, so a repaint is asked for when
// one of them differs.
void RailRow::setLook(bool selected, const QColor& background, const QColor& border) {
  setChecked(selected);
  if (background == background_ && border == border_)
    return;
  background_ = background;
  border_ = border;
  update();
}

void RailRow::paintEvent(QPaintEvent*) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A pen is centred on its path, so half of the stroke would fall outside the widget and be
  // clipped. Moving the box in by half keeps it whole: a stroke of 1 insets each side by 0.5.
  const qreal half = tokens.strokeThin / 2;
  const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
  // Fully transparent colours switch the pen or brush off, so an unselected row draws nothing and
  // shows what lies behind it.
  painter.setPen(border_.alpha() > 0 ? QPen(border_, tokens.strokeThin) : QPen(Qt::NoPen));
  painter.setBrush(background_.alpha() > 0 ? QBrush(background_) : QBrush(Qt::NoBrush));
  painter.drawRoundedRect(box, tokens.radiusMedium, tokens.radiusMedium);
}

// Return and Enter activate the row at once, whatever keys the platform gives to buttons. The
// other keys, Space among them, keep the behaviour of QAbstractButton.
void RailRow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

// RailDestination

RailDestination::RailDestination(HomeTab tab, std::function<void()> onTap, QWidget* parent)
    : RailRow(33, std::move(onTap), parent), tab_(tab) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  icon_ = new ShellIconView(tab.icon(), 14, this);
  // The empty style is a placeholder; applyLook() at the end of the constructor sets the real one.
  label_ = new ShellText(tab.label(), LarkTextStyle{}, this);
  badge_ = new CountBadge(0, this);
  contentRow()->addWidget(icon_, 0, Qt::AlignVCenter);
  contentRow()->addSpacing(px(tokens.spaceMd));
  // The stretch of 1 hands the spare width to the label, which pushes the badge to the row's far
  // end.
  contentRow()->addWidget(label_, 1, Qt::AlignVCenter);
  contentRow()->addWidget(badge_, 0, Qt::AlignVCenter);
  setText(tab.label());
  setAccessibleName(tab.label());
  // Comes last because it colours icon_ and label_, which must exist by then.
  applyLook();
}

// The checked state has to be set first: applyLook() takes no argument and reads the selection
// back from it.
void RailDestination::setSelected(bool selected) {
  setChecked(selected);
  applyLook();
}

void RailDestination::setBadgeCount(int count) {
  badge_->setCount(count);
  // The count is added to the spoken name because the badge is a separate widget. Back at 0 the
  // plain label returns, so an old count is not read out.
  setAccessibleName(count > 0 ? tab_.label() + QStringLiteral(", ") + countBadgeText(count) : tab_.label());
}

// Derives the colours from the checked state alone, so it can be run again at any time with the
// same result. A selected tab gets a surface fill but, unlike a selected circle, no visible
// border.
void RailDestination::applyLook() {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const bool selected = isChecked();
  setLook(selected, selected ? tokens.surface : QColor(Qt::transparent), QColor(Qt::transparent));
  icon_->setColor(selected ? tokens.accent : tokens.textMuted);
  label_->setStyle(AppTheme::of(this)
                       ->textTheme.bodySmall.withWeight(tokens.weightRegular)
                       .withColor(selected ? tokens.textPrimary : tokens.textMuted));
}

// RailCircleRow

RailCircleRow::RailCircleRow(state::ProviderContainer& container, const CircleInbox& circle,
                             std::function<void()> onTap, QWidget* parent)
    : RailRow(40, std::move(onTap), parent), circleId_(circle.id) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  cover_ = new CircleCover(container, circle.id, 26, false, this);
  cover_->setFixedSize(26, 26);
  // Mouse events over the cover go to the row beneath it, so a press on the picture counts as a
  // press on the row.
  cover_->setAttribute(Qt::WA_TransparentForMouseEvents);
  name_ = new ShellText(circle.name, LarkTextStyle{}, this);
  badge_ = new CountBadge(circle.unreadCount, this);
  contentRow()->addWidget(cover_, 0, Qt::AlignVCenter);
  contentRow()->addSpacing(px(tokens.spaceSm));
  contentRow()->addWidget(name_, 1, Qt::AlignVCenter);
  contentRow()->addSpacing(px(tokens.spaceXs));
  contentRow()->addWidget(badge_, 0, Qt::AlignVCenter);
  // Fills in what the lines above left open, the accessible name and the text style, through the
  // same path as later updates. It needs name_ and badge_ to exist.
  setCircle(circle);
}

// Refreshes an existing row in place. circleId_ is not touched, so the circle passed in must have
// the row's own id; HomeRail::build() matches by id before calling this.
void RailCircleRow::setCircle(const CircleInbox& circle) {
  name_->setText(circle.name);
  badge_->setCount(circle.unreadCount);
  setText(circle.name);
  setAccessibleName(circle.unreadCount > 0
                        ? circle.name + QStringLiteral(", ") + countBadgeText(circle.unreadCount) +
                              QStringLiteral(" unread")
                        : circle.name);
  applyLook();
}

void RailCircleRow::setSelected(bool selected) {
  setChecked(selected);
  applyLook();
}

// A selected circle stands out by fill, border and a stronger weight. The selection comes from the
// checked state, so setCircle() can call this without losing it.
void RailCircleRow::applyLook() {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const bool selected = isChecked();
  setLook(selected, selected ? tokens.surface : QColor(Qt::transparent),
          selected ? tokens.border : QColor(Qt::transparent));
  const LarkTextStyle& body = AppTheme::of(this)->textTheme.bodySmall;
  name_->setStyle(selected ? body.withColor(tokens.textPrimary).withWeight(tokens.weightStrong)
                           : body.withColor(tokens.textSecondary()).withWeight(tokens.weightRegular));
}

// BrandLockup

namespace {

// A fixed 22 by 2 strip. The accent colour is looked up at each paint instead of being stored, so
// a repaint is enough to pick up other tokens.
class AccentBar final : public QWidget {
 public:
  explicit AccentBar(QWidget* parent) : QWidget(parent) { setFixedSize(22, 2); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), LarkTokensContext::tokens(this).accent);
  }
};

}  // namespace

BrandLockup::BrandLockup(QWidget* parent) : QWidget(parent) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(px(tokens.spaceXs), 0, px(tokens.spaceXs), 0);
  row->setSpacing(0);
  row->addWidget(new AccentBar(this), 0, Qt::AlignVCenter);
  row->addSpacing(px(tokens.spaceSm));
  auto* name = new ShellText(
      QStringLiteral("Larkspan"),
      AppTheme::of(this)->textTheme.bodySmall.withColor(tokens.textPrimary).withWeight(tokens.weightStrong),
      this);
  row->addWidget(name, 1, Qt::AlignVCenter);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// AccountCard

namespace {

QPushButton* cardLink(const QString& label, QWidget* parent) {
  const LarkTokens tokens = LarkTokensContext::tokens(parent);
  auto* button = new QPushButton(label, parent);
  button->setFlat(true);
  setButtonKind(button, ButtonKind::Text);
  // A copy of the theme's text button style, so the changes below stay with this button. Padding,
  // minimum size and tap target are all reduced, which lets the link take up little more than its
  // text inside the card.
  ButtonStyle look = AppTheme::of(parent)->textButton;
  look.textStyle = LarkTextStyles::captionSmall(tokens);
  look.restTextColor = tokens.textMuted;
  look.activeTextColor = tokens.textMuted;  // no hover or press change
  look.padding = QMarginsF();
  look.minimumSize = QSizeF(0, 0);
  look.tapTargetSize = TapTargetSize::ShrinkWrap;
  setButtonStyle(button, look);
  button->setCursor(Qt::PointingHandCursor);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return button;
}

}  // namespace

AccountCard::AccountCard(state::ProviderContainer& container, QWidget* parent)
    : ConsumerWidget(container, parent) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  avatar_ = new PersonAvatar(24, std::nullopt, this);
  avatar_->setFixedSize(24, 24);
  name_ = new ShellText(
      QStringLiteral("You"),
      AppTheme::of(this)->textTheme.bodySmall.withColor(tokens.textPrimary).withWeight(tokens.weightStrong),
      this);
  archived_ = cardLink(QStringLiteral("Archived"), this);
  settings_ = cardLink(QStringLiteral("Settings"), this);
  auto* separator = new QLabel(QStringLiteral("·"), this);
  applyTextStyle(separator, LarkTextStyles::captionSmall(tokens).withColor(tokens.textMuted));
  // The dot parts the two links for the eye only, so it is kept out of the accessibility tree.
  setAccessibilityHidden(separator);

  // Made without a parent: addLayout() below hands links to column and column to row, which
  // belongs to the card. The trailing stretch takes the spare width and keeps the links together
  // at the start.
  auto* links = new QHBoxLayout;
  links->setContentsMargins(0, 0, 0, 0);
  links->setSpacing(px(tokens.spaceXxs));
  links->addWidget(archived_);
  links->addWidget(separator);
  links->addWidget(settings_);
  links->addStretch(1);

  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(name_);
  column->addLayout(links);

  auto* row = new QHBoxLayout(this);
  const int inset = px(tokens.spaceSm);
  row->setContentsMargins(inset, inset, inset, inset);
  row->setSpacing(px(tokens.spaceSm));
  row->addWidget(avatar_, 0, Qt::AlignVCenter);
  row->addLayout(column, 1);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  connect(archived_, &QPushButton::clicked, this, [this] { goTo(this, kArchivedCirclesPath); });
  connect(settings_, &QPushButton::clicked, this, [this] { openRoute(this, kSettingsPath); });
  // Runs last because build() writes to name_ and avatar_.
  rebuild();
}

void AccountCard::build() {
  const auto profile = watch(currentProfileProvider);
  // The current profile, or the one kept from before a reload.
  const std::optional<Profile>* value = profile.value();
  // There are two ways to have no profile: a null pointer, meaning no value at all, and a value
  // holding an empty optional. Both give null here and lead to "You" and no photo. The first star
  // follows the pointer, the second opens the optional; the result points into the provider's
  // value and must not be kept after build().
  const Profile* shown = value != nullptr && value->has_value() ? &**value : nullptr;
  name_->setText(shown != nullptr ? shown->displayName : QStringLiteral("You"));
  avatar_->setPhotoPath(shown != nullptr ? shown->photoPath : std::nullopt);
}

void AccountCard::paintEvent(QPaintEvent*) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  QPainter painter(this);
  // Draws the outline alone, so the rail's canvas colour stays visible inside the card.
  strokeInside(painter, QRectF(rect()), tokens.radiusLarge, Outline{tokens.border, tokens.strokeThin});
}

// HomeRail

HomeRail::HomeRail(state::ProviderContainer& container, QString path, int selectedIndex,
                   std::function<void(int)> onSelectTab, QWidget* parent)
    : ConsumerWidget(container, parent),
      path_(std::move(path)),
      selectedIndex_(selectedIndex),
      onSelectTab_(std::move(onSelectTab)) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const AppThemePtr theme = AppTheme::of(this);
  setFixedWidth(kWidth);
  setAccessibleName(QStringLiteral("Navigation"));

  // Has no parent yet; scroll->setWidget() below takes ownership.
  auto* list = new QWidget;
  list->setAutoFillBackground(false);
  auto* items = new QVBoxLayout(list);
  items->setContentsMargins(0, 0, 0, 0);
  items->setSpacing(0);
  for (const HomeTab tab : HomeTab::all()) {
    // The row reports its index and leaves the marking to setLocation(), which HomeShell calls
    // when the navigation state changes. The index is captured by value because tab ends with its
    // loop pass.
    auto* destination = new RailDestination(
        tab,
        [this, index = tab.index()] {
          if (onSelectTab_)
            onSelectTab_(index);
        },
        list);
    destinations_.append(destination);
    items->addWidget(destination);
    // The gap also follows the last tab, so the heading below stands spaceXxs plus spaceLg away
    // from it.
    items->addSpacing(px(tokens.spaceXxs));
  }
  items->addSpacing(px(tokens.spaceLg));

  auto* section = new ShellText(QStringLiteral("YOUR CIRCLES"), LarkTextStyles::overline(tokens), list);
  setAccessibleRole(section, QAccessible::Heading);
  items->addWidget(section);
  items->addSpacing(px(tokens.spaceSm));

  newCircle_ = new QPushButton(QStringLiteral("New circle"), list);
  setButtonKind(newCircle_, ButtonKind::Primary);
  newCircle_->setIcon(shellIcon(ShellIcon::plus, 16));
  newCircle_->setIconSize(QSize(16, 16));
  newCircle_->setCursor(Qt::PointingHandCursor);
  items->addWidget(newCircle_);
  items->addSpacing(px(tokens.spaceSm));
  connect(newCircle_, &QPushButton::clicked, this, [this] { openRoute(this, kNewCirclePath); });

  // One row: the progress bar while the list loads, "Retry circles" once a failure is known, both while
  // an automatic retry runs.
  auto* loadRow = new QHBoxLayout;
  loadRow->setContentsMargins(0, 0, 0, 0);
  loadRow->setSpacing(px(tokens.spaceSm));
  progress_ = new QProgressBar(list);
  progress_->setRange(0, 0);  // indeterminate
  progress_->setTextVisible(false);
  progress_->setAccessibleName(QStringLiteral("Loading circles"));
  loadRow->addWidget(progress_, 1, Qt::AlignVCenter);

  retry_ = new QPushButton(QStringLiteral("Retry circles"), list);
  retry_->setFlat(true);
  setButtonKind(retry_, ButtonKind::Text);
  retry_->setCursor(Qt::PointingHandCursor);
  retry_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  loadRow->addWidget(retry_, 0, Qt::AlignLeft | Qt::AlignVCenter);
  items->addLayout(loadRow);
  // build() watches listedCirclesProvider while the retry invalidates myCirclesProvider, so it
  // relies on the first being fed by the second. The this-> is needed because the constructor's
  // container parameter hides the method of that name.
  connect(retry_, &QPushButton::clicked, this, [this] { this->container().invalidate(myCirclesProvider); });

  empty_ = new QLabel(QStringLiteral("No active circles yet"), list);
  applyTextStyle(empty_, theme->textTheme.bodySmall);
  empty_->setContentsMargins(px(tokens.spaceXs), 0, 0, 0);
  items->addWidget(empty_);

  // The circles have a layout of their own so that build() can place row i at index i, without
  // counting the widgets above. Adding it to items also gives it the list as parentWidget(), which
  // new rows use as their parent.
  circlesLayout_ = new QVBoxLayout;
  circlesLayout_->setContentsMargins(0, 0, 0, 0);
  circlesLayout_->setSpacing(px(tokens.spaceXxs));
  items->addLayout(circlesLayout_);
  items->addStretch(1);

  auto* scroll = new QScrollArea(this);
  // Its rows take focus; the area itself is no stop (it scrolls to the focused row).
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setFrameShape(QFrame::NoFrame);
  // The list follows the viewport's width, and its height may exceed the viewport and scroll.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setWidget(list);

  account_ = new AccountCard(container, this);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(px(tokens.spaceMd), px(tokens.spaceLg), px(tokens.spaceMd), px(tokens.spaceLg));
  column->setSpacing(0);
  column->addWidget(new BrandLockup(this));
  column->addSpacing(px(tokens.spaceLg));
  // The scroll area takes all spare height, which holds the lockup at the top and the card at the
  // foot.
  column->addWidget(scroll, 1);
  column->addSpacing(px(tokens.spaceMd));
  column->addWidget(account_);

  // Must stay last: build() uses the controls, circlesLayout_ and account_ made above.
  rebuild();
}

// Both values are compared, since moving from one circle to another can change the path and leave
// the tab index alone. Rows are kept; the marks are worked out again from the circles of the last
// build().
void HomeRail::setLocation(const QString& path, int selectedIndex) {
  if (path == path_ && selectedIndex == selectedIndex_)
    return;
  path_ = path;
  selectedIndex_ = selectedIndex;
  updateSelection();
}

void HomeRail::build() {
  const auto listed = watch(listedCirclesProvider);
  const int pending = watch(pendingInvitationsCountProvider);

  for (RailDestination* destination : destinations_)
    destination->setBadgeCount(destination->tab() == HomeTab::people ? pending : 0);

  // Archived circles are left out. Without data the vector stays empty, and the steps below then
  // remove the rows that were there.
  std::vector<CircleInbox> circles;
  if (const auto* data = listed.data()) {
    for (const CircleInbox& circle : *data) {
      if (!circle.archivedAt)
        circles.push_back(circle);
    }
  }

  progress_->setVisible(listed.isLoading());
  // A failure is offered a retry at once, also while the automatic retries run.
  retry_->setVisible(listed.hasError());
  // Only a list that loaded can say there are no circles: a failed or reloading one says nothing of it.
  empty_->setVisible(listed.data() != nullptr && circles.empty());

  // Rows are kept for circles that stay, so focus and covers survive an update of the inbox.
  QList<RailCircleRow*> rows;
  // Matches the new list against the present rows by id. With rows A, B, C and a new list C, D, A,
  // the rows of C and A are reused, D gets a new one, and B is left over in circleRows_.
  for (const CircleInbox& circle : circles) {
    RailCircleRow* row = nullptr;
    for (RailCircleRow* existing : circleRows_) {
      if (existing->circleId() == circle.id) {
        row = existing;
        break;
      }
    }
    if (row != nullptr) {
      // Taking a reused row out leaves circleRows_ holding just the rows to remove. The inner loop
      // has already ended, so no iteration is disturbed.
      circleRows_.removeOne(row);
      row->setCircle(circle);
    } else {
      // The id is copied into the callback, because circle refers to an element of a local vector
      // that is moved away further down.
      row = new RailCircleRow(
          container(), circle, [this, id = circle.id] { openCircle(id); }, circlesLayout_->parentWidget());
    }
    rows.append(row);
  }
  for (RailCircleRow* gone : circleRows_)
    gone->deleteLater();
  // Deletion waits for the event loop, which matters if this runs during the row's own click.
  // Until then the row would still take up space, so it is hidden right away.
  for (RailCircleRow* gone : circleRows_)
    gone->hide();
  circleRows_ = rows;
  // Inserting a widget that is already in the layout moves it. Going from front to back, the
  // places before i are settled, and rows awaiting deletion drift behind the current ones.
  for (int i = 0; i < circleRows_.size(); ++i)
    circlesLayout_->insertWidget(i, circleRows_[i]);
  // Has to happen before updateSelection(), which searches circles_ for the one the path belongs
  // to.
  circles_ = std::move(circles);
  applyTabOrder();
  updateSelection();
}

// Links the chain from front to back, each row after the one just placed: with rows X and Y it
// runs newCircle_, retry_, X, Y, account_. With no rows, previous is still retry_ and account_
// follows it. A hidden retry_ works as an anchor too, since Tab passes over widgets that are not
// visible.
void HomeRail::applyTabOrder() {
  // Rows made after the rail would otherwise come last, after the account card and the page.
  QWidget* previous = retry_;
  QWidget::setTabOrder(newCircle_, retry_);
  for (RailCircleRow* row : std::as_const(circleRows_)) {
    QWidget::setTabOrder(previous, row);
    previous = row;
  }
  QWidget::setTabOrder(previous, account_);
}

void HomeRail::updateSelection() {
  for (RailDestination* destination : destinations_)
    destination->setSelected(destination->tab().index() == selectedIndex_);

  // Cleared first, so a path outside the listed circles, an archived one included, leaves no
  // circle selected.
  selectedCircle_.reset();
  for (const CircleInbox& circle : circles_) {
    // The slash ends the id. Without it the path of circle "a12" would also start with the route
    // of circle "a1", and the wrong row could be marked.
    if (path_.startsWith(AppRoutes::circle(circle.id) + QLatin1Char('/'))) {
      selectedCircle_ = circle.id;
      break;
    }
  }
  for (RailCircleRow* row : circleRows_)
    row->setSelected(selectedCircle_ && row->circleId() == *selectedCircle_);
}

// Reads selectedCircle_ and path_ as a pair; updateSelection() keeps them in step. If circle A is
// open on some tab, choosing B gives that tab's location for B, and choosing A again gives the
// tab's own location in A.
void HomeRail::openCircle(const QString& circleId) {
  // From a circle's tab to the same tab of the other circle; from anywhere else to its chat.
  const CircleTab tab =
      selectedCircle_ ? CircleTab::forPath(*selectedCircle_, path_) : CircleTab(CircleTab::chat);
  goTo(this, tab.location(circleId));
}

void HomeRail::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), LarkTokensContext::tokens(this).canvas);
}

}  // namespace larkspan
