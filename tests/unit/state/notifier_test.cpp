// Notifiers: state across rebuilds, async actions that await a repository and write only while still live,
// async notifiers, and the keep-alive hold of a running action.
#include "state_test_support.h"

#include "platform/state/state.h"

#include <gtest/gtest.h>

#include <vector>

namespace state {
namespace {

using testing::ContainerFixture;
using testing::Deferred;

// A repository interface as the areas have them, and a fake whose calls the test answers.
class NameRepository {
 public:
  virtual ~NameRepository() = default;
  virtual QCoro::Task<QString> displayName(QString uid) = 0;
};

// Each call adds one entry to both vectors, so calls[i] is the uid whose answer pending[i] holds.
// A test answers a call by completing the entry with the same index.
class FakeNameRepository final : public NameRepository {
 public:
  QCoro::Task<QString> displayName(QString uid) override {
    calls.push_back(uid);
    pending.emplace_back();
    // The returned task shares ownership of the Deferred's state, so a later call that makes the
    // vector reallocate leaves tasks already waiting intact.
    return pending.back().wait();
  }
  std::vector<QString> calls;
  std::vector<Deferred<QString>> pending;
};

const Provider<std::shared_ptr<NameRepository>> nameRepositoryProvider{
    "nameRepositoryProvider", [](Ref) -> std::shared_ptr<NameRepository> {
      // A container without an override for this provider fails as soon as something reads it,
      // instead of running against a silent default.
      throw ProgrammingError("the start-up provides the repository");
    }};

class SignedInUid : public Notifier<QString> {
 public:
  void set(QString uid) { setState(std::move(uid)); }

 protected:
  QString build() override { return QStringLiteral("u1"); }
};

const NotifierProvider<SignedInUid> signedInUidProvider{"signedInUidProvider"};

struct EditorState {
  bool busy = false;
  QString name;
  friend bool operator==(const EditorState&, const EditorState&) = default;
};

// Loads the member's name: writes only while it is still the live notifier and the member is still signed in.
class NameEditor : public Notifier<EditorState> {
 public:
  // The task starts eagerly and runs up to the co_await inside the call. Everything taken from
  // ref() is fetched before that point, because by the time the answer arrives the notifier may be
  // disposed.
  QCoro::Task<> load() {
    const QString uid = ref().read(signedInUidProvider);
    // The token combines the notifier's own liveness with a check that the uid is still the one
    // captured at the start. With "u1" captured and "u2" signed in, it turns false although the
    // notifier itself lives on.
    auto live = liveness().andWhile([this, uid] { return ref().read(signedInUidProvider) == uid; });
    auto repository = ref().read(nameRepositoryProvider);
    setState({true, {}});
    const QString name = co_await repository->displayName(uid);
    // A dropped answer writes nothing at all, so the state stays at the {true, {}} set before the
    // await.
    if (!live)
      co_return;
    setState({false, name});
  }

  // The same, holding the provider alive while it runs.
  QCoro::Task<> loadHeld() {
    // The hold is a local of this coroutine, so it lasts across the await and is released when the
    // coroutine ends. Returning load() directly instead of awaiting it would release the hold at
    // once.
    auto hold = keepAlive();
    co_await load();
  }

 protected:
  EditorState build() override { return {}; }
};

const NotifierProvider<NameEditor> nameEditorProvider{"nameEditorProvider", {.autoDispose = true}};

struct EditorFixture : ContainerFixture {
  EditorFixture() : EditorFixture(std::make_shared<FakeNameRepository>()) {}
  // The base is initialised before the member, so the override takes its copy of the pointer first
  // and the move comes last. Container and test then share one fake.
  explicit EditorFixture(std::shared_ptr<FakeNameRepository> fake)
      : ContainerFixture({nameRepositoryProvider.overrideWithValue(fake)}), repository(std::move(fake)) {}

