#pragma once

#include <thread>

namespace state::detail {

// The thread an object belongs to. check() is a hard failure in every build: state touched from two threads
// corrupts silently, and the compare costs a register read.
class ThreadAffinity {
 public:
  ThreadAffinity() : owner_(std::this_thread::get_id()) {}

  void check(const char* what) const {
    if (std::this_thread::get_id() != owner_)
      fail(what);
  }

 private:
  [[noreturn]] static void fail(const char* what);
  std::thread::id owner_;
};

}  // namespace state::detail
