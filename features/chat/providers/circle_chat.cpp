/*
 * Shows one circle's chat by laying the device's queued operations over the messages the server
 * has sent, and queues new operations. The repository's latest page goes through merge() and the
 * outbox rows through takeRows(); view() composes both and publish() hands the result to
 * listeners. Sending, editing and deleting store operations through enqueue(), which then wakes
 * the outbox queue. A row that leaves the queue stays visible as a delivered overlay until the
 * server copy catches up. enqueue(), loadOlder() and markRead() check liveness after suspending,
 * before they touch members.
 */
#include "features/chat/domain/circle_chat.h"
#include "features/chat/domain/media_providers.h"

#include "core/firebase/firebase_providers.h"
#include "core/ids/client_id.h"
#include "core/providers/action_lifetime.h"
#include "core/telemetry/telemetry.h"
#include "features/chat/data/chat_text_crypto.h"
#include "features/chat/data/firebase_chat_repository.h"
#include "features/chat/domain/chat_providers.h"
#include "features/chat/domain/chat_timeline.h"
#include "features/chat/domain/outbox_queue.h"
#include "features/circles/domain/circle_providers.h"
#include "features/invites/domain/membership_providers.h"
#include "platform/state/errors.h"

#include <coroutine>

namespace larkspan {

namespace {

// The refusal in sendMedia() spells this number out, so the two must change together.
constexpr int kMaxDrafts = 10;

const QString kSignInToSend = QStringLiteral("Sign in again to send this message.");
const QString kSignInToEdit = QStringLiteral("Sign in again to edit this message.");
const QString kSignInToDelete = QStringLiteral("Sign in again to delete this message.");
const QString kSignInToSendMedia = QStringLiteral("Sign in again to send this.");

// The build was replaced or the chat disposed before its first state: the result is dropped anyway.
class BuildAbandoned : public base::Failure {
 public:
  BuildAbandoned() : base::Failure(QStringLiteral("The chat's build was replaced.")) {}
};

}  // namespace

// The first state of one build, given by whichever handler completes it first; the build awaits it.
class CircleChat::FirstState {
 public:
  bool settled() const { return value_ || error_; }

  // The first outcome wins and a later give() or fail() is ignored. A waiting build resumes inside
  // this call, before it returns.
  void give(ChatView view) {
    if (settled())
      return;
    value_ = std::move(view);
    resume();
  }
  void fail(std::exception_ptr error) {
    if (settled())
      return;
    error_ = std::move(error);
    resume();
  }

  // Works in either order: an outcome given before the await is returned without suspending, as
  // when build() finds no access. Otherwise the handle is parked in waiter_, which has room for
  // one.
  auto operator co_await() {
    struct Awaiter {
      FirstState& state;
      bool await_ready() const noexcept { return state.settled(); }
      void await_suspend(std::coroutine_handle<> waiter) noexcept { state.waiter_ = waiter; }
      ChatView await_resume() const {
        if (state.error_)
          std::rethrow_exception(state.error_);
        return *state.value_;
      }
    };
    return Awaiter{*this};
  }

 private:
  void resume() {
    if (auto waiter = std::exchange(waiter_, nullptr))
      waiter.resume();
  }

