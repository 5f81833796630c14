/*
 * Lets the member pick connections and either creates a circle with them or, when a circle id is
 * given, invites them to that circle. build() works out the candidates from the connections and
 * the members and draws one tick box for each; a click goes through setTicked() to selected_ and
 * builds again. save() freezes the choice in pending_, sends it and settles the outcome. busy_
 * marks a running request and pending_ one not yet settled; while either holds, the name and the
 * ticks are locked, so a retry sends exactly what was sent before.
 */
#include "features/circles/presentation/new_circle_screen.h"

#include "core/ids/client_id.h"
#include "core/telemetry/telemetry.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/button_progress.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/open_route.h"
#include "core/widgets/screen_title.h"
#include "core/widgets/settings_layout.h"
#include "core/widgets/text_nav_bar.h"
#include "features/circles/domain/circle_failure.h"
#include "features/circles/domain/circle_names.h"
#include "features/circles/domain/circle_providers.h"
#include "features/circles/presentation/circle_load_status.h"
#include "features/circles/presentation/circle_view_parts.h"
#include "platform/router/pop_guard.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace larkspan {

namespace {

QString personLine(const state::AsyncValue<std::optional<Profile>>& profile) {
  // There are two levels of absence: no data yet gives the loading text, while data holding no
  // profile means the person cannot be shown.
  if (!profile.data())
    return QStringLiteral("Loading person…");
  return *profile.data() ? (*profile.data())->displayName : QStringLiteral("Member unavailable");
}

// Texts of the request, made outside its coroutine (g++ 12 cannot keep a literal's array there).
QString noOneChosen() {
  return QStringLiteral("Choose at least one person.");
}

QString createdEvent() {
  return QStringLiteral("circle_created");
}

QVariantMap peopleParameter(qsizetype people) {
  return QVariantMap{{QStringLiteral("people"), QString::number(people)}};
}

QString doneNotice(bool adding) {
  return adding ? QStringLiteral("Invitations sent. People can accept or decline in People.")
                : QStringLiteral("Circle created. Invitations are waiting for approval in People.");
}

}  // namespace

NewCircleScreen::NewCircleScreen(state::ProviderContainer& container, std::optional<QString> circleId,
                                 CircleNavigation navigation, QWidget* parent)
    : ConsumerWidget(container, parent), circleId_(std::move(circleId)), navigation_(std::move(navigation)) {
  setObjectName(QStringLiteral("NewCircleScreen"));
  // While a request runs the page stays, whatever asks to pop it.
  new router::PopGuard(this, [this] { return canLeavePage(); });
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const auto theme = AppTheme::of(this);
  navBar_ = new TextNavBar(circleId_ ? QStringLiteral("Circle") : QStringLiteral("Circles"),
                           circleId_ ? navigation_.details(*circleId_) : navigation_.circles);
  SettingsLayout* frame =
      circlePage(this, navBar_, circleId_ ? QStringLiteral("Add people") : QStringLiteral("New circle"));
  QVBoxLayout* column = frame->column();
  QWidget* columnWidget = column->parentWidget();
  // The name field exists just when creating a circle and stays null when adding people, so later
  // uses check for it or for the mode.
  if (!circleId_) {
    column->addWidget(
        styledText(QStringLiteral("CIRCLE NAME"), LarkTextStyles::overline(tokens), columnWidget));
    nameField_ = new QLineEdit(columnWidget);
    nameField_->setAccessibleName(QStringLiteral("Circle name"));
    column->addWidget(nameField_);
  }
  column->addWidget(styledText(
      QStringLiteral(
          "Choose from your connections. They will receive an invitation in People and can accept or "
          "decline. After accepting, they can see the full conversation and gallery."),
      theme->textTheme.bodyMedium.withColor(tokens.textSecondary()), columnWidget));
  status_ = new CircleLoadStatus(
      QStringLiteral("Loading connections"), QString(), QString(),
      [this] {
        if (!memberUids_ && circleId_)
          this->container().invalidate(circleMembersProvider(*circleId_));
        else
          this->container().invalidate(circleConnectionUidsProvider);
      },
      columnWidget);
  column->addWidget(status_);
  empty_ = new QWidget(columnWidget);
  auto* emptyLayout = new QVBoxLayout(empty_);
  emptyLayout->setContentsMargins(0, 0, 0, 0);
  emptyLayout->addWidget(
      styledText(QStringLiteral("No connections to add yet."), theme->textTheme.bodyMedium, empty_));
  auto* openPeople = styledButton(QStringLiteral("Open People"), ButtonKind::Text, empty_);
  connect(openPeople, &QPushButton::clicked, this, [this] { openRoute(this, navigation_.people); });
  emptyLayout->addWidget(openPeople);
  column->addWidget(empty_);
  choices_ = new QVBoxLayout;
  choices_->setSpacing(qRound(tokens.spaceXs));
  column->addLayout(choices_);
  error_ = new InlineError(QString(), columnWidget);
  column->addWidget(error_);
  submit_ = styledButton(QString(), ButtonKind::Primary, columnWidget);
  submitLabel_ = new BusyButtonLabel(
      submit_, QString(), BusyButtonLabel::Options{.busySemanticLabel = QStringLiteral("Saving circle")});
  column->addWidget(submit_);
  column->addStretch(1);
  connect(submit_, &QPushButton::clicked, this, [this] { save(); });
  rebuild();
}

