#pragma once

#include "features/auth/domain/mail_app_launcher.h"

#include <qcoro/qcorotask.h>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace larkspan {

// The mail app launcher over the platform's services: the mobile platforms' intents, and URLs through the
// platform's URL launcher.
class PlatformMailAppLauncher final : public MailAppLauncher {
 public:
  struct Setup {
    bool isWeb = false;
    QString targetPlatform;
    // Whether an intent can be handled; no answer counts as false.
    std::function<QCoro::Task<std::optional<bool>>(QString intent)> resolveIntent;
    std::function<QCoro::Task<void>(QString intent)> startIntent;
    std::function<QCoro::Task<bool>(QUrl)> canLaunchUrl;
    std::function<QCoro::Task<bool>(QUrl)> launchUrl;
  };

  explicit PlatformMailAppLauncher(Setup setup) : setup_(std::move(setup)) {}

  const Setup& setup() const { return setup_; }

 private:
  Setup setup_;
};

}  // namespace larkspan
