/*
 * Shows one get-together and takes the member's answer to it. The constructor makes the lasting
 * widgets once and ends with a rebuild; build() then reads the providers and fills those widgets
 * in. A pressed answer button goes through answer(), which marks the page busy, waits for the
 * composer and keeps any message it returns, with a rebuild before and after the wait. What the
 * page shows as the member's answer comes from the watched answers, not from the press itself.
 */
#include "features/events/presentation/event_detail_screen.h"
#include "features/events/presentation/event_page.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/accessible_node.h"
#include "core/widgets/date_labels.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/open_route.h"
#include "core/widgets/text_nav_bar.h"
#include "features/circles/domain/circle_providers.h"
#include "features/circles/presentation/circle_view_parts.h"
#include "features/events/domain/event_providers.h"
#include "features/events/presentation/rsvp_summary.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

namespace larkspan {

namespace {

constexpr int kColumnWidth = EventPage::kColumnWidth;
constexpr int kBanner = 105;
constexpr int kAttendee = 38;
constexpr int kAttendeesShown = 5;

// The hero card's banner: a diagonal gradient with the overline at its lower edge.
class HeroBanner final : public QWidget {
 public:
  explicit HeroBanner(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kBanner);
    auto* layout = new QVBoxLayout(this);
    const LarkTokens tokens = LarkTokensContext::tokens(this);
    const int pad = qRound(tokens.spaceMd);
    layout->setContentsMargins(pad, pad, pad, qRound(tokens.spaceSm));
    // The stretch takes the free height and so pushes the word down to the lower edge.
    layout->addStretch(1);
    QLabel* word = styledText(QStringLiteral("GET-TOGETHER"),
                              LarkTextStyles::overlineSmall(tokens).withColor(tokens.accentLight), this);
    word->setAccessibleName(QStringLiteral("Get-together"));
    layout->addWidget(word);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const LarkTokens tokens = LarkTokensContext::tokens(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, tokens.tertiary);
    gradient.setColorAt(1, tokens.accentDim);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), tokens.radiusLarge, tokens.radiusLarge);
    painter.fillPath(shape, gradient);
  }
};

// One going member: the avatar 38 across, read as their name.
class Attendee final : public QWidget {
 public:
  // The face is a child widget, which is how attendeeUids() finds it again and reads the uid back.
  Attendee(state::ProviderContainer& container, const QString& uid, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    face_ = new StackedFace(container, uid, kAttendee, this);
    layout->addWidget(face_);
    setFixedSize(kAttendee, kAttendee);
  }
  StackedFace* face_;
};

// The "+N" badge beside the first five.
class MoreBadge final : public QLabel {
 public:
  MoreBadge(int more, QWidget* parent) : QLabel(QStringLiteral("+%1").arg(more), parent) {
    setFixedSize(kAttendee, kAttendee);
    setAlignment(Qt::AlignCenter);
    setAccessibleName(QStringLiteral("%1 more going").arg(more));
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    const LarkTokens tokens = LarkTokensContext::tokens(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(tokens.surface);
    painter.setPen(QPen(tokens.border, tokens.strokeThin));
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    // Only one painter may be active on a widget at a time, so this one must end before QLabel
    // starts its own. The disc is drawn first so that the label's text lands on top of it.
    painter.end();
    QLabel::paintEvent(event);
  }
};

// The switch has no default, so a compiler that checks enum switches can point out a status added
// later. The empty string after it covers a value outside the enumerators.
QString answerLabel(RsvpStatus status) {
  switch (status) {
    case RsvpStatus::going:
      return QStringLiteral("Going");
    case RsvpStatus::maybe:
      return QStringLiteral("Maybe");
    case RsvpStatus::declined:
      return QStringLiteral("Can't");
  }
  return {};
}

}  // namespace

