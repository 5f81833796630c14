/*
 * Builds the widgets for a conversation's rows: day lines, call lines, notices, failed requests
 * and messages. Most are built once and then bound to new content through setters; the
 * provider-backed ones end those setters in rebuild(), and their build() watches the providers it
 * needs. MessageView stacks sender, quote, body, reactions and recovery in one column and shows or
 * hides them per entry. Clicks leave through the callbacks in ChatRowActions. Widths are fixed
 * before heights are asked for, because wrapped text has a height only for a given width.
 */
#include "features/chat/presentation/screen/chat_row_views.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/date_labels.h"
#include "core/widgets/inline_error.h"
#include "core/widgets/linkified_text.h"
#include "core/widgets/reply_quote.h"
#include "core/widgets/styled_controls.h"
#include "features/chat/domain/circle_chat.h"
#include "features/chat/domain/media_providers.h"
#include "features/chat/domain/message_reactions.h"
#include "features/chat/presentation/media/media_attachments.h"
#include "features/chat/presentation/media/voice_note.h"
#include "features/connections/domain/connection_providers.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace larkspan {

namespace {

// The largest part of a row's width that a message body may take: 304 px in a 400 px row.
constexpr qreal kBubbleShare = 0.76;
constexpr int kCallIconSize = 14;
const QString kSeparator = QStringLiteral(" \u00B7 ");

// One reaction pill: the label inside a rounded border, drawn here rather than by a style sheet, which
// would polish every pill through the style sheet engine each time a row is bound.
class ReactionPill final : public QLabel {
 public:
  ReactionPill(const QString& text, const LarkTextStyle& style, const QColor& border, qreal radius,
               QWidget* parent)
      : QLabel(text, parent), border_(border), radius_(radius) {
    // Comes before the padding, which measures an "x" in the pill's own font. With an "x" 8 px
    // wide each side gets 1 + 6 + 4 = 11 px.
    applyTextStyle(this, style);
    // A framed label's text keeps half an "x" from its frame on each side.
    const int padX = kStroke + kPadX + fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
    setContentsMargins(padX, kStroke + kPadY, padX, kStroke + kPadY);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      // The inner block ends this painter before QLabel paints the text, since a widget can have
      // only one active painter at a time.
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(QPen(border_, kStroke));
      // The stroke's centre line runs half a pixel inside, on a radius half a pixel smaller.
      const qreal inset = kStroke / 2.0;
      painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius_ - inset,
                              radius_ - inset);
    }
    QLabel::paintEvent(event);
  }

 private:
  static constexpr int kStroke = 1, kPadX = 6, kPadY = 1;
  QColor border_;
  qreal radius_;
};

// Three cases fall back to "Someone": no data yet, data without a profile, and a profile with an
// empty name.
QString displayNameOr(const state::AsyncValue<std::optional<Profile>>& profile) {
  if (profile.data() && *profile.data() && !(*profile.data())->displayName.isEmpty())
    return (*profile.data())->displayName;
  return QStringLiteral("Someone");
}

}  // namespace

// Joins the time and the state words with the separator, so an own edited message that arrived
// reads "<time> · Edited · Delivered". A deleted message drops "Edited".
QString metaLineText(const ChatEntry& entry) {
  QStringList parts{timeLabel(entry.createdAt.toLocalDateTime())};
  if (entry.edited && !entry.deleted)
    parts << QStringLiteral("Edited");
  switch (entry.status) {
    case ChatEntryStatus::queued:
      parts << QStringLiteral("Queued");
      break;
    case ChatEntryStatus::sending:
      parts << QStringLiteral("Sending");
      break;
    case ChatEntryStatus::failed:
      parts << QStringLiteral("Not sent");
      break;
    case ChatEntryStatus::delivered:
      // Other people's messages get no status word here, as delivery is worth telling only for
      // one's own.
      if (entry.mine)
        parts << QStringLiteral("Delivered");
      break;
  }
  return parts.join(kSeparator);
}

