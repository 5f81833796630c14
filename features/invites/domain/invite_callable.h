#pragma once

#include "features/invites/domain/invite_failure.h"
#include "platform/firebase/firestore/model/value.h"
#include "platform/state/errors.h"

#include <qcoro/qcorotask.h>

#include <QJsonValue>

#include <exception>
#include <type_traits>
#include <utility>

// Running callable functions the way the invitation, circle, connection and growth areas do: results read
// as string-keyed maps, and every failure but a programming fault turned into an InviteFailure.

namespace larkspan {

// A callable's result as a map: a JSON object becomes a map (nested objects and lists converted likewise;
// integral numbers read as integers), anything else an empty map.
fb::firestore::MapValue callableJson(const QJsonValue& data);

// The failure an error stands for: an InviteFailure as it is; a callable failure by its details' "reason",
// else network for "unavailable" and "deadline-exceeded", else unknown, with the callable code as debugCode;
// anything else unknown with the error's kind as debugCode.
InviteFailure inviteFailureFor(const std::exception_ptr& error);

// Whether an error is a fault of the code rather than of the world (never turned into a failure).
bool isInviteProgrammingFault(const std::exception_ptr& error);

// Whether an error is one of the reader faults parseCallable turns into "bad-response".
bool isInviteResultFault(const std::exception_ptr& error);

// Applies `reader` to callableJson(data). A reader that finds a required key missing or mistyped, a date
// it cannot parse or an enumerated value missing fails with InviteFailure(unknown, "bad-response"); any
// other failure passes unchanged.
template <class Reader>
auto parseCallable(const QJsonValue& data, Reader&& reader)
    -> std::invoke_result_t<Reader, const fb::firestore::MapValue&> {
  const fb::firestore::MapValue map = callableJson(data);
  try {
    return std::forward<Reader>(reader)(map);
  } catch (const InviteFailure&) {
    throw;
  } catch (...) {
    if (isInviteResultFault(std::current_exception()))
      throw InviteFailure(InviteFailureCode::unknown, QStringLiteral("bad-response"));
    throw;
  }
}

// Awaits the task; any failure but a programming fault is rethrown as inviteFailureFor of it.
template <class T>
QCoro::Task<T> guardInviteCall(QCoro::Task<T> task) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
    } else {
      co_return co_await std::move(task);
    }
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    if (isInviteProgrammingFault(error))
      throw;
    throw inviteFailureFor(error);
  }
}

}  // namespace larkspan