// Filters the ticked people by the current candidates, in the order they were ticked. selected_
// itself may still hold someone who is no longer a candidate, so count and send this list, not
// selected_.
QStringList NewCircleScreen::chosen() const {
  QStringList out;
  for (const auto& uid : selected_) {
    if (std::find(candidates_.begin(), candidates_.end(), uid) != candidates_.end())
      out << uid;
  }
  return out;
}

void NewCircleScreen::setTicked(const QString& uid, bool ticked) {
  // A pending request has its people fixed already, so the ticks may not drift away from it.
  if (busy_ || pending_)
    return;
  auto it = std::find(selected_.begin(), selected_.end(), uid);
  if (!ticked) {
    if (it != selected_.end())
      selected_.erase(it);
  } else if (it == selected_.end()) {
    // Existing members count towards the cap. With a cap of 10, 4 members and 5 chosen, 9 < 10
    // lets one more in; the next tick finds 10 and is refused.
    const qsizetype members = memberUids_ ? static_cast<qsizetype>(memberUids_->size()) : 0;
    if (chosen().size() + members < cap())
      selected_.push_back(uid);
  }
  // The box has already toggled itself on the click, so after a refused tick this build sets it
  // back to match selected_.
  rebuild();
}

void NewCircleScreen::build() {
  const bool editable = !busy_ && !pending_;
  const auto uid = watch(circleMemberUidProvider);
  const auto connections = watch(circleConnectionUidsProvider);
  if (circleId_) {
    const auto members = watch(circleMembersProvider(*circleId_));
    // Unset means the members are not known, while an empty set means there are none. Creating a
    // circle uses the empty set, so the checks below treat it as ready.
    memberUids_.reset();
    if (members.data()) {
      memberUids_.emplace();
      for (const auto& member : *members.data())
        memberUids_->insert(member.uid);
    }
    // After a failed reload the value may still carry the earlier members; they are dropped, since
    // someone who has joined meanwhile could be offered again.
    if (members.hasError() && !members.isLoading())
      memberUids_.reset();
  } else {
    memberUids_.emplace();
  }
  const bool connectionsFailed = connections.hasError() && !connections.isLoading();
  const bool membersFailed =
      circleId_ && !memberUids_ && !watch(circleMembersProvider(*circleId_)).isLoading();
  // The first value holds while something is still awaited, the second once something failed. A
  // members failure counts only after the connections are there: with connections loaded and
  // members failed, the first is false and the second true.
  status_->showState(!connectionsFailed && (!connections.data() || (!memberUids_ && !membersFailed)),
                     connectionsFailed || (connections.data() && membersFailed));
  status_->setFailure(connectionsFailed ? QStringLiteral("Could not load your connections.")
                                        : QStringLiteral("Could not load circle members."),
                      connectionsFailed ? QStringLiteral("Try again") : QStringLiteral("Reload members"));

  // A person who stops being a candidate (connection removed, now a member) leaves the choice.
  candidates_.clear();
  // Without both lists there are no candidates and the boxes go away, but selected_ is kept, so
  // the ticks return when the lists do.
  if (connections.data() && memberUids_) {
    for (const auto& other : *connections.data()) {
      if (!memberUids_->contains(other))
        candidates_.push_back(other);
    }
  }
  const bool listed = connections.data() && memberUids_;
  empty_->setVisible(listed && candidates_.empty());
  // One tick box per candidate, kept across builds so that a box stays the one the member is using.
  std::map<QString, QCheckBox*> kept;
  while (choices_->count() > 0)
    delete choices_->takeAt(0);
  for (const auto& candidate : candidates_) {
    const QString person = candidate;
    QCheckBox* box = nullptr;
    // A reused box leaves boxes_, so what remains there after the loop has no candidate any more
    // and is deleted.
    if (auto it = boxes_.find(person); it != boxes_.end()) {
      box = it->second;
      boxes_.erase(it);
    } else {
      box = new QCheckBox(this);
      // clicked fires for the member's own action and not for the setChecked() call below, which
      // keeps a build from calling setTicked() and starting another.
      connect(box, &QCheckBox::clicked, this, [this, person](bool checked) { setTicked(person, checked); });
    }
    box->setText(personLine(watch(circlePersonProfileProvider(person))));
    box->setChecked(std::find(selected_.begin(), selected_.end(), person) != selected_.end());
    box->setEnabled(editable);
    choices_->addWidget(box);
    kept.emplace(person, box);
  }
  for (auto& [uid, gone] : boxes_)
    gone->deleteLater();
  boxes_ = std::move(kept);
  if (nameField_)
    nameField_->setEnabled(editable);
  error_->setVisible(errorText_.has_value());
  error_->setMessage(errorText_.value_or(QString()));
  // Pending but not busy means a request failed in a way that may be retried, so the button offers
  // to send it again.
  const QString label = pending_ && !busy_ ? QStringLiteral("Try again")
                        : circleId_        ? QStringLiteral("Send invitations")
                                           : QStringLiteral("Create circle");
  submitLabel_->setLabel(label);
  submitLabel_->setBusy(busy_);
  // The button stays enabled with nobody chosen; save() answers that with an error text. It does
  // need a member uid and a known member list.
  submit_->setEnabled(!busy_ && uid.has_value() && memberUids_.has_value());
  navBar_->setNavEnabled(!busy_);
}

