#include "platform/firebase/app/exception.h"

namespace fb {

Exception::Exception(QString plugin, QString code, QString message)
    : plugin_(std::move(plugin)), code_(std::move(code)), message_(std::move(message)) {
  what_ = QStringLiteral("[%1/%2] %3").arg(plugin_, code_, message_).toUtf8();
}

}  // namespace fb