DaySeparator::DaySeparator(QWidget* parent) : QWidget(parent) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  auto* row = new QHBoxLayout(this);
  const int pad = qRound(tokens.spaceSm);
  row->setContentsMargins(0, pad, 0, pad);
  label_ = styledText(QString(), AppTheme::of(this)->textTheme.labelMedium.withColor(tokens.textMuted), this);
  label_->setAlignment(Qt::AlignCenter);
  row->addWidget(label_);
}

void DaySeparator::setDay(const DateTime& day) {
  label_->setText(relativeDayLabel(day.toLocalDateTime()));
}

QString DaySeparator::text() const {
  return label_->text();
}

OlderControl::OlderControl(std::function<void()> loadOlder, QWidget* parent) : QWidget(parent) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  auto* row = new QHBoxLayout(this);
  const int pad = qRound(tokens.spaceSm);
  row->setContentsMargins(0, pad, 0, pad);
  button_ = styledButton(QStringLiteral("Load earlier messages"), ButtonKind::Outlined, this);
  progress_ = new QProgressBar(this);
  // An empty range makes Qt show a busy indicator without a percentage, as the amount left to load
  // is not known.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setAccessibleName(QStringLiteral("Loading earlier messages"));
  progress_->setFixedWidth(qRound(tokens.spaceXl * 2));
  row->addStretch(1);
  row->addWidget(button_);
  row->addWidget(progress_);
  row->addStretch(1);
  connect(button_, &QPushButton::clicked, this, [loadOlder = std::move(loadOlder)] {
    if (loadOlder)
      loadOlder();
  });
  setLoading(false);
}

// Exactly one of the button and the bar is shown, so a second load cannot be clicked while one is
// running.
void OlderControl::setLoading(bool loading) {
  button_->setVisible(!loading);
  progress_->setVisible(loading);
}

CallLine::CallLine(QWidget* parent) : QWidget(parent) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  auto* row = new QHBoxLayout(this);
  const int pad = qRound(tokens.spaceSm);
  // Room on the start side for the icon, drawn just before the centred text.
  row->setContentsMargins(0, pad, 0, pad);
  label_ = styledText(QString(), AppTheme::of(this)->textTheme.bodySmall.withColor(tokens.textMuted), this);
  label_->setWordWrap(false);
  // Keeps 14 px plus the small space free at the label's left edge. paintEvent() draws the icon in
  // that gap, so the two must change together.
  label_->setIndent(kCallIconSize + qRound(tokens.spaceXs));
  row->addStretch(1);
  row->addWidget(label_);
  row->addStretch(1);
}

// An entry without a call record is shown as a default one. Each outcome other than completed
// takes the "missed" icon.
void CallLine::setEntry(const ChatEntry& entry) {
  const CallRecord record = entry.callRecord.value_or(CallRecord{});
  const bool completed = record.outcome == CallOutcome::completed;
  if (record.kind == CallKind::video)
    icon_ = completed ? QStringLiteral("video") : QStringLiteral("missedVideo");
  else
    icon_ = completed ? QStringLiteral("voice") : QStringLiteral("missedVoice");
  label_->setText(record.label() + kSeparator + timeLabel(entry.createdAt.toLocalDateTime()));
  label_->setAccessibleName(label_->text());
  // The label repaints itself when its text changes, but the icon belongs to this widget and needs
  // its own repaint.
  update();
}

QString CallLine::text() const {
  return label_->text();
}

