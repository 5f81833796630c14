// The queue bound to the member gate: a worker per signed-in member, none while signed out, rows of another
// member left alone, and a purge that removes the member's rows.
#include "features/chat/domain/outbox_queue.h"
#include "core/firebase/firebase_providers.h"
#include "features/chat/domain/chat_providers.h"
#include "features/invites/domain/membership_providers.h"
#include "platform/state/notifier_provider.h"
#include "platform/state/provider_container.h"
#include "tests/support/task_support.h"
#include "tests/support/write_only_chat_repository.h"
#include "tests/unit/chat/outbox_fixture.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

using namespace testing;

class GateUid final : public state::Notifier<std::optional<QString>> {
 public:
  void set(std::optional<QString> uid) { setState(std::move(uid)); }

 protected:
  std::optional<QString> build() override { return std::nullopt; }
};
const state::NotifierProvider<GateUid> gateUidProvider{"gateUidProvider"};

class RecordingBackend final : public WriteOnlyChatRepository {
 public:
  QStringList applied;
  QCoro::Task<void> apply(ChatOperation op) override {
    applied << op.uid + "/" + op.operationId;
    co_return;
  }
  QCoro::Task<void> upload(ChatOperation, std::optional<QByteArray>) override { co_return; }
  state::Stream<UploadProgress> uploadProgress() override { return state::Stream<UploadProgress>::never(); }
};

class OutboxQueueTest : public ::testing::Test {
 protected:
  OutboxQueueTest() {
    std::vector<state::Override> overrides{
        connectionUidProvider.overrideWith([](state::Ref ref) { return ref.watch(gateUidProvider); }),
        outboxStoreProvider.overrideWithValue(std::static_pointer_cast<OutboxStore>(store)),
        chatRepositoryProvider.overrideWithValue(std::static_pointer_cast<ChatRepository>(backend)),
        firebaseProjectIdProvider.overrideWithValue(kProject),
    };
    container = std::make_unique<state::ProviderContainer>(nullptr, std::move(overrides));
    subscription = container->listen(outboxQueueProvider, [](const int&) {});
  }
  ~OutboxQueueTest() override {
    subscription = {};
    container.reset();
    // The queue's last worker releases its lease without being awaited: a read after it on the store's one
    // connection ends after that release has, so nothing of it is left when the test ends.
    rows(QStringLiteral("nobody"));
    QCoreApplication::processEvents();
  }
  void signIn(std::optional<QString> uid) { container->notifier(gateUidProvider)->set(std::move(uid)); }
  ChatOperation of(const QString& who, const QString& tag) {
    ChatOperation op = textMessage("c1", tag, "hi");
    op.uid = who;
    return op;
  }
  OutboxRows rows(const QString& who) { return run(store->read(kProject, who)); }

  QTemporaryDir dir;
  std::shared_ptr<OutboxDatabase> store = std::make_shared<OutboxDatabase>(
      openOutboxConnection(dir.filePath("outbox.sqlite")), readyProtection());
  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
  std::unique_ptr<state::ProviderContainer> container;
  state::ProviderSubscription subscription;
};

TEST_F(OutboxQueueTest, AWorkerPerSignedInMemberAndNoneWhileSignedOut) {
  run(store->enqueue(of("member1", "a"), QDateTime::currentDateTime()));
  QCoreApplication::processEvents();
  EXPECT_EQ(rows("member1").size(), 1);  // signed out: nothing is delivered
  signIn("member1");
  ASSERT_TRUE(pumpUntil([&] { return rows("member1").isEmpty(); }));
  EXPECT_EQ(backend->applied, QStringList{"member1/" + id("a")});

  signIn("member2");
  run(store->enqueue(of("member1", "b"), QDateTime::currentDateTime()));
  run(store->enqueue(of("member2", "c"), QDateTime::currentDateTime()));
  container->notifier(outboxQueueProvider)->wake();
  ASSERT_TRUE(pumpUntil([&] { return rows("member2").isEmpty(); }));
  EXPECT_EQ(rows("member1").size(), 1);  // another member's rows wait for their own worker
  EXPECT_FALSE(backend->applied.contains("member1/" + id("b")));
}

TEST_F(OutboxQueueTest, PurgeStopsTheWorkerAndRemovesTheMembersRows) {
  signIn("member1");
  run(store->keepBytes(kProject, "member1", id("p"), "bytes"));
  run(container->notifier(outboxQueueProvider)->purge("member1"));
  run(store->enqueue(of("member1", "d"), QDateTime::currentDateTime()));
  QCoreApplication::processEvents();
  EXPECT_EQ(rows("member1").size(), 1);  // no worker until the gate names the member again
  EXPECT_EQ(run(store->readBytes(kProject, "member1", id("p"))), std::nullopt);
  signIn(std::nullopt);  // signing out and in again
  QCoreApplication::processEvents();
  signIn("member1");
  ASSERT_TRUE(pumpUntil([&] { return rows("member1").isEmpty(); }));
}

}  // namespace
}  // namespace larkspan
