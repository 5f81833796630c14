// Sharing on a desktop without a share sheet, and the hold that keeps an auto-dispose notifier alive while
// one of its actions runs.

#include "core/providers/action_lifetime.h"
#include "core/sharing/platform_share_service.h"
#include "core/sharing/share_providers.h"
#include "platform/base/fake_scheduler.h"
#include "platform/state/notifier_provider.h"
#include "platform/state/state.h"
#include "tests/unit/firebase/support/fb_test_support.h"

#include <gtest/gtest.h>

#include <qcoro/qcorosignal.h>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <stdexcept>

namespace larkspan::testing {
namespace {

// Two subjects share these tests. The share service runs against a recording clipboard and a
// scripted save dialog, so a test sets the dialog's answer, calls the service and reads what was
// recorded. The lifetime part runs a notifier action that waits at a gate inside `whileActing`,
// which lets a test close the screen while the action is still pending. Auto-dispose becomes
// visible only after the fake scheduler has run and the container was flushed, so those two calls
// come before each check on existence.
class RecordingClipboard final : public ClipboardText {
 public:
  void setText(const QString& text) override { texts.append(text); }
  QStringList texts;
};

// Answers with whatever `answer` holds at the time; an empty string plays a cancelled dialog.
// Requests are kept as "name type" in one string, for example "growth.csv text/csv".
class ScriptedSaveDialog final : public SaveFileDialog {
 public:
  QCoro::Task<QString> saveFileName(QString suggestedName, QString mimeType) override {
    asked.append(suggestedName + " " + mimeType);
    const QString chosen = answer;  // a copy: the member stays as the test set it
    co_return chosen;
  }
  QString answer;
  QStringList asked;
};

class Sharing : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
  std::shared_ptr<ScriptedSaveDialog> dialog = std::make_shared<ScriptedSaveDialog>();
  // Built from the two members above, so it must stay declared after them.
  PlatformShareService service{clipboard, dialog};
  QTemporaryDir folder;
};

TEST_F(Sharing, SharingATextCopiesItAndSaysSo) {
  const ShareResult result = run(service.shareText("An invite to Larkspan", "Join me: https://x/invite/t"));
  EXPECT_EQ(result, (ShareResult{ShareStatus::copied, "Copied to the clipboard."}));
  // Only the text reaches the clipboard; the first argument does not appear in it.
  EXPECT_EQ(clipboard->texts, QStringList{"Join me: https://x/invite/t"});
  run(service.copyText("plain"));
  EXPECT_EQ(clipboard->texts.last(), "plain");
}

TEST_F(Sharing, ExportingAFileSavesItWhereTheDialogSays) {
  dialog->answer = folder.filePath("growth.csv");
  // The suggested name carries a path, but the dialog is offered just its last part. The file is
  // written where the dialog answers, and the message names the file without its folder.
  const ShareResult result = run(service.exportFile("a,b\n1,2\n", "../../growth.csv", "text/csv"));
  EXPECT_EQ(result, (ShareResult{ShareStatus::saved, "Saved as growth.csv."}));
  EXPECT_EQ(dialog->asked, QStringList{"growth.csv text/csv"});  // never a path from outside
  QFile file(dialog->answer);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "a,b\n1,2\n");
}

TEST_F(Sharing, ACancelledDialogWritesNothingAndAFailedWriteFails) {
  dialog->answer.clear();
  EXPECT_EQ(run(service.exportFile("x", "a.csv", "text/csv")).status, ShareStatus::dismissed);

  // The parent folder does not exist, so the file cannot be opened. The export reports that as an
  // exception and does not create the folder.
  dialog->answer = folder.filePath("missing-folder/a.csv");
  EXPECT_THROW(run(service.exportFile("x", "a.csv", "text/csv")), ShareException);
  EXPECT_FALSE(QFile::exists(dialog->answer));
}

