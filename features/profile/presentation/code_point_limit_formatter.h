#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLineEdit;
class QPlainTextEdit;

namespace larkspan {

// A field's text with its selection (base and extent in UTF-16 units; equal for a caret).
struct TextEditingValue {
  QString text;
  int selectionBase = 0;
  int selectionExtent = 0;

  bool isCollapsed() const { return selectionBase == selectionExtent; }
  friend bool operator==(const TextEditingValue&, const TextEditingValue&) = default;
};

// Caps a field at a number of Unicode code points (an emoji outside the basic plane counts once). Typing at
// the limit with a caret does nothing; an edit that grows past it (a paste over a selection) keeps the first
// code points of the result with a caret where the edit ended, clamped to the cut text.
class CodePointLimitFormatter : public QObject {
  Q_OBJECT

 public:
  explicit CodePointLimitFormatter(int limit, QObject* parent = nullptr) : QObject(parent), limit_(limit) {}

  int limit() const { return limit_; }
  TextEditingValue formatEditUpdate(const TextEditingValue& oldValue, const TextEditingValue& newValue) const;

  // Applies the limit to every edit of the field from now on; the formatter becomes the field's child.
  void attach(QLineEdit* field);
  void attach(QPlainTextEdit* field);

 private:
  TextEditingValue current(const QLineEdit* field) const;
  TextEditingValue current(const QPlainTextEdit* field) const;

  int limit_;
  TextEditingValue last_;
  bool applying_ = false;
};

}  // namespace larkspan
