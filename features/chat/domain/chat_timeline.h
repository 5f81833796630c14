#pragma once

#include "features/chat/domain/chat_entry.h"
#include "features/chat/domain/chat_message.h"
#include "features/chat/domain/chat_overlay.h"

#include <QList>
#include <QString>

#include <optional>

namespace larkspan {

// The rows of a circle's chat, oldest first (createdAt, then id): every server message with the overlays of
// its pending writes, and the member's own new messages the server does not hold yet. Pure: the same inputs
// give the same rows. Server messages come in any order (a later copy of an id replaces an earlier one);
// overlays in outbox order. An edit or delete whose message has neither a server copy nor a create makes no
// row, nor do uploads without their message.
QList<ChatEntry> composeChatEntries(const QList<ChatMessage>& messages, const std::optional<QString>& uid,
                                    const QList<ChatOverlay>& overlays);

}  // namespace larkspan
