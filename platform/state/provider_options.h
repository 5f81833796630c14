#pragma once

#include "platform/state/retry_policy.h"

namespace state {

// How a provider lives and retries.
//   keep-alive (autoDispose false): created on first read, lives as long as its container;
//   auto-dispose: disposed when its last watcher, listener and keep-alive link are gone (at the end of that
//   turn).
struct ProviderOptions {
  bool autoDispose = false;
  RetryPolicy retry = RetryPolicy::standard();
};

struct ListenOptions {
  // Call the listener at once with the current value (previous: none), then on every change.
  bool fireImmediately = false;
};

}  // namespace state
