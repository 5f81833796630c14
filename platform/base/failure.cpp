/*
 * An exception with a QString message and a what() text: the same words, or a separate diagnostic.
 */
#include "platform/base/failure.h"

#include <utility>

namespace base {

Failure::Failure(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}

Failure::Failure(QString message, const QString& diagnostic)
    : std::runtime_error(diagnostic.toStdString()), message_(std::move(message)) {}

}  // namespace base
