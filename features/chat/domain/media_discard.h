#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>

namespace larkspan {

// Asks the backend to drop the media of a message that will never be sent (stored originals and their
// media documents). UI thread; failures fail the task.
class MediaDiscard {
 public:
  virtual ~MediaDiscard() = default;
  virtual QCoro::Task<void> discard(QString circleId, QStringList mediaIds, QString messageId) = 0;
};

}  // namespace larkspan
