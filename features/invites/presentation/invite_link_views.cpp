/*
 * Draws the parts of the invite link views: text labels, a stepper for the number of people, and a
 * row for one link with its actions. The widgets hold no logic of their own for changing data: a
 * click calls a callback, and the owner answers by calling display() with the new values. Each
 * display() rewrites the visible texts, the enabled buttons and the accessible wording together,
 * so a widget can be reused for other values.
 */
#include "features/invites/presentation/invite_link_views.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/widgets/accessible_node.h"
#include "core/widgets/button_progress.h"
#include "core/widgets/date_labels.h"

#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QFontDatabase>
#include <QPushButton>
#include <QResizeEvent>

#include <cmath>

namespace larkspan {

namespace {

// Rounds to the nearest pixel, halves away from zero: 7.5 becomes 8, where a plain cast would give
// 7.
int px(qreal value) {
  return static_cast<int>(std::round(value));
}

QPushButton* textButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFlat(true);
  setButtonKind(button, ButtonKind::Text);
  return button;
}

// The stepper as one node: a spin box named "People who can join" whose value is the number and whose
// actions are the steps that are possible now.
class CapStepperAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit CapStepperAccessible(CapStepper* stepper) : QAccessibleWidget(stepper, QAccessible::SpinBox) {}

  // Qt finds the value interface only through this call. The static_cast matters because it moves
  // the pointer to the second base class before it becomes a void pointer.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface)
      return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name)
      return QStringLiteral("People who can join");
    if (t == QAccessible::Value)
      return QString::number(stepper()->value());
    return QAccessibleWidget::text(t);
  }

  QVariant currentValue() const override { return stepper()->value(); }
  // A directly set value is ignored; the number moves only by the step actions, which go through
  // the owner's callbacks.
  void setCurrentValue(const QVariant&) override {}
  // The range reaches just one step beyond the current number, and only where that step is
  // possible. At 3 with both steps possible it is 2 to 4; when increasing is not possible the
  // maximum is 3 itself.
  QVariant maximumValue() const override { return stepper()->value() + (stepper()->canIncrease() ? 1 : 0); }
  QVariant minimumValue() const override { return stepper()->value() - (stepper()->canDecrease() ? 1 : 0); }
  QVariant minimumStepSize() const override { return 1; }

  QStringList actionNames() const override {
    QStringList names;
    if (stepper()->canIncrease())
      names << increaseAction();
    if (stepper()->canDecrease())
      names << decreaseAction();
    return names;
  }
  // Describes an action by the number it leads to: at 3, increase reads "4" and decrease reads
  // "2".
  QString localizedActionDescription(const QString& name) const override {
    if (name == increaseAction())
      return QString::number(stepper()->value() + 1);
    if (name == decreaseAction())
      return QString::number(stepper()->value() - 1);
    return {};
  }
  void doAction(const QString& name) override {
    // Goes through the same methods as the buttons, so a step that is no longer possible is
    // refused there.
    if (name == increaseAction())
      stepper()->increase();
    else if (name == decreaseAction())
      stepper()->decrease();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  CapStepper* stepper() const { return static_cast<CapStepper*>(widget()); }
};

QAccessibleInterface* capStepperFactory(const QString& className, QObject* object) {
  // The name must be the full meta-object name with its namespace. Returning null for other
  // classes lets Qt go on to its other factories.
  if (className == QLatin1String("larkspan::CapStepper"))
    if (auto* stepper = qobject_cast<CapStepper*>(object))
      return new CapStepperAccessible(stepper);
  return nullptr;
}

}  // namespace

QLabel* wrappedText(QWidget* parent, const LarkTextStyle& style, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  applyTextStyle(label, style);
  return label;
}

CardOverline::CardOverline(const QString& text, QWidget* parent) : QLabel(parent) {
  const LarkTokens tokens = LarkTokensContext::tokens(parent);
  setTextFormat(Qt::PlainText);
  applyTextStyle(this, LarkTextStyles::overline(tokens).withColor(tokens.link()));
  setOverline(text);
}

void CardOverline::setOverline(const QString& text) {
  // Only the drawn text is in capitals; the accessible name keeps the original case, since screen
  // readers may spell out words in capitals.
  setText(text.toUpper());
  setAccessibleName(text);
}

