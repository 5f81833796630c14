/*
 * Turns a circle's activity stream into a column of sentences. The screen's build() chooses
 * between the progress bar, the error with its retry button, the empty note and the rows, and
 * makes the rows anew each time. Each row keeps its own copy of the event and watches the actor's
 * profile itself, so a name that arrives late changes that row without the screen watching any
 * profile. The navigation is handed down to the rows, which use it to open a post.
 */
#include "features/circles/presentation/circle_activity_screen.h"

#include "core/theme/lark_tokens.h"
#include "core/widgets/date_labels.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/open_route.h"
#include "features/circles/domain/circle_providers.h"
#include "features/circles/presentation/circle_view_parts.h"

#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace larkspan {

namespace {

// Only exactly 1 takes the singular: 0 gives "0 items" and 1 gives "1 item".
QString counted(int64_t n, const char* one, const char* many) {
  return QString::number(n) + QStringLiteral(" ") + QString::fromLatin1(n == 1 ? one : many);
}

// The kind picks the sentence, and within "join" the id "created" tells the founding event from
// later additions. With actor Ana and a count of 3, that id gives "Ana created the circle with 3
// people" and any other "Ana added 3 people". An unknown kind still gets a sentence from the last
// line.
QString activitySentence(const CircleActivity& activity, const QString& actor) {
  if (activity.kind == QStringLiteral("join")) {
    return activity.id == QStringLiteral("created")
               ? actor + QStringLiteral(" created the circle with ") +
                     counted(activity.count, "person", "people")
               : actor + QStringLiteral(" added ") + counted(activity.count, "person", "people");
  }
  if (activity.kind == QStringLiteral("media"))
    return actor + QStringLiteral(" shared ") + counted(activity.count, "item", "items");
  if (activity.kind == QStringLiteral("post"))
    return actor + QStringLiteral(" wrote a post");
  return actor + QStringLiteral(" did something");
}

}  // namespace

ActivityRow::ActivityRow(state::ProviderContainer& container, QString circleId, CircleActivity activity,
                         CircleNavigation navigation, QWidget* parent)
    : ConsumerWidget(container, parent),
      circleId_(std::move(circleId)),
      activity_(std::move(activity)),
      navigation_(std::move(navigation)) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, qRound(tokens.spaceLg));
  link_ = styledButton(QString(), ButtonKind::Text, this);
  text_ = styledText(QString(), AppTheme::of(this)->textTheme.bodyMedium, this);
  // Set once here, since it depends only on the row's fixed event; the sentence waits for build()
  // because the actor's name can change.
  when_ = styledText(dayShortMonthYearLabel(activity_.createdAt.toLocalDateTime()) + QStringLiteral(" · ") +
                         timeLabel(activity_.createdAt.toLocalDateTime()),
                     LarkTextStyles::captionSmall(tokens), this);
  column->addWidget(link_, 0, Qt::AlignLeft);
  column->addWidget(text_);
  column->addWidget(when_);
  connect(link_, &QPushButton::clicked, this, [this] {
    // The link is hidden when there is no post, but the optional must still be tested before it is
    // dereferenced.
    if (activity_.postId)
      openRoute(this, navigation_.postDetail(circleId_, *activity_.postId));
  });
  rebuild();
}

// Picks by the same test build() uses for visibility, so it returns the text of the widget on
// show.
QString ActivityRow::sentence() const {
  return activity_.postId ? link_->text() : text_->text();
}

// An event without an actor uid is credited to "A former member" and watches no profile. With a
// uid, "A member" stands in while the profile is loading, failed or absent, and the display name
// replaces it once there is one.
void ActivityRow::build() {
  QString actor = QStringLiteral("A former member");
  if (activity_.actorUid) {
    const auto profile = watch(circlePersonProfileProvider(*activity_.actorUid));
    actor = profile.data() && *profile.data() ? (*profile.data())->displayName : QStringLiteral("A member");
  }
  const QString sentence = activitySentence(activity_, actor);
  link_->setVisible(activity_.postId.has_value());
  text_->setVisible(!activity_.postId.has_value());
  link_->setText(sentence);
  text_->setText(sentence);
}

CircleActivityScreen::CircleActivityScreen(state::ProviderContainer& container, QString circleId,
                                           CircleNavigation navigation, QWidget* parent)
    : ConsumerWidget(container, parent), circleId_(std::move(circleId)), navigation_(std::move(navigation)) {
  setObjectName(QStringLiteral("CircleActivityScreen"));
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  outer->addWidget(scroll);
  auto* page = new QWidget(scroll);
  scroll->setWidget(page);
  auto* column = new QVBoxLayout(page);
  const int pad = qRound(tokens.spaceLg);
  column->setContentsMargins(pad, pad, pad, pad);
  loading_ = circleProgressBar(QStringLiteral("Loading activity"), page);
  column->addWidget(loading_);
  error_ = new InlineError(QStringLiteral("Could not load circle activity."), page);
  column->addWidget(error_, 0, Qt::AlignHCenter);
  retry_ = styledButton(QStringLiteral("Try again"), ButtonKind::Text, page);
  column->addWidget(retry_, 0, Qt::AlignHCenter);
  // Discards the provider's current result so that the stream starts again; the screen watches it,
  // so build() follows with the new state.
  connect(retry_, &QPushButton::clicked, this,
          [this] { this->container().invalidate(circleActivityProvider(circleId_)); });
  empty_ = styledText(QStringLiteral("No activity yet."), AppTheme::of(this)->textTheme.bodyMedium, page);
  empty_->setAlignment(Qt::AlignCenter);
  column->addWidget(empty_);
  rows_ = new QVBoxLayout;
  column->addLayout(rows_);
  // Takes up the spare height, which keeps a short list at the top of the page.
  column->addStretch(1);
  rebuild();
}

void CircleActivityScreen::build() {
  const auto activity = watch(circleActivityProvider(circleId_));
  // An error kept during a reload does not count as failed, so after "Try again" the progress bar
  // takes the place of the message if there is no data. When a failure comes with data, the error
  // stands above the rows.
  const bool failed = activity.hasError() && !activity.isLoading();
  loading_->setVisible(!activity.data() && !failed);
  error_->setVisible(failed);
  retry_->setVisible(failed);
  empty_->setVisible(activity.data() && activity.data()->empty());
  // Runs before the early return, so rows from an earlier value do not stay behind when there is
  // no data.
  clearLayout(rows_);
  if (!activity.data())
    return;
  for (const auto& line : *activity.data())
    rows_->addWidget(new ActivityRow(container(), circleId_, line, navigation_, this));
}

}  // namespace larkspan
