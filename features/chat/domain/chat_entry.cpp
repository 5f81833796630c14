/*
 * Gives a chat row its text form and its hash, both computed from the row's current fields.
 */
#include "features/chat/domain/chat_entry.h"

#include <QHashFunctions>

namespace larkspan {

// All values go into a single arg() call, so a message text containing "%4" is not filled in
// again. Uploads appear only as a count.
QString ChatEntry::toString() const {
  const auto yes = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
  return QStringLiteral(
             "ChatEntry(id: %1, senderId: %2, text: %3, replyToId: %4, createdAt: %5, deleted: %6, "
             "edited: %7, revision: %8, status: %9, mine: %10, media: [%11], uploads: %12, "
             "sequence: %13, onServer: %14, call: %15)")
      .arg(id, senderId.value_or(QStringLiteral("none")), text.value_or(QStringLiteral("none")),
           replyToId.value_or(QStringLiteral("none")), QString::number(createdAt.microsSinceEpoch()),
           yes(deleted), yes(edited), QString::number(revision), chatEntryStatusName(status), yes(mine),
           media.join(QStringLiteral(", ")), QString::number(uploads.size()),
           sequence ? QString::number(*sequence) : QStringLiteral("none"), yes(onServer),
           callRecord ? callRecord->toString() : QStringLiteral("none"));
}

// Leaves out the sender, reply, uploads and call record: rows differing only there share a hash,
// and equality tells them apart. A missing text hashes like an empty one.
size_t qHash(const ChatEntry& entry, size_t seed) {
  return qHashMulti(seed, entry.id, entry.text.value_or(QString()), entry.createdAt.microsSinceEpoch(),
                    entry.deleted, entry.edited, entry.revision, static_cast<int>(entry.status), entry.mine,
                    entry.media, entry.sequence.value_or(-1), entry.onServer);
}

}  // namespace larkspan
