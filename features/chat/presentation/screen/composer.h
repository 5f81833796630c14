#pragma once

#include <QWidget>

class QPlainTextEdit;
class QToolButton;

namespace larkspan {

// The chat's writing row: the round attachment control (absent while editing), the text field and the round
// send control. Enter inserts a line break; no key sends. The field grows from one line to five, then
// scrolls. The send control is enabled while the composer is and the text is more than white space.
class Composer final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxLines = 5;
  static constexpr int kControlSize = 34;

  explicit Composer(QWidget* parent = nullptr);

  QPlainTextEdit* field() const { return field_; }
  QToolButton* attachButton() const { return attach_; }
  QToolButton* recordButton() const { return record_; }
  QToolButton* sendButton() const { return send_; }

  QString text() const;
  void setText(const QString& text);  // the cursor at its end
  void setComposerEnabled(bool enabled);
  void setEditing(bool editing);
  void setCanRecord(bool canRecord);
  // Lines the field shows without scrolling (1 to 5).
  int visibleLines() const;

 signals:
  void attachRequested();
  void recordRequested();
  void submitRequested();

 private:
  void refresh();
  void fitHeight();

  QPlainTextEdit* field_;
  QToolButton* attach_;
  QToolButton* record_;
  QToolButton* send_;
  bool enabled_ = true;
  bool editing_ = false;
  bool canRecord_ = false;
};

}  // namespace larkspan
