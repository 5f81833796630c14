#pragma once

#include "features/chat/domain/chat_message.h"
#include "features/chat/domain/chat_view.h"
#include "features/chat/domain/outbox_store.h"
#include "features/chat/domain/pending_media.h"
#include "platform/base/liveness.h"
#include "platform/state/family.h"
#include "platform/state/notifier.h"
#include "platform/state/provider.h"
#include "platform/state/stream.h"

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace larkspan {

class ChatRepository;

// The chat state of one circle and the one place where the member's chat actions start. Its value merges
// the server's messages (the live newest page plus every older page read) with the circle's outbox rows into
// timeline rows. It never writes to the backend itself: every write is an outbox operation, delivered by the
// outbox worker. The read mark is written for a newest message from someone else only while the chat has
// the member's attention (see setAttention).
//
// Actions answer a sentence to show, or none when accepted. send, edit and sendMedia keep the chat alive
// until they end. Every operation is built for the uid the chat was built for, and refused when the member
// gate no longer yields it. UI thread.
class CircleChat final : public state::AsyncNotifier<ChatView> {
 public:
  explicit CircleChat(QString circleId);
  ~CircleChat() override;

  QCoro::Task<std::optional<QString>> send(QString text, std::optional<QString> replyToId = std::nullopt);
  // A failure to store the edit is answered, like a send's; the caller keeps its edit state then.
  QCoro::Task<std::optional<QString>> edit(ChatEntry entry, QString text);
  QCoro::Task<std::optional<QString>> delete_(ChatEntry entry);
  // Stores every upload and the message's create in one outbox transaction, or none of them.
  QCoro::Task<std::optional<QString>> sendMedia(QList<MediaDraft> drafts,
                                                std::optional<QString> replyToId = std::nullopt);
  // A failed outbox row back in the queue. Store failures reach the caller.
  QCoro::Task<void> retry(qint64 sequence);
  // Drops every outbox row and kept byte of the message, and asks the backend to discard its media.
  QCoro::Task<void> discard(QString messageId);
  QCoro::Task<void> loadOlder();

  // Whether the member sees this chat now: the window shown and focused (windowFocusedProvider) and this chat
  // the current page. The screen drives it; it starts false. Read marks wait for it and are written when it
  // turns true.
  void setAttention(bool attending);

 protected:
  QCoro::Task<ChatView> build() override;

 private:
  class FirstState;

  void onLatest(const QList<ChatMessage>& messages, const std::shared_ptr<FirstState>& first);
  void onLatestError(std::exception_ptr error, const std::shared_ptr<FirstState>& first);
  void onQueue(const state::AsyncValue<OutboxRows>& value, const std::shared_ptr<FirstState>& first);
  void merge(const QList<ChatMessage>& messages);
  void takeRows(const OutboxRows& rows);
  void markRead();
  ChatView view() const;
  void publish();
  // The operation for the chat's member, from `parts` (text, reply, operation id, encryption, media ids,
  // item); none when the gate no longer yields the member or the item does not fit the kind.
  std::optional<ChatOperation> operation(qint64 expectedRevision, ChatOperationKind kind, QString messageId,
                                         ChatOperation parts);
  // A text sealed for the message at the revision it will have, with its plain form for the timeline.
  ChatOperation sealedText(const QString& messageId, qint64 revision, const QString& uid,
                           const QString& text);
  QCoro::Task<bool> enqueue(QList<ChatOperation> operations, QMap<QString, QByteArray> bytes = {});
  void count(QString kind);

  QString circleId_;
  std::optional<QString> memberUid_;
  QHash<QString, ChatMessage> serverMessages_;
  QHash<QString, ChatOverlay> deliveredOverlays_;
  QSet<QString> discardedMessageIds_;
  OutboxRows queueRows_;
  std::optional<MessageCursor> cursor_;
  bool hasMore_ = false;
  bool loadingMore_ = false;
  std::optional<QString> queueError_;
  std::optional<QString> enqueueError_;
  std::optional<QString> lastMarkedId_;
  std::optional<ChatMessage> newest_;  // the newest message of the last live list
  bool attending_ = false;
  std::shared_ptr<ChatRepository> repository_;
  std::shared_ptr<FirstState> first_;
  state::StreamSubscription latest_;
};

// Auto-dispose, by circle id: loading until the first state, then the chat's view; an error after a failure
// of the live query until the next change.
extern const state::AsyncNotifierProviderFamily<QString, CircleChat> circleChatProvider;
// Auto-dispose, by circle id: the member's outbox rows of the circle in sequence order; one empty list
// without a member uid.
extern const state::StreamProviderFamily<QString, OutboxRows> circleQueueProvider;
// Auto-dispose, by (circle id, message id): the live message while the circle may be read, else one none.
extern const state::StreamProviderFamily<std::pair<QString, QString>, std::optional<ChatMessage>>
    quotedMessageProvider;

}  // namespace larkspan
