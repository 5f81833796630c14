#pragma once

#include "features/chat/domain/chat_operation.h"
#include "platform/state/stream.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace larkspan {

// Fraction (0 to 1) of each running upload, by media id.
using UploadProgress = QMap<QString, double>;

// The chat's backend, as the delivery worker uses it. UI thread only; failures are ChatFailure.
class ChatRepository {
 public:
  virtual ~ChatRepository() = default;

  // Writes one create, edit or delete with its operation record; completes when the write is in the backend
  // or was there already.
  virtual QCoro::Task<void> apply(ChatOperation operation) = 0;
  // Stores one media original, from the kept bytes or else from the item's file; completes when it is
  // stored (or was already).
  virtual QCoro::Task<void> upload(ChatOperation operation, std::optional<QByteArray> bytes) = 0;
  // Copies of the progress map, at most every 200 ms plus one when an upload ends.
  virtual state::Stream<UploadProgress> uploadProgress() = 0;
};

}  // namespace larkspan
