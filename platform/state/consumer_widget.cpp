/*
 * Keeps a widget's build() in step with the providers it reads. A change in one calls
 * scheduleUpdate(), which queues a single zero-delay task; that task runs rebuild(), where build()
 * marks the watches it still uses and the others are erased. Selections carry no such mark: each
 * rebuild replaces them whole.
 */
#include "platform/state/consumer_widget.h"

#include "platform/state/timers.h"

#include <algorithm>

namespace state {

ConsumerWidget::ConsumerWidget(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
  // build() is pure virtual here, so the constructor can only queue it; a subclass that calls
  // rebuild() itself cancels this task.
  scheduleUpdate();
}

ConsumerWidget::~ConsumerWidget() {
  // Before the children and members go: nothing may call back into a widget being destroyed.
  pendingUpdate_.cancel();
  listens_.clear();
  selections_.clear();
  watches_.clear();
}

ProviderContainer* ConsumerWidget::containerAbove(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (const auto* consumer = qobject_cast<const ConsumerWidget*>(w))
      return &consumer->container_;
  }
  return nullptr;
}

void ConsumerWidget::rebuild() {
  pendingUpdate_.cancel();
  for (Watch& entry : watches_)
    entry.used = false;
  auto previousSelections = std::move(selections_);
  selections_.clear();
  build();
  // Closed after the build re-subscribed, so a provider watched again is not disposed in between.
  previousSelections.clear();
  std::erase_if(watches_, [](const Watch& entry) { return !entry.used; });
}

ConsumerWidget::Watch* ConsumerWidget::findWatch(const detail::ProviderHandle& provider) {
  for (Watch& entry : watches_) {
    // Keys are compared only once the definitions match, because equals() may cast to its own
    // family's key type.
    if (entry.def == provider.def() &&
        (entry.key == provider.key() ||
         (entry.key && provider.key() && entry.key->equals(*provider.key())))) {
      return &entry;
    }
  }
  return nullptr;
}

void ConsumerWidget::scheduleUpdate() {
  if (pendingUpdate_.isActive())
    return;
  pendingUpdate_ = container_.scheduler().schedule(QString::fromLatin1(timers::kConsumerUpdate),
                                                   base::Duration::zero(), [this] { rebuild(); });
}

}  // namespace state
