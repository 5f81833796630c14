#include "core/telemetry/firebase_telemetry.h"

#include <QtGlobal>

#include <stdexcept>

namespace larkspan {

namespace {

// Qt's message handler is process-wide by nature; this is the reporter it forwards to.
std::weak_ptr<CrashReporter> reportedTo;
QtMessageHandler previousHandler = nullptr;

void reportMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    if (auto reporter = reportedTo.lock()) {
      // Fire and forget: the reporter keeps what it needs; a fatal message ends the process next.
      reporter->recordError(std::make_exception_ptr(std::runtime_error(message.toStdString())), QString(),
                            QStringLiteral("ui"), type == QtFatalMsg);
    }
  }
  if (previousHandler)
    previousHandler(type, context, message);
}

}  // namespace

FirebaseTelemetry::FirebaseTelemetry(std::shared_ptr<CrashReporter> crashes,
                                     std::shared_ptr<AnalyticsService> analytics)
    : crashes_(std::move(crashes)), analytics_(std::move(analytics)) {}

std::shared_ptr<FirebaseTelemetry> FirebaseTelemetry::initialize(const fb::AppRegistry& apps) {
  apps.app();  // the default app must exist, as for every backend service
  return std::make_shared<FirebaseTelemetry>(nullptr, nullptr);
}

bool FirebaseTelemetry::installCrashHandlers() {
  if (!crashes_)
    return false;
  reportedTo = crashes_;
  QtMessageHandler previous = qInstallMessageHandler(reportMessage);
  if (previous != reportMessage)
    previousHandler = previous;
  return true;
}

QCoro::Task<void> FirebaseTelemetry::logEvent(QString name, QVariantMap parameters) {
  const std::shared_ptr<AnalyticsService> analytics = analytics_;
  if (analytics)
    co_await analytics->logEvent(std::move(name), std::move(parameters));
}

QCoro::Task<void> FirebaseTelemetry::recordError(std::exception_ptr error, QString stackTrace,
                                                 QString reason) {
  const std::shared_ptr<CrashReporter> crashes = crashes_;
  if (crashes)
    co_await crashes->recordError(std::move(error), std::move(stackTrace), std::move(reason), false);
}

}  // namespace larkspan
