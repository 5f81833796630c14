#include "platform/firebase/firestore/remote/remote_store.h"

#include <gtest/gtest.h>
#include <QStringList>

namespace fb::firestore {
namespace {

const DatabaseId kDb{QStringLiteral("proj"), QStringLiteral("(default)")};
constexpr TargetId kTarget = 2;

// A clock the test sets by hand and event-loop turns it runs by hand.
class ManualScheduler final : public Scheduler {
 public:
  base::Duration time{0};
  std::vector<std::function<void()>> posted;

  base::Duration elapsed() const override { return time; }
  QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(time.count(), Qt::UTC); }
  base::ScheduledTask schedule(const QString&, base::Duration, std::function<void()>) override { return {}; }
  void post(const QString&, std::function<void()> task) override { posted.push_back(std::move(task)); }
  // The next turn of the event loop.
  void runTurn() {
    auto tasks = std::move(posted);
    posted.clear();
    for (auto& t : tasks)
      t();
  }
};

class StubStream final : public ListenStream {
 public:
  explicit StubStream(ListenStreamCallback& callback) : callback(callback) {}
  void start() override {}
  void write(const v1::ListenRequest&) override {}
  ListenStreamCallback& callback;
};

class StubDatastore final : public Datastore {
 public:
  StubStream* stream = nullptr;
  std::unique_ptr<ListenStream> createListenStream(ListenStreamCallback& callback) override {
    auto s = std::make_unique<StubStream>(callback);
    stream = s.get();
    return s;
  }
  void commit(const v1::CommitRequest&, Callback<v1::CommitResponse>) override {}
  void batchGetDocuments(const v1::BatchGetDocumentsRequest&,
                         Callback<std::vector<v1::BatchGetDocumentsResponse>>) override {}
  void runQuery(const v1::RunQueryRequest&, Callback<std::vector<v1::RunQueryResponse>>) override {}
  void beginTransaction(const v1::BeginTransactionRequest&, Callback<v1::BeginTransactionResponse>) override {
  }
  void rollback(const v1::RollbackRequest&, Callback<bool>) override {}
};

// Logs what reaches the sync engine: "event <documents>" and "online <state>".
class LoggingSyncer final : public RemoteSyncer {
 public:
  QStringList log;
  void applyRemoteEvent(RemoteEvent event) override {
    log << QStringLiteral("event %1").arg(event.documentUpdates.size());
  }
  void rejectListen(TargetId, const Status&) override {}
  void handleSuccessfulWrite(int, const std::vector<MutationResult>&) override {}
  void handleRejectedWrite(int, const Status&) override {}
  void handleOnlineStateChange(OnlineState state) override {
    log << QStringLiteral("online %1").arg(static_cast<int>(state));
  }
  DocumentKeySet remoteKeysForTarget(TargetId) override { return {}; }
  bool targetContainsDocument(TargetId, const DocumentKey&) override { return false; }
  const MutationBatch* nextMutationBatch(int) override { return nullptr; }
};

v1::ListenResponse targetChange(v1::TargetChange::TargetChangeType type, std::vector<TargetId> ids,
                                int readSeconds = 0) {
  v1::ListenResponse r;
  r.mutable_target_change()->set_target_change_type(type);
  for (TargetId id : ids)
    r.mutable_target_change()->add_target_ids(id);
  if (readSeconds)
    r.mutable_target_change()->mutable_read_time()->set_seconds(readSeconds);
  return r;
}
v1::ListenResponse documentChange(int i) {
  v1::ListenResponse r;
  auto* doc = r.mutable_document_change()->mutable_document();
  doc->set_name(QStringLiteral("projects/proj/databases/(default)/documents/c/d%1").arg(i).toStdString());
  doc->mutable_update_time()->set_seconds(5);
  (*doc->mutable_fields())["i"].set_integer_value(i);
  r.mutable_document_change()->add_target_ids(kTarget);
  return r;
}

class RemoteStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TargetData target;
    target.targetId = kTarget;
    target.query = core::Query(ResourcePath::fromString(QStringLiteral("c")));
    store.listen(target);
    ASSERT_TRUE(datastore.stream);
    datastore.stream->callback.onStreamOpen();
  }
  // A burst: every message comes in the same event-loop turn, each taking 1 ms to handle.
  void burst(const std::vector<v1::ListenResponse>& messages) {
    for (const auto& m : messages) {
      datastore.stream->callback.onStreamResponse(m);
      scheduler.time += base::Duration(1);
    }
  }
  std::vector<v1::ListenResponse> result(int documents, int readSeconds) {
    std::vector<v1::ListenResponse> out = {targetChange(v1::TargetChange::ADD, {kTarget})};
    for (int i = 0; i < documents; ++i)
      out.push_back(documentChange(i));
    out.push_back(targetChange(v1::TargetChange::CURRENT, {kTarget}));
    out.push_back(targetChange(v1::TargetChange::NO_CHANGE, {}, readSeconds));
    return out;
  }

  ManualScheduler scheduler;
  StubDatastore datastore;
  Serializer serializer{kDb};
  LoggingSyncer syncer;
  RemoteStore store{datastore, serializer, scheduler, syncer};
};

// A large result arriving at once is handled a budget's worth per turn, in order, never all in one turn.
TEST_F(RemoteStoreTest, BurstOfListenMessagesIsSpreadOverTurns) {
  burst(result(40, 7));
  EXPECT_EQ(syncer.log, QStringList{"online 1"});  // only the first few messages so far
  scheduler.runTurn();  // time stands still in it: everything left fits this turn's budget
  EXPECT_EQ(syncer.log, (QStringList{"online 1", "event 40"}));

  // Messages spread over separate turns are each handled at once.
  for (const auto& m : result(3, 8)) {
    datastore.stream->callback.onStreamResponse(m);
    scheduler.runTurn();
  }
  EXPECT_EQ(syncer.log.last(), "event 3");
}

// A stream that closes with messages still waiting applies them first: its last consistent snapshot counts.
TEST_F(RemoteStoreTest, CloseComesAfterTheMessagesBeforeIt) {
  burst(result(20, 7));
  ASSERT_EQ(syncer.log, QStringList{"online 1"});
  datastore.stream->callback.onStreamClose(Status(Code::Unavailable, QStringLiteral("reset")));
  EXPECT_EQ(syncer.log, (QStringList{"online 1", "event 20", "online 0"}));
  scheduler.runTurn();  // nothing left over for the closed stream
  EXPECT_EQ(syncer.log.size(), 3);
}

}  // namespace
}  // namespace fb::firestore