TEST(SharingOnTheSystem, TheQtClipboardHoldsTheText) {
  QtClipboardText().setText("on the clipboard");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "on the clipboard");
  state::ProviderContainer container(std::make_shared<base::FakeScheduler>());
  EXPECT_TRUE(std::dynamic_pointer_cast<PlatformShareService>(container.read(shareServiceProvider)));
  EXPECT_EQ(container.read(shareServiceProvider), container.read(shareServiceProvider));
}

// A gate the test opens to let an action finish.
class Gate : public QObject {
  Q_OBJECT
 public:
  bool open = false;
  // The flag is set before the signal, so a waiter that arrives later sees an open gate and does
  // not wait for a signal that has already gone.
  void release() {
    open = true;
    emit opened();
  }
 signals:
  void opened();
};

// Counts disposals across the whole process, hence the reset in `SetUp`.
inline int disposals = 0;

class Saver : public state::Notifier<QString> {
 public:
  QString build() override {
    ref().onDispose([] { ++disposals; });
    return "idle";
  }

  // Runs its body under `whileActing`, which keeps the provider alive until the body returns or
  // throws. Success sets the state and yields 7; failure throws before `setState`, leaving the
  // state as it was.
  QCoro::Task<int> save(std::shared_ptr<Gate> gate, bool fail) {
    // The action borrows `gate` from this coroutine, whose frame outlives it.
    co_return co_await whileActing(ref(), [this, &gate, fail]() -> QCoro::Task<int> {
      // Waiting for a signal that was already emitted would not resume, so the flag is checked
      // first.
      if (!gate->open)
        co_await qCoro(gate.get(), &Gate::opened);
      if (fail)
        throw std::runtime_error("refused");
      setState("saved");
      co_return 7;
    });
  }
};

// Without a listener or a running action this provider is disposed at the next flush, which is
// what the tests below rely on.
const state::NotifierProvider<Saver> saverProvider{"saverProvider", {.autoDispose = true}};

class ActionLifetime : public ::testing::Test {
 protected:
  void SetUp() override { disposals = 0; }
  std::shared_ptr<base::FakeScheduler> scheduler = std::make_shared<base::FakeScheduler>();
  state::ProviderContainer container{scheduler};
};

TEST_F(ActionLifetime, AnActionOutlivesItsScreenAndItsResultReachesTheNotifier) {
  // Held by pointer so that `reset` can end the only subscription in the middle of the test.
  auto screen =
      std::make_unique<state::ProviderSubscription>(container.listen(saverProvider, [](auto, auto) {}));
  auto saver = container.notifier(saverProvider);
  auto gate = std::make_shared<Gate>();
  // Started, not run to the end: `run` would wait for a gate that this same test has yet to open.
  auto pending = start(saver->save(gate, false));

  screen.reset();  // the screen closes while the request runs
  // Gives auto-dispose its full chance. Without the hold the provider would be gone after these
  // two calls.
  scheduler->runUntilIdle();
  container.flush();
  EXPECT_TRUE(container.exists(saverProvider));
  EXPECT_EQ(disposals, 0);

  gate->release();
  ASSERT_TRUE(spinUntil([&] { return pending->done; }));
  EXPECT_EQ(pending->value, 7);
  // Checked before the scheduler runs again, because the hold has ended with the action and the
  // next flush disposes the notifier.
  EXPECT_EQ(saver->state(), "saved");

  scheduler->runUntilIdle();
  container.flush();
  EXPECT_FALSE(container.exists(saverProvider));
  EXPECT_EQ(disposals, 1);
}

TEST_F(ActionLifetime, AFailedActionReleasesItsHoldAndRaisesTheSameFailure) {
  auto saver = container.notifier(saverProvider);
  auto gate = std::make_shared<Gate>();
  // Opened beforehand, so the action goes straight to its throw. There is no listener either, so a
  // hold left behind by the failure would keep the provider alive and fail the last check.
  gate->open = true;
  try {
    run(saver->save(gate, true));
    ADD_FAILURE();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "refused");
  }
  scheduler->runUntilIdle();
  container.flush();
  EXPECT_FALSE(container.exists(saverProvider));
}

}  // namespace
}  // namespace larkspan::testing

#include "share_and_lifetime_test.moc"
