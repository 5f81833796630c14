#pragma once

#include "core/telemetry/telemetry.h"
#include "platform/firebase/app/app.h"

#include <memory>

namespace larkspan {

// A crash-report service of the backend.
class CrashReporter {
 public:
  virtual ~CrashReporter() = default;
  virtual QCoro::Task<void> recordError(std::exception_ptr error, QString stackTrace, QString reason,
                                        bool fatal) = 0;
};

// An analytics service of the backend.
class AnalyticsService {
 public:
  virtual ~AnalyticsService() = default;
  virtual QCoro::Task<void> logEvent(QString name, QVariantMap parameters) = 0;
};

// Telemetry through the backend's services, each optional. This desktop build has neither, so it records
// nothing; the calls still complete. UI thread only.
class FirebaseTelemetry final : public Telemetry {
 public:
  FirebaseTelemetry(std::shared_ptr<CrashReporter> crashes, std::shared_ptr<AnalyticsService> analytics);

  // The telemetry of the default app (which must be initialised: fb::Exception "no-app" otherwise). The
  // desktop build has no crash reporter and no analytics service.
  static std::shared_ptr<FirebaseTelemetry> initialize(const fb::AppRegistry& apps);

  // With a crash reporter: Qt's critical and fatal messages are reported (non-fatal and fatal). Without one
  // nothing changes and Qt's handlers stay. Whether handlers were installed.
  bool installCrashHandlers();

  QCoro::Task<void> logEvent(QString name, QVariantMap parameters = {}) override;
  QCoro::Task<void> recordError(std::exception_ptr error, QString stackTrace, QString reason = {}) override;

  bool hasCrashReporter() const { return crashes_ != nullptr; }
  bool hasAnalytics() const { return analytics_ != nullptr; }

 private:
  std::shared_ptr<CrashReporter> crashes_;
  std::shared_ptr<AnalyticsService> analytics_;
};

}  // namespace larkspan
