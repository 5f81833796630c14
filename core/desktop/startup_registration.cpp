#include "core/desktop/startup_registration.h"

namespace larkspan {

StartupFailure::StartupFailure(Code code, QString message, QString path)
    : std::runtime_error(message.toStdString()),
      code_(code),
      message_(std::move(message)),
      path_(std::move(path)) {}

}  // namespace larkspan
