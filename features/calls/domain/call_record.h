#pragma once

#include "features/calls/domain/call_kind.h"
#include "platform/base/failure.h"
#include "platform/firebase/firestore/model/value.h"

#include <QString>

namespace larkspan {

enum class CallOutcome { completed, missed, declined, failed };

QString callOutcomeName(CallOutcome outcome);

// Whole seconds as m:ss below an hour, else h:mm:ss.
QString callDurationLabel(qint64 seconds);

// A "call" map that does not read: a kind or outcome missing or unknown, a duration that is not a number.
class CallRecordFormatException : public base::Failure {
 public:
  using base::Failure::Failure;
};

// The summary of a finished call that the backend puts into a chat message under "call".
struct CallRecord {
  CallKind kind = CallKind::voice;
  CallOutcome outcome = CallOutcome::completed;
  qint64 durationSeconds = 0;

  friend bool operator==(const CallRecord&, const CallRecord&) = default;

  // Throws CallRecordFormatException.
  static CallRecord fromJson(const fb::firestore::MapValue& json);
  fb::firestore::MapValue toJson() const;
  // The chat's line for the call ("Voice call · 3:07", "Missed video call").
  QString label() const;
  QString toString() const;
};

size_t qHash(const CallRecord& record, size_t seed = 0);

}  // namespace larkspan