CapStepper::CapStepper(std::function<void()> onDecrease, std::function<void()> onIncrease, QWidget* parent)
    : QWidget(parent), onDecrease_(std::move(onDecrease)), onIncrease_(std::move(onIncrease)) {
  // A static local runs its initialiser once, so the factory is installed with the first stepper
  // and not again for later ones.
  static const bool installed = [] {
    QAccessible::installFactory(capStepperFactory);
    return true;
  }();
  (void)installed;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  const auto square = [this](const QString& text, const QString& name) {
    auto* button = new QPushButton(text, this);
    setButtonKind(button, ButtonKind::Outlined);
    button->setFixedSize(42, 42);
    button->setAccessibleName(name);
    return button;
  };
  minus_ = square(QStringLiteral("−"), QStringLiteral("Fewer people"));
  number_ = new QLabel(this);
  number_->setFixedWidth(48);
  number_->setAlignment(Qt::AlignCenter);
  // The stepper's own accessible node already reports the number, so the label would repeat it.
  setAccessibilityHidden(number_);
  plus_ = square(QStringLiteral("+"), QStringLiteral("More people"));
  connect(minus_, &QPushButton::clicked, this, &CapStepper::decrease);
  connect(plus_, &QPushButton::clicked, this, &CapStepper::increase);
  row->addWidget(minus_);
  row->addWidget(number_);
  row->addWidget(plus_);
  row->addStretch(1);
  // Gives the number a text and the buttons a state before the owner's first display().
  display(1, 1, false);
}

// The only place where the shown number changes. The fields are stored before the buttons are
// updated from canDecrease() and canIncrease().
void CapStepper::display(qint64 value, qint64 maximum, bool enabled) {
  const bool changed = value != value_;
  value_ = value;
  maximum_ = maximum;
  enabled_ = enabled;
  number_->setText(QString::number(value));
  minus_->setEnabled(canDecrease());
  plus_->setEnabled(canIncrease());
  // Assistive technology is told only of a real change, so refreshing with the same number
  // announces nothing.
  if (changed) {
    QAccessibleValueChangeEvent event(this, value);
    QAccessible::updateAccessibility(&event);
  }
}

void CapStepper::decrease() {
  // Checked here as well as on the button, because the accessible action calls this method without
  // a click. The value is left to the callback's owner.
  if (canDecrease() && onDecrease_)
    onDecrease_();
}

void CapStepper::increase() {
  if (canIncrease() && onIncrease_)
    onIncrease_();
}

// Builds the fixed parts once; display() fills in the link's texts and must run before the buttons
// have a link to pass on.
InviteLinkRow::InviteLinkRow(Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  const LarkTokens tokens = LarkTokensContext::tokens(parent);
  const AppThemePtr theme = AppTheme::of(parent);
  setMinimumHeight(56);
  setAccessibleName(QStringLiteral("Invite link"));
  auto* text = new QVBoxLayout;
  text->setContentsMargins(0, 0, 0, 0);
  text->setSpacing(0);
  anonymous_ = wrappedText(this, theme->textTheme.labelLarge.withColor(tokens.textMuted));
  anonymous_->setText(QStringLiteral("Anonymous group link"));
  uses_ = wrappedText(this, theme->textTheme.bodyMedium);
  detail_ = wrappedText(this, theme->textTheme.labelLarge.withColor(tokens.textMuted));
  text->addWidget(anonymous_);
  text->addWidget(uses_);
  text->addWidget(detail_);

  buttons_ = new QWidget(this);
  auto* buttonRow = new QHBoxLayout(buttons_);
  buttonRow->setContentsMargins(0, 0, 0, 0);
  copy_ = textButton(QStringLiteral("Copy"), buttons_);
  email_ = textButton(QStringLiteral("Email"), buttons_);
  turnOff_ = textButton(QString(), buttons_);
  // A copy of the theme's style, so muting "Turn off" leaves Copy and Email as they are.
  ButtonStyle muted = theme->textButton;
  muted.restTextColor = tokens.textMuted;
  muted.activeTextColor = tokens.textMuted;
  turnOffLabel_ =
      new BusyButtonLabel(turnOff_, QStringLiteral("Turn off"),
                          {.busySemanticLabel = QStringLiteral("Turning off"), .baseStyle = muted});
  buttonRow->addWidget(copy_);
  buttonRow->addWidget(email_);
  buttonRow->addWidget(turnOff_);
  buttonRow->addStretch(1);
  // Like the two handlers below, passes the link stored by the latest display(), so showing
  // another link needs no new connection.
  connect(copy_, &QPushButton::clicked, this, [this] {
    if (actions_.copy)
      actions_.copy(link_);
  });
  connect(email_, &QPushButton::clicked, this, [this] {
    if (actions_.email)
      actions_.email(link_);
  });
  connect(turnOff_, &QPushButton::clicked, this, [this] {
    if (actions_.turnOff)
      actions_.turnOff(link_);
  });

  // A plain QBoxLayout, because arrange() switches its direction.
  outer_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
  outer_->setContentsMargins(0, px(tokens.spaceXs), 0, px(tokens.spaceXs));
  outer_->addLayout(text, 1);
  outer_->addWidget(buttons_, 0, Qt::AlignVCenter);
}

