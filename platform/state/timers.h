#pragma once

namespace state::timers {

// The container's own timers on the shared scheduler.
inline constexpr char kFlush[] = "state.flush";            // pending rebuilds and disposals of one turn
inline constexpr char kRetry[] = "state.retry";            // the automatic rebuild of a failed provider
inline constexpr char kResume[] = "state.resume";          // resuming a coroutine that awaited a provider
inline constexpr char kConsumerUpdate[] = "state.update";  // the coalesced update of a consumer widget

}  // namespace state::timers
