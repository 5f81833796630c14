/*
 * Builds and fills the parts of the invite page that show the remaining allowance, set up the next
 * link, present the link just created and ask before one is turned off. The three cards create
 * their child widgets once, in the constructor, and display then writes new values into them, so
 * the screen can call it on every rebuild. Input goes the other way, through the callbacks given
 * to the constructor. These are called without a check, and an empty std::function throws, so the
 * owner must fill in all of them.
 */
#include "features/invites/presentation/invite_people_cards.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/widgets/accessible_node.h"
#include "core/widgets/button_progress.h"
#include "core/widgets/date_labels.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/labeled_field.h"
#include "features/invites/domain/invite_limits.h"
#include "features/invites/presentation/invite_link_views.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <cmath>

namespace larkspan {

namespace {

int px(qreal value) {
  return static_cast<int>(std::round(value));
}

// Constructing the layout with owner installs it there, so owner must not have a layout yet. Zero
// margins leave the outer padding to whatever holds the card.
QVBoxLayout* column(QWidget* owner) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(px(LarkTokensContext::tokens(owner).spaceSm));
  return layout;
}

}  // namespace

AllowanceSummary::AllowanceSummary(QWidget* parent) : QWidget(parent) {
  const LarkTokens tokens = LarkTokensContext::tokens(parent);
  const TextTheme& text = AppTheme::of(parent)->textTheme;
  setObjectName(QStringLiteral("AllowanceSummary"));
  auto* layout = column(this);
  remaining_ = wrappedText(this, text.titleSmall.withColor(tokens.textPrimary));
  explanation_ = wrappedText(this, text.bodySmall.withColor(tokens.textSecondary()));
  reserved_ = wrappedText(this, text.labelLarge.withColor(tokens.textMuted));
  next_ = wrappedText(this, text.labelLarge.withColor(tokens.textMuted));
  for (QLabel* label : {remaining_, explanation_, reserved_, next_})
    layout->addWidget(label);
}

// Writes the labels and asks for an announcement only when the allowance differs from the last one
// shown. The screen calls this on rebuilds with other causes too, such as a step of the cap, and
// without the early return the same count would be announced again. shown_ starts empty and an
// empty optional equals no value, so the first allowance gets through.
void AllowanceSummary::display(const InviteAllowance& allowance) {
  if (shown_ == allowance)
    return;
  shown_ = allowance;
  remaining_->setText(
      QStringLiteral("%1 of %2 invites remaining").arg(allowance.remaining).arg(allowance.limit));
  explanation_->setText(
      QStringLiteral("You can invite %1 people in any six months. An invite counts when someone joins, "
                     "across all your links. Each accepted invite becomes available again six months later.")
          .arg(allowance.limit));
  reserved_->setVisible(allowance.reserved > 0);
  reserved_->setText(QStringLiteral("%1 held by people joining now · %2 available now")
                         .arg(allowance.reserved)
                         .arg(allowance.available));
  next_->setVisible(allowance.nextInviteAt.has_value());
  // Without a date the label is hidden and keeps its old text. Day and year both come from the
  // local time, because near New Year the UTC year can differ from the year of the local day.
  if (allowance.nextInviteAt) {
    const QDateTime local = allowance.nextInviteAt->toLocalTime();
    next_->setText(
        QStringLiteral("Next invite available %1 %2").arg(dayMonthLabel(local)).arg(local.date().year()));
  }
  // Comes after setText so that the announcement is made for the new count.
  announceLiveRegion(remaining_);
}