  std::shared_ptr<FakeNameRepository> repository;
};

TEST(StateNotifier, AnActionWritesOnlyWhileItsNotifierIsLiveAndTheUserUnchanged) {
  enum class Meanwhile { Nothing, ScreenClosed, UserChanged };
  for (Meanwhile meanwhile : {Meanwhile::Nothing, Meanwhile::ScreenClosed, Meanwhile::UserChanged}) {
    SCOPED_TRACE(static_cast<int>(meanwhile));
    EditorFixture f;
    std::vector<EditorState> seen;
    // Without fireImmediately the initial {false, ""} is not reported, so seen starts with the
    // busy state that load() writes.
    auto screen = f.container.listen(nameEditorProvider, [&](const EditorState& s) { seen.push_back(s); });
    // This shared pointer keeps the notifier object readable after the container has let go of it,
    // which the state check on the dropped answer relies on.
    auto editor = f.container.notifier(nameEditorProvider);
    auto action = editor->load();
    ASSERT_EQ(f.repository->calls, std::vector<QString>{"u1"});

    if (meanwhile == Meanwhile::ScreenClosed) {
      screen.close();
      // Closing the last listener does not dispose the notifier on the spot; the scheduler has to
      // run first.
      f.scheduler->runUntilIdle();
      ASSERT_FALSE(f.container.exists(nameEditorProvider));
    }
    if (meanwhile == Meanwhile::UserChanged)
      f.container.notifier(signedInUidProvider)->set("u2");
    // Completing resumes the waiting coroutine inside this call, so the expectations below need no
    // scheduler run.
    f.repository->pending[0].complete("Ada");

    if (meanwhile == Meanwhile::Nothing) {
      EXPECT_EQ(seen, (std::vector<EditorState>{{true, {}}, {false, "Ada"}}));
    } else {
      EXPECT_EQ(seen, (std::vector<EditorState>{{true, {}}})) << "the answer is dropped";
      EXPECT_EQ(editor->state(), (EditorState{true, {}}));
    }
  }
}

TEST(StateNotifier, AHeldActionFinishesAfterItsScreenClosedThenTheNotifierGoes) {
  EditorFixture f;
  auto screen = f.container.listen(nameEditorProvider, [](const EditorState&) {});
  auto editor = f.container.notifier(nameEditorProvider);
  // The hold is taken before load() reaches its await, so it is already in place when the screen
  // closes on the next line.
  auto action = editor->loadHeld();
  screen.close();
  f.scheduler->runUntilIdle();
  ASSERT_TRUE(f.container.exists(nameEditorProvider)) << "held while the action runs";

  f.repository->pending[0].complete("Ada");
  // This read has to come before the scheduler runs. The action has ended and its hold is gone, so
  // after disposal a read would build a new notifier with an empty name.
  EXPECT_EQ(f.container.read(nameEditorProvider).name, "Ada") << "the result still reaches the notifier";
  f.scheduler->runUntilIdle();
  EXPECT_FALSE(f.container.exists(nameEditorProvider)) << "disposed once the action ended";
}

TEST(StateNotifier, ASetStateAfterDisposalWritesNothing) {
  ContainerFixture f;
  class Late : public Notifier<int> {
   public:
    void set(int v) { setState(v); }

   protected:
    int build() override { return 1; }
  };
  const NotifierProvider<Late> late{"late", {.autoDispose = true}};
  std::vector<int> seen;
  auto listener = f.container.listen(late, [&](int v) { seen.push_back(v); });
  // The pointer is fetched while the listener still holds the provider; fetched after disposal it
  // would be a new, live notifier.
  auto notifier = f.container.notifier(late);
  listener.close();
  f.scheduler->runUntilIdle();

  // Writing to a disposed notifier is a silent no-op: it neither throws nor reaches the old
  // listener, and the 2 is lost.
  notifier->set(2);
  EXPECT_FALSE(notifier->isLive());
  EXPECT_EQ(notifier->state(), 1) << "the last state stays readable";
  EXPECT_TRUE(seen.empty());
  // Checked before the read below, since that read creates the provider again.
  EXPECT_FALSE(f.container.exists(late));
  EXPECT_EQ(f.container.read(late), 1) << "a new notifier starts afresh";
}

TEST(StateNotifier, ARebuildRunsBuildAgainOnTheSameNotifier) {
  ContainerFixture f;
  class Feed : public Notifier<QString> {
   public:
    // The count lives in the notifier object, so "#2" after the change shows that the same object
    // was built twice; a replacement would say "#1".
    int builds = 0;

   protected:
    QString build() override {
      ++builds;
      return ref().watch(signedInUidProvider) + " #" + QString::number(builds);
    }
  };
  const NotifierProvider<Feed> feed{"feed"};
  auto listener = f.container.listen(feed, [](const QString&) {});
  auto first = f.container.notifier(feed);
  // Taken during the first build. The later rebuild ends this token while the notifier's own
  // isLive() stays true.
  const base::Liveness thisBuild = first->buildLiveness();

  f.container.notifier(signedInUidProvider)->set("u2");
  f.scheduler->runUntilIdle();
  EXPECT_EQ(f.container.read(feed), "u2 #2");
  EXPECT_EQ(f.container.notifier(feed), first) << "private fields survive rebuilds";
  EXPECT_TRUE(first->isLive());
  EXPECT_FALSE(thisBuild.isLive()) << "a build's token ends with the build";
}

class Inbox : public AsyncNotifier<QStringList> {
 public:
  void archive(const QString& id) {
    // data() is null while there is no loaded list, and archiving then does nothing.
    if (const QStringList* items = state().data()) {
      // The current list is reached through a const pointer, so the change is made on a copy and
      // published with setData.
      QStringList next = *items;
      next.removeAll(id);
      setData(next);
    }
  }

