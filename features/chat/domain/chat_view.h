#pragma once

#include "features/chat/domain/chat_entry.h"
#include "features/chat/domain/chat_overlay.h"

#include <QList>
#include <QString>

#include <optional>

namespace larkspan {

// What a circle's chat screen draws.
struct ChatView {
  QList<ChatEntry> entries;     // oldest first
  bool hasMore = false;         // an older page may exist
  bool loadingMore = false;     // an older page is being read
  QList<ChatOverlay> failures;  // the circle's failed outbox rows, in outbox order
  // The last enqueue failure's sentence, else the outbox stream's last failure, else none.
  std::optional<QString> queueError;

  friend bool operator==(const ChatView&, const ChatView&) = default;

  QString toString() const;
};

size_t qHash(const ChatView& view, size_t seed = 0);

}  // namespace larkspan
