#pragma once

#include "platform/state/provider.h"

#include <qcoro/qcorotask.h>
#include <QString>
#include <QVariantMap>

#include <exception>
#include <memory>

namespace larkspan {

// Events and errors for the backend's analytics and crash reports. Both operations complete later and never
// fail; a call site calls them whether or not anything records them. UI thread only.
class Telemetry {
 public:
  virtual ~Telemetry() = default;

  virtual QCoro::Task<void> logEvent(QString name, QVariantMap parameters = {}) = 0;
  // A non-fatal error with its stack trace and an optional short reason.
  virtual QCoro::Task<void> recordError(std::exception_ptr error, QString stackTrace,
                                        QString reason = {}) = 0;
};

class NoopTelemetry final : public Telemetry {
 public:
  QCoro::Task<void> logEvent(QString name, QVariantMap parameters = {}) override;
  QCoro::Task<void> recordError(std::exception_ptr error, QString stackTrace, QString reason = {}) override;
};

// The process's telemetry: NoopTelemetry unless overridden; start-up overrides it with the FirebaseTelemetry
// it created.
extern const state::Provider<std::shared_ptr<Telemetry>> telemetryProvider;

}  // namespace larkspan