void CallLine::paintEvent(QPaintEvent*) {
  // A simple line glyph: a handset or a camera body, crossed for calls that did not connect.
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(tokens.textMuted, 1.4);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  const QRect text = label_->geometry();
  // The icon's square starts at the label's left edge and is centred on its height: with the
  // centre at y = 20 it spans 13 to 27.
  const QRectF box(text.left(), text.center().y() - kCallIconSize / 2.0, kCallIconSize, kCallIconSize);
  // Leaves out the first letter so that one test matches both "video" and "missedVideo", which
  // differ in its case.
  const bool video = icon_.contains(QStringLiteral("ideo"));
  if (video) {
    painter.drawRoundedRect(QRectF(box.left() + 1, box.top() + 4, 8, 6), 1.5, 1.5);
    // Two lines spread from the middle of the body's right edge to form the lens.
    painter.drawLine(QPointF(box.left() + 9, box.top() + 7), QPointF(box.right() - 1, box.top() + 4.5));
    painter.drawLine(QPointF(box.left() + 9, box.top() + 7), QPointF(box.right() - 1, box.top() + 9.5));
  } else {
    QPainterPath handset;
    handset.moveTo(box.left() + 3, box.top() + 2);
    handset.cubicTo(box.left() + 1, box.top() + 7, box.left() + 6, box.bottom() - 1, box.right() - 2,
                    box.bottom() - 3);
    painter.drawPath(handset);
  }
  if (icon_.startsWith(QStringLiteral("missed")))
    painter.drawLine(box.topRight() + QPointF(-1, 1), box.bottomLeft() + QPointF(1, -1));
}

// The stretches above and below keep the message in the vertical middle. A button exists only when
// a label is given, and a click with an empty action does nothing.
Notice::Notice(const QString& message, const QString& actionLabel, std::function<void()> action,
               QWidget* parent)
    : QWidget(parent) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  auto* column = new QVBoxLayout(this);
  const int pad = qRound(tokens.spaceLg);
  column->setContentsMargins(pad, pad, pad, pad);
  column->addStretch(1);
  label_ = styledText(message, AppTheme::of(this)->textTheme.bodySmall, this);
  label_->setAlignment(Qt::AlignCenter);
  column->addWidget(label_);
  if (!actionLabel.isEmpty()) {
    button_ = styledButton(actionLabel, ButtonKind::Text, this);
    column->addWidget(button_, 0, Qt::AlignHCenter);
    connect(button_, &QPushButton::clicked, this, [action = std::move(action)] {
      if (action)
        action();
    });
  }
  column->addStretch(1);
}

Recovery::Recovery(const ChatRowActions& actions, QWidget* parent) : QWidget(parent), actions_(actions) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(qRound(tokens.spaceSm));
  retry_ = styledButton(QStringLiteral("Try again"), ButtonKind::Outlined, this);
  discard_ = styledButton(QStringLiteral("Discard"), ButtonKind::Text, this);
  applyTextStyle(discard_, AppTheme::of(this)->textTheme.labelLarge.withColor(tokens.textMuted));
  row->addWidget(retry_);
  row->addWidget(discard_);
  row->addStretch(1);
  // Both handlers read the target when clicked, so setTarget() can move this widget to another
  // message without connecting again.
  connect(retry_, &QPushButton::clicked, this, [this] {
    if (sequence_ && actions_.retry)
      actions_.retry(*sequence_);
  });
  connect(discard_, &QPushButton::clicked, this, [this] {
    if (actions_.discard)
      actions_.discard(messageId_);
  });
}

// A message without a sequence cannot be retried from here, so only "Discard" remains.
void Recovery::setTarget(const QString& messageId, std::optional<qint64> sequence) {
  messageId_ = messageId;
  sequence_ = sequence;
  retry_->setVisible(sequence.has_value());
}

FailedRequest::FailedRequest(const ChatOverlay& failure, const ChatRowActions& actions, QWidget* parent)
    : QWidget(parent) {
  // The name carries the message id, so the row for "m1" can be found as "failure-m1".
  setObjectName(QStringLiteral("failure-") + failure.messageId);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  error_ = new InlineError(textFor(failure.kind), this);
  recovery_ = new Recovery(actions, this);
  recovery_->setTarget(failure.messageId, failure.sequence);
  column->addWidget(error_);
  column->addWidget(recovery_);
}

QString FailedRequest::textFor(ChatOperationKind kind) {
  switch (kind) {
    case ChatOperationKind::upload:
      return QStringLiteral("A photo or video could not be sent.");
    case ChatOperationKind::create:
      return QStringLiteral("A message could not be sent.");
    case ChatOperationKind::edit:
      return QStringLiteral("An edit could not be saved.");
    case ChatOperationKind::delete_:
      return QStringLiteral("A deletion could not be saved.");
  }
  // Reached only by a value that matches no case above.
  return QStringLiteral("A message could not be sent.");
}

