/*
 * Puts one question to the member in a modal dialog and keeps the answer for the opener. A choice
 * sheet stacks buttons that carry an answer string; a click stores the string and accepts the
 * dialog, and the opener reads it after the finished signal. The message sheet picks its entries
 * from the state of one chat entry and adds a reaction row, whose choice travels apart from the
 * answer. The delete question needs no string: accepted or rejected says it all.
 */
#include "features/chat/presentation/screen/chat_sheets.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/theme/lark_tokens.h"
#include "features/chat/presentation/screen/reaction_picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace larkspan {

ChoiceSheet::ChoiceSheet(QWidget* parent) : QDialog(parent) {
  setModal(true);
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  column_ = new QVBoxLayout(this);
  const int pad = qRound(tokens.spaceLg);
  column_->setContentsMargins(pad, pad, pad, pad);
  column_->setSpacing(qRound(tokens.spaceXs));
}

// The subtitle becomes a second line of the button's text, so the accessible name holds the label
// alone; entry() and labels() go by that name. The "answer" property marks the button as an entry.
void ChoiceSheet::addEntry(const QString& label, const QString& answer, const QString& subtitle) {
  auto* button = new QPushButton(subtitle.isEmpty() ? label : label + QLatin1Char('\n') + subtitle, this);
  setButtonKind(button, ButtonKind::Text);
  button->setAccessibleName(label);
  button->setAccessibleDescription(subtitle);
  button->setProperty("answer", answer);
  button->setCursor(Qt::PointingHandCursor);
  column_->addWidget(button);
  connect(button, &QPushButton::clicked, this, [this, answer] { choose(answer); });
}

// The search covers nested children, so the property check leaves out buttons that addEntry() did
// not make. With equal labels the first one found wins; no match gives null.
QPushButton* ChoiceSheet::entry(const QString& label) const {
  for (QPushButton* button : findChildren<QPushButton*>())
    if (button->accessibleName() == label && button->property("answer").isValid())
      return button;
  return nullptr;
}

// Follows the layout from top to bottom. A widget that is not a button, such as the reaction
// picker, is listed by its object name.
QStringList ChoiceSheet::labels() const {
  QStringList out;
  for (int i = 0; i < column_->count(); ++i)
    if (auto* button = qobject_cast<QPushButton*>(column_->itemAt(i)->widget()))
      out << button->accessibleName();
    else if (column_->itemAt(i)->widget())
      out << column_->itemAt(i)->widget()->objectName();
  return out;
}

void ChoiceSheet::choose(const QString& answer) {
  // Stored before accept(), which emits finished: the opener reads the answer after that signal.
  answer_ = answer;
  accept();
}

void ChoiceSheet::showEvent(QShowEvent* event) {
  // Along the bottom edge of the window, as wide as it (up to a readable width).
  if (QWidget* window = parentWidget() ? parentWidget()->window() : nullptr) {
    // In a window 1000 wide and 700 high, a sheet 200 high gets width 560, x = (1000 - 560) / 2 =
    // 220 and y = 700 - 200 = 500, mapped to screen coordinates because a dialog is a window of
    // its own. adjustSize() runs first so that height() fits the content.
    const int width = std::min(window->width(), 560);
    adjustSize();
    const QPoint topLeft =
        window->mapToGlobal(QPoint((window->width() - width) / 2, window->height() - height()));
    setGeometry(QRect(topLeft, QSize(width, height())));
  }
  QDialog::showEvent(event);
}

MessageActionsSheet::MessageActionsSheet(const ChatEntry& entry, bool canReact, bool canReport,
                                         QWidget* parent)
    : ChoiceSheet(parent) {
  setObjectName(QStringLiteral("MessageActionsSheet"));
  setAccessibleName(QStringLiteral("Message actions"));
  // Reply, reactions, delete and report need a message that is on the server and not deleted.
  // Copying needs only text, so a message not yet on the server can still be copied.
  const bool live = entry.onServer && !entry.deleted;
  if (live)
    addEntry(QStringLiteral("Reply"), QStringLiteral("reply"));
  if (!entry.deleted && entry.text && !entry.text->isEmpty())
    addEntry(QStringLiteral("Copy message"), QStringLiteral("copy"));
  if (live && canReact) {
    picker_ = new ReactionPicker(this);
    column()->addWidget(picker_);
    connect(picker_, &ReactionPicker::picked, this, [this](ReactionKind kind) {
      // Bypasses choose(), so answer() stays empty and the opener has to check reaction() too.
      reaction_ = kind;
      accept();
    });
  }
  if (entry.editable())
    addEntry(QStringLiteral("Edit message"), QStringLiteral("edit"));
  if (entry.mine && live && entry.status == ChatEntryStatus::delivered)
    addEntry(QStringLiteral("Delete message"), QStringLiteral("delete"));
  if (live && !entry.mine && canReport)
    addEntry(QStringLiteral("Report message"), QStringLiteral("report"));
}

DeleteConfirmation::DeleteConfirmation(bool hasMedia, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DeleteConfirmation"));
  setModal(true);
  setWindowTitle(QStringLiteral("Delete this message?"));
  const LarkTokens tokens = LarkTokensContext::tokens(this);
  const TextTheme& text = AppTheme::of(this)->textTheme;
  auto* column = new QVBoxLayout(this);
  const int pad = qRound(tokens.spaceLg);
  column->setContentsMargins(pad, pad, pad, pad);
  auto* title = new QLabel(windowTitle(), this);
  applyTextStyle(title, text.titleMedium);
  auto* body = new QLabel(bodyFor(hasMedia), this);
  body->setWordWrap(true);
  applyTextStyle(body, text.bodyMedium);
  column->addWidget(title);
  column->addWidget(body);
  auto* buttons = new QHBoxLayout;
  keep_ = new QPushButton(QStringLiteral("Keep"), this);
  setButtonKind(keep_, ButtonKind::Text);
  delete_ = new QPushButton(QStringLiteral("Delete message"), this);
  setButtonKind(delete_, ButtonKind::Primary);
  buttons->addStretch(1);
  buttons->addWidget(keep_);
  buttons->addWidget(delete_);
  column->addLayout(buttons);
  // Escape rejects a QDialog as well, so of the ways to dismiss it only the delete button gives
  // Accepted.
  connect(keep_, &QPushButton::clicked, this, &QDialog::reject);
  connect(delete_, &QPushButton::clicked, this, &QDialog::accept);
}

QString DeleteConfirmation::bodyFor(bool hasMedia) {
  return hasMedia ? QStringLiteral(
                        "Everyone in the circle sees that it was deleted. Its photos and videos are "
                        "removed from the gallery too.")
                  : QStringLiteral("Everyone in the circle sees that it was deleted. Its text is removed.");
}

}  // namespace larkspan
