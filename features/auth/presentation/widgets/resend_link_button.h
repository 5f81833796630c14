#pragma once

#include "platform/base/scheduler.h"

#include <QDateTime>
#include <QPushButton>

#include <chrono>
#include <functional>
#include <optional>

namespace larkspan {

// "Resend link": a text button that waits 60 seconds after a link was sent, counting down as
// "Resend link · m:ss" (announced "Resend link, available in N seconds") while disabled. It ticks once a
// second on the scheduler, only while counting down. The sent time lives with the owner.
class ResendLinkButton : public QPushButton {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kCooldown{60};

  struct Options {
    std::optional<QDateTime> sentAt;
    bool busy = false;
    std::function<void()> onResend;
    bool flush = false;
  };

  // `scheduler` gives the current time and the ticks; it outlives the button.
  ResendLinkButton(Options options, base::Scheduler& scheduler, QWidget* parent = nullptr);

  void setOptions(Options options);
  const Options& options() const { return options_; }

  // The seconds left on the cooldown at `now`, rounded up; 0 when none is running.
  static int secondsShown(const std::optional<QDateTime>& sentAt, const QDateTime& now);
  // "1:00", "0:09".
  static QString countdownText(int seconds);

  bool isTicking() const { return ticker_.isActive(); }

 private:
  void refresh();
  void tick();

  Options options_;
  base::Scheduler& scheduler_;
  base::ScheduledTask ticker_;
};

}  // namespace larkspan