ChatQuote::ChatQuote(state::ProviderContainer& container, QWidget* parent)
    : ConsumerWidget(container, parent) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
}

// An empty message id means there is nothing to quote: build() then returns before watching
// anything and leaves an earlier quote widget as it was, so the owner has to hide this one.
void ChatQuote::setTarget(const QString& circleId, const QString& messageId, std::function<void()> onCancel) {
  circleId_ = circleId;
  messageId_ = messageId;
  onCancel_ = std::move(onCancel);
  rebuild();
}

void ChatQuote::build() {
  if (messageId_.isEmpty())
    return;
  const auto quoted = watch(quotedMessageProvider(std::pair{circleId_, messageId_}));
  QString name = QStringLiteral("Someone");
  QString text;
  // Three states are told apart: no data yet, data saying there is no such message, and the
  // message itself.
  if (!quoted.data()) {
    text = QStringLiteral("Loading message\u2026");
  } else if (!*quoted.data()) {
    text = QStringLiteral("Message unavailable");
  } else {
    const ChatMessage& message = **quoted.data();
    // Without a sender id the heading keeps "Someone".
    if (message.senderId)
      name = displayNameOr(watch(personProfileProvider(*message.senderId)));
    // The order decides what is shown: deletion comes first, so text still held by a deleted
    // message does not appear, and the media line is left for messages with neither text nor a
    // call.
    if (message.deleted)
      text = QStringLiteral("Message deleted");
    else if (message.text && !message.text->isEmpty())
      text = *message.text;
    else if (message.callRecord)
      text = QStringLiteral("Call");
    else
      text = QStringLiteral("Photo, video or voice note");
  }
  const bool cancellable = static_cast<bool>(onCancel_);
  // A quote whose cancel button already matches is kept and only its two texts change. The widget
  // is replaced only when the button has to appear or go.
  if (quote_ && (quote_->cancelButton() != nullptr) == cancellable) {
    quote_->heading()->setText(QStringLiteral("Replying to ") + name);
    quote_->quote()->setText(text);
    return;
  }
  delete quote_;
  // The callback reads onCancel_ when clicked rather than holding a copy, so a quote that is
  // reused above still calls the latest one.
  quote_ = new ReplyQuote(
      name, text, cancellable ? std::function<void()>([this] { onCancel_(); }) : std::function<void()>(),
      this);
  column_->addWidget(quote_);
}

Bubble::Bubble(QWidget* parent) : QWidget(parent) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  content_ = new QVBoxLayout(this);
  const int padX = qRound(tokens.spaceMd), padY = qRound(tokens.spaceSm);
  content_->setContentsMargins(padX, padY, padX, padY);
}

void Bubble::setSide(bool mine) {
  mine_ = mine;
  update();
}

