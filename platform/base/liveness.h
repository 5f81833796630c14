#pragma once

#include <functional>
#include <memory>

namespace base {

// "Is the one who started this still there?", asked after every co_await and in every late callback before
// touching the owner. The owner keeps a Lifetime; the work takes a token before its first await:
//
//   auto live = lifetime_.liveness().andWhile([this, uid] { return currentUid() == uid; });
//   auto result = co_await backend->fetch(uid);
//   if (!live) co_return;  // the owner is gone, or another user signed in: touch nothing
//
// A token is cheap to copy and safe to ask after its owner is gone (it is then not live). Asking it is safe
// from any thread; its conditions run on the thread that asks.
class Liveness {
 public:
  Liveness() = default;  // never live

  bool isLive() const;
  explicit operator bool() const { return isLive(); }

  // This token, live only while `stillValid` also holds. `stillValid` is asked only while the owner lives.
  [[nodiscard]] Liveness andWhile(std::function<bool()> stillValid) const;

 private:
  friend class Lifetime;
  explicit Liveness(std::weak_ptr<const void> anchor) : anchor_(std::move(anchor)) {}

  std::weak_ptr<const void> anchor_;
  std::function<bool()> condition_;
};

// The owner's side: a member whose tokens stop being live when it is destroyed or ended. Declare it last
// among the members, so that it ends first: no token is live while the other members are torn down. Not
// copyable: a copy of the owner is another owner.
class Lifetime {
 public:
  Lifetime();
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;
  ~Lifetime() = default;

  // Live until this lifetime ends.
  Liveness liveness() const { return Liveness(anchor_); }
  bool hasEnded() const { return !anchor_; }
  // Ends it before destruction (the owner was disposed or closed); later tokens are never live.
  void end() { anchor_.reset(); }

 private:
  std::shared_ptr<const void> anchor_;
};

}  // namespace base
