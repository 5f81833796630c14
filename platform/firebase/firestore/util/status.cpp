/*
 * Maps status codes to names, numbers to codes and codes to exceptions, and sorts the codes into
 * those that make a write failure permanent and those that do not.
 */
#include "platform/firebase/firestore/util/status.h"

namespace fb::firestore {

QString codeName(Code code) {
  switch (code) {
    case Code::Ok:
      return QStringLiteral("ok");
    case Code::Cancelled:
      return QStringLiteral("cancelled");
    case Code::Unknown:
      return QStringLiteral("unknown");
    case Code::InvalidArgument:
      return QStringLiteral("invalid-argument");
    case Code::DeadlineExceeded:
      return QStringLiteral("deadline-exceeded");
    case Code::NotFound:
      return QStringLiteral("not-found");
    case Code::AlreadyExists:
      return QStringLiteral("already-exists");
    case Code::PermissionDenied:
      return QStringLiteral("permission-denied");
    case Code::ResourceExhausted:
      return QStringLiteral("resource-exhausted");
    case Code::FailedPrecondition:
      return QStringLiteral("failed-precondition");
    case Code::Aborted:
      return QStringLiteral("aborted");
    case Code::OutOfRange:
      return QStringLiteral("out-of-range");
    case Code::Unimplemented:
      return QStringLiteral("unimplemented");
    case Code::Internal:
      return QStringLiteral("internal");
    case Code::Unavailable:
      return QStringLiteral("unavailable");
    case Code::DataLoss:
      return QStringLiteral("data-loss");
    case Code::Unauthenticated:
      return QStringLiteral("unauthenticated");
  }
  // Reached only by a value that is no enumerator; without a default label, compilers can warn
  // when a new code lacks a case.
  return QStringLiteral("unknown");
}

// The range check keeps the cast within the enumerators: 7 gives PermissionDenied, while -1 and 17
// give Unknown. The bound must move if a code is added after 16.
Code codeFromNumber(int number) {
  if (number < 0 || number > 16)
    return Code::Unknown;
  return static_cast<Code>(number);
}

// The base class receives the code as text; the enum is kept beside it so that status() needs no
// parsing.
FirestoreException::FirestoreException(Code code, const QString& message)
    : fb::Exception(QStringLiteral("firestore"), codeName(code), message), firestoreCode_(code) {}

void throwInvalidArgument(const QString& message) {
  throw FirestoreException(Code::InvalidArgument, message);
}

// True means permanent: NotFound gives true, Unavailable false. Ok also gives false, so the result
// alone does not tell success from a transient failure.
bool isPermanentWriteError(Code code) {
  switch (code) {
    case Code::Ok:
    case Code::Cancelled:
    case Code::Unknown:
    case Code::DeadlineExceeded:
    case Code::ResourceExhausted:
    case Code::Internal:
    case Code::Unavailable:
    case Code::Unauthenticated:
    case Code::Aborted:
      return false;
    // A code not listed above, including a newly added one, counts as permanent.
    default:
      return true;
  }
}

}  // namespace fb::firestore
