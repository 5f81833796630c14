/*
 * Supplies telemetry that drops what it is given and completes at once, so call sites need no
 * check for a recorder.
 */
#include "core/telemetry/telemetry.h"

namespace larkspan {

QCoro::Task<void> NoopTelemetry::logEvent(QString, QVariantMap) {
  co_return;
}

QCoro::Task<void> NoopTelemetry::recordError(std::exception_ptr, QString, QString) {
  co_return;
}

const state::Provider<std::shared_ptr<Telemetry>> telemetryProvider{
    "telemetryProvider",
    [](state::Ref) -> std::shared_ptr<Telemetry> { return std::make_shared<NoopTelemetry>(); }};

}  // namespace larkspan
