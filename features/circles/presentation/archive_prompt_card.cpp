/*
 * Shows one circle whose get-together has ended and offers to archive it or keep it active. The
 * constructor lays the widgets out once, and build() refills the changing parts from the circle's
 * live document and from busy_ and errorText_. archive() changes those two fields around its
 * request and calls rebuild() to show them. Keeping only adds the id to keptActiveProvider and
 * leaves the card's own state alone.
 */
#include "features/circles/presentation/archive_prompt_card.h"

#include "core/telemetry/telemetry.h"
#include "core/theme/lark_tokens.h"
#include "core/widgets/count_labels.h"
#include "core/widgets/date_labels.h"
#include "core/widgets/inline_error.h"
#include "features/circles/domain/circle_providers.h"
#include "features/circles/presentation/circle_cover.h"
#include "features/circles/presentation/circle_view_parts.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace larkspan {

namespace {

// Texts of the archive action, made outside its coroutine (g++ 12 cannot keep a literal's array there).
QString archivedEvent() {
  return QStringLiteral("circle_archived");
}

QString archiveFailedText() {
  return QStringLiteral("That could not be archived. Try again.");
}

}  // namespace

ArchivePromptCard::ArchivePromptCard(state::ProviderContainer& container, CircleInbox entry, QWidget* parent)
    : ConsumerWidget(container, parent), entry_(std::move(entry)) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const auto theme = AppTheme::of(this);
  auto* column = new QVBoxLayout(this);
  const int pad = qRound(tokens.spaceLg);
  column->setContentsMargins(pad, pad, pad, pad);
  column->setSpacing(qRound(tokens.spaceSm));
  auto* head = new QHBoxLayout;
  head->setSpacing(qRound(tokens.spaceMd));
  head->addWidget(new CircleCover(container, entry_.id, 38, true, this));
  auto* names = new QVBoxLayout;
  name_ = styledText(entry_.name, theme->textTheme.titleSmall, this);
  name_->setWordWrap(false);
  ended_ = styledText(QString(), LarkTextStyles::captionSmall(tokens), this);
  names->addWidget(name_);
  names->addWidget(ended_);
  head->addLayout(names, 1);
  column->addLayout(head);
  column->addWidget(styledText(
      QStringLiteral("It archives itself 5 days after the get-together, which moves it out of your list. The "
                     "gallery stays whole, everyone keeps access, and any member can reopen it."),
      theme->textTheme.bodySmall.withColor(tokens.textSecondary()), this));
  error_ = new InlineError(QString(), this);
  column->addWidget(error_);
  auto* buttons = new QHBoxLayout;
  archive_ = styledButton(QStringLiteral("Archive circle"), ButtonKind::Primary, this);
  keep_ = styledButton(QStringLiteral("Keep active"), ButtonKind::Text, this);
  buttons->addWidget(archive_, 1);
  buttons->addWidget(keep_);
  column->addLayout(buttons);
  connect(archive_, &QPushButton::clicked, this, [this] { archive(); });
  connect(keep_, &QPushButton::clicked, this,
          [this] { this->container().notifier(keptActiveProvider)->keep(entry_.id); });
  // Comes last because build() writes to ended_, error_ and both buttons, which have no value
  // until the lines above set them.
  rebuild();
}

void ArchivePromptCard::build() {
  const auto details = watch(circleDetailsProvider(entry_.id));
  // Two levels can be empty: the stream may have no value yet, or its value may hold no circle.
  // Both give a null pointer, and the counts below then fall back to 0. The pointer is used only
  // while details is in scope.
  const Circle* circle = details.data() && *details.data() ? &**details.data() : nullptr;
  const QString media = mediaCountLabel(circle ? circle->photoCount : 0, circle ? circle->videoCount : 0);
  // An entry without an end time shows the media count alone.
  ended_->setText(entry_.eventEndsAt
                      ? QStringLiteral("Ended ") + agoLabel(entry_.eventEndsAt->toLocalDateTime()) +
                            QStringLiteral(" · ") + media
                      : media);
  error_->setVisible(errorText_.has_value());
  error_->setMessage(errorText_.value_or(QString()));
  archive_->setEnabled(!busy_);
  keep_->setEnabled(!busy_);
}

// A click while a request is running, or without a member uid, does nothing. The card may be
// destroyed while the coroutine is suspended, so the liveness token is taken before the first
// co_await and checked after each one before a member is touched.
QCoro::Task<void> ArchivePromptCard::archive() {
  const auto uid = container().read(circleMemberUidProvider);
  if (busy_ || !uid)
    co_return;
  auto live = lifetime_.liveness();
  busy_ = true;
  errorText_.reset();
  rebuild();
  // Both are held in locals of the coroutine, so the request and the logging after it need no
  // further read from the container.
  const auto repository = container().read(circleRepositoryProvider);
  const auto telemetry = container().read(telemetryProvider);
  bool archived = false;
  // The outcome leaves the try block as a flag, since C++ allows no co_await inside a catch
  // handler. Any exception leaves archived false and ends as the message under the text.
  try {
    co_await repository->setArchived(*uid, entry_.id, true);
    archived = true;
  } catch (...) {
  }
  if (!live)
    co_return;
  if (archived) {
    const QString event = archivedEvent();
    co_await telemetry->logEvent(event);
  } else {
    errorText_ = archiveFailedText();
  }
  // Logging suspends too, so the card may have gone since the first check. Both outcomes then
  // release the buttons, which lets a failed attempt be repeated.
  if (!live)
    co_return;
  busy_ = false;
  rebuild();
}

void ArchivePromptCard::paintEvent(QPaintEvent*) {
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A pen is centred on its path, so the rectangle is drawn in by half the stroke. With a stroke
  // of 1 each side moves in by 0.5 and the whole outline stays inside the widget.
  const qreal half = tokens.strokeThin / 2;
  painter.setPen(QPen(tokens.accentLine(), tokens.strokeThin));
  painter.setBrush(tokens.surface);
  painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), tokens.radiusLarge,
                          tokens.radiusLarge);
}

}  // namespace larkspan
