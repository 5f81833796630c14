/*
 * Formats the diagnostic line while building the base, which happens before plugin and code are
 * moved into the members.
 */
#include "platform/firebase/app/exception.h"

namespace fb {

Exception::Exception(QString plugin, QString code, QString message)
    : base::Failure(message, QStringLiteral("[%1/%2] %3").arg(plugin, code, message)),
      plugin_(std::move(plugin)),
      code_(std::move(code)) {}

}  // namespace fb
