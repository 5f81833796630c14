/*
 * Lays out the chat's writing row and keeps its buttons and height in step with the text and three
 * flags. The flag setters store a value and call refresh(), which derives the state of every
 * control from the flags and the field together, so the order of setter calls does not matter. A
 * text change runs refresh() and then fitHeight(). Clicks only leave as signals: nothing here
 * sends or clears the text, which is left to whoever receives submitRequested.
 */
#include "features/chat/presentation/screen/composer.h"

#include "core/theme/app_theme.h"
#include "core/theme/focus_ring.h"
#include "core/theme/lark_tokens.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolButton>

namespace larkspan {

namespace {

QToolButton* roundControl(const QString& glyph, const QString& tip, QWidget* parent) {
  const LarkTokens tokens = LarkTokensContext::tokens(parent);
  auto* button = new QToolButton(parent);
  button->setText(glyph);
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  button->setFixedSize(Composer::kControlSize, Composer::kControlSize);
  button->setCursor(Qt::PointingHandCursor);
  QFont font = button->font();
  font.setPixelSize(12);
  font.setBold(true);
  button->setFont(font);
  // Half of kControlSize as the radius turns the square button into a circle: 34 gives 17 px.
  button->setStyleSheet(
      QStringLiteral("QToolButton { border-radius: %1px; background: %2; color: %3; }"
                     "QToolButton:disabled { background: %4; color: %5; }")
          .arg(Composer::kControlSize / 2)
          .arg(tokens.accent.name(), tokens.canvas.name(), tokens.surface.name(), tokens.textMuted.name()));
  return button;
}

}  // namespace

Composer::Composer(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Composer"));
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(qRound(tokens.spaceSm));
  attach_ = roundControl(QStringLiteral("+"), QStringLiteral("Send a photo or video"), this);
  record_ = roundControl(QStringLiteral("\u25CF"), QStringLiteral("Record a voice note"), this);
  field_ = new QPlainTextEdit(this);
  field_->setAccessibleName(QStringLiteral("Message"));
  field_->setPlaceholderText(QStringLiteral("Message"));
  field_->setTabChangesFocus(true);
  field_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  field_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The document's own margin would take height that fitHeight() does not count, so it is set to
  // zero.
  field_->document()->setDocumentMargin(0);
  applyTextStyle(field_, AppTheme::of(this)->textTheme.bodyLarge);
  field_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: %2px; "
                                       "padding: 4px 12px; background: %3; }")
                            .arg(tokens.border.name())
                            .arg(kControlSize / 2)
                            .arg(tokens.surface.name()));
  new FocusRing(field_, kControlSize / 2.0);
  send_ = roundControl(QStringLiteral("\u2191"), QStringLiteral("Send message"), this);
  row->addWidget(attach_, 0, Qt::AlignBottom);
  row->addWidget(record_, 0, Qt::AlignBottom);
  row->addWidget(field_, 1, Qt::AlignBottom);
  row->addWidget(send_, 0, Qt::AlignBottom);
  connect(attach_, &QToolButton::clicked, this, &Composer::attachRequested);
  connect(record_, &QToolButton::clicked, this, &Composer::recordRequested);
  connect(send_, &QToolButton::clicked, this, &Composer::submitRequested);
  connect(field_, &QPlainTextEdit::textChanged, this, [this] {
    refresh();
    fitHeight();
  });
  // Both calls touch controls created above, so they come last. They set the starting state: send
  // disabled on the empty field, and record hidden until setCanRecord(true).
  refresh();
  fitHeight();
}

QString Composer::text() const {
  return field_->toPlainText();
}

void Composer::setText(const QString& text) {
  // Replacing the text emits textChanged, so the send control and the height follow without a call
  // here. It also puts the cursor at the start, hence the move afterwards.
  field_->setPlainText(text);
  field_->moveCursor(QTextCursor::End);
}

void Composer::setComposerEnabled(bool enabled) {
  enabled_ = enabled;
  refresh();
}

void Composer::setEditing(bool editing) {
  editing_ = editing;
  refresh();
}

void Composer::setCanRecord(bool canRecord) {
  canRecord_ = canRecord;
  refresh();
}

int Composer::visibleLines() const {
  // The layout of a QPlainTextEdit reports its document height in lines, not pixels, and wrapped
  // lines count too. Nine lines come out as 5, and the result is never below 1.
  const int lines = static_cast<int>(field_->document()->documentLayout()->documentSize().height());
  return std::clamp(lines, 1, kMaxLines);
}

void Composer::refresh() {
  attach_->setVisible(!editing_);
  attach_->setEnabled(enabled_);
  record_->setVisible(!editing_ && canRecord_);
  record_->setEnabled(enabled_);
  field_->setEnabled(enabled_);
  field_->setPlaceholderText(editing_ ? QStringLiteral("Edit your message") : QStringLiteral("Message"));
  send_->setText(editing_ ? QStringLiteral("\u2713") : QStringLiteral("\u2191"));
  const QString tip = editing_ ? QStringLiteral("Save message") : QStringLiteral("Send message");
  send_->setToolTip(tip);
  send_->setAccessibleName(tip);
  // Trimming is only for this test; text() returns the field's content with its outer white space.
  send_->setEnabled(enabled_ && !field_->toPlainText().trimmed().isEmpty());
}

void Composer::fitHeight() {
  // One line matches the round controls; the field grows a line at a time up to five, then scrolls.
  const int line = field_->fontMetrics().lineSpacing();
  // The frame is what one line leaves of the control height. With a line spacing of 20 it is 14,
  // so one line gives 34, three give 74, and five or more give 114.
  const int frame = kControlSize - line;
  field_->setFixedHeight(std::max(kControlSize, visibleLines() * line + frame));
}

}  // namespace larkspan
