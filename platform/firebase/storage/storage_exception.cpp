/*
 * Builds the exceptions of the storage module, either from a code directly or from an HTTP status,
 * which is mapped to a code and kept alongside it.
 */
#include "platform/firebase/storage/storage_exception.h"

namespace fb::storage {

StorageException::StorageException(QString code, QString message, int httpStatus)
    : fb::Exception(QStringLiteral("storage"), std::move(code), std::move(message)),
      httpStatus_(httpStatus) {}

StorageException StorageException::fromHttpStatus(int status, const QString& serverMessage) {
  QString code;
  if (status == 401) {
    code = QStringLiteral("unauthenticated");
  } else if (status == 403) {
    code = QStringLiteral("unauthorized");
  } else if (status == 404) {
    // Statuses not listed fall to "unknown": 400 ends there, while 503 counts as
    // "retry-limit-exceeded".
    code = QStringLiteral("object-not-found");
  } else if (status == 408 || status == 429 || status >= 500) {
    code = QStringLiteral("retry-limit-exceeded");
  } else {
    code = QStringLiteral("unknown");
  }
  // The server's text is filled in last, so a "%1" inside it is not taken for a placeholder.
  const QString message = serverMessage.isEmpty()
                              ? QStringLiteral("The storage service answered HTTP %1.").arg(status)
                              : QStringLiteral("HTTP %1: %2").arg(status).arg(serverMessage);
  return StorageException(code, message, status);
}

}  // namespace fb::storage