NewLinkForm::NewLinkForm(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
  const LarkTokens tokens = LarkTokensContext::tokens(parent);
  const TextTheme& text = AppTheme::of(parent)->textTheme;
  setObjectName(QStringLiteral("NewLinkForm"));
  auto* layout = column(this);
  overline_ = new CardOverline(QStringLiteral("New invite link"), this);
  layout->addWidget(overline_);
  auto* question = wrappedText(this, text.titleSmall.withColor(tokens.textPrimary));
  question->setText(QStringLiteral("How many people can join"));
  layout->addWidget(question);
  stepper_ = new CapStepper([this] { actions_.minus(); }, [this] { actions_.plus(); }, this);
  layout->addWidget(stepper_);

  groupCapBox_ = new QWidget(this);
  auto* groupColumn = new QVBoxLayout(groupCapBox_);
  groupColumn->setContentsMargins(0, 0, 0, 0);
  groupCap_ = new QLineEdit;
  // Digits only, so a sign or a decimal point can't be typed. An empty field is accepted as well,
  // since the member needs it while replacing the number; the handler below judges that case.
  groupCap_->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), groupCap_));
  groupCap_->setInputMethodHints(Qt::ImhDigitsOnly);
  groupColumn->addWidget(new LabeledField(QStringLiteral("Maximum signups"), groupCap_));
  groupCapError_ = new InlineError(QString(), groupCapBox_);
  groupCapError_->hide();
  groupColumn->addWidget(groupCapError_);
  // textEdited fires for typing but not for setText, so the number that display puts in neither
  // raises an error nor goes back to the controller. Bad text is passed on too: the controller
  // then holds cap 0, which disables the create button.
  connect(groupCap_, &QLineEdit::textEdited, this, [this](const QString& value) {
    groupCapTyped_ = true;
    const bool bad = !InviteLimits::parseGroupCap(value);
    groupCapError_->setMessage(QStringLiteral("Enter a positive whole number."));
    groupCapError_->setVisible(bad);
    actions_.groupCapChanged(value);
  });
  layout->addWidget(groupCapBox_);

  lifetime_ = wrappedText(this, text.labelLarge.withColor(tokens.textMuted));
  layout->addWidget(lifetime_);
  createError_ = new InlineError(QString(), this);
  layout->addWidget(createError_);
  create_ = new QPushButton(this);
  setButtonKind(create_, ButtonKind::Primary);
  create_->setMinimumHeight(42);
  create_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  createLabel_ = new BusyButtonLabel(create_, QStringLiteral("Create invite link"),
                                     {.busySemanticLabel = QStringLiteral("Creating invite link")});
  connect(create_, &QPushButton::clicked, this, [this] { actions_.create(); });
  layout->addWidget(create_);
}

// The two kinds have different limits. A group link ignores the allowance and needs the permission
// and a cap of at least 1, so a field without a valid number, held as 0, blocks it. A personal
// link depends on the allowance alone: the screen passes available 0 while the allowance loads,
// and that blocks it whatever the cap.
bool NewLinkForm::createEnabled(const Fields& f) {
  if (f.state.creating)
    return false;
  return f.state.anonymous ? f.groupAllowed && f.state.cap >= 1 : f.available != 0;
}

void NewLinkForm::display(const Fields& f) {
  const bool anonymous = f.state.anonymous;
  overline_->setOverline(anonymous ? QStringLiteral("Anonymous group link")
                                   : QStringLiteral("New invite link"));
  stepper_->setVisible(!anonymous);
  stepper_->display(f.shownCap, f.maximum, !f.state.creating && f.available > 0);
  groupCapBox_->setVisible(anonymous);
  // Runs only on the change from personal to group. On every display it would fight the typing:
  // emptying the field makes the cap 0, and the next display would write "0" into it. For the same
  // reason anonymousShown_ is updated after this test, not before.
  if (anonymous && !anonymousShown_) {
    // The field starts from the state's cap and then keeps what the member types.
    groupCap_->setText(QString::number(f.state.cap));
    groupCapTyped_ = false;
    groupCapError_->hide();
  }
  anonymousShown_ = anonymous;
  groupCap_->setEnabled(!f.state.creating && f.groupAllowed);
  lifetime_->setText(
      QStringLiteral("The link works for 7 days. ") +
      (anonymous
           ? QStringLiteral("Anyone with the link can sign up until its limit is reached. Your name and "
                            "photo are hidden from recipients.")
           : QStringLiteral("All links share your remaining invite allowance.")));
  createError_->setMessage(f.state.createErrorMessage.value_or(QString()));
  createError_->setVisible(f.state.createErrorMessage.has_value());
  createLabel_->setBusy(f.state.creating);
  // False during a create, so the button takes no second click until the state says the first has
  // ended.
  create_->setEnabled(createEnabled(f));
}