// The missing text and the scrolling column sit in the same outer layout, both stretching. build()
// shows exactly one of them, which takes the free height and keeps the footer at the bottom.
EventDetailScreen::EventDetailScreen(state::ProviderContainer& container, QString circleId, QString eventId,
                                     EventNavigation navigation, QWidget* parent)
    : ConsumerWidget(container, parent),
      circleId_(std::move(circleId)),
      eventId_(std::move(eventId)),
      navigation_(std::move(navigation)) {
  setObjectName(QStringLiteral("EventDetailScreen"));
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const auto theme = AppTheme::of(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new TextNavBar(QStringLiteral("Events"), navigation_.events, this));
  missing_ = styledText(QStringLiteral("This get-together is no longer here."),
                        theme->textTheme.bodyMedium.withColor(tokens.textSecondary()), this);
  missing_->setAlignment(Qt::AlignCenter);
  outer->addWidget(missing_, 1);

  const EventPage frame = addEventPage(this, outer);
  scroll_ = frame.scroll;
  QWidget* columnWidget = frame.columnWidget;
  QVBoxLayout* column = frame.column;
  const int pad = qRound(tokens.spaceLg);

  column->addWidget(new HeroBanner(columnWidget));
  title_ = styledText(QString(), theme->textTheme.titleLarge, columnWidget);
  column->addWidget(title_);
  when_ = styledText(QString(), theme->textTheme.bodyMedium, columnWidget);
  column->addWidget(when_);
  place_ = styledText(QString(), theme->textTheme.bodyMedium, columnWidget);
  column->addWidget(place_);
  host_ = styledText(QString(), theme->textTheme.bodySmall.withColor(tokens.textSecondary()), columnWidget);
  column->addWidget(host_);

  column->addSpacing(qRound(tokens.spaceMd));
  column->addWidget(
      styledText(QStringLiteral("Going creates a circle"), theme->textTheme.titleSmall, columnWidget));
  note_ = styledText(QString(), theme->textTheme.bodySmall.withColor(tokens.textSecondary()), columnWidget);
  // Set explicitly because build() writes markup here, with the title in bold.
  note_->setTextFormat(Qt::RichText);
  column->addWidget(note_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(qRound(tokens.spaceSm));
  for (auto status : {RsvpStatus::going, RsvpStatus::maybe, RsvpStatus::declined}) {
    QPushButton* button = styledButton(answerLabel(status), ButtonKind::Outlined, columnWidget);
    button->setCheckable(true);
    connect(button, &QPushButton::clicked, this, [this, status] {
      // Qt has already toggled a checkable button when clicked arrives, so this puts the old state
      // back. With Going as the stored answer, a press on Maybe checks it, this unchecks it, and
      // build() checks it only once the watched answers say maybe.
      answerButton(status)->setChecked(!answerButton(status)->isChecked());  // the answers decide
      answer(status);
    });
    buttons->addWidget(button, 1);
    // The enum value is the array index, so the three statuses must have the values 0 to 2. The
    // array starts uninitialised; answerButton() is usable only after this loop.
    answers_[static_cast<size_t>(status)] = button;
  }
  column->addLayout(buttons);
  error_ = new InlineError(QString(), columnWidget);
  column->addWidget(error_);
  count_ = styledText(QString(), LarkTextStyles::captionSmall(tokens).withColor(tokens.textSecondary()),
                      columnWidget);
  column->addWidget(count_);
  nobody_ = styledText(QStringLiteral("Nobody has said yes yet."),
                       theme->textTheme.bodySmall.withColor(tokens.textSecondary()), columnWidget);
  column->addWidget(nobody_);
  attendees_ = new QWidget(columnWidget);
  auto* attendeeRow = new QHBoxLayout(attendees_);
  attendeeRow->setContentsMargins(0, 0, 0, 0);
  attendeeRow->setSpacing(qRound(tokens.spaceXs));
  attendeeRow->addStretch(1);
  column->addWidget(attendees_);
  column->addStretch(1);

  auto* footer = new QWidget(this);
  auto* footerLayout = new QHBoxLayout(footer);
  footerLayout->setContentsMargins(pad, qRound(tokens.spaceSm), pad, pad);
  openCircle_ = styledButton(QStringLiteral("Open event circle"), ButtonKind::Outlined, footer);
  // Matches the inner width of the column above: with a padding of 24 the limit would be 480 - 48
  // = 432.
  openCircle_->setMaximumWidth(kColumnWidth - 2 * pad);
  footerLayout->addWidget(openCircle_);
  outer->addWidget(footer);
  connect(openCircle_, &QPushButton::clicked, this, [this] {
    // Read at the moment of the press, so the route follows the circle set by the latest build.
    if (ownCircle_)
      openRoute(this, navigation_.circleChat(*ownCircle_));
  });
  // Comes last because build() uses the widgets made above.
  rebuild();
}

// isHidden() tells only whether the column itself was hidden; isVisible() would also be false
// while the whole page is not on screen.
bool EventDetailScreen::showsEvent() const {
  return !scroll_->isHidden();
}

QString EventDetailScreen::hostLine() const {
  return host_->text();
}

// Returns the label's markup, tags and escapes included, not the plain text used as its accessible
// name.
QString EventDetailScreen::goingNote() const {
  return note_->text();
}

QString EventDetailScreen::goingCount() const {
  return count_->text();
}

// Reads the row itself, so build() can compare what is on the page with what should be. The
// stretch has no widget and the "+N" badge holds no face, so both are passed over.
QStringList EventDetailScreen::attendeeUids() const {
  QStringList out;
  auto* layout = attendees_->layout();
  for (int i = 0; i < layout->count(); ++i) {
    if (auto* face =
            layout->itemAt(i)->widget() ? layout->itemAt(i)->widget()->findChild<StackedFace*>() : nullptr)
      out << face->uid();
  }
  return out;
}

QString EventDetailScreen::moreBadge() const {
  auto* layout = attendees_->layout();
  for (int i = 0; i < layout->count(); ++i) {
    // MoreBadge has no Q_OBJECT, so qobject_cast is not available for it. dynamic_cast gives null
    // for the stretch's null widget as well as for an attendee.
    if (auto* badge = dynamic_cast<MoreBadge*>(layout->itemAt(i)->widget()))
      return badge->text();
  }
  return {};
}

// The watches at the top run on every build, whether or not the event is there. The host's profile
// is watched further down, because its uid is known only from the event.
void EventDetailScreen::build() {
  const EventKey key(circleId_, eventId_);
  const auto uid = watch(circleMemberUidProvider);
  const auto eventValue = watch(circleEventProvider(key));
  const auto answersValue = watch(eventRsvpsProvider(key));
  const auto circleValue = watch(circleDetailsProvider(circleId_));
  watch(eventComposerProvider);  // alive while the page is shown
  const std::optional<CircleEvent> event = eventValue.data() ? *eventValue.data() : std::nullopt;
  const EventRsvps answers = answersValue.data() ? *answersValue.data() : EventRsvps();
  // Two layers are opened here: data() may be null, and the circle it points to may be absent.
  // Either way there is no name, and the host line and the note have wording for that.
  const std::optional<QString> circleName = circleValue.data() && *circleValue.data()
                                                ? std::optional<QString>((*circleValue.data())->name)
                                                : std::nullopt;

  missing_->setVisible(!event);
  scroll_->setVisible(event.has_value());
  // Set before the early return, so that when the event goes its circle is dropped too and the
  // button is disabled.
  ownCircle_ = event ? event->circleId : std::nullopt;
  openCircle_->setEnabled(ownCircle_.has_value());
  if (!event)
    return;

  std::optional<QString> hostName;
  if (event->hostUid) {
    const auto profile = watch(circlePersonProfileProvider(*event->hostUid));
    if (profile.data() && *profile.data())
      hostName = (*profile.data())->displayName;
  }
  title_->setText(event->title);
  when_->setText(eventWhenLabel(event->startsAt.toLocalDateTime()));
  place_->setVisible(event->place.has_value());
  place_->setText(event->place.value_or(QString()));
  // An event without a host uid and a host without a profile read the same, "a former member".
  host_->setText(QStringLiteral("Hosted by ") + hostName.value_or(QStringLiteral("a former member")) +
                 (circleName ? QStringLiteral(" \u00b7 in ") + *circleName : QString()));
  // The title and the circle's name are members' text inside markup, so both are escaped: "Tom &
  // Jo" goes in as "Tom &amp; Jo". Passing both to one arg() call matters too, since it fills the
  // places in a single pass; with chained calls a title containing "%2" would have the circle's
  // name put into it.
  note_->setText(
      QStringLiteral("<b>%1</b> gets its own chat, gallery and activity for everyone attending. Photos "
                     "from the night land there, not in %2.")
          .arg(event->title.toHtmlEscaped(),
               circleName ? circleName->toHtmlEscaped() : QStringLiteral("the circle it came from")));
  note_->setAccessibleName(QTextDocumentFragment::fromHtml(note_->text()).toPlainText());

  for (auto status : {RsvpStatus::going, RsvpStatus::maybe, RsvpStatus::declined}) {
    QPushButton* button = answerButton(status);
    // At most one button matches; with no answer given, none is checked.
    const bool mine = answers.mine() == status;
    button->setChecked(mine);
    setButtonKind(button, mine ? ButtonKind::Primary : ButtonKind::Outlined);
    // While an answer is on its way all three buttons are off, which goes with the busy_ check in
    // answer().
    button->setEnabled(!busy_ && uid.has_value());
  }
  error_->setVisible(errorText_.has_value());
  error_->setMessage(errorText_.value_or(QString()));

  const auto going = answers.of(RsvpStatus::going);
  count_->setText(QString::number(going.size()) + QStringLiteral(" going"));
  nobody_->setVisible(going.empty());
  const QStringList shown = attendeeUids();
  QStringList wanted;
  for (size_t i = 0; i < going.size() && i < static_cast<size_t>(kAttendeesShown); ++i)
    wanted << going[i].uid;
  // The count above covers everyone going, the row only the first five: with 7 going it reads "7
  // going", five faces and "+2". With five or fewer there is no badge.
  const int more = static_cast<int>(going.size()) - static_cast<int>(wanted.size());
  // The row is remade only when it would look different, so the rebuilds around an answer keep the
  // faces they can. The badge is compared as well: from 7 to 8 going the five faces may stay the
  // same while "+2" has to become "+3".
  if (shown != wanted || moreBadge() != (more > 0 ? QStringLiteral("+%1").arg(more) : QString())) {
    clearLayout(attendees_->layout());
    auto* row = static_cast<QHBoxLayout*>(attendees_->layout());
    for (const QString& person : wanted)
      row->addWidget(new Attendee(container(), person, attendees_));
    if (more > 0)
      row->addWidget(new MoreBadge(more, attendees_));
    // Added after the faces and the badge, so they stay packed at the leading edge.
    row->addStretch(1);
  }
  attendees_->setVisible(!going.empty());
}

// A call made while another is waiting returns at once and changes nothing.
QCoro::Task<void> EventDetailScreen::answer(RsvpStatus status) {
  if (busy_)
    co_return;
  // Taken before the wait, because the page may be destroyed during it.
  auto live = lifetime_.liveness();
  busy_ = true;
  errorText_.reset();
  // Disables the buttons and hides the previous message before the wait begins.
  rebuild();
  const auto composer = container().notifier(eventComposerProvider);
  // Copies held in the coroutine's own frame, so they stay valid for the composer even if the page
  // and its members go.
  const QString circleId = circleId_;
  const QString eventId = eventId_;
  const std::optional<QString> outcome = co_await composer->answer(circleId, eventId, status);
  // No member may be touched before this check, since `this` may be gone.
  if (!live)
    co_return;
  busy_ = false;
  // No outcome means success and leaves the error line hidden; otherwise it holds the sentence to
  // show.
  errorText_ = outcome;
  rebuild();
}

}  // namespace larkspan
