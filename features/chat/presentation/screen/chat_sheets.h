#pragma once

#include "features/chat/domain/chat_entry.h"
#include "features/chat/domain/message_reactions.h"

#include <QDialog>
#include <QString>

#include <optional>

class QPushButton;
class QVBoxLayout;

namespace larkspan {

class ReactionPicker;

// A modal choice sheet along the bottom of its window. It answers the chosen entry's answer text; dismissing
// it answers nothing. The opener reads the answer once it finishes, then deletes it.
class ChoiceSheet : public QDialog {
  Q_OBJECT

 public:
  explicit ChoiceSheet(QWidget* parent);

  void addEntry(const QString& label, const QString& answer, const QString& subtitle = {});
  QPushButton* entry(const QString& label) const;
  QStringList labels() const;
  const std::optional<QString>& answer() const { return answer_; }
  void choose(const QString& answer);

 protected:
  void showEvent(QShowEvent* event) override;
  QVBoxLayout* column() const { return column_; }

 private:
  QVBoxLayout* column_;
  std::optional<QString> answer_;
};

// The actions of one message: only the entries that fit it, with the reaction picker row for messages on
// the server. Choosing a reaction closes the sheet with `reaction` set and no answer.
class MessageActionsSheet final : public ChoiceSheet {
  Q_OBJECT

 public:
  MessageActionsSheet(const ChatEntry& entry, bool canReact, bool canReport, QWidget* parent);
  ReactionPicker* picker() const { return picker_; }
  std::optional<ReactionKind> reaction() const { return reaction_; }

 private:
  ReactionPicker* picker_ = nullptr;
  std::optional<ReactionKind> reaction_;
};

// "Delete this message?" with "Keep" and the filled "Delete message"; accepted on yes.
class DeleteConfirmation final : public QDialog {
  Q_OBJECT

 public:
  DeleteConfirmation(bool hasMedia, QWidget* parent);
  static QString bodyFor(bool hasMedia);
  QPushButton* keepButton() const { return keep_; }
  QPushButton* deleteButton() const { return delete_; }

 private:
  QPushButton* keep_;
  QPushButton* delete_;
};

}  // namespace larkspan