 protected:
  QCoro::Task<QStringList> build() override {
    auto repository = ref().watch(nameRepositoryProvider);
    // The uid is watched while the argument is evaluated, so both dependencies are registered
    // before the coroutine suspends.
    const QString first = co_await repository->displayName(ref().watch(signedInUidProvider));
    co_return QStringList{first};
  }
};

TEST(StateNotifier, AnAsyncNotifierLoadsThenActionsWriteData) {
  EditorFixture f;
  const AsyncNotifierProvider<Inbox> inbox{"inbox"};
  auto listener = f.container.listen(inbox, [](const AsyncValue<QStringList>&) {});
  EXPECT_TRUE(f.container.read(inbox).isFirstLoad());

  f.repository->pending[0].complete("c1");
  ASSERT_NE(f.container.read(inbox).data(), nullptr);
  EXPECT_EQ(*f.container.read(inbox).data(), QStringList{"c1"});

  f.container.notifier(inbox)->archive("c1");
  EXPECT_TRUE(f.container.read(inbox).data()->isEmpty());
}

TEST(StateNotifier, ANotifierThatIsDisposedWhileItsBuildAwaitsIsNotTouched) {
  EditorFixture f;
  const AsyncNotifierProvider<Inbox> inbox{"inbox", {.autoDispose = true}};
  {
    // The listener lives for this block only: it starts the build, which stops at the repository
    // call, and then leaves the provider without listeners.
    auto listener = f.container.listen(inbox, [](const AsyncValue<QStringList>&) {});
  }
  f.scheduler->runUntilIdle();
  ASSERT_FALSE(f.container.exists(inbox));
  f.repository->pending[0].complete("late");  // resumes the build coroutine of a disposed notifier
  EXPECT_FALSE(f.container.exists(inbox));
}

// One sending state per invite link, made from the link's id.
class LinkSender : public Notifier<QString> {
 public:
  explicit LinkSender(QString linkId) : linkId_(std::move(linkId)) {}
  void send() { setState("sent " + linkId_); }

 protected:
  QString build() override { return "idle " + linkId_; }

 private:
  QString linkId_;
};

class LinkPreview : public AsyncNotifier<QString> {
 public:
  explicit LinkPreview(QString token) : token_(std::move(token)) {}

 protected:
  // Nothing is awaited here, so the task is complete when build() returns and the first read of
  // the preview already has data.
  QCoro::Task<QString> build() override { co_return "preview " + token_; }

 private:
  QString token_;
};

TEST(StateNotifier, NotifierFamiliesMakeOneNotifierPerKey) {
  ContainerFixture f;
  const NotifierProviderFamily<QString, LinkSender> sender{"sender", {.autoDispose = true}};
  const AsyncNotifierProviderFamily<QString, LinkPreview> preview{"preview"};
  // Both members are auto-disposed, so these listeners keep them alive through the test.
  auto a = f.container.listen(sender("a"), [](const QString&) {});
  auto b = f.container.listen(sender("b"), [](const QString&) {});
  // Calling sender("a") again yields a provider equal in effect to the earlier one: the write made
  // here shows up in the next read, while "b" stays idle.
  f.container.notifier(sender("a"))->send();
  EXPECT_EQ(f.container.read(sender("a")), "sent a");
  EXPECT_EQ(f.container.read(sender("b")), "idle b");
  EXPECT_NE(f.container.notifier(sender("a")), f.container.notifier(sender("b")));
  EXPECT_EQ(*f.container.read(preview("t1")).data(), "preview t1");
}

}  // namespace
}  // namespace state
