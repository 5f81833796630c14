/*
 * Merges the messages from the server with the local outbox overlays into one list of rows, oldest
 * first. Overlays are grouped by message id, with uploads kept apart from writes and the writes
 * sorted by revision. Each server message then takes its group, and a group left over gets a row
 * of its own if it starts with a create. The groups hold pointers into the argument lists, which
 * must stay unchanged during the call.
 */
#include "features/chat/domain/chat_timeline.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace larkspan {

namespace {

using Overlays = std::vector<const ChatOverlay*>;

struct Group {
  Overlays writes;
  Overlays uploads;
  bool taken = false;
};

// Uploads first, then writes: the order in which status and the first failed row are looked for.
template <class F>
void eachOf(const Overlays& uploads, const Overlays& writes, F&& visit) {
  for (const ChatOverlay* overlay : uploads)
    visit(*overlay);
  for (const ChatOverlay* overlay : writes)
    visit(*overlay);
}

// Relies on the declaration order of ChatEntryStatus: the greatest value wins, and delivered
// remains when there are no overlays.
ChatEntryStatus statusOver(const Overlays& uploads, const Overlays& writes) {
  ChatEntryStatus highest = ChatEntryStatus::delivered;
  eachOf(uploads, writes, [&](const ChatOverlay& overlay) { highest = std::max(highest, overlay.status); });
  return highest;
}

// Gives the sequence of the first failed overlay that has one, which may be an upload even if a
// write failed too.
std::optional<qint64> stoppedAt(const Overlays& uploads, const Overlays& writes) {
  std::optional<qint64> sequence;
  eachOf(uploads, writes, [&](const ChatOverlay& overlay) {
    if (!sequence && overlay.status == ChatEntryStatus::failed)
      sequence = overlay.sequence;
  });
  return sequence;
}

QList<PendingMedia> itemsOf(const Overlays& uploads) {
  QList<PendingMedia> items;
  for (const ChatOverlay* overlay : uploads)
    if (overlay->item)
      items.append(*overlay->item);
  return items;
}

ChatEntry serverRow(const ChatMessage& message, const Group& group, const std::optional<QString>& uid) {
  const ChatOverlay* last = nullptr;
  bool pendingEdit = false;
  for (const ChatOverlay* overlay : group.writes) {
    // The server copy already contains this write. At message revision 3, a write leading to 3 is
    // skipped and one leading to 4 applies; as the writes are sorted, the last one kept is the
    // newest.
    if (overlay->revision <= message.revision)
      continue;
    last = overlay;
    pendingEdit = pendingEdit || overlay->kind == ChatOperationKind::edit;
  }
  const bool lastDeletes = last && last->kind == ChatOperationKind::delete_;
  ChatEntry entry;
  entry.id = message.id;
  entry.senderId = message.senderId;
  entry.replyToId = message.replyToId;
  entry.createdAt = message.createdAt;
  entry.media = message.media;
  entry.callRecord = message.callRecord;
  entry.text = !last ? message.text : lastDeletes ? std::nullopt : last->text;
  entry.deleted = lastDeletes || message.deleted;
  entry.edited = message.editedAt.has_value() || pendingEdit;
  entry.revision = last ? last->revision : message.revision;
  // Looks at all writes, also those skipped above, so a row can still show as sending while its
  // content comes from the server.
  entry.status = statusOver(group.uploads, group.writes);
  entry.sequence = stoppedAt(group.uploads, group.writes);
  // Without the test of uid, a message with no sender would count as one's own when nobody is
  // signed in, because two empty optionals are equal.
  entry.mine = uid && message.senderId == uid;
  entry.uploads = itemsOf(group.uploads);
  entry.onServer = true;
  return entry;
}

ChatEntry localRow(const Group& group, const std::optional<QString>& uid) {
  // Needs at least one write, sorted by revision. The caller makes sure the first is the create,
  // from which the id, time, reply and media come; text and revision come from the last.
  const ChatOverlay& first = *group.writes.front();
  const ChatOverlay& last = *group.writes.back();
  const bool lastDeletes = last.kind == ChatOperationKind::delete_;
  ChatEntry entry;
  entry.id = first.messageId;
  entry.senderId = uid;
  entry.mine = true;
  entry.onServer = false;
  entry.text = lastDeletes ? std::nullopt : last.text;
  entry.replyToId = first.replyToId;
  entry.createdAt = first.at;
  entry.media = first.mediaIds;
  entry.deleted = lastDeletes;
  entry.edited = std::any_of(group.writes.begin(), group.writes.end(), [](const ChatOverlay* overlay) {
    return overlay->kind == ChatOperationKind::edit;
  });
  entry.revision = last.revision;
  entry.status = statusOver(group.uploads, group.writes);
  entry.sequence = stoppedAt(group.uploads, group.writes);
  entry.uploads = itemsOf(group.uploads);
  return entry;
}

}  // namespace

QList<ChatEntry> composeChatEntries(const QList<ChatMessage>& messages, const std::optional<QString>& uid,
                                    const QList<ChatOverlay>& overlays) {
  // Latest copy per id, in the order ids were first seen.
  QHash<QString, qsizetype> index;
  index.reserve(messages.size());
  std::vector<const ChatMessage*> server;
  server.reserve(static_cast<size_t>(messages.size()));
  for (const ChatMessage& message : messages) {
    const auto found = index.constFind(message.id);
    if (found != index.constEnd()) {
      // A repeated id replaces the earlier copy in its place, so each id yields one row.
      server[static_cast<size_t>(*found)] = &message;
      continue;
    }
    index.insert(message.id, static_cast<qsizetype>(server.size()));
    server.push_back(&message);
  }

  QHash<QString, Group> groups;
  QList<QString> writeOrder;  // message ids in the order their first write occurred
  for (const ChatOverlay& overlay : overlays) {
    // This reference holds only until the next insertion, which may move the hash's contents.
    Group& group = groups[overlay.messageId];
    if (overlay.kind == ChatOperationKind::upload) {
      group.uploads.push_back(&overlay);
      continue;
    }
    if (group.writes.empty())
      writeOrder.append(overlay.messageId);
    group.writes.push_back(&overlay);
  }
  // Stable, so writes with equal revisions keep the order in which they were passed in.
  for (Group& group : groups)
    std::stable_sort(group.writes.begin(), group.writes.end(),
                     [](const ChatOverlay* a, const ChatOverlay* b) { return a->revision < b->revision; });

  static const Group kNone;
  QList<ChatEntry> rows;
  rows.reserve(static_cast<qsizetype>(server.size()) + writeOrder.size());
  for (const ChatMessage* message : server) {
    const auto found = groups.find(message->id);
    if (found == groups.end()) {
      rows.append(serverRow(*message, kNone, uid));
      continue;
    }
    found->taken = true;
    rows.append(serverRow(*message, *found, uid));
  }
  for (const QString& messageId : writeOrder) {
    const Group& group = groups[messageId];
    // An edit or delete whose message is not among the given ones has nothing to be laid over, so
    // it gets no row. Groups with uploads alone never enter writeOrder.
    if (group.taken || group.writes.front()->kind != ChatOperationKind::create)
      continue;
    rows.append(localRow(group, uid));
  }
  // Ids are unique among the rows, so comparing them settles equal times and the order does not
  // depend on the input.
  std::sort(rows.begin(), rows.end(), [](const ChatEntry& a, const ChatEntry& b) {
    if (a.createdAt != b.createdAt)
      return a.createdAt < b.createdAt;
    return a.id < b.id;
  });
  return rows;
}

}  // namespace larkspan
