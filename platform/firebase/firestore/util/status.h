#pragma once

#include "platform/firebase/app/exception.h"

#include <QString>

namespace fb::firestore {

// The canonical error codes of the backend, numbered as gRPC numbers them.
enum class Code {
  Ok = 0,
  Cancelled = 1,
  Unknown = 2,
  InvalidArgument = 3,
  DeadlineExceeded = 4,
  NotFound = 5,
  AlreadyExists = 6,
  PermissionDenied = 7,
  ResourceExhausted = 8,
  FailedPrecondition = 9,
  Aborted = 10,
  OutOfRange = 11,
  Unimplemented = 12,
  Internal = 13,
  Unavailable = 14,
  DataLoss = 15,
  Unauthenticated = 16,
};

// "permission-denied", "not-found" ...; "unknown" for numbers outside the table.
QString codeName(Code code);
Code codeFromNumber(int number);

// An outcome inside the core: Ok, or a code with a message. Cheap to copy.
class Status {
 public:
  Status() = default;
  Status(Code code, QString message) : code_(code), message_(std::move(message)) {}

  static Status ok() { return {}; }
  bool isOk() const { return code_ == Code::Ok; }
  Code code() const { return code_; }
  const QString& message() const { return message_; }

 private:
  Code code_ = Code::Ok;
  QString message_;
};

// The failure the API raises: fb::Exception with plugin "firestore" and the code's name ("not-found").
class FirestoreException : public fb::Exception {
 public:
  FirestoreException(Code code, const QString& message);
  explicit FirestoreException(const Status& status) : FirestoreException(status.code(), status.message()) {}

  Code firestoreCode() const { return firestoreCode_; }
  Status status() const { return {firestoreCode_, message()}; }

 private:
  Code firestoreCode_;
};

// A programming error at the API (bad path, unsupported value, contradictory query): throws invalid-argument.
[[noreturn]] void throwInvalidArgument(const QString& message);

// Whether a failed write or transaction may be retried: the transient codes of the backend.
bool isPermanentWriteError(Code code);

}  // namespace fb::firestore