// An empty function makes the bubble passive: no keyboard focus, an arrow cursor, and the mouse,
// key and menu handlers do not activate it.
void Bubble::setOnActivate(std::function<void()> onActivate) {
  onActivate_ = std::move(onActivate);
  setFocusPolicy(onActivate_ ? Qt::StrongFocus : Qt::NoFocus);
  setCursor(onActivate_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// fitWidth() fixes the bubble's width, which also sets its maximum. A layout may ask with the
// whole row's width, and measuring there would wrap too few lines: a 304 px bubble asked about 400
// px answers for 304.
int Bubble::heightForWidth(int width) const {
  return layout()->totalHeightForWidth(std::min(width, maximumWidth()));
}

void Bubble::paintEvent(QPaintEvent*) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal big = tokens.radiusLarge, small = tokens.radiusSmall;
  // The sender's side keeps the small corner at the bottom: bottom-end for own messages, bottom-start else.
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // True when exactly one of the two holds: an own message has its small corner at the right in a
  // left-to-right layout and at the left in a right-to-left one.
  const bool smallRight = mine_ != rtl;
  const qreal bl = smallRight ? big : small, br = smallRight ? small : big;
  QPainterPath path;
  path.moveTo(r.left() + big, r.top());
  path.lineTo(r.right() - big, r.top());
  // Angles count anticlockwise from three o'clock, so a sweep of -90 turns clockwise. The outline
  // runs clockwise from the top left, and each arc starts where the line before it ended.
  path.arcTo(QRectF(r.right() - 2 * big, r.top(), 2 * big, 2 * big), 90, -90);
  path.lineTo(r.right(), r.bottom() - br);
  path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
  path.lineTo(r.left() + bl, r.bottom());
  path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
  path.lineTo(r.left(), r.top() + big);
  path.arcTo(QRectF(r.left(), r.top(), 2 * big, 2 * big), 180, -90);
  path.closeSubpath();
  painter.fillPath(path, mine_ ? tokens.accentDim : tokens.surfaceRaised);
  // The outline is drawn only with focus, and only a bubble with an action accepts focus by
  // keyboard or click.
  if (hasFocus()) {
    painter.setPen(QPen(tokens.accent, tokens.strokeThick));
    painter.drawPath(path);
  }
}

// Qt sends the release to the widget that was pressed, even outside it. The test of the position
// lets a user drag away to cancel.
void Bubble::mouseReleaseEvent(QMouseEvent* event) {
  if (onActivate_ && rect().contains(event->position().toPoint()))
    onActivate_();
  QWidget::mouseReleaseEvent(event);
}

void Bubble::keyPressEvent(QKeyEvent* event) {
  if (onActivate_ &&
      (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
    onActivate_();
    // Returning here keeps a handled key from reaching the parent; other keys go to the base
    // class.
    return;
  }
  QWidget::keyPressEvent(event);
}

void Bubble::contextMenuEvent(QContextMenuEvent* event) {
  if (onActivate_) {
    onActivate_();
    event->accept();
  }
}

ReactionPills::ReactionPills(state::ProviderContainer& container, QWidget* parent)
    : ConsumerWidget(container, parent) {
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(qRound(LarkTokensContext::tokens(this).spaceXs));
}

void ReactionPills::setTarget(const QString& circleId, const QString& messageId) {
  circleId_ = circleId;
  messageId_ = messageId;
  rebuild();
}

// Takes every direct QLabel child for a pill, so a label of another kind added to this widget
// would be deleted by the next build().
QList<QLabel*> ReactionPills::pills() const {
  return findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
}

void ReactionPills::build() {
  // Loops over a list of its own, so deleting children during the loop does not disturb it. A
  // deleted widget also leaves the layout.
  for (QLabel* pill : pills())
    delete pill;
  if (messageId_.isEmpty())
    return;
  const auto reactions = watch(messageReactionsProvider(std::pair{circleId_, messageId_}));
  const bool any = reactions.data() && !reactions.data()->counts.isEmpty();
  // Hides the whole row when there is nothing to count, so it takes no space in the message's
  // column.
  setVisible(any);
  if (!any)
    return;
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  for (const auto& [kind, count] : reactions.data()->counts) {
    const bool mine = reactions.data()->mine == kind;
    auto* pill = new ReactionPill(ReactionGlyph::glyph(kind) + QLatin1Char(' ') + QString::number(count),
                                  AppTheme::of(this)->textTheme.labelMedium,
                                  mine ? tokens.accent : tokens.border, qRound(tokens.radiusMedium), this);
    // The glyph is replaced by its label for assistive technology: a count of 3 is named "<label>,
    // 3".
    pill->setAccessibleName(ReactionGlyph::label(kind) + QStringLiteral(", ") + QString::number(count));
    pill->setProperty("selected", mine);
    row_->insertWidget(row_->count(), pill);
  }
}

// Creates the lasting parts once, in the order they appear. Later binds show, hide and fill them;
// only the attachments are made anew.
MessageView::MessageView(state::ProviderContainer& container, QString circleId, const ChatRowActions& actions,
                         QWidget* parent)
    : ConsumerWidget(container, parent), circleId_(std::move(circleId)), actions_(actions) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const TextTheme& text = AppTheme::of(this)->textTheme;
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, qRound(tokens.spaceXxs), 0, qRound(tokens.spaceXxs));
  column_->setSpacing(qRound(tokens.spaceXxs));
  sender_ = styledText(QString(), text.labelMedium.withColor(tokens.textSecondary()), this);
  quote_ = new ChatQuote(container, this);
  // The wrapper holds either the bubble or the media grid, so both can be aligned to the sender's
  // side within it.
  bodyRow_ = new QWidget(this);
  auto* body = new QVBoxLayout(bodyRow_);
  body->setContentsMargins(0, 0, 0, 0);
  bubble_ = new Bubble(bodyRow_);
  text_ = new LinkifiedText(QString(), text.bodyLarge, true, {}, bubble_);
  caption_ = styledText(QString(), text.bodyMedium.withColor(tokens.textMuted), bubble_);
  bubble_->content()->addWidget(text_);
  bubble_->content()->addWidget(caption_);
  body->addWidget(bubble_);
  reactions_ = new ReactionPills(container, this);
  actionsButton_ = new QToolButton(this);
  actionsButton_->setText(QStringLiteral("\u22EF"));
  actionsButton_->setToolTip(QStringLiteral("Message actions"));
  actionsButton_->setAccessibleName(QStringLiteral("Message actions"));
  actionsButton_->setAutoRaise(true);
  actionsButton_->setFixedSize(qRound(tokens.spaceXl * 1.5), qRound(tokens.spaceLg));
  actionsButton_->setCursor(Qt::PointingHandCursor);
  meta_ = styledText(QString(), text.labelSmall.withColor(tokens.textMuted), this);
  meta_->setWordWrap(false);
  recovery_ = new Recovery(actions_, this);
  for (QWidget* part : std::initializer_list<QWidget*>{sender_, quote_, bodyRow_, reactions_, actionsButton_,
                                                       meta_, recovery_})
    column_->addWidget(part);
  // Passes entry_ as it is at the time of the click, so the connection stays right after the view
  // is bound to another row.
  connect(actionsButton_, &QToolButton::clicked, this, [this] {
    if (actions_.openActions)
      actions_.openActions(entry_);
  });
}

