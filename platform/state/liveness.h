#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace state {

namespace detail {
struct ElementLife;
}

// "Is the one who started this still the live owner?", asked after every co_await before writing state. Taken
// from a notifier or a Ref before the first await:
//
//   auto live = liveness().andWhile([this, uid] { return currentUid() == uid; });
//   auto result = co_await repository->fetch(uid);
//   if (!live) co_return;  // disposed, rebuilt (for a build's token) or another user: write nothing
//   setState(...);
//
// A token is cheap to copy and safe to ask after its provider and container are gone (it is then not live).
class Liveness {
 public:
  Liveness() = default;  // never live
  // `generation` 0: live until the provider is disposed; otherwise also only while that build is current.
  Liveness(std::shared_ptr<detail::ElementLife> life, std::uint64_t generation);

  bool isLive() const;
  explicit operator bool() const { return isLive(); }

  // This token, live only while `stillValid` also holds. `stillValid` is asked only while the provider lives.
  [[nodiscard]] Liveness andWhile(std::function<bool()> stillValid) const;

 private:
  std::shared_ptr<detail::ElementLife> life_;
  std::uint64_t generation_ = 0;
  std::function<bool()> condition_;
};

}  // namespace state
