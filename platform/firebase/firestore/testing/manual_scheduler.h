#pragma once

#include "platform/firebase/firestore/util/scheduler.h"

#include <map>
#include <memory>
#include <vector>

namespace fb::firestore::testing {

// A scheduler that runs nothing by itself: tests run delayed operations by name, in due order, without
// sleeping.
class ManualScheduler final : public Scheduler {
 public:
  std::unique_ptr<DelayedOperation> schedule(TimerId id, std::chrono::milliseconds delay,
                                             std::function<void()> callback) override;

  bool has(TimerId id) const;
  // Runs every scheduled operation due up to and including the first one with this id; false if none is
  // scheduled.
  bool runUntil(TimerId id);
  // Runs everything scheduled, including what the operations schedule, up to a bound of rounds.
  void runAll(int maxRounds = 100);
  std::chrono::milliseconds now() const { return now_; }
  std::chrono::milliseconds delayOf(TimerId id) const;

 private:
  struct Entry {
    TimerId id;
    std::chrono::milliseconds due;
    std::function<void()> callback;
    std::shared_ptr<bool> alive;
  };
  std::vector<std::shared_ptr<Entry>> entries_;
  std::chrono::milliseconds now_{0};
};

}  // namespace fb::firestore::testing