  std::optional<ChatView> value_;
  std::exception_ptr error_;
  std::coroutine_handle<> waiter_;
};

CircleChat::CircleChat(QString circleId) : circleId_(std::move(circleId)) {}

CircleChat::~CircleChat() = default;

// Runs again when the uid, the access or the repository it watches changes. Each run makes its own
// FirstState and its handlers carry that one, so a late callback from an earlier run cannot settle
// this build.
QCoro::Task<ChatView> CircleChat::build() {
  memberUid_ = ref().watch(connectionUidProvider);
  const bool access = ref().watch(circleAccessProvider(circleId_));
  auto first = std::make_shared<FirstState>();
  first_ = first;
  latest_.cancel();
  base::Scheduler* scheduler = &ref().scheduler();
  // Without an outcome the suspended coroutine would wait for good. The posted task holds only the
  // shared FirstState, not this object.
  ref().onDispose([this, first, scheduler] {
    latest_.cancel();
    // A build still waiting ends on a later turn, once its result can no longer land.
    if (!first->settled())
      scheduler->post(QStringLiteral("circle chat build abandoned"),
                      [first] { first->fail(std::make_exception_ptr(BuildAbandoned())); });
  });
  // fireImmediately brings in rows that are already loaded, so the first view can include them.
  // Nothing is settled at that point, and onQueue() stores them without publishing.
  ref().listen(circleQueueProvider(circleId_),
               [this, first](const state::AsyncValue<OutboxRows>*,
                             const state::AsyncValue<OutboxRows>& next) { onQueue(next, first); },
               {.fireImmediately = true});
  if (access) {
    repository_ = ref().watch(chatRepositoryProvider);
    latest_ = repository_->watchLatest(circleId_).listen({
        .onData = [this, first](QList<ChatMessage> messages) { onLatest(messages, first); },
        .onError = [this, first](std::exception_ptr error) { onLatestError(std::move(error), first); },
        .onDone = {},
    });
  } else {
    // Messages and paging state from an earlier run are dropped, which leaves the view only
    // overlays and queue rows.
    serverMessages_.clear();
    cursor_.reset();
    hasMore_ = false;
    newest_.reset();
    first->give(view());
  }
  co_return co_await *first;
}

// Takes each delivery of the newest page, newest message first. Whichever delivery comes first
// settles the build; later ones publish.
void CircleChat::onLatest(const QList<ChatMessage>& messages, const std::shared_ptr<FirstState>& first) {
  merge(messages);
  // Only the first non-empty page sets the cursor. Later deliveries cover the newest messages
  // again, and moving the cursor back to them would make loadOlder() repeat pages.
  if (!cursor_ && !messages.isEmpty()) {
    cursor_ = messages.last().cursor();
    // A full page means there may be more: if the page size were 50, 50 messages would set
    // hasMore_ and 49 would clear it. An exact fit costs one further request that comes back
    // empty.
    hasMore_ = messages.size() >= kChatPageSize;
  }
  newest_ = messages.isEmpty() ? std::nullopt : std::optional<ChatMessage>(messages.first());
  markRead();
  if (!first->settled())
    first->give(view());
  else
    publish();
}

// Before the first state the error fails the build itself. Later it becomes a failure that still
// carries the last view, so messages already shown are not lost.
void CircleChat::onLatestError(std::exception_ptr error, const std::shared_ptr<FirstState>& first) {
  if (!first->settled()) {
    first->fail(std::move(error));
    return;
  }
  std::optional<ChatView> previous;
  if (const ChatView* current = state().value())
    previous = *current;
  setState(state::AsyncValue<ChatView>::failure(
      state::AsyncError(std::move(error), QStringLiteral("circleChatProvider(%1)").arg(circleId_)),
      std::move(previous)));
}

// The last known rows stay while the queue is loading or has failed; an error changes only the
// sentence shown, and new data clears it.
void CircleChat::onQueue(const state::AsyncValue<OutboxRows>& value,
                         const std::shared_ptr<FirstState>& first) {
  if (const OutboxRows* rows = value.data()) {
    takeRows(*rows);
    queueError_.reset();
  } else if (value.hasError() && !value.isLoading()) {
    queueError_ = chatFailureFor(value.error()->exception()).message();
  } else {
    return;
  }
  if (first->settled())
    publish();
}

// Adds or replaces by message id and removes no message, so the live page and older pages may
// overlap.
void CircleChat::merge(const QList<ChatMessage>& messages) {
  for (const ChatMessage& message : messages) {
    const auto stored = serverMessages_.constFind(message.id);
    // With revision 3 stored, an incoming 3 replaces it, while a 2 from a slow older page is
    // ignored.
    if (stored == serverMessages_.constEnd() || stored->revision <= message.revision)
      serverMessages_.insert(message.id, message);
  }
  // An overlay has done its work once the server copy reaches its revision: one for revision 5
  // goes when the stored message is at 5 or above.
  for (auto it = deliveredOverlays_.begin(); it != deliveredOverlays_.end();) {
    const auto stored = serverMessages_.constFind(it->messageId);
    if (stored != serverMessages_.constEnd() && stored->revision >= it->revision)
      it = deliveredOverlays_.erase(it);
    else
      ++it;
  }
}

// An operation that was in the previous rows and is missing now, without having been discarded, is
// taken as delivered. Its overlay bridges the gap until the server stream shows the result;
// without it the message would vanish or revert for a moment. The loop needs the old rows, so
// queueRows_ is replaced last.
void CircleChat::takeRows(const OutboxRows& rows) {
  QSet<QString> present;
  for (const PendingChatOperation& row : rows)
    present.insert(row.operation.operationId);
  for (const PendingChatOperation& row : queueRows_) {
    const ChatOperation& op = row.operation;
    if (present.contains(op.operationId) || discardedMessageIds_.contains(op.messageId) ||
        op.kind == ChatOperationKind::upload)
      continue;
    // The revision the message has once the operation is applied: 0 for a create, 5 for an edit
    // made against revision 4.
    const qint64 revision = op.kind == ChatOperationKind::create ? 0 : op.expectedRevision + 1;
    const auto stored = serverMessages_.constFind(op.messageId);
    // The server copy may arrive before the row leaves the queue, and then there is nothing left
    // to bridge.
    if (stored != serverMessages_.constEnd() && stored->revision >= revision)
      continue;
    deliveredOverlays_.insert(op.operationId, ChatOverlay::of(row).withStatus(ChatEntryStatus::delivered));
  }
  queueRows_ = rows;
}

ChatView CircleChat::view() const {
  QList<ChatOverlay> overlays;
  overlays.reserve(deliveredOverlays_.size() + queueRows_.size());
  for (const ChatOverlay& overlay : deliveredOverlays_)
    overlays.append(overlay);
  ChatView next;
  for (const PendingChatOperation& row : queueRows_) {
    ChatOverlay overlay = ChatOverlay::of(row);
    // A failed row is listed under failures and also kept as an overlay, so it is copied here
    // before the move below.
    if (row.status == OutboxStatus::failed)
      next.failures.append(overlay);
    overlays.append(std::move(overlay));
  }
  next.entries = composeChatEntries(serverMessages_.values(), memberUid_, overlays);
  next.hasMore = hasMore_;
  next.loadingMore = loadingMore_;
  // A failure to store an operation outranks a failure to read the queue, which shows again once
  // enqueueError_ is cleared.
  next.queueError = enqueueError_ ? enqueueError_ : queueError_;
  return next;
}

// After the first state, or after its failure: the next change replaces the error.
void CircleChat::publish() {
  // Changes made before the first state need no publishing: they sit in the members, and the first
  // view() picks them up.
  if (first_ && first_->settled())
    setData(view());
}

void CircleChat::setAttention(bool attending) {
  attending_ = attending;
  markRead();
}

void CircleChat::markRead() {
  // Only a message the member can see now counts as read; a mark that failed is tried again later.
  if (!attending_ || !newest_ || !repository_)
    return;
  // Own messages need no mark, and lastMarkedId_ keeps repeated deliveries of the same newest
  // message from sending another. It is set before the request starts, so a call made meanwhile
  // does nothing.
  if (newest_->id == lastMarkedId_ || newest_->senderId == memberUid_)
    return;
  const QString marked = newest_->id;
  lastMarkedId_ = marked;
  auto repository = repository_;
  auto live = liveness();
  // Everything is passed as a parameter because parameters are copied into the coroutine frame,
  // while captures would die with the temporary lambda at the end of this statement.
  [](std::shared_ptr<ChatRepository> repository, QString circleId, QString marked, base::Liveness live,
     CircleChat* self) -> QCoro::Task<void> {
    bool failed = false;
    try {
      co_await repository->markRead(circleId);
    } catch (...) {
      failed = true;
    }
    // live is tested before self is touched. Comparing with marked keeps a failure for one message
    // from clearing the mark of a newer one.
    if (failed && live && self->lastMarkedId_ == marked)
      self->lastMarkedId_.reset();
  }(std::move(repository), circleId_, marked, live, this);
}

// Adds the shared fields to the parts the caller has set. Gives nullopt when the signed-in uid is
// missing or is not the one this chat was built for, and when the item does not fit the kind: an
// upload must have one, other kinds must not.
std::optional<ChatOperation> CircleChat::operation(qint64 expectedRevision, ChatOperationKind kind,
                                                   QString messageId, ChatOperation op) {
  const std::optional<QString> uid = ref().read(connectionUidProvider);
  if (!uid || uid != memberUid_)
    return std::nullopt;
  if ((kind == ChatOperationKind::upload) != op.item.has_value())
    return std::nullopt;
  // A create reuses the message id and an upload the media id. Other kinds get a new id unless the
  // caller has set one, as edit() does.
  if (op.operationId.isEmpty())
    op.operationId = kind == ChatOperationKind::create   ? messageId
                     : kind == ChatOperationKind::upload ? op.item->mediaId
                                                         : newClientId();
  op.projectId = ref().read(firebaseProjectIdProvider);
  op.uid = *uid;
  op.circleId = circleId_;
  op.messageId = std::move(messageId);
  op.kind = kind;
  op.expectedRevision = expectedRevision;
  op.target = OutboxTarget::message;
  return op;
}

// The revision is an input to the encryption, so callers pass the one the message will have
// afterwards: 0 for a new message, entry.revision + 1 for an edit.
ChatOperation CircleChat::sealedText(const QString& messageId, qint64 revision, const QString& uid,
                                     const QString& text) {
  const EncryptedChatText sealed = ChatTextCrypto::encrypt(
      circleId_, messageId, ref().read(firebaseProjectIdProvider), revision, uid, text);
  ChatOperation parts;
  parts.text = text;
  parts.encryptedText = sealed.encryptedText;
  parts.encryptionNonce = sealed.encryptionNonce;
  parts.encryptionMac = sealed.encryptionMac;
  parts.encryptionKey = sealed.key;
  return parts;
}

// Stores the whole batch in one call and wakes the worker once the rows are there to find. False
// means either that the store failed, with its sentence in enqueueError_, or that the notifier was
// disposed during the wait.
QCoro::Task<bool> CircleChat::enqueue(QList<ChatOperation> operations, QMap<QString, QByteArray> bytes) {
  auto live = liveness();
  auto store = ref().read(outboxStoreProvider);
  const QDateTime now = ref().scheduler().now();
  std::exception_ptr failure;
  try {
    co_await store->enqueueBatch(std::move(operations), std::move(bytes), now);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!live)
    co_return false;  // stored rows still go out at the queue's next wake
  if (failure) {
    enqueueError_ = chatFailureFor(failure).message();
    publish();
    co_return false;
  }
  // The store may report its new rows before this resumes: a cleared sentence is published here.
  if (std::exchange(enqueueError_, std::nullopt))
    publish();
  ref().notifier(outboxQueueProvider)->wake();
  co_return true;
}

void CircleChat::count(QString kind) {
  if (!isLive())
    return;
  auto telemetry = ref().read(telemetryProvider);
  telemetry->logEvent(QStringLiteral("message_sent"), {{QStringLiteral("kind"), kind}});
}

// Gives nullopt once the message is queued, not delivered, and otherwise the sentence to show.
// keepAlive() holds the notifier while the store is awaited.
QCoro::Task<std::optional<QString>> CircleChat::send(QString text, std::optional<QString> replyToId) {
  auto hold = keepAlive();
  if (auto refusal = chatTextError(text))
    co_return refusal;
  // Made before encryption because the id is one of its inputs; the operation must then carry the
  // same id.
  const QString messageId = newClientId();
  const std::optional<QString> uid = ref().read(connectionUidProvider);
  if (!uid || uid != memberUid_)
    co_return kSignInToSend;
  ChatOperation parts = sealedText(messageId, 0, *uid, text.trimmed());
  parts.replyToId = std::move(replyToId);
  auto op = operation(0, ChatOperationKind::create, messageId, std::move(parts));
  if (!op)
    co_return kSignInToSend;
  QList<ChatOperation> batch{std::move(*op)};
  const bool queued = co_await enqueue(std::move(batch));
  if (!queued)
    co_return enqueueError_;
  count(QStringLiteral("text"));
  co_return std::nullopt;
}

// An edit of revision 3 is encrypted for revision 4 and queued with expectedRevision 3. The two
// must stay one apart, and takeRows() counts on the same step.
QCoro::Task<std::optional<QString>> CircleChat::edit(ChatEntry entry, QString text) {
  auto hold = keepAlive();
  if (auto refusal = chatTextError(text))
    co_return refusal;
  if (!entry.editable())
    co_return QStringLiteral("This message cannot be edited now.");
  const std::optional<QString> uid = ref().read(connectionUidProvider);
  if (!uid || uid != memberUid_)
    co_return kSignInToEdit;
  const QString operationId = newClientId();
  ChatOperation parts = sealedText(entry.id, entry.revision + 1, *uid, text.trimmed());
  parts.operationId = operationId;
  auto op = operation(entry.revision, ChatOperationKind::edit, entry.id, std::move(parts));
  if (!op)
    co_return kSignInToEdit;
  QList<ChatOperation> batch{std::move(*op)};
  const bool queued = co_await enqueue(std::move(batch));
  // The store's sentence goes back too, so the screen keeps the edit instead of losing the text.
  if (!queued)
    co_return enqueueError_;
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> CircleChat::delete_(ChatEntry entry) {
  if (!entry.mine || !entry.onServer || entry.deleted || entry.status != ChatEntryStatus::delivered)
    co_return QStringLiteral("This message cannot be deleted now.");
  auto op = operation(entry.revision, ChatOperationKind::delete_, entry.id, ChatOperation{});
  if (!op)
    co_return kSignInToDelete;
  // No keepAlive() is taken here, so live is tested before enqueueError_ is read; a chat disposed
  // meanwhile gives nullopt.
  auto live = liveness();
  QList<ChatOperation> batch{std::move(*op)};
  const bool queued = co_await enqueue(std::move(batch));
  if (!queued && live)
    co_return enqueueError_;
  co_return std::nullopt;
}

// Each draft is checked before the first operation is built. Three drafts give a batch of four:
// three uploads, then the create that lists their media ids in the same order, all under one
// message id.
QCoro::Task<std::optional<QString>> CircleChat::sendMedia(QList<MediaDraft> drafts,
                                                          std::optional<QString> replyToId) {
  auto hold = keepAlive();
  if (drafts.isEmpty())
    co_return QStringLiteral("Choose something to send first.");
  if (drafts.size() > kMaxDrafts)
    co_return QStringLiteral("Send up to 10 items at a time.");
  // A media id serves as the upload's operation id and as the key in bytes, so a repeated one
  // would collide.
  QSet<QString> seen;
  for (const MediaDraft& draft : drafts) {
    if (seen.contains(draft.media.mediaId))
      co_return QStringLiteral("Choose each item once.");
    seen.insert(draft.media.mediaId);
  }
  for (const MediaDraft& draft : drafts) {
    if (auto refusal = draft.media.error())
      co_return refusal;
    if (draft.media.source == MediaSourceKind::bytes && !draft.bytes)
      co_return QStringLiteral("That file could not be read. Choose it again.");
  }
  const std::optional<QString> uid = ref().read(connectionUidProvider);
  if (!uid || uid != memberUid_)
    co_return kSignInToSendMedia;
  const QString messageId = newClientId();
  // Every upload and the create go into the outbox together: a batch that fails leaves nothing behind.
  QList<ChatOperation> batch;
  QMap<QString, QByteArray> bytes;
  QStringList mediaIds;
  // Stays true only if each draft is a voice recording; one photo among them makes the whole
  // message count as media.
  bool voice = true;
  for (const MediaDraft& draft : drafts) {
    ChatOperation item;
    item.item = draft.media;
    auto upload = operation(0, ChatOperationKind::upload, messageId, std::move(item));
    if (!upload)
      co_return kSignInToSendMedia;
    batch.append(std::move(*upload));
    if (draft.bytes)
      bytes.insert(draft.media.mediaId, *draft.bytes);
    mediaIds.append(draft.media.mediaId);
    voice = voice && draft.media.kind == MediaKind::voice;
  }
  auto create = operation(0, ChatOperationKind::create, messageId,
                          ChatOperation{.replyToId = std::move(replyToId), .mediaIds = mediaIds});
  if (!create)
    co_return kSignInToSendMedia;
  batch.append(std::move(*create));
  const bool queued = co_await enqueue(std::move(batch), std::move(bytes));
  if (!queued)
    co_return enqueueError_;
  count(voice ? QStringLiteral("voice") : QStringLiteral("media"));
  co_return std::nullopt;
}

QCoro::Task<void> CircleChat::retry(qint64 sequence) {
  if (!memberUid_)
    co_return;
  auto live = liveness();
  auto store = ref().read(outboxStoreProvider);
  auto queue = ref().notifier(outboxQueueProvider);
  const QString projectId = ref().read(firebaseProjectIdProvider);
  co_await store->retry(projectId, *memberUid_, sequence);
  queue->wake();
}

QCoro::Task<void> CircleChat::discard(QString messageId) {
  if (!memberUid_)
    co_return;
  // Recorded before the store removes the rows, or takeRows() would see them vanish and show the
  // discarded message as delivered.
  discardedMessageIds_.insert(messageId);
  for (auto it = deliveredOverlays_.begin(); it != deliveredOverlays_.end();) {
    if (it->messageId == messageId)
      it = deliveredOverlays_.erase(it);
    else
      ++it;
  }
  // Collected before the await, since queueRows_ is replaced once the rows are gone. The create
  // lists its media and each upload names its own item, so add() drops the repeats.
  QStringList mediaIds;
  const auto add = [&mediaIds](const QString& id) {
    if (!mediaIds.contains(id))
      mediaIds.append(id);
  };
  for (const PendingChatOperation& row : queueRows_) {
    if (row.operation.messageId != messageId)
      continue;
    for (const QString& id : row.operation.mediaIds)
      add(id);
    if (row.operation.item)
      add(row.operation.item->mediaId);
  }
  auto store = ref().read(outboxStoreProvider);
  auto queue = ref().notifier(outboxQueueProvider);
  auto media = ref().read(mediaRepositoryProvider);
  const QString projectId = ref().read(firebaseProjectIdProvider);
  const QString uid = *memberUid_;
  co_await store->discardMessage(projectId, uid, circleId_, messageId);
  queue->wake();
  if (mediaIds.isEmpty() || !media)
    co_return;
  try {
    co_await media->discard(circleId_, messageId, mediaIds);
  } catch (...) {
    // The backend's own clean-up picks up what a failed discard leaves.
  }
}

QCoro::Task<void> CircleChat::loadOlder() {
  if (loadingMore_ || !hasMore_ || !cursor_ || !repository_)
    co_return;
  loadingMore_ = true;
  publish();
  auto live = liveness();
  auto repository = repository_;
  const MessageCursor from = *cursor_;
  std::optional<QList<ChatMessage>> page;
  try {
    page = co_await repository->loadBefore(circleId_, from);
  } catch (...) {
    page.reset();  // hasMore and the cursor stay: the member can ask again
  }
  if (!live)
    co_return;
  // A short page clears hasMore_ and ends the paging. An empty page has no last message, so the
  // cursor stays where it was.
  if (page) {
    merge(*page);
    hasMore_ = page->size() >= kChatPageSize;
    if (!page->isEmpty())
      cursor_ = page->last().cursor();
  }
  loadingMore_ = false;
  publish();
}

// autoDispose lets the notifier go when nothing listens, which is why send(), edit() and
// sendMedia() hold it during their awaits.
const state::AsyncNotifierProviderFamily<QString, CircleChat> circleChatProvider{"circleChatProvider",
                                                                                 {.autoDispose = true}};

// Narrows the account's whole queue to one circle. Signed out, it gives one empty list instead of
// staying silent.
const state::StreamProviderFamily<QString, OutboxRows> circleQueueProvider{
    "circleQueueProvider",
    [](state::Ref ref, QString circleId) {
      const std::optional<QString> uid = ref.watch(connectionUidProvider);
      if (!uid)
        return state::Stream<OutboxRows>::just({});
      auto store = ref.watch(outboxStoreProvider);
      const QString projectId = ref.watch(firebaseProjectIdProvider);
      auto rows = store->watch(projectId, *uid);
      return state::Stream<OutboxRows>([rows, circleId](state::StreamObserver<OutboxRows> observer) {
        return rows.listen({.onData =
                                [observer, circleId](OutboxRows all) {
                                  // Sent on even when nothing matches: the empty list tells
                                  // takeRows() that the circle's last row has gone.
                                  OutboxRows mine;
                                  for (PendingChatOperation& row : all)
                                    if (row.operation.circleId == circleId)
                                      mine.append(std::move(row));
                                  if (observer.onData)
                                    observer.onData(std::move(mine));
                                },
                            .onError = observer.onError,
                            .onDone = observer.onDone});
      });
    },
    {.autoDispose = true}};

// Follows one message by circle id and message id, whatever pages the chat has loaded, so a quote
// of an old message can still resolve. Without access it gives a single nullopt.
const state::StreamProviderFamily<std::pair<QString, QString>, std::optional<ChatMessage>>
    quotedMessageProvider{"quotedMessageProvider",
                          [](state::Ref ref, std::pair<QString, QString> key) {
                            if (!ref.watch(circleAccessProvider(key.first)))
                              return state::Stream<std::optional<ChatMessage>>::just(std::nullopt);
                            return ref.watch(chatRepositoryProvider)->watchMessage(key.first, key.second);
                          },
                          {.autoDispose = true}};

}  // namespace larkspan
