// The consumer widget: one update per turn, watches that follow build(), nothing after destruction.
#include "state_test_support.h"

#include "platform/state/consumer_widget.h"
#include "platform/state/state.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace state {
namespace {

using testing::ContainerFixture;

class Value : public Notifier<int> {
 public:
  void set(int v) { setState(v); }

 protected:
  int build() override { return 0; }
};

// These are only definitions; the state belongs to a container. Each test makes its own container
// and so starts from 0 again.
const NotifierProvider<Value> firstProvider{"firstProvider"};
// Auto-dispose makes the end of a watch visible: once no label watches it, exists() turns false.
const NotifierProvider<Value> secondProvider{"secondProvider", {.autoDispose = true}};

class SumLabel final : public ConsumerWidget {
 public:
  SumLabel(ProviderContainer& container, QWidget* parent = nullptr)
      : ConsumerWidget(container, parent), label_(new QLabel(this)) {
    // Called here and not left to the base constructor, which runs before label_ exists and cannot
    // reach this class's build().
    rebuild();
  }

  int builds = 0;
  bool showSecond = true;
  QString text() const { return label_->text(); }
  using ConsumerWidget::rebuild;

 protected:
  void build() override {
    ++builds;
    // The second provider is watched only if this build asks for it. With showSecond off, the
    // watch from the build before ends.
    const int sum = watch(firstProvider) + (showSecond ? watch(secondProvider) : 0);
    label_->setText(QString::number(sum));
  }

 private:
  QLabel* label_;
};

TEST(StateConsumerWidget, SeveralChangesInOneTurnMakeOneUpdate) {
  ContainerFixture f;
  SumLabel widget(f.container);
  EXPECT_EQ(widget.builds, 1);
  f.scheduler->runUntilIdle();
  EXPECT_EQ(widget.builds, 1) << "the constructor's build replaces the scheduled first one";

  f.container.notifier(firstProvider)->set(1);
  f.container.notifier(secondProvider)->set(2);
  f.container.notifier(firstProvider)->set(3);
  EXPECT_EQ(widget.builds, 1) << "updates wait for the next turn";
  f.scheduler->runUntilIdle();
  EXPECT_EQ(widget.builds, 2);
  // The last value of each provider counts: 3 + 2 = 5. The first provider's earlier 1 is never
  // shown.
  EXPECT_EQ(widget.text(), "5");
}

TEST(StateConsumerWidget, AWatchThatBuildNoLongerMakesEnds) {
  ContainerFixture f;
  SumLabel widget(f.container);
  widget.showSecond = false;
  widget.rebuild();
  f.scheduler->runUntilIdle();
  EXPECT_FALSE(f.container.exists(secondProvider)) << "the auto-dispose provider lost its only watcher";

  const int builds = widget.builds;
  f.container.notifier(firstProvider)->set(4);
  f.scheduler->runUntilIdle();
  EXPECT_EQ(widget.builds, builds + 1);
  EXPECT_EQ(widget.text(), "4");
}

TEST(StateConsumerWidget, NoUpdateReachesADestroyedWidget) {
  ContainerFixture f;
  QWidget window;
  // The QPointer turns null on deletion. The window is destroyed after it and no longer has the
  // label as a child, so nothing is deleted twice.
  QPointer<SumLabel> widget = new SumLabel(f.container, &window);
  f.container.notifier(firstProvider)->set(1);  // an update is now pending
  delete widget.data();
  f.scheduler->runUntilIdle();  // would run the pending update on freed memory
  f.container.notifier(firstProvider)->set(2);
  f.scheduler->runUntilIdle();
  EXPECT_FALSE(f.container.exists(secondProvider)) << "its subscriptions ended with it";
  // Nothing may stay scheduled for the dead label, neither the update pending at its deletion nor
  // one caused by the later set(2).
  EXPECT_TRUE(f.scheduler->pending().empty());
}

TEST(StateConsumerWidget, WidgetsDestroyedWithTheirParentStopListening) {
  ContainerFixture f;
  auto window = std::make_unique<QWidget>();
  // Owned by the window, so the reset below deletes it through the parent and not through its own
  // type.
  new SumLabel(f.container, window.get());
  window.reset();
  f.container.notifier(firstProvider)->set(1);
  f.scheduler->runUntilIdle();
  f.container.flush();
  EXPECT_FALSE(f.container.exists(secondProvider));
}

TEST(StateConsumerWidget, UpdatesOnTheRealEventLoop) {
  ProviderContainer container;  // the production scheduler
  SumLabel widget(container);
  container.notifier(firstProvider)->set(6);
  container.notifier(firstProvider)->set(8);
  QCoreApplication::processEvents();
  EXPECT_EQ(widget.text(), "8");
  // One build from the constructor and one for 6 and 8 together.
  EXPECT_EQ(widget.builds, 2);
}

}  // namespace
}  // namespace state
