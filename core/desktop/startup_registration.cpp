/*
 * Builds a start-up failure; the message lives in the base class.
 */
#include "core/desktop/startup_registration.h"

namespace larkspan {

StartupFailure::StartupFailure(Code code, QString message, QString path)
    : base::Failure(message), code_(code), path_(std::move(path)) {}

}  // namespace larkspan
