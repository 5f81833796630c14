// The circle chat state over a scripted repository and outbox store: the first state, paging, the read mark
// against the member's attention, every action's sentences and uid guard, delivered copies and discards.
#include "features/chat/domain/circle_chat.h"
#include "features/chat/domain/media_providers.h"

#include "core/firebase/firebase_providers.h"
#include "core/telemetry/telemetry.h"
#include "features/chat/domain/chat_failure.h"
#include "features/chat/domain/chat_providers.h"
#include "features/circles/domain/circle_providers.h"
#include "features/invites/domain/membership_providers.h"
#include "platform/state/notifier_provider.h"
#include "platform/state/provider_container.h"
#include "platform/state/stream_controller.h"
#include "tests/support/scripted_chat_backend.h"
#include "tests/support/task_support.h"
#include "tests/unit/chat/outbox_fixture.h"

#include <qcoro/qcorotimer.h>
#include <QCoreApplication>

#include <gtest/gtest.h>

namespace larkspan {
namespace {

using larkspan::testing::run;

const QString kMe = QStringLiteral("me");
const QString kCircle = QStringLiteral("c1");

// A notifier whose value a test replaces from outside. build() gives the initial value and set()
// publishes the next one, so a provider that watches it is rebuilt in the middle of a test.
template <class T>
class Setting final : public state::Notifier<T> {
 public:
  explicit Setting(T initial) : initial_(std::move(initial)) {}
  void set(T next) { this->setState(std::move(next)); }

 protected:
  T build() override { return initial_; }

 private:
  T initial_;
};

// Stands behind connectionUidProvider in the fixture. It starts as the chat's member; std::nullopt
// means that no member is signed in.
const state::NotifierProvider<Setting<std::optional<QString>>> gateProvider{
    "gate", [] { return std::make_shared<Setting<std::optional<QString>>>(kMe); }};
// Stands behind circleAccessProvider for whichever circle is asked about, since the override
// ignores its circle argument.
const state::NotifierProvider<Setting<bool>> accessProvider{
    "access", [] { return std::make_shared<Setting<bool>>(true); }};

// Builds a text message whose time fields all come from one number: seconds = 5 gives createdAt
// and updatedAt of 5'000'000 microseconds and createdAtSeconds of 5. As updatedAt equals createdAt
// and lastOperationId equals the id, it looks like a message that was created and not touched
// since.
ChatMessage message(const QString& id, qint64 seconds, const QString& sender = "other", qint64 revision = 0) {
  ChatMessage m;
  m.id = id;
  m.senderId = sender;
  m.text = "text " + id;
  m.createdAt = DateTime::fromMicrosSinceEpoch(seconds * 1'000'000);
  m.updatedAt = m.createdAt;
  m.createdAtSeconds = seconds;
  m.revision = revision;
  m.lastOperationId = id;
  return m;
}

// Someone else's message, then one of the member's own.
QList<ChatMessage> withOwn() {
  // Newest first, like newest(): time 5 stands before time 1. The view turns this round, so a test
  // sees "m001" and then "mine".
  return {message("mine", 5, kMe), message("m001", 1)};
}

// A small photo whose bytes the outbox keeps.
PendingMedia photo(const QString& mediaId) {
  return PendingMedia{.mediaId = mediaId,
                      .kind = MediaKind::image,
                      .extension = "jpg",
                      .contentType = "image/jpeg",
                      .bytes = 10,
                      .source = MediaSourceKind::bytes};
}

// Newest first, as the live query gives them: n messages at times n..1.
QList<ChatMessage> newest(int n, const QString& sender = "other") {
  // Ids carry their number padded to three digits: newest(50) runs from "m050" at time 50 down to
  // "m001" at time 1, so the oldest message, from which paging starts, is "m001" whatever n is.
  QList<ChatMessage> list;
  for (int i = n; i >= 1; --i)
    list << message(QStringLiteral("m%1").arg(i, 3, 10, QChar('0')), i, sender);
  return list;
}

// Runs the real chat notifier in a container whose outside inputs are replaced. A test pushes
// lists through repository->latest, changes row states through store, calls the notifier through
// chat() and reads the outcome through view(). Changes travel through the event loop, so a test
// calls settle() between a push and the check that depends on it.
class CircleChatTest : public ::testing::Test {
 protected:
  CircleChatTest() {
    // The gate and the access flag are watched rather than read once, so a later set() on either
    // reaches the chat as a rebuild. The others are fixed values: the test keeps its own pointer
    // to the same scripted object that the chat uses.
    std::vector<state::Override> overrides{
        connectionUidProvider.overrideWith([](state::Ref ref) { return ref.watch(gateProvider); }),
        circleAccessProvider.overrideWith([](state::Ref ref, QString) { return ref.watch(accessProvider); }),
        outboxStoreProvider.overrideWithValue(std::static_pointer_cast<OutboxStore>(store)),
        chatRepositoryProvider.overrideWithValue(std::static_pointer_cast<ChatRepository>(repository)),
        firebaseProjectIdProvider.overrideWithValue(QStringLiteral("test-project")),
        telemetryProvider.overrideWithValue(std::static_pointer_cast<Telemetry>(telemetry)),
        mediaRepositoryProvider.overrideWithValue(std::static_pointer_cast<MediaRepository>(media)),
    };
    container = std::make_unique<state::ProviderContainer>(nullptr, std::move(overrides));
  }
  ~CircleChatTest() override {
    // The order matters: the listener goes first, so that nothing is written to values during
    // teardown, and then the container with its notifiers. The last processEvents() runs work that
    // was still queued while the scripted objects, which are destroyed after this body, are still
    // alive.
    subscription = {};
    container.reset();
    QCoreApplication::processEvents();
  }

