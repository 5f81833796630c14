// The "open at start-up" setting over a fake registration: the loading guard, the read-back, the states a
// failure leaves, and the hold that lets an action finish after its page closed.
#include "core/desktop/desktop_update_providers.h"
#include "desktop_test_support.h"
#include "platform/base/fake_scheduler.h"
#include "platform/state/provider_container.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <optional>

namespace larkspan {
namespace {

// A registration whose setEnabled the test may hold open, and whose stored answer the test controls.
class FakeRegistration final : public StartupRegistration {
 public:
  bool stored = false;
  std::optional<bool> readBack;  // what isEnabled answers; the stored value when unset
  std::optional<StartupFailure> failNext;
  bool holdSet = false;
  int sets = 0;

  QCoro::Task<bool> isEnabled() override { co_return readBack.value_or(stored); }
  QCoro::Task<> setEnabled(bool enabled) override {
    ++sets;
    if (holdSet)
      co_await Gate{this};
    if (failNext) {
      auto failure = *std::exchange(failNext, std::nullopt);
      throw failure;
    }
    stored = enabled;
  }
  void release() {
    holdSet = false;
    if (auto w = std::exchange(waiter_, nullptr))
      w.resume();
  }

 private:
  struct Gate {
    FakeRegistration* owner;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const { owner->waiter_ = h; }
    void await_resume() const noexcept {}
  };
  std::coroutine_handle<> waiter_;
};

struct SettingFixture {
  // `stored`: whether the entry is on when the page first reads it.
  explicit SettingFixture(bool stored = false) : registration(withEntry(stored)) {}
  static std::shared_ptr<FakeRegistration> withEntry(bool stored) {
    auto registration = std::make_shared<FakeRegistration>();
    registration->stored = stored;
    return registration;
  }

  std::shared_ptr<FakeRegistration> registration;
  std::shared_ptr<base::FakeScheduler> scheduler = std::make_shared<base::FakeScheduler>();
  state::ProviderContainer container{scheduler,
                                     {startupRegistrationProvider.overrideWithValue(
                                         std::static_pointer_cast<StartupRegistration>(registration))}};
  state::ProviderSubscription page = container.listen(openAtStartupProvider, [](const auto&) {});

  state::AsyncValue<bool> value() { return container.read(openAtStartupProvider); }
  void settle() { scheduler->runUntilIdle(); }
};

std::optional<StartupFailure::Code> failureOf(QCoro::Task<>& task) {
  EXPECT_TRUE(task.isReady());
  try {
    testing::finished(std::move(task));
    return std::nullopt;
  } catch (const StartupFailure& failure) {
    return failure.code();
  }
}

TEST(OpenAtStartup, ReadsTheEntryThenSetWritesAndReadsBack) {
  SettingFixture f(true);
  f.settle();
  ASSERT_TRUE(f.value().hasData());
  EXPECT_TRUE(*f.value().data());

  auto task = f.container.notifier(openAtStartupProvider)->set(false);
  EXPECT_EQ(failureOf(task), std::nullopt);
  EXPECT_FALSE(f.registration->stored);
  EXPECT_FALSE(*f.value().data());
}

TEST(OpenAtStartup, ASecondSetWhileOneRunsIsIgnored) {
  SettingFixture f;
  f.settle();
  f.registration->holdSet = true;
  auto notifier = f.container.notifier(openAtStartupProvider);
  auto first = notifier->set(true);
  EXPECT_TRUE(f.value().isLoading());
  EXPECT_FALSE(*f.value().value()) << "the old value stays in place while it loads";
  auto second = notifier->set(false);
  EXPECT_TRUE(second.isReady());
  f.registration->release();
  EXPECT_EQ(failureOf(first), std::nullopt);
  EXPECT_EQ(f.registration->sets, 1);
  EXPECT_TRUE(*f.value().data());
}

TEST(OpenAtStartup, AFailedWritePutsTheRememberedStateBackAndPassesTheFailureOn) {
  SettingFixture f;
  f.settle();
  f.registration->failNext =
      StartupFailure(StartupFailure::Code::DisabledInWindows, kEnableInWindowsSettings);
  auto task = f.container.notifier(openAtStartupProvider)->set(true);
  EXPECT_EQ(failureOf(task), StartupFailure::Code::DisabledInWindows);
  EXPECT_EQ(f.value(), state::AsyncValue<bool>::data(false));
}

TEST(OpenAtStartup, AReadBackThatDisagreesFailsAndShowsWhatWasRead) {
  struct Case {
    bool before;
    bool requested;
    bool readBack;
  };
  // The second case is where putting the old state back would show a wrong answer: the entry was on, the
  // user turned it on again, and it reads off (Windows turned it off meanwhile).
  for (const Case c : {Case{false, true, false}, Case{true, true, false}}) {
    SCOPED_TRACE(c.before);
    SettingFixture f(c.before);
    f.settle();
    f.registration->readBack = c.readBack;
    auto task = f.container.notifier(openAtStartupProvider)->set(c.requested);
    EXPECT_EQ(failureOf(task), StartupFailure::Code::SettingNotSaved);
    EXPECT_EQ(f.value(), state::AsyncValue<bool>::data(c.readBack));
  }
}

TEST(OpenAtStartup, AnActionWhosePageClosedStillFinishesThenTheSettingGoes) {
  SettingFixture f;
  f.settle();
  f.registration->holdSet = true;
  auto notifier = f.container.notifier(openAtStartupProvider);
  auto task = notifier->set(true);
  f.page.close();
  f.settle();
  ASSERT_TRUE(f.container.exists(openAtStartupProvider)) << "held while the action runs";

  f.registration->release();
  EXPECT_EQ(failureOf(task), std::nullopt);
  EXPECT_TRUE(f.registration->stored);
  EXPECT_EQ(notifier->state(), state::AsyncValue<bool>::data(true));
  f.settle();
  EXPECT_FALSE(f.container.exists(openAtStartupProvider));
}

}  // namespace
}  // namespace larkspan
