/*
 * Shows the button either counting down or ready, worked out from the sent time and the
 * scheduler's clock. Construction, new options and each tick all end in refresh(), which sets the
 * style, text, accessible name and enabled state and, while counting, schedules one next tick. The
 * count itself is not stored, so a late tick shows the right time instead of falling behind.
 */
#include "features/auth/presentation/widgets/resend_link_button.h"

#include "core/theme/app_theme.h"
#include "core/theme/lark_style.h"
#include "core/widgets/tap_target.h"

#include <cmath>

namespace larkspan {

ResendLinkButton::ResendLinkButton(Options options, base::Scheduler& scheduler, QWidget* parent)
    : QPushButton(parent), options_(std::move(options)), scheduler_(scheduler) {
  setFlat(true);
  setButtonKind(this, ButtonKind::Text);
  connect(this, &QPushButton::clicked, this, [this] {
    // Tested at the click itself, as the enabled state is only as fresh as the last refresh.
    if (secondsShown(options_.sentAt, scheduler_.now()) == 0 && !options_.busy && options_.onResend)
      options_.onResend();
  });
  refresh();
}

void ResendLinkButton::setOptions(Options options) {
  const bool sentChanged = options.sentAt != options_.sentAt;
  options_ = std::move(options);
  // A new sent time starts its own series of ticks. With the same one the pending tick stays, so
  // frequent option changes do not put it off.
  if (sentChanged)
    ticker_.cancel();
  refresh();
}

int ResendLinkButton::secondsShown(const std::optional<QDateTime>& sentAt, const QDateTime& now) {
  if (!sentAt)
    return 0;
  const qint64 remaining = std::chrono::milliseconds(kCooldown).count() - sentAt->msecsTo(now);
  if (remaining <= 0)
    return 0;
  // Rounded up, so 59,001 ms left shows 60 and 1 ms left shows 1; 0 comes only once the cooldown
  // is over.
  return static_cast<int>((remaining + 999) / 1000);
}

QString ResendLinkButton::countdownText(int seconds) {
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void ResendLinkButton::refresh() {
  const LarkTextStyle style = AppTheme::of(this)->textTheme.bodyMedium;
  if (options_.flush) {
    setButtonStyle(this, flushTextButtonStyle(this, style));
  } else {
    ButtonStyle look = AppTheme::of(this)->textButton;
    look.textStyle = style;
    setButtonStyle(this, look);
  }
  const int seconds = secondsShown(options_.sentAt, scheduler_.now());
  if (seconds > 0) {
    setText(QStringLiteral("Resend link · ") + countdownText(seconds));
    setAccessibleName(QStringLiteral("Resend link, available in %1 %2")
                          .arg(seconds)
                          .arg(seconds == 1 ? QStringLiteral("second") : QStringLiteral("seconds")));
    setEnabled(false);
    if (!ticker_.isActive())
      ticker_ = scheduler_.schedule(QStringLiteral("auth.resend.tick"), std::chrono::seconds(1),
                                    [this] { tick(); });
  } else {
    ticker_.cancel();
    setText(QStringLiteral("Resend link"));
    setAccessibleName(QStringLiteral("Resend link"));
    // Without a callback the button stays disabled even when no cooldown runs.
    setEnabled(!options_.busy && static_cast<bool>(options_.onResend));
  }
}

void ResendLinkButton::tick() {
  // Emptied first, so that refresh() finds no active ticker and schedules the next second.
  ticker_ = {};
  refresh();
}

}  // namespace larkspan