// Starts in lower case because it follows "Copy ", "Email " or "Turn off " in the button names,
// which tells the buttons of different rows apart. With 2 uses and a cap of 5 it ends in "2 of 5
// accepted".
QString InviteLinkRow::description(const InviteLink& link) {
  return QStringLiteral("link made %1, %2 of %3 accepted")
      .arg(dayShortMonthLabel(link.createdAt))
      .arg(link.uses)
      .arg(link.cap);
}

QString InviteLinkRow::detailLine(const InviteLink& link, InviteLinkState state) {
  switch (state) {
    case InviteLinkState::active:
      return QStringLiteral("Made %1 · works until %2")
          .arg(dayShortMonthLabel(link.createdAt), dayShortMonthLabel(link.expiresAt));
    case InviteLinkState::full:
      return QStringLiteral("Full · made %1").arg(dayShortMonthLabel(link.createdAt));
    case InviteLinkState::expired:
      return QStringLiteral("Expired %1").arg(dayShortMonthLabel(link.expiresAt));
    case InviteLinkState::revoked:
      // A revoked link without a time falls back to an invalid QDateTime instead of reading an
      // empty optional.
      return QStringLiteral("Turned off %1").arg(dayShortMonthLabel(link.revokedAt.value_or(QDateTime())));
  }
  return {};
}

void InviteLinkRow::display(const InviteLink& link, const QDateTime& now, bool revoking) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const AppThemePtr theme = AppTheme::of(this);
  link_ = link;
  // The state is worked out once from the given time, so colour, detail line and button visibility
  // agree with each other.
  const InviteLinkState state = link.stateAt(now);
  const bool active = state == InviteLinkState::active;
  const QString described = description(link);
  anonymous_->setVisible(link.anonymous);
  uses_->setText(QStringLiteral("%1 of %2 accepted").arg(link.uses).arg(link.cap));
  applyTextStyle(uses_,
                 theme->textTheme.bodyMedium.withColor(active ? tokens.textPrimary : tokens.textMuted));
  detail_->setText(detailLine(link, state));
  // Reads the detail label back, so it must come after that label's text is set.
  setAccessibleDescription(described + QStringLiteral(", ") + detail_->text());
  buttons_->setVisible(active);
  copy_->setAccessibleName(QStringLiteral("Copy ") + described);
  email_->setAccessibleName(QStringLiteral("Email ") + described);
  turnOffLabel_->setLabel(QStringLiteral("Turn off"));
  turnOffLabel_->setBusy(revoking);
  // Skipped while revoking, when the busy label has its own wording, "Turning off"; the next
  // display() without revoking names the link again.
  if (!revoking)
    turnOff_->setAccessibleName(QStringLiteral("Turn off ") + described);
  copy_->setEnabled(!revoking);
  email_->setEnabled(!revoking);
  turnOff_->setEnabled(!revoking);
  // Comes last because the new texts and the visibility of the buttons decide whether everything
  // fits side by side.
  arrange();
}

void InviteLinkRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange();
}

void InviteLinkRow::arrange() {
  // Asks whether the buttons would show if the row did, so the layout is also right before the row
  // is first shown; isVisible() would be false then.
  if (!buttons_->isVisibleTo(this))
    return;
  const int textWidth = std::max(
      {anonymous_->minimumSizeHint().width(), uses_->sizeHint().width(), detail_->sizeHint().width()});
  // Stacks the buttons below the text when both do not fit on one line. With text 180, buttons 220
  // and spacing 6, a width of 405 stacks them and 406 keeps them side by side.
  const bool stacked = width() < textWidth + buttons_->sizeHint().width() + outer_->spacing();
  outer_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

}  // namespace larkspan
