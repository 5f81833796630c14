/*
 * Lays out the invite page and connects it to the providers. The constructor creates the fixed
 * widgets, and build then reads the watched values and decides which of them show and with what
 * content. Presses go to the controller, whose new state leads back into build, so the widgets
 * follow the state and not the press. shownCap_ links the two directions: build computes it, and
 * the stepper and create callbacks start from it. Copying, emailing and turning off are shared by
 * the created card and the link rows as far as each offers them.
 */
#include "features/invites/presentation/invite_people_screen.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_layout.h"
#include "core/theme/lark_style.h"
#include "core/widgets/button_progress.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/settings_layout.h"
#include "core/widgets/surface_card.h"
#include "core/widgets/text_nav_bar.h"
#include "core/widgets/transient_message_host.h"
#include "features/invites/domain/invite_providers.h"
#include "features/invites/presentation/email_invite_dialog.h"
#include "features/invites/presentation/invite_link_views.h"
#include "features/invites/presentation/invite_people_cards.h"
#include "features/invites/presentation/invite_people_controller.h"
#include "features/settings/presentation/widgets/settings_switch_row.h"
#include "platform/base/liveness.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace larkspan {

namespace {

constexpr qint64 kLargestPersonalCap = 10000;

QPushButton* retryButton(QWidget* parent) {
  auto* button = new QPushButton(QStringLiteral("Try again"), parent);
  button->setFlat(true);
  setButtonKind(button, ButtonKind::Text);
  return button;
}

// An inline error with "Try again" under it at the start.
QWidget* errorWithRetry(const QString& message, std::function<void()> retry, QWidget* parent) {
  // With a null parent, the layout the box is added to gives it one. The box is also the context
  // of the connection, so retry can't be called once the box is gone.
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new InlineError(message, box));
  auto* again = retryButton(box);
  QObject::connect(again, &QPushButton::clicked, box, std::move(retry));
  column->addWidget(again, 0, Qt::AlignLeft);
  return box;
}

}  // namespace

// The highest personal cap the stepper may reach: 3 available gives 3, 25000 gives 10000. With 0
// available it is still 1, because shownCap clamps from 1 and std::clamp needs an upper bound that
// is not below the lower one.
qint64 InvitePeopleScreen::capBound(qint64 available) {
  return available >= 1 ? std::min(available, kLargestPersonalCap) : 1;
}

// A personal cap is cut to what is available only for showing: cap 10 with 3 available gives 3,
// and 10 is back when the allowance allows it. A group cap passes unchanged, even 0 for a field
// without a valid number.
qint64 InvitePeopleScreen::shownCap(qint64 cap, bool anonymous, qint64 available) {
  return anonymous ? cap : std::clamp<qint64>(cap, 1, capBound(available));
}

