/*
 * Keeps a thrown exception with its origin and derives a log text from it.
 */
#include "platform/state/async_error.h"

#include <utility>

namespace state {

AsyncError::AsyncError(std::exception_ptr exception, QString origin)
    : exception_(std::move(exception)), origin_(std::move(origin)) {}

QString AsyncError::message() const {
  try {
    // Rethrowing gives access to the exception's type; exception_ must not be null.
    std::rethrow_exception(exception_);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown exception");
  }
}

}  // namespace state
