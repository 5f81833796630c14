#pragma once

#include <QString>

namespace larkspan {

// Where an older page of a circle's history starts: after this message, in history order (createdAt, then
// id, both descending). The stored timestamp is kept exactly, to the nanosecond.
struct MessageCursor {
  QString id;
  qint64 seconds = 0;
  qint64 nanoseconds = 0;

  friend bool operator==(const MessageCursor&, const MessageCursor&) = default;
};

}  // namespace larkspan