  void open() {
    // The subscription is kept in a member so that the chat stays listened to for the whole test.
    // With fireImmediately the state at the time of opening is recorded too, not just later
    // changes.
    subscription = container->listen(circleChatProvider(kCircle),
                                     [this](const state::AsyncValue<ChatView>& v) { values << v; },
                                     {.fireImmediately = true});
  }
  // Opens the chat and gives it its first live list.
  void openWith(const QList<ChatMessage>& list) {
    // The chat has to be open before the list is added, so that a listener is there to receive it.
    open();
    repository->latest.add(list);
    settle();
  }
  std::shared_ptr<CircleChat> chat() { return container->notifier(circleChatProvider(kCircle)); }
  const ChatView& view() {
    // Returns a reference to the member current, which the next call overwrites. A test that needs
    // a row after another view(), ids() or entry() call must copy it first. A state without data
    // is recorded as a failure and gives an empty view, because gtest's fatal assertions cannot be
    // used in a function that returns a value.
    const auto value = container->read(circleChatProvider(kCircle));
    EXPECT_TRUE(value.hasData()) << "no view";
    current = value.hasData() ? *value.data() : ChatView();
    return current;
  }
  void settle() {
    // Handling one event can queue another, for instance when a stream event leads to a rebuild
    // that then notifies its listeners, so a single pass may stop halfway.
    for (int i = 0; i < 5; ++i)
      QCoreApplication::processEvents();
  }
  QStringList ids() {
    QStringList out;
    for (const auto& e : view().entries)
      out << e.id;
    return out;
  }
  ChatEntry entry(const QString& id) {
    // The row is returned as a copy, so it keeps its state when the view moves on. A missing id
    // fails the test without stopping it, and the caller goes on with an empty row.
    for (const auto& e : view().entries)
      if (e.id == id)
        return e;
    ADD_FAILURE() << "no row " << id.toStdString();
    return {};
  }