InvitePeopleScreen::InvitePeopleScreen(state::ProviderContainer& container, QString peopleLocation,
                                       QWidget* parent)
    : ConsumerWidget(container, parent) {
  setObjectName(QStringLiteral("InvitePeopleScreen"));
  const LarkTokens tokens = LarkTokensContext::tokens(parent);
  const TextTheme& text = AppTheme::of(parent)->textTheme;
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  layout_ = new SettingsLayout(new TextNavBar(QStringLiteral("People"), peopleLocation),
                               QStringLiteral("Invite people"));
  page->addWidget(layout_);
  QVBoxLayout* column = layout_->column();

  intro_ = new QLabel;
  intro_->setWordWrap(true);
  applyTextStyle(intro_, text.bodyMedium.withColor(tokens.textSecondary()));
  column->addWidget(intro_);
  layout_->addGap(tokens.spaceMd);
  groupSwitch_ = new SettingsSwitchRow(QStringLiteral("Anonymous group link"),
                                       QStringLiteral("Admin only. No overall invitation allowance."));
  connect(groupSwitch_, &SettingsSwitchRow::changed, this,
          [this](bool on) { this->container().notifier(invitePeopleControllerProvider)->setAnonymous(on); });
  column->addWidget(groupSwitch_);

  allowance_ = new AllowanceSummary;
  allowanceError_ = errorWithRetry(
      QStringLiteral("We couldn't load your invite allowance."),
      [this] { this->container().invalidate(myInviteAllowanceProvider); }, nullptr);
  allowanceLoading_ = new ButtonProgress(std::nullopt, std::nullopt);
  column->addWidget(allowance_);
  column->addWidget(allowanceError_);
  column->addWidget(allowanceLoading_, 0, Qt::AlignHCenter);
  layout_->addGap(tokens.spaceLg);

  card_ = new SurfaceCard;
  auto* cardColumn = new QVBoxLayout(card_);
  const int pad = static_cast<int>(std::round(tokens.spaceLg));
  cardColumn->setContentsMargins(pad, pad, pad, pad);
  // Steps start from shownCap_, the number the member sees, and not from the state's cap. With cap
  // 10 and 3 available the form shows 3, and minus must store 2; 10 - 1 would store 9 and still
  // show 3. The callbacks read the member when pressed, so they use the value of the latest build.
  // The task from create is dropped here, and the coroutine runs on without it.
  form_ = new NewLinkForm(
      {.groupCapChanged =
           [this](const QString& value) {
             this->container().notifier(invitePeopleControllerProvider)->setGroupCap(value);
           },
       .minus = [this] { this->container().notifier(invitePeopleControllerProvider)->setCap(shownCap_ - 1); },
       .plus = [this] { this->container().notifier(invitePeopleControllerProvider)->setCap(shownCap_ + 1); },
       .create = [this] { this->container().notifier(invitePeopleControllerProvider)->create(shownCap_); }},
      card_);
  created_ = new CreatedLink(
      {.copy = [this](const InviteLink& link) { copy(link); },
       .email = [this](const InviteLink& link) { email(link); },
       .makeAnother = [this] { this->container().notifier(invitePeopleControllerProvider)->startAnother(); }},
      card_);
  cardColumn->addWidget(form_);
  cardColumn->addWidget(created_);
  column->addWidget(card_);

  layout_->addGap(tokens.spaceLg);
  auto* heading = new QLabel(QStringLiteral("Your invite links"));
  applyTextStyle(heading, text.labelMedium.withColor(tokens.textMuted));
  column->addWidget(heading);
  layout_->addGap(tokens.spaceSm);
  noLinks_ = new QLabel(QStringLiteral("No invite links yet."));
  applyTextStyle(noLinks_, text.bodyMedium.withColor(tokens.textMuted));
  linksError_ = errorWithRetry(
      QStringLiteral("We couldn't load your invite links."),
      [this] { this->container().invalidate(myInviteLinksProvider); }, nullptr);
  linksLoading_ = new ButtonProgress(std::nullopt, std::nullopt);
  column->addWidget(noLinks_);
  column->addWidget(linksError_);
  column->addWidget(linksLoading_, 0, Qt::AlignHCenter);
  links_ = new QVBoxLayout;
  links_->setSpacing(0);
  column->addLayout(links_);
  column->addStretch(1);

  listen(invitePeopleControllerProvider,
         [this](const InvitePeopleState* previous, const InvitePeopleState& next) {
           // Clearing the message after showing it changes the state again, but that call finds no
           // message and stops here. It also lets the same text show a second time, since the next
           // failure is then compared with an empty value.
           if (next.errorMessage && (!previous || previous->errorMessage != next.errorMessage)) {
             showMessage(*next.errorMessage);
             this->container().notifier(invitePeopleControllerProvider)->clearError();
           }
         });
  // Comes last because build uses the widgets and layouts created above.
  rebuild();
}

// The bar at the top is shown only while the page is not wide. The width is taken from the event,
// and topBar may be null.
void InvitePeopleScreen::resizeEvent(QResizeEvent* event) {
  ConsumerWidget::resizeEvent(event);
  if (QWidget* bar = layout_->topBar())
    bar->setVisible(!LarkLayout::isWide(event->size().width()));
}

