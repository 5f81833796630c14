/*
 * Builds the page about one person from their profile, the member's connections and the callbacks
 * in PersonProfileLinks. Each build() empties the column and fills it again, stopping early while
 * loading, on an error without data, or when there is no profile. The Message button, the
 * connection controls and the posts hold state of their own, so clear() spares them and build()
 * puts them back in place. MessageButton runs its opening as a coroutine that checks it is still
 * alive after each step that could destroy it, and PersonPosts redraws only when its visible posts
 * change.
 */
#include "features/connections/presentation/person_profile_screen.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/widgets/button_progress.h"
#include "core/widgets/count_labels.h"
#include "core/widgets/date_labels.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/open_route.h"
#include "core/widgets/screen_title.h"
#include "core/widgets/settings_layout.h"
#include "core/widgets/tap_target.h"
#include "core/widgets/text_nav_bar.h"
#include "features/circles/domain/circle_names.h"
#include "features/connections/domain/connection_providers.h"
#include "features/connections/presentation/connection_controls.h"
#include "features/invites/domain/membership_providers.h"
#include "features/profile/presentation/person_avatar.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace larkspan {

namespace {

int px(qreal value) {
  return static_cast<int>(std::round(value));
}

QPushButton* mutedTextButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFlat(true);
  setMutedTextButton(button);
  return button;
}

}  // namespace

MessageButton::MessageButton(OpenDirectCircle openDirect, QString uid, QString name,
                             std::function<QString(const QString&)> circleChat, QWidget* parent)
    : QWidget(parent),
      openDirect_(std::move(openDirect)),
      uid_(std::move(uid)),
      name_(std::move(name)),
      circleChat_(std::move(circleChat)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  button_ = new QPushButton(QStringLiteral("Message"), this);
  setButtonKind(button_, ButtonKind::Primary);
  button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  button_->setMinimumHeight(42);
  // Becomes a child of the button; press() finds it again there with findChild().
  new BusyButtonLabel(button_, QStringLiteral("Message"));
  errorView_ = new InlineError(QString(), this);
  errorView_->hide();
  column->addWidget(button_);
  column->addWidget(errorView_);
  connect(button_, &QPushButton::clicked, this, [this] { press(); });
}

// Opens the direct circle and then its chat. The button is disabled for the whole run, so a second
// press meanwhile returns at once, and it is enabled again after success as well as failure.
QCoro::Task<void> MessageButton::press() {
  if (!button_->isEnabled())
    co_return;
  // Taken before the first suspension: the page can be closed while openDirect_ is running, and
  // after that no member may be touched.
  auto shown = lifetime_.liveness();
  auto* label = button_->findChild<BusyButtonLabel*>();
  button_->setEnabled(false);
  if (label)
    label->setBusy(true);
  error_.reset();
  errorView_->hide();
  std::optional<QString> circleId;
  // Any exception is swallowed here and leaves circleId empty, which the code below turns into the
  // error text. A missing openDirect_ ends the same way.
  try {
    if (openDirect_)
      circleId = co_await openDirect_(uid_, name_);
  } catch (...) {
  }
  if (!shown)
    co_return;
  if (circleId && circleChat_)
    openRoute(this, circleChat_(*circleId));
  // Opening the route can destroy this button along with its page, so liveness is checked a second
  // time before the label and button are used.
  if (!shown)
    co_return;
  if (!circleId) {
    error_ = QStringLiteral("That conversation could not be opened. Try again.");
    errorView_->setMessage(*error_);
    errorView_->show();
  }
  if (label)
    label->setBusy(false);
  button_->setEnabled(true);
}

PersonPosts::PersonPosts(std::function<void(const QString&)> open, QWidget* parent)
    : QWidget(parent), open_(std::move(open)) {
  list_ = new QVBoxLayout(this);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(px(LarkTokensContext::tokens(parent).spaceSm));
  hide();
}

QString PersonPosts::summary(const PersonPostEntry& post) {
  return post.text.isEmpty() ? mediaCountLabel(post.mediaCount, 0) : post.text;
}

QString PersonPosts::detail(const PersonPostEntry& post) {
  return QStringLiteral("%1 · %2 %3")
      .arg(relativeTimeLabel(post.createdAt))
      .arg(post.commentCount)
      .arg(post.commentCount == 1 ? QStringLiteral("comment") : QStringLiteral("comments"));
}

