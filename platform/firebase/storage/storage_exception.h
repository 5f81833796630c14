#pragma once

#include "platform/firebase/app/exception.h"

namespace fb::storage {

// A failure of the storage service: fb::Exception with plugin "storage". Codes: "unauthenticated" (401),
// "unauthorized" (403), "object-not-found" (404), "retry-limit-exceeded" (408, 429, 5xx, no connection, no
// answer in time), "unknown" (any other status, or a reply that cannot be read), "invalid-argument",
// "invalid-url", "invalid-root-operation" (what the client refuses before sending). httpStatus() is 0 when no
// HTTP reply was involved.
class StorageException : public fb::Exception {
 public:
  StorageException(QString code, QString message, int httpStatus = 0);

  int httpStatus() const { return httpStatus_; }

  // The exception for a refusal with this HTTP status, keeping the server's message when it sent one.
  static StorageException fromHttpStatus(int status, const QString& serverMessage);

 private:
  int httpStatus_;
};

}  // namespace fb::storage