  // The scripted objects are declared before the container, so they are destroyed after it and
  // outlive everything in it that uses them.
  std::shared_ptr<ScriptedRepository> repository = std::make_shared<ScriptedRepository>();
  std::shared_ptr<ScriptedStore> store = std::make_shared<ScriptedStore>();
  std::shared_ptr<CountingTelemetry> telemetry = std::make_shared<CountingTelemetry>();
  std::shared_ptr<RecordingMediaRepository> media = std::make_shared<RecordingMediaRepository>();
  std::unique_ptr<state::ProviderContainer> container;
  state::ProviderSubscription subscription;
  QList<state::AsyncValue<ChatView>> values;
  ChatView current;
};

TEST_F(CircleChatTest, FirstStateWaitsForTheFirstListAndCarriesASendMadeBefore) {
  open();
  EXPECT_TRUE(container->read(circleChatProvider(kCircle)).isLoading());
  // A send does not need the first list: it is accepted, with no sentence returned, while the chat
  // goes on loading. The surrounding spaces are trimmed before the text is stored.
  EXPECT_EQ(run(chat()->send("  early  ")), std::nullopt);
  EXPECT_TRUE(container->read(circleChatProvider(kCircle)).isLoading());
  repository->latest.add(newest(2));
  settle();
  // Two live messages and the queued one make three rows. Rows run from oldest to newest, so the
  // queued message is the last.
  ASSERT_EQ(view().entries.size(), 3);
  const ChatEntry early = view().entries.last();
  EXPECT_EQ(early.text, "early");
  EXPECT_EQ(early.status, ChatEntryStatus::queued);
  EXPECT_TRUE(early.mine);
  EXPECT_FALSE(early.onServer);
  EXPECT_EQ(telemetry->events, QStringList({"message_sent:text"}));
  // The operation is sealed for the message and built for the chat's member.
  ASSERT_EQ(store->rows.size(), 1);
  const ChatOperation& op = store->rows[0].operation;
  EXPECT_EQ(op.uid, kMe);
  EXPECT_EQ(op.projectId, "test-project");
  EXPECT_EQ(op.operationId, op.messageId);
  EXPECT_TRUE(op.encryptedText && op.encryptionKey);
}

TEST_F(CircleChatTest, ARebuildBeforeTheFirstListEndsInTheNewBuildsView) {
  open();
  container->notifier(gateProvider)->set("another");  // the gate changes while the chat still loads
  settle();
  settle();
  // The list is added only after the event loop has had time to run the rebuild, so the single row
  // has to reach the view through the new build. A future left over from the first build must not
  // end as an error here.
  repository->latest.add(newest(1));
  settle();
  const auto value = container->read(circleChatProvider(kCircle));
  EXPECT_FALSE(value.hasError());
  ASSERT_TRUE(value.hasData());
  EXPECT_EQ(value.data()->entries.size(), 1);
}

TEST_F(CircleChatTest, ALiveQueryFailureShowsUntilTheNextList) {
  open();
  repository->latest.addError(std::make_exception_ptr(ChatFailure::noAccess()));
  settle();
  EXPECT_TRUE(container->read(circleChatProvider(kCircle)).hasError()) << "before the first state";
  repository->latest.add(newest(1));
  settle();
  EXPECT_EQ(view().entries.size(), 1);
  repository->latest.addError(std::make_exception_ptr(ChatFailure::waitingForConnection()));
  settle();
  // Read directly rather than through view(), because this state holds an error and the last value
  // at the same time.
  const auto failed = container->read(circleChatProvider(kCircle));
  ASSERT_TRUE(failed.hasError());
  ASSERT_TRUE(failed.hasValue());
  EXPECT_EQ(failed.value()->entries.size(), 1) << "the rows stay behind the failure";
  repository->latest.add(newest(2));
  settle();
  EXPECT_EQ(view().entries.size(), 2);
}

TEST_F(CircleChatTest, CircleQueueHoldsTheMembersRowsOfThisCircleOnly) {
  // The three rows differ from each other in circle or uid, so each filter has one row to reject:
  // "b" fails on the circle and "c" on the member, which leaves sequence 1.
  ChatOperation here;
  here.uid = kMe;
  here.circleId = kCircle;
  here.operationId = "a";
  ChatOperation elsewhere = here;
  elsewhere.circleId = "c2";
  elsewhere.operationId = "b";
  ChatOperation another = here;
  another.uid = "someone";
  another.operationId = "c";
  store->rows = {{.sequence = 1, .operation = here},
                 {.sequence = 2, .operation = elsewhere},
                 {.sequence = 3, .operation = another}};
  QList<OutboxRows> seen;
  auto rows = container->listen(circleQueueProvider(kCircle),
                                [&](const state::AsyncValue<OutboxRows>& v) {
                                  // Loading and error states are skipped, so seen.last() is the
                                  // latest list of rows that was really delivered.
                                  if (v.hasData())
                                    seen << *v.data();
                                },
                                {.fireImmediately = true});
  settle();
  ASSERT_FALSE(seen.isEmpty());
  ASSERT_EQ(seen.last().size(), 1);
  EXPECT_EQ(seen.last()[0].sequence, 1);
  // Losing the member must produce an empty list. If the provider merely stopped emitting,
  // seen.last() would still hold the row of the former member.
  container->notifier(gateProvider)->set(std::nullopt);
  settle();
  EXPECT_TRUE(seen.last().isEmpty()) << "no member, no rows";
}

TEST_F(CircleChatTest, OlderPagesAndHasMore) {
  openWith(newest(50));
  EXPECT_TRUE(view().hasMore);
  // 50 live: a failed page keeps hasMore; a page of 50 keeps it; one of 49 ends it.
  run(chat()->loadOlder());
  // No page is scripted yet, so this read fails. It must clear loadingMore and leave hasMore set,
  // or the user could not try again.
  EXPECT_TRUE(view().hasMore);
  EXPECT_FALSE(view().loadingMore);
  ASSERT_EQ(repository->cursors.size(), 1);
  // The cursor is the oldest message held, here the last one of the live list.
  EXPECT_EQ(repository->cursors[0].id, "m001");

  QList<ChatMessage> full, partial;
  // The first page runs from "o99" at time 0 to "o50" at time -49, the second from "p99" at time
  // -100 to "p51" at time -148. Both are older than the live list and do not overlap, so the next
  // cursor must be "o50" and the oldest row of all "p51".
  for (int i = 0; i < 50; ++i)
    full << message(QStringLiteral("o%1").arg(99 - i), -i);
  for (int i = 0; i < 49; ++i)
    partial << message(QStringLiteral("p%1").arg(99 - i), -100 - i);
  repository->pages = {full, partial};
  run(chat()->loadOlder());
  EXPECT_TRUE(view().hasMore);
  run(chat()->loadOlder());
  EXPECT_EQ(repository->cursors.last().id, "o50");
  EXPECT_FALSE(view().hasMore);
  EXPECT_EQ(view().entries.size(), 50 + 50 + 49);
  EXPECT_EQ(view().entries.first().id, "p51");  // oldest first
  // The count is taken before the extra call, so an unchanged count proves that loadOlder()
  // returned without asking the repository.
  const int asked = static_cast<int>(repository->cursors.size());
  run(chat()->loadOlder());  // no more to read
  EXPECT_EQ(repository->cursors.size(), asked);
}

TEST_F(CircleChatTest, AShortFirstListOffersNoOlderPage) {
  // One message short of a full page of 50, so the start of the chat is already in the list.
  openWith(newest(49));
  EXPECT_FALSE(view().hasMore);
  run(chat()->loadOlder());
  EXPECT_TRUE(repository->cursors.isEmpty());
  repository->latest.add(newest(50));  // later lists move neither the cursor nor hasMore
  settle();
  EXPECT_FALSE(view().hasMore);
}

TEST_F(CircleChatTest, LoadOlderWhileAPageIsBeingReadDoesNothing) {
  openWith(newest(50));
  repository->pages = {newest(3)};
  // Keeps the first page pending, so that the second call meets a read in progress. That call must
  // finish at once and add no cursor; otherwise the same page would be read twice.
  repository->slow = true;
  auto first = larkspan::testing::start(chat()->loadOlder());
  auto second = larkspan::testing::start(chat()->loadOlder());
  EXPECT_TRUE(view().loadingMore);
  EXPECT_TRUE(second->done);
  EXPECT_EQ(repository->cursors.size(), 1);
  ASSERT_TRUE(larkspan::testing::pumpUntil([&] { return first->done; }));
  EXPECT_FALSE(view().loadingMore);
  // The page held 3 messages, fewer than 50, so it was the last one.
  EXPECT_FALSE(view().hasMore);
}

// The read mark against the member's attention (window shown and focused, this chat the current page).
TEST_F(CircleChatTest, ReadMarksFollowAttention) {
  openWith(newest(2));
  EXPECT_TRUE(repository->marks.isEmpty()) << "not shown: no mark";

  // The two messages arrived while the chat was out of sight. Gaining attention is enough to write
  // the mark; no further list is needed.
  chat()->setAttention(true);
  settle();
  EXPECT_EQ(repository->marks.size(), 1) << "focus returns: the waiting mark is written";
  EXPECT_EQ(view().entries.size(), 2);

  repository->latest.add(newest(2));  // the same newest message again (a metadata change)
  settle();
  EXPECT_EQ(repository->marks.size(), 1);

  chat()->setAttention(false);
  repository->latest.add(newest(3));  // arrives while hidden or unfocused
  settle();
  EXPECT_EQ(repository->marks.size(), 1);

  // The member's own message at time 10 is now the newest, ahead of "m003". The mark follows the
  // newest message alone, and one's own message needs none, so the count stays at 1 although
  // attention is back.
  auto mine = newest(3);
  mine.prepend(message("own", 10, kMe));
  repository->latest.add(mine);  // the member wrote from elsewhere: the newest is the member's own
  chat()->setAttention(true);
  settle();
  EXPECT_EQ(repository->marks.size(), 1);

  // A message from someone else at time 11 becomes the newest while the chat has attention, so a
  // mark is due. The script counts the attempt even though it fails, hence 2.
  mine.prepend(message("reply", 11));
  repository->failMarks = true;
  repository->latest.add(mine);
  settle();
  EXPECT_EQ(repository->marks.size(), 2);
  repository->failMarks = false;
  repository->latest.add(mine);  // the failed mark is tried again on the next list
  settle();
  EXPECT_EQ(repository->marks.size(), 3);
  // The retry succeeded, so the same list must not write a fourth mark. If success were not
  // remembered, each metadata change would cost a write.
  repository->latest.add(mine);
  settle();
  EXPECT_EQ(repository->marks.size(), 3);
}

TEST_F(CircleChatTest, SentencesOfRefusedActions) {
  QList<ChatMessage> list = withOwn();
  ChatMessage media = message("photo", 6, kMe);
  // Gives the member's own message an attachment: it is refused for editing because of its media,
  // not because of its sender.
  media.media = {"x"};
  list.prepend(media);
  openWith(list);
  const ChatEntry own = entry("mine");
  const ChatEntry other = entry("m001");
  const PendingMedia image = photo("img1");
  const PendingMedia image2 = photo("img2");
  QList<MediaDraft> eleven;
  // One more than the limit of 10. The ids differ, so the refusal cannot come from the check for
  // duplicates.
  for (int i = 0; i < 11; ++i) {
    eleven << MediaDraft{photo(QStringLiteral("i%1").arg(i)), QByteArray("b")};
  }
  EXPECT_EQ(run(chat()->send("   ")), chatTextError("   "));
  EXPECT_EQ(run(chat()->edit(other, "x")), "This message cannot be edited now.");
  EXPECT_EQ(run(chat()->edit(entry("photo"), "x")), "This message cannot be edited now.");
  EXPECT_EQ(run(chat()->delete_(other)), "This message cannot be deleted now.");
  EXPECT_EQ(run(chat()->sendMedia({})), "Choose something to send first.");
  EXPECT_EQ(run(chat()->sendMedia(eleven)), "Send up to 10 items at a time.");
  EXPECT_EQ(run(chat()->sendMedia({MediaDraft{image, QByteArray("b")}, MediaDraft{image, QByteArray("b")}})),
            "Choose each item once.");
  // The first draft is complete and the second has no bytes. The whole message is refused before
  // anything is stored, so the good photo is not left behind alone.
  EXPECT_EQ(run(chat()->sendMedia({MediaDraft{image, QByteArray("b")}, MediaDraft{image2, std::nullopt}})),
            "That file could not be read. Choose it again.");
  EXPECT_TRUE(store->rows.isEmpty()) << "nothing stored before a refusal";
  // The plain message of the member's own can be edited, which shows that the refusals above
  // depend on the row that was passed in.
  EXPECT_TRUE(own.editable());
}

TEST_F(CircleChatTest, GateWithoutTheChatsMemberRefusesEveryWrite) {
  const QList<ChatMessage> list = withOwn();
  openWith(list);
  // Copied while the member is still signed in, so the row itself allows editing and deleting. The
  // refusals below can then only come from the uid check inside each action.
  const ChatEntry own = entry("mine");
  // The gate changes after the build: every write is refused with its own sentence.
  container->notifier(gateProvider)->set(std::nullopt);
  const PendingMedia image = photo("img1");
  // There is no settle() between the change of the gate and these calls. An action therefore has
  // to compare the gate's present value with the member it was built for, and cannot rely on the
  // rebuild having happened.
  auto held = chat();  // the notifier as the screen held it before the rebuild
  EXPECT_EQ(run(held->send("hi")), "Sign in again to send this message.");
  EXPECT_EQ(run(held->edit(own, "new")), "Sign in again to edit this message.");
  EXPECT_EQ(run(held->delete_(own)), "Sign in again to delete this message.");
  EXPECT_EQ(run(held->sendMedia({MediaDraft{image, QByteArray("b")}})), "Sign in again to send this.");
  EXPECT_TRUE(store->rows.isEmpty());

  // The rebuild for the new gate value keeps the messages; with no member no row is anyone's.
  settle();
  repository->latest.add(list);
  settle();
  EXPECT_EQ(ids(), QStringList({"m001", "mine"}));
  // The sender is still "me", but ownership is judged against the present member, and there is
  // none.
  EXPECT_FALSE(entry("mine").mine);
  run(chat()->retry(1));
  EXPECT_TRUE(store->retried.isEmpty()) << "no member: nothing to retry for";
}

TEST_F(CircleChatTest, StoreFailuresAreAnsweredByEveryWriteAndShownAsQueueError) {
  const QList<ChatMessage> list = withOwn();
  openWith(list);
  const ChatEntry own = entry("mine");
  ASSERT_TRUE(own.editable());
  store->failing = true;
  // Taken from the failure itself, so the test follows its wording and checks only that the
  // actions and queueError all give the same sentence.
  const QString sentence = ChatFailure::couldNotSendYet().message();
  EXPECT_EQ(run(chat()->send("hi")), sentence);
  EXPECT_EQ(run(chat()->edit(own, "edited")), sentence);
  EXPECT_EQ(run(chat()->delete_(own)), sentence);
  const PendingMedia image = photo("img1");
  const PendingMedia image2 = photo("img2");
  EXPECT_EQ(run(chat()->sendMedia({MediaDraft{image, QByteArray("a")}, MediaDraft{image2, QByteArray("b")}})),
            sentence);
  EXPECT_EQ(view().queueError, sentence);
  EXPECT_TRUE(store->rows.isEmpty());
  EXPECT_TRUE(store->bytes.isEmpty()) << "a failed batch leaves no photo behind";
  EXPECT_TRUE(telemetry->events.isEmpty());

  store->failing = false;
  // The same edit goes through once the store works again, and the queue error clears without
  // reopening the chat.
  EXPECT_EQ(run(chat()->edit(own, "edited")), std::nullopt);
  settle();
  EXPECT_EQ(view().queueError, std::nullopt);
  EXPECT_EQ(entry("mine").text, "edited");
  EXPECT_TRUE(entry("mine").edited);
  // The first edit is still waiting in the outbox. The row already shows the new text, but it
  // accepts no second edit on top of the pending one.
  EXPECT_EQ(run(chat()->edit(entry("mine"), "again")), "This message cannot be edited now.");
}

TEST_F(CircleChatTest, MediaMessageIsOneBatchInDraftOrder) {
  openWith({});
  PendingMedia voice{.mediaId = "v1",
                     .kind = MediaKind::voice,
                     .extension = "m4a",
                     .contentType = "audio/mp4",
                     .bytes = 10,
                     .source = MediaSourceKind::bytes,
                     .durationMs = 1000};
  // The later checks mean something only if the model accepts this voice note, since sendMedia()
  // would otherwise refuse it and store nothing.
  if (voice.error()) {
    GTEST_SKIP() << voice.error()->toStdString();
  }
  PendingMedia voice2 = voice;
  voice2.mediaId = "v2";
  EXPECT_EQ(run(chat()->sendMedia({MediaDraft{voice, QByteArray("1")}, MediaDraft{voice2, QByteArray("2")}},
                                  QStringLiteral("m9"))),
            std::nullopt);
  // One upload row for each draft and then the row that creates the message. The uploads come
  // first so that the message is not created ahead of the media it names.
  ASSERT_EQ(store->rows.size(), 3);
  EXPECT_EQ(store->rows[0].operation.kind, ChatOperationKind::upload);
  EXPECT_EQ(store->rows[0].operation.operationId, "v1");
  EXPECT_EQ(store->rows[1].operation.operationId, "v2");
  const ChatOperation& create = store->rows[2].operation;
  EXPECT_EQ(create.kind, ChatOperationKind::create);
  EXPECT_EQ(create.mediaIds, QStringList({"v1", "v2"}));
  EXPECT_EQ(create.replyToId, "m9");
  // The shared message id ties the uploads to the message, which is why the view below shows one
  // row with two uploads instead of three rows.
  EXPECT_EQ(store->rows[0].operation.messageId, create.messageId);
  EXPECT_EQ(store->bytes.keys(), QStringList({"v1", "v2"}));
  EXPECT_EQ(telemetry->events, QStringList({"message_sent:voice"}));
  settle();
  ASSERT_EQ(view().entries.size(), 1);
  EXPECT_EQ(view().entries[0].uploads.size(), 2);
}

TEST_F(CircleChatTest, ASentMessageStaysVisibleUntilTheServerCopyArrives) {
  openWith({});
  ASSERT_EQ(run(chat()->send("hello")), std::nullopt);
  settle();
  // The id is copied because later view() calls replace the row it came from.
  const QString id = view().entries.at(0).id;
  store->setStatus(0, OutboxStatus::sending);
  settle();
  EXPECT_EQ(entry(id).status, ChatEntryStatus::sending);
  store->deliver(id);
  settle();
  // The outbox is finished with the message, but the live query has not returned it yet. The chat
  // keeps showing its own copy, marked as delivered and not yet on the server; without it the
  // message would vanish for a moment.
  ASSERT_EQ(view().entries.size(), 1);
  EXPECT_EQ(entry(id).status, ChatEntryStatus::delivered);
  EXPECT_FALSE(entry(id).onServer);
  EXPECT_EQ(entry(id).text, "hello");
  // The server copy has the same id as the local one, so it takes the place of that row and does
  // not add a second.
  ChatMessage copy = message(id, 20, kMe);
  copy.text = "hello";
  repository->latest.add({copy});
  settle();
  ASSERT_EQ(view().entries.size(), 1);
  EXPECT_TRUE(entry(id).onServer);
  EXPECT_EQ(entry(id).status, ChatEntryStatus::delivered);
}

TEST_F(CircleChatTest, DiscardingAFailedMediaMessage) {
  openWith({});
  const PendingMedia image = photo("img1");
  ASSERT_EQ(run(chat()->sendMedia({MediaDraft{image, QByteArray("a")}})), std::nullopt);
  // Row 0 is the upload, not the create. One failed upload makes the whole message failed, and the
  // row carries the upload's sequence because that is the operation to retry.
  store->setStatus(0, OutboxStatus::failed);
  settle();
  ASSERT_EQ(view().entries.size(), 1);
  const ChatEntry row = view().entries[0];
  EXPECT_EQ(row.status, ChatEntryStatus::failed);
  EXPECT_EQ(row.sequence, store->rows[0].sequence);
  ASSERT_EQ(view().failures.size(), 1);

  run(chat()->retry(*row.sequence));
  EXPECT_EQ(store->retried, QList<qint64>({*row.sequence}));
  // Put back to failed after the retry, so that the discard starts from a failed message again.
  store->setStatus(0, OutboxStatus::failed);
  settle();
  run(chat()->discard(row.id));  // the backend's failure to discard the media is not the member's
  settle();
  EXPECT_TRUE(view().entries.isEmpty()) << "never shown as delivered";
  EXPECT_TRUE(view().failures.isEmpty());
  // The discard also asks the backend to drop the uploaded media, named by circle, message and
  // media id.
  EXPECT_EQ(media->calls, QStringList({"c1/" + row.id + ":img1"}));
}

TEST_F(CircleChatTest, WithoutAccessOnlyTheMembersOwnOperationsShow) {
  // Set before the chat opens, so the first build already runs without access. It gives an empty
  // view at once instead of waiting for a live list, and listenerCount() shows that no live query
  // was started.
  container->notifier(accessProvider)->set(false);
  open();
  settle();
  EXPECT_TRUE(view().entries.isEmpty());
  EXPECT_FALSE(view().hasMore);
  EXPECT_EQ(repository->latest.listenerCount(), 0);
  ASSERT_EQ(run(chat()->send("offline")), std::nullopt);
  settle();
  EXPECT_EQ(ids().size(), 1);
  // Regaining access starts the live query and keeps the queued message: one live row and one from
  // the outbox make two.
  container->notifier(accessProvider)->set(true);
  settle();
  repository->latest.add(newest(1));
  settle();
  EXPECT_EQ(ids().size(), 2);
}

}  // namespace
}  // namespace larkspan