void MessageView::setRow(const ChatEntry& entry, bool showSender, bool showMeta) {
  // A row handed back unchanged (the list changed elsewhere) keeps its layout as it is.
  if (built_ && entry == entry_ && showSender == showSender_ && showMeta == showMeta_)
    return;
  // Makes the first call go through even when its entry equals the default one held so far.
  built_ = true;
  entry_ = entry;
  showSender_ = showSender;
  showMeta_ = showMeta;
  rebuild();
}

// A message not yet on the server can be acted on only through its text, so one with only media
// does not respond until it is there. A deleted message never does.
bool MessageView::bubbleResponds() const {
  if (entry_.deleted)
    return false;
  return entry_.onServer || (entry_.text && !entry_.text->isEmpty());
}

// Sizes the body, quote and media for a row width. It is const because heightForWidth() needs it,
// yet it changes the child widgets. It runs from measuring, resizing and build(), so it must give
// the same result for the same width.
void MessageView::fitWidth(int width) const {
  // A bubble is as wide as its longest line, up to 76 % of the row; it is laid out at that width.
  const int widest = qMax(1, qFloor(width * kBubbleShare));
  const QMargins pad = bubble_->content()->contentsMargins();
  // The longest line plus padding and 4 px to spare: 120 px of text with 12 px padding on each
  // side gives 148. A natural width of -1 means it was not measured, and the bubble takes the full
  // share.
  const int natural = naturalWidth_ >= 0 ? naturalWidth_ + pad.left() + pad.right() + 4 : widest;
  // The lower bound leaves room for the two large top corners. It is itself held to the upper
  // bound, because std::clamp needs its bounds in order and a narrow row could turn them round.
  const int bubbleWidth =
      std::clamp(natural, std::min(widest, 2 * qRound(LarkTokensContext::tokens(this).radiusLarge)), widest);
  bubble_->setFixedWidth(bubbleWidth);
  // Aligned rows are given their hint, not their height for the width; hold the wrapped height.
  // A bubble with nothing shown in it (a media message) has no height for a width: -1.
  bubble_->setMinimumHeight(std::max(0, bubble_->heightForWidth(bubbleWidth)));
  // An own reply's quote hugs the bubble's side: as wide as its text, up to the bubble's share.
  const int quoteWidth = bubble_->mine() ? std::clamp(quote_->sizeHint().width(), 1, widest) : widest;
  // The width is fixed first, since the height asked for next depends on how the quote wraps at
  // it.
  quote_->setFixedWidth(quoteWidth);
  quote_->setMinimumHeight(std::max(0, quote_->heightForWidth(quoteWidth)));
  // Only a media grid is a child of bodyRow_. A voice note lives inside the bubble and is sized
  // along with it.
  if (attachments_ && attachments_->parentWidget() == bodyRow_) {
    attachments_->setFixedWidth(widest);
    // The row's layout asks for the height at the whole row's width, which would hold a square grid's
    // height for a wider grid than is drawn: hold the height for the width it has.
    attachments_->setMaximumHeight(attachments_->layout()->totalHeightForWidth(widest));
  }
}

