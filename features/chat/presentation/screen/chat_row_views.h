#pragma once

#include "features/chat/domain/chat_entry.h"
#include "features/chat/domain/chat_overlay.h"
#include "platform/state/consumer_widget.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QProgressBar;
class QToolButton;
class QHBoxLayout;
class QVBoxLayout;

namespace larkspan {

class InlineError;
class LinkifiedText;
class ReplyQuote;

// What the conversation's rows hand back to the chat view.
struct ChatRowActions {
  std::function<void()> loadOlder;
  std::function<void(const ChatEntry&)> openActions;
  std::function<void(qint64 sequence)> retry;
  std::function<void(const QString& messageId)> discard;
  // Opens the media at `index` of the entry's media.
  std::function<void(const ChatEntry&, int index)> openMedia;
};

// The time line under a message: time, "Edited", and the delivery word, joined with " · ".
QString metaLineText(const ChatEntry& entry);

// A centred caption naming a day ("Today", "Yesterday", a weekday, a date).
class DaySeparator final : public QWidget {
  Q_OBJECT

 public:
  explicit DaySeparator(QWidget* parent = nullptr);
  void setDay(const DateTime& day);
  QString text() const;

 private:
  QLabel* label_;
};

// "Load earlier messages", or a small progress indicator while an older page is read.
class OlderControl final : public QWidget {
  Q_OBJECT

 public:
  OlderControl(std::function<void()> loadOlder, QWidget* parent = nullptr);
  void setLoading(bool loading);
  QPushButton* button() const { return button_; }
  QProgressBar* progress() const { return progress_; }

 private:
  QPushButton* button_;
  QProgressBar* progress_;
};

// A finished call in the conversation: an icon, the call's label and its time, centred.
class CallLine final : public QWidget {
  Q_OBJECT

 public:
  explicit CallLine(QWidget* parent = nullptr);
  void setEntry(const ChatEntry& entry);
  QString text() const;
  // "video", "missedVideo", "voice" or "missedVoice".
  QString iconName() const { return icon_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* label_;
  QString icon_;
};

// A message centred in the small body style, with an optional text button below it.
class Notice final : public QWidget {
  Q_OBJECT

 public:
  Notice(const QString& message, const QString& actionLabel = {}, std::function<void()> action = {},
         QWidget* parent = nullptr);
  QLabel* label() const { return label_; }
  QPushButton* button() const { return button_; }

 private:
  QLabel* label_;
  QPushButton* button_ = nullptr;
};

// "Try again" (only with an outbox row to retry) and "Discard" under a failed write.
class Recovery final : public QWidget {
  Q_OBJECT

 public:
  Recovery(const ChatRowActions& actions, QWidget* parent = nullptr);
  void setTarget(const QString& messageId, std::optional<qint64> sequence);
  QPushButton* retryButton() const { return retry_; }
  QPushButton* discardButton() const { return discard_; }

 private:
  const ChatRowActions& actions_;
  QString messageId_;
  std::optional<qint64> sequence_;
  QPushButton* retry_;
  QPushButton* discard_;
};

// A failed write whose message is not in the list (an edit or delete of an unloaded message).
class FailedRequest final : public QWidget {
  Q_OBJECT

 public:
  FailedRequest(const ChatOverlay& failure, const ChatRowActions& actions, QWidget* parent = nullptr);
  static QString textFor(ChatOperationKind kind);
  InlineError* error() const { return error_; }
  Recovery* recovery() const { return recovery_; }

 private:
  InlineError* error_;
  Recovery* recovery_;
};

// The replied-to message, live: "Replying to <name>" over its text; a cancel control only with onCancel.
class ChatQuote final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  ChatQuote(state::ProviderContainer& container, QWidget* parent = nullptr);
  void setTarget(const QString& circleId, const QString& messageId, std::function<void()> onCancel = {});
  ReplyQuote* quote() const { return quote_; }

 protected:
  void build() override;

 private:
  QString circleId_, messageId_;
  std::function<void()> onCancel_;
  ReplyQuote* quote_ = nullptr;
  QVBoxLayout* column_;
};

// A message's shape: large radii except the small bottom corner on the sender's side; own and others'
// fills differ. Opens the message's actions on a click or from the keyboard when it responds.
class Bubble final : public QWidget {
  Q_OBJECT

 public:
  explicit Bubble(QWidget* parent = nullptr);
  void setSide(bool mine);
  void setOnActivate(std::function<void()> onActivate);
  bool mine() const { return mine_; }
  QVBoxLayout* content() const { return content_; }

  // Laid out at its own (fixed) width even when its row offers more.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  bool mine_ = false;
  std::function<void()> onActivate_;
  QVBoxLayout* content_;
};

// The message's reactions as pills ("<emoji> <count>"), the member's own one marked; no input.
class ReactionPills final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  ReactionPills(state::ProviderContainer& container, QWidget* parent = nullptr);
  void setTarget(const QString& circleId, const QString& messageId);
  QList<QLabel*> pills() const;

 protected:
  void build() override;

 private:
  QString circleId_, messageId_;
  QHBoxLayout* row_;
};

// One message of the conversation: sender, reply quote, body, reactions, actions button, time line and the
// recovery controls of a failed write. Reused for other messages as the list scrolls.
class MessageView final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  MessageView(state::ProviderContainer& container, QString circleId, const ChatRowActions& actions,
              QWidget* parent = nullptr);

  void setRow(const ChatEntry& entry, bool showSender, bool showMeta);
  const ChatEntry& entry() const { return entry_; }

  QLabel* senderName() const { return sender_; }
  ChatQuote* quote() const { return quote_; }
  Bubble* bubble() const { return bubble_; }
  LinkifiedText* text() const { return text_; }
  QLabel* caption() const { return caption_; }
  QWidget* attachments() const { return attachments_; }
  ReactionPills* reactions() const { return reactions_; }
  QToolButton* actionsButton() const { return actionsButton_; }
  QLabel* metaLine() const { return meta_; }
  Recovery* recovery() const { return recovery_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void build() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitWidth(int width) const;
  bool bubbleResponds() const;

  QString circleId_;
  const ChatRowActions& actions_;
  ChatEntry entry_;
  bool showSender_ = false;
  bool showMeta_ = false;
  bool built_ = false;
  int naturalWidth_ = -1;  // the body's longest line; -1 for a body as wide as the bubble may be
  QVBoxLayout* column_;
  QLabel* sender_;
  ChatQuote* quote_;
  QWidget* bodyRow_;
  Bubble* bubble_;
  LinkifiedText* text_;
  QLabel* caption_;
  QWidget* attachments_ = nullptr;
  ReactionPills* reactions_;
  QToolButton* actionsButton_;
  QLabel* meta_;
  Recovery* recovery_;
};

}  // namespace larkspan