// Filters first and compares afterwards, so a change that touches only deleted posts causes no
// redraw. With three posts of which one is deleted, two are kept and compared with the two on
// show.
void PersonPosts::display(const std::vector<PersonPostEntry>& posts) {
  std::vector<PersonPostEntry> kept;
  for (const PersonPostEntry& post : posts)
    if (!post.deleted)
      kept.push_back(post);
  // isVisibleTo() ignores whether the page itself is on screen, so a list filled before the page
  // is shown still counts as visible. A first call without posts returns here, since the
  // constructor already hid the widget.
  if (kept == shown_ && (isVisibleTo(parentWidget()) == !kept.empty()))
    return;
  shown_ = kept;
  // Spacing items have no widget; deleting the null pointer does nothing.
  while (QLayoutItem* item = list_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  setVisible(!kept.empty());
  if (kept.empty())
    return;
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const TextTheme& text = AppTheme::of(this)->textTheme;
  list_->addSpacing(px(tokens.spaceLg));
  auto* heading = new QLabel(QStringLiteral("Posts"), this);
  applyTextStyle(heading, text.titleMedium.withColor(tokens.textPrimary));
  list_->addWidget(heading);
  for (const PersonPostEntry& post : kept) {
    auto* button = new QPushButton(this);
    setButtonKind(button, ButtonKind::Outlined);
    auto* inside = new QVBoxLayout(button);
    const int pad = px(tokens.spaceMd);
    inside->setContentsMargins(pad, pad, pad, pad);
    auto* first = new QLabel(summary(post), button);
    first->setWordWrap(true);
    first->setTextFormat(Qt::PlainText);
    applyTextStyle(first, text.bodyMedium.withColor(tokens.textPrimary));
    // Cuts long posts to three lines. The metrics depend on the font, so this has to follow
    // applyTextStyle().
    first->setMaximumHeight(first->fontMetrics().lineSpacing() * 3);
    auto* second = new QLabel(detail(post), button);
    applyTextStyle(second, text.labelSmall.withColor(tokens.textMuted));
    // The labels lie on top of the button; this lets clicks and hovering reach it.
    for (QLabel* label : {first, second})
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
    inside->addWidget(first);
    inside->addWidget(second);
    button->setAccessibleName(summary(post) + QStringLiteral(", ") + detail(post));
    // A QPushButton sizes itself from its own text and icon, not from a layout inside it. Without
    // this minimum the fixed height policy would squeeze the two labels.
    button->setMinimumHeight(inside->sizeHint().height());
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    first->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const QString id = post.id;
    connect(button, &QPushButton::clicked, this, [this, id] { open_(id); });
    list_->addWidget(button);
  }
}

PersonProfileScreen::PersonProfileScreen(state::ProviderContainer& container, QString uid,
                                         PersonProfileLinks links, QWidget* parent)
    : ConsumerWidget(container, parent), uid_(std::move(uid)), links_(std::move(links)) {
  setObjectName(QStringLiteral("PersonProfileScreen"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  layout_ =
      new SettingsLayout(new TextNavBar(QStringLiteral("People"), links_.people), QStringLiteral("Person"));
  page->addWidget(layout_);
  layout_->addGap(LarkTokensContext::tokens(parent).spaceLg);
  body_ = new QWidget;
  column_ = new QVBoxLayout(body_);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  layout_->column()->addWidget(body_);
  layout_->column()->addStretch(1);
  rebuild();
}

// Takes all items out of the column but deletes only the widgets that build() makes anew. The
// three kept ones stay children of body_, out of the layout until a build adds them again.
void PersonProfileScreen::clear() {
  while (QLayoutItem* item = column_->takeAt(0)) {
    QWidget* w = item->widget();
    if (w && w != controls_ && w != message_ && w != posts_)
      delete w;
    delete item;
  }
}

void PersonProfileScreen::build() {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const TextTheme& text = AppTheme::of(this)->textTheme;
  // All three are watched ahead of the early returns, so the page follows them whichever branch it
  // ends in.
  const auto profile = watch(personProfileProvider(uid_));
  const auto connections = watch(myConnectionsProvider);
  const std::optional<QString> me = watch(connectionUidProvider);

  const std::optional<Profile>* held = profile.data();
  // held is null until data has arrived; an empty optional inside it means the answer was that
  // there is no such profile. Both give a null person, and the branches below tell them apart.
  const Profile* person = held && *held ? &**held : nullptr;
  if (auto* title = layout_->findChild<ScreenTitle*>())
    title->setText(person ? person->displayName : QStringLiteral("Person"));

  clear();
  // Progress and error replace the page only when no data is held. A reload or a later failure
  // leaves the person already loaded on screen.
  if (profile.isLoading() && !profile.hasError() && !held) {
    column_->addWidget(new ButtonProgress(std::nullopt, std::nullopt, body_), 0, Qt::AlignHCenter);
    return;
  }
  if (profile.hasError() && !held) {
    column_->addWidget(new InlineError(QStringLiteral("Could not load this person."), body_));
    auto* again = new QPushButton(QStringLiteral("Try again"), body_);
    again->setFlat(true);
    setButtonKind(again, ButtonKind::Text);
    // Invalidating the watched provider starts the load again, which brings build() back.
    connect(again, &QPushButton::clicked, this,
            [this] { container().invalidate(personProfileProvider(uid_)); });
    column_->addWidget(again, 0, Qt::AlignLeft);
    return;
  }
  if (!person) {
    auto* gone = new QLabel(QStringLiteral("This member is unavailable."), body_);
    applyTextStyle(gone, text.bodyMedium.withColor(tokens.textPrimary));
    column_->addWidget(gone);
    // Nobody is left to act on. The pointers are reset along with the deletion, so a profile that
    // comes back gets new widgets and clear() never compares against freed ones.
    delete std::exchange(controls_, nullptr);
    delete std::exchange(message_, nullptr);
    return;
  }
  column_->addWidget(new PersonAvatar(56, person->photoPath, body_), 0, Qt::AlignLeft);
  if (person->bio && !person->bio->isEmpty()) {
    column_->addSpacing(px(tokens.spaceMd));
    auto* bio = new QLabel(*person->bio, body_);
    bio->setWordWrap(true);
    bio->setTextFormat(Qt::PlainText);
    applyTextStyle(bio, text.bodyMedium.withColor(tokens.textPrimary));
    column_->addWidget(bio);
  }
  column_->addSpacing(px(tokens.spaceLg));
  bool connected = false;
  // Without list data connected stays false, so Message is absent until the connections are known.
  if (const auto* list = connections.data())
    for (const Connection& c : *list)
      connected = connected || c.otherUid == uid_;
  if (connected) {
    if (!message_)
      message_ = new MessageButton(links_.openDirect, uid_, person->displayName, links_.circleChat, body_);
    column_->addWidget(message_);
    column_->addSpacing(px(tokens.spaceMd));
  } else {
    delete std::exchange(message_, nullptr);
  }
  // Made on the first build that has a person and reused afterwards.
  if (!controls_)
    controls_ = new ConnectionControls(container(), uid_, true, Relationship::none, QStringLiteral("Connect"),
                                       ConnectionSource::contacts, body_);
  column_->addWidget(controls_);
  if (!posts_)
    posts_ = new PersonPosts(
        [this](const QString& postId) {
          if (links_.postDetail)
            openRoute(this, links_.postDetail(connectionsCircleOf(uid_), postId));
        },
        body_);
  column_->addWidget(posts_);
  // Called on each full build, and cheap when nothing changed because display() compares first. A
  // missing posts link gives an empty list, which hides the section.
  posts_->display(links_.posts ? links_.posts(container(), connectionsCircleOf(uid_))
                               : std::vector<PersonPostEntry>{});
  // The member's own page offers no report, nor does a page without the link.
  if (me != uid_ && links_.report) {
    auto* report = mutedTextButton(QStringLiteral("Report person"), body_);
    // Copied because person points into a value held by this build, while the click comes later.
    const QString name = person->displayName;
    connect(report, &QPushButton::clicked, this, [this, name] { links_.report(this, uid_, name); });
    column_->addWidget(report, 0, Qt::AlignLeft);
  }
}

}  // namespace larkspan
