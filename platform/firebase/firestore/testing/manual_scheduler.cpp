/*
 * Keeps scheduled callbacks in a list and runs them against a virtual clock that moves only when
 * one is run. Each Entry shares an alive flag with the handle given to the caller; cancelling or
 * destroying the handle clears it, and the run methods drop dead entries before picking the next.
 */
#include "platform/firebase/firestore/testing/manual_scheduler.h"

#include <algorithm>

namespace fb::firestore::testing {

namespace {
class ManualOperation final : public DelayedOperation {
 public:
  explicit ManualOperation(std::shared_ptr<bool> alive) : alive_(std::move(alive)) {}
  // A caller that lets go of the handle thereby cancels the operation.
  ~ManualOperation() override { *alive_ = false; }
  void cancel() override { *alive_ = false; }

 private:
  std::shared_ptr<bool> alive_;
};
}  // namespace

std::unique_ptr<DelayedOperation> ManualScheduler::schedule(TimerId id, std::chrono::milliseconds delay,
                                                            std::function<void()> callback) {
  auto alive = std::make_shared<bool>(true);
  entries_.push_back(std::make_shared<Entry>(Entry{id, now_ + delay, std::move(callback), alive}));
  return std::make_unique<ManualOperation>(alive);
}

bool ManualScheduler::has(TimerId id) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const auto& e) { return *e->alive && e->id == id; });
}

std::chrono::milliseconds ManualScheduler::delayOf(TimerId id) const {
  for (const auto& e : entries_) {
    if (*e->alive && e->id == id)
      return e->due - now_;
  }
  return std::chrono::milliseconds(-1);
}

bool ManualScheduler::runUntil(TimerId id) {
  std::erase_if(entries_, [](const auto& e) { return !*e->alive; });
  if (!has(id))
    return false;
  while (true) {
    // Repeated each round, since a callback may have cancelled other operations.
    std::erase_if(entries_, [](const auto& e) { return !*e->alive; });
    if (entries_.empty())
      return true;
    // Among equal due times min_element returns the first, so ties run in the order they were
    // scheduled.
    auto it = std::min_element(entries_.begin(), entries_.end(),
                               [](const auto& a, const auto& b) { return a->due < b->due; });
    std::shared_ptr<Entry> e = *it;
    // Removed before the callback runs, because that may schedule more and reallocate entries_; e
    // keeps the Entry alive meanwhile.
    entries_.erase(it);
    now_ = std::max(now_, e->due);
    *e->alive = false;
    e->callback();
    if (e->id == id)
      return true;
  }
}

void ManualScheduler::runAll(int maxRounds) {
  for (int i = 0; i < maxRounds; ++i) {
    std::erase_if(entries_, [](const auto& e) { return !*e->alive; });
    if (entries_.empty())
      return;
    runUntil(entries_.front()->id);
  }
}

}  // namespace fb::firestore::testing