void InvitePeopleScreen::build() {
  const InvitePeopleState state = watch(invitePeopleControllerProvider);
  const auto links = watch(myInviteLinksProvider);
  const auto allowance = watch(myInviteAllowanceProvider);
  const bool groupAllowed = watch(canCreateGroupInvitesProvider);
  const QDateTime now = QDateTime::currentDateTimeUtc();

  // Counts as 0 while the allowance loads, even if older data is at hand, so a personal link can't
  // be stepped or created on a number that is about to change.
  const qint64 available =
      (!allowance.isLoading() && allowance.data()) ? allowance.data()->available : qint64{0};
  shownCap_ = shownCap(state.cap, state.anonymous, available);
  std::optional<InviteLink> shownCreated = state.created;
  // The controller keeps the link as it was when created. The list's entry with the same id is
  // preferred, so the card's use count keeps up; until the list holds that link, the controller's
  // copy is shown.
  if (state.created)
    if (const auto* list = links.data())
      for (const InviteLink& link : *list)
        if (link.linkId == state.created->linkId)
          shownCreated = link;

  intro_->setText(
      groupAllowed ? QStringLiteral("Share an invite link with people you know, or create an anonymous group "
                                    "link for new people. Joining does not connect you.")
                   : QStringLiteral("Larkspan is invite-only. Share a link with people you know. Joining "
                                    "doesn't connect you: they choose who to connect with."));
  groupSwitch_->setVisible(groupAllowed && !shownCreated);
  groupSwitch_->display(state.anonymous, !state.creating);

  const bool personal = !state.anonymous;
  // For a personal link exactly one of the three shows: the data if there is some, else the error,
  // else the progress. Data therefore stays visible through a reload, even a failed one. A group
  // link doesn't draw on the allowance and shows none of them.
  allowance_->setVisible(personal && allowance.data());
  if (const auto* data = allowance.data())
    allowance_->display(*data);
  allowanceError_->setVisible(personal && !allowance.data() && allowance.hasError());
  allowanceLoading_->setVisible(personal && !allowance.data() && !allowance.hasError());

  form_->setVisible(!shownCreated);
  created_->setVisible(shownCreated.has_value());
  if (shownCreated)
    created_->display(*shownCreated);
  else
    form_->display({.state = state,
                    .shownCap = shownCap_,
                    .maximum = capBound(available),
                    .available = available,
                    .groupAllowed = groupAllowed});

  const std::vector<InviteLink>* known = links.value();
  // The same order as for the allowance: a known list wins over an error, and an error over the
  // progress. "No invite links yet." needs a list that is known to be empty.
  noLinks_->setVisible(known && known->empty());
  linksError_->setVisible(!known && links.hasError());
  linksLoading_->setVisible(!known && !links.hasError());
  // Rows are reused by link id, so a rebuild doesn't replace the widget the member is using. The
  // old map moves into previous, and what is still in it at the end has no link any more.
  QHash<QString, QPointer<InviteLinkRow>> previous = std::exchange(rows_, {});
  // Deleting a layout item leaves its widget alive, so the rows survive and can be added again in
  // the list's present order.
  while (QLayoutItem* item = links_->takeAt(0))
    delete item;
  if (known)
    for (const InviteLink& link : *known) {
      // take removes the row from previous, which is what saves it from the deletion below. The
      // pointer is null for a new link, and also if the row was destroyed elsewhere, and then a
      // row is created.
      QPointer<InviteLinkRow> row = previous.take(link.linkId);
      if (!row)
        row = new InviteLinkRow({.copy = [this](const InviteLink& l) { copy(l); },
                                 .email = [this](const InviteLink& l) { email(l); },
                                 .turnOff = [this](const InviteLink& l) { turnOff(l); }},
                                layout_);
      row->display(link, now, state.revoking.contains(link.linkId));
      links_->addWidget(row);
      rows_.insert(link.linkId, row);
    }
  // When the list is not known, the loop above is skipped and this removes all the rows.
  for (const auto& stale : previous)
    delete stale;
}

// Without a host above this widget the message is dropped.
void InvitePeopleScreen::showMessage(const QString& text) {
  if (auto* host = TransientMessageHost::of(this))
    host->showTransientMessage(text, std::chrono::seconds(4));
}

void InvitePeopleScreen::copy(const InviteLink& link) {
  auto controller = container().notifier(invitePeopleControllerProvider);
  // The lambda captures nothing because its closure is gone when this method returns, while the
  // coroutine may still be waiting. Parameters are copied into the coroutine's frame instead,
  // including the link, whose row a rebuild may delete. The raw screen pointer is used only after
  // the liveness check. A failure needs no handling here, since the controller's errorMessage
  // reaches the listener set up in the constructor.
  auto copying = [](InvitePeopleScreen* screen, std::shared_ptr<InvitePeopleController> controller,
                    InviteLink link, base::Liveness shown) -> QCoro::Task<void> {
    const bool copied = co_await controller->copy(std::move(link));
    if (copied && shown)
      screen->showMessage(QStringLiteral("Link copied."));
  };
  copying(this, controller, link, lifetime_.liveness());
}

// open returns at once, so the dialog outlives this call; it deletes itself when closed.
void InvitePeopleScreen::email(const InviteLink& link) {
  auto* dialog = new EmailInviteDialog(container(), link, window());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

void InvitePeopleScreen::turnOff(const InviteLink& link) {
  auto* dialog = new TurnOffDialog(window());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Copied because the answer comes later, and by then a rebuild may have deleted the row that
  // owns link.
  const QString linkId = link.linkId;
  // With this as the context, an answer given after the screen is destroyed calls nothing.
  // Cancelling emits no accepted signal, so the link stays as it is.
  connect(dialog, &QDialog::accepted, this,
          [this, linkId] { container().notifier(invitePeopleControllerProvider)->revoke(linkId); });
  dialog->open();
}

}  // namespace larkspan
