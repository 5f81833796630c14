/*
 * Holds a text field to a limit counted in code points by correcting the text after an edit. last_
 * keeps a snapshot of text, anchor and caret from before the edit, and formatEditUpdate weighs it
 * against the new one to choose the text that stays. attach makes the field the formatter's
 * parent, so the field deletes it.
 */
#include "features/profile/presentation/code_point_limit_formatter.h"

#include "features/profile/domain/profile_validation.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <algorithm>

namespace larkspan {

namespace {

// The first `count` code points of `text`; a surrogate pair is never split.
QString firstCodePoints(const QString& text, int count) {
  int units = 0;
  // With a count of 2, the text a, emoji, b moves units from 0 to 1 to 3 when the emoji is a pair.
  for (int seen = 0; seen < count && units < text.size(); ++seen) {
    const bool pair =
        text[units].isHighSurrogate() && units + 1 < text.size() && text[units + 1].isLowSurrogate();
    units += pair ? 2 : 1;
  }
  return text.left(units);
}

}  // namespace

TextEditingValue CodePointLimitFormatter::formatEditUpdate(const TextEditingValue& oldValue,
                                                           const TextEditingValue& newValue) const {
  if (codePointCount(newValue.text) <= limit_)
    return newValue;
  // With the field full and nothing selected, the edit is dropped whole; cutting the tail instead
  // would push out old text when typing in the middle.
  if (codePointCount(oldValue.text) >= limit_ && oldValue.isCollapsed())
    return oldValue;
  const QString cut = firstCodePoints(newValue.text, limit_);
  const int caret = std::clamp(newValue.selectionBase, 0, static_cast<int>(cut.size()));
  return TextEditingValue{cut, caret, caret};
}

TextEditingValue CodePointLimitFormatter::current(const QLineEdit* field) const {
  if (field->hasSelectedText()) {
    // QLineEdit gives the start and the caret, so the anchor is the other end: ell selected
    // backwards in hello gives anchor 4 and caret 1.
    const int start = field->selectionStart();
    const int end = start + static_cast<int>(field->selectedText().size());
    const bool caretAtStart = field->cursorPosition() == start;
    return {field->text(), caretAtStart ? end : start, caretAtStart ? start : end};
  }
  return {field->text(), field->cursorPosition(), field->cursorPosition()};
}

TextEditingValue CodePointLimitFormatter::current(const QPlainTextEdit* field) const {
  const QTextCursor cursor = field->textCursor();
  return {field->toPlainText(), cursor.anchor(), cursor.position()};
}

void CodePointLimitFormatter::attach(QLineEdit* field) {
  setParent(field);
  last_ = current(field);
  // Only the caret and selection move here; a change of text is taken by textChanged below.
  const auto remember = [this, field] {
    // When the text already differs, last_ must stay as it was before the edit, or textChanged
    // would compare the new text with itself.
    if (!applying_ && field->text() == last_.text)
      last_ = current(field);
  };
  connect(field, &QLineEdit::cursorPositionChanged, this, remember);
  connect(field, &QLineEdit::selectionChanged, this, remember);
  connect(field, &QLineEdit::textChanged, this, [this, field] {
    if (applying_)
      return;
    const TextEditingValue next = formatEditUpdate(last_, current(field));
    if (next.text != field->text()) {
      // setText emits textChanged at once; the flag keeps that from re-entering.
      applying_ = true;
      field->setText(next.text);
      field->setCursorPosition(next.selectionBase);
      applying_ = false;
    }
    last_ = current(field);
  });
}

void CodePointLimitFormatter::attach(QPlainTextEdit* field) {
  setParent(field);
  last_ = current(field);
  connect(field, &QPlainTextEdit::cursorPositionChanged, this, [this, field] {
    if (!applying_ && field->toPlainText() == last_.text)
      last_ = current(field);
  });
  connect(field, &QPlainTextEdit::selectionChanged, this, [this, field] {
    if (!applying_ && field->toPlainText() == last_.text)
      last_ = current(field);
  });
  connect(field, &QPlainTextEdit::textChanged, this, [this, field] {
    if (applying_)
      return;
    const TextEditingValue next = formatEditUpdate(last_, current(field));
    if (next.text != field->toPlainText()) {
      applying_ = true;
      field->setPlainText(next.text);
      // setPlainText puts the cursor at the start, so the caret is set again.
      QTextCursor cursor = field->textCursor();
      cursor.setPosition(next.selectionBase);
      field->setTextCursor(cursor);
      applying_ = false;
    }
    last_ = current(field);
  });
}

}  // namespace larkspan