CreatedLink::CreatedLink(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
  const LarkTokens tokens = LarkTokensContext::tokens(parent);
  const TextTheme& text = AppTheme::of(parent)->textTheme;
  setObjectName(QStringLiteral("CreatedLink"));
  auto* layout = column(this);
  overline_ = new CardOverline(QStringLiteral("Your new link"), this);
  address_ = wrappedText(this, text.bodyMedium.withColor(tokens.textPrimary));
  address_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  address_->setWordWrap(true);
  capLine_ = wrappedText(this, text.labelLarge.withColor(tokens.textMuted));
  uses_ = wrappedText(this, text.bodyMedium.withColor(tokens.textPrimary));
  layout->addWidget(overline_);
  layout->addWidget(address_);
  layout->addWidget(capLine_);
  layout->addWidget(uses_);
  auto* buttons = new QHBoxLayout;
  const auto outlined = [this](const QString& label) {
    auto* button = new QPushButton(label, this);
    setButtonKind(button, ButtonKind::Outlined);
    return button;
  };
  auto* copy = outlined(QStringLiteral("Copy link"));
  auto* email = outlined(QStringLiteral("Email link"));
  // The handlers read link_ when clicked, so they act on the link displayed last. Until the first
  // display it is a default InviteLink, and the screen keeps the card hidden until it has a link
  // to show.
  connect(copy, &QPushButton::clicked, this, [this] { actions_.copy(link_); });
  connect(email, &QPushButton::clicked, this, [this] { actions_.email(link_); });
  buttons->addWidget(copy);
  buttons->addWidget(email);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  auto* another = new QPushButton(QStringLiteral("Make another link"), this);
  another->setFlat(true);
  setButtonKind(another, ButtonKind::Text);
  connect(another, &QPushButton::clicked, this, [this] { actions_.makeAnother(); });
  layout->addWidget(another, 0, Qt::AlignLeft);
}

// Only a cap of exactly 1 takes the singular. The number is the link's whole cap, not the places
// still free, so a link for 3 with 2 accepted still reads "Up to 3 people".
QString CreatedLink::capLine(const InviteLink& link) {
  const QString who = link.cap == 1 ? QStringLiteral("1 person") : QStringLiteral("%1 people").arg(link.cap);
  return QStringLiteral("Up to %1 · works until %2").arg(who, dayMonthLabel(link.expiresAt));
}

// Called again on later rebuilds with the link's entry from the loaded list, so the count moves on
// while the card is open, for example from "0 of 3 accepted" to "1 of 3 accepted".
void CreatedLink::display(const InviteLink& link) {
  link_ = link;
  overline_->setOverline(link.anonymous ? QStringLiteral("Your anonymous group link")
                                        : QStringLiteral("Your new link"));
  address_->setText(link.url());
  address_->setAccessibleName(link.url());
  capLine_->setText(capLine(link));
  uses_->setText(QStringLiteral("%1 of %2 accepted").arg(link.uses).arg(link.cap));
}

// Turns nothing off itself. The buttons end it through accept or reject, and Escape rejects too,
// so the caller only has to act on the accepted signal.
TurnOffDialog::TurnOffDialog(QWidget* parent) : QDialog(parent) {
  const LarkTokens tokens = LarkTokensContext::tokens(parent);
  const TextTheme& text = AppTheme::of(parent)->textTheme;
  setObjectName(QStringLiteral("TurnOffDialog"));
  setWindowTitle(QStringLiteral("Turn off this link?"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* title = wrappedText(this, text.titleMedium.withColor(tokens.textPrimary));
  title->setText(QStringLiteral("Turn off this link?"));
  auto* body = wrappedText(this, text.bodyMedium.withColor(tokens.textSecondary()));
  body->setText(QStringLiteral(
      "People who haven't joined yet can't use it. Anyone who already joined stays a member."));
  layout->addWidget(title);
  layout->addWidget(body);
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setFlat(true);
  setButtonKind(cancel, ButtonKind::Text);
  auto* turnOff = new QPushButton(QStringLiteral("Turn off"), this);
  setButtonKind(turnOff, ButtonKind::Primary);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(turnOff, &QPushButton::clicked, this, &QDialog::accept);
  actions->addWidget(cancel);
  actions->addWidget(turnOff);
  layout->addLayout(actions);
}

}  // namespace larkspan
