#pragma once

#include "platform/base/scheduler.h"

namespace fb::firestore {

// The client runs its delayed work on the shared scheduler (real time, or the fake clock in tests).
using base::Scheduler;

// The client's named timers, so a test can run the fake clock "until the listen backoff" without sleeping.
namespace TimerId {
inline constexpr char ListenBackoff[] = "firestore.listen-backoff";  // reconnecting Listen after a failure
inline constexpr char WriteBackoff[] = "firestore.write-backoff";    // resending the head of the write queue
inline constexpr char OnlineStateTimeout[] = "firestore.online-timeout";   // "unknown" turns offline
inline constexpr char TransactionRetry[] = "firestore.transaction-retry";  // the next try of a contended one
inline constexpr char ListenDrain[] = "firestore.listen-drain";  // the rest of a burst of Listen messages
inline constexpr char RemoteEventApply[] = "firestore.remote-event-apply";  // the next part of a large event
}  // namespace TimerId

}  // namespace fb::firestore
