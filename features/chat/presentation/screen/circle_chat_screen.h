#pragma once

#include "core/widgets/recycled_list_view.h"
#include "features/chat/domain/chat_entry.h"
#include "features/chat/domain/media_picker.h"
#include "features/chat/domain/message_reactions.h"
#include "features/chat/presentation/screen/chat_row_views.h"
#include "platform/state/consumer_widget.h"

#include <qcoro/qcorotask.h>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace larkspan {

class ChatRowModel;
class CircleChat;
class Composer;
class InlineError;

// What the chat reaches outside its own area: where pages lie, and the reaction, report and clipboard
// services. A reaction or report service that is not given hides its entry in the message actions.
struct ChatScreenHooks {
  std::function<QString(const QString& circleId)> newPost;
  std::function<QString(const QString& circleId)> recorder;
  std::function<QString(const QString& circleId, const QString& mediaId, const QString& messageId)>
      mediaViewer;
  // Sets the member's reaction (the current one again removes it); answers an error sentence or none.
  std::function<QCoro::Task<std::optional<QString>>(QString circleId, QString messageId, ReactionKind kind)>
      react;
  struct ReportRequest {
    std::optional<QString> senderId;
    QString targetId;
    QString circleId;
  };
  // Opens the report sheet for a message; answers whether a report was sent.
  std::function<QCoro::Task<bool>(QWidget* context, ReportRequest request)> report;
  // Puts text on the clipboard; false when the platform refuses. Defaults to the system clipboard.
  std::function<bool(const QString& text)> copy;
};

// The conversation of one circle and its composer, for one (circle, member) pair: edit and reply state,
// the error line and the busy flag live here and end with the view.
class CircleChatView final : public state::ConsumerWidget, private RecycledListView::Delegate {
  Q_OBJECT

 public:
  CircleChatView(state::ProviderContainer& container, QString circleId, ChatScreenHooks hooks,
                 QWidget* parent = nullptr);
  ~CircleChatView() override;

  RecycledListView* list() const { return list_; }
  ChatRowModel* rows() const { return model_; }
  Composer* composer() const { return composer_; }
  std::optional<QString> errorText() const { return error_; }
  const std::optional<ChatEntry>& editing() const { return editing_; }
  const std::optional<ChatEntry>& replyTo() const { return replyTo_; }
  bool busy() const { return busy_; }
  QWidget* failureArea() const { return failures_; }
  InlineError* queueErrorLine() const { return queueErrorLine_; }
  InlineError* errorLine() const { return errorLine_; }
  ChatQuote* replyQuote() const { return replyQuote_; }
  QWidget* editingBanner() const { return editBanner_; }
  QPushButton* cancelEditButton() const { return cancelEdit_; }
  QWidget* notice() const;
  // The message row widget showing `messageId`, when it is in view.
  MessageView* messageView(const QString& messageId) const;

  // The composer's submit, the attachment sheet's answer and an entry's actions (public for the list and
  // tests).
  void submit();
  void openActions(const ChatEntry& entry);
  void handleAttachment(const QString& answer);

 protected:
  void build() override;

 private:
  // RecycledListView::Delegate
  QString kind(const QModelIndex& index) const override;
  QWidget* create(const QString& kind, QWidget* parent) override;
  void bind(QWidget* widget, const QModelIndex& index) override;

  static QCoro::Task<void> submitNow(QPointer<CircleChatView> view);
  static QCoro::Task<void> runActions(QPointer<CircleChatView> view, ChatEntry entry);
  static QCoro::Task<void> confirmDelete(QPointer<CircleChatView> view, ChatEntry entry);
  static QCoro::Task<void> react(QPointer<CircleChatView> view, QString messageId, ReactionKind kind);
  static QCoro::Task<void> report(QPointer<CircleChatView> view, ChatEntry entry);
  static QCoro::Task<void> pickAndSend(QPointer<CircleChatView> view, QString answer);
  static QCoro::Task<void> attach(QPointer<CircleChatView> view);
  void startReply(const ChatEntry& entry);
  void startEdit(const ChatEntry& entry);
  void cancelEdit();
  void focusComposer();
  void setError(std::optional<QString> error);
  void refreshComposerArea();
  void showNotice(const QString& text);
  void updateAttention();
  bool eventFilter(QObject* watched, QEvent* event) override;

  QString circleId_;
  ChatScreenHooks hooks_;
  ChatRowActions actions_;
  std::optional<ChatEntry> editing_;
  std::optional<ChatEntry> replyTo_;
  std::optional<QString> error_;
  bool busy_ = false;
  bool windowFocused_ = false;
  bool routerWatched_ = false;
  std::weak_ptr<CircleChat> watchedChat_;  // the notifier the last build watched
  QList<ChatEntry> entries_;
  QStackedLayout* upper_;
  Notice* loadFailed_;
  QProgressBar* loading_;
  Notice* empty_;
  RecycledListView* list_;
  ChatRowModel* model_;
  QWidget* failures_;
  QVBoxLayout* failureColumn_;
  InlineError* queueErrorLine_;
  InlineError* errorLine_;
  ChatQuote* replyQuote_;
  QWidget* editBanner_;
  QPushButton* cancelEdit_;
  Composer* composer_;
};

// The circle shell's chat page. A new view, empty of state, starts for each (circle, member) pair.
class CircleChatScreen final : public state::ConsumerWidget {
  Q_OBJECT

 public:
  CircleChatScreen(state::ProviderContainer& container, QString circleId, ChatScreenHooks hooks,
                   QWidget* parent = nullptr);

  CircleChatView* view() const { return view_; }
  const QString& circleId() const { return circleId_; }

 protected:
  void build() override;

 private:
  QString circleId_;
  ChatScreenHooks hooks_;
  std::optional<std::optional<QString>> viewUid_;
  QPointer<CircleChatView> view_;
  QVBoxLayout* column_;
};

}  // namespace larkspan
