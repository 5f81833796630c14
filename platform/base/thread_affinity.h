#pragma once

#include <thread>

namespace base {

// The thread an object belongs to. check() is a hard failure in every build: state touched from two threads
// corrupts silently, and the compare costs a register read. `what` names the object in the one-line reason.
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

}  // namespace base
