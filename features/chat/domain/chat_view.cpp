/*
 * Gives the chat view a short text and a hash that goes with its defaulted equality.
 */
#include "features/chat/domain/chat_view.h"

#include <QHashFunctions>

namespace larkspan {

QString ChatView::toString() const {
  return QStringLiteral("ChatView(entries: %1, hasMore: %2, loadingMore: %3, failures: %4, queueError: %5)")
      .arg(QString::number(entries.size()), hasMore ? QStringLiteral("true") : QStringLiteral("false"),
           loadingMore ? QStringLiteral("true") : QStringLiteral("false"), QString::number(failures.size()),
           queueError.value_or(QStringLiteral("none")));
}

// Each row's hash becomes the seed for the next. No queue error hashes like an empty one; equality
// still tells them apart.
size_t qHash(const ChatView& view, size_t seed) {
  size_t hash = qHashMulti(seed, view.hasMore, view.loadingMore, view.queueError.value_or(QString()));
  for (const ChatEntry& entry : view.entries)
    hash = qHash(entry, hash);
  for (const ChatOverlay& overlay : view.failures)
    hash = qHash(overlay, hash);
  return hash;
}

}  // namespace larkspan