// Checks the form, fixes the request, sends it and then leaves the page or shows the failure. A
// call while a request runs returns at once.
QCoro::Task<void> NewCircleScreen::save() {
  if (busy_)
    co_return;
  const bool adding = circleId_.has_value();
  std::optional<QString> nameError;
  if (!adding)
    nameError = circleNameError(nameField_->text());
  // The checks apply to a new request; a pending one passed them before it was made, and its
  // fields have been locked since.
  if (!pending_ && (nameError || chosen().isEmpty())) {
    errorText_ = nameError ? *nameError : noOneChosen();
    rebuild();
    co_return;
  }
  const auto uid = container().read(circleMemberUidProvider);
  if (!uid)
    co_return;
  if (!pending_) {
    // Sorting makes the list independent of the order of ticking: C, A, B is sent as A, B, C.
    QStringList uids = chosen();
    uids.sort();
    // The client id is made once per request and kept for retries, so a second attempt carries the
    // same id, name and people.
    pending_ = Request{newClientId(), adding ? QString() : trimCircleName(nameField_->text()), uids};
  }
  // Taken before the first suspension, with the uid just read, so that it notices both the end of
  // the view and a change of member during the wait.
  auto live = whileMember(lifetime_, container(), uid);
  busy_ = true;
  errorText_.reset();
  rebuild();
  // A copy, because settling a success clears pending_ while the people count and the id are still
  // needed below.
  const Request request = *pending_;
  const auto repository = container().read(circleRepositoryProvider);
  const auto telemetry = container().read(telemetryProvider);
  std::exception_ptr failure;
  try {
    if (adding)
      co_await repository->addMembers(*circleId_, request.id, request.uids);
    else
      co_await repository->create(request.id, request.name, request.uids, false);
  } catch (...) {
    // Keeps the exception so that success and failure both pass the liveness check before any
    // member is touched.
    failure = std::current_exception();
  }
  // The view may have been destroyed during the wait, so nothing of this object may be used before
  // this check.
  if (!live)
    co_return;
  busy_ = false;
  // A retryable failure keeps pending_, so the rebuilt page offers to try again with the fields
  // locked; any other failure drops it and unlocks them. The error text is set in both cases.
  if (!settleCircleRequest(failure, pending_, errorText_)) {
    rebuild();
    co_return;
  }
  const QString event = createdEvent();
  const QVariantMap parameters = peopleParameter(request.uids.size());
  telemetry->logEvent(event, parameters);
  const QString notice = doneNotice(adding);
  // The notice is shown before navigating, while this view still sits below the host it looks up.
  showNotice(this, notice);
  // A new circle is opened by the request's own id, which therefore also serves as the circle's
  // id.
  goToLocation(this, adding ? navigation_.details(*circleId_) : navigation_.chat(request.id));
}

}  // namespace larkspan
