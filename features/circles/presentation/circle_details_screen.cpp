/*
 * Shows one circle's settings and sends the member's changes to the circle repository. The
 * constructor creates the widgets once, and build() then fills, hides and disables them from
 * watched providers and from busy_, pending_ and errorText_. Renaming, photo changes and leaving
 * go through mutate(), which records a request in pending_, and send(), which performs it; muting
 * and archiving go through preference(), which records none. After a wait, each path checks a
 * liveness guard before it touches the screen again.
 */
#include "features/circles/presentation/circle_details_screen.h"

#include "core/ids/client_id.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/open_route.h"
#include "core/widgets/screen_title.h"
#include "core/widgets/settings_layout.h"
#include "core/widgets/text_nav_bar.h"
#include "features/circles/domain/circle_failure.h"
#include "features/circles/domain/circle_names.h"
#include "features/circles/domain/circle_providers.h"
#include "features/circles/presentation/circle_cover.h"
#include "features/circles/presentation/circle_load_status.h"
#include "features/circles/presentation/circle_view_parts.h"
#include "features/profile/domain/avatar_failure.h"
#include "features/profile/domain/avatar_repository.h"
#include "features/profile/domain/profile_providers.h"
#include "platform/router/pop_guard.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QVBoxLayout>

namespace larkspan {

namespace {

// No data covers a failed load as well as a running one, so the loading text also appears after an
// error. Data holding an empty optional means there is no profile.
QString memberLabel(const state::AsyncValue<std::optional<Profile>>& profile) {
  if (!profile.data())
    return QStringLiteral("Loading person…");
  return *profile.data() ? (*profile.data())->displayName : QStringLiteral("Former member");
}

QString unavailableText() {
  return QStringLiteral("This circle is unavailable.");
}

QString pickFailedText() {
  return QStringLiteral("Something went wrong. Try again.");
}

}  // namespace

CircleDetailsScreen::CircleDetailsScreen(state::ProviderContainer& container, QString circleId,
                                         CircleNavigation navigation, QWidget* parent)
    : ConsumerWidget(container, parent), circleId_(std::move(circleId)), navigation_(std::move(navigation)) {
  setObjectName(QStringLiteral("CircleDetailsScreen"));
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const auto theme = AppTheme::of(this);
  memberUid_ = container.read(circleMemberUidProvider);
  // While a request runs the page stays, whatever asks to pop it.
  new router::PopGuard(this, [this] { return canLeavePage(); });
  navBar_ = new TextNavBar(QStringLiteral("Circle"), navigation_.chat(circleId_));
  SettingsLayout* frame = circlePage(this, navBar_, QStringLiteral("Circle details"));
  QVBoxLayout* column = frame->column();
  QWidget* columnWidget = column->parentWidget();

  circleStatus_ = new CircleLoadStatus(
      QStringLiteral("Loading circle"), unavailableText(), QStringLiteral("Try again"),
      [this] { this->container().invalidate(circleDetailsProvider(circleId_)); }, columnWidget);
  column->addWidget(circleStatus_);
  unavailable_ = styledText(unavailableText(), theme->textTheme.bodyMedium, columnWidget);
  column->addWidget(unavailable_);

  content_ = new QWidget(columnWidget);
  auto* content = new QVBoxLayout(content_);
  content->setContentsMargins(0, 0, 0, 0);
  content->setSpacing(qRound(tokens.spaceMd));
  counts_ = styledText(QString(), theme->textTheme.bodyMedium.withColor(tokens.textSecondary()), content_);
  content->addWidget(counts_);
  photoRow_ = new QWidget(content_);
  auto* photo = new QHBoxLayout(photoRow_);
  photo->setContentsMargins(0, 0, 0, 0);
  photo->addWidget(new CircleCover(container, circleId_, 52, false, photoRow_));
  photoButton_ = styledButton(QStringLiteral("Add a photo"), ButtonKind::Outlined, photoRow_);
  removePhoto_ = styledButton(QStringLiteral("Remove photo"), ButtonKind::Text, photoRow_);
  photo->addWidget(photoButton_);
  photo->addWidget(removePhoto_);
  photo->addStretch(1);
  content->addWidget(photoRow_);
  content->addWidget(styledText(QStringLiteral("CIRCLE NAME"), LarkTextStyles::overline(tokens), content_));
  nameField_ = new QLineEdit(content_);
  nameField_->setAccessibleName(QStringLiteral("Circle name"));
  content->addWidget(nameField_);
  auto* nameButtons = new QHBoxLayout;
  saveName_ = styledButton(QStringLiteral("Save name"), ButtonKind::Outlined, content_);
  addPeople_ = styledButton(QStringLiteral("Add people"), ButtonKind::Text, content_);
  nameButtons->addWidget(saveName_);
  nameButtons->addWidget(addPeople_);
  nameButtons->addStretch(1);
  content->addLayout(nameButtons);
  mute_ = new QCheckBox(QStringLiteral("Mute notifications"), content_);
  content->addWidget(mute_);
  archive_ = styledButton(QStringLiteral("Archive circle"), ButtonKind::Outlined, content_);
  content->addWidget(archive_);
  content->addWidget(new ScreenTitle(QStringLiteral("Members"), theme->textTheme.titleMedium, content_));
  membersStatus_ = new CircleLoadStatus(
      QStringLiteral("Loading members"), QStringLiteral("Could not load members."),
      QStringLiteral("Reload members"),
      [this] { this->container().invalidate(circleMembersProvider(circleId_)); }, content_);
  content->addWidget(membersStatus_);
  members_ = new QVBoxLayout;
  content->addLayout(members_);
  leave_ = styledButton(QStringLiteral("Leave circle"), ButtonKind::Outlined, content_);
  content->addWidget(leave_);
  column->addWidget(content_);

  busyBar_ = circleProgressBar(QStringLiteral("Saving"), columnWidget);
  column->addWidget(busyBar_);
  error_ = new InlineError(QString(), columnWidget);
  column->addWidget(error_);
  tryAgain_ = styledButton(QStringLiteral("Try again"), ButtonKind::Primary, columnWidget);
  column->addWidget(tryAgain_);
  column->addStretch(1);

  connect(saveName_, &QPushButton::clicked, this, [this] { mutate(Action::rename); });
  connect(nameField_, &QLineEdit::returnPressed, this, [this] { mutate(Action::rename); });
  connect(removePhoto_, &QPushButton::clicked, this, [this] { mutate(Action::removePhoto); });
  connect(photoButton_, &QPushButton::clicked, this, [this] { pickPhoto(); });
  connect(leave_, &QPushButton::clicked, this, [this] { mutate(Action::leave); });
  // The arguments only repeat what pending_ holds. mutate() leaves an existing request unchanged,
  // so a retried rename skips the name check and a retried leave skips the confirmation.
  connect(tryAgain_, &QPushButton::clicked, this, [this] {
    if (pending_)
      mutate(pending_->action, pending_->photo);
  });
  connect(addPeople_, &QPushButton::clicked, this,
          [this] { openRoute(this, navigation_.addPeople(circleId_)); });
  // clicked is emitted for user input and not for setChecked(), so the state build() writes into
  // the box does not come back as another request.
  connect(mute_, &QCheckBox::clicked, this, [this](bool checked) { preference(true, checked); });
  connect(archive_, &QPushButton::clicked, this, [this] { preference(false, !archivedNow_); });
  // build() dereferences the child widgets, so this call must follow their creation.
  rebuild();
}

void CircleDetailsScreen::build() {
  const auto details = watch(circleDetailsProvider(circleId_));
  // A request still held in pending_ disables the controls too, which leaves "Try again" as the
  // way to send it.
  const bool enabled = !busy_ && !pending_;
  const bool loaded = circleStatus_->follow(details);
  // details.data() points to an optional, so a finished load can still hold no circle. That case
  // shows unavailable_; with no data at all, circleStatus_ speaks instead.
  const Circle* circle = loaded && *details.data() ? &**details.data() : nullptr;
  unavailable_->setVisible(loaded && !circle);
  content_->setVisible(circle != nullptr);
  navBar_->setNavEnabled(!busy_);
  busyBar_->setVisible(busy_);
  error_->setVisible(errorText_.has_value());
  error_->setMessage(errorText_.value_or(QString()));
  tryAgain_->setVisible(pending_ && !busy_);

  if (circle) {
    // The field is filled from the first circle that arrives and then left alone; otherwise a
    // later rebuild would overwrite what the member is typing.
    if (!nameFilled_) {
      nameField_->setText(circle->name);
      nameFilled_ = true;
    }
    counts_->setText(QString::number(circle->memberCount) + QStringLiteral(" members · ") +
                     QString::number(circle->mediaCount) + QStringLiteral(" media items"));
    photoRow_->setVisible(!circle->isDirect);
    photoButton_->setText(circle->photoPath ? QStringLiteral("Change photo") : QStringLiteral("Add a photo"));
    removePhoto_->setVisible(circle->photoPath.has_value());
  }
  for (QWidget* control : {static_cast<QWidget*>(photoButton_), static_cast<QWidget*>(removePhoto_),
                           static_cast<QWidget*>(nameField_), static_cast<QWidget*>(saveName_),
                           static_cast<QWidget*>(addPeople_), static_cast<QWidget*>(mute_),
                           static_cast<QWidget*>(archive_), static_cast<QWidget*>(leave_)})
    control->setEnabled(enabled);

  const auto uid = watch(circleMemberUidProvider);
  const auto inbox = watch(myCirclesProvider);
  // Points into inbox, so it is valid only while that local is. It stays null without a member,
  // without inbox data or when the circle is not listed, and the mute and archive controls are
  // then hidden.
  const CircleInbox* entry = nullptr;
  if (uid && inbox.data()) {
    for (const auto& e : *inbox.data()) {
      if (e.id == circleId_)
        entry = &e;
    }
  }
  mute_->setVisible(entry != nullptr);
  archive_->setVisible(entry != nullptr);
  if (entry) {
    // Writing the stored value also undoes a click whose update failed, since the box toggles
    // itself before preference() runs.
    mute_->setChecked(entry->muted);
    archivedNow_ = entry->archivedAt.has_value();
    archive_->setText(archivedNow_ ? QStringLiteral("Keep active") : QStringLiteral("Archive circle"));
  }
  buildMembers();
}

// Replaces the member rows on each build(). The old rows go before follow() is asked, so none
// remain beside the loading bar or the error.
void CircleDetailsScreen::buildMembers() {
  const auto members = watch(circleMembersProvider(circleId_));
  clearLayout(members_);
  if (!membersStatus_->follow(members))
    return;
  for (const auto& member : *members.data()) {
    const QString uid = member.uid;
    auto* row = styledButton(memberLabel(watch(circlePersonProfileProvider(uid))), ButtonKind::Text, this);
    connect(row, &QPushButton::clicked, this,
            [this, uid] { openRoute(this, navigation_.personProfile(uid)); });
    members_->addWidget(row, 0, Qt::AlignLeft);
  }
}

// Blocks in a nested event loop until the dialog closes, and returns true just for "Leave circle".
// Stay is the default button and, as the one button with the reject role, also what Escape
// chooses.
bool CircleDetailsScreen::confirmLeaving() {
  QMessageBox box(this);
  box.setWindowTitle(QStringLiteral("Leave this circle?"));
  box.setText(QStringLiteral("Leave this circle?"));
  box.setInformativeText(QStringLiteral(
      "You will lose access to its conversation and gallery. Another member must add you to return."));
  QPushButton* stay = box.addButton(QStringLiteral("Stay"), QMessageBox::RejectRole);
  QPushButton* leave = box.addButton(QStringLiteral("Leave circle"), QMessageBox::AcceptRole);
  box.setDefaultButton(stay);
  box.exec();
  return box.clickedButton() == leave;
}

// Turns a user action into pending_ and sends it. If a request is already pending, both arguments
// are ignored and that request goes out again under its own operation id.
QCoro::Task<void> CircleDetailsScreen::mutate(Action action, std::optional<QByteArray> photo) {
  const auto uid = container().read(circleMemberUidProvider);
  if (busy_ || !uid)
    co_return;
  if (!pending_) {
    if (action == Action::rename) {
      // A rejected name sets a message but no pending request, so the controls stay enabled and
      // the name can be corrected.
      if (const auto message = circleNameError(nameField_->text())) {
        errorText_ = *message;
        rebuild();
        co_return;
      }
    }
    if (action == Action::leave) {
      auto live = lifetime_.liveness();
      const bool confirmed = confirmLeaving();
      // Other work can run while the dialog is open, so the screen may be gone or the member
      // changed. live is tested first because the last operand reaches into this object.
      if (!live || !confirmed || container().read(circleMemberUidProvider) != uid)
        co_return;
    }
    // The operation id is made once, here, and kept with the values it belongs to. For removePhoto
    // the photo stays empty, and that empty optional is what send() passes to setPhoto().
    pending_ = Request{newClientId(), action,
                       action == Action::rename ? trimCircleName(nameField_->text()) : QString(),
                       action == Action::photo ? photo : std::nullopt};
  }
  co_await send();
}

// Performs *pending_, which must be set by the caller.
QCoro::Task<void> CircleDetailsScreen::send() {
  const auto uid = container().read(circleMemberUidProvider);
  auto live = whileMember(lifetime_, container(), uid);
  busy_ = true;
  errorText_.reset();
  rebuild();
  // A copy is needed because settleCircleRequest() is handed pending_ itself, while request.action
  // is still read after that call.
  const Request request = *pending_;
  const auto repository = container().read(circleRepositoryProvider);
  std::exception_ptr failure;
  try {
    switch (request.action) {
      case Action::leave:
        co_await repository->leave(circleId_, request.operationId);
        break;
      case Action::photo:
      case Action::removePhoto:
        co_await repository->setPhoto(circleId_, request.operationId, request.photo);
        break;
      case Action::rename:
        co_await repository->rename(circleId_, request.name, request.operationId);
        break;
    }
  } catch (...) {
    // Keeping the exception lets the liveness check come first on the failure path too.
    failure = std::current_exception();
  }
  if (!live)
    co_return;
  // Cleared before navigating, so canLeavePage() already answers true when goToLocation() runs.
  busy_ = false;
  if (settleCircleRequest(failure, pending_, errorText_) && request.action == Action::leave) {
    goToLocation(this, navigation_.circles);
    co_return;
  }
  rebuild();
}

// mute selects the setting and value is its new state: preference(true, false) unmutes and
// preference(false, true) archives. No request is kept, so after a failure the member repeats the
// click instead of using "Try again".
QCoro::Task<void> CircleDetailsScreen::preference(bool mute, bool value) {
  const auto uid = container().read(circleMemberUidProvider);
  if (busy_ || !uid)
    co_return;
  auto live = lifetime_.liveness();
  busy_ = true;
  errorText_.reset();
  rebuild();
  const auto repository = container().read(circleRepositoryProvider);
  std::exception_ptr failure;
  try {
    if (mute)
      co_await repository->setMuted(*uid, circleId_, value);
    else
      co_await repository->setArchived(*uid, circleId_, value);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!live)
    co_return;
  if (failure)
    errorText_ = circleFailureFor(failure).message();
  busy_ = false;
  rebuild();
}

// busy_ is not set while the picker is open; send() sets it later. A failure shows its message, an
// empty result ends quietly, and an image goes on to mutate().
QCoro::Task<void> CircleDetailsScreen::pickPhoto() {
  if (busy_)
    co_return;
  auto live = lifetime_.liveness();
  const auto picker = container().read(avatarPickerProvider);
  std::optional<PickedImage> picked;
  std::optional<QString> failed;
  try {
    picked = co_await picker->pick();
  } catch (const AvatarFailure& failure) {
    failed = failure.message();
  } catch (...) {
    failed = pickFailedText();
  }
  if (!live)
    co_return;
  if (failed) {
    errorText_ = failed;
    rebuild();
    co_return;
  }
  if (!picked)
    co_return;
  // mutate() ignores its arguments while a request is pending, so an older one must be dropped for
  // the picked bytes to be used.
  pending_.reset();
  co_await mutate(Action::photo, picked->bytes);
}

}  // namespace larkspan