// Fits the children to the width being asked about before the layout adds up their heights.
// Without this the answer would rest on the widths of an earlier bind or resize.
int MessageView::heightForWidth(int width) const {
  fitWidth(width);
  return layout()->heightForWidth(width);
}

void MessageView::resizeEvent(QResizeEvent* event) {
  // Comes before the base class, so the parts already have their widths for the new size.
  fitWidth(width());
  ConsumerWidget::resizeEvent(event);
}

// Applies entry_ to the parts, both from setRow() and again when a watched provider changes. The
// body is settled first, then its natural width is measured, then fitWidth() uses both.
void MessageView::build() {
  const ChatEntry& e = entry_;
  const Qt::Alignment side = e.mine ? Qt::AlignRight : Qt::AlignLeft;
  for (QWidget* part : std::initializer_list<QWidget*>{sender_, quote_, bodyRow_, reactions_, actionsButton_,
                                                       meta_, recovery_})
    column_->setAlignment(part, side);
  bodyRow_->layout()->setAlignment(bubble_, side);

  sender_->setVisible(showSender_);
  if (showSender_) {
    sender_->setText(e.senderId ? displayNameOr(watch(personProfileProvider(*e.senderId)))
                                : QStringLiteral("Former member"));
  }
  // A deleted reply no longer shows what it answered.
  const bool quoting = !e.deleted && e.replyToId.has_value();
  quote_->setVisible(quoting);
  quote_->setTarget(circleId_, quoting ? *e.replyToId : QString());

  // The body: text (or the deleted line) in a bubble; media in attachments, a single voice note in a bubble.
  delete attachments_;
  // A text message makes no new attachments, and fitWidth() tests this pointer, so it must not
  // keep the deleted widget's address.
  attachments_ = nullptr;
  bool inBubble = true;
  // Each part is shown or hidden once: hiding then showing a part lays its text out again.
  const bool showText = e.deleted || e.media.isEmpty();
  bool showCaption = false;
  text_->setVisible(showText);
  if (showText) {
    const TextTheme& text = AppTheme::of(this)->textTheme;
    const LarkTokens tokens = LarkTokensContext::tokens(this);
    LarkTextStyle style = text.bodyLarge;
    if (e.deleted) {
      style = style.withColor(tokens.textMuted);
      style.font.setItalic(true);
    }
    text_->setTextStyle(style);
    text_->setText(e.deleted ? QStringLiteral("Message deleted") : e.text.value_or(QString()));
    text_->setSelectable(!e.deleted);
  } else {
    const auto media = watch(messageMediaProvider(std::pair{circleId_, e.id}));
    // Until the media data arrives the list is empty, and what is known comes from the entry's own
    // uploads below.
    const MessageMedia items = media.data() ? *media.data() : MessageMedia{};
    PendingMediaMap pending;
    for (const PendingMedia& upload : e.uploads)
      pending.insert(upload.mediaId, upload);
    const QString first = e.media.first();
    // The kind comes from the loaded media if the item is there, else from its upload. With
    // neither it is unknown, and the item goes to the grid.
    const std::optional<MediaKind> firstKind =
        items.contains(first) ? std::optional(items[first].kind)
                              : (pending.contains(first) ? std::optional(pending[first].kind) : std::nullopt);
    // Only a message made of a single voice note gets the bubble; a voice note among other media
    // goes to the grid with them.
    if (e.media.size() == 1 && firstKind == MediaKind::voice) {
      if (items.contains(first) && items[first].status == MediaStatus::ready) {
        auto* note = new VoiceNote(container(), items[first], bubble_);
        bubble_->content()->addWidget(note);
        attachments_ = note;
      } else {
        caption_->setText(items.contains(first) ? QStringLiteral("This voice note could not be prepared.")
                                                : QStringLiteral("Sending a voice note"));
        showCaption = true;
      }
    } else {
      inBubble = false;
      auto* grid = new MediaAttachments(
          container(), e.media, items, pending,
          [this](int index) {
            if (actions_.openMedia)
              actions_.openMedia(entry_, index);
          },
          bodyRow_);
      // The bubble is hidden for grid media, so its own menu handling is out of reach and the grid
      // opens the actions instead. Media still being sent has no such menu.
      if (e.onServer) {
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(grid, &QWidget::customContextMenuRequested, this, [this] {
          if (actions_.openActions)
            actions_.openActions(entry_);
        });
      }
      static_cast<QVBoxLayout*>(bodyRow_->layout())->addWidget(grid, 0, side);
      attachments_ = grid;
    }
  }
  caption_->setVisible(showCaption);
  // The longest line, measured once per bind: fitWidth runs on every measure and resize.
  naturalWidth_ = -1;
  // isVisibleTo() asks whether the part would show once the bubble does. isVisible() would be
  // false for a row bound before it is on screen, and nothing would be measured. A bubble holding
  // only a voice note matches neither branch and keeps -1.
  if (text_->isVisibleTo(bubble_)) {
    const QFontMetrics metrics(text_->textStyle().font);
    naturalWidth_ = 0;
    // Measures each line by itself, so "Hi" followed by a longer second line yields the second
    // line's width.
    for (const QString& line : text_->text().split(QLatin1Char('\n')))
      naturalWidth_ = std::max(naturalWidth_, metrics.horizontalAdvance(line));
  } else if (caption_->isVisibleTo(bubble_)) {
    naturalWidth_ = caption_->fontMetrics().horizontalAdvance(caption_->text());
  }
  bubble_->setVisible(inBubble);
  bubble_->setSide(e.mine);
  bubble_->setOnActivate(bubbleResponds() ? std::function<void()>([this] {
    if (actions_.openActions)
      actions_.openActions(entry_);
  })
                                          : std::function<void()>());
  // Must follow the new attachments and the new natural width, because it reads both. The row's
  // width may not change on a bind, so no resize would do this.
  fitWidth(width());

  const bool reacting = e.onServer && !e.deleted;
  // Visibility is set before the target on purpose: setTarget() rebuilds the pills, which hide
  // themselves again when there are no reactions. The other order would show an empty row.
  reactions_->setVisible(reacting);
  reactions_->setTarget(circleId_, reacting ? e.id : QString());
  // The same condition as in bubbleResponds(). Change the two together, so that the button and the
  // bubble offer actions for the same entries.
  actionsButton_->setVisible(!e.deleted && (e.onServer || (e.text && !e.text->isEmpty())));
  meta_->setVisible(showMeta_);
  meta_->setText(metaLineText(e));
  recovery_->setVisible(e.status == ChatEntryStatus::failed);
  // The sequence decides whether "Try again" is shown beside "Discard".
  recovery_->setTarget(e.id, e.sequence);
}

}  // namespace larkspan
