/*
 * Shows the form for a new get-together or yearly date and saves it. Kind, day, time, chosen
 * circle, saving flag and error are held as fields; the setters, the pickers and save() change
 * them and call rebuild(), and build() copies them into the widgets. Title and place live in their
 * line edits until save() reads them. save() passes the values to the event composer, then shows
 * the sentence it returns or leaves the page. While it waits, saving_ disables the inputs and
 * holds the page open.
 */
#include "features/events/presentation/new_event_screen.h"

#include "core/ids/client_id.h"
#include "core/theme/app_theme.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/button_progress.h"
#include "core/widgets/date_labels.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/open_route.h"
#include "core/widgets/segmented_control.h"
#include "core/widgets/settings_layout.h"
#include "core/widgets/text_nav_bar.h"
#include "features/circles/domain/circle_providers.h"
#include "features/circles/presentation/circle_view_parts.h"
#include "features/events/domain/event_calendar.h"
#include "features/events/domain/event_providers.h"
#include "features/events/domain/event_texts.h"

#include "platform/router/pop_guard.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTextBoundaryFinder>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace larkspan {

namespace {

// Keeps the field to `most` user-perceived characters (a flag or an accented letter typed as two code
// points counts once), cutting what is typed or pasted beyond them.
void limitCharacters(QLineEdit* field, int most) {
  // Walks the grapheme boundaries until `most` characters are counted. With most 3 and "abcde" the
  // third boundary is at 3, short of the length 5, so the field becomes "abc". setText() emits
  // textChanged again, but in that nested call the boundary is at the end of the text, so nothing
  // more is cut.
  QObject::connect(field, &QLineEdit::textChanged, field, [field, most](const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int characters = 0;
    while (finder.toNextBoundary() != -1) {
      if (++characters == most) {
        const qsizetype end = finder.position();
        if (end < text.size()) {
          // Read before setText(), which moves the cursor to the end. It is then held to the new
          // length, so a cursor at 5 lands at 3 while one at 1 stays put.
          const int cursor = field->cursorPosition();
          field->setText(text.left(end));
          field->setCursorPosition(std::min<int>(cursor, static_cast<int>(end)));
        }
        return;
      }
    }
  });
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
  const LarkTokens tokens = LarkTokensContext::tokens(parent);
  return styledText(text, LarkTextStyles::overline(tokens).withColor(tokens.textSecondary()), parent);
}

QString noCircleChosen() {
  return QStringLiteral("Choose the circle it belongs to.");
}

}  // namespace

