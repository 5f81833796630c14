#pragma once

#include <QString>

namespace larkspan {

// How far the writes of one chat row have come, ranked in this order: a row shows the highest rank among its
// writes, and delivered when it has none.
enum class ChatEntryStatus { delivered, queued, sending, failed };

inline QString chatEntryStatusName(ChatEntryStatus status) {
  switch (status) {
    case ChatEntryStatus::delivered:
      return QStringLiteral("delivered");
    case ChatEntryStatus::queued:
      return QStringLiteral("queued");
    case ChatEntryStatus::sending:
      return QStringLiteral("sending");
    case ChatEntryStatus::failed:
      return QStringLiteral("failed");
  }
  return {};
}

}  // namespace larkspan