NewEventScreen::NewEventScreen(state::ProviderContainer& container, EventNavigation navigation,
                               const base::Clock& clock, QWidget* parent)
    : ConsumerWidget(container, parent),
      navigation_(std::move(navigation)),
      clock_(clock),
      day_(defaultEventDay(clock.now())),
      eventId_(newClientId()) {
  setObjectName(QStringLiteral("NewEventScreen"));
  // While the get-together is being saved the page stays, whatever asks to pop it.
  new router::PopGuard(this, [this] { return canLeavePage(); });
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const auto theme = AppTheme::of(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  navBar_ = new TextNavBar(QStringLiteral("Events"), navigation_.events);
  auto* frame = new SettingsLayout(navBar_, QStringLiteral("New event"), this);
  outer->addWidget(frame);
  QVBoxLayout* column = frame->column();
  column->setSpacing(qRound(tokens.spaceSm));
  QWidget* host = column->parentWidget();

  kindControl_ = new SegmentedControl<EventKind>(
      {{EventKind::gathering, QStringLiteral("Get-together")},
       {EventKind::recurring, QStringLiteral("Yearly date")}},
      kind_, [this](const EventKind& kind) { setKind(kind); }, host);
  column->addWidget(kindControl_);
  explanation_ = styledText(QString(), theme->textTheme.bodyMedium.withColor(tokens.textSecondary()), host);
  column->addWidget(explanation_);

  titleLabel_ = fieldLabel(QString(), host);
  column->addWidget(titleLabel_);
  title_ = new QLineEdit(host);
  limitCharacters(title_, kEventTitleMost);
  titleLabel_->setBuddy(title_);
  column->addWidget(title_);

  column->addWidget(fieldLabel(QStringLiteral("Day"), host));
  dayButton_ = styledButton(QString(), ButtonKind::Outlined, host);
  connect(dayButton_, &QPushButton::clicked, this, [this] { openDayPicker(); });
  column->addWidget(dayButton_);

  // Holds everything that only a get-together needs, so build() can hide time, place and circle
  // for a yearly date with one call.
  gatheringOnly_ = new QWidget(host);
  auto* gathering = new QVBoxLayout(gatheringOnly_);
  gathering->setContentsMargins(0, 0, 0, 0);
  gathering->setSpacing(column->spacing());
  gathering->addWidget(fieldLabel(QStringLiteral("Time"), gatheringOnly_));
  timeButton_ = styledButton(QString(), ButtonKind::Outlined, gatheringOnly_);
  connect(timeButton_, &QPushButton::clicked, this, [this] { openTimePicker(); });
  gathering->addWidget(timeButton_);
  gathering->addWidget(styledText(QStringLiteral("It shows as finished three hours after it starts."),
                                  theme->textTheme.bodySmall.withColor(tokens.textSecondary()),
                                  gatheringOnly_));
  QLabel* whereLabel = fieldLabel(QStringLiteral("Where"), gatheringOnly_);
  gathering->addWidget(whereLabel);
  place_ = new QLineEdit(gatheringOnly_);
  place_->setAccessibleName(QStringLiteral("Where"));
  limitCharacters(place_, kEventPlaceMost);
  whereLabel->setBuddy(place_);
  gathering->addWidget(place_);
  gathering->addWidget(fieldLabel(QStringLiteral("Circle"), gatheringOnly_));
  // Stays empty here; build() fills it with one radio button for each circle on offer.
  circles_ = new QVBoxLayout;
  gathering->addLayout(circles_);
  noCircle_ = new QWidget(gatheringOnly_);
  auto* none = new QVBoxLayout(noCircle_);
  none->setContentsMargins(0, 0, 0, 0);
  none->addWidget(
      styledText(QStringLiteral("You are not in a circle yet."), theme->textTheme.bodyMedium, noCircle_));
  auto* openCircles = styledButton(QStringLiteral("Open Circles"), ButtonKind::Text, noCircle_);
  connect(openCircles, &QPushButton::clicked, this, [this] { openRoute(this, navigation_.circles); });
  none->addWidget(openCircles, 0, Qt::AlignLeft);
  gathering->addWidget(noCircle_);
  column->addWidget(gatheringOnly_);

  error_ = new InlineError(QString(), host);
  column->addWidget(error_);
  submit_ = styledButton(QString(), ButtonKind::Primary, host);
  submitLabel_ = new BusyButtonLabel(submit_, QString(), {.busySemanticLabel = QStringLiteral("Saving")});
  connect(submit_, &QPushButton::clicked, this, [this] { save(); });
  column->addWidget(submit_);
  // Has to follow the creation of all the widgets, since build() writes to them without null
  // checks. It also gives the first text to the labels and buttons made with an empty string
  // above.
  rebuild();
}

NewEventScreen::~NewEventScreen() = default;

// During a save the kind is fixed, so the control is set back to kind_ in case it already shows
// the segment that was picked.
void NewEventScreen::setKind(EventKind kind) {
  if (saving_) {
    kindControl_->setSelectedValue(kind_);
    return;
  }
  kind_ = kind;
  rebuild();
}

void NewEventScreen::chooseCircle(const QString& circleId) {
  if (saving_)
    return;
  // The radio buttons aren't changed here; rebuild() checks the one whose id equals chosen_ and
  // unchecks the others.
  chosen_ = circleId;
  rebuild();
}

// Worked out from the clock on each call rather than stored, so a form left open past midnight
// offers days counted from the new date. Unlike lastDay(), it also depends on the kind.
QDate NewEventScreen::firstDay() const {
  return firstSelectableDay(kind_, clock_.now().toLocalTime().date());
}

QDate NewEventScreen::lastDay() const {
  return lastSelectableDay(clock_.now().toLocalTime().date());
}

// Takes the day as given. The limits come from the calendar in openDayPicker(), so another caller
// has to keep to firstDay() and lastDay() itself.
void NewEventScreen::pickDay(QDate day) {
  day_ = day;
  rebuild();
}

void NewEventScreen::pickTime(QTime time) {
  // Drops seconds and milliseconds, so 18:05:42 becomes 18:05 and the start falls on a whole
  // minute.
  time_ = QTime(time.hour(), time.minute());
  rebuild();
}

// A yearly date starts at local midnight and ignores time_. The chosen time is kept all the same
// and counts again when the kind is switched back.
QDateTime NewEventScreen::start() const {
  return kind_ == EventKind::gathering ? localAt(day_, time_) : localMidnight(day_);
}

void NewEventScreen::openDayPicker() {
  QDialog dialog(this);
  dialog.setWindowTitle(QStringLiteral("Day"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* calendar = new QCalendarWidget(&dialog);
  // The calendar holds its selection within this range, so a day_ outside it opens on the nearest
  // end. Cancelling leaves day_ as it was.
  calendar->setDateRange(firstDay(), lastDay());
  calendar->setSelectedDate(day_);
  layout->addWidget(calendar);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  auto live = lifetime_.liveness();
  if (dialog.exec() == QDialog::Accepted && live)
    pickDay(calendar->selectedDate());
}

void NewEventScreen::openTimePicker() {
  QDialog dialog(this);
  dialog.setWindowTitle(QStringLiteral("Time"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* edit = new QTimeEdit(time_, &dialog);
  // Shows no seconds, in line with pickTime(), which drops them.
  edit->setDisplayFormat(QStringLiteral("h:mm ap"));
  layout->addWidget(edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  auto live = lifetime_.liveness();
  if (dialog.exec() == QDialog::Accepted && live)
    pickTime(edit->time());
}

// Brings every widget in line with the fields and the watched providers. It runs again after each
// change, so it has to give the same result when nothing has changed and must not set off a
// handler that calls rebuild().
void NewEventScreen::build() {
  const bool gathering = kind_ == EventKind::gathering;
  const auto uid = watch(circleMemberUidProvider);
  const auto listed = watch(listedCirclesProvider);
  watch(eventComposerProvider);  // alive while the form is shown
  std::vector<CircleInbox> choices;
  if (const auto* entries = listed.data()) {
    for (const auto& entry : *entries) {
      // Archived circles and circles with an event end are not offered as a home for a new
      // get-together.
      if (!entry.archivedAt && !entry.eventEndsAt)
        choices.push_back(entry);
    }
  }
  kindControl_->setSelectedValue(kind_);
  explanation_->setText(
      gathering
          ? QStringLiteral(
                "Everyone in the circle can answer. The first person going gives it a circle of its own.")
          : QStringLiteral("A birthday or an anniversary, yours alone. It comes round every year and nobody "
                           "answers it."));
  titleLabel_->setText(gathering ? QStringLiteral("What is it") : QStringLiteral("Whose day it is"));
  title_->setAccessibleName(titleLabel_->text());
  title_->setEnabled(!saving_);
  // The day label is made from midnight of day_, so it doesn't depend on the chosen time.
  const QDateTime dayAt = localMidnight(day_);
  dayButton_->setText(weekdayLabel(dayAt) + QStringLiteral(" ") + dayMonthLabel(dayAt));
  dayButton_->setAccessibleName(QStringLiteral("Day, ") + dayButton_->text());
  dayButton_->setEnabled(!saving_);
  gatheringOnly_->setVisible(gathering);
  timeButton_->setText(clockLabel(localAt(day_, time_)));
  timeButton_->setAccessibleName(QStringLiteral("Time, ") + timeButton_->text());
  timeButton_->setEnabled(!saving_);
  place_->setEnabled(!saving_);

  // Buttons of circles still listed are reused, which keeps their focus across a rebuild. Deleting
  // a layout item leaves its widget alive, so the buttons can be added again in the current order.
  // With buttons for A and B and a list of B and C, B moves to kept, C is created, and A is left
  // in radios_ to be deleted below.
  std::map<QString, QRadioButton*> kept;
  while (circles_->count() > 0)
    delete circles_->takeAt(0);
  for (const auto& choice : choices) {
    QRadioButton* radio = nullptr;
    if (auto it = radios_.find(choice.id); it != radios_.end()) {
      radio = it->second;
      radios_.erase(it);
    } else {
      radio = new QRadioButton(gatheringOnly_);
      // The single choice comes from chosen_, not from Qt. An auto-exclusive group wouldn't let
      // setChecked(false) clear its checked button, and a click on the chosen circle, which
      // unchecks it, is put right by the rebuild that follows.
      radio->setAutoExclusive(false);
      const QString id = choice.id;
      // Uses clicked, which setChecked() doesn't emit, so the updates below can't lead back into
      // chooseCircle(). The id is copied because choice ends with this build.
      connect(radio, &QRadioButton::clicked, this, [this, id] { chooseCircle(id); });
    }
    radio->setText(choice.name);
    radio->setChecked(chosen_ == choice.id);
    radio->setEnabled(!saving_);
    circles_->addWidget(radio);
    kept.emplace(choice.id, radio);
  }
  // Only buttons whose circle is no longer offered remain here. They are deleted later because
  // this build may be running inside a click on one of them.
  for (auto& [id, gone] : radios_)
    gone->deleteLater();
  radios_ = std::move(kept);
  noCircle_->setVisible(choices.empty());

  error_->setVisible(errorText_.has_value());
  error_->setMessage(errorText_.value_or(QString()));
  submitLabel_->setLabel(gathering ? QStringLiteral("Create get-together") : QStringLiteral("Create date"));
  submitLabel_->setBusy(saving_);
  // Needs a member uid as well, so the form can be filled in but not sent while none is known.
  submit_->setEnabled(!saving_ && uid.has_value());
  navBar_->setNavEnabled(!saving_);
}

// Checks, saves and then leaves the page. saving_ is set before the first co_await, so a second
// click during the wait returns at once. Title and place are checked by the composer, whose
// sentence comes back as the outcome.
QCoro::Task<void> NewEventScreen::save() {
  if (saving_)
    co_return;
  const bool gathering = kind_ == EventKind::gathering;
  // Caught here because chosen_ would otherwise turn into an empty circle id below. A yearly date
  // needs no circle and skips this.
  if (gathering && !chosen_) {
    errorText_ = noCircleChosen();
    rebuild();
    co_return;
  }
  const auto uid = container().read(circleMemberUidProvider);
  // Turns false once the page is gone or the member uid differs from the one read here, so a late
  // result isn't shown to someone else.
  auto live =
      lifetime_.liveness().andWhile([this, uid] { return container().read(circleMemberUidProvider) == uid; });
  saving_ = true;
  errorText_.reset();
  rebuild();
  const DateTime startsAt = DateTime::fromQDateTime(start());
  // kGatheringSeconds is scaled to microseconds. It has to agree with the three hours promised in
  // the form's text.
  const DateTime endsAt =
      DateTime::fromMicrosSinceEpoch(startsAt.microsSinceEpoch() + kGatheringSeconds * 1000000);
  // Copied before the wait, so the page opened afterwards is the one for the event that was
  // written.
  const QString circleId = chosen_.value_or(QString());
  const QString eventId = eventId_;
  const QString title = title_->text();
  const QString place = place_->text();
  const auto composer = container().notifier(eventComposerProvider);
  std::optional<QString> outcome;
  if (gathering)
    outcome = co_await composer->createGathering(circleId, eventId, title, startsAt, endsAt, place);
  else
    outcome = co_await composer->createRecurring(eventId, startsAt, title);
  // The page may have been destroyed during the wait, so no member may be touched before this
  // test.
  if (!live)
    co_return;
  // Cleared before the navigation below, because the pop guard refuses to let the page go while it
  // is set.
  saving_ = false;
  // An empty outcome means success and also leaves no error. After a failure the form stays open
  // with its entries and the same event id.
  errorText_ = outcome;
  rebuild();
  if (outcome)
    co_return;
  // A get-together opens its own page, while a yearly date returns to the events page.
  if (gathering)
    goToLocation(this, navigation_.detail(circleId, eventId));
  else
    popOrGo(this, navigation_.events);
}

}  // namespace larkspan
